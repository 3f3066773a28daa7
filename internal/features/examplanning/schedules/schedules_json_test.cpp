// The schedule summary's reply: key order, the keys left out when empty, a group without slots
// (null) and a summary of nothing, byte for byte as the reply tree wrote them (the expected texts
// were written by it).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/features/examplanning/schedules/handler.h"
#include "internal/repository/examplanning/exam_schedule.h"

namespace orvella::features::examplanning::schedules {
namespace {

// Fills two schedule summaries by hand and compares the text ScheduleSummaryJSON makes of them
// with fixed strings. One summary has just its task id set, the other has a group with slots and a
// group without. No store or request takes part, so a failure points at the serializer or at the
// defaults of the summary structs. The strings are compared whole, so a moved key fails the test
// just as a wrong value does.
TEST(ScheduleSummaryJSON, AsTheTreesWroteIt) {
  repository::ExamScheduleSummary none;
  none.task_id = 4;
  repository::ExamScheduleSummary s;
  s.task_id = 5;
  s.total_candidates = 40;
  s.assigned_count = 30;
  s.unassigned_count = 10;
  // The parts add up to the totals above: 30 + 10 = 40 candidates and 25 + 5 = 30 assigned.
  s.by_subject = {{"physics", 30, 25}, {"unknown", 10, 5}};
  s.by_site = {{"一中", 40, 30}};
  repository::ExamScheduleSummaryGroup g;
  g.group_id = 1;
  g.group_name = "第一考场";
  g.exam_subject = "physics";
  g.exam_site_name = "一中";
  g.total_candidates = 30;
  g.assigned_count = 25;
  g.unassigned_count = 5;
  // Slot 12 has no start, so its scheduled_start_at key is missing from the expected text, while
  // its capacity of 0 is still written.
  g.slots = {{11, 1, "上午",
              std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{8}, 20,
              40},
             {12, 2, "下午", std::nullopt, 5, 0}};
  // Subject and site name stay unset here and their keys drop out, but slots is kept as null.
  repository::ExamScheduleSummaryGroup empty;
  empty.group_id = 2;
  empty.group_name = "第二考场";
  s.groups = {g, empty};
  EXPECT_EQ(
      ScheduleSummaryJSON(none),
      R"({"task_id":4,"total_candidates":0,"assigned_count":0,"unassigned_count":0,"by_subject":[],)"
      R"("by_site":[],"groups":[]})");
  EXPECT_EQ(
      ScheduleSummaryJSON(s),
      R"({"task_id":5,"total_candidates":40,"assigned_count":30,"unassigned_count":10,"by_subject":[{"exam_subject":"physics",)"
      R"("total_candidates":30,"assigned_count":25},{"exam_subject":"unknown","total_candidates":10,)"
      R"("assigned_count":5}],"by_site":[{"exam_site_name":"一中","total_candidates":40,"assigned_count":30}],)"
      R"("groups":[{"group_id":1,"group_name":"第一考场","exam_subject":"physics","exam_site_name":"一中",)"
      R"("total_candidates":30,"assigned_count":25,"unassigned_count":5,"slots":[{"slot_id":11,"slot_no":1,)"
      R"("title":"上午","scheduled_start_at":"2026-06-01T08:00:00Z","candidate_count":20,"capacity":40},)"
      R"({"slot_id":12,"slot_no":2,"title":"下午","candidate_count":5,"capacity":0}]},{"group_id":2,"group_name":"第二考场",)"
      R"("total_candidates":0,"assigned_count":0,"unassigned_count":0,"slots":null}]})");
}

}  // namespace
}  // namespace orvella::features::examplanning::schedules
