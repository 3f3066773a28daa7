// Class learning states: the overview per curriculum node, a student's states and setting states
// by hand, one at a time or in a batch.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/learning/states/handler.h"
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

namespace orvella::features::learning::states {
namespace {

// Starts from an array, so a student without states gets an empty "items" list and not null.
web::ojson StateItems(const std::vector<repository::LearningState>& states) {
  web::ojson items = web::ojson::array();
  for (const auto& s : states) items.push_back(repository::ToJSON(s));
  return web::ojson{{"items", std::move(items)}};
}

}  // namespace

// Reads the class, the textbook and the semester from the request before the repository is asked,
// so a request refused by one of those helpers never reaches the query.
void Handler::GetClassLearningOverview(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  const int64_t textbook_id = learningkit::RequiredTextbook(c);
  const std::optional<int64_t> semester = learningkit::LearningSemester(c, store);
  c.SetFailText("overview failed");
  try {
    c.JSON(200, repository::ToJSON(
                    repository::GetClassLearningOverview(store, class_id, textbook_id, semester)));
  } catch (const repository::NotFound&) {
    // One answer covers both causes, since the exception is not examined for which of the two was
    // missing.
    throw web::HttpError(404, "class or textbook not found");
  }
}

// Resolves the class first, then the student, the textbook and the semester; the query gets both
// ids, so the states are asked for within this class.
void Handler::ListStudentLearningStates(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  const int64_t student_id = learningkit::LearningStudent(c);
  const int64_t textbook_id = learningkit::RequiredTextbook(c);
  const std::optional<int64_t> semester = learningkit::LearningSemester(c, store);
  c.SetFailText("list failed");
  c.JSON(200, StateItems(repository::ListClassStudentLearningStates(store, class_id, student_id,
                                                                    textbook_id, semester)));
}

// Sets one state by hand. The body supplies the node, the status and the optional details; the
// class and the student come from the path and the author from the caller, so the body cannot name
// others.
void Handler::UpsertStudentLearningState(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  const int64_t student_id = learningkit::LearningStudent(c);
  repository::LearningStateUpsert in;
  // An optional, because a missing field means true: evidence is written unless the body says
  // false.
  std::optional<bool> write_evidence;
  web::Binder b(c);
  b.Int("textbook_id", in.textbook_id).Required();
  b.Int("semester_id", in.semester_id);
  b.Text("node_type", in.node_type).Required();
  b.Int("node_id", in.node_id).Required();
  b.Text("status", in.status).Required();
  b.Double("score", in.score);
  b.Text("remark", in.remark);
  b.Bool("write_evidence", write_evidence);
  b.Text("evidence_title", in.evidence_title);
  if (!b.Ok()) return b.Fail();
  // A semester named in the body wins; otherwise the current one is looked up, and the field may
  // still be empty if there is none.
  if (!in.semester_id) in.semester_id = repository::GetCurrentSemesterID(store);
  in.org_class_id = class_id;
  in.org_student_id = student_id;
  in.source = "manual";
  in.write_evidence = write_evidence.value_or(true);
  in.created_by = middleware::CallerID(c);
  in.keep_higher = false;  // a teacher may lower a state
  c.SetFailText("upsert failed");
  c.JSON(200, repository::ToJSON(repository::UpsertStudentLearningState(store, in)));
}

// Sets many states of one class and textbook in a single repository call, after the whole list has
// been read. The semester and the evidence flag apply to all items alike.
void Handler::BatchUpsertLearningStates(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  int64_t textbook_id = 0;
  std::optional<int64_t> semester;
  std::optional<bool> write_evidence;
  nlohmann::json raw_items;
  web::Binder b(c);
  b.Int("textbook_id", textbook_id).Required();
  b.Int("semester_id", semester);
  b.Bool("write_evidence", write_evidence);
  b.Raw("items", raw_items).Required();
  if (!b.Ok()) return b.Fail();
  // Must come before the loop: iterating a JSON object would walk its values and take them for
  // items.
  if (!raw_items.is_array()) web::ListTypeError("items", raw_items, "array");
  std::vector<repository::BatchLearningStateItem> items;
  for (const nlohmann::json& v : raw_items) {
    // Each element is turned back into text so that a binder of its own can check its field types.
    // No field is marked as required here, so a missing one is not refused by this loop.
    web::Binder item(v.dump());
    repository::BatchLearningStateItem it;
    item.Int("org_student_id", it.org_student_id);
    item.Text("node_type", it.node_type);
    item.Int("node_id", it.node_id);
    item.Text("status", it.status);
    item.Text("remark", it.remark);
    item.Double("score", it.score);
    // One malformed item refuses the whole request before anything is written: with 30 items and a
    // wrong type in the fifth, the repository is not called.
    if (!item.Ok()) throw web::HttpError(400, item.Message());
    items.push_back(std::move(it));
  }
  if (!semester) semester = repository::GetCurrentSemesterID(store);
  c.SetFailText("batch failed");
  const repository::BatchLearningStatesResult r =
      repository::BatchUpsertLearningStates(store, class_id, textbook_id, semester, items,
                                            write_evidence.value_or(true), middleware::CallerID(c));
  // The repository reports a refusal in its result and not by an exception; the count of applied
  // items is not sent in that case.
  if (r.error) throw web::HttpError(400, *r.error);
  c.JSON(200, web::ojson{{"ok", true}, {"updated", r.applied}});
}

}  // namespace orvella::features::learning::states
