/*
 * Writes grading assignments and alerts as JSON objects for replies. The objects keep insertion
 * order, so the order of the statements below is the key order a client receives.
 */
#include "internal/repository/gradingreads/grading_json.h"

#include "internal/repository/gradingreads/grade_detail.h"
#include "internal/repository/gradingreads/grading_assignment.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const GradingAssignment& a) {
  ojson j = ojson::object();
  j["id"] = a.id;
  j["exam_task_id"] = a.exam_task_id;
  j["submission_id"] = a.submission_id;
  j["round_no"] = a.round_no;
  j["role"] = a.role;
  j["user_id"] = a.user_id;
  j["status"] = a.status;
  // The optional is tested and not its value, so a score of 0 is still written.
  if (a.score) j["score"] = *a.score;
  // The stored text goes through StoredJSON rather than being assigned directly, which would make
  // it a quoted JSON string.
  if (!a.rubric_scores.empty()) j["rubric_scores"] = web::StoredJSON(a.rubric_scores);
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

}  // namespace orvella::repository
