// Remediation of a class's weak curriculum node in one request.
#include <optional>

#include "internal/features/learning/remediation/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learning/remediation.h"
#include "internal/repository/learning/remediation_json.h"
#include "internal/services/roster/classaccess/class_access.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::learning::remediation {

// Binds the body, checks the caller's access to the class, then leaves all the work to one
// repository call whose result is the reply.
void Handler::AssignLearningRemediation(web::Context& c) const {
  repository::AssignRemediationRequest in;
  // Kept apart from the request so that a missing field differs from false: missing becomes true
  // below, while an explicit false stays false.
  std::optional<bool> assign_experiment;
  web::Binder b(c);
  b.Int("org_class_id", in.org_class_id).Required();
  b.Int("textbook_id", in.textbook_id).Required();
  b.Text("node_type", in.node_type).Required();
  b.Int("node_id", in.node_id).Required();
  b.Bool("assign_experiment", assign_experiment);
  b.Bool("mark_remedial", in.mark_remedial);
  b.Bool("publish_quiz", in.publish_quiz);
  b.Text("quiz_title", in.quiz_title);
  b.Ints("experiment_ids", in.experiment_ids);
  b.Bool("auto_open_lesson", in.auto_open_lesson);
  b.Int("lab_id", in.lab_id);
  if (!b.Ok()) return b.Fail();
  in.assign_experiment = assign_experiment.value_or(true);
  // The guard needs the class id from the body, so it can run only after binding succeeded, and it
  // must come before the repository call that changes the class.
  rosterkit::RequireTeacherClassAccess(c, store, in.org_class_id);
  c.SetFailText("assign failed");
  try {
    c.JSON(200, repository::ToJSON(
                    repository::AssignLearningRemediation(store, in, middleware::CallerID(c))));
  } catch (const repository::LearningRefused& e) {
    // A refused request is the client's to correct, so its own message is sent with a 400.
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound& e) {
    throw web::HttpError(400, e.what());  // the class went away between the guard and the steps
  }
}

}  // namespace orvella::features::learning::remediation
