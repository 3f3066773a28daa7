/*
 * Turns the server's text for one field into JSON, choosing by the type of the field's column. The
 * date and time readers consume a string_view from the front: each step removes what it matched,
 * and text left over at the end means the form was not the expected one. Integer, numeric, date,
 * time and JSON text that does not fit falls back to the plain text, while a float gives null.
 */
#include "platform/pg/values.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>

#include "pkg/text/text.h"

namespace orvella::pg {
namespace {

using json = nlohmann::ordered_json;

// Reads the decimal digits at the front of s into `out` (at least `min` of them, at most `max`).
bool Digits(std::string_view& s, size_t min, size_t max, int64_t& out) {
  size_t n = 0;
  out = 0;
  while (n < s.size() && n < max && s[n] >= '0' && s[n] <= '9') {
    out = out * 10 + (s[n] - '0');
    ++n;
  }
  // Too few digits leave s where it was, though `out` has been overwritten. Callers pass a `max`
  // of at most 6, so the sum cannot overflow.
  if (n < min) return false;
  s.remove_prefix(n);
  return true;
}

bool Take(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// "YYYY-MM-DD" (four or more year digits) at the front of s, as the day's midnight UTC.
std::optional<std::chrono::sys_days> ReadDay(std::string_view& s) {
  int64_t y = 0, m = 0, d = 0;
  if (!Digits(s, 4, 6, y) || !Take(s, '-') || !Digits(s, 2, 2, m) || !Take(s, '-') ||
      !Digits(s, 2, 2, d)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(y)),
                                        std::chrono::month(static_cast<unsigned>(m)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  // The right number of digits is not yet a real date: 2023-02-29 is rejected here.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

struct ReadTime {
  text::TimePoint at;
  int offset_seconds = 0;
};

// The server's ISO text of a timestamp: "YYYY-MM-DD HH:MM:SS[.ffffff]" and, with `zone`, an
// offset "+HH[:MM[:SS]]" (or "-"). Nothing for any other text (infinity, BC years).
std::optional<ReadTime> ParseTimestamp(std::string_view s, bool zone) {
  std::optional<std::chrono::sys_days> day = ReadDay(s);
  int64_t h = 0, mi = 0, se = 0;
  if (!day || !Take(s, ' ') || !Digits(s, 2, 2, h) || !Take(s, ':') || !Digits(s, 2, 2, mi) ||
      !Take(s, ':') || !Digits(s, 2, 2, se)) {
    return std::nullopt;
  }
  int64_t micros = 0;
  if (Take(s, '.')) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      // Digits after the sixth are read but dropped. Fewer are scaled up: ".5" gives 5 with n = 1,
      // and five multiplications make 500000.
      if (n < 6) micros = micros * 10 + (s[n] - '0');
      ++n;
    }
    if (n == 0) return std::nullopt;
    for (size_t i = n; i < 6; ++i) micros *= 10;
    s.remove_prefix(n);
  }
  ReadTime out;
  if (zone) {
    if (s.empty() || (s.front() != '+' && s.front() != '-')) return std::nullopt;
    const int sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
    int64_t oh = 0, om = 0, os = 0;
    if (!Digits(s, 2, 2, oh)) return std::nullopt;
    // Minutes and seconds are optional and stay 0 when absent: "+08" gives 28800, while "-03:30"
    // gives -(10800 + 1800) = -12600.
    if (Take(s, ':') && !Digits(s, 2, 2, om)) return std::nullopt;
    if (Take(s, ':') && !Digits(s, 2, 2, os)) return std::nullopt;
    out.offset_seconds = sign * static_cast<int>(oh * 3600 + om * 60 + os);
  }
  // Text left over, such as " BC", makes the whole value unreadable rather than wrongly dated.
  if (!s.empty()) return std::nullopt;
  const auto local = std::chrono::sys_days(*day) + std::chrono::hours(h) +
                     std::chrono::minutes(mi) + std::chrono::seconds(se) +
                     std::chrono::microseconds(micros);
  out.at = std::chrono::time_point_cast<text::TimePoint::duration>(
      local - std::chrono::seconds(out.offset_seconds));
  return out;
}

json Number(std::string_view t) {
  const bool plain = t.find_first_of(".eE") == std::string_view::npos;
  // Tried first because a double cannot hold every 64-bit integer: 9007199254740993 would become
  // 9007199254740992. An integer beyond 64 bits falls through to double.
  if (plain) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc() && p == t.data() + t.size()) return v;
  }
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  // from_chars accepts "NaN" and "Infinity", so isfinite is what keeps them as text.
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(d)) return std::string(t);
  return d;
}

}  // namespace

json JSONValue(const Field& f) {
  if (f.is_null()) return nullptr;
  const std::string_view t = f.view();
  switch (f.type()) {
    case kOidBool:
      return t == "t";
    case kOidInt2:
    case kOidInt4:
    case kOidInt8:
    case kOidOid: {
      int64_t v = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc() && p == t.data() + t.size()) return v;
      return std::string(t);
    }
    case kOidFloat4:
    case kOidFloat8: {
      double d = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(d)) return nullptr;
      return d;
    }
    case kOidNumeric:
      return Number(t);
    case kOidDate: {
      // ReadDay shortens its argument, so it works on a copy and t stays whole for the fallback.
      std::string_view rest = t;
      std::optional<std::chrono::sys_days> day = ReadDay(rest);
      if (!day || !rest.empty()) return std::string(t);
      return text::FormatRFC3339(text::TimePoint(*day));
    }
    case kOidTimestamp:
    case kOidTimestampTZ: {
      // Only timestamptz carries an offset: it is required there and counts as leftover text for
      // timestamp.
      std::optional<ReadTime> at = ParseTimestamp(t, f.type() == kOidTimestampTZ);
      if (!at) return std::string(t);
      return text::FormatRFC3339Nano(at->at, at->offset_seconds);
    }
    case kOidJSON:
    case kOidJSONB: {
      // With exceptions off, a parse error comes back as a discarded value.
      json j = json::parse(t, nullptr, false);
      if (j.is_discarded()) return std::string(t);
      return j;
    }
    default:
      return std::string(t);
  }
}

}  // namespace orvella::pg
