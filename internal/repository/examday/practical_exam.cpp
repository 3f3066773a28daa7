/*
 * Turns camera recordings into submission files and finishes the submissions of a practical exam.
 * ReadMergePlan gathers the roles, enabled sources and newest recordings of a session, and
 * MergeInto applies that plan to one submission. The single-seat merge reads a plan for its seat,
 * while packaging reads one plan and reuses it for every seat. Packaging runs seat by seat and
 * stops at the first failure, reporting how many seats were finished by then.
 */
#include "internal/repository/examday/practical_exam.h"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "internal/repository/exams/seat_occupancy.h"
#include "internal/repository/experiments/camera_setup.h"
#include "internal/repository/labs/video_source.h"
#include "internal/repository/media/recording.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/repository/sessions/hand_in.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/seatcamera/seatcamera.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// What a merge needs of the session, read once for all its seats.
struct MergePlan {
  bool records = false;                              // the session has an experiment and records
  std::vector<std::string> roles;                    // required, then optional roles
  std::map<int64_t, std::set<std::string>> enabled;  // seat ID → roles with an enabled source
  // (seat ID, role) → the newest completed recording
  std::map<std::pair<int64_t, std::string>, SessionRecording> completed;
};

MergePlan ReadMergePlan(Store& store, const Session& s, std::optional<int64_t> only_seat) {
  MergePlan plan;
  // An empty plan makes MergeInto return 0, and leaving here also guards the use of experiment_id
  // below.
  if (!s.experiment_id || !s.recording_enabled) return plan;
  plan.records = true;
  const ExperimentCameraSetup exp = GetExperimentCameraSetup(store, *s.experiment_id);
  plan.roles = seatcamera::SubmitRoles(
      seatcamera::ParseRequirements(exp.camera_requirements_json, exp.eyepiece_enabled));
  // Only the sources are narrowed to the seat; recordings are read for the whole session and
  // picked out by seat in MergeInto.
  const std::vector<SeatVideoSource> sources = only_seat
                                                   ? ListSeatVideoSourcesBySeat(store, *only_seat)
                                                   : ListSeatVideoSourcesByLab(store, s.lab_id);
  for (const SeatVideoSource& v : sources) {
    if (v.enabled) plan.enabled[v.seat_id].insert(v.role);
  }
  for (SessionRecording& r : ListSessionRecordings(store, s.id)) {
    // Recordings without a seat cannot be matched to a submission.
    if (r.status != "completed" || r.seat_id <= 0) continue;
    // The key copies the role, so it stays valid when r is moved into the map.
    auto key = std::make_pair(r.seat_id, r.role);
    auto it = plan.completed.find(key);
    // The highest ID wins whatever order the list has: after ID 7, a recording with ID 5 is
    // ignored.
    if (it == plan.completed.end() || it->second.id < r.id) plan.completed[key] = std::move(r);
  }
  return plan;
}

int64_t MergeInto(Store& store, const MergePlan& plan, int64_t submission_id, int64_t seat_id) {
  if (!plan.records || seat_id <= 0) return 0;
  auto en = plan.enabled.find(seat_id);
  if (en == plan.enabled.end()) return 0;
  int64_t attached = 0;
  for (const std::string& role : plan.roles) {
    if (en->second.count(role) == 0) continue;
    auto rec = plan.completed.find({seat_id, role});
    if (rec == plan.completed.end()) continue;
    // Attaching checks the file role itself: a role already present is never added twice.
    if (AttachRecordingAsSubmissionFile(store, submission_id, seatcamera::FileRole(role),
                                        rec->second)) {
      ++attached;
    }
  }
  return attached;
}

}  // namespace

int64_t MergeSubmissionRecordingsBySeat(Store& store, int64_t session_id, int64_t seat_id,
                                        std::string_view seat_no, std::string_view device_id) {
  // Runs before anything is known about recording, so the seat has a submission even when the
  // result is 0.
  const Submission sub = GetOrCreateSubmissionBySeat(store, session_id, seat_no, device_id);
  const Session s = GetSession(store, session_id);
  return MergeInto(store, ReadMergePlan(store, s, seat_id), sub.id, seat_id);
}

int64_t PackagePracticalExamSubmissions(Store& store, int64_t session_id) {
  Session s;
  std::vector<PracticalExamSeatTarget> targets;
  MergePlan plan;
  try {
    s = GetSession(store, session_id);
    // Asked before the seats are listed, so other sessions leave with nothing changed.
    if (!SessionUsesPracticalSeatGate(store, session_id)) return 0;
    targets = ListPracticalExamSeatTargets(store, session_id);
    // Read once: a recording completed while the loop runs is not picked up.
    plan = ReadMergePlan(store, s, std::nullopt);
  } catch (const std::exception& e) {
    throw PracticalPackagingFailed(pg::ErrorMessage(e), 0);
  }

  int64_t finished = 0;
  for (const PracticalExamSeatTarget& t : targets) {
    if (t.seat_no.empty()) continue;
    const std::optional<int64_t> candidate = pg::NullIfZero(t.candidate_id);
    try {
      const Submission sub = GetOrCreateSubmissionBySeat(store, session_id, t.seat_no, t.device_id);
      MergeInto(store, plan, sub.id, t.seat_id);
      try {
        // Uses the terminal stored on the submission, which may be the seat's placeholder and not
        // t.device_id.
        ForceFinishSubmission(store, session_id, sub.device_id, candidate);
      } catch (const std::exception& first) {
        Submission again;
        try {
          again = GetSubmissionBySessionSeat(store, session_id, t.seat_no);
        } catch (const NoRows&) {
          // With no submission to retry on, the first failure is the useful cause, not the failed
          // lookup.
          throw PracticalPackagingFailed(pg::ErrorMessage(first), finished);
        }
        try {
          ForceFinishSubmission(store, session_id, again.device_id, candidate);
        } catch (const std::exception& e) {
          throw PracticalPackagingFailed("finish seat " + t.seat_no + ": " + pg::ErrorMessage(e),
                                         finished);
        }
      }
    } catch (const PracticalPackagingFailed&) {
      // Already carries its text and count; without this handler the next one would catch it and
      // wrap it again.
      throw;
    } catch (const std::exception& e) {
      throw PracticalPackagingFailed(pg::ErrorMessage(e), finished);
    }
    // Counted only after the finish succeeded: if the third numbered seat fails, the error reports
    // 2.
    ++finished;
  }
  return finished;
}

}  // namespace orvella::repository
