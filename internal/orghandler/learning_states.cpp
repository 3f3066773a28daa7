// Class learning: the overview per curriculum node, a student's states, setting states by hand,
// teachers' evidence lines and the class's evidence list.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/middleware/caller.h"
#include "internal/orghandler/learning_common.h"
#include "internal/orghandler/orghandler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/learning/learning_json.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/student_learning.h"
#include "internal/repository/roster/student_learning_json.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::orghandler {
namespace detail {

// An absent or empty parameter falls back to the store's current semester, which may itself be
// none, so callers pass on an optional. A value that is present must parse to at least 1: "12"
// gives 12, while "0", "-3" and "abc" are answered with 400 and do not fall back.
std::optional<int64_t> LearningSemester(const web::Context& c, repository::Store& store) {
  const std::string raw = c.Query("semester_id");
  if (raw.empty()) return repository::GetCurrentSemesterID(store);
  const std::optional<int64_t> v = text::ParseInt64(raw);
  if (!v || *v <= 0) throw web::HttpError(400, "invalid semester_id");
  return v;
}

// Turns the path's class id into one the caller may use: MyClassID refuses ids below 1, then the
// scope check throws for a teacher whose scope lacks the class. The handlers below call this
// first, so that access is settled before other input is examined or learning data is read.
int64_t LearningClass(web::Context& c, repository::Store& store) {
  const int64_t class_id = MyClassID(c);
  RequireTeacherClassAccess(c, store, class_id);
  return class_id;
}

// Checks only that the path's student id is above 0. Whether the student belongs to the class is
// not decided here; callers hand both ids to the store.
int64_t LearningStudent(const web::Context& c) {
  const int64_t v = web::PathInt(c, "studentId");
  if (v <= 0) throw web::HttpError(400, "invalid student id");
  return v;
}

// Missing, 0 and negative values get the same 400, so the returned id is at least 1.
// ListClassLearningEvidence parses the key itself because there the textbook is an optional
// filter.
int64_t RequiredTextbook(const web::Context& c) {
  const std::optional<int64_t> v = web::QueryInt(c, "textbook_id");
  if (!v || *v <= 0) throw web::HttpError(400, "textbook_id required");
  return *v;
}

}  // namespace detail

namespace {

// Starting from an explicit array makes an empty list answer "items": []; a default-constructed
// value would become null.
web::ojson StateItems(const std::vector<repository::LearningState>& states) {
  web::ojson items = web::ojson::array();
  for (const auto& s : states) items.push_back(repository::ToJSON(s));
  return web::ojson{{"items", std::move(items)}};
}

}  // namespace

void Handler::GetClassLearningOverview(web::Context& c) const {
  const int64_t class_id = detail::LearningClass(c, store);
  const int64_t textbook_id = detail::RequiredTextbook(c);
  const std::optional<int64_t> semester = detail::LearningSemester(c, store);
  c.SetFailText("overview failed");
  try {
    c.JSON(200, repository::ToJSON(
                    repository::GetClassLearningOverview(store, class_id, textbook_id, semester)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "class or textbook not found");
  }
}

void Handler::ListStudentLearningStates(web::Context& c) const {
  const int64_t class_id = detail::LearningClass(c, store);
  const int64_t student_id = detail::LearningStudent(c);
  const int64_t textbook_id = detail::RequiredTextbook(c);
  const std::optional<int64_t> semester = detail::LearningSemester(c, store);
  // For a teacher, LearningClass leaves the fail text at "scope check failed", so it is replaced
  // before the listing starts.
  c.SetFailText("list failed");
  try {
    c.JSON(200, StateItems(repository::ListClassStudentLearningStates(store, class_id, student_id,
                                                                      textbook_id, semester)));
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  }
}

void Handler::UpsertStudentLearningState(web::Context& c) const {
  const int64_t class_id = detail::LearningClass(c, store);
  const int64_t student_id = detail::LearningStudent(c);
  repository::LearningStateUpsert in;
  // Optional, so that an omitted key, which counts as true further down, differs from an explicit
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
  // The current semester is looked up only when the form is valid and the body named none.
  if (!in.semester_id) in.semester_id = repository::GetCurrentSemesterID(store);
  // Class and student come from the path and the author from the caller. The binder above has no
  // keys for these fields, so a body cannot choose them.
  in.org_class_id = class_id;
  in.org_student_id = student_id;
  in.source = "manual";
  in.write_evidence = write_evidence.value_or(true);
  in.created_by = middleware::CallerID(c);
  in.keep_higher = false;  // a teacher may lower a state
  c.SetFailText("upsert failed");
  try {
    c.JSON(200, repository::ToJSON(repository::UpsertStudentLearningState(store, in)));
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  }
}

// Applies many states in one request. The outer form is bound first, then each item on its own,
// and the store gets the whole list in a single call, so one malformed item refuses the request
// before any state is written.
void Handler::BatchUpsertLearningStates(web::Context& c) const {
  const int64_t class_id = detail::LearningClass(c, store);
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
  if (!raw_items.is_array()) web::ListTypeError("items", raw_items, "array");
  std::vector<repository::BatchLearningStateItem> items;
  for (const nlohmann::json& v : raw_items) {
    // Each item is turned back into text so that a binder of its own can check its types. No item
    // field is marked Required: a missing key leaves the struct's default in place and goes on to
    // the store.
    web::Binder item(v.dump());
    repository::BatchLearningStateItem it;
    item.Int("org_student_id", it.org_student_id);
    item.Text("node_type", it.node_type);
    item.Int("node_id", it.node_id);
    item.Text("status", it.status);
    item.Text("remark", it.remark);
    item.Double("score", it.score);
    // This binder was built from text, not from the request, so its message is thrown as the 400.
    if (!item.Ok()) throw web::HttpError(400, item.Message());
    items.push_back(std::move(it));
  }
  if (!semester) semester = repository::GetCurrentSemesterID(store);
  c.SetFailText("batch failed");
  const repository::BatchLearningStatesResult r = repository::BatchUpsertLearningStates(
      store, class_id, textbook_id, semester, items, write_evidence.value_or(true),
      middleware::CallerID(c));
  // This store call reports a refusal in its result, not as LearningRefused, so the result must be
  // checked before the success reply.
  if (r.error) throw web::HttpError(400, *r.error);
  c.JSON(200, web::ojson{{"ok", true}, {"updated", r.applied}});
}

// Only "evidence_type" is required. An omitted "semester_id" is passed on as it is, whereas the
// two handlers that set states fill in the current semester.
void Handler::CreateStudentLearningEvidence(web::Context& c) const {
  const int64_t class_id = detail::LearningClass(c, store);
  const int64_t student_id = detail::LearningStudent(c);
  repository::LearningEvidenceInput in;
  web::Binder b(c);
  b.Int("textbook_id", in.textbook_id);
  b.Int("semester_id", in.semester_id);
  b.Text("node_type", in.node_type);
  b.Int("node_id", in.node_id);
  b.Text("evidence_type", in.evidence_type).Required();
  b.Text("title", in.title);
  b.Text("detail", in.detail);
  b.Double("score", in.score);
  b.Text("bump_status", in.bump_status);
  if (!b.Ok()) return b.Fail();
  in.org_class_id = class_id;
  in.org_student_id = student_id;
  in.created_by = middleware::CallerID(c);
  c.SetFailText("create failed");
  try {
    c.JSON(200, repository::ToJSON(repository::CreateLearningEvidence(store, in)));
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  } catch (const pg::ForeignKeyViolation& e) {
    throw web::HttpError(400, pg::ErrorMessage(e));  // a textbook that does not exist
  }
}

void Handler::ListClassLearningEvidence(web::Context& c) const {
  const int64_t class_id = detail::LearningClass(c, store);
  const int64_t student_id = web::QueryInt(c, "student_id").value_or(0);
  std::optional<int64_t> textbook_id;
  // The raw text is tested first so that a bad filter is refused, not ignored: no key leaves the
  // filter unset, "5" filters by textbook 5, and "0" is answered with 400.
  if (!c.Query("textbook_id").empty()) {
    textbook_id = web::QueryInt(c, "textbook_id");
    if (!textbook_id || *textbook_id <= 0) throw web::HttpError(400, "invalid textbook_id");
  }
  const int64_t limit = web::QueryInt(c, "limit").value_or(0);
  c.SetFailText("list failed");
  try {
    web::ojson items = web::ojson::array();
    for (const auto& e :
         repository::ListLearningEvidence(store, class_id, student_id, textbook_id, limit)) {
      items.push_back(repository::ToJSON(e));
    }
    c.JSON(200, web::ojson{{"items", std::move(items)}});
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace orvella::orghandler
