/*
 * Compares the cameras on seats with those an experiment requires, picks the streams the server
 * records for a session, and files finished recordings under a submission. Both readiness paths,
 * one seat or a whole room, load requirements and sources first and then hand them to
 * ComputeSeatCameraReadiness, which reads nothing from the store. The room path turns incomplete
 * seats into an exception, while the single-seat path returns its result. Merging uses the same
 * requirements but looks only at whether a source is enabled, so a role that readiness calls
 * missing can still take part there.
 */
#include "internal/repository/media/seat_camera.h"

#include <algorithm>
#include <map>
#include <set>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/exams/seat_occupancy.h"
#include "internal/repository/experiments/camera_setup.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/media_source.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/seatcamera/seatcamera.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Readiness, room validation and merging all get their requirements here, so they work from the
// same roles. The eyepiece flag is passed to the parser beside the JSON document.
seatcamera::Requirements ExperimentRequirements(Store& store, int64_t experiment_id) {
  const ExperimentCameraSetup exp = GetExperimentCameraSetup(store, experiment_id);
  return seatcamera::ParseRequirements(exp.camera_requirements_json, exp.eyepiece_enabled);
}

// The readiness of the room's seats (those with an active terminal only, or all); throws
// SeatsNotReadyError with the incomplete ones. Three statements whatever the room's size.
void ValidateLabCameras(Store& store, int64_t lab_id, int64_t experiment_id,
                        bool only_with_terminal) {
  // Loaded before the seats, so an unknown experiment throws NotFound even for a room without
  // seats.
  const seatcamera::Requirements req = ExperimentRequirements(store, experiment_id);
  if (req.required.empty()) return;  // every seat is complete
  std::vector<SeatWithDevice> seats = ListSeatsWithDevicesByLab(store, lab_id, "");
  std::map<int64_t, std::vector<SeatVideoSource>> by_seat;
  for (SeatVideoSource& s : ListSeatVideoSourcesByLab(store, lab_id)) {
    by_seat[s.seat_id].push_back(std::move(s));
  }
  // Stands in for a seat without source rows. Being a named object, it lets the conditional below
  // yield a reference instead of copying the seat's sources.
  static const std::vector<SeatVideoSource> kNone;
  std::vector<SeatCameraReadiness> not_ready;
  for (const SeatWithDevice& s : seats) {
    if (only_with_terminal && s.device_id.empty()) continue;
    auto it = by_seat.find(s.seat.id);
    SeatCameraReadiness r = ComputeSeatCameraReadiness(s.seat.id, s.seat.seat_no, s.device_id, req,
                                                       it == by_seat.end() ? kNone : it->second);
    if (!r.complete) not_ready.push_back(std::move(r));
  }
  // Thrown only after the loop, so the error carries all the incomplete seats and not just the
  // first.
  if (!not_ready.empty()) throw SeatsNotReadyError(std::move(not_ready));
}

}  // namespace

// Each entry of `req.required` raises either `configured` or `missing_roles`, so the two add up to
// `required`. With microscope, front and top required and front enabled but not configured, the
// result is 2 of 3 with front missing.
SeatCameraReadiness ComputeSeatCameraReadiness(int64_t seat_id, const std::string& seat_no,
                                               const std::string& device_id,
                                               const seatcamera::Requirements& req,
                                               const std::vector<SeatVideoSource>& sources) {
  SeatCameraReadiness r;
  r.seat_id = seat_id;
  r.seat_no = seat_no;
  r.device_id = device_id;
  std::map<std::string, const SeatVideoSource*> by_role;
  for (const SeatVideoSource& s : sources) {
    // Disabled rows are dropped before the assignment, so they cannot displace an enabled source
    // of the same role. The map points into `sources` and must not outlive it.
    if (s.enabled) by_role[s.role] = &s;
  }
  for (const std::string& role : req.required) {
    auto it = by_role.find(role);
    if (it != by_role.end() && IsConfiguredVideoSource(*it->second)) {
      ++r.configured;
    } else {
      r.missing_roles.push_back(role);
    }
  }
  r.required = static_cast<int>(req.required.size());
  r.complete = r.missing_roles.empty();
  return r;
}

SeatCameraReadiness GetSeatCameraReadiness(Store& store, int64_t seat_id, int64_t experiment_id) {
  const Seat seat = GetSeat(store, seat_id);
  const seatcamera::Requirements req = ExperimentRequirements(store, experiment_id);
  std::string device_id;
  try {
    device_id = GetActiveDeviceForSeat(store, seat_id).device_id;
  } catch (const std::exception& e) {
    // A standard exception from the lookup is absorbed here, because device_id is only copied into
    // the result and does not affect which roles are missing.
    SkipStep("read active device of seat", e, {{"seat_id", seat_id}});
    // no active terminal, or the lookup failed: none
  }
  return ComputeSeatCameraReadiness(seat.id, seat.seat_no, device_id, req,
                                    ListSeatVideoSourcesBySeat(store, seat_id));
}

void ValidateLabCamerasForSession(Store& store, int64_t lab_id, int64_t experiment_id) {
  ValidateLabCameras(store, lab_id, experiment_id, true);
}

void ValidateLabCamerasForLab(Store& store, int64_t lab_id, int64_t experiment_id) {
  ValidateLabCameras(store, lab_id, experiment_id, false);
}

std::vector<RecordingStreamTarget> ListRecordingStreamTargetsForSession(Store& store,
                                                                        int64_t session_id,
                                                                        bool always_on) {
  pg::Result lab = store.pool.Query("SELECT lab_id FROM sessions WHERE id = $1", session_id);
  if (lab.empty()) throw NotFound();
  const int64_t lab_id = lab[0][0].as<int64_t>();
  std::vector<SeatVideoSource> sources = ListSeatVideoSourcesByLab(store, lab_id);
  // The loop below keeps this order in its output. Sources (5, side), (3, top), (3, side) become
  // (3, side), (3, top), (5, side).
  std::sort(sources.begin(), sources.end(), [](const SeatVideoSource& a, const SeatVideoSource& b) {
    return a.seat_id != b.seat_id ? a.seat_id < b.seat_id : a.role < b.role;
  });

  // A practical exam records only the seats that hold a candidate (nothing when unknown).
  const std::optional<std::map<int64_t, int64_t>> seated = PracticalSeatGate(store, session_id);

  std::vector<RecordingStreamTarget> out;
  for (const SeatVideoSource& s : sources) {
    if (!IsServerPullVideoSource(s)) continue;
    RecordingStreamTarget t;
    // This tests whether a gate exists, not whether it has entries. No gate keeps each seat
    // without a candidate; a gate with an empty map drops them all.
    if (seated) {
      auto it = seated->find(s.seat_id);
      if (it == seated->end()) continue;
      t.exam_candidate_id = it->second;
    }
    t.seat_id = s.seat_id;
    t.role = s.role;
    t.stream_name = ResolveSeatStreamName(lab_id, s.seat_id, session_id, s.role, always_on);
    out.push_back(std::move(t));
  }
  return out;
}

bool HasSubmissionFileRole(Store& store, int64_t submission_id, const std::string& file_role) {
  return store.pool
      .QueryRow(
          "SELECT EXISTS (SELECT 1 FROM submission_files WHERE submission_id = $1"
          " AND file_role = $2)",
          submission_id, file_role)[0]
      .as<bool>();
}

bool AttachRecordingAsSubmissionFile(Store& store, int64_t submission_id,
                                     const std::string& file_role, const SessionRecording& rec) {
  // Two merges can both get past this check, so the result of the insert below decides which of
  // them reports the file as added.
  if (HasSubmissionFileRole(store, submission_id, file_role)) return false;
  return AddSubmissionRecordingFile(store, submission_id, file_role, rec.bucket, rec.object_key,
                                    rec.size_bytes);
}

}  // namespace orvella::repository

namespace orvella::repository {

std::vector<std::string> MergeSubmissionRecordings(Store& store, int64_t session_id,
                                                   std::string_view device_id) {
  // Made before the checks below, so the submission exists even when the merge returns early with
  // nothing to do.
  const Submission sub = GetOrCreateSubmission(store, session_id, device_id);
  const Session session = GetSession(store, session_id);
  // Must stay ahead of the seat lookup: a terminal without a seat is then not refused in a session
  // that does not record.
  if (!session.experiment_id || !session.recording_enabled) return {};
  const seatcamera::Requirements req = ExperimentRequirements(store, *session.experiment_id);

  int64_t seat_id = 0;
  try {
    seat_id = GetDeviceByDeviceID(store, device_id).seat_id.value_or(0);
  } catch (const NotFound&) {
    seat_id = 0;
  }
  if (seat_id <= 0) throw DeviceSeatNotFound();

  std::set<std::string> enabled;  // roles with an enabled source; validity is not asked here
  for (const SeatVideoSource& s : ListSeatVideoSourcesBySeat(store, seat_id)) {
    if (s.enabled) enabled.insert(s.role);
  }
  for (const std::string& role : seatcamera::SubmitRoles(req)) {
    if (enabled.count(role) == 0) continue;
    const std::string file_role = seatcamera::FileRole(role);
    // An attached file is kept: a recording completed after an earlier merge does not replace it.
    if (HasSubmissionFileRole(store, sub.id, file_role)) continue;
    std::optional<SessionRecording> rec =
        GetCompletedSessionRecordingForSeatRole(store, session_id, seat_id, role);
    // The result can be ignored, since false means the role already has its file, and the query
    // below sees that file too.
    if (rec) AttachRecordingAsSubmissionFile(store, sub.id, file_role, *rec);
  }

  // Read back from the table instead of noted in the loop, so files from earlier or parallel
  // merges count as well.
  std::set<std::string> have;
  for (const auto& r : store.pool.Query(
           "SELECT DISTINCT file_role FROM submission_files WHERE submission_id = $1", sub.id)) {
    have.insert(r[0].as<std::string>());
  }
  std::vector<std::string> missing;
  std::set<std::string> seen;
  for (const std::string& role : req.required) {
    // The insert into `seen` reports a role once even if the requirement repeats it. With top and
    // side required and enabled, and only top's file present, the result is side.
    if (enabled.count(role) == 0 || !seen.insert(role).second) continue;
    if (have.count(seatcamera::FileRole(role)) == 0) missing.push_back(role);
  }
  return missing;
}

}  // namespace orvella::repository
