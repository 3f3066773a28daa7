// Forward-only schema migrations: applies each "*.up.sql" file of the migration folder once, in
// byte order of the names, recording it in schema_migrations.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/pg/errors.h"

namespace orvella::pg {
class Pool;
}

namespace orvella::migrate {

// Key of the session-level advisory lock that serialises migration runs against one database.
inline constexpr int64_t kLockKey = 84937201401;

// Brings the schema up to date. `dir` is the absolute migration folder. Throws on the first
// failure, with the step named ("exec migration 0003_x.up.sql: ...").
void Up(pg::Deadline deadline, pg::Pool& pool, const std::string& dir);

// Whether schema_migrations holds `version`.
bool IsApplied(pg::Deadline deadline, pg::Pool& pool, const std::string& version);

// The greatest applied version in text order and the number of applied versions; ("", 0) when
// none is applied.
std::pair<std::string, int64_t> LatestVersion(pg::Pool& pool);

}  // namespace orvella::migrate
