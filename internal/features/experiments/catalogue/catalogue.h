// The terminal's experiment catalogue and experiment authoring: enabled experiments as cards and
// one experiment with its media (every media address a terminal media proxy URL), the semesters
// and enabled equipment a terminal's experiment create refers to, a draft experiment authored at
// a teacher desktop, and media recorded on the spot stored in an experiment.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::experimentmedia {
class ExperimentMedia;
}
namespace orvella::middleware {
class TeacherCheck;
}

namespace orvella::features::experiments {

struct CatalogueDeps {
  repository::Store& store;
  const experimentmedia::ExperimentMedia& exp_media;  // media addresses and recording uploads
  middleware::TeacherCheck& teacher_check;            // the authoring teacher's account
  const std::string& cloud_token_secret;              // the key of cloud-issued terminal tokens
};

// GET /device/experiments, /device/experiments/:id, /device/semesters, /device/equipment (strict
// form); POST /device/experiments (usual form); POST /device/experiment-recordings/media/init and
// /complete (open: the body is checked before the terminal).
void RegisterCatalogueRows(middleware::RouteGroups& g, CatalogueDeps deps);

}  // namespace orvella::features::experiments
