/*
 * Turns a filter and a page request into SQL and reads back one page of exam submissions with
 * their total. The column list, the joins and the row scanner form one unit, and the count and the
 * page share the same joins and conditions so that the total fits the list. The assignments come
 * last, since their query needs the submission IDs of the rows just read.
 */
#include "internal/repository/gradingreads/grade_records.h"

#include <algorithm>
#include <map>

#include "internal/repository/core/query_builder.h"
#include "internal/repository/gradingreads/exam_submission_sql.h"
#include "internal/repository/gradingreads/grading_staff.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// Every exam submission with its scope (sc), task (t), slot (sl), candidate (c), paper (qb),
// reviewer (ru) and AI result (ai).
const std::string& GradeRecordFrom() {
  // The inner join drops submissions without an exam task; the left joins keep a record whose
  // candidate, paper, reviewer or AI result is missing. A joined table must match at most one row
  // per submission, or both the count and the page would repeat it.
  static const std::string kFrom = ExamSubmissionFromSQL() +
                                   " JOIN exam_tasks t ON t.id = sc.task_id"
                                   " LEFT JOIN question_banks qb ON qb.id = c.question_bank_id"
                                   " LEFT JOIN users ru ON ru.id = sub.reviewed_by"
                                   " LEFT JOIN ai_grading_results ai ON ai.submission_id = sub.id";
  return kFrom;
}

// The order here is the index order in ScanGradeRecord, from the task name at 0 to the AI grading
// status at 23. A column added in the middle shifts every later index there.
const std::string& GradeRecordColumns() {
  static const std::string kColumns =
      "SELECT t.name, COALESCE(t.subject, ''), COALESCE(c.exam_site_name, ''),"
      " COALESCE(c.home_school_name, ''), COALESCE(c.grade, ''), COALESCE(c.class_name, ''),"
      " COALESCE(c.name, ''), COALESCE(c.exam_subject, ''), COALESCE(qb.name, ''),"
      " COALESCE(c.id_card_no, ''), COALESCE(c.student_no, ''), sub.seat_no,"
      " COALESCE(sl.slot_no, 0), COALESCE(sub.final_score, sub.score),"
      " sub.rubric_scores::text, COALESCE(ru.display_name, ''), " +
      pg::Micros("sub.reviewed_at") +
      ", sub.id, sub.session_id, sc.task_id, sc.group_id,"
      " COALESCE(NULLIF(sub.grading_status, ''), 'pending'), ai.total_score,"
      " COALESCE(NULLIF(sub.ai_grading_status, ''), 'none')";
  return kColumns;
}

GradeRecord ScanGradeRecord(const pg::Row& r) {
  GradeRecord g{.exam_task_name = pg::Text(r[0]),
                .subject = pg::Text(r[1]),
                .exam_site_name = pg::Text(r[2]),
                .home_school_name = pg::Text(r[3]),
                .grade = pg::Text(r[4]),
                .class_name = pg::Text(r[5]),
                .student_name = pg::Text(r[6]),
                .paper_subject = pg::Text(r[7]),
                .paper_name = pg::Text(r[8]),
                .id_card_no = pg::Text(r[9]),
                .student_no = pg::Text(r[10]),
                .seat_no = pg::Text(r[11]),
                .slot_no = static_cast<int>(pg::Int(r[12])),
                .total_score = pg::OptInt(r[13]),
                .rubric_scores = pg::Text(r[14]),
                .reviewer_name = pg::Text(r[15]),
                .reviewed_at = pg::OptTime(r[16]),
                .submission_id = pg::Int(r[17]),
                .session_id = pg::Int(r[18]),
                .exam_task_id = pg::Int(r[19]),
                .exam_group_id = pg::Int(r[20]),
                .grading_status = pg::Text(r[21]),
                .ai_score = pg::OptInt(r[22]),
                .ai_grading_status = pg::Text(r[23])};
  // An AI score of 85 against a total of 80 gives 5. A score of 0 counts as set, because the
  // optionals are tested and not their numbers.
  if (g.ai_score && g.total_score) g.score_delta = *g.ai_score - *g.total_score;
  return g;
}

}  // namespace

PageOf<GradeRecord> ListGradeRecordsPaged(Store& store, const GradeRecordFilter& filter,
                                          PageReq page) {
  Filters f;
  if (filter.exam_task_id > 0) f.Equal("sc.task_id", filter.exam_task_id);
  if (!filter.subject.empty()) f.Equal("t.subject", filter.subject);
  if (!filter.student_name.empty()) f.Search({"c.name"}, filter.student_name);
  // An equality filter on a candidate column also drops submissions without a candidate, as NULL
  // equals nothing.
  if (!filter.id_card_no.empty()) f.Equal("c.id_card_no", filter.id_card_no);
  if (!filter.student_no.empty()) f.Equal("c.student_no", filter.student_no);
  if (!filter.home_school_name.empty()) {
    f.Equal("COALESCE(c.home_school_name, '')", filter.home_school_name);
  }
  std::string where = f.Where();
  pg::Args args = f.args();
  if (filter.grading_staff_user_id > 0) {
    // The user ID is bound after the filters' values and its number goes into the text: when Add
    // returns 3, the condition is given $3::bigint.
    const int n = args.Add(filter.grading_staff_user_id);
    where += " AND " + GradingStaffCoversSQL("sc.task_id", "sc.group_id",
                                             "$" + std::to_string(n) + "::bigint");
  }

  PageReq req = Normalize(page);
  // The cap must not touch an unpaged request, which returns every record.
  if (!req.Unpaged()) req.page_size = std::min(req.page_size, kMaxGradePageSize);
  // The submission ID comes last so that rows with the same slot and seat keep a fixed order from
  // page to page.
  std::string sql = GradeRecordColumns() + GradeRecordFrom() + where +
                    " ORDER BY COALESCE(sl.slot_no, 0), sub.seat_no, sub.id";
  // The copy keeps whatever the paging step binds out of args, since the count statement has no
  // LIMIT or OFFSET to use it.
  pg::Args page_args = args;
  AppendLimitOffset(sql, page_args, req);

  // Both statements are sent before either result is awaited, so the page doesn't wait for the
  // count to be read.
  pg::Pending count = store.pool.Send("SELECT count(*)" + GradeRecordFrom() + where, args);
  pg::Pending rows = store.pool.Send(sql, page_args);
  const int64_t total = count.Get().at(0)[0].as<int64_t>();

  PageOf<GradeRecord> out;
  std::vector<int64_t> ids;
  for (const pg::Row& r : rows.Get()) {
    out.items.push_back(ScanGradeRecord(r));
    ids.push_back(out.items.back().submission_id);
  }
  std::map<int64_t, std::vector<GradingAssignment>> assignments =
      ListGradingAssignmentsBySubmissions(store, ids);
  for (GradeRecord& g : out.items) {
    auto it = assignments.find(g.submission_id);
    // Moving the list out of the map relies on a submission filling only one record; a second one
    // would find it emptied.
    if (it != assignments.end()) g.assignment_scores = std::move(it->second);
  }
  const PageReq shown = ReportedPage(req, out.items.size());
  out.total = total;
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

}  // namespace orvella::repository
