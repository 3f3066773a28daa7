/*
 * Turns a column's JSON text into doubles, all or nothing: unparsable text yields a discarded
 * value that fails the array test, and one non-numeric element drops the vector.
 */
#include "internal/repository/ai/embedding_json.h"

#include <nlohmann/json.hpp>

namespace orvella::repository {

std::optional<std::vector<double>> DecodeEmbedding(const pg::Field& f) {
  if (f.is_null()) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(f.view(), nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<double> out;
  out.reserve(j.size());
  for (const nlohmann::json& v : j) {
    if (!v.is_number()) return std::nullopt;
    out.push_back(v.get<double>());
  }
  return out;
}

}  // namespace orvella::repository
