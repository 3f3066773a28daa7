/*
 * Writes points in time as RFC 3339 text and reads them back. Formatting runs through
 * AppendFormatted, which shifts the time by the offset, splits it into calendar parts and appends
 * to the caller's string. Reading runs through Parse, which walks the text once from left to right
 * and reports trouble as a message, with the empty message standing for success. The throwing and
 * the optional reader differ only in what they make of that message.
 */
#include <charconv>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "pkg/text/text.h"

namespace orvella::text {
namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Parse cuts the element names in its error messages out of this text, so the widths and
// separators in its field table have to agree with it.
constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

void AppendPadded(std::string& out, long long v, int width) {
  // The digits of |v| (a long long's magnitude fits an unsigned one), zero-padded to `width`.
  char digits[24];
  // Negating after the conversion to unsigned is defined for the lowest long long too, where -v
  // would overflow.
  const unsigned long long magnitude =
      v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  if (v < 0) out += '-';
  // The width counts digits without the sign: -5 at width 4 gives "-0005". Longer numbers are not
  // cut.
  if (n < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - n, '0');
  out.append(digits, n);
}

void AppendFormatted(std::string& out, TimePoint t, int offset_seconds, bool with_fraction) {
  auto ns = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch());
  // floor rounds towards the past, so the fraction is never negative: half a second before the
  // epoch becomes second -1 plus 500000000 ns.
  auto secs = std::chrono::floor<seconds>(ns);
  long long frac = (ns - secs).count();
  auto local = secs + seconds(offset_seconds);
  // With floor the time of day stays within 0 to 86399 for days before 1970 as well.
  auto day = std::chrono::floor<days>(local);
  std::chrono::year_month_day ymd{std::chrono::sys_days(day)};
  long long tod = (local - day).count();

  AppendPadded(out, static_cast<int>(ymd.year()), 4);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  AppendPadded(out, tod / 3600, 2);
  out += ':';
  AppendPadded(out, tod / 60 % 60, 2);
  out += ':';
  AppendPadded(out, tod % 60, 2);
  if (with_fraction && frac != 0) {
    std::string f = std::to_string(frac);
    // to_string drops leading zeros, which count here: 5000000 ns is "5000000", padded to
    // "005000000" and then trimmed to "005". The trimming stops because frac is not 0.
    f.insert(0, 9 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  if (offset_seconds == 0) {
    out += 'Z';
  } else {
    int minutes = std::abs(offset_seconds) / 60;
    // The sign is written apart from the hours, since -1800 has zero hours and must still give
    // "-00:30".
    out += offset_seconds < 0 ? '-' : '+';
    AppendPadded(out, minutes / 60, 2);
    out += ':';
    AppendPadded(out, minutes % 60, 2);
  }
}

std::string Format(TimePoint t, int offset_seconds, bool with_fraction) {
  std::string out;
  out.reserve(36);
  AppendFormatted(out, t, offset_seconds, with_fraction);
  return out;
}

// Reads the time of s or tells why not (message empty on success).
std::string Parse(std::string_view s, TimePoint& result) {
  std::size_t pos = 0;
  std::size_t layout_pos = 0;
  // pos is captured by reference, so the message quotes the text from wherever reading stands at
  // the call.
  auto cannot_parse = [&](std::string_view elem) {
    return "parsing time " + Quote(s) + " as " + Quote(kLayout) + ": cannot parse " +
           Quote(s.substr(pos)) + " as " + Quote(elem);
  };
  auto out_of_range = [&](std::string_view what) {
    return "parsing time " + Quote(s) + ": " + std::string(what) + " out of range";
  };
  // Reads exactly `width` digits. On failure pos stays put, so that cannot_parse quotes the whole
  // element; v may already be overwritten.
  auto number = [&](int width, int& v) {
    if (pos + static_cast<std::size_t>(width) > s.size()) return false;
    v = 0;
    for (int i = 0; i < width; ++i) {
      char c = s[pos + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(width);
    return true;
  };
  auto literal = [&](char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  };

  int year, month, day, hour, minute, second;
  struct Field {
    int width;
    int* value;
    char sep;  // literal after the field, 0 for none
  };
  const Field fields[] = {{4, &year, '-'}, {2, &month, '-'},  {2, &day, 'T'},
                          {2, &hour, ':'}, {2, &minute, ':'}, {2, &second, 0}};
  // pos and layout_pos move in step. For "2024-1-02T..." the month fails at "1-", and the message
  // sets the rest, "1-02T...", against "01".
  for (const Field& f : fields) {
    std::string_view elem = kLayout.substr(layout_pos, static_cast<std::size_t>(f.width));
    if (!number(f.width, *f.value)) return cannot_parse(elem);
    layout_pos += static_cast<std::size_t>(f.width);
    if (f.sep != 0) {
      if (!literal(f.sep)) return cannot_parse(kLayout.substr(layout_pos, 1));
      ++layout_pos;
    }
  }

  long long frac_ns = 0;
  // A separator without a digit after it is not consumed; the zone check below then rejects it.
  if (pos + 1 < s.size() && (s[pos] == '.' || s[pos] == ',') && s[pos + 1] >= '0' &&
      s[pos + 1] <= '9') {
    ++pos;
    int n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are read but dropped, which truncates and keeps frac_ns from
      // overflowing.
      if (n < 9) {
        frac_ns = frac_ns * 10 + (s[pos] - '0');
        ++n;
      }
      ++pos;
    }
    // Scales short fractions to nanoseconds: ".25" gives 25, then 250000000.
    for (; n < 9; ++n) frac_ns *= 10;
  }

  int offset = 0;
  if (literal('Z')) {
    offset = 0;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int sign = s[pos] == '-' ? -1 : 1;
    std::size_t zone_start = pos;
    ++pos;
    int oh, om;
    if (!number(2, oh) || !literal(':') || !number(2, om)) {
      // Goes back to the sign so that the message shows the whole zone.
      pos = zone_start;
      return cannot_parse("Z07:00");
    }
    if (oh > 23 || om > 59) return out_of_range("time zone offset");
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return cannot_parse("Z07:00");
  }
  // Comes before the calendar checks, so text with both a bad month and a tail is reported for its
  // tail.
  if (pos != s.size()) return "parsing time " + Quote(s) + ": extra text: " + Quote(s.substr(pos));

  if (month < 1 || month > 12) return out_of_range("month");
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                  std::chrono::day(day)};
  // ok() knows the month lengths and leap years: 2023-02-29 fails here. The month is checked
  // first, or a bad one would be reported as a day.
  if (day < 1 || !ymd.ok()) return out_of_range("day");
  if (hour > 23) return out_of_range("hour");
  if (minute > 59) return out_of_range("minute");
  if (second > 59) return out_of_range("second");

  // Years 0000-9999 fit the 64-bit nanosecond clock only from 1678 to 2262.
  long long secs =
      static_cast<long long>(std::chrono::sys_days(ymd).time_since_epoch().count()) * 86400 +
      hour * 3600 + minute * 60 + second - offset;
  // One second below the full range leaves room for the fraction: 9223372035 s plus 999999999 ns
  // still fits into 64 bits.
  constexpr long long kLimit = INT64_MAX / 1000000000 - 1;
  if (secs > kLimit || secs < -kLimit) return out_of_range("year");
  result = TimePoint(
      std::chrono::duration_cast<TimePoint::duration>(seconds(secs) + nanoseconds(frac_ns)));
  return {};
}

}  // namespace

std::string FormatRFC3339(TimePoint t, int offset_seconds) {
  return Format(t, offset_seconds, false);
}

std::string FormatRFC3339Nano(TimePoint t, int offset_seconds) {
  return Format(t, offset_seconds, true);
}

void AppendRFC3339(std::string& out, TimePoint t) { AppendFormatted(out, t, 0, false); }
void AppendRFC3339Nano(std::string& out, TimePoint t) { AppendFormatted(out, t, 0, true); }

TimePoint ParseRFC3339(std::string_view s) {
  TimePoint t;
  // Testing for an empty message works because each failure path in Parse returns a text that
  // begins with "parsing time".
  if (std::string err = Parse(s, t); !err.empty()) throw std::invalid_argument(err);
  return t;
}

std::optional<TimePoint> TryParseRFC3339(std::string_view s) {
  TimePoint t;
  if (!Parse(s, t).empty()) return std::nullopt;
  return t;
}

}  // namespace orvella::text
