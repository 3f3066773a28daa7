// Class quizzes on the teacher's side: list, read, write a draft, edit it, publish it to the
// targeted seats and close it. Publishing and closing are pushed to the room's terminals; create,
// publish and close append a session event.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/classquiz/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/classquiz/session_class_quiz.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/json_kind.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::classquiz {

namespace {

// ---- Body of create and edit

struct QuizBody {
  std::string title;
  // Kept as sent; QuizMode turns it into one of the two stored modes.
  std::string mode;
  // Ignored when teaching_group_id is above 0.
  std::vector<std::string> target_seat_nos;
  // Absent, zero and negative all mean that no group was chosen.
  std::optional<int64_t> teaching_group_id;
  bool anonymous = false;
  // Filled by QuestionDrafts once the other members have been bound.
  std::vector<repository::ClassQuizQuestionDraft> questions;
};

// A member by its exact name, else without regard to ASCII case; null when absent.
const web::json* Member(const web::json& obj, std::string_view key) {
  // The exact name is tried first so that it wins when an object holds both "title" and "Title".
  // The result points into obj, which must outlive it. A member holding JSON null still gives a
  // non-null pointer, so callers test for both.
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  for (auto m = obj.begin(); m != obj.end(); ++m) {
    if (text::EqualFold(m.key(), key)) return &m.value();
  }
  return nullptr;
}

// Absent and null both read as an empty string; any other non-string kind is refused with the
// joined path, such as "questions.options.key".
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
  // An omitted questions member leaves the raw value null and so gives an empty list, not an
  // error.
  if (raw.is_null()) return out;
  if (!raw.is_array()) BodyTypeError(raw, "questions", "[]object");
  for (size_t i = 0; i < raw.size(); ++i) {
    const web::json& q = raw[i];
    repository::ClassQuizQuestionDraft d;
    // The defaults are set before the null check, so a null element still becomes a required
    // question with its position as sort order and empty texts.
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
          // A null option is kept as an empty pair, so the options after it keep their positions.
          d.options.push_back({});
          continue;
        }
        if (!o.is_object()) BodyTypeError(o, "questions.options", "object");
        d.options.push_back({TextMember(o, "key", "questions.options"),
                             TextMember(o, "label", "questions.options")});
      }
    }
    if (const web::json* sa = Member(q, "standard_answer"); sa != nullptr && !sa->is_null()) {
      // Stored as JSON text, so a string answer keeps its quotes and can be told from a number:
      // the string 1 is stored with quotes, the number without.
      d.standard_answer = sa->dump();
    }
    if (const web::json* req = Member(q, "required"); req != nullptr && !req->is_null()) {
      if (!req->is_boolean()) BodyTypeError(*req, "questions.required", "bool");
      d.required = req->get<bool>();
    }
    if (const web::json* so = Member(q, "sort_order"); so != nullptr && !so->is_null()) {
      // The range is tested on the 64-bit value before it is narrowed to int, so 3000000000 is
      // refused rather than cut. A fraction is refused as well, even 2.0, because it parses as a
      // floating-point number.
      if (!so->is_number_integer() || so->get<int64_t>() < std::numeric_limits<int>::min() ||
          so->get<int64_t>() > std::numeric_limits<int>::max()) {
        BodyTypeError(*so, "questions.sort_order", "int");
      }
      // Zero counts as not given: the third question sent with 0 keeps its index 2, while -1 is
      // stored as it is. Duplicate orders are not looked for here.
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
  // Taken raw because the elements are checked by hand in QuestionDrafts, which matches member
  // names loosely and accepts null elements.
  b.Raw("questions", questions);
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  // A wrong type inside the questions leaves by exception, not through the false return, so it
  // must not be expected in the caller's early exit.
  out.questions = QuestionDrafts(questions);
  return true;
}

// "survey" after trimming makes a survey; anything else a test.
std::string QuizMode(const std::string& requested) {
  // The comparison is case-sensitive: " survey " makes a survey, but "Survey" or an empty mode
  // makes a test.
  return text::TrimSpace(requested) == quiz::kModeSurvey ? quiz::kModeSurvey : quiz::kModeTest;
}

// The payload of "lesson.class_quiz". A test published to terminals carries no standard answers
// (its seats have not submitted yet); a closed quiz carries them.
web::ojson PushPayload(const quiz::Quiz& q, std::string_view action) {
  // The stored status decides, not the action text, so callers must pass the quiz as it is after
  // the change.
  const quiz::Quiz shown = q.status == quiz::kStatusClosed ? q : quiz::WithoutStandardAnswers(q);
  web::ojson p = web::ojson::object();
  p["quiz"] = quiz::ToJSON(shown);
  p["action"] = action;
  p["target_seat_nos"] = q.target_seat_nos;
  return p;
}

// A change of the store whose refusals (ClassQuizRefused, and NotFound such as "class quiz not
// found") answer 400 with their text; any other failure is the route's.
template <class F>
quiz::Quiz Refusable(F&& change) {
  // Both refusals are turned into 400 here so that create, publish and close answer alike; update
  // maps its own errors and does not use this.
  try {
    return change();
  } catch (const repository::ClassQuizRefused& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace

// Outside the unnamed namespace because the terminal's answer check calls it too. It never
// returns, so callers can read the value right after their type test without an else branch.
[[noreturn]] void BodyTypeError(const web::json& v, const std::string& field,
                                std::string_view type) {
  throw web::HttpError(400, "json: cannot unmarshal " + std::string(text::JSONKind(v)) +
                                " into field " + field + " of type " + std::string(type));
}

// A positive group id wins and the requested seats are then not looked at. A group without seats
// gives an empty list, while a request that names no usable seat gives nullopt; the two results
// are distinct and should stay so.
std::optional<std::vector<std::string>> Handler::ResolveTargets(
    int64_t session_id, const std::vector<std::string>& requested,
    std::optional<int64_t> teaching_group_id) const {
  if (teaching_group_id && *teaching_group_id > 0) {
    try {
      return repository::GetTeachingGroup(store, session_id, *teaching_group_id).seat_nos;
    } catch (const repository::NotFound&) {
      // The group id comes from the body, not the path, so an unknown one is answered as a bad
      // request.
      throw web::HttpError(400, "teaching group not found");
    }
  }
  std::vector<std::string> seats = text::NormalizeSeatNos(requested);
  if (seats.empty()) return std::nullopt;
  return seats;
}

// Called after the quiz change has been stored. The session lookup sits inside the follow-up with
// the push, because the lab id is needed for nothing else.
void Handler::PushClassQuiz(int64_t session_id, const quiz::Quiz& q,
                            std::string_view action) const {
  lessonkit::FollowUp("class quiz push", session_id, [&] {
    const int64_t lab_id = repository::GetSession(store, session_id).lab_id;
    // Addressed to the whole lab; target_seat_nos in the payload tells which seats are meant.
    push.LessonClassQuiz(lab_id, PushPayload(q, action));
  });
}

void Handler::ListClassQuizzes(web::Context& c) const {
  c.SetFailText("list failed");
  web::ojson items = web::ojson::array();
  // Standard answers are not stripped for this list, unlike in the terminal's read.
  for (const quiz::Quiz& q : repository::ListClassQuizzes(store, web::PathInt(c))) {
    items.push_back(quiz::ToJSON(q));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::GetClassQuiz(web::Context& c) const {
  c.SetFailText("get failed");
  c.JSON(200,
         quiz::ToJSON(repository::GetClassQuiz(store, web::PathInt(c), web::PathInt(c, "quizId"))));
}

// The session is checked before the body, so a lesson that is not running is refused even when the
// body is malformed too. The event is appended last because it needs the id of the created quiz.
void Handler::CreateClassQuiz(web::Context& c) const {
  const repository::Session s =
      lessonkit::RequireSession(store, c,
                                {.running = true,
                                 .type = repository::kSessionLesson,
                                 .refusal = "session is not a running lesson"});
  QuizBody body;
  // BindQuizBody has already written the 400 reply, so nothing more may be sent.
  if (!BindQuizBody(c, body)) return;
  repository::NewClassQuiz in;
  in.session_id = s.id;
  in.title = body.title;
  in.mode = QuizMode(body.mode);
  in.teaching_group_id = body.teaching_group_id;
  in.anonymous = body.anonymous;
  in.created_by = middleware::CallerID(c);
  // Moves the drafts out; body.questions must not be read after this.
  in.questions = std::move(body.questions);
  c.SetFailText("create failed");
  // The fail text is already switched, so an unexpected error in the group lookup answers "create
  // failed" as well.
  in.target_seat_nos = ResolveTargets(s.id, body.target_seat_nos, body.teaching_group_id);
  const quiz::Quiz q = Refusable([&] { return repository::CreateClassQuiz(store, in); });
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kClassQuizCreated,
                                    web::ojson{{"quiz_id", q.id}, {"title", q.title}});
  c.JSON(200, quiz::ToJSON(q));
}

// Does not ask for a running lesson; whether the quiz may still change is left to the store, which
// reports it as ClassQuizNotEditable. A missing quiz is 404 and a locked one 409, where create and
// publish answer 400 for refusals.
void Handler::UpdateClassQuiz(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  QuizBody body;
  if (!BindQuizBody(c, body)) return;
  repository::ClassQuizDraftUpdate in;
  in.session_id = id;
  in.quiz_id = web::PathInt(c, "quizId");
  // An omitted member reaches the store as its default, such as an empty title or anonymous false,
  // and not as a request to keep the old value.
  in.title = body.title;
  in.mode = QuizMode(body.mode);
  in.teaching_group_id = body.teaching_group_id;
  in.anonymous = body.anonymous;
  in.questions = std::move(body.questions);
  // Runs before the quiz is looked up, so an unknown group answers 400 even if the quiz does not
  // exist either.
  in.target_seat_nos = ResolveTargets(id, body.target_seat_nos, body.teaching_group_id);
  quiz::Quiz q;
  try {
    q = repository::UpdateClassQuizDraft(store, in);
  } catch (const repository::ClassQuizNotFound&) {
    throw web::HttpError(404, "not found");
  } catch (const repository::ClassQuizNotEditable&) {
    throw web::HttpError(409, "quiz is not editable");
  }
  c.JSON(200, quiz::ToJSON(q));
}

// The order is store, push, event, reply. A refused publish throws in the first step, so terminals
// and the event log hear nothing of it.
void Handler::PublishClassQuiz(web::Context& c) const {
  const repository::Session s =
      lessonkit::RequireSession(store, c,
                                {.running = true,
                                 .type = repository::kSessionLesson,
                                 .refusal = "session is not a running lesson"});
  c.SetFailText("publish failed");
  const quiz::Quiz q = Refusable(
      [&] { return repository::PublishClassQuiz(store, s.id, web::PathInt(c, "quizId")); });
  PushClassQuiz(s.id, q, "publish");
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kClassQuizPublished,
                                    web::ojson{{"quiz_id", q.id}});
  c.JSON(200, quiz::ToJSON(q));
}

// Unlike publishing, closing makes no running-lesson check in this handler.
void Handler::CloseClassQuiz(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const quiz::Quiz q =
      Refusable([&] { return repository::CloseClassQuiz(store, id, web::PathInt(c, "quizId")); });
  // Passes the quiz returned by the store, whose closed status makes PushPayload leave the
  // standard answers in.
  PushClassQuiz(id, q, "close");
  lessonkit::AppendEventFromRequest(store, c, id, repository::session_event::kClassQuizClosed,
                                    web::ojson{{"quiz_id", q.id}});
  c.JSON(200, quiz::ToJSON(q));
}

}  // namespace orvella::features::classroom::classquiz
