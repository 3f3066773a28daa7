// Administrators attach experiments (optionally with a lesson plan) and curriculum textbooks to an
// organisation class.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/text/text.h"
#include "internal/orghandler/orghandler.h"
#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/core/errors.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"

namespace orvella::orghandler {
namespace {

// The ":id" path value as a decimal integer above 0; 0 otherwise.
int64_t PositiveID(const web::Context& c) {
  // Text that does not parse and values below 1 end up the same: "abc", "0" and "-5" give 0, while
  // "7" gives 7.
  const int64_t v = text::ParseInt64(c.Param("id")).value_or(0);
  return v > 0 ? v : 0;
}

int64_t ClassIDOr400(web::Context& c) {
  int64_t id = PositiveID(c);
  // The reply is written here, so a caller that receives 0 must return at once without answering
  // again.
  if (id == 0) c.Error(400, "invalid class id");
  return id;
}

int64_t AssignmentIDOr400(web::Context& c) {
  int64_t id = PositiveID(c);
  if (id == 0) c.Error(400, "invalid id");
  return id;
}

void Fail500(web::Context& c, std::string_view reply, const std::exception& e) {
  // The cause goes to the log only; the client gets the fixed reply text.
  log::Error("class assignment request failed",
             {{"error", std::string(reply)}, {"cause", e.what()}});
  c.Error(500, reply);
}

template <class T>
web::ojson Items(const std::vector<T>& list) {
  // Starting from an array makes an empty list come out as "items": [] and not as null.
  web::ojson items = web::ojson::array();
  for (const T& v : list) items.push_back(v);
  return web::ojson{{"items", std::move(items)}};
}

// Shared by both deletes.
template <class Delete>
void DeleteAssignment(web::Context& c, Delete del) {
  // Here the path's id names the assignment itself, not the class as in the list and create
  // routes.
  const int64_t id = AssignmentIDOr400(c);
  if (id == 0) return;
  try {
    // Catch clauses are tried in order, so NotFound has to stay ahead of std::exception for a
    // missing assignment to give 404 and not 500.
    del(id);
  } catch (const repository::NotFound&) {
    c.Error(404, "not found");
    return;
  } catch (const std::exception& e) {
    Fail500(c, "delete failed", e);
    return;
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace

void Handler::ListClassExperimentAssignments(web::Context& c) const {
  const int64_t class_id = ClassIDOr400(c);
  if (class_id == 0) return;
  try {
    // The query and the building of the reply both sit inside the try, so a failure in either is
    // answered as "list failed".
    c.JSON(200, Items(repository::ListClassExperimentAssignments(*store, class_id)));
  } catch (const std::exception& e) {
    Fail500(c, "list failed", e);
  }
}

void Handler::CreateClassExperimentAssignment(web::Context& c) const {
  const int64_t class_id = ClassIDOr400(c);
  if (class_id == 0) return;
  int64_t experiment_id = 0;
  // Stays without a value unless the binder fills it, which lets the repository tell "no lesson
  // plan" from an id of 0.
  std::optional<int64_t> lesson_plan_id;
  int sort_order = 0;
  std::string remark;
  web::Binder b(c);
  b.Int("experiment_id", experiment_id).Required();
  b.Int("lesson_plan_id", lesson_plan_id);
  b.Int("sort_order", sort_order);
  b.Text("remark", remark);
  // Checked once after every field is declared; a body that does not bind ends the request before
  // the repository is called.
  if (!b.Ok()) return b.Fail();

  repository::ClassExperimentAssignment a;
  try {
    // Up to here the class id is only known to be positive. Whether the class and the experiment
    // exist is found out by this call, and one 404 text covers both.
    a = repository::CreateClassExperimentAssignment(*store, class_id, experiment_id, lesson_plan_id,
                                                    sort_order, remark);
  } catch (const repository::NotFound&) {
    c.Error(404, "class or experiment not found");
    return;
  } catch (const repository::ExperimentAlreadyAssigned& e) {
    c.Error(409, e.what());
    // The exception's own text is sent to the client, so changing its wording changes the API's
    // reply.
    return;
  } catch (const std::exception& e) {
    Fail500(c, "create failed", e);
    return;
  }
  // Outside the try on purpose of order: the assignment exists by now, so an error while building
  // the reply is not reported as "create failed".
  c.JSON(200, web::ojson(a));
}

void Handler::DeleteClassExperimentAssignment(web::Context& c) const {
  // Capturing by reference is fine because DeleteAssignment runs the lambda before it returns and
  // does not keep it.
  DeleteAssignment(c, [&](int64_t id) { repository::DeleteClassExperimentAssignment(*store, id); });
}

void Handler::ListClassTextbookAssignments(web::Context& c) const {
  const int64_t class_id = ClassIDOr400(c);
  if (class_id == 0) return;
  try {
    c.JSON(200, Items(repository::ListClassTextbookAssignments(*store, class_id)));
  } catch (const std::exception& e) {
    Fail500(c, "list failed", e);
  }
}

void Handler::CreateClassTextbookAssignment(web::Context& c) const {
  const int64_t class_id = ClassIDOr400(c);
  if (class_id == 0) return;
  int64_t textbook_id = 0;
  int sort_order = 0;
  std::string remark;
  web::Binder b(c);
  b.Int("textbook_id", textbook_id).Required();
  b.Int("sort_order", sort_order);
  b.Text("remark", remark);
  if (!b.Ok()) return b.Fail();

  repository::ClassTextbookAssignment a;
  try {
    // Outcomes map as for experiments: a missing class or textbook gives 404, a textbook already
    // assigned gives 409, anything else is logged and gives 500.
    a = repository::CreateClassTextbookAssignment(*store, class_id, textbook_id, sort_order,
                                                  remark);
  } catch (const repository::NotFound&) {
    c.Error(404, "class or textbook not found");
    return;
  } catch (const repository::TextbookAlreadyAssigned& e) {
    c.Error(409, e.what());
    return;
  } catch (const std::exception& e) {
    Fail500(c, "create failed", e);
    return;
  }
  c.JSON(200, web::ojson(a));
}

void Handler::DeleteClassTextbookAssignment(web::Context& c) const {
  DeleteAssignment(c, [&](int64_t id) { repository::DeleteClassTextbookAssignment(*store, id); });
}

}  // namespace orvella::orghandler
