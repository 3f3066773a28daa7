// Demonstration autoplay on the terminal: a demo video started by the terminal itself, charged
// once per video on the terminal's submission.
#include <optional>
#include <string>

#include "internal/features/lessons/stepevents/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/stepevents/step_events.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/experimentflow/experimentflow.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::lessons::stepevents {

// The body is checked before the session is looked up, so a request without a video ID fails as
// such even when no session is active.
void Handler::RecordDemoAutoplay(web::Context& c) const {
  // The terminal comes from the middleware, not from the body, so a request cannot name another
  // terminal to be charged.
  const std::string& device_id = middleware::Terminal(c).device_id;
  std::string video_id;
  web::Binder b(c);
  b.Text("video_id", video_id).Required();
  if (!b.Ok()) return b.Fail();
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(store, c, device_id);
  if (!active) throw web::HttpError(409, "no active session");

  c.SetFailText("record failed");
  repository::DemoAutoplayResult res;
  try {
    // Surrounding blanks are cut, so " v1 " and "v1" are recorded as the same video.
    res = repository::RecordDemoAutoplayEvent(store, active->session.id, device_id,
                                              text::TrimSpace(video_id));
  } catch (const repository::InvalidDemoAutoplayRequest&) {
    // An unusable video answers 400; a session that takes no step events because it is an exam
    // answers 409, like a missing session.
    throw web::HttpError(400, "invalid demo video");
  } catch (const repository::StepEventNotForExams& e) {
    throw web::HttpError(409, e.what());
  }
  c.JSON(200, web::ojson{{"item", experimentflow::ToJSON(res.item)},
                         {"demo_autoplay_deduct_total", res.total}});
}

}  // namespace orvella::features::lessons::stepevents
