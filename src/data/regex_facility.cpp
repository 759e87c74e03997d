#include "data/regex_facility.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace tabulon {

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

struct Compiled {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::string error;
};

std::string pcre_error_text(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  return n < 0 ? "unknown regular-expression error"
               : std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
}

// The fixed patterns are used for every table and every row: compile each once.
std::shared_ptr<const Compiled> compile(std::string_view pattern) {
  static std::shared_mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Compiled>> cache;
  {
    std::shared_lock read(mutex);
    if (auto it = cache.find(std::string(pattern)); it != cache.end()) return it->second;
  }
  auto compiled = std::make_shared<Compiled>();
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY, &error_code, &error_offset, nullptr);
  if (!code) {
    compiled->error =
        "Invalid regular expression at offset " + std::to_string(error_offset) + ": " + pcre_error_text(error_code);
  } else {
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is missing
    compiled->code.reset(code);
  }
  std::unique_lock write(mutex);
  // Patterns built from names (the import) are unbounded in number; keep the cache bounded.
  if (cache.size() > 4096) cache.clear();
  return cache.emplace(std::string(pattern), std::move(compiled)).first->second;
}

}  // namespace

RegexFacility::Result RegexFacility::try_replace(std::string_view text, std::string_view pattern,
                                                 std::string_view replacement) {
  auto compiled = compile(pattern);
  if (!compiled->code) return {false, std::string(text), compiled->error};
  const uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_UNKNOWN_UNSET |
                           PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  std::string out(text.size() + text.size() / 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE out_len = out.size();
    const int rc = pcre2_substitute(compiled->code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                    options, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                                    replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &out_len);
    if (rc >= 0) {
      out.resize(out_len);
      return {true, std::move(out), {}};
    }
    if (rc == PCRE2_ERROR_NOMEMORY) {
      out.assign(out_len + 1, '\0');  // out_len now holds the length needed
      continue;
    }
    return {false, std::string(text), pcre_error_text(rc)};
  }
  return {false, std::string(text), "regular-expression output too large"};
}

RegexFacility::Result RegexFacility::try_replace_each(std::string_view text, std::string_view pattern,
                                                      const std::function<std::string(const Groups&)>& make) {
  auto compiled = compile(pattern);
  if (!compiled->code) return {false, std::string(text), compiled->error};
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
      pcre2_match_data_create_from_pattern(compiled->code.get(), nullptr));
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::string out;
  PCRE2_SIZE copied = 0;
  PCRE2_SIZE offset = 0;
  Groups groups;
  while (offset <= text.size()) {
    const int rc = pcre2_match(compiled->code.get(), subject, text.size(), offset, 0, md.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) return {false, std::string(text), pcre_error_text(rc)};
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    const uint32_t pairs = pcre2_get_ovector_count(md.get());
    groups.clear();
    for (uint32_t g = 0; g < pairs; ++g) {
      const bool set = g < static_cast<uint32_t>(rc) && ov[2 * g] != PCRE2_UNSET;
      groups.push_back(set ? text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]) : std::string_view());
    }
    out.append(text.substr(copied, ov[0] - copied));
    out.append(make(groups));
    copied = ov[1];
    if (ov[1] > ov[0]) {
      offset = ov[1];
    } else {
      if (ov[1] >= text.size()) break;
      // An empty match: keep one whole character and search on after it.
      offset = ov[1] + 1;
      while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
    }
  }
  out.append(text.substr(copied));
  return {true, std::move(out), {}};
}

RegexFacility::Result RegexFacility::try_last_match(std::string_view text, std::string_view pattern) {
  auto compiled = compile(pattern);
  if (!compiled->code) return {false, {}, compiled->error};
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
      pcre2_match_data_create_from_pattern(compiled->code.get(), nullptr));
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  PCRE2_SIZE offset = 0;
  std::string last;
  while (offset <= text.size()) {
    const int rc = pcre2_match(compiled->code.get(), subject, text.size(), offset, 0, md.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) return {false, {}, pcre_error_text(rc)};
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    last.assign(text.substr(ov[0], ov[1] - ov[0]));
    if (ov[1] > ov[0]) {
      offset = ov[1];
    } else {
      // An empty match: step over one whole character, as a global search does.
      offset = ov[1] + 1;
      while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
    }
  }
  return {true, std::move(last), {}};
}

}  // namespace tabulon
