// Step hints on the terminal: a flash hint shown or an operation hint viewed, charged once per
// step and kind of hint on the terminal's submission.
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

namespace {

// The event kind of a word a terminal sends; none for any other word.
std::optional<std::string> StepHintKind(std::string_view event) {
  const std::string word = text::TrimSpace(event);
  if (word == "flash" || word == repository::kEventStepFlashHintShown) {
    return std::string(repository::kEventStepFlashHintShown);
  }
  if (word == "view" || word == "operation" || word == repository::kEventStepOperationHintViewed) {
    return std::string(repository::kEventStepOperationHintViewed);
  }
  return std::nullopt;
}

}  // namespace

void Handler::RecordStepHint(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  int64_t step_order = 0;
  std::string event;
  web::Binder b(c);
  b.Int("step_order", step_order).Required().Min(1);
  b.Text("event", event).Required();
  if (!b.Ok()) return b.Fail();
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(store, c, device_id);
  if (!active) throw web::HttpError(409, "no active session");
  const std::optional<std::string> kind = StepHintKind(event);
  if (!kind) throw web::HttpError(400, "invalid event");

  c.SetFailText("record failed");
  repository::StepHintResult res;
  try {
    res = repository::RecordStepHintEvent(store, active->session.id, device_id, *kind, step_order);
  } catch (const repository::InvalidStepHintRequest&) {
    throw web::HttpError(400, "invalid step");
  } catch (const repository::StepEventNotForExams& e) {
    throw web::HttpError(409, e.what());
  }
  c.JSON(200, web::ojson{{"item", experimentflow::ToJSON(res.item)},
                         {"step_hint_deduct_total", res.total}});
}

}  // namespace orvella::features::lessons::stepevents
