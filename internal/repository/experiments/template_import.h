// Templates on the school side: the local copy of an experiment that the upper node publishes,
// found by its template id, created or brought up to a newer version by an import, and its media
// references rewritten once the media copy has moved the objects into the local folder.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "pkg/syncproto/syncproto.h"

namespace orvella::repository {

// One pending template as the upper node hands it over: the publication's facts and the
// published experiment's current texts, steps and media.
using TemplateItem = syncproto::TemplateItem;

// The local experiment imported from the template (the lowest id when there are several).
// Throws NotFound.
Experiment GetExperimentByUpperTemplateID(Store& store, int64_t template_id);

// Creates the local draft of a template, or brings a draft copy up to a newer version; an
// enabled or disabled copy, or a version that is not newer, is returned unchanged. A created or
// updated copy takes a "template" design snapshot (a failed save is ignored). Only storage
// failures throw.
Experiment ImportTemplateExperiment(Store& store, int64_t actor_id, const TemplateItem& item);

// Writes steps ("[]" when empty) and media ("{}" when empty) in any status. Throws NotFound.
void UpdateExperimentSyncAssets(Store& store, int64_t id, const std::string& steps_json,
                                const std::string& media_json);

}  // namespace orvella::repository
