// The active-session payload that the current session and the heartbeat hand to terminals, with
// the attachers of each part of the payload. The payload never fails: a part whose read fails is
// left out, and the failure (not a refusal such as a record that is not there) is logged.
#include "internal/services/terminals/sessionpayload/session_payload.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/devicesession/device_session.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/terminal_rows.h"
#include "internal/runtime/config/config.h"
#include "internal/services/exams/candidatephotos/candidatemedia.h"
#include "internal/services/exams/paper/papers.h"
#include "internal/services/exams/paper/seat_paper.h"
#include "internal/services/exams/paper/seat_paper_cache.h"
#include "internal/services/exams/timer/examtimer.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/lessons/planmedia/service.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "internal/services/terminals/sessionpayload/device_experiment.h"
#include "internal/services/terminals/sessionpayload/media_urls.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"

namespace orvella::terminalkit {
namespace {

using repository::Session;
using repository::SessionDevice;

// The keys a candidate not yet verified never sees.
constexpr const char* kAssignedKeys[] = {
    "assigned_candidate_name",  "assigned_student_no",      "assigned_candidate_photo_url",
    "assigned_candidate_grade", "assigned_candidate_class", "assigned_candidate_gender"};

web::ojson ToJSON(const repository::SeatExamSlotPreview& v) {
  web::ojson j = web::ojson::object();
  j["session_id"] = v.session_id;
  j["slot_id"] = v.slot_id;
  j["slot_no"] = v.slot_no;
  j["slot_title"] = v.slot_title;
  j["session_status"] = v.session_status;
  j["phase_label"] = v.phase_label;
  if (!v.candidate_name.empty()) j["candidate_name"] = v.candidate_name;
  if (!v.student_no.empty()) j["student_no"] = v.student_no;
  return j;
}

bool IsTrue(const web::ojson& payload, const char* key) {
  auto it = payload.find(key);
  return it != payload.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// ---- Attachers

namespace {

// The exam context's keys: how candidates sign in at the seat and who was verified there.
void AttachExamTaskAuth(const SessionPayload& h, web::ojson& p, const Session& s,
                        const SessionDevice& row) {
  if (s.session_type != repository::kSessionExam) return;
  repository::ExamSessionContext ctx;
  try {
    ctx = repository::GetExamSessionContext(h.store, s.id);
  } catch (const std::exception& e) {
    repository::SkipStep("payload exam context", e, {{"session_id", s.id}});
    return;
  }
  std::string mode = text::TrimSpace(ctx.task.identity_auth_mode);
  if (mode.empty() || mode == "none") mode = "account";
  p["identity_auth_mode"] = mode;
  p["seat_login_required"] = true;
  if (!row.verified_candidate_id) {
    p["candidate_verified"] = false;
    return;
  }
  p["candidate_verified"] = true;
  std::optional<repository::ExamCandidate> cand;
  try {
    cand = repository::GetExamCandidate(h.store, *row.verified_candidate_id);
  } catch (const std::exception& e) {
    // The full record is unreadable: its number and name alone, or no candidate keys at all.
    repository::SkipStep("payload verified candidate", e,
                         {{"candidate_id", *row.verified_candidate_id}});
    try {
      const repository::CandidateSummary sum =
          repository::GetVerifiedCandidateSummary(h.store, *row.verified_candidate_id);
      p["verified_student_no"] = sum.student_no;
      p["verified_candidate_name"] = sum.name;
    } catch (const std::exception& again) {
      repository::SkipStep("payload verified candidate summary", again,
                           {{"candidate_id", *row.verified_candidate_id}});
    }
    return;
  }
  p["verified_student_no"] = cand->student_no;
  p["verified_candidate_name"] = cand->name;
  p["verified_candidate_grade"] = cand->grade;
  p["verified_candidate_class"] = cand->class_name;
  p["verified_candidate_gender"] = cand->gender;
  if (!cand->photo_object_key.empty()) {
    // No photo service: no photo key at all.
    if (auto url = h.candidate_media.ResolveURL(cand->photo_object_key)) {
      p["verified_candidate_photo_url"] = *url;
    }
  }
}

// The candidate planned or seated at the row's seat.
void AttachAssignedCandidate(const SessionPayload& h, web::ojson& p, const Session& s,
                             const SessionDevice& row) {
  if (s.session_type != repository::kSessionExam || text::TrimSpace(row.seat_no).empty()) return;
  repository::ExamCandidate c;
  try {
    c = repository::GetExamCandidateBySessionSeat(h.store, s.id, row.seat_no);
  } catch (const std::exception& e) {
    repository::SkipStep("payload assigned candidate", e, {{"session_id", s.id}});
    return;
  }
  p["assigned_candidate_name"] = c.name;
  p["assigned_student_no"] = c.student_no;
  if (c.exam_slot_no > 0) p["exam_slot_no"] = c.exam_slot_no;
  if (!c.grade.empty()) p["assigned_candidate_grade"] = c.grade;
  if (!c.class_name.empty()) p["assigned_candidate_class"] = c.class_name;
  if (!c.gender.empty()) p["assigned_candidate_gender"] = c.gender;
  if (!c.photo_object_key.empty()) {
    if (auto url = h.candidate_media.ResolveURL(c.photo_object_key)) {
      p["assigned_candidate_photo_url"] = *url;
    }
  }
}

// The state of the seat's answer sheet and of the session's explanations, for a seat that answers
// the paper `bank_id`.
void AttachExamAnswerStatus(const SessionPayload& h, web::ojson& p, const Session& s,
                            const SessionDevice& row, std::optional<int64_t> bank_id) {
  if (!row.seat_id || !bank_id) return;
  std::string status = "none";
  std::string answers;
  try {
    repository::SeatExamAnswer a = repository::GetSeatExamAnswer(h.store, s.id, *row.seat_id);
    status = a.status;
    answers = a.answers_json;
  } catch (const std::exception& e) {
    // no sheet read: the status stays "none"
    repository::SkipStep("payload answer sheet", e, {{"session_id", s.id}});
  }
  p["exam_answer_status"] = status;
  if (status == repository::kSeatSubmitted) {
    web::ojson doc = web::ojson::parse(answers, nullptr, false);
    p["exam_answers_json"] = doc.is_discarded() ? web::ojson::object() : doc;
  }
  if (s.exam_explanations_published_at) {
    p["exam_explanations_published"] = true;
    p["exam_explanations_published_at"] =
        text::FormatRFC3339Nano(*s.exam_explanations_published_at);
  }
}

bool StreamsAlwaysOn(const SessionPayload& h) { return h.cfg.media.terminal_stream.AlwaysOn(); }

// A StreamPublishConfig with the given targets.
web::ojson PublishConfig(const SessionPayload& h, web::ojson streams) {
  web::ojson j = web::ojson::object();
  j["enabled"] = true;
  const auto& ts = h.cfg.media.terminal_stream;
  if (!ts.rtsp_publish_host.empty()) j["rtsp_publish_host"] = ts.rtsp_publish_host;
  if (ts.default_bitrate_kbps != 0) j["bitrate_kbps"] = ts.default_bitrate_kbps;
  if (streams.is_array() && !streams.empty()) j["streams"] = std::move(streams);
  return j;
}

void AttachStreamPublish(const SessionPayload& h, web::ojson& p, int64_t lab_id, int64_t session_id,
                         std::optional<int64_t> seat_id) {
  if (!h.cfg.media.terminal_stream.enabled || !seat_id) return;
  if (lab_id < 1) {
    try {
      lab_id = repository::GetSeat(h.store, *seat_id).lab_id;
    } catch (const std::exception& e) {
      // no room read: the publish block below goes without it
      repository::SkipStep("payload seat room", e, {{"seat_id", *seat_id}});
    }
  }
  if (h.cfg.media.terminal_stream.AlwaysOn()) {
    h.AttachDeviceMedia(p, lab_id, *seat_id);
    return;
  }
  p["stream_publish"] =
      PublishConfig(h, media::ToJSON(h.media.StreamPublishTargets(session_id, *seat_id)));
}

void AttachSeatCameras(const SessionPayload& h, web::ojson& p, int64_t session_id,
                       std::optional<int64_t> seat_id, int64_t experiment_id) {
  if (!seat_id || experiment_id <= 0) return;
  try {
    const media::SeatCameras cams = h.media.BuildSeatCameras(session_id, *seat_id, experiment_id);
    p["seat_cameras"] = media::ToJSON(cams.views);
    p["camera_config_complete"] = cams.complete;
  } catch (const std::exception& e) {
    // the payload goes without the camera keys; the next sync carries them
    repository::SkipStep("payload seat cameras", e, {{"session_id", session_id}});
  }
}

}  // namespace

void SessionPayload::AttachMicroscopePreview(web::ojson& out, int64_t session_id,
                                             std::optional<int64_t> seat_id, bool eyepiece) const {
  if (!eyepiece || !seat_id) return;
  for (const auto& pv : media.SeatPreviewURLs(session_id, *seat_id)) {
    if (pv.role == "microscope" && !pv.url.empty()) {
      out["microscope_preview_url"] = pv.url;
      return;
    }
  }
}

void SessionPayload::AttachDeviceMedia(web::ojson& out, int64_t lab_id, int64_t seat_id) const {
  if (!StreamsAlwaysOn(*this)) return;
  web::ojson previews = web::ojson::array();
  for (const media::SeatPreview& pv : media.SeatPreviewsForSeat(lab_id, seat_id)) {
    previews.push_back(media::ToJSON(pv));
  }
  if (!previews.empty()) out["seat_previews"] = std::move(previews);
  out["stream_publish"] =
      PublishConfig(*this, media::ToJSON(media.StreamPublishTargetsForSeat(lab_id, seat_id)));
}

// ---- The payload

web::ojson SessionPayload::Build(std::string_view device_id,
                                 const repository::DeviceSessionBind& bind, const web::Request* req,
                                 std::shared_ptr<const exampaper::SeatPaperBlock>* items) const {
  const Session& s = bind.session;
  SessionDevice row = bind.device;
  const bool is_exam = s.session_type == repository::kSessionExam;

  // 1. The session's time; continuous admission.
  const int64_t remaining = s.RemainingSeconds();
  bool continuous = false;
  if (is_exam) {
    try {
      continuous = repository::IsContinuousExamSession(store, s.id);
    } catch (const std::exception& e) {
      // admission counts as not continuous
      repository::SkipStep("payload admission mode", e, {{"session_id", s.id}});
    }
  }

  // 2. Every payload.
  web::ojson p = web::ojson::object();
  p["session_id"] = s.id;
  p["session_type"] = s.session_type;
  p["title"] = s.title;
  p["status"] = s.status;
  p["experiment_id"] = s.experiment_id ? web::ojson(*s.experiment_id) : web::ojson(nullptr);
  p["experiment_name"] = s.experiment_name;
  p["duration_minutes"] = s.duration_minutes;
  p["remaining_seconds"] = remaining;
  p["exam_round_pending"] = bind.pending;
  p["admission_continuous"] = continuous;
  p["device_status"] = bind.pending ? std::string(repository::kSeatIdle) : row.status;
  const std::string runtime_mode = subjects::NormalizeRuntimeMode(s.runtime_mode);
  p["runtime_mode"] = runtime_mode;
  p["recording_enabled"] = s.recording_enabled;
  p["ai_assistant_enabled"] = s.ai_assistant_enabled;

  // 3. The exam round and the seat's sittings.
  if (is_exam) {
    const int slot_no = repository::GetExamSlotNoForSession(store, s.id);
    if (slot_no > 0) p["exam_slot_no"] = slot_no;
    if (!row.seat_no.empty()) {
      try {
        const int64_t lab = repository::GetLabIDByDevice(store, device_id);
        web::ojson items = web::ojson::array();
        for (const auto& v : repository::ListSeatLiveExamSlots(store, lab, row.seat_no)) {
          items.push_back(ToJSON(v));
        }
        p["seat_live_exam_slots"] = std::move(items);
      } catch (const std::exception& e) {
        // the payload goes without the seat's sittings
        repository::SkipStep("payload seat sittings", e, {{"session_id", s.id}});
      }
    }
  }
  // 4.
  if (s.exam_explanations_published_at) p["exam_explanations_published"] = true;
  // 6.
  if (is_exam) {
    try {
      p["require_answer_card_upload"] =
          repository::GetExamTaskForSession(store, s.id).require_answer_card_upload;
    } catch (const std::exception& e) {
      // no exam task read: the key is left out
      repository::SkipStep("payload exam task", e, {{"session_id", s.id}});
    }
  }

  // 7. The experiment of a live session outside a computer room.
  const bool live = !bind.pending && s.status == repository::kSessionRunning;
  if (live && runtime_mode != "computer" && s.experiment_id) {
    std::optional<DeviceExperiment> exp;
    try {
      exp = ExperimentForDevice(store, exp_media, *s.experiment_id);
    } catch (const std::exception& e) {
      // no experiment read: the payload goes without its keys
      repository::SkipStep("payload experiment", e, {{"session_id", s.id}});
    }
    if (exp) {
      p["subject"] = exp->subject;
      p["eyepiece_enabled"] = exp->eyepiece_enabled;
      for (auto it = exp->keys.begin(); it != exp->keys.end(); ++it) p[it.key()] = it.value();
      AttachMicroscopePreview(p, s.id, row.seat_id, exp->eyepiece_enabled);
      if (exp->equipment.is_array() && !exp->equipment.empty()) {
        p["experiment_equipment"] = exp->equipment;
      }
    }
  }

  // 8, 9. The candidate: verified keys, and the assigned one only once verified.
  AttachExamTaskAuth(*this, p, s, row);
  AttachAssignedCandidate(*this, p, s, row);
  const bool verified = IsTrue(p, "candidate_verified");
  if (!verified) {
    for (const char* key : kAssignedKeys) p.erase(key);
  }

  // 10, 11. Personal seat timer; the seat's work.
  const bool personal = continuous || row.exam_personal_timing;
  const bool may_work = verified || !is_exam;
  if (live && may_work) {
    if (personal && row.id > 0 && row.status != repository::kSeatSubmitted) {
      try {
        row.exam_started_at = repository::EnsureSessionDeviceExamStarted(store, row.id);
        exam_timer.ScheduleSeat(s, row);
      } catch (const std::exception& e) {
        repository::SkipStep("payload seat timer start", e,
                             {{"session_id", s.id}, {"row_id", row.id}});
      }
    }
    // The paper the seat answers, read once for both.
    const std::optional<int64_t> bank_id =
        exampaper::ResolveSessionQuestionBankID(exam_papers, &s, &row);
    exampaper::AttachSeatPaper({.store = store,
                                .media = qb_media,
                                .pool_draw = pool_draw,
                                .cache = &exampaper::SeatPaperCache::Shared()},
                               p, bank_id, &s, &row, items);
    AttachExamAnswerStatus(*this, p, s, row, bank_id);
  }

  // 12.
  if (personal) {
    if (row.exam_started_at && row.status != repository::kSeatSubmitted) {
      p["remaining_seconds"] = repository::SeatExamRemainingSeconds(
          s.duration_minutes, s.exam_extended_minutes, *row.exam_started_at);
      p["seat_exam_started_at"] = text::FormatRFC3339(*row.exam_started_at);
      p["seat_timer"] = true;
      if (row.exam_personal_timing) p["exam_personal_timing"] = true;
    } else {
      p["remaining_seconds"] = 0;
      p["seat_timer"] = true;
    }
  }

  if (live) {
    // 13. The lesson plan.
    try {
      plan_media.AttachActiveSession(p, s);
    } catch (const std::exception& e) {
      // the payload goes without the plan's keys; the next sync carries them
      repository::SkipStep("payload lesson plan", e, {{"session_id", s.id}});
    }
    // 14. Media through the proxy, streams and cameras.
    if (req != nullptr) terminalkit::RewriteActiveSessionMedia(*req, p);
    if (s.recording_enabled || StreamsAlwaysOn(*this)) {
      AttachStreamPublish(*this, p, s.lab_id, s.id, row.seat_id);
    }
    if (s.experiment_id) AttachSeatCameras(*this, p, s.id, row.seat_id, *s.experiment_id);
  }
  return p;
}

}  // namespace orvella::terminalkit
