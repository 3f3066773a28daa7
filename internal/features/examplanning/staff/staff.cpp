// Proctors and draw staff of an exam task: the posts, the accounts that may hold them, assigning
// one by hand or to every uncovered group, and removing one.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/examplanning/staff/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/identity/user_json.h"
#include "internal/services/exams/forms/request.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::staff {

namespace {

// The names pass through PutNonEmpty, while the ids and role are set whatever they hold, so a
// client finds "role" even when it is empty.
web::ojson ProctorJSON(const repository::ExamGroupProctor& p) {
  web::ojson j;
  j["id"] = p.id;
  j["exam_task_id"] = p.exam_task_id;
  j["exam_group_id"] = p.exam_group_id;
  web::PutNonEmpty(j, "group_name", p.group_name);
  j["user_id"] = p.user_id;
  web::PutNonEmpty(j, "username", p.username);
  web::PutNonEmpty(j, "display_name", p.display_name);
  j["role"] = p.role;
  return j;
}

// Unlike a proctor's role, scope goes through PutNonEmpty as the names do.
web::ojson DrawStaffJSON(const repository::ExamGroupDrawStaff& d) {
  web::ojson j;
  j["id"] = d.id;
  j["exam_task_id"] = d.exam_task_id;
  j["exam_group_id"] = d.exam_group_id;
  web::PutNonEmpty(j, "group_name", d.group_name);
  j["user_id"] = d.user_id;
  web::PutNonEmpty(j, "username", d.username);
  web::PutNonEmpty(j, "display_name", d.display_name);
  web::PutNonEmpty(j, "scope", d.scope);
  return j;
}

// Starts from array() rather than a default value, which would be null: with no rows the reply is
// {"items":[]}, so clients can iterate without a check.
template <typename T, typename Form>
void ReplyItems(web::Context& c, const std::vector<T>& rows, Form form) {
  web::ojson items = web::ojson::array();
  for (const T& x : rows) items.push_back(form(x));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// Gives ReplyItems one plain function to deduce Form from; an overloaded name such as ToJSON
// cannot be deduced as a template argument.
web::ojson UserForm(const repository::User& u) { return repository::ToJSON(u); }

}  // namespace

void Handler::ListProctors(web::Context& c) const {
  ReplyItems(c, repository::ListExamProctors(store, web::PathInt(c)), ProctorJSON);
}

// The query takes the store alone, so the list is the same for every task and an unknown task gets
// no 404 here.
void Handler::ListEligibleProctors(web::Context& c) const {
  ReplyItems(c, repository::ListEligibleProctors(store), UserForm);
}

// Group and user are required, the role is not: a body without it passes an empty string on to the
// repository.
void Handler::AssignProctor(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  int64_t group_id = 0;
  int64_t user_id = 0;
  std::string role;
  web::Binder b(c);
  b.Int("exam_group_id", group_id).Required();
  b.Int("user_id", user_id).Required();
  b.Text("role", role);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // The 201 is built from the record the write returns, inside the callback, so a throwing write
  // leaves no success reply behind and its exception goes to StaffAssign first.
  examkit::StaffAssign([&] {
    c.JSON(201,
           ProctorJSON(repository::AssignExamProctor(store, task_id, group_id, user_id, role)));
  });
}

// Reads no body: the task's id is the whole input. The reply's "assigned" is what the repository
// call returns.
void Handler::AutoAssignProctors(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  examkit::StaffChange([&] {
    c.JSON(200, web::ojson{{"assigned", repository::AutoAssignExamProctors(store, task_id)}});
  });
}

void Handler::DeleteProctor(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // The 204 stays behind the wrapper, so an exception leaving StaffChange skips it.
  examkit::StaffChange([&] { repository::DeleteExamProctor(store, id); });
  c.Status(204);
}

void Handler::ListDrawStaff(web::Context& c) const {
  ReplyItems(c, repository::ListExamDrawStaff(store, web::PathInt(c)), DrawStaffJSON);
}

void Handler::ListEligibleDrawStaff(web::Context& c) const {
  ReplyItems(c, repository::ListEligibleDrawStaff(store), UserForm);
}

// The group is optional here, unlike for a proctor. The body {"user_id": 7} leaves group_id at 0
// and posts user 7 to the central desk; a body without user_id answers 400.
void Handler::AssignDrawStaff(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  int64_t group_id = 0;  // absent, 0 or less: the task's central draw desk
  int64_t user_id = 0;
  web::Binder b(c);
  b.Int("exam_group_id", group_id);
  b.Int("user_id", user_id).Required();
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  examkit::StaffAssign([&] {
    c.JSON(201, DrawStaffJSON(repository::AssignExamDrawStaff(store, task_id, group_id, user_id)));
  });
}

// Works as AutoAssignProctors does, on the draw staff's posts.
void Handler::AutoAssignDrawStaff(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  examkit::StaffChange([&] {
    c.JSON(200, web::ojson{{"assigned", repository::AutoAssignExamDrawStaff(store, task_id)}});
  });
}

// The id names a draw staff post, not a proctor's: the two kinds are deleted through separate
// repository calls, so their ids must not be mixed.
void Handler::DeleteDrawStaff(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  examkit::StaffChange([&] { repository::DeleteExamDrawStaff(store, id); });
  c.Status(204);
}

}  // namespace orvella::features::examplanning::staff
