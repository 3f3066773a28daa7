// Administrators attach experiments (optionally with a lesson plan) and curriculum textbooks to an
// organisation class.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/roster/classassignments/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/roster/org_json.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::roster::classassignments {
namespace {

// The ":id" path value as a decimal integer above 0; otherwise throws 400 with `refusal`.
int64_t PositiveID(const web::Context& c, std::string_view refusal) {
  return web::PathID(c, {.refusal = refusal, .above_zero = true});
}

// The class id in the path of the list and create routes. It has its own refusal text, so a client
// can tell it from a bad assignment id in a delete.
int64_t ClassID(const web::Context& c) { return PositiveID(c, "invalid class id"); }

// Shared by both deletes: {"ok": true}; a missing row is 404 "not found".
template <class Delete>
void DeleteAssignment(web::Context& c, Delete del) {
  // The id is checked before del runs, so a malformed or non-positive one never reaches the store.
  // An exception from del skips the success reply below.
  del(PositiveID(c, "invalid id"));
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace

void Handler::ListClassExperimentAssignments(web::Context& c) const {
  c.JSON(200,
         repository::RosterItems(repository::ListClassExperimentAssignments(store, ClassID(c))));
}

// The path is read before the body, so with both wrong the client hears about the class id first.
void Handler::CreateClassExperimentAssignment(web::Context& c) const {
  const int64_t class_id = ClassID(c);
  int64_t experiment_id = 0;
  // Starts empty, so that a body without a lesson plan can be told apart from one that names plan
  // 0.
  std::optional<int64_t> lesson_plan_id;
  int sort_order = 0;
  std::string remark;
  web::Binder b(c);
  b.Int("experiment_id", experiment_id).Required();
  b.Int("lesson_plan_id", lesson_plan_id);
  b.Int("sort_order", sort_order);
  b.Text("remark", remark);
  // Fail answers the request, and returning at once keeps a partly filled form away from the
  // store.
  if (!b.Ok()) return b.Fail();

  // A lesson plan that does not exist fails the create (500).
  try {
    // A successful create answers 200 here, not 201 as the creates of the organisation structure
    // do.
    c.JSON(200, ToJSON(repository::CreateClassExperimentAssignment(
                    store, class_id, experiment_id, lesson_plan_id, sort_order, remark)));
  } catch (const repository::NotFound&) {
    c.Error(404, "class or experiment not found");
  } catch (const repository::ExperimentAlreadyAssigned& e) {
    // The exception's own text goes to the client, so rewording it where it is thrown changes this
    // reply.
    c.Error(409, e.what());
  } catch (const repository::AssignedLessonPlanNotFound&) {
    repository::AnswerAsFailure();
  }
}

void Handler::DeleteClassExperimentAssignment(web::Context& c) const {
  // DeleteAssignment calls the lambda before it returns, so capturing by reference is enough. The
  // id it passes in is already known to be above 0.
  DeleteAssignment(c, [&](int64_t id) { repository::DeleteClassExperimentAssignment(store, id); });
}

void Handler::ListClassTextbookAssignments(web::Context& c) const {
  c.JSON(200, repository::RosterItems(repository::ListClassTextbookAssignments(store, ClassID(c))));
}

void Handler::CreateClassTextbookAssignment(web::Context& c) const {
  const int64_t class_id = ClassID(c);
  int64_t textbook_id = 0;
  int sort_order = 0;
  std::string remark;
  web::Binder b(c);
  b.Int("textbook_id", textbook_id).Required();
  b.Int("sort_order", sort_order);
  b.Text("remark", remark);
  if (!b.Ok()) return b.Fail();

  try {
    c.JSON(200, ToJSON(repository::CreateClassTextbookAssignment(store, class_id, textbook_id,
                                                                 sort_order, remark)));
  } catch (const repository::NotFound&) {
    // One reply covers both missing rows, so the client is not told which of the two ids was
    // wrong.
    c.Error(404, "class or textbook not found");
  } catch (const repository::TextbookAlreadyAssigned& e) {
    c.Error(409, e.what());
  }
}

void Handler::DeleteClassTextbookAssignment(web::Context& c) const {
  DeleteAssignment(c, [&](int64_t id) { repository::DeleteClassTextbookAssignment(store, id); });
}

}  // namespace orvella::features::roster::classassignments
