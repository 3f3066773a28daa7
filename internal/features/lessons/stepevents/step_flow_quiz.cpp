// Step flow quizzes on the terminal: the answers to one quiz item of the experiment's flow,
// graded and recorded once on the terminal's submission.
#include <optional>
#include <string>

#include "internal/features/lessons/stepevents/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/stepevents/step_events.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/experimentflow/experimentflow.h"
#include "pkg/text/json_kind.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::lessons::stepevents {

void Handler::RecordStepFlowQuiz(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  std::string flow_item_id;
  web::json answers;
  web::Binder b(c);
  b.Text("flow_item_id", flow_item_id).Required();
  b.Raw("answers", answers).Required();
  if (!b.Ok()) return b.Fail();
  // Required refused a null: what is left is an array, a text, a flag or a number.
  if (!answers.is_object()) {
    throw web::HttpError(400, "json: cannot unmarshal " + std::string(text::JSONKind(answers)) +
                                  " into field answers of type map[string]any");
  }
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(store, c, device_id);
  if (!active) throw web::HttpError(409, "no active session");

  c.SetFailText("record failed");
  repository::StepFlowQuizResult res;
  try {
    res = repository::RecordStepFlowQuiz(store, active->session.id, device_id, flow_item_id,
                                         experimentflow::Value(answers));
  } catch (const repository::InvalidStepFlowQuizRequest&) {
    throw web::HttpError(400, "invalid flow quiz");
  } catch (const repository::StepEventNotForExams& e) {
    throw web::HttpError(409, e.what());
  }
  c.JSON(200, web::ojson{{"item", experimentflow::ToJSON(res.item)},
                         {"step_flow_quiz_score_total", res.total}});
}

}  // namespace orvella::features::lessons::stepevents
