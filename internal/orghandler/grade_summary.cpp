// The grade summary of rostered students' lesson work, as a page with figures and as a CSV file.
// A caller whose role is not "admin" sees only the classes of their teaching scope.
#include "internal/middleware/caller.h"
#include "internal/repository/roster/grade_summary.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/auth/auth.h"
#include "internal/middleware/middleware.h"
#include "internal/orghandler/orghandler.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"

namespace orvella::orghandler {
namespace {

constexpr int kDefaultPageSize = 20;
constexpr int kMaxPageSize = 200;

std::optional<int64_t> QueryInt(const web::Context& c, std::string_view key) {
  std::optional<std::string> v = c.req().QueryOpt(key);
  if (!v) return std::nullopt;
  return text::ParseInt64(*v);
}

// The filter of the query's organisation, experiment and search keys and the caller's claims.
repository::OrgGradeSummaryFilter FilterFrom(const web::Context& c) {
  repository::OrgGradeSummaryFilter f;
  f.college_id = QueryInt(c, "college_id").value_or(0);
  f.major_id = QueryInt(c, "major_id").value_or(0);
  f.org_class_id = QueryInt(c, "org_class_id").value_or(0);
  f.experiment_id = QueryInt(c, "experiment_id").value_or(0);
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
  f.limit = QueryInt(c, "limit").value_or(0);
  f.offset = QueryInt(c, "offset").value_or(0);
  const std::optional<int64_t> page = QueryInt(c, "page");
  const std::optional<int64_t> page_size = QueryInt(c, "page_size");
  if (page || page_size) {
    int64_t size = page_size.value_or(0);
    if (size < 1) size = kDefaultPageSize;
    size = std::min<int64_t>(size, kMaxPageSize);
    f.limit = size;
    const int64_t p = page.value_or(0);
    // Large page numbers stay within range rather than wrap.
    f.offset = p < 1 ? 0 : std::min<int64_t>(p - 1, INT64_MAX / size) * size;
  }
  // A negative offset means the start, not a database error.
  f.offset = std::max<int64_t>(f.offset, 0);
}

void Fail500(web::Context& c, std::string_view reply, const std::exception& e) {
  log::Error("grade summary failed", {{"error", std::string(reply)}, {"cause", e.what()}});
  c.Error(500, reply);
}

std::string TimeField(const std::optional<text::TimePoint>& t) {
  return t ? text::FormatRFC3339(*t) : std::string();
}

}  // namespace

void Handler::GradeSummary(web::Context& c) const {
  repository::OrgGradeSummaryFilter f = FilterFrom(c);
  PagingFrom(c, f);

  std::vector<repository::OrgGradeSummaryRow> rows;
  try {
    rows = repository::ListOrgGradeSummary(*store, f);
  } catch (const std::exception& e) {
    return Fail500(c, "list failed", e);
  }
  repository::OrgGradeSummaryStats stats;
  try {
    stats = repository::GetOrgGradeSummaryStats(*store, f);
  } catch (const std::exception& e) {
    return Fail500(c, "stats failed", e);
  }

  const int page_size = repository::EffectiveGradeSummaryLimit(f.limit);
  const int64_t page = f.offset <= 0 ? 1 : f.offset / page_size + 1;
  web::ojson items = web::ojson::array();
  for (const auto& r : rows) items.push_back(r);
  web::ojson out;
  out["items"] = std::move(items);
  out["stats"] = stats;
  out["total"] = stats.total_count;
  out["page"] = page;
  out["page_size"] = page_size;
  c.JSON(200, out);
}

void Handler::ExportGradeSummaryCSV(web::Context& c) const {
  const repository::OrgGradeSummaryFilter f = FilterFrom(c);
  std::vector<repository::OrgGradeSummaryRow> rows;
  try {
    rows = repository::ListAllOrgGradeSummary(*store, f);
  } catch (const std::exception& e) {
    return Fail500(c, "export failed", e);
  }

  csv::Writer w(csv::WriteOptions{.crlf = false});
  w.WriteRow({"college_name", "major_name", "org_class_name", "student_no", "student_name",
              "experiment_name", "subject", "seat_no", "score", "status", "reviewer_name",
              "review_comment", "started_at", "ended_at", "submitted_at", "reviewed_at",
              "submission_id"});
  for (const auto& r : rows) {
    w.WriteRow(csv::Row{
        r.college_name, r.major_name, r.org_class_name, r.student_no, r.student_name,
        r.experiment_name, r.subject, r.seat_no, r.score ? std::to_string(*r.score) : std::string(),
        r.status, r.reviewer_name, r.review_comment, TimeField(r.started_at), TimeField(r.ended_at),
        TimeField(r.submitted_at), TimeField(r.reviewed_at), std::to_string(r.submission_id)});
  }
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition("org_grade_summary.csv"));
  c.Data(200, csv::kContentType, w.Take());
}

}  // namespace orvella::orghandler
