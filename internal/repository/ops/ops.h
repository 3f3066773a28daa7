// The node's counters for the operations console, the system monitor and the metrics scrapers,
// and the usage figures of the maker's central console. Reads only: this folder owns no table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/roster/student_installs.h"

namespace orvella::repository {

struct OpsSummary {
  std::map<std::string, std::string> checks;  // filled by the summary endpoint
  std::string migration_latest;
  int64_t migration_count = 0;
  int64_t users = 0;
  int64_t active_users = 0;
  int64_t labs = 0;
  int64_t experiments = 0;
  int64_t sessions = 0;
  int64_t devices = 0;
  int64_t active_devices = 0;
  std::vector<std::string> minio_buckets;
  int64_t upload_pending = 0;
  int64_t upload_active = 0;
  int64_t upload_global_limit = 0;
  int64_t sync_outbox_pending = 0;
};

// Fills the counters of `out`: the seven counts of users, active users, rooms, experiments,
// sessions, terminals and active terminals in one statement (its failure throws and leaves them
// as they were), then the pending and active upload tasks and the pending outbox rows, each
// kept only when its own count succeeds.
void GetOpsCounts(Store& store, OpsSummary& out);

struct ConsoleMetrics {
  std::string mode;
  std::string window = "24h";
  InstallationStats installations;
  int64_t users_24h = 0;
  int64_t sessions_started_24h = 0;
  int64_t submissions_24h = 0;
  int64_t devices_online = 0;  // left out of the reply when 0
};

// The last 24 hours (from the database's present time). A school: terminals seen, sessions
// started and sheets submitted or reviewed; an upper node: the children with a synced session
// started, those sessions and their submissions. Throws the failing read's error.
ConsoleMetrics GetConsoleMetrics(Store& store, const std::string& mode, int64_t online);

}  // namespace orvella::repository
