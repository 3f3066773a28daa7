/*
 * Writes one AI grading status to a batch of submissions, passing their IDs as a single array
 * parameter.
 */
#include "internal/repository/submissions/ai_status.h"

#include <string>

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

void SetSubmissionsAIGradingStatus(Store& store, const std::vector<int64_t>& submission_ids,
                                   std::string_view status) {
  if (submission_ids.empty()) return;
  std::vector<std::string> ids;
  ids.reserve(submission_ids.size());
  for (int64_t id : submission_ids) ids.push_back(std::to_string(id));
  // An ID without a submission is passed over, and a repeated ID still updates its row once.
  store.pool.Exec(
      "UPDATE submissions SET ai_grading_status = $2"
      " WHERE id = ANY($1::bigint[])",
      pg::ArrayLiteral(ids), status);
}

}  // namespace orvella::repository
