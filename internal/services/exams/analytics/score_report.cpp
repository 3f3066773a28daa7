/*
 * Turns an exam task's submitted sheets into sorted report rows and writes them as JSON or CSV.
 * BuildScoreReport does the reads and passes the sheets, the start times and a paper lookup to
 * GroupScoreReportRows, which touches no store itself. There the sheets gather in one accumulator
 * per group, each is closed into its figures, and the rows are then sorted. Both JSON forms run
 * through one template, so their keys cannot drift apart; the CSV keeps its own list of columns.
 */
#include "internal/services/exams/analytics/score_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_sessions.h"
#include "internal/repository/examresults/score_report_reads.h"
#include "internal/services/exams/analytics/report.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/pg/errors.h"
#include "platform/web/json_writer.h"

namespace orvella::examanalytics {

namespace {

// A group while its sheets are being read. The attempts are a set but the scores are a list, so
// two marked sheets of one student and seat are one attempt and two scores, and examined_count can
// exceed attempt_count.
struct ScoreGroupAcc {
  ScoreReportRow row;
  std::vector<int64_t> scores;
  std::set<std::string> attempts;
};

// Fills the counts and figures of a group's row from its scores.
void CloseScoreGroup(ScoreGroupAcc& g) {
  ScoreReportRow& row = g.row;
  row.attempt_count = static_cast<int>(g.attempts.size());
  row.examined_count = static_cast<int>(g.scores.size());
  // Without scores the average stays 0 and the extremes stay empty. The code below relies on this
  // return: max_element of an empty range gives the end iterator, which must not be dereferenced.
  if (g.scores.empty()) return;
  int64_t sum = 0;
  for (int64_t s : g.scores) {
    sum += s;
    // A score equal to the pass line passes. The line must already be in the row by now, since the
    // counts are not redone later.
    if (s >= row.pass_line) {
      ++row.pass_count;
    } else {
      ++row.fail_count;
    }
  }
  row.max_score = *std::max_element(g.scores.begin(), g.scores.end());
  row.min_score = *std::min_element(g.scores.begin(), g.scores.end());
  row.avg_score = Average(sum, static_cast<int64_t>(g.scores.size()));
}

// A strict order, as std::stable_sort requires. Once the has_value check is passed, either both
// times are set or neither is, so testing a alone is enough below it. Two rows without a time go
// on to the session ID.
bool ScoreRowBefore(const ScoreReportRow& a, const ScoreReportRow& b) {
  if (a.class_name != b.class_name) return a.class_name < b.class_name;
  if (a.paper_name != b.paper_name) return a.paper_name < b.paper_name;
  if (a.exam_time.has_value() != b.exam_time.has_value()) return a.exam_time.has_value();
  if (a.exam_time && *a.exam_time != *b.exam_time) return *a.exam_time < *b.exam_time;
  return a.session_id < b.session_id;
}

}  // namespace

std::vector<ScoreReportRow> GroupScoreReportRows(
    const std::vector<repository::ExamAnalyticsAnswer>& answers, const ScorePaperLookup& paper,
    const SessionStarts& started) {
  // Keyed by question bank ID, while the final order uses the paper's name, hence the sort at the
  // end. Because that sort is stable, rows it sees as equal keep this map's order: unread papers 3
  // and 4 of one class and session, both named "", stay in ID order.
  std::map<std::tuple<std::string, int64_t, int64_t>, ScoreGroupAcc> groups;
  for (const repository::ExamAnalyticsAnswer& a : answers) {
    if (!a.question_bank_id || *a.question_bank_id <= 0) continue;
    const int64_t bank = *a.question_bank_id;
    std::string class_name = text::TrimSpace(a.class_name);
    // Replaced before the key is built, so "" and "  " fall into the same group.
    if (class_name.empty()) class_name = kNoClass;
    auto [it, fresh] = groups.try_emplace({class_name, bank, a.session_id});
    ScoreGroupAcc& g = it->second;
    if (fresh) {
      g.row.class_name = class_name;
      g.row.question_bank_id = bank;
      g.row.session_id = a.session_id;
      // The mapped value is itself optional: a session without a start time and one missing from
      // the map both leave the row without an exam time.
      if (auto s = started.find(a.session_id); s != started.end()) g.row.exam_time = s->second;
      if (std::optional<repository::QuestionBank> p = paper(bank)) {
        g.row.paper_name = p->name;
        g.row.paper_no = p->paper_no;
        g.row.paper_total_score = p->total_score;
        // A pass score of 0 or less keeps the row's default line: 50 gives 50, 0 gives 60.
        if (p->pass_score > 0) g.row.pass_line = p->pass_score;
      }
    }
    // Student S1 at seat 01 becomes "S1|01". Without a student number the terminal stands in, as
    // in "dev-9|02". The same student at another seat is a further attempt.
    g.attempts.insert((a.student_no.empty() ? a.device_id : a.student_no) + "|" + a.seat_no);
    // An unmarked sheet has already counted as an attempt above, but it enters neither the average
    // nor the pass and fail counts.
    if (a.score) g.scores.push_back(*a.score);
  }
  std::vector<ScoreReportRow> rows;
  rows.reserve(groups.size());
  for (auto& [key, g] : groups) {
    CloseScoreGroup(g);
    rows.push_back(std::move(g.row));
  }
  std::stable_sort(rows.begin(), rows.end(), ScoreRowBefore);
  return rows;
}

ScoreReport BuildScoreReport(repository::Store& store, int64_t exam_task_id) {
  // Read first, so that a missing task ends the call before the other reads.
  const repository::ExamTask task = repository::GetExamTask(store, exam_task_id);
  const std::vector<int64_t> sessions = repository::ListExamTaskSessionIDs(store, exam_task_id);
  const std::vector<repository::ExamAnalyticsAnswer> answers =
      repository::ListExamAnalyticsAnswers(store, sessions, /*answers=*/false);

  SessionStarts started;
  // Only database failures are swallowed here; other exceptions still reach the caller. The map
  // stays empty after a failure.
  try {
    started = repository::ListSessionStartedAt(store, sessions);
  } catch (const pg::Failure& e) {
    repository::SkipStep("read session start times", e);
    // the rows go without an exam time
  }
  // Every paper the sheets name, in one read; a failed read leaves them all unread.
  std::set<int64_t> bank_ids;
  // The same condition as in GroupScoreReportRows, so each ID the grouping asks for was part of
  // this read. The two have to change together.
  for (const auto& a : answers) {
    if (a.question_bank_id && *a.question_bank_id > 0) bank_ids.insert(*a.question_bank_id);
  }
  std::map<int64_t, repository::QuestionBank> papers;
  try {
    papers = repository::ListQuestionBankMeta(store, {bank_ids.begin(), bank_ids.end()});
  } catch (const pg::Failure& e) {
    repository::SkipStep("read report papers", e, {{"exam_task_id", exam_task_id}});
    // the groups show an empty paper with the default pass line
  }
  // Holds a reference to the local map, so it must not outlive this call.
  const ScorePaperLookup lookup = [&papers](int64_t id) -> std::optional<repository::QuestionBank> {
    auto it = papers.find(id);
    if (it == papers.end()) return std::nullopt;
    return it->second;
  };

  ScoreReport r;
  r.exam_task_id = exam_task_id;
  r.title = task.name;
  r.rows = GroupScoreReportRows(answers, lookup, started);
  return r;
}

namespace {

template <class W>
void WriteScoreReport(W& w, const ScoreReport& r) {
  w.BeginObject();
  w.Field("exam_task_id", r.exam_task_id);
  w.Field("title", r.title);
  w.ListOrNull("rows", r.rows, [](W& w, const ScoreReportRow& row) {
    w.BeginObject();
    w.Field("class_name", row.class_name);
    w.Field("paper_name", row.paper_name);
    // From here on, keys without a value are left out instead of written as null: an empty paper
    // number, no exam time, session ID 0 and missing extremes.
    w.NonEmpty("paper_no", row.paper_no);
    w.Field("question_bank_id", row.question_bank_id);
    w.OptTime("exam_time", row.exam_time);
    if (row.session_id != 0) w.Field("session_id", row.session_id);
    w.Field("attempt_count", row.attempt_count);
    w.Field("paper_total_score", row.paper_total_score);
    w.Field("examined_count", row.examined_count);
    w.Field("avg_score", row.avg_score);
    w.Opt("max_score", row.max_score);
    w.Opt("min_score", row.min_score);
    w.Field("pass_count", row.pass_count);
    w.Field("fail_count", row.fail_count);
    w.Field("pass_line", row.pass_line);
    w.EndObject();
  });
  w.EndObject();
}

}  // namespace

nlohmann::ordered_json ToJSON(const ScoreReport& r) {
  return web::TreeOf(r, WriteScoreReport<web::JSONTreeWriter>);
}

std::string ScoreReportJSON(const ScoreReport& r) {
  return web::TextOf(r, WriteScoreReport<web::JSONWriter>, 128 + r.rows.size() * 320);
}

std::string FormatScoreAverage(double v) {
  if (v == 0) return "0";
  // Tested before any rounding: 85.0 prints as "85", whereas 84.96 would print as "85.0". Averages
  // from GroupScoreReportRows already have one decimal at most, so the format below does not
  // change them.
  if (v == std::trunc(v)) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string WriteScoreReportCSV(const ScoreReport& r) {
  csv::Writer w({.crlf = false});
  w.WriteRow({"班级", "试卷名称", "试卷编号", "考试时间", "测试人次", "参考人数", "试卷总分",
              "平均分", "最高分", "最低分", "及格线", "及格人数", "不及格人数"});
  // A missing extreme becomes an empty cell, which keeps it apart from a real score of 0.
  const auto opt = [](const std::optional<int64_t>& v) {
    return v ? std::to_string(*v) : std::string();
  };
  // Counted from 0, so this is the third column, 试卷编号. It has to follow if the columns are
  // reordered, as do the cells below, which match the headers by position only.
  const csv::TextColumns paper_no = {2};  // written so that a spreadsheet keeps it as text
  for (const ScoreReportRow& row : r.rows) {
    w.WriteRow(
        std::vector<std::string>{
            row.class_name, row.paper_name, row.paper_no,
            row.exam_time ? text::FormatRFC3339(*row.exam_time) : std::string(),
            std::to_string(row.attempt_count), std::to_string(row.examined_count),
            std::to_string(row.paper_total_score), FormatScoreAverage(row.avg_score),
            opt(row.max_score), opt(row.min_score), std::to_string(row.pass_line),
            std::to_string(row.pass_count), std::to_string(row.fail_count)},
        paper_no);
  }
  return w.Take();
}

}  // namespace orvella::examanalytics
