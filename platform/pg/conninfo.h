// Connection strings: "postgresql://" / "postgres://" URLs and "key=value" connection info.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvella::pg {

struct ConnConfig {
  // libpq keywords and values given by the string, in libpq's keyword order.
  std::vector<std::pair<std::string, std::string>> options;
  // "pool_max_conns" of the string, when given. Other "pool_*" settings are accepted and ignored.
  std::optional<int> pool_max_conns;

  // A "key='value' ..." string for libpq; `overrides` replace or add keywords.
  std::string ConnInfo(
      const std::vector<std::pair<std::string, std::string>>& overrides = {}) const;
  // The value of a keyword, or "" when not given.
  std::string Get(const std::string& keyword) const;
};

// Parses and validates a connection string with libpq's own parser. Throws std::runtime_error with
// the parser's message when it is malformed.
ConnConfig ParseConnString(const std::string& conn_string);

// The same connection string naming another database.
std::string ReplaceDatabase(const std::string& conn_string, const std::string& dbname);

}  // namespace orvella::pg
