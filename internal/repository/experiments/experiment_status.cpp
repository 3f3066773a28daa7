/*
 * Looks the status up by id in a single query and turns an empty result into NotFound.
 */
#include "internal/repository/experiments/experiment_status.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

std::string GetExperimentStatus(Store& store, int64_t id) {
  pqxx::result rows = store.pool.Query("SELECT status FROM experiments WHERE id = $1", id);
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<std::string>();
}

}  // namespace orvella::repository
