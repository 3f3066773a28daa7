// Classroom practice of a running lesson: the teacher selects a paper of the question banks,
// starts it (the room's terminals are told, "lesson.classroom_practice"), may dispatch it again,
// and clears it. The practice is the session's two columns question_bank_id and
// classroom_practice_started_at; whatever the students handed in for an earlier dispatch is only
// thrown away when the teacher confirms it ("confirm_clear_answers").
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/repository/answersheets/session_extras.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

namespace {

constexpr char kAnswersExistDetail[] =
    "已有学生交卷或正在答题，重新下发会删除这些答卷并让学生重新作答";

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

}  // namespace

void Handler::ClearPracticeIfNeeded(web::Context& c, int64_t session_id, bool confirm) const {
  c.SetFailText("check answers failed");
  if (repository::CountClassroomPracticeArtifacts(store, session_id).Total() == 0) return;
  if (!confirm) {
    // Counted again: work may have been thrown away meanwhile.
    const repository::ClassroomPracticeArtifacts n =
        repository::CountClassroomPracticeArtifacts(store, session_id);
    if (n.Total() == 0) return;
    int64_t submitted = 0;
    try {
      submitted = repository::CountSubmittedSessionExamAnswers(store, session_id);
    } catch (const std::exception& e) {
      log::Warn("count submitted answers failed",
                {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
    }
    throw web::HttpError::WithBody(409, web::ojson{{"error", "answers_exist"},
                                                   {"detail", kAnswersExistDetail},
                                                   {"answer_count", n.answers},
                                                   {"submitted_count", submitted},
                                                   {"submission_count", n.submissions},
                                                   {"file_count", n.files}});
  }
  c.SetFailText("clear answers failed");
  repository::ClearClassroomPracticeArtifacts(store, session_id);
}

PushStats Handler::PushClassroomPractice(int64_t session_id, int64_t lab_id,
                                         const web::ojson& payload) const {
  PushStats r;
  detail::FollowUp("classroom practice push", session_id,
                   [&] { r = push.LessonClassroomPractice(lab_id, payload); });
  return r;
}

void Handler::SelectClassroomPractice(web::Context& c) const {
  const repository::Session s = RequireRunningLesson(c);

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
  if (!same_unstarted) ClearPracticeIfNeeded(c, s.id, confirm);

  c.SetFailText("select failed");
  repository::Session updated;
  try {
    updated = repository::SelectClassroomPracticePaper(store, s.id, bank.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "select failed");
  }
  AppendEventFromRequest(c, s.id, repository::session_event::kClassroomPracticeSelected,
                         web::ojson{{"question_bank_id", bank.id}});
  // No push: the terminals learn of the paper when it is started.
  c.JSON(200, web::ojson{{"session", SessionJSON(updated)}, {"question_bank", BankJSON(bank)}});
}

void Handler::StartClassroomPractice(web::Context& c) const {
  const repository::Session s = RequireRunningLesson(c);
  const bool confirm = ReadConfirm(c);
  if (!s.question_bank_id) throw web::HttpError(400, "select a practice paper first");

  repository::QuestionBank bank;
  try {
    bank = repository::GetQuestionBankHeader(store, *s.question_bank_id);
  } catch (const std::exception& e) {
    log::Warn("practice paper unreadable",
              {{"session_id", s.id}, {"error", pg::ErrorMessage(e)}});
    throw web::HttpError(400, "question bank not found");
  }

  const bool redispatch = s.classroom_practice_started_at.has_value();
  if (redispatch) ClearPracticeIfNeeded(c, s.id, confirm);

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
  const PushStats sent = PushClassroomPractice(s.id, s.lab_id, payload);

  AppendEventFromRequest(c, s.id,
                         redispatch ? repository::session_event::kClassroomPracticeRedispatched
                                    : repository::session_event::kClassroomPracticeStarted,
                         web::ojson{{"question_bank_id", bank.id},
                                    {"sent", sent.sent},
                                    {"online", sent.online}});
  c.JSON(200, web::ojson{{"session", SessionJSON(updated)},
                         {"question_bank", BankJSON(bank)},
                         {"push", PushJSON(sent)}});
}

void Handler::ClearClassroomPractice(web::Context& c) const {
  const repository::Session s = RequireRunningLesson(c);
  const bool confirm = ReadConfirm(c);
  if (!s.question_bank_id) {
    c.JSON(200, web::ojson{{"session", SessionJSON(s)}, {"cleared", false}});
    return;
  }
  ClearPracticeIfNeeded(c, s.id, confirm);

  c.SetFailText("clear failed");
  repository::Session updated;
  try {
    updated = repository::ClearClassroomPractice(store, s.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "clear failed");
  }
  const PushStats sent = PushClassroomPractice(
      s.id, s.lab_id, web::ojson{{"action", "clear"}, {"session_id", s.id}});
  AppendEventFromRequest(c, s.id, repository::session_event::kClassroomPracticeCleared,
                         web::ojson{{"sent", sent.sent}, {"online", sent.online}});
  c.JSON(200, web::ojson{{"session", SessionJSON(updated)},
                         {"cleared", true},
                         {"push", PushJSON(sent)}});
}

}  // namespace orvella::lessonhandler
