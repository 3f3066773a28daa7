// The current-session endpoint (session.h).
#pragma once

#include <cstdint>
#include <optional>

#include "internal/features/terminals/session/session.h"
#include "platform/web/web.h"

namespace orvella::features::terminals::session {

struct Handler : SessionDeps {
  // GET /api/v1/device/session
  void CurrentSession(web::Context& c) const;
};

// The experiment as the current-session reply shows it, with its media URLs and resolved steps;
// none when it does not exist.
std::optional<web::ojson> SessionExperiment(repository::Store& store,
                                            const experimentmedia::ExperimentMedia& media,
                                            int64_t experiment_id);

}  // namespace orvella::features::terminals::session
