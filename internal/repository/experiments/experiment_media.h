// The media writes of an experiment: its media document and its steps changed in memory and
// written back whole under a row lock, so media writes to one experiment never lose each other's
// references.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "pkg/experimentmedia/media.h"

namespace orvella::repository {

// Which experiments a media write accepts.
enum class MediaWriteGate {
  kDraft,           // drafts only
  kDraftOrEnabled,  // drafts, and enabled experiments (only the media document is written)
};

// The change: `edit` receives the stored media and steps (invalid documents read as empty) and
// changes them in place; an exception it throws rolls everything back.
using MediaEdit =
    std::function<void(experimentmedia::Media& media, std::vector<experimentmedia::Step>& steps)>;

// Locks the row, applies the gate (ExperimentLocked; NotFound for an unknown id), runs `edit` and
// writes the media document and, for a draft, the steps, with updated_at. Returns the experiment
// as read afterwards.
Experiment WriteExperimentMedia(Store& store, int64_t id, MediaWriteGate gate,
                                const MediaEdit& edit);

}  // namespace orvella::repository
