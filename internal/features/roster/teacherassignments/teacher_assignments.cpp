// Teacher assignments seen from the tree, assign and remove, and their CSV import.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/roster/teacherassignments/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/org_json.h"
#include "internal/repository/roster/teacher_org.h"
#include "internal/services/roster/classaccess/imports.h"
#include "platform/csv/csv.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::roster::teacherassignments {
namespace {

// The file name that the download of the sample CSV is offered under.
constexpr const char* kTeacherTemplateName = "teacher_org_assignments_template.csv";

}  // namespace

void Handler::ListCollegeTeachers(web::Context& c) const {
  c.JSON(200, repository::RosterItems(
                  repository::ListTeacherAssignmentsByCollege(store, web::PathInt(c))));
}

void Handler::ListMajorTeachers(web::Context& c) const {
  c.JSON(200, repository::RosterItems(
                  repository::ListTeacherAssignmentsByMajor(store, web::PathInt(c))));
}

// Binds the body, fills in a college left out beside a major, then lets AddTeacherOrgAssignment
// judge the combination and maps its refusals to status codes.
void Handler::AssignTeacher(web::Context& c) const {
  int64_t user_id = 0, college_id = 0, major_id = 0, org_class_id = 0;
  std::string assignment_type, remark;
  web::Binder b(c);
  // Just user_id is demanded here; the other IDs stay 0 and the texts empty when the client leaves
  // them out.
  b.Int("user_id", user_id).Required();
  b.Int("college_id", college_id);
  b.Int("major_id", major_id);
  b.Int("org_class_id", org_class_id);
  b.Text("assignment_type", assignment_type);
  b.Text("remark", remark);
  if (!b.Ok()) return b.Fail();

  // A major sent alone brings its own college: major_id 7 with college_id 0 takes the college_id
  // of major 7. A college sent beside a major goes on as it came, without a comparison here.
  if (major_id > 0 && college_id == 0) {
    try {
      college_id = repository::GetMajor(store, major_id).college_id;
    } catch (const repository::NotFound&) {
      return c.Error(400, "major not found");
    }
  }
  // Every refusal of the assignment answers with its text; a missing class, major or college
  // is a refused target (400).
  try {
    c.JSON(201, ToJSON(repository::AddTeacherOrgAssignment(store, user_id, college_id, major_id,
                                                           org_class_id, assignment_type, remark)));
  } catch (const repository::UserNotFound& e) {
    c.Error(404, e.what());
  } catch (const repository::TeacherAssignmentExists& e) {
    c.Error(409, e.what());
  } catch (const repository::TeacherAssignmentInvalid& e) {
    c.Error(400, e.what());
  } catch (const repository::NotFound& e) {
    c.Error(400, e.what());
  }
}

// Answers 204 without a body once the delete returns; an exception leaves before the status is
// set.
void Handler::RemoveTeacherAssignment(web::Context& c) const {
  repository::DeleteTeacherOrgAssignment(store, web::PathInt(c));
  c.Status(204);
}

void Handler::TeacherAssignmentImportTemplate(web::Context& c) const {
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(kTeacherTemplateName));
  c.Data(200, std::string(csv::kContentType), rosterkit::TeacherAssignmentImportTemplateCSV());
}

// Reads the whole file into rows before the store is called, so a body refused with CsvBodyError
// imports nothing.
void Handler::ImportTeacherAssignments(web::Context& c) const {
  std::vector<repository::TeacherAssignmentImportRow> rows;
  try {
    // The 6 belongs to the reads of f[0] to f[5] below, so a new column has to change both.
    for (rosterkit::ImportRow& r : rosterkit::ParseImportRows(
             rosterkit::ReadImportCSV(c.req()), {"username", "用户名", "手机号", "账号"}, 6)) {
      std::vector<std::string>& f = r.fields;
      // Filled by position, so the order must follow the members of TeacherAssignmentImportRow;
      // the line number travels with the row.
      rows.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]),
                      std::move(f[4]), std::move(f[5]), r.line});
    }
  } catch (const rosterkit::CsvBodyError& e) {
    return c.Error(400, e.what());
  }

  const repository::TeacherAssignmentImportResult result =
      repository::ImportTeacherOrgAssignments(store, rows);
  web::ojson out;
  out["imported"] = result.imported;
  out["skipped"] = result.skipped;
  out["failed"] = result.failed;
  // The errors key appears just when there are messages.
  if (!result.errors.empty()) {
    web::ojson errors = web::ojson::array();
    for (const std::string& e : result.errors) errors.push_back(web::ojson{{"error", e}});
    out["errors"] = std::move(errors);
  }
  // 400 needs both no import and a failure: 0 imported with 3 failed is 400, 1 imported with 3
  // failed is 200, and 0 imported with 2 skipped and none failed is 200. The counts are in the
  // body either way.
  c.JSON(result.imported == 0 && result.failed > 0 ? 400 : 200, out);
}

}  // namespace orvella::features::roster::teacherassignments
