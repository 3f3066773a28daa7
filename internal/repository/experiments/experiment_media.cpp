/*
 * Changes an experiment's media inside one transaction: lock, read, gate, parse, edit, write. The
 * caller's edit runs while the row lock is held, so a slow edit keeps other writers of that row
 * waiting.
 */
#include "internal/repository/experiments/experiment_media.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

Experiment WriteExperimentMedia(Store& store, int64_t id, MediaWriteGate gate,
                                const MediaEdit& edit) {
  store.pool.WithTx([&](pg::Work& tx) {
    // The lock first, then the row as it stands under it.
    if (pg::Exec(tx, "SELECT 1 FROM experiments WHERE id = $1 FOR UPDATE", id).empty()) {
      throw NotFound();
    }
    const Experiment stored = GetExperiment(tx, id);
    const bool draft = stored.status == kExperimentDraft;
    const bool enabled_ok =
        gate == MediaWriteGate::kDraftOrEnabled && stored.status == kExperimentEnabled;
    // Checked under the lock, so the status cannot change between this test and the write.
    if (!draft && !enabled_ok) throw ExperimentLocked();
    experimentmedia::Media media = experimentmedia::ParseMedia(stored.media_json);
    std::vector<experimentmedia::Step> steps = experimentmedia::ParseSteps(stored.steps_json);
    edit(media, steps);
    if (draft) {
      pg::Exec(tx,
               "UPDATE experiments SET steps_json = $2::jsonb, media_json = $3::jsonb,"
               " updated_at = now() WHERE id = $1",
               id, experimentmedia::EncodeSteps(steps), experimentmedia::EncodeMedia(media));
    } else {
      // Steps stay as stored for an enabled experiment: changes the edit made to them are dropped
      // without an error.
      pg::Exec(tx,
               "UPDATE experiments SET media_json = $2::jsonb, updated_at = now() WHERE id = $1",
               id, experimentmedia::EncodeMedia(media));
    }
  });
  return GetExperiment(store, id);
}

}  // namespace orvella::repository
