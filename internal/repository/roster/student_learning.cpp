/*
 * Builds what a student sees of their own learning: experiments, grades, submission details,
 * textbook progress and open tasks. A student is given as an identity ID. Submissions are reached
 * through the ownership query, and textbook progress through the active roster rows of that
 * identity. The main reads throw NotFound when something is absent or not the student's, whereas
 * secondary parts that fail are reported to SkipStep and left out, so that one bad part does not
 * cost the whole answer. Most rows are read by column position, so a SELECT list and the code that
 * reads it must change together.
 */
#include "internal/repository/roster/student_learning.h"

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/roster/step_markers.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/repository/roster/lesson_roster.h"
#include "internal/repository/roster/submission_owner.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kUnnamed = "未命名实验";

// Builds an SQL expression for the whole seconds between two column expressions: 90.7 seconds
// gives 90, and an end before the start gives 0. With either time missing no CASE branch applies
// and the result is NULL, which keeps an unknown duration apart from a zero one.
std::string Duration(const std::string& start, const std::string& end) {
  return "CASE WHEN " + start + " IS NOT NULL AND " + end +
         " IS NOT NULL THEN GREATEST(0, trunc(EXTRACT(EPOCH FROM " + end + " - " + start +
         ")))::bigint END";
}

// The text is built on first use and then shared. It ends in a blank so that a SELECT can be
// appended directly; the callers read the relation "mine" and bind the student identity as $1.
const std::string& OwnedCTE() {
  static const std::string kSQL = StudentSubmissionsCTE(true) + " ";
  return kSQL;
}

// A JSON column read for the store's own decisions; null when NULL or not JSON.
ojson ParseJSON(const pg::Field& f) {
  if (f.is_null()) return nullptr;
  // The last argument turns exceptions off, so malformed text comes back as a discarded value and
  // can be mapped to null.
  ojson j = ojson::parse(f.c_str(), nullptr, false);
  return j.is_discarded() ? ojson(nullptr) : j;
}

// Merges two sources into one entry per experiment: the assignments of the student's active
// classes, then the student's own submissions. The index holds positions in items instead of
// pointers, because push_back may move the elements.
std::vector<StudentLearningExperiment> StudentExperiments(Store& store, int64_t identity_id) {
  std::vector<StudentLearningExperiment> items;
  std::map<int64_t, size_t> index;
  pg::Result assigned = store.pool.Query(
      "SELECT a.experiment_id, COALESCE(e.name, ''), COALESCE(e.subject, ''), a.lesson_plan_id,"
      " COALESCE(lp.name, ''), oc.name, a.sort_order"
      " FROM class_experiment_assignments a"
      " JOIN org_classes oc ON oc.id = a.org_class_id"
      " LEFT JOIN experiments e ON e.id = a.experiment_id"
      " LEFT JOIN lesson_plans lp ON lp.id = a.lesson_plan_id"
      " WHERE a.org_class_id IN (SELECT os.org_class_id FROM org_students os"
      "  WHERE os.student_identity_id = $1 AND os.is_active)"
      " ORDER BY a.sort_order, a.id",
      identity_id);
  for (const pg::Row& r : assigned) {
    int64_t experiment_id = r[0].as<int64_t>();
    std::string class_name = r[5].as<std::string>();
    int64_t sort_order = r[6].as<int64_t>();
    auto it = index.find(experiment_id);
    if (it == index.end()) {
      StudentLearningExperiment item;
      item.experiment_id = experiment_id;
      item.experiment_name = r[1].as<std::string>();
      item.subject = r[2].as<std::string>();
      item.source = "assignment";
      item.status = "assigned";
      if (!r[3].is_null()) {
        item.lesson_plan_id = r[3].as<int64_t>();
        item.lesson_plan_name = r[4].as<std::string>();
      }
      item.org_class_name = class_name;
      item.sort_order = sort_order;
      index.emplace(experiment_id, items.size());
      items.push_back(std::move(item));
      continue;
    }
    // The experiment is also assigned to another of the student's classes. The first assignment
    // that has a lesson plan decides the plan, and later rows fill it in only if it is still
    // missing.
    StudentLearningExperiment& item = items[it->second];
    if (!item.lesson_plan_id && !r[3].is_null()) {
      item.lesson_plan_id = r[3].as<int64_t>();
      item.lesson_plan_name = r[4].as<std::string>();
    }
    item.sort_order = std::min(item.sort_order, sort_order);
    if (item.org_class_name.find(class_name) == std::string::npos) {
      item.org_class_name += "、" + class_name;
    }
  }

  // The student's latest own submission per experiment; candidate links are not followed.
  pg::Result progress = store.pool.Query(
      "SELECT p.experiment_id, p.id, p.status, p.score, e.id, COALESCE(e.name, ''),"
      " COALESCE(e.subject, '')"
      " FROM (SELECT DISTINCT ON (s.experiment_id) s.experiment_id, b.id, b.status,"
      "  COALESCE(b.final_score, b.score) AS score"
      "  FROM submissions b JOIN sessions s ON s.id = b.session_id"
      "  WHERE b.student_identity_id = $1 AND s.experiment_id IS NOT NULL"
      "  ORDER BY s.experiment_id, b.updated_at DESC, b.id DESC) p"
      " LEFT JOIN experiments e ON e.id = p.experiment_id"
      " ORDER BY p.experiment_id",
      identity_id);
  for (const pg::Row& r : progress) {
    int64_t experiment_id = r[0].as<int64_t>();
    auto it = index.find(experiment_id);
    StudentLearningExperiment* item = nullptr;
    if (it == index.end()) {
      // A submission alone does not bring back a deleted experiment. An assigned one stays in the
      // list even then, with an empty name from the first query.
      if (r[4].is_null()) continue;  // the experiment is gone
      StudentLearningExperiment fresh;
      fresh.experiment_id = experiment_id;
      fresh.experiment_name = r[5].as<std::string>();
      fresh.subject = r[6].as<std::string>();
      fresh.source = "record";
      fresh.status = "assigned";
      index.emplace(experiment_id, items.size());
      items.push_back(std::move(fresh));
      // The pointer into items stays valid because nothing more is added during this pass of the
      // loop.
      item = &items.back();
    } else {
      item = &items[it->second];
      if (item->source == "assignment") item->source = "both";
    }
    item->latest_submission_id = r[1].as<int64_t>();
    if (!r[3].is_null()) item->latest_score = r[3].as<int64_t>();
    std::string status = r[2].as<std::string>();
    // A score is enough to show the experiment as completed, even when the submission's status is
    // neither submitted nor reviewed.
    item->status = item->latest_score || status == "submitted" || status == "reviewed"
                       ? "completed"
                       : "in_progress";
  }
  // Both sources are ordered together here. The experiment ID settles equal sort orders, so the
  // result does not depend on which source an entry came from.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a.sort_order != b.sort_order ? a.sort_order < b.sort_order
                                        : a.experiment_id < b.experiment_id;
  });
  return items;
}

std::string Trimmed(const std::string& s) { return std::string(text::TrimSpace(s)); }

// Returns nothing when the plan no longer exists. The indexes below follow the SELECT list, so a
// new column is best added at its end.
std::optional<LessonPlanBrief> LessonPlanOf(Store& store, int64_t plan_id) {
  pg::Result rows = store.pool.Query(
      "SELECT id, name, subject, grade_level, summary, status, is_sample, design_type,"
      " experiment_id, sections_json::text, created_by, " +
          pg::Micros("published_at") + ", " + pg::Micros("created_at") + ", " +
          pg::Micros("updated_at") + " FROM lesson_plans WHERE id = $1",
      plan_id);
  if (rows.empty()) return std::nullopt;
  const pg::Row& r = rows[0];
  LessonPlanBrief p;
  p.id = r[0].as<int64_t>();
  p.name = r[1].as<std::string>();
  p.subject = r[2].as<std::string>();
  p.grade_level = r[3].as<std::string>();
  p.summary = r[4].as<std::string>();
  p.status = r[5].as<std::string>();
  if (!r[6].is_null()) p.is_sample = r[6].as<bool>();
  p.design_type = pg::OptText(r[7]);
  p.experiment_id = pg::OptInt(r[8]);
  p.sections_json = r[9].as<std::string>();
  p.created_by = pg::OptInt(r[10]);
  p.published_at = pg::OptTime(r[11]);
  p.created_at = pg::Time(r[12]);
  p.updated_at = pg::Time(r[13]);
  return p;
}

}  // namespace

// The submission's step markers; an exam submission without any first gets one marker per step
// of the exam's experiment, the exam's length shared out evenly (the session's real length when
// it has one).
std::vector<StepMarker> EnsureStepMarkers(Store& store, int64_t submission_id) {
  std::vector<StepMarker> markers = ListStepMarkers(store, submission_id);
  // Stored markers are returned as they are; the steps below run only for a submission that has
  // none.
  if (!markers.empty()) return markers;
  // The inner joins double as the exam test: a session without an exam slot, task or experiment
  // gives no row, and the submission then simply has no markers. The measured length is NULL
  // unless the session ended after it started.
  pg::Result rows = store.pool.Query(
      "SELECT e.steps_json::text, t.duration_minutes,"
      " CASE WHEN s.started_at IS NOT NULL AND s.ended_at > s.started_at"
      "  THEN floor(EXTRACT(EPOCH FROM s.ended_at - s.started_at) * 1000)::bigint END"
      " FROM submissions b JOIN sessions s ON s.id = b.session_id"
      " JOIN exam_slots sl ON sl.id = " +
          ExamSlotOfSession("s.id") +
          " JOIN exam_tasks t ON t.id = sl.exam_task_id"
          " JOIN experiments e ON e.id = t.experiment_id"
          " WHERE b.id = $1",
      submission_id);
  if (rows.empty()) return markers;
  ojson steps = ParseJSON(rows[0][0]);
  // Besides rejecting unusable step data, this keeps the division by count below from dividing by
  // zero.
  if (!steps.is_array() || steps.empty()) return markers;
  // Milliseconds. The planned length applies first, the measured one replaces it when known, and
  // one minute per step is the last resort.
  int64_t total = rows[0][1].as<int64_t>(0) * 60000;
  if (!rows[0][2].is_null()) total = rows[0][2].as<int64_t>();
  const auto count = static_cast<int64_t>(steps.size());
  if (total <= 0) total = count * 60000;
  // Integer division: 10 minutes over 3 steps gives 200000 ms each, while over 7 steps it gives
  // 85714 ms and leaves the last 2 ms uncovered. A total shorter than one millisecond per step
  // would give 0, so a minute is used instead.
  int64_t step_ms = total / count;
  if (step_ms <= 0) step_ms = 60000;
  store.pool.WithTx([&](pg::Work& tx) {
    // Two first reads at once store one set: the submission row serialises them.
    tx.exec_params("SELECT 1 FROM submissions WHERE id = $1 FOR UPDATE", submission_id);
    // The check at the top of the function ran without the lock. A caller that had to wait for the
    // row looks again here and leaves the other caller's markers alone instead of adding a second
    // set.
    if (!tx.exec_params("SELECT 1 FROM submission_step_markers WHERE submission_id = $1 LIMIT 1",
                        submission_id)
             .empty()) {
      return;
    }
    for (int64_t j = 0; j < count; ++j) {
      const ojson& step = steps[static_cast<size_t>(j)];
      int64_t order = 0;
      std::string title;
      // A step that is not an object still gets a marker, with both values taken from the defaults
      // below.
      if (step.is_object()) {
        if (auto it = step.find("order"); it != step.end() && it->is_number()) {
          order = it->get<int64_t>();
        }
        if (auto it = step.find("title"); it != step.end() && it->is_string()) {
          title = it->get<std::string>();
        }
      }
      // A missing, zero or negative order becomes the 1-based position: a second step without
      // order or title is stored as 2 with the title "步骤 2".
      if (order <= 0) order = j + 1;
      if (title.empty()) title = "步骤 " + std::to_string(order);
      // Time slices follow the position in the array, not the step's own order value. With 200000
      // ms per step the second runs from 200000 to 400000, so each end is the next start.
      tx.exec_params(
          "INSERT INTO submission_step_markers (submission_id, step_order, step_title, start_ms,"
          " end_ms) VALUES ($1, $2, $3, $4, $5)",
          submission_id, order, title, step_ms * j, step_ms * (j + 1));
    }
  });
  // Reads the rows again so that the caller that inserted them and one that found them stored get
  // the same data, including what the database filled in.
  return ListStepMarkers(store, submission_id);
}

std::vector<StudentLearningExperiment> ListStudentLearningExperiments(Store& store,
                                                                      int64_t student_identity_id) {
  return StudentExperiments(store, student_identity_id);
}

// Opens the experiments that the list shows for this student, because it asks the same
// StudentExperiments. An unknown experiment and one that is not the student's both end in
// NotFound.
StudentLearningExperimentDetail GetStudentLearningExperimentDetail(Store& store,
                                                                   int64_t student_identity_id,
                                                                   int64_t experiment_id) {
  pg::Result exp = store.pool.Query(
      "SELECT id, name, subject, summary, purpose, principle FROM experiments WHERE id = $1",
      experiment_id);
  if (exp.empty()) throw NotFound();
  std::vector<StudentLearningExperiment> mine = StudentExperiments(store, student_identity_id);
  if (std::none_of(mine.begin(), mine.end(),
                   [&](const auto& i) { return i.experiment_id == experiment_id; })) {
    throw NotFound();
  }
  StudentLearningExperimentDetail d;
  d.experiment_id = exp[0][0].as<int64_t>();
  d.experiment_name = exp[0][1].as<std::string>();
  d.subject = exp[0][2].as<std::string>();
  d.summary = exp[0][3].as<std::string>();
  d.purpose = exp[0][4].as<std::string>();
  d.principle = exp[0][5].as<std::string>();
  // Uses the same order as the assignment query of the list, so the detail shows the plan that the
  // list names: the first assignment that has one.
  pg::Result plan_id = store.pool.Query(
      "SELECT a.lesson_plan_id FROM class_experiment_assignments a"
      " WHERE a.experiment_id = $2 AND a.lesson_plan_id IS NOT NULL"
      "  AND a.org_class_id IN (SELECT os.org_class_id FROM org_students os"
      "   WHERE os.student_identity_id = $1 AND os.is_active)"
      " ORDER BY a.sort_order, a.id LIMIT 1",
      student_identity_id, experiment_id);
  if (!plan_id.empty()) {
    try {
      d.lesson_plan = LessonPlanOf(store, plan_id[0][0].as<int64_t>());
    } catch (const std::exception& e) {
      SkipStep("read lesson plan", e, {{"experiment_id", experiment_id}});
      // An unreadable plan is left out.
    }
  }
  return d;
}

// Covers submitted and reviewed work from lessons and exams. Other session types drop out through
// the join, and work still in progress through the status filter.
std::vector<StudentGrade> ListStudentGrades(Store& store, int64_t student_identity_id) {
  // The lateral subquery takes the newest AI result, so a submission graded several times still
  // gives one row. NULLIF turns an empty experiment name into NULL, so the placeholder covers both
  // a missing and an empty name. Rows are ordered by review time, falling back to submission,
  // session end and creation time.
  pg::Result rows = store.pool.Query(
      OwnedCTE() +
          "SELECT b.id, b.session_id, s.session_type, sl.exam_task_id, COALESCE(t.name, ''),"
          " s.experiment_id, COALESCE(NULLIF(e.name, ''), '" +
          std::string(kUnnamed) +
          "'),"
          " COALESCE(e.subject, ''), COALESCE(b.final_score, b.score), ai.total_score,"
          " b.status, " +
          pg::Micros("b.submitted_at") + ", " + pg::Micros("b.reviewed_at") + ", " +
          pg::Micros("s.started_at") + ", " + pg::Micros("s.ended_at") + ", " +
          Duration("s.started_at", "s.ended_at") +
          ", COALESCE(b.student_report, '') <> '', b.seat_no"
          " FROM mine m JOIN submissions b ON b.id = m.id"
          " JOIN sessions s ON s.id = b.session_id AND s.session_type IN ('lesson', 'exam')"
          " LEFT JOIN experiments e ON e.id = s.experiment_id"
          " LEFT JOIN exam_slots sl ON s.session_type = 'exam' AND sl.id = " +
          ExamSlotOfSession("s.id") +
          " LEFT JOIN exam_tasks t ON t.id = sl.exam_task_id"
          " LEFT JOIN LATERAL (SELECT a.total_score FROM ai_grading_results a"
          "  WHERE a.submission_id = b.id ORDER BY a.id DESC LIMIT 1) ai ON TRUE"
          " WHERE b.status IN ('submitted', 'reviewed')"
          " ORDER BY COALESCE(b.reviewed_at, b.submitted_at, s.ended_at, b.created_at) DESC,"
          "  b.id DESC",
      student_identity_id);
  std::vector<StudentGrade> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    StudentGrade g;
    g.submission_id = r[0].as<int64_t>();
    g.session_id = r[1].as<int64_t>();
    g.session_type = r[2].as<std::string>();
    // A task ID of 0 counts as no exam task, the same as NULL.
    if (!r[3].is_null() && r[3].as<int64_t>() != 0) g.exam_task_id = r[3].as<int64_t>();
    g.exam_task_name = r[4].as<std::string>();
    g.experiment_id = pg::Int(r[5]);
    g.experiment_name = r[6].as<std::string>();
    g.subject = r[7].as<std::string>();
    g.score = pg::OptInt(r[8]);
    g.ai_score = pg::OptInt(r[9]);
    g.status = r[10].as<std::string>();
    g.submitted_at = pg::OptTime(r[11]);
    g.reviewed_at = pg::OptTime(r[12]);
    g.started_at = pg::OptTime(r[13]);
    g.ended_at = pg::OptTime(r[14]);
    g.duration_seconds = pg::OptInt(r[15]);
    g.has_report = r[16].as<bool>();
    g.seat_no = r[17].as<std::string>();
    out.push_back(std::move(g));
  }
  return out;
}

// IDs below 1 are refused without a query. This matters for the identity, since resolving a
// student without a usable ID-card number gives 0, and such a student must own nothing. EXISTS
// always returns one row, so reading the first one is fine.
bool SubmissionOwnedByStudent(Store& store, int64_t submission_id, int64_t student_identity_id) {
  if (student_identity_id <= 0 || submission_id <= 0) return false;
  return store.pool
      .QueryRow(OwnedCTE() + "SELECT EXISTS (SELECT 1 FROM mine WHERE id = $2)",
                student_identity_id, submission_id)[0]
      .as<bool>();
}

// Collects the submission, its files, step markers, exam answers, quizzes and session events.
// Ownership is checked before anything is read, and a submission of another student gives the same
// NotFound as a missing one.
StudentSubmissionDetail GetStudentSubmissionDetail(Store& store, int64_t student_identity_id,
                                                   int64_t submission_id) {
  if (!SubmissionOwnedByStudent(store, submission_id, student_identity_id)) throw NotFound();
  // Uses the same joins as ListStudentGrades but filters neither by status nor by session type, so
  // a submission still in progress can be opened too.
  pg::Result rows = store.pool.Query(
      "SELECT b.id, b.session_id, s.session_type, s.title, s.experiment_id,"
      " COALESCE(NULLIF(e.name, ''), '" +
          std::string(kUnnamed) +
          "'), COALESCE(e.subject, ''),"
          " sl.exam_task_id, COALESCE(t.name, ''), b.seat_no, b.device_id, b.status,"
          " COALESCE(b.final_score, b.score), ai.total_score, b.review_comment, " +
          pg::Micros("b.submitted_at") + ", " + pg::Micros("b.reviewed_at") + ", " +
          pg::Micros("s.started_at") + ", " + pg::Micros("s.ended_at") + ", " +
          pg::Micros("b.practice_started_at") + ", " + Duration("s.started_at", "s.ended_at") +
          ", COALESCE(b.student_report, ''), " + pg::Micros("b.student_report_at") +
          ", b.step_hint_usage::text, b.step_hint_deduct_total, b.demo_autoplay_usage::text,"
          " b.demo_autoplay_deduct_total, b.step_flow_quiz_usage::text,"
          " b.step_flow_quiz_score_total"
          " FROM submissions b JOIN sessions s ON s.id = b.session_id"
          " LEFT JOIN experiments e ON e.id = s.experiment_id"
          " LEFT JOIN exam_slots sl ON s.session_type = 'exam' AND sl.id = " +
          ExamSlotOfSession("s.id") +
          " LEFT JOIN exam_tasks t ON t.id = sl.exam_task_id"
          " LEFT JOIN LATERAL (SELECT a.total_score FROM ai_grading_results a"
          "  WHERE a.submission_id = b.id ORDER BY a.id DESC LIMIT 1) ai ON TRUE"
          " WHERE b.id = $1",
      submission_id);
  // The row can still disappear between the ownership check and this query.
  if (rows.empty()) throw NotFound();
  const pg::Row& r = rows[0];
  StudentSubmissionDetail d;
  d.submission_id = r[0].as<int64_t>();
  d.session_id = r[1].as<int64_t>();
  d.session_type = r[2].as<std::string>();
  d.session_title = r[3].as<std::string>();
  d.experiment_id = pg::Int(r[4]);
  d.experiment_name = r[5].as<std::string>();
  d.subject = r[6].as<std::string>();
  if (!r[7].is_null() && r[7].as<int64_t>() != 0) d.exam_task_id = r[7].as<int64_t>();
  d.exam_task_name = r[8].as<std::string>();
  d.seat_no = r[9].as<std::string>();
  d.device_id = r[10].as<std::string>();
  d.status = r[11].as<std::string>();
  d.score = pg::OptInt(r[12]);
  d.ai_score = pg::OptInt(r[13]);
  d.review_comment = r[14].as<std::string>();
  d.submitted_at = pg::OptTime(r[15]);
  d.reviewed_at = pg::OptTime(r[16]);
  d.started_at = pg::OptTime(r[17]);
  d.ended_at = pg::OptTime(r[18]);
  d.practice_started_at = pg::OptTime(r[19]);
  d.duration_seconds = pg::OptInt(r[20]);
  d.student_report = r[21].as<std::string>();
  d.student_report_at = pg::OptTime(r[22]);
  d.step_hint_usage = pg::OptText(r[23]);
  d.step_hint_deduct_total = pg::OptFloat(r[24]);
  d.demo_autoplay_usage = pg::OptText(r[25]);
  d.demo_autoplay_deduct_total = pg::OptFloat(r[26]);
  d.step_flow_quiz_usage = pg::OptText(r[27]);
  d.step_flow_quiz_score_total = pg::OptFloat(r[28]);

  for (const pg::Row& f : store.pool.Query(
           "SELECT id, submission_id, file_role, bucket, object_key, md5, size_bytes,"
           " content_type, md5_verified, " +
               pg::Micros("created_at") +
               " FROM submission_files WHERE submission_id = $1 ORDER BY file_role, id",
           submission_id)) {
    SubmissionFile file;
    file.id = f[0].as<int64_t>();
    file.submission_id = f[1].as<int64_t>();
    file.file_role = f[2].as<std::string>();
    file.bucket = f[3].as<std::string>();
    file.object_key = f[4].as<std::string>();
    file.md5 = f[5].as<std::string>();
    file.size_bytes = f[6].as<int64_t>();
    file.content_type = f[7].as<std::string>();
    file.md5_verified = f[8].as<bool>();
    file.created_at = pg::Time(f[9]);
    d.files.push_back(std::move(file));
  }

  // This read may write: the first look at an exam submission without markers stores a generated
  // set.
  d.step_markers = EnsureStepMarkers(store, submission_id);

  if (d.session_type == "exam") {
    // Answers are kept by session and device, not by submission. The newest submitted set is
    // taken; NULLS LAST is needed because PostgreSQL puts NULL first in descending order.
    pg::Result answers = store.pool.Query(
        "SELECT answers_json::text FROM session_exam_answers"
        " WHERE session_id = $1 AND device_id = $2 AND status = 'submitted'"
        " ORDER BY submitted_at DESC NULLS LAST, id DESC LIMIT 1",
        d.session_id, d.device_id);
    if (!answers.empty()) d.exam_answers = pg::Text(answers[0][0]);
  }
  // These two take the submission ID alone and do not look at its owner; the check at the top of
  // this method covers them.
  d.class_quizzes = ListClassQuizItemsForSubmission(store, submission_id);
  d.session_events = ListSessionEventsForSubmission(store, submission_id);
  return d;
}

// Quiz responses carry no submission ID in this query, so they are matched within the session by
// the student's seat or device. An unknown submission gives an empty list.
std::vector<ClassQuizItem> ListClassQuizItemsForSubmission(Store& store, int64_t submission_id) {
  std::vector<ClassQuizItem> out;
  // COALESCE takes the first rule that finds a seat. A device ID starting with "live-seat:" skips
  // the first rule, and an empty seat number skips the other two, so the seat may stay NULL.
  pg::Result sub = store.pool.Query(
      // The seat: through the session's terminal row of the submission's terminal, else the
      // terminal row with its seat number, else the room's seat with that number.
      "SELECT b.session_id, b.device_id, COALESCE("
      " (SELECT d.seat_id FROM session_devices d WHERE b.device_id <> ''"
      "   AND b.device_id NOT LIKE 'live-seat:%' AND d.session_id = b.session_id"
      "   AND d.device_id = b.device_id AND d.seat_id IS NOT NULL LIMIT 1),"
      " (SELECT d.seat_id FROM session_devices d WHERE b.seat_no <> ''"
      "   AND d.session_id = b.session_id AND d.seat_no = b.seat_no AND d.seat_id IS NOT NULL"
      "   ORDER BY d.id LIMIT 1),"
      " (SELECT st.id FROM seats st JOIN sessions s ON s.id = b.session_id"
      "   WHERE b.seat_no <> '' AND st.lab_id = s.lab_id AND st.seat_no = b.seat_no"
      "   ORDER BY st.id LIMIT 1))"
      " FROM submissions b WHERE b.id = $1",
      submission_id);
  if (sub.empty()) return out;
  int64_t session_id = sub[0][0].as<int64_t>();
  std::string device_id = sub[0][1].as<std::string>();
  std::optional<int64_t> seat_id = pg::OptInt(sub[0][2]);
  // A response counts when either the seat or the device matches. Both sides are guarded: without
  // a seat the device alone decides, and an empty device ID matches nothing, otherwise responses
  // stored without a device would be handed to this student. The cast gives $2 a type, which IS
  // NOT NULL alone would not.
  pg::Result rows = store.pool.Query(
      "SELECT q.id, q.title, q.mode, r.status, " + pg::Micros("r.submitted_at") +
          ", r.answers_json::text"
          " FROM session_class_quiz_responses r"
          " JOIN session_class_quizzes q ON q.id = r.quiz_id"
          " WHERE r.session_id = $1"
          "  AND (($2::bigint IS NOT NULL AND r.seat_id = $2) OR ($3 <> '' AND r.device_id = $3))"
          " ORDER BY r.submitted_at DESC NULLS LAST, r.id DESC",
      session_id, seat_id, device_id);
  for (const pg::Row& r : rows) {
    ClassQuizItem item;
    item.quiz_id = r[0].as<int64_t>();
    item.quiz_title = r[1].as<std::string>();
    item.mode = r[2].as<std::string>();
    item.status = r[3].as<std::string>();
    item.submitted_at = pg::OptTime(r[4]);
    item.answers_json = pg::OptText(r[5]);
    // Reading can fail after some questions were already added, which is why the handler clears
    // the list: a response carries its full set of questions or none.
    try {
      for (const pg::Row& q : store.pool.Query(
               "SELECT id, sort_order, question_type, title, options_json, standard_answer::text,"
               " required FROM session_class_quiz_questions WHERE quiz_id = $1"
               " ORDER BY sort_order, id",
               item.quiz_id)) {
        item.questions.push_back(ClassQuizQuestion{
            q[0].as<int64_t>(), q[1].as<int64_t>(), q[2].as<std::string>(), q[3].as<std::string>(),
            pg::Text(q[4]), pg::OptText(q[5]), q[6].as<bool>()});
      }
    } catch (const std::exception& e) {
      SkipStep("read class quiz questions", e, {{"quiz_id", item.quiz_id}});
      item.questions.clear();  // the response is listed without its questions
    }
    out.push_back(std::move(item));
  }
  return out;
}

// Picks from the session's events those that concern the whole class and those whose payload names
// this submission, its seat or its device. The filtering happens here, after the whole session has
// been read, and keeps the order of time.
std::vector<SessionEventRow> ListSessionEventsForSubmission(Store& store, int64_t submission_id) {
  std::vector<SessionEventRow> out;
  pg::Result sub = store.pool.Query(
      "SELECT session_id, seat_no, device_id FROM submissions WHERE id = $1", submission_id);
  if (sub.empty()) return out;
  int64_t session_id = sub[0][0].as<int64_t>();
  std::string seat = Trimmed(sub[0][1].as<std::string>());
  std::string device = Trimmed(sub[0][2].as<std::string>());
  // Events of the whole class, kept without looking at the payload.
  static const std::vector<std::string_view> kAlways = {
      "session_started", "session_ended", "class_quiz_created", "class_quiz_published",
      "class_quiz_closed"};
  for (const pg::Row& r :
       store.pool.Query("SELECT id, session_id, event_type, actor_user_id, payload_json::text, " +
                            pg::Micros("created_at") +
                            " FROM session_events WHERE session_id = $1 ORDER BY created_at, id",
                        session_id)) {
    std::string type = r[2].as<std::string>();
    bool keep = std::find(kAlways.begin(), kAlways.end(), type) != kAlways.end();
    if (!keep) {
      ojson payload = ParseJSON(r[4]);
      if (payload.is_object()) {
        // Both sides are compared trimmed, so " A3 " matches "A3". An empty wanted value matches
        // nothing; otherwise a submission without a seat number would collect the events whose
        // seat number is empty as well.
        auto text_equals = [&](const char* key, const std::string& want) {
          auto it = payload.find(key);
          return !want.empty() && it != payload.end() && it->is_string() &&
                 Trimmed(it->get<std::string>()) == want;
        };
        // Compared as a number, so 42 and 42.0 both match submission 42, while the string "42"
        // does not.
        auto id = payload.find("submission_id");
        keep = text_equals("seat_no", seat) || text_equals("device_id", device) ||
               (id != payload.end() && id->is_number() && id->get<double>() == submission_id);
      }
    }
    if (!keep) continue;
    out.push_back(SessionEventRow{r[0].as<int64_t>(), r[1].as<int64_t>(), std::move(type),
                                  pg::OptInt(r[3]), pg::OptText(r[4]), pg::Time(r[5])});
  }
  return out;
}

// Ownership comes first, so a foreign submission is reported as not found. Once that has passed, a
// save that returns 0 is reported as a submission that can no longer be edited.
void UpdateStudentSubmissionReport(Store& store, int64_t student_identity_id, int64_t submission_id,
                                   const std::string& report) {
  if (!SubmissionOwnedByStudent(store, submission_id, student_identity_id)) throw NotFound();
  if (SaveSubmissionStudentReport(store, submission_id, report) == 0) {
    throw SubmissionNotEditable();
  }
}

}  // namespace orvella::repository

namespace orvella::repository {
namespace {

constexpr std::string_view kUnnamedTextbook = "未命名教材";

// An active roster row together with its class. One identity can have several, and the learning
// functions below work through them one by one.
struct Enrolment {
  int64_t org_student_id = 0;
  int64_t org_class_id = 0;
  std::string class_name;
  std::string grade;
};

// Ordered by roster row ID, which also fixes the order of the books, evidence and tasks built from
// it.
std::vector<Enrolment> ActiveEnrolments(Store& store, int64_t identity_id) {
  std::vector<Enrolment> out;
  for (const pg::Row& r :
       store.pool.Query("SELECT os.id, os.org_class_id, oc.name, oc.grade FROM org_students os"
                        " JOIN org_classes oc ON oc.id = os.org_class_id"
                        " WHERE os.student_identity_id = $1 AND os.is_active ORDER BY os.id",
                        identity_id)) {
    out.push_back(
        {r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<std::string>(), r[3].as<std::string>()});
  }
  return out;
}

struct AssignedTextbook {
  int64_t textbook_id = 0;
  std::string name;
  std::string subject_code;
};

// The outer join keeps an assignment whose textbook is missing, under the placeholder name.
// ListStudentLearningStates then throws NotFound for it, and the callers skip that textbook.
std::vector<AssignedTextbook> ClassTextbooks(Store& store, int64_t org_class_id) {
  std::vector<AssignedTextbook> out;
  for (const pg::Row& r : store.pool.Query(
           "SELECT a.textbook_id, COALESCE(NULLIF(t.name, ''), '" + std::string(kUnnamedTextbook) +
               "'), COALESCE(t.subject_code, '')"
               " FROM class_textbook_assignments a"
               " LEFT JOIN curriculum_textbooks t ON t.id = a.textbook_id"
               " WHERE a.org_class_id = $1 ORDER BY a.sort_order, a.id",
           org_class_id)) {
    out.push_back({r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<std::string>()});
  }
  return out;
}

// The type is part of the key because sections and knowledge points live in separate tables and
// can have the same number: "section:12" and "knowledge_point:12" are different nodes.
std::string StateKey(const std::string& node_type, int64_t node_id) {
  return node_type + ":" + std::to_string(node_id);
}

// The evidence of one roster row in its class, newest first.
std::vector<LearningEvidence> StudentEvidence(Store& store, int64_t org_class_id,
                                              int64_t org_student_id, int limit) {
  std::vector<LearningEvidence> out;
  for (const pg::Row& r : store.pool.Query(
           LearningEvidenceSelectSQL() + " WHERE ev.org_class_id = $1 AND ev.org_student_id = $2"
                                         " ORDER BY ev.occurred_at DESC, ev.id DESC LIMIT $3",
           org_class_id, org_student_id, limit)) {
    out.push_back(ReadLearningEvidence(r));
  }
  return out;
}

}  // namespace

// Ends after the table name so that the caller can append its own WHERE and ORDER BY. The column
// order is a contract with ReadLearningState.
std::string LearningStateSelectSQL() {
  return "SELECT id, org_class_id, org_student_id, textbook_id, semester_id, node_type,"
         " node_id, status, score, remark, source, " +
         pg::Micros("last_evidence_at") + ", " + pg::Micros("created_at") + ", " +
         pg::Micros("updated_at") + " FROM student_learning_states";
}

// Fills what the table stores. The titles and the student's name and number are not among these
// columns; ListStudentLearningStates adds them.
LearningState ReadLearningState(const pg::Row& r) {
  LearningState s;
  s.id = r[0].as<int64_t>();
  s.org_class_id = r[1].as<int64_t>();
  s.org_student_id = r[2].as<int64_t>();
  s.textbook_id = r[3].as<int64_t>();
  s.semester_id = pg::OptInt(r[4]);
  s.node_type = r[5].as<std::string>();
  s.node_id = r[6].as<int64_t>();
  s.status = r[7].as<std::string>();
  s.score = pg::OptFloat(r[8]);
  s.remark = r[9].as<std::string>();
  s.source = r[10].as<std::string>();
  s.last_evidence_at = pg::OptTime(r[11]);
  s.created_at = pg::Time(r[12]);
  s.updated_at = pg::Time(r[13]);
  return s;
}

// Callers append their conditions using the aliases ev and os. The node title is looked up by node
// type and falls back to an empty string when the event has no node, has another type, or its node
// is gone. The column order is a contract with ReadLearningEvidence.
std::string LearningEvidenceSelectSQL() {
  return "SELECT ev.id, ev.org_class_id, ev.org_student_id, ev.textbook_id, ev.semester_id,"
         " ev.node_type, ev.node_id, ev.evidence_type, ev.title, ev.detail, ev.score,"
         " ev.payload::text, " +
         pg::Micros("ev.occurred_at") + ", ev.created_by, " + pg::Micros("ev.created_at") +
         ", os.name, COALESCE(CASE ev.node_type"
         "  WHEN 'section' THEN (SELECT s.title FROM curriculum_sections s"
         "   WHERE s.id = ev.node_id)"
         "  WHEN 'knowledge_point' THEN (SELECT k.title FROM curriculum_knowledge_points k"
         "   WHERE k.id = ev.node_id) END, '')"
         " FROM learning_evidence_events ev"
         " JOIN org_students os ON os.id = ev.org_student_id";
}

// Columns 15 and 16 come from the roster join and the title lookup; the rest belong to the event
// itself. The optional reads mark the values an event may lack, such as a textbook, node or score.
LearningEvidence ReadLearningEvidence(const pg::Row& r) {
  LearningEvidence e;
  e.id = r[0].as<int64_t>();
  e.org_class_id = r[1].as<int64_t>();
  e.org_student_id = r[2].as<int64_t>();
  e.textbook_id = pg::OptInt(r[3]);
  e.semester_id = pg::OptInt(r[4]);
  e.node_type = pg::OptText(r[5]);
  e.node_id = pg::OptInt(r[6]);
  e.evidence_type = r[7].as<std::string>();
  e.title = r[8].as<std::string>();
  e.detail = r[9].as<std::string>();
  e.score = pg::OptFloat(r[10]);
  e.payload_json = pg::OptText(r[11]);
  e.occurred_at = pg::Time(r[12]);
  e.created_by = pg::OptInt(r[13]);
  e.created_at = pg::Time(r[14]);
  e.student_name = r[15].as<std::string>();
  e.node_title = r[16].as<std::string>();
  return e;
}

// One enabled knowledge point in an enabled unit is enough to track the whole textbook by
// knowledge points; without any it is tracked by sections. Enabling the first point of a textbook
// therefore switches which nodes and stored states are shown.
std::string ResolveLearningNodeMode(Store& store, int64_t textbook_id) {
  const bool by_points = store.pool
                             .QueryRow(
                                 "SELECT EXISTS (SELECT 1 FROM curriculum_knowledge_points k"
                                 " JOIN curriculum_units u ON u.id = k.chapter_id"
                                 " WHERE u.textbook_id = $1 AND u.enabled AND k.enabled)",
                                 textbook_id)[0]
                             .as<bool>();
  return by_points ? "knowledge_point" : "section";
}

// Lists enabled nodes of enabled units in teaching order. The table name is one of two constants,
// so node_type itself does not enter the SQL; a value other than "knowledge_point" reads sections,
// yet the nodes carry it as passed. Pass the result of ResolveLearningNodeMode.
std::vector<LearningNode> ListLearningNodes(Store& store, int64_t textbook_id,
                                            const std::string& node_type) {
  const std::string node_table =
      node_type == "knowledge_point" ? "curriculum_knowledge_points" : "curriculum_sections";
  std::vector<LearningNode> out;
  for (const pg::Row& n :
       store.pool.Query("SELECT n.id, n.title, u.title, n.seq, u.seq FROM " + node_table +
                            " n JOIN curriculum_units u ON u.id = n.chapter_id"
                            " WHERE u.textbook_id = $1 AND u.enabled AND n.enabled"
                            " ORDER BY u.sort_order, u.seq, n.sort_order, n.seq, n.id",
                        textbook_id)) {
    out.push_back(LearningNode{node_type, n[0].as<int64_t>(), n[1].as<std::string>(),
                               n[2].as<std::string>(), n[3].as<int64_t>(), n[4].as<int64_t>()});
  }
  return out;
}

// The highest ID wins if several semesters are marked current. Having none and failing to read
// them both give an empty value, with which the callers then look for states stored without a
// semester.
std::optional<int64_t> GetCurrentSemesterID(Store& store) {
  try {
    pg::Result r = store.pool.Query(
        "SELECT id FROM school_semesters WHERE is_current ORDER BY id DESC LIMIT 1");
    if (r.empty()) return std::nullopt;
    return r[0][0].as<int64_t>();
  } catch (const std::exception& e) {
    SkipStep("read current semester", e);
    return std::nullopt;
  }
}

// Returns one state per current node of the textbook, stored or made up as "not_started", so the
// size of the result is the number of nodes. Throws NotFound when the roster row is not in the
// given class or the textbook does not exist.
std::vector<LearningState> ListStudentLearningStates(Store& store, int64_t org_class_id,
                                                     int64_t org_student_id, int64_t textbook_id,
                                                     std::optional<int64_t> semester_id) {
  pg::Result student = store.pool.Query(
      "SELECT name, student_no FROM org_students WHERE id = $1 AND org_class_id = $2",
      org_student_id, org_class_id);
  if (student.empty()) throw NotFound();
  pg::Result textbook =
      store.pool.Query("SELECT name FROM curriculum_textbooks WHERE id = $1", textbook_id);
  if (textbook.empty()) throw NotFound();
  const std::string node_type = ResolveLearningNodeMode(store, textbook_id);
  const std::vector<LearningNode> nodes = ListLearningNodes(store, textbook_id, node_type);

  std::map<std::string, LearningState> stored;
  // IS NOT DISTINCT FROM lets an empty semester match rows whose semester is NULL, which a plain
  // equals sign would not. Rows arrive by ascending ID, so the latest one stays in the map if a
  // node occurs twice.
  for (const pg::Row& r :
       store.pool.Query(LearningStateSelectSQL() +
                            " WHERE org_student_id = $1 AND textbook_id = $2"
                            "  AND semester_id IS NOT DISTINCT FROM $3::bigint ORDER BY id",
                        org_student_id, textbook_id, semester_id)) {
    LearningState s = ReadLearningState(r);
    std::string key = StateKey(s.node_type, s.node_id);
    stored[key] = std::move(s);
  }

  // The database's clock, read once, gives the made-up states the same time and keeps them
  // comparable with stored ones.
  const pg::TimePoint now = pg::Time(store.pool.QueryRow("SELECT " + pg::Micros("now()"))[0]);
  const std::string textbook_name = textbook[0][0].as<std::string>();
  std::vector<LearningState> out;
  out.reserve(nodes.size());
  // The nodes drive the loop, so stored states of a disabled node, or of the node type no longer
  // in use, are left out and do not count in the rates.
  for (const LearningNode& n : nodes) {
    const int64_t node_id = n.node_id;
    LearningState state;
    if (auto it = stored.find(StateKey(node_type, node_id)); it != stored.end()) {
      state = it->second;
    } else {
      // ID 0 marks a state that has no row yet.
      state.id = 0;
      state.org_class_id = org_class_id;
      state.org_student_id = org_student_id;
      state.textbook_id = textbook_id;
      state.semester_id = semester_id;
      state.node_type = node_type;
      state.node_id = node_id;
      state.status = "not_started";
      state.remark = "";
      state.source = "system";
      state.created_at = now;
      state.updated_at = now;
    }
    // Names are set for stored and made-up states alike, from the node list and the two checks
    // above.
    state.node_title = n.node_title;
    state.unit_title = n.unit_title;
    state.textbook_name = textbook_name;
    state.student_name = student[0][0].as<std::string>();
    state.student_no = student[0][1].as<std::string>();
    out.push_back(std::move(state));
  }
  return out;
}

// Builds a book for each textbook of the student's active classes, followed by the evidence of
// each enrolment. Without a semester the current one is used, and the result says which was
// applied. A textbook list, textbook or evidence list that cannot be read is skipped.
StudentSelfLearning ListStudentSelfLearning(Store& store, int64_t student_identity_id,
                                            std::optional<int64_t> semester_id) {
  if (!semester_id) semester_id = GetCurrentSemesterID(store);
  std::vector<Enrolment> enrolments = ActiveEnrolments(store, student_identity_id);
  StudentSelfLearning out;
  for (const Enrolment& en : enrolments) {
    std::vector<AssignedTextbook> textbooks;
    try {
      textbooks = ClassTextbooks(store, en.org_class_id);
    } catch (const std::exception& e) {
      SkipStep("read class textbooks", e, {{"org_class_id", en.org_class_id}});
      continue;
    }
    for (const AssignedTextbook& tb : textbooks) {
      std::vector<LearningState> states;
      try {
        states = ListStudentLearningStates(store, en.org_class_id, en.org_student_id,
                                           tb.textbook_id, semester_id);
      } catch (const std::exception& e) {
        SkipStep("read learning states", e,
                 {{"org_class_id", en.org_class_id}, {"textbook_id", tb.textbook_id}});
        continue;
      }
      // Mastered nodes count as covered too. With 10 nodes, 3 mastered and 2 in another started
      // status, coverage is 5 / 10 = 0.5 and mastery 3 / 10 = 0.3.
      int64_t mastered = 0;
      int64_t covered = 0;
      for (const LearningState& s : states) {
        if (s.status == "mastered") ++mastered;
        if (s.status != "not_started") ++covered;
      }
      double count = static_cast<double>(states.size());
      LearningBook book;
      book.org_class_id = en.org_class_id;
      book.class_name = en.class_name;
      book.grade = en.grade;
      book.org_student_id = en.org_student_id;
      book.textbook_id = tb.textbook_id;
      book.textbook_name = tb.name;
      book.subject_code = tb.subject_code;
      book.node_count = static_cast<int64_t>(states.size());
      book.mastered = mastered;
      // A textbook without nodes gets rates of 0 instead of a division by zero. The counts are
      // taken before states is moved into the book below.
      book.coverage_rate = count > 0 ? covered / count : 0.0;
      book.mastery_rate = count > 0 ? mastered / count : 0.0;
      book.states = std::move(states);
      out.books.push_back(std::move(book));
    }
  }
  // Runs apart from the textbook loop, so an enrolment whose textbooks could not be read still
  // gets its evidence. Up to 80 events per enrolment are added one enrolment after the other, so
  // with several classes the whole list is not in time order.
  for (const Enrolment& en : enrolments) {
    try {
      for (LearningEvidence& e : StudentEvidence(store, en.org_class_id, en.org_student_id, 80)) {
        out.evidence.push_back(std::move(e));
      }
    } catch (const std::exception& e) {
      SkipStep("read learning evidence", e, {{"org_class_id", en.org_class_id}});
      // this enrolment's evidence is left out
    }
  }
  out.semester_id = semester_id;
  return out;
}

// Collects two kinds of open work per active enrolment: nodes marked "remedial" in the current
// semester and the active quizzes of running lessons. An identity below 1 is an error here, not an
// empty answer.
StudentPendingLearning ListStudentPendingLearning(Store& store, int64_t student_identity_id) {
  if (student_identity_id < 1) throw std::runtime_error("identity required");
  std::vector<Enrolment> enrolments = ActiveEnrolments(store, student_identity_id);
  std::optional<int64_t> semester_id = GetCurrentSemesterID(store);
  StudentPendingLearning out;
  for (const Enrolment& en : enrolments) {
    std::vector<AssignedTextbook> textbooks;
    try {
      textbooks = ClassTextbooks(store, en.org_class_id);
    } catch (const std::exception& e) {
      SkipStep("read class textbooks", e, {{"org_class_id", en.org_class_id}});
      // Carries on with no textbooks instead of leaving this enrolment, because its quizzes are
      // still to be read below.
      textbooks.clear();
    }
    for (const AssignedTextbook& tb : textbooks) {
      try {
        // The states are complete before the first node is added, so a textbook that fails to read
        // leaves none of its nodes behind.
        for (const LearningState& s : ListStudentLearningStates(
                 store, en.org_class_id, en.org_student_id, tb.textbook_id, semester_id)) {
          if (s.status != "remedial") continue;
          out.remedial_nodes.push_back(RemedialNode{en.org_class_id, en.class_name, en.grade,
                                                    tb.textbook_id, tb.name, s.node_type, s.node_id,
                                                    s.node_title, s.unit_title});
        }
      } catch (const std::exception& e) {
        SkipStep("read remedial nodes", e,
                 {{"org_class_id", en.org_class_id}, {"textbook_id", tb.textbook_id}});
        // this textbook is skipped
      }
    }
    // The class is matched by its grade and name, not by its ID, because those are what the lesson
    // condition receives as $1 and $2. Up to 20 quizzes are taken per enrolment, the latest
    // published first and those without a publication time last.
    try {
      // The running lessons held for the class.
      pg::Result rows = store.pool.Query(
          "SELECT q.id, q.session_id, q.title, q.mode, s.title, s.grade, s.class_name, " +
              pg::Micros("q.published_at") +
              ", (SELECT COUNT(*) FROM session_class_quiz_questions qq WHERE qq.quiz_id = q.id)"
              " FROM session_class_quizzes q JOIN sessions s ON s.id = q.session_id"
              " WHERE q.status = 'active' AND s.session_type = 'lesson' AND s.status = 'running'"
              "  AND " +
              LessonHeldForClassSQL("s", "$1", "$2") +
              " ORDER BY q.published_at DESC NULLS LAST, q.id DESC LIMIT 20",
          en.grade, en.class_name);
      for (const pg::Row& r : rows) {
        out.pending_quizzes.push_back(
            PendingQuiz{r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<std::string>(),
                        r[3].as<std::string>(), r[4].as<std::string>(), r[5].as<std::string>(),
                        r[6].as<std::string>(), pg::OptTime(r[7]), r[8].as<int64_t>()});
      }
    } catch (const std::exception& e) {
      SkipStep("read pending quizzes", e, {{"org_class_id", en.org_class_id}});
      // this class's quizzes are skipped
    }
  }
  return out;
}

}  // namespace orvella::repository
