// Classroom practice of a running lesson: the teacher selects a paper of the question banks,
// starts it (the room's terminals are told, "lesson.classroom_practice"), may dispatch it again,
// and clears it. The practice is the session's two columns question_bank_id and
// classroom_practice_started_at; whatever the students handed in for an earlier dispatch is only
// thrown away when the teacher confirms it ("confirm_clear_answers"). End practice tells every
// terminal of a running session to leave its practice activity.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/features/classroom/practice/handler.h"
#include "internal/repository/answersheets/session_extras.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::classroom::practice {

namespace {

using push::PushStats;

constexpr char kAnswersExistDetail[] =
    "已有学生交卷或正在答题，重新下发会删除这些答卷并让学生重新作答";

// The session of the route when it is a running lesson: 404 "not found", 500 "get session
// failed", else 409 "session is not a running lesson".
repository::Session RequireRunningLesson(repository::Store& store, web::Context& c) {
  return lessonkit::RequireSession(store, c,
                                   {.running = true,
                                    .type = repository::kSessionLesson,
                                    .refusal = "session is not a running lesson"});
}

// The optional body of start and clear: a missing or unreadable body confirms nothing.
bool ReadConfirm(web::Context& c) {
  bool confirm = false;
  web::Binder b(c);
  b.Bool("confirm_clear_answers", confirm);
  return b.Ok() && confirm;
}

web::ojson BankJSON(const repository::QuestionBank& bank) {
  return web::ojson{{"id", bank.id}, {"name", bank.name}};
}

web::ojson PushJSON(const PushStats& p) {
  return web::ojson{{"sent", p.sent}, {"online", p.online}};
}

// Lets the route go on when the session has no practice work (answer sheets, handed-in
// submissions, files); else, without `confirm`, answers 409 "answers_exist" with the counts,
// and with it deletes that work. Failures answer 500 "check answers failed" / "clear answers
// failed".
void ClearPracticeIfNeeded(const Handler& h, web::Context& c, int64_t session_id, bool confirm) {
  c.SetFailText("check answers failed");
  if (repository::CountClassroomPracticeArtifacts(h.store, session_id).Total() == 0) return;
  if (!confirm) {
    // Counted again: work may have been thrown away meanwhile.
    const repository::ClassroomPracticeArtifacts n =
        repository::CountClassroomPracticeArtifacts(h.store, session_id);
    if (n.Total() == 0) return;
    int64_t submitted = 0;
    lessonkit::FollowUp("count submitted answers", session_id, [&] {
      submitted = repository::CountSubmittedSessionExamAnswers(h.store, session_id);
    });
    throw web::HttpError::WithBody(409, web::ojson{{"error", "answers_exist"},
                                                   {"detail", kAnswersExistDetail},
                                                   {"answer_count", n.answers},
                                                   {"submitted_count", submitted},
                                                   {"submission_count", n.submissions},
                                                   {"file_count", n.files}});
  }
  c.SetFailText("clear answers failed");
  repository::ClearClassroomPracticeArtifacts(h.store, session_id);
}

// "lesson.classroom_practice" with the payload to the room; a failed push counts nothing.
PushStats PushClassroomPractice(const Handler& h, int64_t session_id, int64_t lab_id,
                                const web::ojson& payload) {
  PushStats r;
  lessonkit::FollowUp("classroom practice push", session_id,
                      [&] { r = h.push.LessonClassroomPractice(lab_id, payload); });
  return r;
}

}  // namespace

void Handler::SelectClassroomPractice(web::Context& c) const {
  const repository::Session s = RequireRunningLesson(store, c);

  int64_t bank_id = 0;
  bool confirm = false;
  web::Binder b(c);
  b.Int("question_bank_id", bank_id).Required();
  b.Bool("confirm_clear_answers", confirm);
  if (!b.Ok()) return b.Fail();

  c.SetFailText("load question bank failed");
  repository::QuestionBank bank;
  try {
    bank = repository::GetQuestionBankHeader(store, bank_id);
  } catch (const repository::QuestionBankNotFound&) {
    throw web::HttpError(400, "question bank not found");
  }
  if (bank.status != repository::kQuestionBankEnabled) {
    throw web::HttpError(400, "question bank is not enabled");
  }

  // The same paper chosen again before it was started cannot leave work behind.
  const bool same_unstarted =
      s.question_bank_id && *s.question_bank_id == bank.id && !s.classroom_practice_started_at;
  if (!same_unstarted) ClearPracticeIfNeeded(*this, c, s.id, confirm);

  c.SetFailText("select failed");
  repository::Session updated;
  try {
    updated = repository::SelectClassroomPracticePaper(store, s.id, bank.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "select failed");
  }
  lessonkit::AppendEventFromRequest(store, c, s.id,
                                    repository::session_event::kClassroomPracticeSelected,
                                    web::ojson{{"question_bank_id", bank.id}});
  // No push: the terminals learn of the paper when it is started.
  c.JSON(200,
         web::ojson{{"session", repository::ToJSON(updated)}, {"question_bank", BankJSON(bank)}});
}

void Handler::StartClassroomPractice(web::Context& c) const {
  const repository::Session s = RequireRunningLesson(store, c);
  const bool confirm = ReadConfirm(c);
  if (!s.question_bank_id) throw web::HttpError(400, "select a practice paper first");

  c.SetFailText("load question bank failed");
  repository::QuestionBank bank;
  try {
    bank = repository::GetQuestionBankHeader(store, *s.question_bank_id);
  } catch (const repository::QuestionBankNotFound&) {
    throw web::HttpError(400, "question bank not found");  // deleted since it was selected
  }

  const bool redispatch = s.classroom_practice_started_at.has_value();
  if (redispatch) ClearPracticeIfNeeded(*this, c, s.id, confirm);

  c.SetFailText("start failed");
  repository::Session updated;
  try {
    updated = repository::MarkClassroomPracticeStarted(store, s.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "start failed");  // the paper was cleared meanwhile
  }

  web::ojson payload = web::ojson::object();
  payload["session_id"] = s.id;
  payload["question_bank_id"] = bank.id;
  if (updated.classroom_practice_started_at) {
    payload["classroom_practice_started_at"] =
        text::FormatRFC3339Nano(*updated.classroom_practice_started_at);
  }
  payload["classroom_practice_started"] = true;
  payload["question_bank"] = BankJSON(bank);
  payload["action"] = redispatch ? "redispatch" : "start";
  const PushStats sent = PushClassroomPractice(*this, s.id, s.lab_id, payload);

  lessonkit::AppendEventFromRequest(
      store, c, s.id,
      redispatch ? repository::session_event::kClassroomPracticeRedispatched
                 : repository::session_event::kClassroomPracticeStarted,
      web::ojson{{"question_bank_id", bank.id}, {"sent", sent.sent}, {"online", sent.online}});
  c.JSON(200, web::ojson{{"session", repository::ToJSON(updated)},
                         {"question_bank", BankJSON(bank)},
                         {"push", PushJSON(sent)}});
}

void Handler::ClearClassroomPractice(web::Context& c) const {
  const repository::Session s = RequireRunningLesson(store, c);
  const bool confirm = ReadConfirm(c);
  if (!s.question_bank_id) {
    c.JSON(200, web::ojson{{"session", repository::ToJSON(s)}, {"cleared", false}});
    return;
  }
  ClearPracticeIfNeeded(*this, c, s.id, confirm);

  c.SetFailText("clear failed");
  repository::Session updated;
  try {
    updated = repository::ClearClassroomPractice(store, s.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "clear failed");
  }
  const PushStats sent = PushClassroomPractice(
      *this, s.id, s.lab_id, web::ojson{{"action", "clear"}, {"session_id", s.id}});
  lessonkit::AppendEventFromRequest(store, c, s.id,
                                    repository::session_event::kClassroomPracticeCleared,
                                    web::ojson{{"sent", sent.sent}, {"online", sent.online}});
  c.JSON(200, web::ojson{{"session", repository::ToJSON(updated)},
                         {"cleared", true},
                         {"push", PushJSON(sent)}});
}

void Handler::EndPractice(web::Context& c) const {
  const repository::Session s =
      lessonkit::RequireSession(store, c, {.running = true, .refusal = "session not running"});
  c.SetFailText("end practice failed");
  const PushStats r = push.EndPracticeInSession(s.id);
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kPracticeEndedBatch,
                                    web::ojson{{"sent", r.sent}, {"total", r.online}});
  c.JSON(200, web::ojson{{"ok", true}, {"sent", r.sent}, {"total", r.online}});
}

}  // namespace orvella::features::classroom::practice
