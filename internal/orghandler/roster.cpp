// The administrators' roster: tree, colleges, majors, classes and rostered students.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/orghandler/orghandler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/roster/org.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::orghandler {
namespace {

// Serves both colleges and majors, whose forms differ only in the parent id. The id stays 0 when
// the form was bound without it.
struct CollegeRequest {
  int64_t college_id = 0;  // majors only
  std::string name;
  std::string code;
  std::string remark;
  int sort_order = 0;
};

// The college form (with_college: the major form, which also names its college). The texts come
// back trimmed.
std::optional<CollegeRequest> BindCollege(web::Context& c, bool with_college) {
  // On a bad form Fail writes the reply and the empty result tells the handler to return at once,
  // without answering a second time. BindClass and BindStudent work the same way.
  CollegeRequest r;
  web::Binder b(c);
  if (with_college) b.Int("college_id", r.college_id).Required();
  b.Text("name", r.name).Required().MaxLen(128);
  b.Text("code", r.code).MaxLen(32);
  b.Text("remark", r.remark);
  b.Int("sort_order", r.sort_order);
  if (!b.Ok()) {
    b.Fail();
    return std::nullopt;
  }
  // Trimming comes after the checks, so the length limits apply to the text as sent: a name of 128
  // letters plus a trailing space is over the limit.
  r.name = text::TrimSpace(r.name);
  r.code = text::TrimSpace(r.code);
  r.remark = text::TrimSpace(r.remark);
  return r;
}

struct ClassRequest {
  int64_t major_id = 0;
  std::string name;
  std::string grade;
  int enrollment_year = 0;
  std::string remark;
  int sort_order = 0;
};

// Binds the class form for both create and update, with the same reply-then-empty contract as
// BindCollege. The texts come back trimmed, and keys left out keep the struct's defaults, such as
// 0 for "enrollment_year".
std::optional<ClassRequest> BindClass(web::Context& c) {
  ClassRequest r;
  web::Binder b(c);
  b.Int("major_id", r.major_id).Required();
  b.Text("name", r.name).Required().MaxLen(64);
  b.Text("grade", r.grade).MaxLen(32);
  b.Int("enrollment_year", r.enrollment_year);
  b.Text("remark", r.remark);
  b.Int("sort_order", r.sort_order);
  if (!b.Ok()) {
    b.Fail();
    return std::nullopt;
  }
  r.name = text::TrimSpace(r.name);
  r.grade = text::TrimSpace(r.grade);
  r.remark = text::TrimSpace(r.remark);
  return r;
}

struct StudentRequest {
  std::string student_no;
  std::string name;
  std::string id_card_no;
  std::string gender;
  std::string phone;
  std::string remark;
  // Stays empty when the key is left out, which lets UpdateStudent tell that from an explicit
  // false.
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

// A delete: 204, or 409 with `has_children` for a node that still has children.
template <typename F>
void AnswerDelete(web::Context& c, std::string_view has_children, F&& remove) {
  // The callback also reads the path id, so it runs inside the try. Only the has-children refusal
  // becomes 409 here; other exceptions leave the handler unchanged.
  try {
    remove();
  } catch (const repository::OrgNodeHasChildren&) {
    return c.Error(409, has_children);
  }
  // Reached only when the removal returned normally, so 204 is not set for a failed delete.
  c.Status(204);
}

// Shared by the list handlers. ToJSON is called unqualified, so the overload follows the item
// type, and a new list needs only a ToJSON for its type. An empty vector answers [], not null.
template <typename T>
void AnswerItems(web::Context& c, const std::vector<T>& items) {
  web::ojson list = web::ojson::array();
  for (const T& v : items) list.push_back(ToJSON(v));
  c.JSON(200, web::ojson{{"items", std::move(list)}});
}

// A query key holding an ID above 0, else 0.
int64_t PositiveQueryID(const web::Context& c, std::string_view key) {
  // A missing key and a value below 1 both become 0, which callers treat as not given: 7 stays 7,
  // while -5 becomes 0 and leads to their 400.
  const int64_t v = web::QueryInt(c, key).value_or(0);
  return v > 0 ? v : 0;
}


}  // namespace

// ---- Tree and colleges ---------------------------------------------------------------------------

void Handler::Tree(web::Context& c) const { AnswerItems(c, repository::GetOrgTree(store)); }

void Handler::ListColleges(web::Context& c) const {
  AnswerItems(c, repository::ListColleges(store));
}

void Handler::CreateCollege(web::Context& c) const {
  auto r = BindCollege(c, false);
  if (!r) return;
  c.JSON(201,
         ToJSON(repository::CreateCollege(store, r->name, r->code, r->remark, r->sort_order)));
}

// The body is bound before the path id is read, so a bad form is answered first. The form replaces
// all fields at once: a "code", "remark" or "sort_order" left out is passed on as empty or 0.
void Handler::UpdateCollege(web::Context& c) const {
  auto r = BindCollege(c, false);
  if (!r) return;
  c.JSON(200, ToJSON(repository::UpdateCollege(store, web::PathInt(c), r->name, r->code, r->remark,
                                               r->sort_order)));
}

void Handler::DeleteCollege(web::Context& c) const {
  AnswerDelete(c, "college has majors, delete majors first",
               [&] { repository::DeleteCollege(store, web::PathInt(c)); });
}

// ---- Majors --------------------------------------------------------------------------------------

void Handler::ListMajors(web::Context& c) const {
  const int64_t college_id = PositiveQueryID(c, "college_id");
  // The parent is mandatory here, so the store is not queried without one.
  if (college_id == 0) return c.Error(400, "college_id required");
  AnswerItems(c, repository::ListMajorsByCollege(store, college_id));
}

void Handler::CreateMajor(web::Context& c) const {
  auto r = BindCollege(c, true);
  if (!r) return;
  // NotFound here means the college named in the body, not the address of the request, so it is
  // answered with 400 and not 404.
  try {
    c.JSON(201, ToJSON(repository::CreateMajor(store, r->college_id, r->name, r->code, r->remark,
                                               r->sort_order)));
  } catch (const repository::NotFound&) {
    c.Error(400, "college not found");
  }
}

// Binds without "college_id", so an update does not move a major to another college and a
// "college_id" in the body has no effect.
void Handler::UpdateMajor(web::Context& c) const {
  auto r = BindCollege(c, false);
  if (!r) return;
  c.JSON(200, ToJSON(repository::UpdateMajor(store, web::PathInt(c), r->name, r->code, r->remark,
                                             r->sort_order)));
}

void Handler::DeleteMajor(web::Context& c) const {
  AnswerDelete(c, "major has classes, delete classes first",
               [&] { repository::DeleteMajor(store, web::PathInt(c)); });
}

// ---- Classes -------------------------------------------------------------------------------------

void Handler::ListClasses(web::Context& c) const {
  const int64_t major_id = PositiveQueryID(c, "major_id");
  if (major_id == 0) return c.Error(400, "major_id required");
  AnswerItems(c, repository::ListOrgClassesByMajor(store, major_id));
}

// The parent major comes from the body, as the college does in CreateMajor, and a missing one is
// likewise answered with 400.
void Handler::CreateClass(web::Context& c) const {
  auto r = BindClass(c);
  if (!r) return;
  try {
    c.JSON(201, ToJSON(repository::CreateOrgClass(store, r->major_id, r->name, r->grade,
                                                  r->enrollment_year, r->remark, r->sort_order)));
  } catch (const repository::NotFound&) {
    c.Error(400, "major not found");
  }
}

void Handler::UpdateClass(web::Context& c) const {
  // "major_id" is required by the form but a class keeps its major.
  auto r = BindClass(c);
  if (!r) return;
  c.JSON(200, ToJSON(repository::UpdateOrgClass(store, web::PathInt(c), r->name, r->grade,
                                                r->enrollment_year, r->remark, r->sort_order)));
}

void Handler::DeleteClass(web::Context& c) const {
  AnswerDelete(c, "class has students, remove students first",
               [&] { repository::DeleteOrgClass(store, web::PathInt(c)); });
}

// ---- Students ------------------------------------------------------------------------------------

void Handler::ListStudents(web::Context& c) const {
  AnswerItems(c, repository::ListOrgStudents(store, web::PathInt(c)));
}

// The path id is the class that receives the student, whereas in UpdateStudent and DeleteStudent
// it is the student. A missing class gives 400, and a student number already taken gives 409 with
// the store's own text.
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
  }
}

// Deletes directly, without AnswerDelete, because no has-children refusal is handled for a
// student.
void Handler::DeleteStudent(web::Context& c) const {
  repository::DeleteOrgStudent(store, web::PathInt(c));
  c.Status(204);
}

// Searches students across classes. Each filter left out of the query stays at its neutral value:
// an empty text, 0 for the ids, and an unset optional for the active flag.
void Handler::ListAllStudents(web::Context& c) const {
  repository::OrgStudentFilter f;
  f.search = c.Query("q");
  f.college_id = web::QueryInt(c, "college_id").value_or(0);
  f.major_id = web::QueryInt(c, "major_id").value_or(0);
  f.class_id = web::QueryInt(c, "org_class_id").value_or(0);
  // Only "1" and "true" in any case are true; any other text asks for inactive students.
  const std::string active = text::TrimSpace(c.Query("is_active"));
  // A blank value leaves the filter unset, so " TRUE " gives true, "0" and "yes" give false, and "
  // " does not filter.
  if (!active.empty()) f.active = active == "1" || text::EqualFold(active, "true");

  // Without paging keys the first page of 20.
  const repository::OrgStudentListPage page = repository::ListOrgStudentsPaged(
      store, f, web::QueryInt(c, "page", 1), web::QueryInt(c, "page_size", 20));
  web::ojson items = web::ojson::array();
  for (const auto& item : page.items) items.push_back(ToJSON(item));
  // Page number and size are taken from the store's result, not from the query, so the reply
  // reports the values that the store returned with the items.
  web::ojson out;
  out["items"] = std::move(items);
  out["total"] = page.total;
  out["page"] = page.page;
  out["page_size"] = page.page_size;
  c.JSON(200, out);
}

}  // namespace orvella::orghandler
