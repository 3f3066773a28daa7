/*
 * Decodes, measures, cuts, quotes, case-maps and normalises UTF-8 text held in plain strings.
 * Walks over characters rest on one strict decoder, which reports a code point and a byte width,
 * and the caller advances by that width. Malformed input yields U+FFFD with width 1, so a loop
 * over non-empty text moves forward and resumes at the very next byte. Encoding goes through a
 * single append routine, so mapped text comes out well formed. Case mapping and trimming take
 * shortcuts for ASCII, and the seat and ID-card rules build on these pieces. No state is kept
 * between calls.
 */
#include "pkg/text/text.h"
#include "pkg/text/trim_view.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvella::text {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool IsASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII space. Other space
// separators, controls, format characters, private-use and unassigned code points are not.
bool IsPrint(char32_t r) {
  if (r <= 0xFF) {
    if (r >= 0x20 && r <= 0x7E) return true;
    // 0xAD is the soft hyphen, a format character, so it is left out although its neighbours
    // print.
    if (r >= 0xA1 && r <= 0xFF) return r != 0xAD;
    return false;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

bool ValidRune(char32_t r) { return r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF); }

// Writes exactly `digits` hex digits, highest first, keeping leading zeros: 0xAD with 4 digits
// shifts by 12, 8, 4 and 0 and gives "00ad". Higher bits are dropped, so the caller must pick a
// width that holds v.
void AppendHex(std::string& out, std::uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 0xF];
}

// Maps every character through fn; a malformed byte maps as U+FFFD.
template <typename Fn>
std::string MapRunes(std::string_view s, Fn fn) {
  std::string out;
  // Only a starting size: the result can outgrow it, since one malformed byte becomes the three
  // bytes of U+FFFD.
  out.reserve(s.size());
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    AppendRune(out, fn(d.rune));
    s.remove_prefix(d.width);
  }
  return out;
}

char32_t LowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t UpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - ('a' - 'A') : r;
  if (r == 0xDF) return r;  // ß has no one-character upper case; the library gives U+1E9E
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

// One representative of a character's simple case-folding class. The dotted capital I and the
// dotless small i fold only to themselves: their case partners belong to the class of "i".
char32_t FoldRune(char32_t r) {
  if (r == 0x130 || r == 0x131) return r;
  // Going up first merges lower-case variants that lowering alone keeps apart: final sigma U+03C2
  // goes to U+03A3 and then to U+03C3, the same as the ordinary small sigma.
  return LowerRune(UpperRune(r));
}

}  // namespace

// The lead byte fixes how many bytes must follow and the range allowed for the second one; later
// bytes need only be continuations. A failure reports width 1, whatever length the lead byte
// announced, so valid text right after a broken sequence is not swallowed. An encoded U+FFFD has
// width 3, which is how callers tell it from an error.
DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c0 = p[0];
  if (c0 < 0x80) return {c0, 1};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t r;
  // 0xC0 and 0xC1 are absent because they could only start overlong forms of ASCII. Like stray
  // continuation bytes and 0xF5 upwards, they end in the last branch.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1;
    r = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2;
    r = c0 & 0x0F;
    // The narrowed second byte is what rejects bad values without checking the result: after 0xE0
    // and 0xF0 the raised minimum excludes overlong forms, after 0xED the lowered maximum excludes
    // surrogates, and after 0xF4 it excludes values above U+10FFFF.
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3;
    r = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return {kRuneError, 1};
  }
  // Must come before p[1] is read, since a lead byte may be the last byte of the view.
  if (s.size() < need + 1) return {kRuneError, 1};
  if (p[1] < lo || p[1] > hi) return {kRuneError, 1};
  // Each following byte adds six bits: E4 B8 AD starts as 0x4, becomes 0x138 here and 0x4E2D after
  // the loop.
  r = (r << 6) | (p[1] & 0x3F);
  for (std::size_t i = 2; i <= need; ++i) {
    if (!IsContinuation(p[i])) return {kRuneError, 1};
    r = (r << 6) | (p[i] & 0x3F);
  }
  return {r, need + 1};
}

DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  std::size_t end = s.size();
  std::size_t start = end - 1;
  if (static_cast<unsigned char>(s[start]) < 0x80) return {static_cast<unsigned char>(s[start]), 1};
  // Step back over at most three continuation bytes to the start of the last sequence.
  std::size_t lim = end >= 4 ? end - 4 : 0;
  while (start > lim && IsContinuation(static_cast<unsigned char>(s[start]))) --start;
  DecodedRune d = DecodeRune(s.substr(start));
  // The sequence found must end exactly at the end of s. In "a\x80" the step back lands on 'a'
  // with width 1, which stops short, so the last byte is reported as malformed on its own.
  if (start + d.width != end) return {kRuneError, 1};
  return d;
}

void AppendRune(std::string& out, char32_t r) {
  // Replacing before the length is chosen matters: a surrogate would otherwise fit the three-byte
  // branch and be written as ill-formed UTF-8.
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool ValidUTF8(std::string_view s) {
  while (!s.empty()) {
    if (static_cast<unsigned char>(s[0]) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    DecodedRune d = DecodeRune(s);
    // Both tests are needed, because a properly encoded U+FFFD is valid text and has width 3.
    if (d.rune == kRuneError && d.width == 1) return false;
    s.remove_prefix(d.width);
  }
  return true;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(static_cast<unsigned char>(s[0]) < 0x80 ? 1 : DecodeRune(s).width);
    ++n;
  }
  return n;
}

std::string TruncateRunes(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) pos += DecodeRune(s.substr(pos)).width;
  return std::string(s.substr(0, pos));
}

std::string TruncateBytesAtRune(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t w = DecodeRune(s.substr(pos)).width;
    // With four 3-byte characters and a limit of 7, pos reaches 6, the next step would make 9, and
    // the first two characters are returned.
    if (pos + w > max_bytes) break;
    pos += w;
  }
  return std::string(s.substr(0, pos));
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    char32_t r = d.rune;
    // Has to precede the printable test: U+FFFD itself is a printable symbol, so the broken byte
    // would be copied out raw. The escape shows the byte from s, not the replacement code point.
    if (r == kRuneError && d.width == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out.append(s.substr(0, d.width));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            AppendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            AppendHex(out, r, 4);
          } else {
            out += "\\U";
            AppendHex(out, r, 8);
          }
      }
    }
    s.remove_prefix(d.width);
  }
  out += '"';
  return out;
}

bool IsSpace(char32_t r) {
  if (r <= 0xFF) {
    switch (r) {
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case ' ':
      case 0x85:
      case 0xA0:
        return true;
      default:
        return false;
    }
  }
  if (r >= 0x2000 && r <= 0x200A) return true;
  switch (r) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string TrimSpace(std::string_view s) { return std::string(TrimSpaceView(s)); }

namespace {
// An ASCII byte that is not a space: a whole rune of its own at either end of the text.
bool IsASCIIMark(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 && b != ' ' && (b < '\t' || b > '\r');
}
}  // namespace

// The result points into the caller's buffer and lives no longer than it; TrimSpace makes the
// owning copy.
std::string_view TrimSpaceView(std::string_view s) {
  // If both end bytes are ASCII and not spaces there is nothing to cut, so no decoding is needed.
  // The empty test must stay first, as front() and back() need a byte.
  if (s.empty() || (IsASCIIMark(s.front()) && IsASCIIMark(s.back()))) return s;
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (!(d.rune != kRuneError && IsSpace(d.rune))) break;
    s.remove_prefix(d.width);
  }
  while (!s.empty()) {
    DecodedRune d = DecodeLastRune(s);
    if (!(d.rune != kRuneError && IsSpace(d.rune))) break;
    s.remove_suffix(d.width);
  }
  return s;
}

std::string ToLower(std::string_view s) {
  if (IsASCII(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
  }
  return MapRunes(s, LowerRune);
}

std::string ToUpper(std::string_view s) {
  if (IsASCII(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
  }
  return MapRunes(s, UpperRune);
}

// Compares one character against one character, so spellings of different character counts never
// match. Malformed bytes decode to U+FFFD and therefore compare equal to one another.
bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    DecodedRune ra = DecodeRune(a);
    DecodedRune rb = DecodeRune(b);
    a.remove_prefix(ra.width);
    b.remove_prefix(rb.width);
    if (ra.rune == rb.rune) continue;
    if (FoldRune(ra.rune) != FoldRune(rb.rune)) return false;
  }
  return a.empty() && b.empty();
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  if (sep.empty()) {
    while (!s.empty()) {
      std::size_t w = DecodeRune(s).width;
      parts.emplace_back(s.substr(0, w));
      s.remove_prefix(w);
    }
    return parts;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) break;
    parts.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  // Added even when empty, so n separators give n + 1 pieces; for "," start equals the size and
  // substr yields the empty tail.
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> NormalizeSeatNos(const std::vector<std::string>& seats) {
  std::vector<std::string> out;
  out.reserve(seats.size());
  for (const auto& raw : seats) {
    std::string seat = TrimSpace(raw);
    // Searching the output keeps first-seen order without a second container, at a cost that grows
    // with the number of distinct seats.
    if (seat.empty() || std::find(out.begin(), out.end(), seat) != out.end()) continue;
    out.push_back(std::move(seat));
  }
  return out;
}

std::string NormalizeSeatNo(std::string_view s) {
  std::string trimmed = TrimSpace(s);
  if (trimmed.empty()) return trimmed;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return trimmed;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (char c : trimmed) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never passes the limit. With 922337203685477580 read so
    // far, a final 7 gives (kMax - 7) / 10 = 922337203685477580 and fits, while 8 gives ...579 and
    // returns the text unchanged. Leading zeros keep value at 0, so their number does not matter.
    if (value > (kMax - digit) / 10) return trimmed;  // does not fit a signed 64-bit integer
    value = value * 10 + digit;
  }
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(0, "0");
  return digits;
}

bool IsIDCardNo(std::string_view s) {
  std::string chars;
  for (size_t i = 0; i < s.size();) {
    const DecodedRune r = DecodeRune(s.substr(i));
    if (!IsSpace(r.rune) && r.rune != '-') chars.append(s.substr(i, r.width));
    i += r.width;
  }
  // The first n characters are digits.
  auto digits = [&chars](size_t n) { return chars.find_first_not_of("0123456789") >= n; };
  // Sizes are in bytes, yet equal character counts here, because a match admits only ASCII
  // characters.
  if (chars.size() == 15) return digits(15);
  return chars.size() == 18 && digits(17) &&
         ((chars[17] >= '0' && chars[17] <= '9') || chars[17] == 'X' || chars[17] == 'x');
}

std::string NormalizeIDCardNo(std::string_view s) {
  // Upper-casing comes first so that a final 'x' survives the filter below. The filter drops
  // characters rather than rejecting the text, so the result has no guaranteed length.
  std::string upper = ToUpper(TrimSpace(s));
  std::string out;
  out.reserve(upper.size());
  for (char c : upper) {
    if ((c >= '0' && c <= '9') || c == 'X') out += c;
  }
  return out;
}

std::u32string ToRunes(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const DecodedRune r = DecodeRune(s.substr(i));
    out.push_back(r.rune);
    i += r.width > 0 ? r.width : 1;
  }
  return out;
}

// Undoes ToRunes for well-formed text; a byte that was malformed comes back as the three bytes of
// U+FFFD.
std::string FromRunes(std::u32string_view runes) {
  std::string out;
  for (char32_t c : runes) AppendRune(out, c);
  return out;
}

}  // namespace orvella::text
