/*
 * Changes an experiment's design in one transaction, locking and reading the draft first because
 * that row supplies the values the caller left out.
 */
#include "internal/repository/experiments/experiment_update.h"

#include "internal/repository/experiments/internal.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

Experiment ApplyExperimentUpdate(Store& store, int64_t id, const ExperimentUpdate& u) {
  store.pool.WithTx([&](pg::Work& tx) {
    const Experiment stored = experiments_internal::LockDraft(tx, id);
    experiments_internal::CheckClientMedia(id, u.base.media_json, u.base.steps_json);
    experiments_internal::WriteExperimentColumns(tx, stored, u.base);
    // The JSON text "null" counts as not given, like an empty string.
    const bool package_given = !u.virtual_package_json.empty() && u.virtual_package_json != "null";
    // Both columns go in one statement, so whichever was not given is written back from the locked
    // row.
    if (u.is_virtual || package_given) {
      pg::Exec(tx,
               "UPDATE experiments SET is_virtual = $2, virtual_package_json = $3::jsonb"
               " WHERE id = $1",
               id, u.is_virtual.value_or(stored.is_virtual),
               package_given ? u.virtual_package_json : stored.virtual_package_json);
    }
    if (u.camera_requirements_json) {
      pg::Exec(tx, "UPDATE experiments SET camera_requirements_json = $2::jsonb WHERE id = $1", id,
               *u.camera_requirements_json);
    }
    if (u.equipment) WriteExperimentEquipment(tx, id, *u.equipment);
    if (!u.flow_json.empty() && u.flow_json != "null") {
      pg::Exec(tx, "UPDATE experiments SET flow_json = $2::jsonb WHERE id = $1", id, u.flow_json);
    }
  });
  // Read after the transaction, through the store.
  return GetExperiment(store, id);
}

}  // namespace orvella::repository
