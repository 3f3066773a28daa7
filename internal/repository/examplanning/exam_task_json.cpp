#include "internal/repository/examplanning/exam_task_json.h"

#include <chrono>
#include <optional>
#include <utility>

#include "internal/repository/examplanning/exam_task.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

template <typename T>
void OptKey(ojson& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

void TimeKey(ojson& j, const char* key, const std::optional<std::chrono::system_clock::time_point>& t) {
  if (t) j[key] = text::FormatRFC3339(*t);
}

}  // namespace

ojson ToJSON(const ExamTask& t) {
  ojson j = ojson::object();
  j["id"] = t.id;
  j["name"] = t.name;
  j["subject"] = t.subject;
  j["grade_level"] = t.grade_level;
  OptKey(j, "experiment_id", t.experiment_id);
  j["experiment_name"] = t.experiment_name;
  j["duration_minutes"] = t.duration_minutes;
  j["status"] = t.status;
  j["remark"] = t.remark;
  TimeKey(j, "plan_start_at", t.plan_start_at);
  TimeKey(j, "plan_end_at", t.plan_end_at);
  j["identity_auth_mode"] = t.identity_auth_mode;
  j["organizer"] = t.organizer;
  j["exam_type"] = t.exam_type;
  OptKey(j, "created_by", t.created_by);
  j["group_count"] = t.group_count;
  j["slot_count"] = t.slot_count;
  j["session_count"] = t.session_count;
  j["candidate_count"] = t.candidate_count;
  j["source"] = t.source;
  OptKey(j, "upper_exam_task_id", t.upper_exam_task_id);
  OptKey(j, "upper_publication_id", t.upper_publication_id);
  OptKey(j, "question_bank_id", t.question_bank_id);
  if (!t.display_status.empty()) j["display_status"] = t.display_status;
  if (!t.grading_status.empty()) j["grading_status"] = t.grading_status;
  j["submission_total"] = t.submission_total;
  j["submission_reviewed"] = t.submission_reviewed;
  j["grading_mode"] = t.grading_mode;
  j["grading_score_threshold"] = t.grading_score_threshold;
  j["grading_claim_timeout_minutes"] = t.grading_claim_timeout_minutes;
  j["grading_review_policy"] = t.grading_review_policy;
  j["ai_grading_enabled"] = t.ai_grading_enabled;
  j["omr_enabled"] = t.omr_enabled;
  j["runtime_mode"] = t.runtime_mode;
  j["recording_enabled"] = t.recording_enabled;
  j["require_answer_card_upload"] = t.require_answer_card_upload;
  OptKey(j, "bundle_id", t.bundle_id);
  j["admission_mode"] = t.admission_mode;
  j["admission_mode_locked"] = t.admission_mode_locked;
  if (t.schedule_policy_json) {
    ojson policy = ojson::parse(*t.schedule_policy_json, nullptr, false);
    j["schedule_policy_json"] = policy.is_discarded() ? ojson::object() : std::move(policy);
  }
  j["created_at"] = text::FormatRFC3339(t.created_at);
  j["updated_at"] = text::FormatRFC3339(t.updated_at);
  return j;
}

}  // namespace orvella::repository
