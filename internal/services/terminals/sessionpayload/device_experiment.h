// The terminal's view of a live session's experiment: read from the store and resolved by the
// experiment media service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Experiment;
}  // namespace orvella::repository
namespace orvella::experimentmedia {
class ExperimentMedia;
}

namespace orvella::terminalkit {

// What a live session's payload carries of its experiment.
struct DeviceExperiment {
  std::string subject;
  bool eyepiece_enabled = false;
  // "summary", "purpose", "principle", "steps_json", "flow_json", "media_json", "media_urls",
  // "steps_resolved", with media addresses as the service resolved them.
  web::ojson keys = web::ojson::object();
  // The experiment's equipment links; empty when it has none or they cannot be read.
  web::ojson equipment = web::ojson::array();
};
// None when the experiment does not exist.
std::optional<DeviceExperiment> ExperimentForDevice(repository::Store& store,
                                                    const experimentmedia::ExperimentMedia& media,
                                                    int64_t experiment_id);

}  // namespace orvella::terminalkit
