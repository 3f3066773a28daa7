// Class quizzes of a lesson: list, read, write a draft, edit it, publish it to the targeted seats,
// close it, and its statistics as JSON and as a CSV file. Publishing and closing are pushed to the
// room's terminals ("lesson.class_quiz"); create, publish and close append a session event.
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/classquiz/session_class_quiz.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "pkg/classquiz/classquiz.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

namespace {

using classquiz::Quiz;

// ---- Body of create and edit

struct QuizBody {
  std::string title;
  std::string mode;
  std::vector<std::string> target_seat_nos;
  std::optional<int64_t> teaching_group_id;
  bool anonymous = false;
  std::vector<repository::ClassQuizQuestionDraft> questions;
};

std::string_view JSONKind(const web::json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

[[noreturn]] void BodyTypeError(const web::json& v, const std::string& field,
                                std::string_view type) {
  throw web::HttpError(400, "json: cannot unmarshal " + std::string(JSONKind(v)) +
                                " into field " + field + " of type " + std::string(type));
}

// A member by its exact name, else without regard to ASCII case; null when absent.
const web::json* Member(const web::json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  for (auto m = obj.begin(); m != obj.end(); ++m) {
    if (text::EqualFold(m.key(), key)) return &m.value();
  }
  return nullptr;
}

std::string TextMember(const web::json& obj, std::string_view key, const std::string& field) {
  const web::json* v = Member(obj, key);
  if (v == nullptr || v->is_null()) return "";
  if (!v->is_string()) BodyTypeError(*v, field + "." + std::string(key), "string");
  return v->get<std::string>();
}

// The body's questions as drafts: type and title trimmed, options and standard answer as given,
// required unless false, a sort order of 0 replaced by the position.
std::vector<repository::ClassQuizQuestionDraft> QuestionDrafts(const web::json& raw) {
  std::vector<repository::ClassQuizQuestionDraft> out;
  if (raw.is_null()) return out;
  if (!raw.is_array()) BodyTypeError(raw, "questions", "[]object");
  for (size_t i = 0; i < raw.size(); ++i) {
    const web::json& q = raw[i];
    repository::ClassQuizQuestionDraft d;
    d.required = true;
    d.sort_order = static_cast<int>(i);
    if (q.is_null()) {
      out.push_back(std::move(d));
      continue;
    }
    if (!q.is_object()) BodyTypeError(q, "questions", "object");
    d.question_type = text::TrimSpace(TextMember(q, "question_type", "questions"));
    d.title = text::TrimSpace(TextMember(q, "title", "questions"));
    if (const web::json* opts = Member(q, "options"); opts != nullptr && !opts->is_null()) {
      if (!opts->is_array()) BodyTypeError(*opts, "questions.options", "[]object");
      for (const auto& o : *opts) {
        if (o.is_null()) {
          d.options.push_back({});
          continue;
        }
        if (!o.is_object()) BodyTypeError(o, "questions.options", "object");
        d.options.push_back({TextMember(o, "key", "questions.options"),
                             TextMember(o, "label", "questions.options")});
      }
    }
    if (const web::json* sa = Member(q, "standard_answer"); sa != nullptr && !sa->is_null()) {
      d.standard_answer = sa->dump();
    }
    if (const web::json* req = Member(q, "required"); req != nullptr && !req->is_null()) {
      if (!req->is_boolean()) BodyTypeError(*req, "questions.required", "bool");
      d.required = req->get<bool>();
    }
    if (const web::json* so = Member(q, "sort_order"); so != nullptr && !so->is_null()) {
      if (!so->is_number_integer() ||
          so->get<int64_t>() < std::numeric_limits<int>::min() ||
          so->get<int64_t>() > std::numeric_limits<int>::max()) {
        BodyTypeError(*so, "questions.sort_order", "int");
      }
      if (const int v = so->get<int>(); v != 0) d.sort_order = v;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Binds the body of create and edit; answers 400 with the decoder's message (false) when it
// cannot be read.
bool BindQuizBody(web::Context& c, QuizBody& out) {
  web::json questions;
  web::Binder b(c);
  b.Text("title", out.title);
  b.Text("mode", out.mode);
  b.Texts("target_seat_nos", out.target_seat_nos);
  b.Int("teaching_group_id", out.teaching_group_id);
  b.Bool("anonymous", out.anonymous);
  b.Raw("questions", questions);
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  out.questions = QuestionDrafts(questions);
  return true;
}

// "survey" after trimming makes a survey; anything else a test.
std::string QuizMode(const std::string& requested) {
  return text::TrimSpace(requested) == classquiz::kModeSurvey ? classquiz::kModeSurvey
                                                              : classquiz::kModeTest;
}

// ---- Statistics reply and file

web::ojson StatsJSON(const classquiz::Stats& s) {
  web::ojson j = web::ojson::object();
  j["quiz"] = classquiz::ToJSON(s.quiz);
  j["target_count"] = s.target_count;
  j["submitted_count"] = s.submitted_count;
  j["draft_count"] = s.draft_count;
  j["participation_rate"] = s.participation_rate;
  web::ojson qs = web::ojson::array();
  for (const classquiz::QuestionStat& q : s.questions) {
    web::ojson e = web::ojson::object();
    e["question_id"] = q.question_id;
    e["question_type"] = q.question_type;
    e["title"] = q.title;
    e["response_count"] = q.response_count;
    if (!q.option_counts.empty()) {
      web::ojson m = web::ojson::object();
      for (const auto& [k, n] : q.option_counts) m[k] = n;
      e["option_counts"] = std::move(m);
    }
    if (!q.option_labels.empty()) {
      web::ojson m = web::ojson::object();
      for (const auto& [k, l] : q.option_labels) m[k] = l;
      e["option_labels"] = std::move(m);
    }
    if (q.correct_count != 0) e["correct_count"] = q.correct_count;
    if (q.correct_rate) e["correct_rate"] = *q.correct_rate;
    if (!q.text_answers.empty()) {
      web::ojson t = web::ojson::array();
      for (const auto& a : q.text_answers) t.push_back(web::ojson{{"text", a.text}});
      e["text_answers"] = std::move(t);
    }
    qs.push_back(std::move(e));
  }
  j["questions"] = std::move(qs);
  return j;
}

std::string Percent(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f%%", v);
  return buf;
}

// The statistics file: a byte-order mark, five label/value lines, an empty line, the header and
// one line per question; LF line ends.
std::string StatsCSV(const classquiz::Stats& s) {
  csv::Writer w({.crlf = false});
  w.WriteRow({"测验标题", s.quiz.title});
  w.WriteRow({"模式", s.quiz.mode});
  w.WriteRow({"目标人数", std::to_string(s.target_count)});
  w.WriteRow({"已提交", std::to_string(s.submitted_count)});
  w.WriteRow({"参与率", Percent(s.participation_rate)});
  w.WriteRow(csv::Row{});
  w.WriteRow({"题号", "题型", "题目", "作答数", "正确率", "选项统计"});
  for (size_t i = 0; i < s.questions.size(); ++i) {
    const classquiz::QuestionStat& q = s.questions[i];
    std::vector<std::string> entries;
    for (const auto& [key, n] : q.option_counts) {
      std::string label;
      for (const auto& [k, l] : q.option_labels) {
        if (k == key) label = l;
      }
      entries.push_back((label.empty() ? key : label) + ":" + std::to_string(n));
    }
    w.WriteRow({std::to_string(i + 1), q.question_type, q.title, std::to_string(q.response_count),
                q.correct_rate ? Percent(*q.correct_rate) : std::string(),
                text::Join(entries, "; ")});
  }
  return std::string(csv::kBOM) + w.Take();
}

// The payload of "lesson.class_quiz". A test published to terminals carries no standard answers
// (its seats have not submitted yet); a closed quiz carries them.
web::ojson PushPayload(const Quiz& quiz, std::string_view action) {
  const Quiz shown =
      quiz.status == classquiz::kStatusClosed ? quiz : classquiz::WithoutStandardAnswers(quiz);
  web::ojson p = web::ojson::object();
  p["quiz"] = classquiz::ToJSON(shown);
  p["action"] = action;
  p["target_seat_nos"] = quiz.target_seat_nos;
  return p;
}

// A refusal of the store as the reply's text (400); a busy pool stays 503.
[[noreturn]] void RefuseWithText(const std::exception& e, int64_t session_id, const char* step) {
  if (dynamic_cast<const pg::PoolBusy*>(&e) != nullptr) throw;
  const bool refusal = dynamic_cast<const repository::ClassQuizRefused*>(&e) != nullptr ||
                       dynamic_cast<const repository::NotFound*>(&e) != nullptr ||
                       dynamic_cast<const web::HttpError*>(&e) != nullptr;
  if (!refusal) {
    log::Error("class quiz change failed",
               {{"session_id", session_id}, {"step", step}, {"error", pg::ErrorMessage(e)}});
  }
  throw web::HttpError(400, pg::ErrorMessage(e));
}

// The seats of a teaching group of the session, copied at this moment; throws
// ClassQuizRefused("teaching group not found") when the session has no such group.
std::vector<std::string> TeachingGroupSeatNos(repository::Store& store, int64_t session_id,
                                              int64_t group_id) {
  try {
    return repository::GetTeachingGroup(store, session_id, group_id).seat_nos;
  } catch (const repository::NotFound&) {
    throw repository::ClassQuizRefused("teaching group not found");
  }
}

}  // namespace

// ---- Shared checks

repository::Session Handler::RequireRunningLesson(web::Context& c) const {
  repository::Session s = detail::ReadSession(store, c, "get session failed");
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  return s;
}

std::optional<std::vector<std::string>> Handler::ResolveClassQuizTargets(
    int64_t session_id, const std::vector<std::string>& requested,
    std::optional<int64_t> teaching_group_id) const {
  if (teaching_group_id && *teaching_group_id > 0) {
    return TeachingGroupSeatNos(store, session_id, *teaching_group_id);
  }
  std::vector<std::string> seats = text::NormalizeSeatNos(requested);
  if (seats.empty()) return std::nullopt;
  return seats;
}

// ---- Routes

void Handler::ListClassQuizzes(web::Context& c) const {
  c.SetFailText("list failed");
  web::ojson items = web::ojson::array();
  for (const Quiz& q : repository::ListClassQuizzes(store, web::PathInt(c))) {
    items.push_back(classquiz::ToJSON(q));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::GetClassQuiz(web::Context& c) const {
  c.SetFailText("get failed");
  c.JSON(200, classquiz::ToJSON(repository::GetClassQuiz(store, web::PathInt(c),
                                                             web::PathInt(c, "quizId"))));
}

void Handler::CreateClassQuiz(web::Context& c) const {
  const repository::Session s = RequireRunningLesson(c);
  QuizBody body;
  if (!BindQuizBody(c, body)) return;
  repository::NewClassQuiz in;
  in.session_id = s.id;
  in.title = body.title;
  in.mode = QuizMode(body.mode);
  in.teaching_group_id = body.teaching_group_id;
  in.anonymous = body.anonymous;
  if (const auth::Claims* me = middleware::FindCaller(c); me != nullptr && me->user_id > 0) {
    in.created_by = me->user_id;
  }
  in.questions = std::move(body.questions);
  Quiz quiz;
  try {
    in.target_seat_nos = ResolveClassQuizTargets(s.id, body.target_seat_nos,
                                                 body.teaching_group_id);
  } catch (const std::exception& e) {
    RefuseWithText(e, s.id, "resolve targets");
  }
  try {
    quiz = repository::CreateClassQuiz(store, in);
  } catch (const std::exception& e) {
    RefuseWithText(e, s.id, "create");
  }
  AppendEventFromRequest(c, s.id, repository::session_event::kClassQuizCreated,
                         web::ojson{{"quiz_id", quiz.id}, {"title", quiz.title}});
  c.JSON(200, classquiz::ToJSON(quiz));
}

void Handler::UpdateClassQuiz(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  QuizBody body;
  if (!BindQuizBody(c, body)) return;
  repository::ClassQuizDraftUpdate in;
  in.session_id = id;
  in.quiz_id = web::PathInt(c, "quizId");
  in.title = body.title;
  in.mode = QuizMode(body.mode);
  in.teaching_group_id = body.teaching_group_id;
  in.anonymous = body.anonymous;
  in.questions = std::move(body.questions);
  Quiz quiz;
  try {
    in.target_seat_nos = ResolveClassQuizTargets(id, body.target_seat_nos, body.teaching_group_id);
  } catch (const std::exception& e) {
    RefuseWithText(e, id, "resolve targets");
  }
  try {
    quiz = repository::UpdateClassQuizDraft(store, in);
  } catch (const repository::ClassQuizNotFound&) {
    throw web::HttpError(404, "not found");
  } catch (const repository::ClassQuizNotEditable&) {
    throw web::HttpError(409, "quiz is not editable");
  } catch (const std::exception& e) {
    RefuseWithText(e, id, "edit");
  }
  c.JSON(200, classquiz::ToJSON(quiz));
}

void Handler::PublishClassQuiz(web::Context& c) const {
  const repository::Session s = RequireRunningLesson(c);
  Quiz quiz;
  try {
    quiz = repository::PublishClassQuiz(store, s.id, web::PathInt(c, "quizId"));
  } catch (const std::exception& e) {
    RefuseWithText(e, s.id, "publish");
  }
  PushClassQuiz(c, quiz, "publish");
  AppendEventFromRequest(c, s.id, repository::session_event::kClassQuizPublished,
                         web::ojson{{"quiz_id", quiz.id}});
  c.JSON(200, classquiz::ToJSON(quiz));
}

void Handler::CloseClassQuiz(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  Quiz quiz;
  try {
    quiz = repository::CloseClassQuiz(store, id, web::PathInt(c, "quizId"));
  } catch (const std::exception& e) {
    RefuseWithText(e, id, "close");
  }
  PushClassQuiz(c, quiz, "close");
  AppendEventFromRequest(c, id, repository::session_event::kClassQuizClosed,
                         web::ojson{{"quiz_id", quiz.id}});
  c.JSON(200, classquiz::ToJSON(quiz));
}

void Handler::ClassQuizStats(web::Context& c) const {
  c.SetFailText("stats failed");
  c.JSON(200, StatsJSON(repository::BuildClassQuizStats(store, web::PathInt(c),
                                                        web::PathInt(c, "quizId"))));
}

void Handler::ExportClassQuizStatsCSV(web::Context& c) const {
  const int64_t quiz_id = web::PathInt(c, "quizId");
  classquiz::Stats stats;
  try {
    stats = repository::BuildClassQuizStats(store, web::PathInt(c), quiz_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "export failed");
  }
  // Other failures answer the route's text, "export failed", and are logged.
  detail::SendCSV(c, "class_quiz_" + std::to_string(quiz_id) + "_stats.csv", StatsCSV(stats));
}

// The quiz to the room's terminals of its target seats (every terminal without targets), once the
// session can be read; neither a failed read nor the counts change the reply.
void Handler::PushClassQuiz(web::Context& c, const Quiz& quiz, std::string_view action) const {
  std::optional<repository::Session> s;
  try {
    s = repository::GetSession(store, web::PathInt(c));
  } catch (const std::exception& e) {
    log::Warn("class quiz push skipped",
              {{"session_id", web::PathInt(c)}, {"error", pg::ErrorMessage(e)}});
    return;
  }
  detail::FollowUp("class quiz push", s->id,
                   [&] { push.LessonClassQuiz(s->lab_id, PushPayload(quiz, action)); });
}

}  // namespace orvella::lessonhandler
