#include "internal/devicehandler/experiment_media.h"

#include <nlohmann/json.hpp>
#include <string>

#include "internal/experimenthandler/experimenthandler.h"
#include "internal/experimentmedia/service.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"

namespace orvella::devicehandler {

std::optional<ExperimentMedia::DeviceExperiment> ServiceExperimentMedia::ForDevice(
    int64_t experiment_id) {
  repository::Experiment e;
  try {
    e = repository::GetExperiment(store_, experiment_id);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
  DeviceExperiment out;
  out.subject = e.subject;
  out.eyepiece_enabled = e.eyepiece_enabled;
  out.keys = media_.EnrichForDevice(e);
  // "subject" and "eyepiece_enabled" come first in the payload; the rest follow in their order.
  out.keys.erase("subject");
  out.keys.erase("eyepiece_enabled");
  try {
    for (const auto& link : repository::ListExperimentEquipment(store_, experiment_id)) {
      out.equipment.push_back(experimenthandler::ToJSON(link));
    }
  } catch (const std::exception&) {
    out.equipment = web::ojson::array();
  }
  return out;
}

std::optional<web::ojson> ServiceExperimentMedia::SessionExperiment(int64_t experiment_id) {
  repository::Experiment e;
  try {
    e = repository::GetExperiment(store_, experiment_id);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
  const experimentmedia::EnrichedExperiment en = media_.Enrich(e);
  web::ojson j = experimenthandler::ToJSON(en.experiment);
  if (en.media_urls) j["media_urls"] = experimentmedia::ToJSON(*en.media_urls);
  if (en.steps_resolved) j["steps_resolved"] = experimentmedia::ToJSON(*en.steps_resolved);
  return j;
}

bool ServiceExperimentMedia::HasStorage() { return media_.HasStorage(); }

web::ojson ServiceExperimentMedia::ResolvedMedia(const repository::Experiment& e) {
  const experimentmedia::EnrichedExperiment en = media_.Enrich(e);
  web::ojson j = web::ojson::object();
  j["media_urls"] = en.media_urls ? experimentmedia::ToJSON(*en.media_urls) : web::ojson(nullptr);
  j["steps_resolved"] =
      en.steps_resolved ? experimentmedia::ToJSON(*en.steps_resolved) : web::ojson(nullptr);
  return j;
}

web::ojson ServiceExperimentMedia::InitUpload(const experimentmedia::InitUpload& in) {
  return experimentmedia::ToJSON(media_.InitUploadOpts(in));
}

repository::Experiment ServiceExperimentMedia::CompleteUpload(
    const experimentmedia::CompleteUpload& in) {
  return media_.CompleteUploadOpts(in);
}

}  // namespace orvella::devicehandler
