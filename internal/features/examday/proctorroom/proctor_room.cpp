// The proctor room (the live view of one room of an exam task) and the rooms a proctor may open
// for a slot.
#include <exception>
#include <string>
#include <vector>

#include "internal/features/examday/proctorroom/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_proctor_room.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/services/exams/candidatephotos/candidatemedia.h"
#include "internal/services/grading/queues/grading.h"
#include "internal/services/media/mediaserver/seat_views.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/recorder/recorder.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examday::proctorroom {
namespace {

// One text serves a refused group, a session of another task or group, and a session that belongs
// to no exam slot, so the reply does not tell which check failed.
constexpr char kRoomDenied[] = "无权进入该考场：您不是该实验室的监考";

// A query integer; 0 when missing or not a number.
int64_t QueryID(web::Context& c, const char* key) { return web::QueryInt(c, key).value_or(0); }

// One seat of the room as the reply shows it: the keys of its terminal row, then the room's.
web::ojson SeatJSON(const repository::ProctorRoomSeat& s,
                    const std::vector<media::SeatPreview>& previews, const std::string& photo_url) {
  // The terminal's stored row supplies the first keys; what is read from s directly was worked out
  // for the room, and ProctorRoom fills online and occupancy just before this call.
  const repository::SessionDevice& v = s.row;
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["device_id"] = v.device_id;
  web::PutOpt(j, "seat_id", v.seat_id);
  j["seat_no"] = v.seat_no;
  j["status"] = v.status;
  // The online and exam_personal_timing keys are written only when true, so a missing key means
  // false. The verified, submitted and checked_in keys are written either way.
  if (s.online) j["online"] = true;
  if (!previews.empty()) {
    web::ojson list = web::ojson::array();
    for (const media::SeatPreview& p : previews) list.push_back(media::ToJSON(p));
    j["preview_urls"] = std::move(list);
  }
  web::PutOpt(j, "verified_candidate_id", v.verified_candidate_id);
  web::PutNonEmpty(j, "student_name", s.student_name);
  if (v.exam_personal_timing) j["exam_personal_timing"] = true;
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  if (v.exam_started_at) j["exam_started_at"] = text::FormatRFC3339Nano(*v.exam_started_at);
  j["verified"] = s.verified;
  web::PutNonEmpty(j, "verified_candidate_name", s.verified_candidate_name);
  web::PutNonEmpty(j, "candidate_photo_url", photo_url);
  web::PutOpt(j, "exam_candidate_id", s.exam_candidate_id);
  web::PutOpt(j, "checkin_id", s.checkin_id);
  j["submitted"] = s.submitted;
  web::PutNonEmpty(j, "student_no", s.student_no);
  web::PutOpt(j, "layout_row", s.layout_row);
  web::PutOpt(j, "layout_col", s.layout_col);
  j["checked_in"] = s.checked_in;
  if (s.checked_in_at) j["checked_in_at"] = text::FormatRFC3339Nano(*s.checked_in_at);
  j["answered_count"] = s.answered_count;
  j["total_count"] = s.total_count;
  j["exam_elapsed_seconds"] = s.exam_elapsed_seconds;
  j["remaining_seconds"] = s.remaining_seconds;
  j["occupancy"] = s.occupancy;
  web::PutNonEmpty(j, "recording_status", s.recording_status);
  if (!s.recording_roles.empty()) j["recording_roles"] = s.recording_roles;
  return j;
}

web::ojson SummaryJSON(const repository::ProctorRoomSummary& s) {
  // A zero session ID, duration or remaining time is left out, as are the grading and recording
  // figures, while the seat counts are written even at 0. A room whose time has run out therefore
  // has no remaining_seconds key here, though each of its seats still carries one.
  web::ojson j = web::ojson::object();
  if (s.session_id) j["session_id"] = s.session_id;
  web::PutNonEmpty(j, "status", s.status);
  if (s.duration_minutes) j["duration_minutes"] = s.duration_minutes;
  if (s.remaining_seconds) j["remaining_seconds"] = s.remaining_seconds;
  j["total_seats"] = s.total_seats;
  j["online"] = s.online;
  j["submitted"] = s.submitted;
  j["verified"] = s.verified;
  j["checked_in"] = s.checked_in;
  j["testing"] = s.testing;
  j["waiting"] = s.waiting;
  j["empty"] = s.empty;
  j["phase"] = s.phase;
  if (s.unfinished_grading) j["unfinished_grading"] = s.unfinished_grading;
  if (s.recording_active) j["recording_active"] = s.recording_active;
  if (s.recording_failed) j["recording_failed"] = s.recording_failed;
  return j;
}

web::ojson VenueJSON(const repository::ProctorVenueOption& o) {
  web::ojson j = web::ojson::object();
  j["exam_group_id"] = o.exam_group_id;
  j["group_name"] = o.group_name;
  web::PutOpt(j, "lab_id", o.lab_id);
  web::PutNonEmpty(j, "lab_name", o.lab_name);
  // Written for false too, so a listed room is not by itself a room the caller may open.
  j["allowed"] = o.allowed;
  web::PutNonEmpty(j, "proctor_role", o.proctor_role);
  web::PutOpt(j, "session_id", o.session_id);
  web::PutNonEmpty(j, "session_status", o.session_status);
  j["checkin_count"] = o.checkin_count;
  return j;
}

// The room's presence in one round trip; a presence store that cannot be read leaves every
// terminal offline.
std::vector<bool> RoomPresence(online::Tracker& online, const std::vector<std::string>& ids) {
  // The result must hold one flag per ID in the given order, because ProctorRoom reads it by seat
  // index; the fallback below keeps that length.
  try {
    return online.AreOnline(ids);
  } catch (const std::exception& e) {
    log::Warn("proctor room presence lookup failed", {{"error", std::string(e.what())}});
    return std::vector<bool>(ids.size(), false);
  }
}

}  // namespace

// Stays outside the unnamed namespace because the proctor's slot list in my_tasks.cpp calls it
// too.
web::ojson VoidedJSON(const repository::VoidedExamSession& v) {
  web::ojson j = web::ojson::object();
  j["session_id"] = v.session_id;
  j["title"] = v.title;
  j["status"] = v.status;
  if (v.voided_at) j["voided_at"] = text::FormatRFC3339Nano(*v.voided_at);
  j["voided_submissions"] = v.voided_subs;
  j["voided_answers"] = v.voided_answers;
  return j;
}

void Handler::ProctorRoom(web::Context& c) const {
  const int64_t task_id = web::PathID(c);
  const int64_t for_group = QueryID(c, "for_group_id");
  const int64_t for_session = QueryID(c, "for_session_id");
  const int64_t for_slot = QueryID(c, "for_slot_id");

  // Settles the caller's right to a room group before anything of the room is read. Without
  // for_group_id the value is 0, and the caller's own proctor group of the task is taken. Later
  // steps use this group_id, not the query value.
  const int64_t group_id = ProctorGroupOf(c, task_id, for_group, kRoomDenied);
  // ProctorGroupOf has put the route's own failure text back by now, so this saves that text and
  // not one of its temporary ones.
  const std::string route_fail_text = c.FailText();
  if (for_session > 0) {
    c.SetFailText("authorize failed");
    try {
      const repository::ExamSessionScope scope =
          repository::ExamScopeForSession(store, for_session);
      // A session asked for by ID must match both the task in the path and the group just settled.
      // With task 7 and group 3, a session of task 7 and group 4 is refused with 403; without this
      // check a proctor could open another room by its session ID.
      if (scope.task_id != task_id || scope.group_id != group_id) {
        throw web::HttpError(403, kRoomDenied);
      }
    } catch (const repository::SessionServesNoExamSlot&) {
      // A session that serves no exam slot cannot be tied to the group, so it is refused like one
      // from another room.
      throw web::HttpError(403, kRoomDenied);
    }
  }
  // Failures from here on are reported with the route's text again, not as a failed authorization.
  c.SetFailText(route_fail_text);

  // Kept as a lambda because the room is built a second time once its recordings have been
  // ensured.
  const auto build = [&] {
    return repository::BuildProctorRoomContext(store, task_id, group_id, for_session, for_slot);
  };
  repository::ProctorRoomContext room;
  try {
    room = build();
  } catch (const repository::NotFound&) {
    // The caller's right was settled above, so a missing record or a refusal while building the
    // room is answered as a failed room, not passed on as it is.
    throw web::HttpError(500, "proctor room failed");
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(500, "proctor room failed");
  }
  if (room.session && room.practical) {
    try {
      // Asked for in any session state, since a practical room shows previews before and after
      // running too. A failure is logged and the room is still shown.
      streams.EnsurePracticalPreviewIngest(room.session->id);
    } catch (const std::exception& e) {
      log::Warn("proctor room preview ingest failed", {{"error", std::string(e.what())}});
    }
  }
  if (room.session && room.session->status == "running" && recordings.Enabled()) {
    try {
      recordings.EnsureSessionRecordings(room.session->id);
      // Reads the room again so that the reply reflects the recordings just ensured. This has to
      // happen before the seat loop, because the assignment replaces the whole room, including the
      // presence and occupancy set there. If the second build throws, the assignment never takes
      // place and the first room is kept.
      room = build();
    } catch (const std::exception& e) {
      log::Warn("proctor room recordings failed", {{"error", std::string(e.what())}});
    }
  }

  std::vector<std::string> ids;
  // Seats without a terminal add an empty ID on purpose: ids[i], and so present[i], must belong to
  // room.seats[i].
  for (const repository::ProctorRoomSeat& s : room.seats) ids.push_back(s.row.device_id);
  const std::vector<bool> present = RoomPresence(online, ids);
  // True only when there is a session, which is what makes the use of room.session in the loop
  // valid. A finished session that is not practical gets previews only if the streams are always
  // on.
  const bool previews =
      room.session && (room.session->status == "running" || streams.AlwaysOn() || room.practical);
  web::ojson seats = web::ojson::array();
  for (size_t i = 0; i < room.seats.size(); ++i) {
    // A reference, not a copy: online and occupancy are written back into the room, which is
    // counted after the loop.
    repository::ProctorRoomSeat& s = room.seats[i];
    // A seat without a terminal is offline whatever the lookup returned for its empty ID.
    s.online = !s.row.device_id.empty() && present[i];
    // Takes s.online as an input, so it must follow the line that sets it. A room without a
    // session passes an empty session status.
    s.occupancy = repository::DeriveProctorOccupancy(s.checked_in, s.online, s.submitted,
                                                     room.session ? room.session->status : "",
                                                     s.row.status, room.practical);
    std::string photo;
    // An address that cannot be resolved becomes empty, and SeatJSON then leaves the photo key
    // out.
    if (!s.photo_object_key.empty()) photo = photos.ResolveURL(s.photo_object_key).value_or("");
    std::vector<media::SeatPreview> seat_previews;
    if (previews && s.row.seat_id) {
      seat_previews = streams.SeatPreviewURLs(room.session->id, *s.row.seat_id);
    }
    seats.push_back(SeatJSON(s, seat_previews, photo));
  }
  // Must run after the loop, when every seat has its presence and occupancy, and before the
  // summary is written to the reply.
  repository::CountProctorRoomSeats(room);
  if (room.session && room.task.grading_mode == "live") {
    try {
      // Only tasks graded live are counted. No count becomes 0, and SummaryJSON drops a 0, so the
      // key appears only while grading is open. A thrown error is logged and does not cost the
      // proctor the room.
      room.summary.unfinished_grading =
          live_grading.CountUnfinishedLiveGradingForSession(room.session->id).value_or(0);
    } catch (const std::exception& e) {
      log::Warn("proctor room live grading count failed", {{"error", std::string(e.what())}});
    }
  }

  web::ojson j = web::ojson::object();
  j["task"] = ToJSON(room.task);
  j["group"] = ToJSON(room.group);
  if (room.slot) j["slot"] = ToJSON(*room.slot);
  if (room.next_slot) j["next_slot"] = ToJSON(*room.next_slot);
  if (room.session) j["session"] = repository::ToJSON(*room.session);
  j["summary"] = SummaryJSON(room.summary);
  j["seats"] = std::move(seats);
  j["identity_auth_mode"] = room.identity_auth_mode;
  j["layout_rows"] = room.layout_rows;
  j["layout_cols"] = room.layout_cols;
  j["phase"] = room.phase;
  // The same phase goes out under two keys, so a change to one must be made to the other.
  j["slot_phase"] = room.phase;
  j["slot_phase_label"] = room.phase_label;
  j["session_voided"] = room.session_voided;
  j["voided_count"] = room.voided_sessions.size();
  if (!room.voided_sessions.empty()) {
    web::ojson list = web::ojson::array();
    for (const auto& v : room.voided_sessions) list.push_back(VoidedJSON(v));
    j["voided_sessions"] = std::move(list);
  }
  c.JSON(200, j);
}

void Handler::ListProctorVenues(web::Context& c) const {
  const int64_t task_id = web::PathID(c);
  const auth::Claims& me = middleware::Caller(c);
  std::vector<repository::ProctorVenueOption> venues;
  try {
    // Unlike the room itself, this does not go through ProctorGroupOf: the caller's ID and role go
    // to the repository, and each option comes back with its own allowed flag. A missing slot_id
    // is passed as 0.
    venues = repository::ListProctorVenuesForSlot(store, task_id, QueryID(c, "slot_id"), me.user_id,
                                                  me.role);
  } catch (const repository::ProctorVenueRefused& e) {
    // The repository's own text is shown to the caller, for a refusal as well as for a missing
    // record.
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound& e) {
    throw web::HttpError(400, e.what());
  }
  // Starts as an array so that no venues gives an empty list, not null.
  web::ojson items = web::ojson::array();
  for (const auto& v : venues) items.push_back(VenueJSON(v));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::examday::proctorroom
