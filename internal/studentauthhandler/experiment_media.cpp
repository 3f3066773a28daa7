/*
 * Reads an experiment from the store, has the media service enrich it and passes on the parts that
 * came back as JSON.
 */
#include "internal/studentauthhandler/experiment_media.h"

#include <nlohmann/json.hpp>

#include "internal/experimentmedia/service.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"

namespace orvella::studentauthhandler {

std::optional<ExperimentMediaURLs> ServiceExperimentMedia::Resolve(int64_t experiment_id) {
  repository::Experiment e;
  try {
    e = repository::GetExperiment(store_, experiment_id);
  } catch (const repository::NotFound&) {
    // Only a missing experiment gives nothing; other read errors and a failing Enrich propagate.
    return std::nullopt;
  }
  const experimentmedia::EnrichedExperiment en = media_.Enrich(e);
  ExperimentMediaURLs out;
  // A part the service did not resolve leaves its field of out untouched.
  if (en.media_urls) out.media_urls = experimentmedia::ToJSON(*en.media_urls);
  if (en.steps_resolved) out.steps_resolved = experimentmedia::ToJSON(*en.steps_resolved);
  return out;
}

}  // namespace orvella::studentauthhandler
