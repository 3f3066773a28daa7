// Filling a class with students from a CSV file, and the sample file for it.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/roster/students/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/student_identities.h"
#include "internal/services/roster/classaccess/imports.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/web/request.h"

namespace orvella::features::roster::students {
namespace {

// Caps the listed errors, not the count: with 60 bad rows "failed" is 60 and "errors" holds the
// first 50.
constexpr size_t kMaxListedErrors = 50;
constexpr const char* kStudentTemplateName = "org_students_import_template.csv";

}  // namespace

void Handler::StudentImportTemplate(web::Context& c) const {
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(kStudentTemplateName));
  c.Data(200, std::string(csv::kContentType), rosterkit::StudentImportTemplateCSV());
}

void Handler::ImportStudents(web::Context& c) const {
  std::vector<rosterkit::ImportRow> rows;
  try {
    // The 6 matches r[0] to r[5], which are read below without a length check, so each row must
    // arrive with six fields.
    rows = rosterkit::ParseImportRows(rosterkit::ReadImportCSV(c.req()),
                                      {"student_no", "学号", "name", "姓名"}, 6);
  } catch (const rosterkit::CsvBodyError& e) {
    // An unusable body is refused before any student is created.
    return c.Error(400, e.what());
  }

  const int64_t class_id = web::PathInt(c);
  int imported = 0;
  int failed = 0;
  web::ojson errors = web::ojson::array();
  // Each row stands alone: a rejected one is noted and the loop goes on, and nothing here undoes
  // the rows already created.
  for (const rosterkit::ImportRow& row : rows) {
    const std::vector<std::string>& r = row.fields;
    std::string error;
    // The first failing check gives the row's error: number and name, then the optional ID card
    // number, then the repository's own refusals.
    if (r[0].empty() || r[1].empty()) {
      error = r[0].empty() && r[1].empty() ? "student_no and name required"
              : r[0].empty()               ? "student_no required"
                                           : "name required";
    } else if (!r[2].empty() && !text::IsIDCardNo(r[2])) {
      error = repository::kInvalidIDCardNo;
    } else {
      try {
        repository::CreateOrgStudent(store, class_id, r[0], r[1], r[2], r[3], r[4], r[5]);
        ++imported;
        // Skips the failure count below, which the other branches and the catches reach with the
        // error text set.
        continue;
      } catch (const repository::NotFound&) {
        error = "class not found";
      } catch (const repository::OrgStudentInvalid& e) {
        error = e.what();
      } catch (const repository::OrgStudentNoExists& e) {
        error = e.what();
      }
    }
    ++failed;
    if (errors.size() < kMaxListedErrors) {
      web::ojson e;
      e["line"] = row.line;
      // A row without a number can be found only by its line.
      if (!r[0].empty()) e["student_no"] = r[0];
      e["error"] = std::move(error);
      errors.push_back(std::move(e));
    }
  }
  web::ojson out;
  out["imported"] = imported;
  out["failed"] = failed;
  if (!errors.empty()) out["errors"] = std::move(errors);
  // 400 needs at least one failure and no success: 1 imported and 9 failed gives 200, and so does
  // a file without rows.
  c.JSON(imported == 0 && failed > 0 ? 400 : 200, out);
}

}  // namespace orvella::features::roster::students
