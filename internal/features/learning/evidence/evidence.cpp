// Teachers' evidence lines of a class's students and the class's evidence list.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/features/learning/evidence/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/learning/learning_json.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/student_learning.h"
#include "internal/repository/roster/student_learning_json.h"
#include "internal/services/learning/classrequests/learningkit.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::learning::evidence {

// Checks the path first, then the body, and writes last, so a bad class or student is answered
// before the body is looked at.
void Handler::CreateStudentLearningEvidence(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  const int64_t student_id = learningkit::LearningStudent(c);
  repository::LearningEvidenceInput in;
  web::Binder b(c);
  b.Int("textbook_id", in.textbook_id);
  b.Int("semester_id", in.semester_id);
  b.Text("node_type", in.node_type);
  b.Int("node_id", in.node_id);
  // The only key the body must carry; the rest are optional at this level, and the store has the
  // last word on their values.
  b.Text("evidence_type", in.evidence_type).Required();
  b.Text("title", in.title);
  b.Text("detail", in.detail);
  b.Double("score", in.score);
  b.Text("bump_status", in.bump_status);
  if (!b.Ok()) return b.Fail();
  // Class, student and author come from the path and the caller, not from the body, so a line
  // cannot be filed under another class or name by what the client sends.
  in.org_class_id = class_id;
  in.org_student_id = student_id;
  in.created_by = middleware::CallerID(c);
  // A refusal of the store answers 400 with its text; a write the database refuses (a textbook
  // that does not exist) is this route's failure.
  c.SetFailText("create failed");
  c.JSON(200, repository::ToJSON(repository::CreateLearningEvidence(store, in)));
}

void Handler::ListClassLearningEvidence(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  const int64_t student_id = web::QueryInt(c, "student_id").value_or(0);
  std::optional<int64_t> textbook_id;
  // Emptiness is tested on the raw text because QueryInt yields no value for a malformed number as
  // well: without a textbook_id the list is unfiltered, while "abc" or "-1" answers 400.
  if (!c.Query("textbook_id").empty()) {
    textbook_id = web::QueryInt(c, "textbook_id");
    if (!textbook_id || *textbook_id <= 0) throw web::HttpError(400, "invalid textbook_id");
  }
  const int64_t limit = web::QueryInt(c, "limit").value_or(0);
  c.SetFailText("list failed");
  // Starts as an array so that a class without evidence answers [] and not null.
  web::ojson items = web::ojson::array();
  for (const auto& e :
       repository::ListLearningEvidence(store, class_id, student_id, textbook_id, limit)) {
    items.push_back(repository::ToJSON(e));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::learning::evidence
