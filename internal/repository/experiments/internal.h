// Steps shared by the sources of the experiment store; not for other packages.
#pragma once

#include <cstdint>
#include <string>

#include "internal/repository/experiments/experiment.h"

namespace orvella::pg {
class Result;
class Tx;
}  // namespace orvella::pg

namespace orvella::repository::experiments_internal {

// The one row of a full read, with the reading rules; NotFound when there is none.
Experiment OneExperiment(const pg::Result& rows);
// Reads the experiment with a row lock held to the end of the transaction. Throws NotFound, and
// ExperimentLocked unless it is a draft.
Experiment LockDraft(pg::Tx& tx, int64_t id);
// Throws MediaReferenceRefused when the media (when not empty) or the steps a client sent name
// an object outside the experiment's folder of the bucket "videos".
void CheckClientMedia(int64_t id, const std::string& media_json, const std::string& steps_json);
// The update of the design columns over the locked stored row (the keep-stored and merge rules).
void WriteExperimentColumns(pg::Tx& tx, const Experiment& stored, const ExperimentInput& in);

}  // namespace orvella::repository::experiments_internal
