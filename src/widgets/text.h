#pragma once
// The engine speaks UTF-8 std::string; Qt speaks QString. One conversion each way for every window.

#include <QString>

#include <string>
#include <string_view>

namespace tabulon {

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace tabulon
