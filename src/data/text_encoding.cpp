/*
 * Converts between UTF-8 and UTF-16 by way of whole code points, and writes bytes as hexadecimal
 * digits. Both directions put U+FFFD in place of malformed input and carry on, so a conversion
 * never fails or stops early.
 */
#include "data/text_encoding.h"

namespace tabulon {

namespace {

// ---- UTF-8 <-> UTF-16 ----

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void append_utf8_from_utf16(std::string& out, const char16_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = p[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // U+1F600. The low half is then skipped, or it would be taken for an unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
}

std::string hex_digits(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a sequence never yields more units than it has bytes, four bytes giving
  // at most two.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else {
      std::size_t need = 0;
      // The smallest code point that needs this length. It rejects overlong forms: C0 AF decodes
      // to 0x2F, below 0x80, and so is malformed.
      char32_t min = 0;
      if ((b & 0xE0) == 0xC0)
        need = 1, c = b & 0x1F, min = 0x80;
      else if ((b & 0xF0) == 0xE0)
        need = 2, c = b & 0x0F, min = 0x800;
      else if ((b & 0xF8) == 0xF0)
        need = 3, c = b & 0x07, min = 0x10000;
      // A stray continuation byte or a lead byte from F8 up leaves need at 0 and is invalid; the
      // loop below catches a sequence cut off by the end.
      bool valid = need > 0 && i + need < n + 1;
      for (std::size_t k = 1; valid && k <= need; ++k) {
        if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
          valid = false;
        else
          c = (c << 6) | (p[i + k] & 0x3F);
      }
      if (valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF))
        len = need + 1;
      else
        c = 0xFFFD;
    }
    // After malformed input len is still 1, so decoding resumes at the very next byte: E2 41 gives
    // U+FFFD and then "A", and no valid character is swallowed.
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf8_of(std::u16string_view utf16) {
  std::string out;
  append_utf8_from_utf16(out, utf16.data(), utf16.size());
  return out;
}
}  // namespace tabulon
