/*
 * Writes an exam task as JSON through one field list, WriteTask, which both public functions share
 * so that a task reads the same alone or in a list. ToJSON runs it on a tree writer and hands back
 * the tree; ExamTaskPageJSON runs it on a text writer for each row of the page. No state is kept
 * between calls.
 */
#include "internal/repository/examplanning/exam_task_json.h"

#include "internal/repository/examplanning/exam_task.h"
#include "platform/web/json_writer.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

// W is web::JSONTreeWriter or web::JSONWriter, so a call added here must exist on both. The order
// of the calls is the order of the keys in the reply.
template <class W>
void WriteTask(W& w, const ExamTask& t) {
  w.BeginObject();
  w.Field("id", t.id);
  w.Field("name", t.name);
  w.Field("subject", t.subject);
  w.Field("grade_level", t.grade_level);
  w.Opt("experiment_id", t.experiment_id);
  w.Field("experiment_name", t.experiment_name);
  w.Field("duration_minutes", t.duration_minutes);
  w.Field("status", t.status);
  w.Field("remark", t.remark);
  w.OptTime("plan_start_at", t.plan_start_at);
  w.OptTime("plan_end_at", t.plan_end_at);
  w.Field("identity_auth_mode", t.identity_auth_mode);
  w.Field("organizer", t.organizer);
  w.Field("exam_type", t.exam_type);
  w.Opt("created_by", t.created_by);
  w.Field("group_count", t.group_count);
  w.Field("slot_count", t.slot_count);
  w.Field("session_count", t.session_count);
  w.Field("candidate_count", t.candidate_count);
  w.Field("source", t.source);
  w.Opt("upper_exam_task_id", t.upper_exam_task_id);
  w.Opt("upper_publication_id", t.upper_publication_id);
  w.Opt("question_bank_id", t.question_bank_id);
  w.NonEmpty("display_status", t.display_status);
  w.NonEmpty("grading_status", t.grading_status);
  w.Field("submission_total", t.submission_total);
  w.Field("submission_reviewed", t.submission_reviewed);
  w.Field("grading_mode", t.grading_mode);
  w.Field("grading_score_threshold", t.grading_score_threshold);
  w.Field("grading_claim_timeout_minutes", t.grading_claim_timeout_minutes);
  w.Field("grading_review_policy", t.grading_review_policy);
  w.Field("ai_grading_enabled", t.ai_grading_enabled);
  w.Field("omr_enabled", t.omr_enabled);
  w.Field("runtime_mode", t.runtime_mode);
  w.Field("recording_enabled", t.recording_enabled);
  w.Field("require_answer_card_upload", t.require_answer_card_upload);
  w.Opt("bundle_id", t.bundle_id);
  w.Field("admission_mode", t.admission_mode);
  w.Field("admission_mode_locked", t.admission_mode_locked);
  // A task without a policy gets no key at all, unlike one whose policy is empty, which gets {}.
  if (t.schedule_policy_json) {
    // the stored policy as its value; text that is not JSON reads as an empty policy
    w.Key("schedule_policy_json");
    // The exact text "{}" is written without the parser; the result equals that of the branch
    // below.
    if (*t.schedule_policy_json == "{}") {
      w.BeginObject();
      w.EndObject();
    } else {
      // With exceptions off, text that fails to parse comes back as a discarded value instead of
      // throwing, so one bad row can't break a whole list. The ordered type keeps the policy's
      // keys in their stored order.
      const ojson policy = ojson::parse(*t.schedule_policy_json, nullptr, false);
      w.Value(policy.is_discarded() ? ojson::object() : policy);
    }
  }
  w.TimeField("created_at", t.created_at);
  w.TimeField("updated_at", t.updated_at);
  w.EndObject();
}

}  // namespace

ojson ToJSON(const ExamTask& t) {
  web::JSONTreeWriter w;
  WriteTask(w, t);
  return w.Take();
}

std::string ExamTaskPageJSON(const PageOf<ExamTask>& page) {
  return web::WriteItemsPage(
      page.items, page.total, page.page, page.page_size,
      [](web::JSONWriter& w, const ExamTask& t) { WriteTask(w, t); }, 1024);
}

}  // namespace orvella::repository
