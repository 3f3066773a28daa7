#include "internal/services/terminals/sessionpayload/device_experiment.h"

#include <nlohmann/json.hpp>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/services/experiments/experimentmedia/service.h"

namespace orvella::terminalkit {

std::optional<DeviceExperiment> ExperimentForDevice(repository::Store& store,
                                                    const experimentmedia::ExperimentMedia& media,
                                                    int64_t experiment_id) {
  repository::Experiment e;
  try {
    e = repository::GetExperiment(store, experiment_id);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
  DeviceExperiment out;
  out.subject = e.subject;
  out.eyepiece_enabled = e.eyepiece_enabled;
  out.keys = media.EnrichForDevice(e);
  // "subject" and "eyepiece_enabled" come first in the payload; the rest follow in their order.
  out.keys.erase("subject");
  out.keys.erase("eyepiece_enabled");
  try {
    for (const auto& link : repository::ListExperimentEquipment(store, experiment_id)) {
      out.equipment.push_back(repository::ToJSON(link));
    }
  } catch (const std::exception& e) {
    repository::SkipStep("read experiment equipment", e, {{"experiment_id", experiment_id}});
    out.equipment = web::ojson::array();
  }
  return out;
}

}  // namespace orvella::terminalkit
