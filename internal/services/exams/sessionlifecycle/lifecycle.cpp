// Start and end of a session with their follow-up steps. The start and the end in the store are
// the reply's only conditions; every later step either adds a warning to the reply or logs its
// failure and lets the reply stand.
#include "internal/services/exams/sessionlifecycle/lifecycle.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/devicesession/device_session.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/exams/exam_lesson.h"
#include "internal/repository/exams/seat_occupancy.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/submissions/grading.h"
#include "internal/services/exams/sessionlifecycle/start.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::sessionlifecycle {

using lessonkit::AppendEventFromRequest;
using lessonkit::FollowUp;
using repository::Session;

namespace {

constexpr char kNotSeatedText[] = "纯实操开考前请先在「我的抽签」完成至少一名考生确认就位";

web::ojson IDList(const std::vector<int64_t>& ids) {
  web::ojson out = web::ojson::array();
  for (int64_t id : ids) out.push_back(id);
  return out;
}

web::ojson PushJSON(const push::PushStats& st) {
  return web::ojson{{"sent", st.sent}, {"online", st.online}};
}

}  // namespace

web::ojson EnrichSessionResponse(const lessonplanmedia::PlanMedia& plan_media, const Session& s) {
  web::ojson out = repository::ToJSON(s);
  out["remaining_seconds"] = s.RemainingSeconds();
  if (!s.lesson_plan_id) return out;
  FollowUp("lesson plan", s.id, [&] {
    std::optional<web::ojson> plan = plan_media.Enrich(*s.lesson_plan_id);
    if (!plan) return;
    out["lesson_plan"] = std::move(*plan);
    if (auto section = plan_media.SectionByOrder(*s.lesson_plan_id, s.lesson_plan_section_order)) {
      out["lesson_plan_current_section"] = std::move(*section);
    }
  });
  return out;
}

void Lifecycle::AppendCameraWarning(web::ojson& reply, const Session& s) const {
  if (!s.experiment_id) return;
  FollowUp("camera readiness", s.id, [&] {
    try {
      repository::ValidateLabCamerasForSession(store, s.lab_id, *s.experiment_id);
    } catch (const repository::SeatsNotReadyError& e) {
      if (e.Seats().empty()) return;
      web::ojson list = web::ojson::array();
      for (const auto& r : e.Seats()) list.push_back(media::ToJSON(r));
      reply["camera_warning"] = std::move(list);
    }
  });
}

void Lifecycle::FinalizeReplacedSession(const web::Context& c, int64_t id) const {
  FollowUp("timer cancel", id, [&] { exam_timer.Cancel(id); });
  // The recordings are finalized before an exam's seats are packaged with them.
  FollowUp("recorder end", id, [&] { recorder.OnSessionEnd(id); });
  FollowUp("streams end", id, [&] { media.OnSessionEnd(id); });
  FollowUp("close exam work", id, [&] {
    if (repository::GetSession(store, id).session_type == repository::kSessionExam) {
      hand_ins.CloseEndedExam(id);
    }
  });
  FollowUp("sync session finished", id, [&] { sync.NotifySessionFinished(id); });
  FollowUp("sync exam progress", id, [&] { sync.NotifySessionExamProgress(id, "submission"); });
  AppendEventFromRequest(
      store, c, id, repository::session_event::kSessionEnded,
      web::ojson{{"session_type", "replaced_by_force_start"}, {"reason", "lab_force_start"}});
}

// ---- Start

void Lifecycle::Start(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const std::string force_text = c.Query("force");
  const bool force = force_text == "1" || text::ToLower(force_text) == "true";

  // 1. The practical seat gate of an exam, forced or not.
  bool gate = false;
  try {
    gate = repository::GetSession(store, id).session_type == repository::kSessionExam &&
           repository::SessionUsesPracticalSeatGate(store, id);
  } catch (const std::exception& e) {
    repository::SkipStep("read practical seat gate", e, {{"session_id", id}});
    gate = false;  // the start below reports a session it cannot read
  }
  if (gate) {
    c.SetFailText("check seated failed");
    std::vector<repository::SeatOccupancy> seated;
    try {
      seated = repository::ListSeatedOccupancyForExamSession(store, id);
    } catch (const repository::NotFound& e) {
      log::Warn("check seated failed", {{"session_id", id}, {"error", std::string(e.what())}});
      throw web::HttpError(500, "check seated failed");
    }
    if (seated.empty()) {
      throw web::HttpError::WithBody(
          409, web::ojson{{"error", kNotSeatedText}, {"code", "practical_no_seated"}});
    }
  }

  // 2. The start in the data layer.
  c.SetFailText("start failed");
  std::optional<Session> started;
  std::vector<int64_t> replaced;
  try {
    repository::StartSessionResult res = repository::StartSessionWithOptions(store, id, force);
    started = std::move(res.session);
    replaced = std::move(res.replaced_ids);
  } catch (const repository::SessionRunningConflict& e) {
    throw web::HttpError::WithBody(409, web::ojson{{"error", "lab already has a running session"},
                                                   {"running_session_id", e.RunningSessionID()}});
  } catch (const repository::InvalidSessionStatus&) {
    throw web::HttpError(409, "session is not pending");
  } catch (const repository::StartedSessionUnreadable& e) {
    // The start is committed: it is answered as one, with its follow-up steps done.
    replaced = e.ReplacedIDs();
    log::Warn("started session could not be read",
              {{"session_id", id}, {"error", pg::ErrorMessage(e)}});
    FollowUp("read started session", id, [&] { started = repository::GetSession(store, id); });
  }

  // 3. The sessions a forced start finished.
  for (int64_t x : replaced) FinalizeReplacedSession(c, x);

  // 4. The steps every start runs: timer, streams, recordings, the start push, an exam's task.
  const StartedSteps steps = Follow(id, started ? &*started : nullptr);

  if (!started) {
    // Still unreadable: what the steps that need only the session's ID gave.
    web::ojson reply{{"id", id}, {"status", repository::kSessionRunning}};
    if (!replaced.empty()) reply["replaced_session_ids"] = IDList(replaced);
    if (steps.media_warning) reply["media_warning"] = *steps.media_warning;
    if (steps.recording_warning) reply["recording_warning"] = *steps.recording_warning;
    AppendEventFromRequest(store, c, id, repository::session_event::kSessionStarted,
                           web::ojson::object());
    c.JSON(200, reply);
    return;
  }
  const Session& s = *started;

  // 5. The reply, its warnings, the camera warning and the push's counts.
  web::ojson reply = EnrichSessionResponse(plan_media, s);
  if (!replaced.empty()) reply["replaced_session_ids"] = IDList(replaced);
  if (steps.media_warning) reply["media_warning"] = *steps.media_warning;
  if (steps.recording_warning) reply["recording_warning"] = *steps.recording_warning;
  AppendCameraWarning(reply, s);
  reply["push"] = PushJSON(steps.push);

  // 6. The lesson plan's current section.
  if (s.lesson_plan_id && s.lesson_plan_section_order > 0) {
    FollowUp("lesson plan section", id, [&] {
      if (!plan_media.Enrich(*s.lesson_plan_id)) return;
      std::optional<web::ojson> section =
          plan_media.SectionByOrder(*s.lesson_plan_id, s.lesson_plan_section_order);
      push.LessonPlanSection(s, section ? *section : web::ojson(nullptr));
    });
  }

  // 7. The event.
  AppendEventFromRequest(store, c, id, repository::session_event::kSessionStarted,
                         web::ojson{{"session_type", s.session_type}});
  c.JSON(200, reply);
}

// ---- End

void Lifecycle::End(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  c.SetFailText("end failed");
  Session e;
  try {
    e = repository::EndSession(store, id);
  } catch (const repository::InvalidSessionStatus&) {
    throw web::HttpError(409, "session is not running");
  }
  const bool is_exam = e.session_type == repository::kSessionExam;

  FollowUp("timer cancel", id, [&] { exam_timer.Cancel(id); });
  // The recordings are finalized before the streams go.
  FollowUp("recorder end", id, [&] { recorder.OnSessionEnd(id); });
  FollowUp("streams end", id, [&] { media.OnSessionEnd(id); });

  std::optional<int64_t> task;
  if (is_exam) {
    // The exam's work closed as every end closes it, after the recorder has finalized the
    // recordings a practical exam's seats are packaged with.
    hand_ins.CloseEndedExam(id);
    FollowUp("exam task", id, [&] { task = repository::GetExamTaskIDBySessionID(store, id); });
  }
  FollowUp("sync session finished", id, [&] { sync.NotifySessionFinished(id); });
  if (task) {
    FollowUp("sync exam progress", id,
             [&] { sync.NotifyExamExecutionProgress(*task, "submission"); });
  }

  web::ojson reply = repository::ToJSON(e);
  if (task) {
    FollowUp("release grading claims", id, [&] {
      if (repository::GetExamTaskGradingMode(store, *task) != "live") return;
      const int64_t released = repository::ReleasePendingGradingAssignmentsForSession(store, id);
      if (released > 0) reply["released_grading_claims"] = released;
    });
  }
  push::PushStats ended;
  FollowUp("push session.end", id, [&] { ended = push.SessionEnded(e); });
  reply["push"] = PushJSON(ended);

  if (is_exam) {
    FollowUp("next exam round", id, [&] {
      std::optional<Session> next;
      try {
        next = repository::GetPendingExamSessionForLab(store, e.lab_id);
      } catch (const repository::NotFound&) {
        return;  // no round waits in the room
      }
      push::PushStats st = push.ExamRoundReady(e.lab_id, *next);
      reply["next_round_push"] =
          web::ojson{{"sent", st.sent}, {"online", st.online}, {"session_id", next->id}};
    });
  }
  AppendEventFromRequest(store, c, id, repository::session_event::kSessionEnded,
                         web::ojson{{"session_type", e.session_type}});
  c.JSON(200, reply);
}

}  // namespace orvella::sessionlifecycle
