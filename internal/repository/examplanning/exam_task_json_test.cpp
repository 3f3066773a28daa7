// The exam task list reply: key order, optional keys, the schedule policy's forms and the empty
// list, byte for byte as the reply tree of every task wrote them (the expected texts below were
// written by it), and the single task's tree form the same as a list item.
#include "internal/repository/examplanning/exam_task_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/repository/examplanning/exam_task.h"
#include "platform/web/json_writer.h"

namespace orvella::repository {
namespace {

using std::chrono::hours;
using std::chrono::sys_days;

// A task with each optional field set and the flags true, so that a key dropped by the writer
// shows up as a difference in the expected text.
ExamTask FullTask() {
  const auto day = sys_days{std::chrono::year{2026} / 12 / 17};
  ExamTask t;
  t.id = 9;
  // The inner quotes must come out escaped while the Chinese text stays plain UTF-8.
  t.name = "期末 \"实验\" 考试";
  t.subject = "physics";
  t.grade_level = "初三";
  t.experiment_id = 4;
  t.experiment_name = "测电阻";
  t.duration_minutes = 45;
  t.status = "finished";
  t.remark = "line\nbreak";
  t.plan_start_at = day + hours{8};
  // The half second must vanish from the reply: the expected text ends this time at 12:00:00Z.
  t.plan_end_at = day + hours{12} + std::chrono::milliseconds{500};
  t.identity_auth_mode = "face";
  t.organizer = "教务处";
  t.exam_type = "experimental";
  t.created_by = 3;
  t.group_count = 2;
  t.slot_count = 4;
  t.session_count = 3;
  t.candidate_count = 20;
  t.source = "upper";
  t.upper_exam_task_id = 70;
  t.upper_publication_id = 71;
  t.question_bank_id = 12;
  t.display_status = "grading";
  t.grading_status = "in_progress";
  t.submission_total = 5;
  t.submission_reviewed = 2;
  t.grading_mode = "live";
  t.grading_score_threshold = 5;
  t.grading_claim_timeout_minutes = 30;
  t.grading_review_policy = "double";
  t.ai_grading_enabled = true;
  t.omr_enabled = true;
  t.runtime_mode = "computer";
  t.recording_enabled = true;
  t.require_answer_card_upload = true;
  t.bundle_id = 8;
  t.admission_mode = "onsite";
  t.admission_mode_locked = true;
  // The spaces after colons and commas are absent from the expected text, because the policy is
  // parsed and written anew; its keys gap, rooms, 名 must keep this order.
  t.schedule_policy_json = R"({"gap": 10, "rooms": [1, 2], "名": "x"})";
  t.created_at = day;
  t.updated_at = day + hours{1};
  return t;
}

// Compares whole replies as text, so a change in key order, spacing or escaping fails just as a
// wrong value does.
TEST(ExamTaskJSON, ListAsTheTreesWroteIt) {
  ExamTask bare;  // a list row of a task with nothing optional
  // Plain fields are still written with their empty values, such as "subject":"" and
  // "duration_minutes":0, while the optional keys are absent; the unset times read as the epoch.
  bare.id = 1;
  ExamTask empty_policy = FullTask();
  empty_policy.id = 2;
  // Takes the writer's branch for the exact text "{}", which does not parse.
  empty_policy.schedule_policy_json = "{}";
  ExamTask bad_policy = FullTask();
  bad_policy.id = 3;
  // Takes the parse branch and fails there; the expected value is {}, the same as for the empty
  // policy.
  bad_policy.schedule_policy_json = "not json";
  // The byte 0xff is never valid UTF-8. The expected text has the replacement character in its
  // place, so a damaged name must not make the list fail.
  bad_policy.name = "bad \xff utf-8";

  // One page to write and the exact text wanted; the name only labels a failure.
  struct Case {
    const char* name;
    PageOf<ExamTask> page;
    const char* want;
  };
  // The second case says 41 tasks in total on page 3 while holding four rows: the counters are
  // written as given and not derived from the items. Its rows cover, in order, a full task, a bare
  // one, an empty policy and an unreadable policy.
  const std::vector<Case> cases = {
      {"empty list", {{}, 0, 1, 20}, R"({"items":[],"total":0,"page":1,"page_size":20})"},
      {"tasks",
       {{FullTask(), bare, empty_policy, bad_policy}, 41, 3, 4},
       R"({"items":[)"
       R"({"id":9,"name":"期末 \"实验\" 考试","subject":"physics","grade_level":"初三","experiment_id":4,"experiment_name":"测电阻","duration_minutes":45,"status":"finished","remark":"line\nbreak","plan_start_at":"2026-12-17T08:00:00Z","plan_end_at":"2026-12-17T12:00:00Z","identity_auth_mode":"face","organizer":"教务处","exam_type":"experimental","created_by":3,"group_count":2,"slot_count":4,"session_count":3,"candidate_count":20,"source":"upper","upper_exam_task_id":70,"upper_publication_id":71,"question_bank_id":12,"display_status":"grading","grading_status":"in_progress","submission_total":5,"submission_reviewed":2,"grading_mode":"live","grading_score_threshold":5,"grading_claim_timeout_minutes":30,"grading_review_policy":"double","ai_grading_enabled":true,"omr_enabled":true,"runtime_mode":"computer","recording_enabled":true,"require_answer_card_upload":true,"bundle_id":8,"admission_mode":"onsite","admission_mode_locked":true,"schedule_policy_json":{"gap":10,"rooms":[1,2],"名":"x"},"created_at":"2026-12-17T00:00:00Z","updated_at":"2026-12-17T01:00:00Z"},)"
       R"({"id":1,"name":"","subject":"","grade_level":"","experiment_name":"","duration_minutes":0,"status":"","remark":"","identity_auth_mode":"","organizer":"","exam_type":"","group_count":0,"slot_count":0,"session_count":0,"candidate_count":0,"source":"","submission_total":0,"submission_reviewed":0,"grading_mode":"","grading_score_threshold":0,"grading_claim_timeout_minutes":0,"grading_review_policy":"","ai_grading_enabled":false,"omr_enabled":false,"runtime_mode":"","recording_enabled":false,"require_answer_card_upload":false,"admission_mode":"","admission_mode_locked":false,"created_at":"1970-01-01T00:00:00Z","updated_at":"1970-01-01T00:00:00Z"},)"
       R"({"id":2,"name":"期末 \"实验\" 考试","subject":"physics","grade_level":"初三","experiment_id":4,"experiment_name":"测电阻","duration_minutes":45,"status":"finished","remark":"line\nbreak","plan_start_at":"2026-12-17T08:00:00Z","plan_end_at":"2026-12-17T12:00:00Z","identity_auth_mode":"face","organizer":"教务处","exam_type":"experimental","created_by":3,"group_count":2,"slot_count":4,"session_count":3,"candidate_count":20,"source":"upper","upper_exam_task_id":70,"upper_publication_id":71,"question_bank_id":12,"display_status":"grading","grading_status":"in_progress","submission_total":5,"submission_reviewed":2,"grading_mode":"live","grading_score_threshold":5,"grading_claim_timeout_minutes":30,"grading_review_policy":"double","ai_grading_enabled":true,"omr_enabled":true,"runtime_mode":"computer","recording_enabled":true,"require_answer_card_upload":true,"bundle_id":8,"admission_mode":"onsite","admission_mode_locked":true,"schedule_policy_json":{},"created_at":"2026-12-17T00:00:00Z","updated_at":"2026-12-17T01:00:00Z"},)"
       R"({"id":3,"name":"bad � utf-8","subject":"physics","grade_level":"初三","experiment_id":4,"experiment_name":"测电阻","duration_minutes":45,"status":"finished","remark":"line\nbreak","plan_start_at":"2026-12-17T08:00:00Z","plan_end_at":"2026-12-17T12:00:00Z","identity_auth_mode":"face","organizer":"教务处","exam_type":"experimental","created_by":3,"group_count":2,"slot_count":4,"session_count":3,"candidate_count":20,"source":"upper","upper_exam_task_id":70,"upper_publication_id":71,"question_bank_id":12,"display_status":"grading","grading_status":"in_progress","submission_total":5,"submission_reviewed":2,"grading_mode":"live","grading_score_threshold":5,"grading_claim_timeout_minutes":30,"grading_review_policy":"double","ai_grading_enabled":true,"omr_enabled":true,"runtime_mode":"computer","recording_enabled":true,"require_answer_card_upload":true,"bundle_id":8,"admission_mode":"onsite","admission_mode_locked":true,"schedule_policy_json":{},"created_at":"2026-12-17T00:00:00Z","updated_at":"2026-12-17T01:00:00Z"})"
       R"(],"total":41,"page":3,"page_size":4})"},
  };
  for (const Case& c : cases) {
    // Both cases fail on the same line, so the trace tells which one it was.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExamTaskPageJSON(c.page), c.want);
  }
}

// Ties the two writers together: the tree form, dumped to text, must equal the item inside a list
// of one. A field type that one writer formats differently from the other is caught here.
TEST(ExamTaskJSON, OneTaskAsAListItem) {
  // The full task exercises the optional keys being present, the default one their absence.
  for (const ExamTask& t : {FullTask(), ExamTask{}}) {
    const std::string page = ExamTaskPageJSON({{t}, 1, 1, 20});
    const std::string item = web::DumpJSON(ToJSON(t));
    // The list wrapper is spelled out around the dumped item, so the comparison covers the page's
    // own keys too.
    EXPECT_EQ(page, R"({"items":[)" + item + R"(],"total":1,"page":1,"page_size":20})");
  }
}

}  // namespace
}  // namespace orvella::repository
