/*
 * Reads one result field at a time into the values that records hold, and builds the array texts
 * that go the other way as statement parameters. Each reader tests for NULL before calling
 * Field::as, which throws on NULL; text that does not convert still throws. Times depend on a
 * pairing: Micros writes the SQL, and Time or OptTime reads its integer back.
 */
#include "platform/pg/rows.h"

namespace orvella::pg {

std::string Micros(std::string_view expression) {
  // Multiplying before the cast keeps the fraction: 1.5 s becomes 1500000, not 1000000.
  return "(EXTRACT(EPOCH FROM " + std::string(expression) + ") * 1000000)::bigint";
}

TimePoint FromMicros(int64_t micros) {
  return TimePoint(
      std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(micros)));
}

TimePoint Time(const Field& f) { return f.is_null() ? TimePoint{} : FromMicros(f.as<int64_t>()); }

std::optional<TimePoint> OptTime(const Field& f) {
  if (f.is_null()) return std::nullopt;
  return FromMicros(f.as<int64_t>());
}

std::string Text(const Field& f) { return f.is_null() ? std::string() : f.as<std::string>(); }

std::optional<std::string> OptText(const Field& f) {
  if (f.is_null()) return std::nullopt;
  return f.as<std::string>();
}

int64_t Int(const Field& f) { return f.is_null() ? 0 : f.as<int64_t>(); }

std::optional<int64_t> OptInt(const Field& f) {
  if (f.is_null()) return std::nullopt;
  return f.as<int64_t>();
}

double Float(const Field& f) { return f.is_null() ? 0 : f.as<double>(); }

std::optional<double> OptFloat(const Field& f) {
  if (f.is_null()) return std::nullopt;
  return f.as<double>();
}

bool Bool(const Field& f) { return !f.is_null() && f.as<bool>(); }

std::string IntArrayLiteral(const std::vector<int64_t>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(items[i]);
  }
  return out + "}";
}

std::string ArrayLiteral(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : items[i]) {
      // Inside the quotes only these two characters need a backslash: a"b becomes "a\"b".
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace orvella::pg
