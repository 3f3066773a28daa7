/*
 * Turns JSON trees and single values into compact text appended to the caller's string. A tree is
 * walked recursively, and the streaming writer calls the same append functions, so strings and
 * numbers come out alike in both. A string that needs no escaping is copied between quotes; any
 * other goes through nlohmann's dump, which escapes it and replaces invalid UTF-8.
 */
#include "platform/web/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "pkg/text/text.h"
#include "platform/web/web.h"

namespace orvella::web {
namespace {

// True when the text can be copied between quotes as it stands: valid UTF-8 without a quote,
// backslash or control character. Eight bytes at a time; UTF-8 is checked only for texts that
// are not ASCII.
[[gnu::always_inline]] inline bool Plain(std::string_view s) {
  // Multiplying kOnes by a byte value repeats it in all eight bytes; XOR with that leaves a zero
  // byte exactly where the text holds the value.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  // Whether a byte of x is zero (exact as a yes or no).
  auto zero = [](uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  const char* p = s.data();
  const size_t n = s.size();
  bool ascii = true;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Taking 0x20 from a smaller byte sets its top bit, as 0x0A becomes 0xEA; "& ~x" leaves out
    // bytes that had it set already, such as those of UTF-8 sequences. Byte order does not matter,
    // since only a yes or no is wanted.
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    // a byte below 0x20, a quote or a backslash
    if (((x - kOnes * 0x20) & ~x & kHigh) != 0 || zero(x ^ (kOnes * '"')) ||
        zero(x ^ (kOnes * '\\'))) {
      return false;
    }
    ascii = ascii && (x & kHigh) == 0;
  }
  // For 13 bytes the loop covers 0 to 7 and this word 5 to 12; testing 5 to 7 twice does no harm.
  // Below 8 bytes, p + n - 8 would point before the text.
  if (i < n && n >= 8) {
    // The last bytes: the text's last word, read again where it overlaps the words before.
    uint64_t x;
    std::memcpy(&x, p + n - 8, 8);
    if (((x - kOnes * 0x20) & ~x & kHigh) != 0 || zero(x ^ (kOnes * '"')) ||
        zero(x ^ (kOnes * '\\'))) {
      return false;
    }
    ascii = ascii && (x & kHigh) == 0;
    i = n;
  }
  // Reached with bytes left only for texts shorter than eight bytes.
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\') return false;
    ascii = ascii && c < 0x80;
  }
  // An empty text arrives here with ascii still true and counts as plain.
  return ascii || text::ValidUTF8(s);
}

// Integers in decimal, as the library's own dump writes them.
template <class N>
void AppendNumber(std::string& out, N n) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars always has
  // room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// Members come in the tree's own order: as inserted for ordered_json, sorted by key for json.
template <class J>
void Write(std::string& out, const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        detail::AppendJSONString(out, it.key());
        out += ':';
        Write(out, it.value());
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& v : j) {
        if (!first) out += ',';
        first = false;
        Write(out, v);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      detail::AppendJSONString(out, j.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::number_float:
      detail::AppendJSONDouble(out, j.template get<double>());
      return;
    case nlohmann::json::value_t::number_integer:
      AppendNumber(out, j.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      // Kept apart from the signed case, because a value above the int64 maximum would turn
      // negative there.
      AppendNumber(out, j.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::boolean:
      out += j.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::null:
      out += "null";
      return;
    default:
      // Binary and discarded values are what remains; the library writes them in its own form.
      out += j.dump(-1, ' ', false, J::error_handler_t::replace);
      return;
  }
}

template <class J>
std::string WriteAll(const J& j) {
  std::string out;
  out.reserve(256);
  Write(out, j);
  return out;
}

}  // namespace

namespace detail {

void AppendJSONString(std::string& out, std::string_view s) {
  if (Plain(s)) {
    out += '"';
    out.append(s.data(), s.size());
    out += '"';
    return;
  }
  // dump adds the surrounding quotes itself, so none are appended here.
  out +=
      nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppendJSONKey(std::string& out, std::string_view key, bool comma) {
  if (!Plain(key)) {
    if (comma) out += ',';
    AppendJSONString(out, key);
    out += ':';
    return;
  }
  // The comma and opening quote go out in one append; the counts 2 and 1 leave out the literal's
  // terminator.
  out.append(comma ? ",\"" : "\"", comma ? 2 : 1);
  out.append(key.data(), key.size());
  out.append("\":", 2);
}

void AppendJSONInt(std::string& out, int64_t v) { AppendNumber(out, v); }
void AppendJSONUint(std::string& out, uint64_t v) { AppendNumber(out, v); }

void AppendJSONDouble(std::string& out, double v) {
  // JSON has no form for NaN or infinity.
  out += std::isfinite(v) ? text::FormatFloatJSON(v) : "null";
}

void AppendJSONTree(std::string& out, const nlohmann::ordered_json& j) { Write(out, j); }
void AppendJSONTree(std::string& out, const nlohmann::json& j) { Write(out, j); }

std::string FormatTime(TimePoint t) { return text::FormatRFC3339(t); }
std::string FormatTimeNano(TimePoint t) { return text::FormatRFC3339Nano(t); }
void AppendTime(std::string& out, TimePoint t, bool nano) {
  if (nano) {
    text::AppendRFC3339Nano(out, t);
  } else {
    text::AppendRFC3339(out, t);
  }
}

}  // namespace detail

std::string DumpJSON(const nlohmann::ordered_json& j) { return WriteAll(j); }
std::string DumpJSON(const nlohmann::json& j) { return WriteAll(j); }

// The body must already be JSON text; it is handed on as it stands.
void ReplyJSON(Context& c, int status, std::string body) {
  c.Data(status, "application/json; charset=utf-8", std::move(body));
}

}  // namespace orvella::web
