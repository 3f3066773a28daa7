/*
 * Reads parameters out of a MIME header value and decodes the extended form of one. HeaderParam
 * scans left to right with a single index and does not touch percent escapes, so an extended value
 * has to go through DecodeExtValue afterwards. Both report failure as an empty optional, which
 * differs from a present but empty value.
 */
#include "pkg/text/header_params.h"

#include "pkg/text/text.h"

namespace orvella::text {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view TrimHeaderBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> HeaderParam(std::string_view value, std::string_view key) {
  size_t i = value.find(';');
  if (i == std::string_view::npos) return std::nullopt;
  ++i;
  const std::string want = AsciiLower(key);
  const size_t n = value.size();
  while (i < n) {
    while (i < n && (value[i] == ' ' || value[i] == '\t' || value[i] == ';')) ++i;
    size_t name_start = i;
    while (i < n && value[i] != '=' && value[i] != ';') ++i;
    // Leaves i on the ';' for the skip loop of the next round; at the end of the input the outer
    // loop stops.
    if (i >= n || value[i] == ';') continue;  // a parameter without a value
    std::string name = AsciiLower(TrimHeaderBlanks(value.substr(name_start, i - name_start)));
    ++i;  // '='
    std::string v;
    if (i < n && value[i] == '"') {
      for (++i; i < n && value[i] != '"'; ++i) {
        // The character after a backslash is taken as it is, so \" adds a quote without ending the
        // value.
        if (value[i] == '\\' && i + 1 < n) ++i;
        v.push_back(value[i]);
      }
      // Without a closing quote i becomes n + 1, which the i < n tests below tolerate.
      ++i;  // closing quote
    } else {
      size_t start = i;
      while (i < n && value[i] != ';') ++i;
      v = TrimHeaderBlanks(value.substr(start, i - start));
    }
    if (name == want) return v;
    while (i < n && value[i] != ';') ++i;
  }
  return std::nullopt;
}

std::optional<std::string> DecodeExtValue(std::string_view value) {
  const size_t charset_end = value.find('\'');
  if (charset_end == std::string_view::npos) return std::nullopt;
  const size_t language_end = value.find('\'', charset_end + 1);
  if (language_end == std::string_view::npos) return std::nullopt;
  const std::string charset = AsciiLower(TrimHeaderBlanks(value.substr(0, charset_end)));
  const std::string_view encoded = value.substr(language_end + 1);
  std::string bytes;
  bytes.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      bytes.push_back(encoded[i]);
      continue;
    }
    // Two characters must follow the '%': for "%4", 0 + 2 >= 2 rejects the value.
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int hi = HexDigit(encoded[i + 1]), lo = HexDigit(encoded[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (charset == "utf-8") {
    if (!ValidUTF8(bytes)) return std::nullopt;
    return bytes;
  }
  if (charset == "iso-8859-1") {
    std::string out;
    // An ISO-8859-1 byte equals its code point; unsigned keeps 0xE9 at 233 where a signed char
    // would be negative.
    for (unsigned char b : bytes) AppendRune(out, b);
    return out;
  }
  return std::nullopt;
}

}  // namespace orvella::text
