// Group voice on the terminal: the state of the terminal's running session when it applies to the
// terminal's seat, with a clip's link through the terminal media proxy.
#include <optional>

#include <nlohmann/json.hpp>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/core/store.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/teachinggroups/session_group_voice.h"
#include "internal/terminalkit/media_urls.h"
#include "pkg/groupvoice/groupvoice.h"
#include "platform/web/errors.h"

namespace orvella::devicehandler {

void Handler::LatestGroupVoice(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, dev.device_id);
  if (!active) {
    c.JSON(200, web::ojson{{"item", nullptr}});
    return;
  }
  c.SetFailText("load failed");
  std::optional<groupvoice::State> state;
  try {
    state = repository::GetSessionGroupVoiceForSeat(store, active->session.id,
                                                    active->device.seat_no);
  } catch (const repository::NotFound&) {
    // The session's row went away between the two reads: a failed load as well.
    throw web::HttpError(500, "load failed");
  }
  if (!state) {
    c.JSON(200, web::ojson{{"item", nullptr}});
    return;
  }
  if (!state->audio_object_key.empty()) {
    // Terminals fetch the clip through this server, never from the object store.
    state->audio_url = terminalkit::DeviceMediaProxyURL(
        terminalkit::RequestPublicBase(c.req()), state->audio_bucket, state->audio_object_key);
  }
  c.JSON(200, web::ojson{{"item", groupvoice::ToJSON(*state)}});
}

}  // namespace orvella::devicehandler
