// The organisation structure: the tree, colleges, majors and classes.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/roster/orgstructure/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/org_json.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::roster::orgstructure {
namespace {

// The form values of a college or a major. The defaults are what the store receives for optional
// keys the body leaves out.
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
  CollegeRequest r;
  web::Binder b(c);
  // Without with_college the key is not bound and college_id stays 0. Create needs it to place a
  // major; the update of a major does not, since it passes no college to the store.
  if (with_college) b.Int("college_id", r.college_id).Required();
  // The length limits apply to the text as sent, because trimming comes after the check;
  // surrounding spaces count towards the 128.
  b.Text("name", r.name).Required().MaxLen(128);
  b.Text("code", r.code).MaxLen(32);
  b.Text("remark", r.remark);
  b.Int("sort_order", r.sort_order);
  if (!b.Ok()) {
    // Fail has answered the request by now. The empty result tells the caller to return without
    // writing a second reply.
    b.Fail();
    return std::nullopt;
  }
  r.name = text::TrimSpace(r.name);
  r.code = text::TrimSpace(r.code);
  r.remark = text::TrimSpace(r.remark);
  return r;
}

// The form values of a class. An enrollment_year of 0 stands for one that was not given.
struct ClassRequest {
  int64_t major_id = 0;
  std::string name;
  std::string grade;
  int enrollment_year = 0;
  std::string remark;
  int sort_order = 0;
};

// Binds the class form on the same terms as BindCollege: texts come back trimmed, and an empty
// result means the refusal is already sent.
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

// A delete: 204, or 409 with `has_children` for a node that still has children.
template <typename F>
void AnswerDelete(web::Context& c, std::string_view has_children, F&& remove) {
  // Just the has-children refusal becomes a reply here. Other exceptions, such as one for a bad
  // path id thrown inside remove, pass on to the route.
  try {
    remove();
  } catch (const repository::OrgNodeHasChildren&) {
    return c.Error(409, has_children);
  }
  // Reached only when remove returned normally; a 204 carries no body.
  c.Status(204);
}

// A query key holding an ID above 0, else 0.
int64_t PositiveQueryID(const web::Context& c, std::string_view key) {
  // A missing key gives 0 and a negative number is folded into 0, so callers have one value to
  // test: "12" gives 12, while "-3" and "0" give 0.
  const int64_t v = web::QueryInt(c, key).value_or(0);
  return v > 0 ? v : 0;
}

}  // namespace

// ---- Tree and colleges
// ---------------------------------------------------------------------------

void Handler::Tree(web::Context& c) const {
  c.JSON(200, repository::RosterItems(repository::GetOrgTree(store)));
}

void Handler::ListColleges(web::Context& c) const {
  c.JSON(200, repository::RosterItems(repository::ListColleges(store)));
}

void Handler::CreateCollege(web::Context& c) const {
  // False because a college has no parent to name, so the form does not ask for college_id.
  auto r = BindCollege(c, false);
  if (!r) return;
  c.JSON(201, ToJSON(repository::CreateCollege(store, r->name, r->code, r->remark, r->sort_order)));
}

void Handler::UpdateCollege(web::Context& c) const {
  // The body is bound before the path id is read, so a refused form is answered without looking at
  // the id.
  auto r = BindCollege(c, false);
  if (!r) return;
  c.JSON(200, ToJSON(repository::UpdateCollege(store, web::PathInt(c), r->name, r->code, r->remark,
                                               r->sort_order)));
}

void Handler::DeleteCollege(web::Context& c) const {
  // The path id is read inside the lambda, and so within AnswerDelete's try block.
  AnswerDelete(c, "college has majors, delete majors first",
               [&] { repository::DeleteCollege(store, web::PathInt(c)); });
}

// ---- Majors
// --------------------------------------------------------------------------------------

void Handler::ListMajors(web::Context& c) const {
  const int64_t college_id = PositiveQueryID(c, "college_id");
  // A list of majors needs its college: leaving the key out is refused rather than taken as a wish
  // for every major.
  if (college_id == 0) return c.Error(400, "college_id required");
  c.JSON(200, repository::RosterItems(repository::ListMajorsByCollege(store, college_id)));
}

void Handler::CreateMajor(web::Context& c) const {
  auto r = BindCollege(c, true);
  if (!r) return;
  try {
    c.JSON(201, ToJSON(repository::CreateMajor(store, r->college_id, r->name, r->code, r->remark,
                                               r->sort_order)));
  } catch (const repository::NotFound&) {
    // The college id comes from the body, so an unknown one is a bad request (400) and not a
    // missing resource (404).
    c.Error(400, "college not found");
  }
}

void Handler::UpdateMajor(web::Context& c) const {
  // The form leaves college_id out, so an update cannot move a major to another college.
  auto r = BindCollege(c, false);
  if (!r) return;
  c.JSON(200, ToJSON(repository::UpdateMajor(store, web::PathInt(c), r->name, r->code, r->remark,
                                             r->sort_order)));
}

void Handler::DeleteMajor(web::Context& c) const {
  AnswerDelete(c, "major has classes, delete classes first",
               [&] { repository::DeleteMajor(store, web::PathInt(c)); });
}

// ---- Classes
// -------------------------------------------------------------------------------------

void Handler::ListClasses(web::Context& c) const {
  const int64_t major_id = PositiveQueryID(c, "major_id");
  // As with majors, the parent is mandatory, and 0 covers both a missing and a non-positive id.
  if (major_id == 0) return c.Error(400, "major_id required");
  c.JSON(200, repository::RosterItems(repository::ListOrgClassesByMajor(store, major_id)));
}

void Handler::CreateClass(web::Context& c) const {
  auto r = BindClass(c);
  if (!r) return;
  try {
    c.JSON(201, ToJSON(repository::CreateOrgClass(store, r->major_id, r->name, r->grade,
                                                  r->enrollment_year, r->remark, r->sort_order)));
  } catch (const repository::NotFound&) {
    // The missing row is the parent named in the body, hence 400 as in CreateMajor.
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
  // Here the children are students; the 409 text tells the administrator what to clear first.
  AnswerDelete(c, "class has students, remove students first",
               [&] { repository::DeleteOrgClass(store, web::PathInt(c)); });
}

}  // namespace orvella::features::roster::orgstructure
