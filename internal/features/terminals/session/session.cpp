// The terminal's current session: the session, its active-session payload (terminalkit) and the
// session's experiment block.
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/features/terminals/session/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/devicesession/device_session.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/services/exams/paper/seat_paper.h"
#include "internal/services/exams/paper/seat_paper_cache.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/terminals/sessionpayload/media_urls.h"
#include "internal/services/terminals/sessionpayload/session_payload.h"
#include "platform/log/log.h"
#include "platform/web/json_writer.h"

namespace orvella::features::terminals::session {

using repository::Session;

// Turns just the missing row into an empty result; a failed read or a failure while enriching
// leaves as an exception, so the caller can tell an absent experiment from a broken lookup.
// media_urls and steps_resolved are set when the enrichment produced them, so a reader must not
// count on either key.
std::optional<web::ojson> SessionExperiment(repository::Store& store,
                                            const experimentmedia::ExperimentMedia& media,
                                            int64_t experiment_id) {
  repository::Experiment e;
  try {
    e = repository::GetExperiment(store, experiment_id);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
  const experimentmedia::EnrichedExperiment en = media.Enrich(e);
  web::ojson j = repository::ToJSON(en.experiment);
  if (en.media_urls) j["media_urls"] = experimentmedia::ToJSON(*en.media_urls);
  if (en.steps_resolved) j["steps_resolved"] = experimentmedia::ToJSON(*en.steps_resolved);
  return j;
}

// Works in a fixed order: bind lookup, payload, experiment block, then the kept paper items as
// text. A terminal without a session is a normal answer, 200 with active false; other lookup
// errors escape to the engine under the fail text set before the read.
void Handler::CurrentSession(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  std::optional<repository::DeviceSessionBind> bind;
  c.SetFailText("lookup session failed");
  try {
    bind = repository::GetDeviceSessionContext(store, dev.device_id);
  } catch (const repository::NotFound&) {
    c.JSON(200, web::ojson{{"active", false}});
    return;
  }
  // Build may fill this pointer. While it stays null the JSON object is the whole reply; otherwise
  // the items have to be spliced into the dumped text at the end.
  std::shared_ptr<const exampaper::SeatPaperBlock> items;
  web::ojson payload = session_payload.Build(dev.device_id, *bind, &c.req(), &items);
  web::ojson out = web::ojson::object();
  out["active"] = true;
  out["session"] = ToJSON(bind->session);
  // Set ahead of the loop to fix the key's place in the reply: the loop assigns it again without
  // moving it. Where names collide, the payload's value replaces the one set above.
  out["device_status"] = payload["device_status"];
  for (auto it = payload.begin(); it != payload.end(); ++it) out[it.key()] = std::move(it.value());

  const Session& s = bind->session;
  if (s.experiment_id) {
    // Stays empty after an error as well as for a missing experiment; either way the reply has
    // neither an experiment nor an eyepiece key.
    std::optional<web::ojson> exp;
    try {
      exp = SessionExperiment(store, exp_media, *s.experiment_id);
    } catch (const std::exception& e) {
      // no experiment read: the reply goes without its block
      log::Warn("read session experiment failed", {{"session_id", s.id},
                                                   {"experiment_id", *s.experiment_id},
                                                   {"error", std::string(e.what())}});
    }
    if (exp) {
      // The eyepiece block reads the experiment already in hand.
      const bool eyepiece_on = !bind->pending && exp->value("eyepiece_enabled", false);
      // Read, like the eyepiece flag, before exp is moved into the reply; its contents must not be
      // used after that.
      const std::string subject = exp->value("subject", "");
      terminalkit::RewriteEnrichedExperimentMedia(c.req(), &*exp);
      out["experiment"] = std::move(*exp);
      if (eyepiece_on) {
        web::ojson eyepiece{{"eyepiece_enabled", true}, {"subject", subject}};
        session_payload.AttachMicroscopePreview(eyepiece, s.id, bind->device.seat_id, true);
        out["eyepiece"] = std::move(eyepiece);
      }
    }
  }
  if (items == nullptr) {
    c.JSON(200, out);
    return;
  }
  // The seat's kept paper items go in as written when kept.
  std::string body = web::DumpJSON(out);
  // Edits the finished text, so out must be complete before the dump; a key added to it later
  // would be lost.
  exampaper::SpliceItems(body, *items);
  c.Data(200, "application/json; charset=utf-8", std::move(body));
}

}  // namespace orvella::features::terminals::session
