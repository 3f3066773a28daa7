// The grade summary of rostered students' lesson work, as a page with figures and as a CSV file.
// A caller whose role is not "admin" sees only the classes of their teaching scope.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/roster/gradesummary/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/paging.h"
#include "internal/repository/roster/grade_summary.h"
#include "internal/repository/roster/org_json.h"
#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/web/request.h"

namespace orvella::features::roster::gradesummary {
namespace {

// The student and seat numbers; written so that a spreadsheet keeps them as text.
const csv::TextColumns kTextColumns = {3, 7};

// The filter of the query's organisation, experiment and search keys and the caller's claims.
repository::OrgGradeSummaryFilter FilterFrom(const web::Context& c) {
  repository::OrgGradeSummaryFilter f;
  f.college_id = web::QueryInt(c, "college_id").value_or(0);
  f.major_id = web::QueryInt(c, "major_id").value_or(0);
  f.org_class_id = web::QueryInt(c, "org_class_id").value_or(0);
  f.experiment_id = web::QueryInt(c, "experiment_id").value_or(0);
  f.q = text::TrimSpace(c.Query("q"));
  if (const auto* claims = middleware::FindCaller(c)) {
    f.user_id = claims->user_id;
    f.is_admin = claims->role == "admin";
  }
  return f;
}

// "limit"/"offset", unless "page" or "page_size" is given as an integer: then pages of
// page_size (20 when below 1, at most 200) from page (the first when below 1).
void PagingFrom(const web::Context& c, repository::OrgGradeSummaryFilter& f) {
  f.limit = web::QueryInt(c, "limit").value_or(0);
  f.offset = web::QueryInt(c, "offset").value_or(0);
  const std::optional<int64_t> page = web::QueryInt(c, "page");
  const std::optional<int64_t> page_size = web::QueryInt(c, "page_size");
  if (page || page_size) {
    int64_t size = page_size.value_or(0);
    if (size < 1) size = repository::kDefaultPageSize;
    size = std::min<int64_t>(size, repository::kMaxPageSize);
    f.limit = size;
    const int64_t p = page.value_or(0);
    // Large page numbers stay within range rather than wrap.
    f.offset = p < 1 ? 0 : std::min<int64_t>(p - 1, INT64_MAX / size) * size;
  }
  // A negative offset means the start, not a database error.
  f.offset = std::max<int64_t>(f.offset, 0);
}

std::string TimeField(const std::optional<text::TimePoint>& t) {
  return t ? text::FormatRFC3339(*t) : std::string();
}

}  // namespace

void Handler::GradeSummary(web::Context& c) const {
  repository::OrgGradeSummaryFilter f = FilterFrom(c);
  PagingFrom(c, f);

  const std::vector<repository::OrgGradeSummaryRow> rows =
      repository::ListOrgGradeSummary(store, f);
  c.SetFailText("stats failed");
  const repository::OrgGradeSummaryStats stats = repository::GetOrgGradeSummaryStats(store, f);

  const int page_size = repository::EffectiveGradeSummaryLimit(f.limit);
  const int64_t page = f.offset <= 0 ? 1 : f.offset / page_size + 1;
  web::ojson items = web::ojson::array();
  for (const auto& r : rows) items.push_back(ToJSON(r));
  web::ojson out;
  out["items"] = std::move(items);
  out["stats"] = ToJSON(stats);
  out["total"] = stats.total_count;
  out["page"] = page;
  out["page_size"] = page_size;
  c.JSON(200, out);
}

void Handler::ExportGradeSummaryCSV(web::Context& c) const {
  const std::vector<repository::OrgGradeSummaryRow> rows =
      repository::ListAllOrgGradeSummary(store, FilterFrom(c));

  csv::Writer w(csv::WriteOptions{.crlf = false});
  w.WriteRow({"college_name", "major_name", "org_class_name", "student_no", "student_name",
              "experiment_name", "subject", "seat_no", "score", "status", "reviewer_name",
              "review_comment", "started_at", "ended_at", "submitted_at", "reviewed_at",
              "submission_id"});
  for (const auto& r : rows) {
    w.WriteRow(csv::Row{r.college_name, r.major_name, r.org_class_name, r.student_no,
                        r.student_name, r.experiment_name, r.subject, r.seat_no,
                        r.score ? std::to_string(*r.score) : std::string(), r.status,
                        r.reviewer_name, r.review_comment, TimeField(r.started_at),
                        TimeField(r.ended_at), TimeField(r.submitted_at), TimeField(r.reviewed_at),
                        std::to_string(r.submission_id)},
               kTextColumns);
  }
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition("org_grade_summary.csv"));
  c.Data(200, csv::kContentType, w.Take());
}

}  // namespace orvella::features::roster::gradesummary
