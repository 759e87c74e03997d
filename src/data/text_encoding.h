#pragma once
// Text as the wide ODBC calls take it: UTF-8 <-> UTF-16, and bytes as hexadecimal digits.

#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon {

/// Upper-case hexadecimal digits of the bytes.
std::string hex_digits(std::string_view bytes);

/// UTF-8 to UTF-16 and back, as the wide ODBC calls need; malformed input becomes U+FFFD.
std::u16string utf16_of(std::string_view utf8);
std::string utf8_of(std::u16string_view utf16);

/// Appends the UTF-8 of n UTF-16 units to out; an unpaired surrogate becomes U+FFFD.
void append_utf8_from_utf16(std::string& out, const char16_t* p, std::size_t n);

}  // namespace tabulon
