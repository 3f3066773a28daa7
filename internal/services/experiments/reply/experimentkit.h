// What the experiment library's features share: the experiment reply that every endpoint
// returning one experiment answers, and the refusal of an edit of a locked experiment.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Experiment;
}  // namespace orvella::repository
namespace orvella::experimentmedia {
class ExperimentMedia;
}

namespace orvella::experimentkit {

// The 409 of an edit (or a design restore) of an enabled or disabled experiment.
inline constexpr char kLockedForEdit[] =
    "experiment is locked after enable/disable; clone to draft to edit";

// The plain experiment record and its equipment links: repository::ToJSON (store folder
// experiments/experiment_json.h).
// The experiment reply: the record's keys with its media URLs and resolved steps, its equipment
// links and its design snapshot facts. Reads the links.
web::ojson ExperimentReply(repository::Store& store, const experimentmedia::ExperimentMedia& media,
                           const repository::Experiment& e);

}  // namespace orvella::experimentkit
