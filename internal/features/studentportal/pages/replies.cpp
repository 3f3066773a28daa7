#include "internal/features/studentportal/pages/replies.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/roster/step_marker_json.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::features::studentportal::pages {
namespace {

using ojson = nlohmann::ordered_json;
using TimePoint = std::chrono::system_clock::time_point;

// Stored JSON text as a value; null when there is none or it is not JSON.
ojson RawJSON(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  ojson j = ojson::parse(*text, nullptr, false);
  return j.is_discarded() ? ojson(nullptr) : j;
}

std::string Time(TimePoint t) { return text::FormatRFC3339(t); }

// Usage JSON copied from the submission, left out when empty.
void PutUsage(ojson& j, const char* key, const std::optional<std::string>& raw) {
  if (!raw) return;
  ojson v = RawJSON(raw);
  if (v.is_null() || (v.is_structured() && v.empty())) return;
  j[key] = std::move(v);
}
// A total copied from the submission, left out when 0.
void PutTotal(ojson& j, const char* key, const std::optional<double>& v) {
  if (v && *v != 0) j[key] = *v;
}

template <typename T>
ojson List(const std::vector<T>& items) {
  ojson out = ojson::array();
  for (const T& item : items) out.push_back(ToJSON(item));
  return out;
}

void PutFigures(ojson& j, const repository::StudentExperimentScoreRow& r) {
  j["experiment_id"] = r.experiment_id;
  j["experiment_name"] = r.experiment_name;
  j["subject"] = r.subject;
  j["exam_count"] = r.exam_count;
  j["scored_count"] = r.scored_count;
  j["avg_score"] = r.avg_score;
  web::PutOpt(j, "max_score", r.max_score);
  web::PutOpt(j, "min_score", r.min_score);
}

}  // namespace

ojson ToJSON(const repository::StudentIdentity& s) {
  ojson j{{"id", s.id},
          {"id_card_no", s.id_card_no},
          {"name", s.name},
          {"home_school_name", s.home_school_name},
          {"student_record_no", s.student_record_no},
          {"registration_no", s.registration_no},
          {"grade", s.grade},
          {"class_name", s.class_name},
          {"gender", s.gender}};
  web::PutNonEmpty(j, "photo_object_key", s.photo_object_key);
  return j;
}

ojson ToJSON(const repository::StudentScoreRow& r) {
  ojson j = ojson::object();
  j["submission_id"] = r.submission_id;
  j["session_id"] = r.session_id;
  j["exam_task_id"] = r.exam_task_id;
  j["exam_task_name"] = r.exam_task_name;
  j["experiment_id"] = r.experiment_id;
  j["experiment_name"] = r.experiment_name;
  j["subject"] = r.subject;
  web::PutOpt(j, "score", r.score);
  web::PutOpt(j, "ai_score", r.ai_score);
  web::PutTime(j, "reviewed_at", r.reviewed_at);
  web::PutTime(j, "submitted_at", r.submitted_at);
  web::PutTime(j, "ended_at", r.ended_at);
  j["slot_no"] = r.slot_no;
  j["seat_no"] = r.seat_no;
  return j;
}

ojson ToJSON(const repository::StudentExperimentScoreRow& r) {
  ojson j = ojson::object();
  PutFigures(j, r);
  return j;
}

ojson ToJSON(const repository::StudentExperimentDetail& d) {
  ojson j = ojson::object();
  PutFigures(j, d);
  j["recent_scores"] = List(d.recent_scores);
  return j;
}

ojson ToJSON(const repository::StudentDashboard& d) {
  return ojson{{"identity", ToJSON(d.identity)},
               {"recent_scores", List(d.recent_scores)},
               {"by_experiment", List(d.by_experiment)}};
}

ojson ToJSON(const repository::StudentLearningExperiment& e) {
  ojson j = ojson::object();
  j["experiment_id"] = e.experiment_id;
  j["experiment_name"] = e.experiment_name;
  j["subject"] = e.subject;
  j["source"] = e.source;
  j["status"] = e.status;
  web::PutOpt(j, "lesson_plan_id", e.lesson_plan_id);
  j["lesson_plan_name"] = e.lesson_plan_name;
  j["org_class_name"] = e.org_class_name;
  web::PutOpt(j, "latest_submission_id", e.latest_submission_id);
  web::PutOpt(j, "latest_score", e.latest_score);
  j["sort_order"] = e.sort_order;
  return j;
}

ojson ToJSON(const repository::LessonPlanBrief& p) {
  ojson sections = ojson::parse(p.sections_json, nullptr, false);
  if (sections.is_discarded()) return nullptr;
  ojson j = ojson::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["subject"] = p.subject;
  j["grade_level"] = p.grade_level;
  j["summary"] = p.summary;
  j["status"] = p.status;
  j["is_sample"] = p.is_sample ? ojson(*p.is_sample) : ojson(nullptr);
  j["design_type"] = p.design_type ? ojson(*p.design_type) : ojson(nullptr);
  j["experiment_id"] = p.experiment_id ? ojson(*p.experiment_id) : ojson(nullptr);
  j["sections"] = std::move(sections);
  j["created_by"] = p.created_by ? ojson(*p.created_by) : ojson(nullptr);
  j["published_at"] = p.published_at ? ojson(Time(*p.published_at)) : ojson(nullptr);
  j["created_at"] = Time(p.created_at);
  j["updated_at"] = Time(p.updated_at);
  return j;
}

ojson ToJSON(const repository::StudentLearningExperimentDetail& d) {
  ojson j = ojson::object();
  j["experiment_id"] = d.experiment_id;
  j["experiment_name"] = d.experiment_name;
  j["subject"] = d.subject;
  j["summary"] = d.summary;
  j["purpose"] = d.purpose;
  j["principle"] = d.principle;
  if (d.lesson_plan) j["lesson_plan"] = ToJSON(*d.lesson_plan);
  return j;
}

ojson ToJSON(const repository::StudentGrade& g) {
  ojson j = ojson::object();
  j["submission_id"] = g.submission_id;
  j["session_id"] = g.session_id;
  j["session_type"] = g.session_type;
  web::PutOpt(j, "exam_task_id", g.exam_task_id);
  web::PutNonEmpty(j, "exam_task_name", g.exam_task_name);
  j["experiment_id"] = g.experiment_id;
  j["experiment_name"] = g.experiment_name;
  j["subject"] = g.subject;
  web::PutOpt(j, "score", g.score);
  web::PutOpt(j, "ai_score", g.ai_score);
  j["status"] = g.status;
  web::PutTime(j, "submitted_at", g.submitted_at);
  web::PutTime(j, "reviewed_at", g.reviewed_at);
  web::PutTime(j, "started_at", g.started_at);
  web::PutTime(j, "ended_at", g.ended_at);
  web::PutOpt(j, "duration_seconds", g.duration_seconds);
  j["has_report"] = g.has_report;
  web::PutNonEmpty(j, "seat_no", g.seat_no);
  return j;
}

ojson ToJSON(const repository::SubmissionFile& f) {
  return ojson{{"id", f.id},
               {"submission_id", f.submission_id},
               {"file_role", f.file_role},
               {"bucket", f.bucket},
               {"object_key", f.object_key},
               {"md5", f.md5},
               {"size_bytes", f.size_bytes},
               {"content_type", f.content_type},
               {"md5_verified", f.md5_verified},
               {"created_at", Time(f.created_at)}};
}

ojson ToJSON(const repository::ClassQuizQuestion& q) {
  ojson options = ojson::parse(q.options_json, nullptr, false);
  return ojson{{"id", q.id},
               {"sort_order", q.sort_order},
               {"question_type", q.question_type},
               {"title", q.title},
               {"options", options.is_discarded() ? ojson::array() : options},
               {"standard_answer", RawJSON(q.standard_answer)},
               {"required", q.required}};
}

ojson ToJSON(const repository::ClassQuizItem& q) {
  ojson j = ojson::object();
  j["quiz_id"] = q.quiz_id;
  j["quiz_title"] = q.quiz_title;
  j["mode"] = q.mode;
  j["status"] = q.status;
  web::PutTime(j, "submitted_at", q.submitted_at);
  ojson answers = RawJSON(q.answers_json);
  j["answers_json"] = answers.is_null() || answers.empty() ? ojson::object() : answers;
  if (!q.questions.empty()) j["questions"] = List(q.questions);
  return j;
}

ojson ToJSON(const repository::SessionEventRow& e) {
  ojson j = ojson::object();
  j["id"] = e.id;
  j["session_id"] = e.session_id;
  j["event_type"] = e.event_type;
  web::PutOpt(j, "actor_user_id", e.actor_user_id);
  j["payload"] = RawJSON(e.payload_json);
  j["created_at"] = Time(e.created_at);
  return j;
}

ojson ToJSON(const repository::StudentSubmissionDetail& d) {
  ojson j = ojson::object();
  j["submission_id"] = d.submission_id;
  j["session_id"] = d.session_id;
  j["session_type"] = d.session_type;
  j["session_title"] = d.session_title;
  j["experiment_id"] = d.experiment_id;
  j["experiment_name"] = d.experiment_name;
  j["subject"] = d.subject;
  web::PutOpt(j, "exam_task_id", d.exam_task_id);
  web::PutNonEmpty(j, "exam_task_name", d.exam_task_name);
  web::PutNonEmpty(j, "seat_no", d.seat_no);
  web::PutNonEmpty(j, "device_id", d.device_id);
  j["status"] = d.status;
  web::PutOpt(j, "score", d.score);
  web::PutOpt(j, "ai_score", d.ai_score);
  j["review_comment"] = d.review_comment;
  web::PutTime(j, "submitted_at", d.submitted_at);
  web::PutTime(j, "reviewed_at", d.reviewed_at);
  web::PutTime(j, "started_at", d.started_at);
  web::PutTime(j, "ended_at", d.ended_at);
  web::PutTime(j, "practice_started_at", d.practice_started_at);
  web::PutOpt(j, "duration_seconds", d.duration_seconds);
  j["student_report"] = d.student_report;
  web::PutTime(j, "student_report_at", d.student_report_at);
  PutUsage(j, "step_hint_usage", d.step_hint_usage);
  PutTotal(j, "step_hint_deduct_total", d.step_hint_deduct_total);
  PutUsage(j, "demo_autoplay_usage", d.demo_autoplay_usage);
  PutTotal(j, "demo_autoplay_deduct_total", d.demo_autoplay_deduct_total);
  PutUsage(j, "step_flow_quiz_usage", d.step_flow_quiz_usage);
  PutTotal(j, "step_flow_quiz_score_total", d.step_flow_quiz_score_total);
  j["files"] = List(d.files);
  j["step_markers"] = List(d.step_markers);
  if (d.exam_answers) j["exam_answers"] = RawJSON(d.exam_answers);
  j["class_quizzes"] = List(d.class_quizzes);
  j["session_events"] = List(d.session_events);
  return j;
}

ojson ToJSON(const repository::LearningBook& b) {
  ojson j = ojson::object();
  j["org_class_id"] = b.org_class_id;
  j["class_name"] = b.class_name;
  j["grade"] = b.grade;
  j["org_student_id"] = b.org_student_id;
  j["textbook_id"] = b.textbook_id;
  j["textbook_name"] = b.textbook_name;
  j["subject_code"] = b.subject_code;
  j["node_count"] = b.node_count;
  j["mastered"] = b.mastered;
  j["coverage_rate"] = b.coverage_rate;
  j["mastery_rate"] = b.mastery_rate;
  j["states"] = List(b.states);
  return j;
}

ojson ToJSON(const repository::StudentSelfLearning& s) {
  ojson j = ojson::object();
  j["books"] = List(s.books);
  j["evidence"] = List(s.evidence);
  j["semester_id"] = s.semester_id ? ojson(*s.semester_id) : ojson(nullptr);
  return j;
}

ojson ToJSON(const repository::RemedialNode& n) {
  return ojson{{"org_class_id", n.org_class_id},
               {"class_name", n.class_name},
               {"grade", n.grade},
               {"textbook_id", n.textbook_id},
               {"textbook_name", n.textbook_name},
               {"node_type", n.node_type},
               {"node_id", n.node_id},
               {"node_title", n.node_title},
               {"unit_title", n.unit_title},
               {"status", "remedial"}};
}

ojson ToJSON(const repository::PendingQuiz& q) {
  ojson j = ojson::object();
  j["quiz_id"] = q.quiz_id;
  j["session_id"] = q.session_id;
  j["title"] = q.title;
  j["mode"] = q.mode;
  j["session_title"] = q.session_title;
  j["grade"] = q.grade;
  j["class_name"] = q.class_name;
  web::PutTime(j, "published_at", q.published_at);
  j["question_count"] = q.question_count;
  return j;
}

ojson ToJSON(const repository::StudentPendingLearning& p) {
  ojson j = ojson::object();
  j["remedial_nodes"] = List(p.remedial_nodes);
  j["pending_quizzes"] = List(p.pending_quizzes);
  j["hint"] = p.hint;
  return j;
}

}  // namespace orvella::features::studentportal::pages
