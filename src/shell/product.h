#pragma once
// The product's name, version and web page, shown in the title, status bar and About box.

namespace tabulon {

inline constexpr char kProductName[] = "Tabulon";
inline constexpr char kProductVersion[] = "0.1";
/// "Tabulon 0.1": the window title and status pane 0.
inline constexpr char kProductTitle[] = "Tabulon 0.1";
/// Opened by "Quorvel website". A reserved example domain until the product has a public page.
inline constexpr char kProductWebsite[] = "https://tabulon.example.org/";

}  // namespace tabulon
