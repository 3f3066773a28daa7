/*
 * Loads one experiment's camera settings in a single read. The requirements are cast to text and
 * handed on unparsed; they go through pg::Text because the column may be NULL, which a plain
 * string conversion rejects.
 */
#include "internal/repository/experiments/camera_setup.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

ExperimentCameraSetup GetExperimentCameraSetup(Store& store, int64_t experiment_id) {
  pg::Result rows = store.pool.Query(
      "SELECT e.id, e.camera_requirements_json::text, e.eyepiece_enabled FROM experiments e"
      " WHERE e.id = $1",
      experiment_id);
  if (rows.empty()) throw NotFound();
  ExperimentCameraSetup v;
  v.experiment_id = rows[0][0].as<int64_t>();
  v.camera_requirements_json = pg::Text(rows[0][1]);
  v.eyepiece_enabled = rows[0][2].as<bool>();
  return v;
}

}  // namespace orvella::repository
