#include "internal/services/media/push/notifier.h"

#include <exception>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/media/mediaserver/streams.h"
#include "pkg/text/text.h"
#include "pkg/whiteboard/whiteboard.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/reply.h"

namespace orvella::push {

namespace {

using web::ojson;

// The text entries of a JSON list (other values skipped); empty when it is not a list.
std::vector<std::string> TextEntries(const ojson& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& v : list) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// Whether every entry of a non-empty JSON list is a text.
bool IsTextList(const ojson& list) {
  if (!list.is_array() || list.empty()) return false;
  for (const auto& v : list) {
    if (!v.is_string()) return false;
  }
  return true;
}

const ojson* Key(const ojson& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

bool BoolKey(const ojson& obj, const char* key) {
  const ojson* v = Key(obj, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::string TextKey(const ojson& obj, const char* key) {
  const ojson* v = Key(obj, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

std::vector<std::string> SeatList(const ojson& obj) {
  const ojson* v = Key(obj, "target_seat_nos");
  return v == nullptr ? std::vector<std::string>{} : TextEntries(*v);
}

}  // namespace

ojson ToJSON(const SessionPayload& p) {
  ojson j{{"session_id", p.session_id},
          {"session_type", p.session_type},
          {"title", p.title},
          {"status", p.status},
          {"experiment_id", p.experiment_id},
          {"experiment_name", p.experiment_name},
          {"lab_id", p.lab_id}};
  web::PutNonEmpty(j, "device_status", p.device_status);
  web::PutOpt(j, "stream_publish", p.stream_publish);
  if (p.duration_minutes != 0) j["duration_minutes"] = p.duration_minutes;
  if (p.remaining_seconds != 0) j["remaining_seconds"] = p.remaining_seconds;
  if (p.paused) j["paused"] = true;
  web::PutOpt(j, "lesson_plan_id", p.lesson_plan_id);
  web::PutNonEmpty(j, "lesson_plan_name", p.lesson_plan_name);
  if (p.lesson_plan_section_order != 0)
    j["lesson_plan_section_order"] = p.lesson_plan_section_order;
  return j;
}

SessionPayload MakeSessionPayload(const repository::Session& s, std::string_view device_status,
                                  std::chrono::system_clock::time_point now) {
  SessionPayload p;
  p.session_id = s.id;
  p.session_type = s.session_type;
  p.title = s.title;
  p.status = s.status;
  p.experiment_id = s.experiment_id.value_or(0);
  p.experiment_name = s.experiment_name;
  p.lab_id = s.lab_id;
  p.device_status = std::string(device_status);
  p.duration_minutes = s.duration_minutes;
  p.remaining_seconds = s.RemainingSeconds(now);
  p.lesson_plan_id = s.lesson_plan_id;
  p.lesson_plan_name = s.lesson_plan_name;
  p.lesson_plan_section_order = s.lesson_plan_section_order;
  return p;
}

ojson ToJSON(const ReviewBroadcastMessage& p) {
  ojson j{{"broadcast_id", p.broadcast_id},
          {"session_id", p.session_id},
          {"title", p.title},
          {"content", p.content}};
  web::PutNonEmpty(j, "seat_no", p.seat_no);
  web::PutOpt(j, "score", p.score);
  web::PutNonEmpty(j, "review_comment", p.review_comment);
  web::PutNonEmpty(j, "image_url", p.image_url);
  web::PutNonEmpty(j, "video_url", p.video_url);
  web::PutNonEmpty(j, "video_title", p.video_title);
  return j;
}

ojson ToJSON(const WhiteboardState& w) {
  ojson j{{"session_id", w.session_id},
          {"active", w.active},
          {"strokes", w.strokes.is_null() ? ojson::array() : w.strokes},
          {"updated_at", w.updated_at}};
  if (w.teaching_group_id && *w.teaching_group_id != 0)
    j["teaching_group_id"] = *w.teaching_group_id;
  web::PutNonEmpty(j, "teaching_group_name", w.teaching_group_name);
  if (!w.target_seat_nos.empty()) j["target_seat_nos"] = w.target_seat_nos;
  return j;
}

ojson LessonPlanSectionPayload(const repository::Session& s, const ojson& current_section) {
  ojson j{{"session_id", s.id},
          {"lesson_plan_id", s.lesson_plan_id.value_or(0)},
          {"lesson_plan_name", s.lesson_plan_name},
          {"section_order", s.lesson_plan_section_order}};
  if (!current_section.is_null()) j["current_section"] = current_section;
  return j;
}

std::vector<std::string> ExtractTargetSeatNos(const ojson& payload) {
  const ojson* list = Key(payload, "target_seat_nos");
  if (list == nullptr || !list->is_array()) return {};
  if (IsTextList(*list)) return TextEntries(*list);
  std::vector<std::string> out;
  for (const auto& v : *list) {
    if (v.is_string() && !text::TrimSpace(v.get<std::string>()).empty()) {
      out.push_back(v.get<std::string>());
    }
  }
  return out;
}

// ---- sending

SendCounts Notifier::ToRoom(int64_t lab_id, std::string_view type, ojson payload,
                            const std::vector<std::string>& seat_nos) {
  std::vector<std::pair<std::string, std::string>> placed;
  try {
    for (auto& p : repository::ListLabPlacement(store_, lab_id)) {
      placed.emplace_back(std::move(p.device_id), std::move(p.seat_no));
    }
  } catch (const std::exception& e) {
    log::Warn("read room placement failed",
              {{"lab_id", lab_id}, {"type", std::string(type)}, {"error", std::string(e.what())}});
    return {};
  }
  return hub_.BroadcastToPlaced(placed, NewEnvelope(type, std::move(payload)), seat_nos);
}

SendCounts Notifier::ToLab(int64_t lab_id, std::string_view type, ojson payload) {
  return ToRoom(lab_id, type, std::move(payload), {});
}

SendCounts Notifier::ToSeats(int64_t lab_id, std::string_view type, ojson payload,
                             const std::vector<std::string>& seat_nos) {
  return ToRoom(lab_id, type, std::move(payload), seat_nos);
}

bool Notifier::Disconnect(std::string_view device_id) { return hub_.Disconnect(device_id); }

bool Notifier::ToDevice(std::string_view device_id, std::string_view type, ojson payload) {
  return hub_.SendToDevice(device_id, NewEnvelope(type, std::move(payload)));
}

SessionPayload Notifier::Payload(const repository::Session& s, std::string_view device_status,
                                 std::string_view device_id) {
  SessionPayload p = MakeSessionPayload(s, device_status);
  if (!media_.TerminalStreamEnabled() || s.status != repository::kSessionRunning ||
      device_id.empty()) {
    return p;
  }
  std::optional<int64_t> seat_id;
  try {
    seat_id = repository::GetDeviceByDeviceID(store_, device_id).seat_id;
  } catch (const repository::NotFound&) {
    return p;  // no device record: no publishing instructions, no error
  } catch (const std::exception& e) {
    log::Warn("push payload: read terminal failed",
              {{"device_id", std::string(device_id)}, {"error", pg::ErrorMessage(e)}});
    return p;
  }
  if (!seat_id || *seat_id <= 0) return p;
  ojson block{{"enabled", true}};
  std::string host = media_.RTSPPublishHost();
  web::PutNonEmpty(block, "rtsp_publish_host", host);
  int bitrate = static_cast<int>(media_.DefaultBitrateKbps());
  if (bitrate != 0) block["bitrate_kbps"] = bitrate;
  ojson streams = media::ToJSON(media_.StreamPublishTargets(s.id, *seat_id));
  if (streams.is_array() && !streams.empty()) block["streams"] = std::move(streams);
  p.stream_publish = std::move(block);
  return p;
}

SendCounts Notifier::SessionStarted(const repository::Session& s) {
  return ToLab(s.lab_id, kTypeSessionStart, ToJSON(Payload(s, repository::kSeatRunning, "")));
}

SendCounts Notifier::SessionEnded(const repository::Session& s) {
  return ToLab(s.lab_id, kTypeSessionEnd, ToJSON(Payload(s, repository::kSessionFinished, "")));
}

SendCounts Notifier::ExamRoundReady(int64_t lab_id, const repository::Session& next) {
  SessionPayload p = Payload(next, repository::kSeatIdle, "");
  p.status = repository::kSessionPending;
  return ToLab(lab_id, kTypeExamRoundReady, ToJSON(p));
}

void Notifier::SyncDeviceSession(std::string_view device_id) { SyncDevice(device_id, true); }

void Notifier::SyncDeviceSessionOnConnect(std::string_view device_id) {
  SyncDevice(device_id, false);
}

void Notifier::SyncDevice(std::string_view device_id, bool publishing) {
  repository::SessionWithDevice active;
  try {
    active = repository::GetActiveSessionForDevice(store_, device_id);
  } catch (const repository::NotFound&) {
    return;  // in no running session: nothing to send
  } catch (const std::exception& e) {
    log::Warn("session sync: read session failed",
              {{"device_id", std::string(device_id)}, {"error", pg::ErrorMessage(e)}});
    return;
  }
  SessionPayload p =
      Payload(active.session, active.device.status, publishing ? device_id : std::string_view());
  ToDevice(device_id, kTypeSessionSync, ToJSON(p));
}

SendCounts Notifier::SessionSyncToLab(int64_t lab_id) {
  std::vector<repository::Session> running;
  try {
    running = repository::ListRunningSessionsByLab(store_, lab_id);
  } catch (const std::exception& e) {
    // Pushes are best effort: nothing is sent, the caller's reply stands.
    log::Warn("session sync: read sessions failed",
              {{"lab_id", lab_id}, {"error", pg::ErrorMessage(e)}});
    return {};
  }
  SendCounts out;
  for (const repository::Session& s : running) {
    SessionPayload p = Payload(s, "", "");
    p.paused = s.paused_at.has_value();
    SendCounts one = ToLab(lab_id, kTypeSessionSync, ToJSON(p));
    out.sent += one.sent;
    out.online = one.online;
  }
  return out;
}

SendCounts Notifier::EndPracticeInSession(int64_t session_id) {
  std::vector<repository::SessionDevice> rows;
  try {
    rows = repository::ListSessionDevices(store_, session_id);
  } catch (const std::exception& e) {
    // Pushes are best effort: nothing is sent, the caller's reply stands.
    log::Warn("end practice push: read terminals failed",
              {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
    return {};
  }
  SendCounts out;  // online: the terminals targeted
  for (const repository::SessionDevice& row : rows) {
    if (row.device_id.empty()) continue;
    ++out.online;
    if (SendCommand(row.device_id, kCommandEndPractice)) ++out.sent;
  }
  return out;
}

SendCounts Notifier::LessonPlanSection(const repository::Session& s, const ojson& current_section) {
  if (!s.lesson_plan_id) return {};
  SendCounts out =
      ToLab(s.lab_id, kTypeLessonPlanSection, LessonPlanSectionPayload(s, current_section));
  SessionSyncToLab(s.lab_id);
  return out;
}

void Notifier::LessonPlanSectionToDevice(std::string_view device_id, const repository::Session& s,
                                         const ojson& current_section) {
  if (!s.lesson_plan_id || device_id.empty()) return;
  ToDevice(device_id, kTypeLessonPlanSection, LessonPlanSectionPayload(s, current_section));
}

SendCounts Notifier::ReviewBroadcast(int64_t lab_id, const ReviewBroadcastMessage& m) {
  return ToLab(lab_id, kTypeReviewBroadcast, ToJSON(m));
}

SendCounts Notifier::ExamExplanationsPublished(int64_t lab_id, int64_t session_id) {
  return ToLab(lab_id, kTypeExamExplanationsPublished, ojson{{"session_id", session_id}});
}

SendCounts Notifier::DisplayLayoutUpdated(int64_t lab_id, const ojson& payload) {
  return ToLab(lab_id, kTypeDisplayLayoutUpdated, payload);
}

SendCounts Notifier::LessonLiveShare(int64_t lab_id, const ojson& state) {
  std::vector<std::string> seats = SeatList(state);
  if (BoolKey(state, "enabled") && !seats.empty()) {
    return ToSeats(lab_id, kTypeLessonLiveShare, state, seats);
  }
  return ToLab(lab_id, kTypeLessonLiveShare, state);
}

SendCounts Notifier::LessonWhiteboard(int64_t lab_id, const WhiteboardState& state) {
  if (!state.target_seat_nos.empty()) {
    return ToSeats(lab_id, kTypeLessonWhiteboard, ToJSON(state), state.target_seat_nos);
  }
  return ToLab(lab_id, kTypeLessonWhiteboard, ToJSON(state));
}

SendCounts Notifier::LessonWhiteboard(int64_t lab_id, const whiteboard::State& board) {
  WhiteboardState w;
  w.session_id = board.session_id;
  w.active = board.active;
  w.strokes = ojson::array();
  for (const auto& s : board.strokes) w.strokes.push_back(whiteboard::ToJSON(s));
  w.updated_at = board.updated_at;
  w.teaching_group_id = board.teaching_group_id;
  w.teaching_group_name = board.teaching_group_name;
  w.target_seat_nos = board.target_seat_nos;
  return LessonWhiteboard(lab_id, w);
}

SendCounts Notifier::LessonTeachingGroups(int64_t lab_id, const ojson& payload) {
  return ToLab(lab_id, kTypeLessonTeachingGroups, payload);
}

SendCounts Notifier::LessonGroupDiscussion(int64_t lab_id, const ojson& payload) {
  const ojson* list = Key(payload, "target_seat_nos");
  if (list != nullptr && IsTextList(*list)) {
    return ToSeats(lab_id, kTypeLessonGroupDiscussion, payload, TextEntries(*list));
  }
  return ToLab(lab_id, kTypeLessonGroupDiscussion, payload);
}

SendCounts Notifier::LessonGroupVoice(int64_t lab_id, const ojson& state) {
  std::string speaker = TextKey(state, "speaker_seat_no");
  if (BoolKey(state, "active") && TextKey(state, "mode") == "intercom" &&
      !text::TrimSpace(speaker).empty()) {
    return ToSeats(lab_id, kTypeLessonGroupVoice, state, {speaker});
  }
  std::vector<std::string> seats = SeatList(state);
  if (!seats.empty()) return ToSeats(lab_id, kTypeLessonGroupVoice, state, seats);
  return ToLab(lab_id, kTypeLessonGroupVoice, state);
}

SendCounts Notifier::LessonClassQuiz(int64_t lab_id, const ojson& payload) {
  std::vector<std::string> seats = ExtractTargetSeatNos(payload);
  if (!seats.empty()) return ToSeats(lab_id, kTypeLessonClassQuiz, payload, seats);
  return ToLab(lab_id, kTypeLessonClassQuiz, payload);
}

SendCounts Notifier::LessonClassroomPractice(int64_t lab_id, const ojson& payload) {
  return ToLab(lab_id, kTypeLessonClassroomPractice, payload);
}

SendCounts Notifier::LessonTeacherPointer(int64_t lab_id, const ojson& payload) {
  return ToLab(lab_id, kTypeLessonTeacherPointer, payload);
}

SendCounts Notifier::LessonWallCourseware(int64_t lab_id, const ojson& payload) {
  return ToLab(lab_id, kTypeLessonWallCourseware, payload);
}

SendCounts Notifier::LessonHandRaise(int64_t lab_id, const ojson& payload) {
  return ToLab(lab_id, kTypeLessonHandRaise, payload);
}

SendCounts Notifier::LessonPeerReview(int64_t lab_id, const ojson& payload) {
  return ToLab(lab_id, kTypeLessonPeerReview, payload);
}

bool Notifier::LessonDemoPresenter(std::string_view device_id, const ojson& payload) {
  return ToDevice(device_id, kTypeLessonDemoPresenter, payload);
}

bool Notifier::LessonFlower(std::string_view device_id, const ojson& payload) {
  return ToDevice(device_id, kTypeLessonFlower, payload);
}

bool Notifier::LessonPeerReviewToDevice(std::string_view device_id, const ojson& payload) {
  return !device_id.empty() && ToDevice(device_id, kTypeLessonPeerReview, payload);
}

bool Notifier::LessonPeerReviewTarget(std::string_view device_id, const ojson& payload) {
  return !device_id.empty() && ToDevice(device_id, kTypeLessonPeerReviewTarget, payload);
}

bool Notifier::FileDispatchToDevice(std::string_view device_id, const ojson& payload) {
  return !device_id.empty() && ToDevice(device_id, kTypeDeviceFileDispatch, payload);
}

bool Notifier::LessonAiAssistant(std::string_view device_id, const ojson& payload) {
  return !device_id.empty() && ToDevice(device_id, kTypeLessonAiAssistant, payload);
}

bool Notifier::SendCommand(std::string_view device_id, std::string_view command) {
  return ToDevice(device_id, kTypeDeviceCommand, ojson{{"command", command}});
}

bool Notifier::SendDeviceCommand(std::string_view device_id, const ojson& payload) {
  return !device_id.empty() && ToDevice(device_id, kTypeDeviceCommand, payload);
}

}  // namespace orvella::push
