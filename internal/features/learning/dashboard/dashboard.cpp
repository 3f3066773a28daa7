// The learning dashboard, its suggestions, the analytics, the mastery overlay, the experiments of
// a node, the class's evidence spreadsheet and a student's report page.
#include <optional>
#include <string>
#include <vector>

#include "internal/features/learning/dashboard/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/learning/learning_analytics.h"
#include "internal/repository/learning/learning_dashboard.h"
#include "internal/repository/learning/learning_dashboard_json.h"
#include "internal/repository/learning/learning_report.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/teaching_scope.h"
#include "internal/runtime/auth/auth.h"
#include "internal/services/learning/classrequests/learningkit.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"
#include "platform/web/html_page.h"
#include "platform/web/request.h"

namespace orvella::features::learning::dashboard {

namespace {

// The classes a school-wide learning view may show the caller: every class for an
// administrator; otherwise the asked class when it lies in the teaching scope (403 when it does
// not), else the whole scope's classes.
struct DashboardReach {
  // True only for the admin role. Callers test it before class_ids, since an empty class_ids means
  // "no class" for a teacher but nothing for an administrator.
  bool every_class = false;
  int64_t org_class_id = 0;        // the class asked for, 0 when none
  std::vector<int64_t> class_ids;  // a teacher's reachable classes
};

// For a teacher whose scope is {3, 5}: asking for 5 gives org_class_id 5 and class_ids {5}, asking
// for 9 throws 403, and asking for nothing gives org_class_id 0 and class_ids {3, 5}. A scope
// without classes gives an empty list rather than an error, which the endpoints have to handle.
DashboardReach DashboardReachOf(web::Context& c, repository::Store& store, int64_t org_class_id) {
  const auth::Claims& claims = middleware::Caller(c);
  if (claims.role == "admin") return {.every_class = true, .org_class_id = org_class_id};
  // Names the scope lookup as the failing step; the endpoints set their own text afterwards, just
  // before their main query, so this call has to come before that one.
  c.SetFailText("scope check failed");
  const repository::TeacherScope scope = repository::ResolveTeacherScope(store, claims.user_id);
  // Zero and negative ids count as "no class asked for", so a malformed org_class_id widens to the
  // whole scope instead of being refused.
  if (org_class_id > 0) {
    for (int64_t id : scope.class_ids) {
      // Both fields are filled because the readers differ: the dashboard filter looks at
      // org_class_id first, while the analytics take class_ids alone.
      if (id == org_class_id) return {.org_class_id = org_class_id, .class_ids = {org_class_id}};
    }
    throw web::HttpError(403, "class not in teaching scope");
  }
  return {.class_ids = scope.class_ids};
}

// A query integer read leniently: anything but a decimal integer is 0.
int64_t DashboardQueryInt(const web::Context& c, std::string_view key) {
  // A missing key and a malformed value both end as 0, so use this only where 0 means "not given".
  return web::QueryInt(c, key).value_or(0);
}

// The dashboard filter of a teacher's reach; nullopt when the reach holds no class.
std::optional<repository::LearningDashboardFilter> DashboardTeacherFilter(
    const DashboardReach& reach) {
  // Sets either the single class or the list, not both; the single class wins when the reach
  // carries both.
  repository::LearningDashboardFilter f;
  if (reach.org_class_id > 0) {
    f.org_class_id = reach.org_class_id;
  } else if (!reach.class_ids.empty()) {
    f.class_ids = reach.class_ids;
  } else {
    // A filter left without classes would look just like an administrator's unrestricted one, so
    // an empty reach must not produce a filter at all.
    return std::nullopt;
  }
  return f;
}

}  // namespace

void Handler::ListLearningSemesters(web::Context& c) const {
  c.JSON(200, repository::LearningItems(repository::ListSemesterBriefs(store)));
}

void Handler::GetLearningDashboard(web::Context& c) const {
  const std::optional<int64_t> semester = learningkit::LearningSemester(c, store);
  const DashboardReach reach = DashboardReachOf(c, store, DashboardQueryInt(c, "org_class_id"));
  std::optional<repository::LearningDashboardFilter> f;
  if (reach.every_class) {
    // The college and major narrow the view for administrators only; a teacher's reach is already
    // a set of classes, and these two query keys are not read for it.
    f.emplace();
    f->college_id = DashboardQueryInt(c, "college_id");
    f->major_id = DashboardQueryInt(c, "major_id");
    f->org_class_id = reach.org_class_id;
  } else {
    f = DashboardTeacherFilter(reach);
  }
  if (!f) {
    // A teacher without classes gets 200 with an empty dashboard that still names the semester, so
    // the reply keeps its usual shape and no query runs.
    repository::LearningDashboardResult empty;
    empty.semester_id = semester;
    return c.JSON(200, repository::ToJSON(empty));
  }
  f->semester_id = semester;
  f->textbook_id = DashboardQueryInt(c, "textbook_id");
  f->subject_code = c.Query("subject");
  c.SetFailText("dashboard failed");
  c.JSON(200, repository::ToJSON(repository::GetLearningDashboard(store, *f)));
}

void Handler::GetLearningSuggestions(web::Context& c) const {
  const std::optional<int64_t> semester = learningkit::LearningSemester(c, store);
  const DashboardReach reach = DashboardReachOf(c, store, DashboardQueryInt(c, "org_class_id"));
  std::optional<repository::LearningDashboardFilter> f;
  if (reach.every_class) {
    f.emplace();
    f->org_class_id = reach.org_class_id;
  } else {
    f = DashboardTeacherFilter(reach);
  }
  if (!f) return c.JSON(200, web::ojson{{"items", web::ojson::array()}});
  f->semester_id = semester;
  f->textbook_id = DashboardQueryInt(c, "textbook_id");
  f->subject_code = c.Query("subject");
  c.SetFailText("suggest failed");
  // Runs the full dashboard query and sends its suggestions alone, so both endpoints agree for the
  // same filter, and a change to that query changes this list too.
  c.JSON(200, repository::LearningItems(repository::GetLearningDashboard(store, *f).suggestions));
}

void Handler::GetLearningAnalytics(web::Context& c) const {
  const std::optional<int64_t> semester = learningkit::LearningSemester(c, store);
  const DashboardReach reach = DashboardReachOf(c, store, DashboardQueryInt(c, "org_class_id"));
  // Unset and empty differ here: unset stands for an administrator's every class, while an empty
  // list is a teacher who reaches none. Collapsing the two would show that teacher the whole
  // school.
  std::optional<std::vector<int64_t>> classes;
  if (!reach.every_class) classes = reach.class_ids;
  c.SetFailText("analytics failed");
  c.JSON(200, repository::ToJSON(repository::GetLearningAnalytics(store, semester, classes)));
}

void Handler::ListNodeExperiments(web::Context& c) const {
  try {
    // Takes no semester and no class, so the teaching scope plays no part. A node_id that is not
    // an integer reaches the store as 0.
    c.JSON(200, repository::LearningItems(repository::ListExperimentsForLearningNode(
                    store, c.Query("node_type"), DashboardQueryInt(c, "node_id"))));
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  }
}

void Handler::GetTextbookMasteryOverlay(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  const int64_t textbook_id = learningkit::RequiredTextbook(c);
  const std::optional<int64_t> semester = learningkit::LearningSemester(c, store);
  c.SetFailText("overlay failed");
  try {
    c.JSON(200, repository::LearningItems(repository::ListTextbookMasteryOverlay(
                    store, class_id, textbook_id, semester)));
  } catch (const repository::NotFound&) {
    // A missing class or textbook is a failure of the overlay like any other.
    throw web::HttpError(500, "overlay failed");
  }
}

void Handler::ExportClassLearningEvidenceCSV(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  const int64_t student_id = DashboardQueryInt(c, "student_id");
  std::optional<int64_t> textbook_id;
  // Absent or empty leaves the textbook unset, but a value that is given must be a positive
  // integer: "12" is taken, "0" and "x" answer 400. The student_id above is lenient and turns "x"
  // into 0.
  if (const std::string raw = c.Query("textbook_id"); !raw.empty()) {
    textbook_id = text::ParseInt64(raw);
    if (!textbook_id || *textbook_id <= 0) throw web::HttpError(400, "invalid textbook_id");
  }
  // The spreadsheet is built in full before any header is set, so a refusal does not go out marked
  // as an attachment.
  std::string body;
  try {
    body = repository::ExportLearningEvidenceCSV(store, class_id, student_id, textbook_id);
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  }
  c.SetHeader("Content-Disposition", "attachment; filename=\"learning-evidence.csv\"");
  // The three leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
  // the encoding; without it non-ASCII names can show garbled.
  c.Data(200, "text/csv; charset=utf-8", "\xEF\xBB\xBF" + body);
}

void Handler::StudentLearningReportHTML(web::Context& c) const {
  const int64_t class_id = learningkit::LearningClass(c, store);
  const int64_t student_id = learningkit::LearningStudent(c);
  std::optional<int64_t> textbook_id;
  // Unlike the spreadsheet export, a malformed or non-positive textbook_id is ignored here and the
  // report is built without a textbook.
  if (const int64_t v = DashboardQueryInt(c, "textbook_id"); v > 0) textbook_id = v;
  std::string page;
  try {
    page = repository::BuildStudentLearningReportHTML(store, class_id, student_id, textbook_id);
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  }
  c.SetHeader("Content-Disposition", "inline; filename=\"learning-report.html\"");
  // Built on the first report and reused for the life of the process, which holds only as long as
  // LearningReportStyle() keeps returning the same text.
  static const std::string policy =
      web::PagePolicy({.styles = {repository::LearningReportStyle()}});
  web::SendHTMLPage(c, 200, std::move(page), policy);
}

}  // namespace orvella::features::learning::dashboard
