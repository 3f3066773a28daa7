#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "pkg/text/text.h"

namespace orvella::text {
namespace {

// The shortest decimal digits that read back to |f| (f finite and not zero): the value is
// 0.digits × 10^dp.
struct Decimal {
  std::string digits;
  int dp = 0;
};

Decimal Shortest(double f) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));  // d[.ddd]e±XX
  std::size_t e = s.find('e');
  Decimal d;
  for (char c : s.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  int exp = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  d.dp = exp + 1;
  return d;
}

// d.ddddde±dd with every digit of the decimal.
void AppendE(std::string& out, const Decimal& d) {
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1, std::string::npos);
  }
  int exp = d.dp - 1;
  out += 'e';
  out += exp < 0 ? '-' : '+';
  exp = std::abs(exp);
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

// Plain digits with as many fraction digits as the decimal needs.
void AppendF(std::string& out, const Decimal& d) {
  const int nd = static_cast<int>(d.digits.size());
  if (d.dp > 0) {
    out.append(d.digits, 0, static_cast<std::size_t>(std::min(d.dp, nd)));
    if (d.dp > nd) out.append(static_cast<std::size_t>(d.dp - nd), '0');
  } else {
    out += '0';
  }
  int frac = std::max(nd - d.dp, 0);
  if (frac > 0) {
    out += '.';
    for (int i = 0; i < frac; ++i) {
      int j = d.dp + i;
      out += (j >= 0 && j < nd) ? d.digits[static_cast<std::size_t>(j)] : '0';
    }
  }
}

// Infinities, not-a-number and zeros, which carry no digits; empty for other values.
std::string Special(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  return {};
}

}  // namespace

std::string FormatFloat(double f) {
  if (std::string s = Special(f); !s.empty()) return s;
  Decimal d = Shortest(f);
  std::string out;
  if (std::signbit(f)) out += '-';
  int exp = d.dp - 1;
  if (exp < -4 || exp >= 6) {
    AppendE(out, d);
  } else {
    AppendF(out, d);
  }
  return out;
}

std::string FormatFloatG(double f) { return FormatFloat(f); }

std::string FormatFloatJSON(double f) {
  if (std::isnan(f)) throw std::invalid_argument("json: unsupported value: NaN");
  if (std::isinf(f)) {
    throw std::invalid_argument(f > 0 ? "json: unsupported value: +Inf"
                                      : "json: unsupported value: -Inf");
  }
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  Decimal d = Shortest(f);
  std::string out;
  if (std::signbit(f)) out += '-';
  double abs = std::fabs(f);
  if (abs < 1e-6 || abs >= 1e21) {
    AppendE(out, d);
    // A one-digit negative exponent loses its leading zero: "1e-7", not "1e-07".
    std::size_t n = out.size();
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') out.erase(n - 2, 1);
  } else {
    AppendF(out, d);
  }
  return out;
}

std::optional<std::int64_t> ParseInt64(std::string_view s) {
  const bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace orvella::text
