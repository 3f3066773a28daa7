// The administrators' rostered students: a class's list, the paged list of all, create, update
// and delete.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/roster/students/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/org_json.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::roster::students {
namespace {

struct StudentRequest {
  std::string student_no;
  std::string name;
  std::string id_card_no;
  std::string gender;
  std::string phone;
  std::string remark;
  std::optional<bool> is_active;
};

// The texts stay as sent: the store trims them.
std::optional<StudentRequest> BindStudent(web::Context& c) {
  StudentRequest r;
  web::Binder b(c);
  b.Text("student_no", r.student_no).Required().MaxLen(64);
  b.Text("name", r.name).Required().MaxLen(128);
  b.Text("id_card_no", r.id_card_no).MaxLen(32);
  b.Text("gender", r.gender).MaxLen(16);
  b.Text("phone", r.phone).MaxLen(32);
  b.Text("remark", r.remark);
  b.Bool("is_active", r.is_active);
  if (!b.Ok()) {
    b.Fail();
    return std::nullopt;
  }
  return r;
}

}  // namespace

void Handler::ListStudents(web::Context& c) const {
  web::ReplyJSON(
      c, 200,
      repository::OrgStudentItemsJSON(repository::ListOrgStudents(store, web::PathInt(c)), false));
}

void Handler::CreateStudent(web::Context& c) const {
  auto r = BindStudent(c);
  if (!r) return;
  try {
    c.JSON(201,
           ToJSON(repository::CreateOrgStudent(store, web::PathInt(c), r->student_no, r->name,
                                               r->id_card_no, r->gender, r->phone, r->remark)));
  } catch (const repository::NotFound&) {
    c.Error(400, "class not found");
  } catch (const repository::OrgStudentNoExists& e) {
    c.Error(409, e.what());
  } catch (const repository::OrgStudentInvalid&) {
    repository::AnswerAsFailure();  // a number or name left blank fails the write
  }
}

void Handler::UpdateStudent(web::Context& c) const {
  auto r = BindStudent(c);
  if (!r) return;
  try {
    // Leaving "is_active" out makes the student active.
    c.JSON(200, ToJSON(repository::UpdateOrgStudent(store, web::PathInt(c), r->student_no, r->name,
                                                    r->is_active.value_or(true), r->id_card_no,
                                                    r->gender, r->phone, r->remark)));
  } catch (const repository::OrgStudentNoExists& e) {
    c.Error(409, e.what());
  } catch (const repository::OrgStudentInvalid&) {
    repository::AnswerAsFailure();  // a number or name left blank fails the write
  }
}

void Handler::DeleteStudent(web::Context& c) const {
  repository::DeleteOrgStudent(store, web::PathInt(c));
  c.Status(204);
}

void Handler::ListAllStudents(web::Context& c) const {
  repository::OrgStudentFilter f;
  f.search = c.Query("q");
  f.college_id = web::QueryInt(c, "college_id").value_or(0);
  f.major_id = web::QueryInt(c, "major_id").value_or(0);
  f.class_id = web::QueryInt(c, "org_class_id").value_or(0);
  // Only "1" and "true" in any case are true; any other text asks for inactive students.
  const std::string active = text::TrimSpace(c.Query("is_active"));
  if (!active.empty()) f.active = active == "1" || text::EqualFold(active, "true");

  // Without paging keys the first page of 20.
  const repository::OrgStudentListPage page = repository::ListOrgStudentsPaged(
      store, f, web::QueryInt(c, "page", 1), web::QueryInt(c, "page_size", 20));
  web::ReplyJSON(c, 200, repository::OrgStudentPageJSON(page));
}

}  // namespace orvella::features::roster::students
