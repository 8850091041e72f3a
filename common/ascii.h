#pragma once

#include <algorithm>
#include <string_view>

// Protocol words, header names and file extensions compare by their ASCII letters alone, never by
// the user's locale, whose case rules may differ (a Turkish locale folds I to a dotless i).
namespace ascii {

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// The text without the spaces and tabs at either end.
inline std::string_view trim_blanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace ascii
