// Reading the records a child node sends (push payloads, upload and download metadata) from
// their JSON: a missing key or a null gives the zero value, unknown keys are passed over, and a
// value of the wrong JSON type makes the whole record unfit (WireShapeError), which each
// endpoint answers with its own text.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::synckit {

class WireShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fields of one record: an object, or null (a record of zero values). Anything else throws.
class WireRecord {
 public:
  explicit WireRecord(const nlohmann::json& j);

  std::string Text(std::string_view key) const;
  int64_t Int(std::string_view key) const;  // integral numbers only
  std::optional<int64_t> OptInt(std::string_view key) const;
  double Float(std::string_view key) const;
  bool Bool(std::string_view key) const;
  // An RFC 3339 text; none when absent or null.
  std::optional<std::chrono::system_clock::time_point> Time(std::string_view key) const;
  // The value as JSON text; empty when absent or null.
  std::string Raw(std::string_view key) const;
  // A list; an empty one when absent or null.
  const nlohmann::json& List(std::string_view key) const;

 private:
  const nlohmann::json* Find(std::string_view key) const;
  const nlohmann::json& j_;
};

// Parses a document a node sent: JSON within 200 levels, holding no U+0000. Returns a
// discarded value when it is not such a document.
nlohmann::json ParseWireJSON(std::string_view text);

}  // namespace orvella::synckit
