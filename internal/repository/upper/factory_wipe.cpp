/*
 * Builds one TRUNCATE statement per table from a fixed list and runs nothing itself.
 */
#include "internal/repository/upper/factory_wipe.h"

#include <string>

namespace orvella::repository {

std::vector<TolerantStatement> UpperDataWipe() {
  static const std::vector<std::string> kTables = {
      "synced_exam_analytics",   "synced_exam_executions", "synced_session_recordings",
      "synced_submission_files", "synced_submissions",     "synced_sessions",
      "registered_schools",
  };
  std::vector<TolerantStatement> statements;
  for (const std::string& table : kTables) {
    // CASCADE also empties tables whose foreign keys refer to this one, even those not listed. The
    // second value is the label.
    statements.push_back({"TRUNCATE TABLE " + table + " RESTART IDENTITY CASCADE", table});
  }
  return statements;
}

}  // namespace orvella::repository
