#include "internal/repository/roster/student_learning.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/text/text.h"
#include "internal/repository/roster/submission_owner.h"
#include "internal/repository/core/query_builder.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kUnnamed = "未命名实验";

std::string Duration(const std::string& start, const std::string& end) {
  return "CASE WHEN " + start + " IS NOT NULL AND " + end +
         " IS NOT NULL THEN GREATEST(0, trunc(EXTRACT(EPOCH FROM " + end + " - " + start +
         ")))::bigint END";
}

const std::string& OwnedCTE() {
  static const std::string kSQL = StudentSubmissionsCTE(true) + " ";
  return kSQL;
}

ojson RawJSON(const pqxx::field& f) {
  if (f.is_null()) return nullptr;
  ojson j = ojson::parse(f.c_str(), nullptr, false);
  return j.is_discarded() ? ojson(nullptr) : j;
}

void PutText(ojson& j, const char* key, const pqxx::field& f) {
  if (!f.is_null()) j[key] = f.as<std::string>();
}
void PutInt(ojson& j, const char* key, const pqxx::field& f) {
  if (!f.is_null()) j[key] = f.as<int64_t>();
}

// Usage JSON and totals copied from the submission, each left out when empty or 0.
void PutUsage(ojson& j, const char* key, const pqxx::field& f) {
  if (f.is_null()) return;
  ojson v = RawJSON(f);
  if (v.is_null() || (v.is_structured() && v.empty())) return;
  j[key] = std::move(v);
}
void PutTotal(ojson& j, const char* key, const pqxx::field& f) {
  if (f.is_null()) return;
  double v = f.as<double>();
  if (v != 0) j[key] = v;
}

struct ExperimentItem {
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::string subject;
  std::string source;
  std::string status;
  std::optional<int64_t> lesson_plan_id;
  std::string lesson_plan_name;
  std::string org_class_name;
  std::optional<int64_t> latest_submission_id;
  std::optional<int64_t> latest_score;
  int64_t sort_order = 0;
};

std::vector<ExperimentItem> StudentExperiments(Store& store, int64_t identity_id) {
  std::vector<ExperimentItem> items;
  std::map<int64_t, size_t> index;
  pqxx::result assigned = store.pool.Query(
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
  for (const pqxx::row& r : assigned) {
    int64_t experiment_id = r[0].as<int64_t>();
    std::string class_name = r[5].as<std::string>();
    int64_t sort_order = r[6].as<int64_t>();
    auto it = index.find(experiment_id);
    if (it == index.end()) {
      ExperimentItem item;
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
    ExperimentItem& item = items[it->second];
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
  pqxx::result progress = store.pool.Query(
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
  for (const pqxx::row& r : progress) {
    int64_t experiment_id = r[0].as<int64_t>();
    auto it = index.find(experiment_id);
    ExperimentItem* item = nullptr;
    if (it == index.end()) {
      if (r[4].is_null()) continue;  // the experiment is gone
      ExperimentItem fresh;
      fresh.experiment_id = experiment_id;
      fresh.experiment_name = r[5].as<std::string>();
      fresh.subject = r[6].as<std::string>();
      fresh.source = "record";
      fresh.status = "assigned";
      index.emplace(experiment_id, items.size());
      items.push_back(std::move(fresh));
      item = &items.back();
    } else {
      item = &items[it->second];
      if (item->source == "assignment") item->source = "both";
    }
    item->latest_submission_id = r[1].as<int64_t>();
    if (!r[3].is_null()) item->latest_score = r[3].as<int64_t>();
    std::string status = r[2].as<std::string>();
    item->status = item->latest_score || status == "submitted" || status == "reviewed"
                       ? "completed"
                       : "in_progress";
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a.sort_order != b.sort_order ? a.sort_order < b.sort_order
                                        : a.experiment_id < b.experiment_id;
  });
  return items;
}

ojson ItemJSON(const ExperimentItem& item) {
  ojson j;
  j["experiment_id"] = item.experiment_id;
  j["experiment_name"] = item.experiment_name;
  j["subject"] = item.subject;
  j["source"] = item.source;
  j["status"] = item.status;
  if (item.lesson_plan_id) j["lesson_plan_id"] = *item.lesson_plan_id;
  j["lesson_plan_name"] = item.lesson_plan_name;
  j["org_class_name"] = item.org_class_name;
  if (item.latest_submission_id) j["latest_submission_id"] = *item.latest_submission_id;
  if (item.latest_score) j["latest_score"] = *item.latest_score;
  j["sort_order"] = item.sort_order;
  return j;
}

std::string Trimmed(const std::string& s) { return std::string(text::TrimSpace(s)); }

ojson MarkersOf(Store& store, int64_t submission_id) {
  ojson markers = ojson::array();
  for (const pqxx::row& m : store.pool.Query(
           "SELECT id, submission_id, step_order, step_title, start_ms, end_ms"
           " FROM submission_step_markers WHERE submission_id = $1 ORDER BY step_order, id",
           submission_id)) {
    markers.push_back(ojson{{"id", m[0].as<int64_t>()},
                            {"submission_id", m[1].as<int64_t>()},
                            {"step_order", m[2].as<int64_t>()},
                            {"step_title", m[3].as<std::string>()},
                            {"start_ms", m[4].as<int64_t>()},
                            {"end_ms", m[5].as<int64_t>()}});
  }
  return markers;
}

// The submission's step markers; an exam submission without any first gets one marker per step
// of the exam's experiment, the exam's length shared out evenly (the session's real length when
// it has one).
ojson EnsureStepMarkers(Store& store, int64_t submission_id) {
  ojson markers = MarkersOf(store, submission_id);
  if (!markers.empty()) return markers;
  pqxx::result rows = store.pool.Query(
      "SELECT e.steps_json::text, t.duration_minutes,"
      " CASE WHEN s.started_at IS NOT NULL AND s.ended_at > s.started_at"
      "  THEN floor(EXTRACT(EPOCH FROM s.ended_at - s.started_at) * 1000)::bigint END"
      " FROM submissions b JOIN sessions s ON s.id = b.session_id"
      " JOIN exam_slots sl ON sl.id = " + FirstSlotOf("s.id") +
          " JOIN exam_tasks t ON t.id = sl.exam_task_id"
          " JOIN experiments e ON e.id = t.experiment_id"
          " WHERE b.id = $1",
      submission_id);
  if (rows.empty()) return markers;
  ojson steps = RawJSON(rows[0][0]);
  if (!steps.is_array() || steps.empty()) return markers;
  int64_t total = rows[0][1].as<int64_t>(0) * 60000;
  if (!rows[0][2].is_null()) total = rows[0][2].as<int64_t>();
  const auto count = static_cast<int64_t>(steps.size());
  if (total <= 0) total = count * 60000;
  int64_t step_ms = total / count;
  if (step_ms <= 0) step_ms = 60000;
  store.pool.WithTx([&](pqxx::work& tx) {
    // Two first reads at once store one set: the submission row serialises them.
    tx.exec_params("SELECT 1 FROM submissions WHERE id = $1 FOR UPDATE", submission_id);
    if (!tx.exec_params("SELECT 1 FROM submission_step_markers WHERE submission_id = $1 LIMIT 1",
                        submission_id)
             .empty()) {
      return;
    }
    for (int64_t j = 0; j < count; ++j) {
      const ojson& step = steps[static_cast<size_t>(j)];
      int64_t order = 0;
      std::string title;
      if (step.is_object()) {
        if (auto it = step.find("order"); it != step.end() && it->is_number()) {
          order = it->get<int64_t>();
        }
        if (auto it = step.find("title"); it != step.end() && it->is_string()) {
          title = it->get<std::string>();
        }
      }
      if (order <= 0) order = j + 1;
      if (title.empty()) title = "步骤 " + std::to_string(order);
      tx.exec_params(
          "INSERT INTO submission_step_markers (submission_id, step_order, step_title, start_ms,"
          " end_ms) VALUES ($1, $2, $3, $4, $5)",
          submission_id, order, title, step_ms * j, step_ms * (j + 1));
    }
  });
  return MarkersOf(store, submission_id);
}

}  // namespace

ojson ListStudentLearningExperiments(Store& store, int64_t student_identity_id) {
  ojson out = ojson::array();
  for (const ExperimentItem& item : StudentExperiments(store, student_identity_id)) {
    out.push_back(ItemJSON(item));
  }
  return out;
}

ojson GetStudentLearningExperimentDetail(Store& store, int64_t student_identity_id,
                                         int64_t experiment_id) {
  pqxx::result exp = store.pool.Query(
      "SELECT id, name, subject, summary, purpose, principle FROM experiments WHERE id = $1",
      experiment_id);
  if (exp.empty()) throw NotFound();
  std::vector<ExperimentItem> mine = StudentExperiments(store, student_identity_id);
  if (std::none_of(mine.begin(), mine.end(),
                   [&](const auto& i) { return i.experiment_id == experiment_id; })) {
    throw NotFound();
  }
  ojson j;
  j["experiment_id"] = exp[0][0].as<int64_t>();
  j["experiment_name"] = exp[0][1].as<std::string>();
  j["subject"] = exp[0][2].as<std::string>();
  j["summary"] = exp[0][3].as<std::string>();
  j["purpose"] = exp[0][4].as<std::string>();
  j["principle"] = exp[0][5].as<std::string>();
  pqxx::result plan_id = store.pool.Query(
      "SELECT a.lesson_plan_id FROM class_experiment_assignments a"
      " WHERE a.experiment_id = $2 AND a.lesson_plan_id IS NOT NULL"
      "  AND a.org_class_id IN (SELECT os.org_class_id FROM org_students os"
      "   WHERE os.student_identity_id = $1 AND os.is_active)"
      " ORDER BY a.sort_order, a.id LIMIT 1",
      student_identity_id, experiment_id);
  if (!plan_id.empty()) {
    try {
      pqxx::result plan = store.pool.Query(
          "SELECT json_build_object('id', id, 'name', name, 'subject', subject,"
          " 'grade_level', grade_level, 'summary', summary, 'status', status,"
          " 'is_sample', is_sample, 'design_type', design_type, 'experiment_id', experiment_id,"
          " 'sections', sections_json, 'created_by', created_by,"
          " 'published_at', " + SqlRFC3339("published_at") + ", 'created_at', " +
              SqlRFC3339("created_at") + ", 'updated_at', " + SqlRFC3339("updated_at") +
              ")::text FROM lesson_plans WHERE id = $1",
          plan_id[0][0].as<int64_t>());
      if (!plan.empty()) j["lesson_plan"] = RawJSON(plan[0][0]);
    } catch (const std::exception&) {
      // An unreadable plan is left out.
    }
  }
  return j;
}

ojson ListStudentGrades(Store& store, int64_t student_identity_id) {
  pqxx::result rows = store.pool.Query(
      OwnedCTE() +
          "SELECT b.id, b.session_id, s.session_type, sl.exam_task_id, COALESCE(t.name, ''),"
          " s.experiment_id, COALESCE(NULLIF(e.name, ''), '" + std::string(kUnnamed) + "'),"
          " COALESCE(e.subject, ''), COALESCE(b.final_score, b.score), ai.total_score,"
          " b.status, " + SqlRFC3339("b.submitted_at") + ", " + SqlRFC3339("b.reviewed_at") + ", " +
          SqlRFC3339("s.started_at") + ", " + SqlRFC3339("s.ended_at") + ", " +
          Duration("s.started_at", "s.ended_at") +
          ", COALESCE(b.student_report, '') <> '', b.seat_no"
          " FROM mine m JOIN submissions b ON b.id = m.id"
          " JOIN sessions s ON s.id = b.session_id AND s.session_type IN ('lesson', 'exam')"
          " LEFT JOIN experiments e ON e.id = s.experiment_id"
          " LEFT JOIN exam_slots sl ON s.session_type = 'exam' AND sl.id = " +
          FirstSlotOf("s.id") +
          " LEFT JOIN exam_tasks t ON t.id = sl.exam_task_id"
          " LEFT JOIN LATERAL (SELECT a.total_score FROM ai_grading_results a"
          "  WHERE a.submission_id = b.id ORDER BY a.id DESC LIMIT 1) ai ON TRUE"
          " WHERE b.status IN ('submitted', 'reviewed')"
          " ORDER BY COALESCE(b.reviewed_at, b.submitted_at, s.ended_at, b.created_at) DESC,"
          "  b.id DESC",
      student_identity_id);
  ojson out = ojson::array();
  for (const pqxx::row& r : rows) {
    ojson j;
    j["submission_id"] = r[0].as<int64_t>();
    j["session_id"] = r[1].as<int64_t>();
    j["session_type"] = r[2].as<std::string>();
    if (!r[3].is_null() && r[3].as<int64_t>() != 0) j["exam_task_id"] = r[3].as<int64_t>();
    if (std::string name = r[4].as<std::string>(); !name.empty()) j["exam_task_name"] = name;
    j["experiment_id"] = r[5].as<int64_t>(0);
    j["experiment_name"] = r[6].as<std::string>();
    j["subject"] = r[7].as<std::string>();
    PutInt(j, "score", r[8]);
    PutInt(j, "ai_score", r[9]);
    j["status"] = r[10].as<std::string>();
    PutText(j, "submitted_at", r[11]);
    PutText(j, "reviewed_at", r[12]);
    PutText(j, "started_at", r[13]);
    PutText(j, "ended_at", r[14]);
    PutInt(j, "duration_seconds", r[15]);
    j["has_report"] = r[16].as<bool>();
    if (std::string seat = r[17].as<std::string>(); !seat.empty()) j["seat_no"] = seat;
    out.push_back(std::move(j));
  }
  return out;
}

bool SubmissionOwnedByStudent(Store& store, int64_t submission_id, int64_t student_identity_id) {
  if (student_identity_id <= 0 || submission_id <= 0) return false;
  return store.pool
      .QueryRow(OwnedCTE() + "SELECT EXISTS (SELECT 1 FROM mine WHERE id = $2)",
                student_identity_id, submission_id)[0]
      .as<bool>();
}

ojson GetStudentSubmissionDetail(Store& store, int64_t student_identity_id,
                                 int64_t submission_id) {
  if (!SubmissionOwnedByStudent(store, submission_id, student_identity_id)) throw NotFound();
  pqxx::result rows = store.pool.Query(
      "SELECT b.id, b.session_id, s.session_type, s.title, s.experiment_id,"
      " COALESCE(NULLIF(e.name, ''), '" + std::string(kUnnamed) + "'), COALESCE(e.subject, ''),"
      " sl.exam_task_id, COALESCE(t.name, ''), b.seat_no, b.device_id, b.status,"
      " COALESCE(b.final_score, b.score), ai.total_score, b.review_comment, " +
          SqlRFC3339("b.submitted_at") + ", " + SqlRFC3339("b.reviewed_at") + ", " +
          SqlRFC3339("s.started_at") + ", " + SqlRFC3339("s.ended_at") + ", " +
          SqlRFC3339("b.practice_started_at") + ", " + Duration("s.started_at", "s.ended_at") +
          ", COALESCE(b.student_report, ''), " + SqlRFC3339("b.student_report_at") +
          ", b.step_hint_usage::text, b.step_hint_deduct_total, b.demo_autoplay_usage::text,"
          " b.demo_autoplay_deduct_total, b.step_flow_quiz_usage::text,"
          " b.step_flow_quiz_score_total"
          " FROM submissions b JOIN sessions s ON s.id = b.session_id"
          " LEFT JOIN experiments e ON e.id = s.experiment_id"
          " LEFT JOIN exam_slots sl ON s.session_type = 'exam' AND sl.id = " +
          FirstSlotOf("s.id") +
          " LEFT JOIN exam_tasks t ON t.id = sl.exam_task_id"
          " LEFT JOIN LATERAL (SELECT a.total_score FROM ai_grading_results a"
          "  WHERE a.submission_id = b.id ORDER BY a.id DESC LIMIT 1) ai ON TRUE"
          " WHERE b.id = $1",
      submission_id);
  if (rows.empty()) throw NotFound();
  const pqxx::row& r = rows[0];
  ojson j;
  j["submission_id"] = r[0].as<int64_t>();
  j["session_id"] = r[1].as<int64_t>();
  std::string session_type = r[2].as<std::string>();
  j["session_type"] = session_type;
  j["session_title"] = r[3].as<std::string>();
  j["experiment_id"] = r[4].as<int64_t>(0);
  j["experiment_name"] = r[5].as<std::string>();
  j["subject"] = r[6].as<std::string>();
  if (!r[7].is_null() && r[7].as<int64_t>() != 0) j["exam_task_id"] = r[7].as<int64_t>();
  if (std::string v = r[8].as<std::string>(); !v.empty()) j["exam_task_name"] = v;
  std::string device_id = r[10].as<std::string>();
  if (std::string v = r[9].as<std::string>(); !v.empty()) j["seat_no"] = v;
  if (!device_id.empty()) j["device_id"] = device_id;
  j["status"] = r[11].as<std::string>();
  PutInt(j, "score", r[12]);
  PutInt(j, "ai_score", r[13]);
  j["review_comment"] = r[14].as<std::string>();
  PutText(j, "submitted_at", r[15]);
  PutText(j, "reviewed_at", r[16]);
  PutText(j, "started_at", r[17]);
  PutText(j, "ended_at", r[18]);
  PutText(j, "practice_started_at", r[19]);
  PutInt(j, "duration_seconds", r[20]);
  j["student_report"] = r[21].as<std::string>();
  PutText(j, "student_report_at", r[22]);
  PutUsage(j, "step_hint_usage", r[23]);
  PutTotal(j, "step_hint_deduct_total", r[24]);
  PutUsage(j, "demo_autoplay_usage", r[25]);
  PutTotal(j, "demo_autoplay_deduct_total", r[26]);
  PutUsage(j, "step_flow_quiz_usage", r[27]);
  PutTotal(j, "step_flow_quiz_score_total", r[28]);

  ojson files = ojson::array();
  for (const pqxx::row& f : store.pool.Query(
           "SELECT id, submission_id, file_role, bucket, object_key, md5, size_bytes,"
           " content_type, md5_verified, " + SqlRFC3339("created_at") +
               " FROM submission_files WHERE submission_id = $1 ORDER BY file_role, id",
           submission_id)) {
    files.push_back(ojson{{"id", f[0].as<int64_t>()},
                          {"submission_id", f[1].as<int64_t>()},
                          {"file_role", f[2].as<std::string>()},
                          {"bucket", f[3].as<std::string>()},
                          {"object_key", f[4].as<std::string>()},
                          {"md5", f[5].as<std::string>()},
                          {"size_bytes", f[6].as<int64_t>()},
                          {"content_type", f[7].as<std::string>()},
                          {"md5_verified", f[8].as<bool>()},
                          {"created_at", f[9].as<std::string>()}});
  }
  j["files"] = std::move(files);

  j["step_markers"] = EnsureStepMarkers(store, submission_id);

  if (session_type == "exam") {
    pqxx::result answers = store.pool.Query(
        "SELECT answers_json::text FROM session_exam_answers"
        " WHERE session_id = $1 AND device_id = $2 AND status = 'submitted'"
        " ORDER BY submitted_at DESC NULLS LAST, id DESC LIMIT 1",
        j["session_id"].get<int64_t>(), device_id);
    if (!answers.empty()) j["exam_answers"] = RawJSON(answers[0][0]);
  }
  j["class_quizzes"] = ListClassQuizItemsForSubmission(store, submission_id);
  j["session_events"] = ListSessionEventsForSubmission(store, submission_id);
  return j;
}

ojson ListClassQuizItemsForSubmission(Store& store, int64_t submission_id) {
  ojson out = ojson::array();
  pqxx::result sub = store.pool.Query(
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
  std::optional<int64_t> seat_id;
  if (!sub[0][2].is_null()) seat_id = sub[0][2].as<int64_t>();
  pqxx::result rows = store.pool.Query(
      "SELECT q.id, q.title, q.mode, r.status, " + SqlRFC3339("r.submitted_at") +
          ", r.answers_json::text"
          " FROM session_class_quiz_responses r"
          " JOIN session_class_quizzes q ON q.id = r.quiz_id"
          " WHERE r.session_id = $1"
          "  AND (($2::bigint IS NOT NULL AND r.seat_id = $2) OR ($3 <> '' AND r.device_id = $3))"
          " ORDER BY r.submitted_at DESC NULLS LAST, r.id DESC",
      session_id, seat_id, device_id);
  for (const pqxx::row& r : rows) {
    ojson item;
    int64_t quiz_id = r[0].as<int64_t>();
    item["quiz_id"] = quiz_id;
    item["quiz_title"] = r[1].as<std::string>();
    item["mode"] = r[2].as<std::string>();
    item["status"] = r[3].as<std::string>();
    PutText(item, "submitted_at", r[4]);
    ojson answers = RawJSON(r[5]);
    item["answers_json"] = answers.is_null() || answers.empty() ? ojson::object() : answers;
    ojson questions = ojson::array();
    try {
      for (const pqxx::row& q : store.pool.Query(
               "SELECT id, sort_order, question_type, title, options_json, standard_answer::text,"
               " required FROM session_class_quiz_questions WHERE quiz_id = $1"
               " ORDER BY sort_order, id",
               quiz_id)) {
        ojson options = ojson::parse(q[4].c_str(), nullptr, false);
        questions.push_back(
            ojson{{"id", q[0].as<int64_t>()},
                  {"sort_order", q[1].as<int64_t>()},
                  {"question_type", q[2].as<std::string>()},
                  {"title", q[3].as<std::string>()},
                  {"options", options.is_discarded() ? ojson::array() : options},
                  {"standard_answer", RawJSON(q[5])},
                  {"required", q[6].as<bool>()}});
      }
    } catch (const std::exception&) {
      questions = ojson::array();
    }
    if (!questions.empty()) item["questions"] = std::move(questions);
    out.push_back(std::move(item));
  }
  return out;
}

ojson ListSessionEventsForSubmission(Store& store, int64_t submission_id) {
  ojson out = ojson::array();
  pqxx::result sub = store.pool.Query(
      "SELECT session_id, seat_no, device_id FROM submissions WHERE id = $1", submission_id);
  if (sub.empty()) return out;
  int64_t session_id = sub[0][0].as<int64_t>();
  std::string seat = Trimmed(sub[0][1].as<std::string>());
  std::string device = Trimmed(sub[0][2].as<std::string>());
  static const std::vector<std::string_view> kAlways = {
      "session_started", "session_ended", "class_quiz_created", "class_quiz_published",
      "class_quiz_closed"};
  for (const pqxx::row& r : store.pool.Query(
           "SELECT id, session_id, event_type, actor_user_id, payload_json::text, " +
               SqlRFC3339("created_at") +
               " FROM session_events WHERE session_id = $1 ORDER BY created_at, id",
           session_id)) {
    std::string type = r[2].as<std::string>();
    ojson payload = r[4].is_null() ? ojson(nullptr) : ojson::parse(r[4].c_str(), nullptr, false);
    bool keep = std::find(kAlways.begin(), kAlways.end(), type) != kAlways.end();
    if (!keep && payload.is_object()) {
      auto text_equals = [&](const char* key, const std::string& want) {
        auto it = payload.find(key);
        return !want.empty() && it != payload.end() && it->is_string() &&
               Trimmed(it->get<std::string>()) == want;
      };
      auto id = payload.find("submission_id");
      keep = text_equals("seat_no", seat) || text_equals("device_id", device) ||
             (id != payload.end() && id->is_number() && id->get<double>() == submission_id);
    }
    if (!keep) continue;
    ojson e;
    e["id"] = r[0].as<int64_t>();
    e["session_id"] = r[1].as<int64_t>();
    e["event_type"] = type;
    if (!r[3].is_null()) e["actor_user_id"] = r[3].as<int64_t>();
    e["payload"] = payload.is_discarded() ? ojson(nullptr) : payload;
    e["created_at"] = r[5].as<std::string>();
    out.push_back(std::move(e));
  }
  return out;
}

void UpdateStudentSubmissionReport(Store& store, int64_t student_identity_id,
                                   int64_t submission_id, const std::string& report) {
  if (!SubmissionOwnedByStudent(store, submission_id, student_identity_id)) throw NotFound();
  uint64_t changed = store.pool.Exec(
      "UPDATE submissions SET student_report = $2, student_report_at = now(), updated_at = now()"
      " WHERE id = $1 AND status IN ('submitted', 'reviewed')",
      submission_id, report);
  if (changed == 0) throw SubmissionNotEditable();
}

}  // namespace orvella::repository

namespace orvella::repository {
namespace {

constexpr std::string_view kUnnamedTextbook = "未命名教材";

struct Enrolment {
  int64_t org_student_id = 0;
  int64_t org_class_id = 0;
  std::string class_name;
  std::string grade;
};

std::vector<Enrolment> ActiveEnrolments(Store& store, int64_t identity_id) {
  std::vector<Enrolment> out;
  for (const pqxx::row& r : store.pool.Query(
           "SELECT os.id, os.org_class_id, oc.name, oc.grade FROM org_students os"
           " JOIN org_classes oc ON oc.id = os.org_class_id"
           " WHERE os.student_identity_id = $1 AND os.is_active ORDER BY os.id",
           identity_id)) {
    out.push_back({r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<std::string>(),
                   r[3].as<std::string>()});
  }
  return out;
}

struct AssignedTextbook {
  int64_t textbook_id = 0;
  std::string name;
  std::string subject_code;
};

std::vector<AssignedTextbook> ClassTextbooks(Store& store, int64_t org_class_id) {
  std::vector<AssignedTextbook> out;
  for (const pqxx::row& r : store.pool.Query(
           "SELECT a.textbook_id, COALESCE(NULLIF(t.name, ''), '" +
               std::string(kUnnamedTextbook) +
               "'), COALESCE(t.subject_code, '')"
               " FROM class_textbook_assignments a"
               " LEFT JOIN curriculum_textbooks t ON t.id = a.textbook_id"
               " WHERE a.org_class_id = $1 ORDER BY a.sort_order, a.id",
           org_class_id)) {
    out.push_back({r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<std::string>()});
  }
  return out;
}

std::string StateKey(const std::string& node_type, int64_t node_id) {
  return node_type + ":" + std::to_string(node_id);
}

void PutIfNotEmpty(ojson& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

// The evidence of one roster row in its class, newest first.
ojson StudentEvidence(Store& store, int64_t org_class_id, int64_t org_student_id, int limit) {
  ojson out = ojson::array();
  for (const pqxx::row& r : store.pool.Query(
           "SELECT ev.id, ev.org_class_id, ev.org_student_id, ev.textbook_id, ev.semester_id,"
           " ev.node_type, ev.node_id, ev.evidence_type, ev.title, ev.detail, ev.score,"
           " ev.payload::text, " + SqlRFC3339("ev.occurred_at") + ", ev.created_by, " +
               SqlRFC3339("ev.created_at") +
               ", os.name, COALESCE(CASE ev.node_type"
               "  WHEN 'section' THEN (SELECT s.title FROM curriculum_sections s"
               "   WHERE s.id = ev.node_id)"
               "  WHEN 'knowledge_point' THEN (SELECT k.title FROM curriculum_knowledge_points k"
               "   WHERE k.id = ev.node_id) END, '')"
               " FROM learning_evidence_events ev"
               " JOIN org_students os ON os.id = ev.org_student_id"
               " WHERE ev.org_class_id = $1 AND ev.org_student_id = $2"
               " ORDER BY ev.occurred_at DESC, ev.id DESC LIMIT $3",
           org_class_id, org_student_id, limit)) {
    ojson e;
    e["id"] = r[0].as<int64_t>();
    e["org_class_id"] = r[1].as<int64_t>();
    e["org_student_id"] = r[2].as<int64_t>();
    PutInt(e, "textbook_id", r[3]);
    PutInt(e, "semester_id", r[4]);
    PutText(e, "node_type", r[5]);
    PutInt(e, "node_id", r[6]);
    e["evidence_type"] = r[7].as<std::string>();
    e["title"] = r[8].as<std::string>();
    e["detail"] = r[9].as<std::string>();
    if (!r[10].is_null()) e["score"] = r[10].as<double>();
    ojson payload = RawJSON(r[11]);
    e["payload"] = payload.is_object() ? payload : ojson::object();
    e["occurred_at"] = r[12].as<std::string>();
    PutInt(e, "created_by", r[13]);
    e["created_at"] = r[14].as<std::string>();
    PutIfNotEmpty(e, "student_name", r[15].as<std::string>());
    PutIfNotEmpty(e, "node_title", r[16].as<std::string>());
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::optional<int64_t> GetCurrentSemesterID(Store& store) {
  try {
    pqxx::result r = store.pool.Query(
        "SELECT id FROM school_semesters WHERE is_current ORDER BY id DESC LIMIT 1");
    if (r.empty()) return std::nullopt;
    return r[0][0].as<int64_t>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ojson ListStudentLearningStates(Store& store, int64_t org_class_id, int64_t org_student_id,
                                int64_t textbook_id, std::optional<int64_t> semester_id) {
  pqxx::result student = store.pool.Query(
      "SELECT name, student_no FROM org_students WHERE id = $1 AND org_class_id = $2",
      org_student_id, org_class_id);
  if (student.empty()) throw NotFound();
  pqxx::result textbook =
      store.pool.Query("SELECT name FROM curriculum_textbooks WHERE id = $1", textbook_id);
  if (textbook.empty()) throw NotFound();
  bool by_points =
      store.pool
          .QueryRow("SELECT EXISTS (SELECT 1 FROM curriculum_knowledge_points k"
                    " JOIN curriculum_units u ON u.id = k.chapter_id"
                    " WHERE u.textbook_id = $1 AND u.enabled AND k.enabled)",
                    textbook_id)[0]
          .as<bool>();
  std::string node_type = by_points ? "knowledge_point" : "section";
  std::string node_table = by_points ? "curriculum_knowledge_points" : "curriculum_sections";
  pqxx::result nodes = store.pool.Query(
      "SELECT n.id, n.title, u.title FROM " + node_table +
          " n JOIN curriculum_units u ON u.id = n.chapter_id"
          " WHERE u.textbook_id = $1 AND u.enabled AND n.enabled"
          " ORDER BY u.sort_order, u.seq, n.sort_order, n.seq, n.id",
      textbook_id);

  std::map<std::string, ojson> stored;
  for (const pqxx::row& r : store.pool.Query(
           "SELECT id, org_class_id, org_student_id, textbook_id, semester_id, node_type,"
           " node_id, status, score, remark, source, " + SqlRFC3339("last_evidence_at") + ", " +
               SqlRFC3339("created_at") + ", " + SqlRFC3339("updated_at") +
               " FROM student_learning_states"
               " WHERE org_student_id = $1 AND textbook_id = $2"
               "  AND semester_id IS NOT DISTINCT FROM $3::bigint ORDER BY id",
           org_student_id, textbook_id, semester_id)) {
    ojson s;
    s["id"] = r[0].as<int64_t>();
    s["org_class_id"] = r[1].as<int64_t>();
    s["org_student_id"] = r[2].as<int64_t>();
    s["textbook_id"] = r[3].as<int64_t>();
    PutInt(s, "semester_id", r[4]);
    s["node_type"] = r[5].as<std::string>();
    s["node_id"] = r[6].as<int64_t>();
    s["status"] = r[7].as<std::string>();
    if (!r[8].is_null()) s["score"] = r[8].as<double>();
    s["remark"] = r[9].as<std::string>();
    s["source"] = r[10].as<std::string>();
    PutText(s, "last_evidence_at", r[11]);
    s["created_at"] = r[12].as<std::string>();
    s["updated_at"] = r[13].as<std::string>();
    stored[StateKey(r[5].as<std::string>(), r[6].as<int64_t>())] = std::move(s);
  }

  std::string now = store.pool
                        .QueryRow("SELECT " + SqlRFC3339("now()"))[0]
                        .as<std::string>();
  std::string textbook_name = textbook[0][0].as<std::string>();
  ojson out = ojson::array();
  for (const pqxx::row& n : nodes) {
    int64_t node_id = n[0].as<int64_t>();
    ojson state;
    if (auto it = stored.find(StateKey(node_type, node_id)); it != stored.end()) {
      state = it->second;
    } else {
      state["id"] = 0;
      state["org_class_id"] = org_class_id;
      state["org_student_id"] = org_student_id;
      state["textbook_id"] = textbook_id;
      if (semester_id) state["semester_id"] = *semester_id;
      state["node_type"] = node_type;
      state["node_id"] = node_id;
      state["status"] = "not_started";
      state["remark"] = "";
      state["source"] = "system";
      state["created_at"] = now;
      state["updated_at"] = now;
    }
    PutIfNotEmpty(state, "node_title", n[1].as<std::string>());
    PutIfNotEmpty(state, "unit_title", n[2].as<std::string>());
    PutIfNotEmpty(state, "textbook_name", textbook_name);
    PutIfNotEmpty(state, "student_name", student[0][0].as<std::string>());
    PutIfNotEmpty(state, "student_no", student[0][1].as<std::string>());
    out.push_back(std::move(state));
  }
  return out;
}

ojson ListStudentSelfLearning(Store& store, int64_t student_identity_id,
                              std::optional<int64_t> semester_id) {
  if (!semester_id) semester_id = GetCurrentSemesterID(store);
  std::vector<Enrolment> enrolments = ActiveEnrolments(store, student_identity_id);
  ojson books = ojson::array();
  for (const Enrolment& en : enrolments) {
    std::vector<AssignedTextbook> textbooks;
    try {
      textbooks = ClassTextbooks(store, en.org_class_id);
    } catch (const std::exception&) {
      continue;
    }
    for (const AssignedTextbook& tb : textbooks) {
      ojson states;
      try {
        states = ListStudentLearningStates(store, en.org_class_id, en.org_student_id,
                                           tb.textbook_id, semester_id);
      } catch (const std::exception&) {
        continue;
      }
      int64_t mastered = 0;
      int64_t covered = 0;
      for (const ojson& s : states) {
        std::string status = s["status"].get<std::string>();
        if (status == "mastered") ++mastered;
        if (status != "not_started") ++covered;
      }
      double count = static_cast<double>(states.size());
      ojson book;
      book["org_class_id"] = en.org_class_id;
      book["class_name"] = en.class_name;
      book["grade"] = en.grade;
      book["org_student_id"] = en.org_student_id;
      book["textbook_id"] = tb.textbook_id;
      book["textbook_name"] = tb.name;
      book["subject_code"] = tb.subject_code;
      book["node_count"] = states.size();
      book["mastered"] = mastered;
      book["coverage_rate"] = count > 0 ? covered / count : 0.0;
      book["mastery_rate"] = count > 0 ? mastered / count : 0.0;
      book["states"] = std::move(states);
      books.push_back(std::move(book));
    }
  }
  ojson evidence = ojson::array();
  for (const Enrolment& en : enrolments) {
    try {
      for (ojson& e : StudentEvidence(store, en.org_class_id, en.org_student_id, 80)) {
        evidence.push_back(std::move(e));
      }
    } catch (const std::exception&) {
      // this enrolment's evidence is left out
    }
  }
  ojson out;
  out["books"] = std::move(books);
  out["evidence"] = std::move(evidence);
  out["semester_id"] = semester_id ? ojson(*semester_id) : ojson(nullptr);
  return out;
}

ojson ListStudentPendingLearning(Store& store, int64_t student_identity_id) {
  if (student_identity_id < 1) throw std::runtime_error("identity required");
  std::vector<Enrolment> enrolments = ActiveEnrolments(store, student_identity_id);
  std::optional<int64_t> semester_id = GetCurrentSemesterID(store);
  ojson remedial = ojson::array();
  ojson quizzes = ojson::array();
  for (const Enrolment& en : enrolments) {
    std::vector<AssignedTextbook> textbooks;
    try {
      textbooks = ClassTextbooks(store, en.org_class_id);
    } catch (const std::exception&) {
      textbooks.clear();
    }
    for (const AssignedTextbook& tb : textbooks) {
      try {
        for (const ojson& s : ListStudentLearningStates(store, en.org_class_id,
                                                        en.org_student_id, tb.textbook_id,
                                                        semester_id)) {
          if (s.value("status", "") != "remedial") continue;
          remedial.push_back(ojson{{"org_class_id", en.org_class_id},
                                   {"class_name", en.class_name},
                                   {"grade", en.grade},
                                   {"textbook_id", tb.textbook_id},
                                   {"textbook_name", tb.name},
                                   {"node_type", s.value("node_type", "")},
                                   {"node_id", s.value("node_id", int64_t{0})},
                                   {"node_title", s.value("node_title", "")},
                                   {"unit_title", s.value("unit_title", "")},
                                   {"status", "remedial"}});
        }
      } catch (const std::exception&) {
        // this textbook is skipped
      }
    }
    try {
      // A running lesson belongs to the class when the class's grade is empty, equal to the
      // lesson's or part of it, and the class name equals or is part of the lesson's.
      pqxx::result rows = store.pool.Query(
          "SELECT q.id, q.session_id, q.title, q.mode, s.title, s.grade, s.class_name, " +
              SqlRFC3339("q.published_at") +
              ", (SELECT COUNT(*) FROM session_class_quiz_questions qq WHERE qq.quiz_id = q.id)"
              " FROM session_class_quizzes q JOIN sessions s ON s.id = q.session_id"
              " WHERE q.status = 'active' AND s.session_type = 'lesson' AND s.status = 'running'"
              "  AND ($1 = '' OR s.grade = $1 OR strpos(lower(s.grade), lower($1)) > 0)"
              "  AND (s.class_name = $2 OR strpos(lower(s.class_name), lower($2)) > 0)"
              " ORDER BY q.published_at DESC NULLS LAST, q.id DESC LIMIT 20",
          en.grade, en.class_name);
      for (const pqxx::row& r : rows) {
        ojson q;
        q["quiz_id"] = r[0].as<int64_t>();
        q["session_id"] = r[1].as<int64_t>();
        q["title"] = r[2].as<std::string>();
        q["mode"] = r[3].as<std::string>();
        q["session_title"] = r[4].as<std::string>();
        q["grade"] = r[5].as<std::string>();
        q["class_name"] = r[6].as<std::string>();
        PutText(q, "published_at", r[7]);
        q["question_count"] = r[8].as<int64_t>();
        quizzes.push_back(std::move(q));
      }
    } catch (const std::exception&) {
      // this class's quizzes are skipped
    }
  }
  ojson out;
  out["remedial_nodes"] = std::move(remedial);
  out["pending_quizzes"] = std::move(quizzes);
  out["hint"] = kPendingLearningHint;
  return out;
}

}  // namespace orvella::repository
