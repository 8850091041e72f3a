#pragma once

#include <string>
#include <string_view>

// A text as error messages show a value they refuse: in double quotes, with a backslash before
// any double quote or backslash inside it and control characters escaped, so that blanks, empty
// texts and stray bytes stay visible.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          static const char digits[] = "0123456789abcdef";
          out += "\\u{";
          if (byte >= 0x10) out += digits[byte >> 4];
          out += digits[byte & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}
