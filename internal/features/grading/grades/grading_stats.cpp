// The grading figures of an exam task: the supervisors' report for privileged callers, the
// caller's own room summary for graders.
#include <vector>

#include "internal/features/grading/grades/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/gradingreads/grading_staff.h"
#include "internal/repository/gradingreads/grading_supervision.h"
#include "internal/services/exams/forms/grading_access.h"
#include "internal/services/exams/forms/grading_json.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::grading::grades {

namespace {

using repository::GradingSegmentStats;
using repository::GradingSupervisorReport;
using repository::ReviewerWorkloadRow;

web::ojson SegmentJSON(const GradingSegmentStats& s) {
  return web::ojson{{"key", s.key},
                    {"label", s.label},
                    {"total", s.total},
                    {"finalized", s.finalized},
                    {"pool_open", s.pool_open},
                    {"progress_pct", s.progress_pct}};
}

// The average is optional: a reviewer without one gets a row that lacks the "avg_score_given" key,
// so a client can tell "no average" from an average of 0.
web::ojson WorkloadJSON(const ReviewerWorkloadRow& r) {
  web::ojson j{{"user_id", r.user_id},
               {"name", r.name},
               {"grading_role", r.grading_role},
               {"submitted", r.submitted},
               {"pending_claims", r.pending_claims}};
  if (r.avg_score_given) j["avg_score_given"] = *r.avg_score_given;
  return j;
}

// Starts from an explicit array so that an empty list is written as [], since a default-built JSON
// value would be written as null.
web::ojson Segments(const std::vector<GradingSegmentStats>& list) {
  web::ojson out = web::ojson::array();
  for (const auto& s : list) out.push_back(SegmentJSON(s));
  return out;
}

// Turns the whole report into one object. Lists and maps are present even when empty, while the
// optional figures and a zero "expired_released" are left out, so a client has to expect those
// keys to be missing.
web::ojson ReportJSON(const GradingSupervisorReport& r) {
  web::ojson j = web::ojson::object();
  j["summary"] = examkit::ToJSON(r.summary);
  j["progress_pct"] = r.progress_pct;
  j["finalized"] = r.finalized;
  j["in_progress"] = r.in_progress;
  j["pool_open"] = r.pool_open;
  j["escalated_round2"] = r.escalated_round2;
  j["escalated_round3"] = r.escalated_round3;
  j["escalation_rate"] = r.escalation_rate;
  if (r.avg_score) j["avg_score"] = *r.avg_score;
  if (r.score_std_dev) j["score_std_dev"] = *r.score_std_dev;
  j["active_graders"] = r.active_graders;
  // The reviewer's name is the key, so the object holds one count per name. Building it as an
  // object first makes a report without reviewers give {} instead of null; the histogram below is
  // built the same way.
  web::ojson by_reviewer = web::ojson::object();
  for (const auto& [name, n] : r.by_reviewer) by_reviewer[name] = n;
  j["by_reviewer"] = std::move(by_reviewer);
  web::ojson workload = web::ojson::array();
  for (const auto& w : r.reviewer_workload) workload.push_back(WorkloadJSON(w));
  j["reviewer_workload"] = std::move(workload);
  web::ojson histogram = web::ojson::object();
  for (const auto& [band, n] : r.score_histogram) histogram[band] = n;
  j["score_histogram"] = std::move(histogram);
  j["by_subject"] = Segments(r.by_subject);
  j["by_slot"] = Segments(r.by_slot);
  j["claim_timeout_minutes"] = r.claim_timeout_minutes;
  // Written only for a positive count: 3 gives "expired_released": 3, while 0 leaves the key out.
  if (r.expired_released > 0) j["expired_released"] = r.expired_released;
  return j;
}

}  // namespace

// Works in two steps: first it settles which group the figures are for, then it builds the reply
// that the caller's role allows. Exceptions not caught here leave the handler unanswered.
void Handler::GradingStats(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  const bool privileged = examkit::IsGradingManager(me);
  const int64_t task_id = web::PathInt(c);
  int64_t group_id = 0;
  try {
    // Tried for privileged callers too, so a manager who holds a grading post in the task gets the
    // figures of that post's group. Only a manager without a post reaches the fallback below.
    group_id = repository::ResolveGraderGroupID(store, me.user_id, task_id);
  } catch (const repository::PermissionDenied&) {
    if (!privileged) throw web::HttpError(403, examkit::kErrNoGradingGroup);
    // The fallback takes the first group in the order the repository lists them: groups 7 and 9
    // give 7. The check for an empty list has to stay ahead of front(), which is undefined on an
    // empty vector.
    const std::vector<repository::ExamGroup> groups = repository::ListExamGroups(store, task_id);
    if (groups.empty()) throw web::HttpError(403, examkit::kErrNoGradingGroup);
    group_id = groups.front().id;
  }
  try {
    // The role is tested again here because both kinds of caller arrive with a group ID. The
    // return keeps a second reply from being written after the report.
    if (privileged) {
      c.JSON(200, ReportJSON(repository::BuildGradingSupervisorReport(store, task_id, group_id)));
      return;
    }
    const repository::GradingRoomFigures room =
        repository::BuildGradingRoomFigures(store, task_id, group_id, me.user_id);
    // Graders get "by_reviewer" as an empty object, so both replies share that key while the
    // counts of other reviewers stay out of this one.
    c.JSON(200, web::ojson{{"summary", examkit::ToJSON(room.summary)},
                           {"by_reviewer", web::ojson::object()}});
  } catch (const repository::GradingRoomRefused& e) {
    // Answers with the refusal's own text instead of the route's general failure text. It covers
    // both branches of the try block.
    throw web::HttpError(500, e.what());
  }
}

}  // namespace orvella::features::grading::grades
