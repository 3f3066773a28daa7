// The experiment status and copy endpoints.
#include <optional>

#include "internal/features/experiments/lifecycle/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/experiments/reply/experimentkit.h"
#include "pkg/text/text.h"
#include "platform/web/request.h"

namespace orvella::features::experiments::lifecycle {

using experimentkit::ExperimentReply;
using experimentkit::kLockedForEdit;

// Writes the status and replies with the record that the store returns. It does not look at the
// current status, so a caller with a rule about that must check first, as RevertToDraft does.
void Handler::SetStatus(web::Context& c, int64_t id, const char* status) const {
  // Replaces the "load failed" that RevertToDraft set for its read, so a failed write is not
  // reported as a failed load.
  c.SetFailText("update status failed");
  c.JSON(200, ToJSON(repository::SetExperimentStatus(store, id, status)));
}

void Handler::Enable(web::Context& c) const {
  SetStatus(c, web::PathInt(c), repository::kExperimentEnabled);
}

void Handler::Disable(web::Context& c) const {
  SetStatus(c, web::PathInt(c), repository::kExperimentDisabled);
}

void Handler::RevertToDraft(web::Context& c) const {
  const int64_t id = web::PathID(c);
  c.SetFailText("load failed");
  const repository::Experiment e = repository::GetExperiment(store, id);
  // A draft is answered as it stands, without a write, so repeating the request succeeds.
  if (e.status == repository::kExperimentDraft) return c.JSON(200, ToJSON(e));
  // A status other than draft, enabled or disabled is refused instead of being overwritten.
  if (e.status != repository::kExperimentEnabled && e.status != repository::kExperimentDisabled) {
    throw web::HttpError(400, "only enabled/disabled experiments can revert to draft");
  }
  SetStatus(c, id, repository::kExperimentDraft);
}

void Handler::Clone(web::Context& c) const {
  const int64_t source = web::PathInt(c);
  repository::Experiment copy = repository::CloneExperiment(store, source, middleware::CallerID(c));
  // Runs after the row is created, because the files go into the folder of the new experiment. The
  // reply uses the record returned here.
  copy = media.CopyMediaForClone(source, copy);
  c.JSON(201, ToJSON(copy));
}

void Handler::RestoreDesign(web::Context& c) const {
  repository::Experiment e;
  try {
    // The two refusals caught below become 409; other exceptions leave the handler unchanged.
    e = repository::RestoreExperimentDesign(store, web::PathInt(c));
  } catch (const repository::ExperimentLocked&) {
    throw web::HttpError(409, kLockedForEdit);
  } catch (const repository::NoDesignSnapshot& err) {
    throw web::HttpError(409, err.what());
  }
  c.JSON(200, ExperimentReply(store, media, e));
}

}  // namespace orvella::features::experiments::lifecycle
