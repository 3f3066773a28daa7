#include "internal/repository/gradingreads/grading_json.h"

#include "internal/repository/gradingreads/grade_detail.h"
#include "internal/repository/gradingreads/grading_assignment.h"
#include "pkg/text/text.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson StoredGradingJSON(const std::string& raw) {
  if (raw.empty()) return nullptr;
  ojson j = ojson::parse(raw, nullptr, false);
  return j.is_discarded() ? ojson(nullptr) : j;
}

ojson ToJSON(const GradingAssignment& a) {
  ojson j = ojson::object();
  j["id"] = a.id;
  j["exam_task_id"] = a.exam_task_id;
  j["submission_id"] = a.submission_id;
  j["round_no"] = a.round_no;
  j["role"] = a.role;
  j["user_id"] = a.user_id;
  j["status"] = a.status;
  if (a.score) j["score"] = *a.score;
  if (!a.rubric_scores.empty()) j["rubric_scores"] = StoredGradingJSON(a.rubric_scores);
  j["review_comment"] = a.review_comment;
  if (a.submitted_at) j["submitted_at"] = text::FormatRFC3339Nano(*a.submitted_at);
  j["created_at"] = text::FormatRFC3339Nano(a.created_at);
  if (!a.reviewer_name.empty()) j["reviewer_name"] = a.reviewer_name;
  return j;
}

ojson ToJSON(const GradingAlert& a) {
  return ojson{{"id", a.id},
               {"submission_id", a.submission_id},
               {"alert_type", a.alert_type},
               {"severity", a.severity},
               {"message", a.message},
               {"acknowledged", a.acknowledged},
               {"created_at", text::FormatRFC3339Nano(a.created_at)}};
}

ojson ToJSON(const AIGradingResult& r) {
  ojson j = ojson::object();
  j["submission_id"] = r.submission_id;
  if (r.total_score) j["total_score"] = *r.total_score;
  if (!r.rubric_scores.empty()) j["rubric_scores"] = StoredGradingJSON(r.rubric_scores);
  if (!r.step_scores.empty()) j["step_scores"] = StoredGradingJSON(r.step_scores);
  if (!r.markdown_report.empty()) j["markdown_report"] = r.markdown_report;
  if (!r.raw_result.empty()) j["raw_result"] = StoredGradingJSON(r.raw_result);
  if (r.elapsed_sec) j["elapsed_sec"] = *r.elapsed_sec;
  if (!r.model_version.empty()) j["model_version"] = r.model_version;
  j["scored_at"] = text::FormatRFC3339Nano(r.scored_at);
  return j;
}

}  // namespace orvella::repository
