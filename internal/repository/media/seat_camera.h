// Camera readiness of seats against an experiment (which of the experiment's required camera
// roles a seat has a usable source for), the seat cameras of a session that the server records
// itself, and the attachment of finished recordings to submissions. No state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/media/recording.h"

namespace orvella::seatcamera {
struct Requirements;
}

namespace orvella::repository {

struct SeatVideoSource;

struct SeatCameraReadiness {
  int64_t seat_id = 0;
  std::string seat_no;
  std::string device_id;  // a terminal active on the seat; "" when none
  int configured = 0;     // required roles with an enabled source that passes the validity rule
  int required = 0;       // the experiment's required roles
  bool complete = false;  // no required role is missing
  std::vector<std::string> missing_roles;  // in the order of the requirement
};

// Seats that lack a required camera; what() is "seats_camera_not_ready". Callers recognise it by
// its type and present the seats, in the order they were examined.
class SeatsNotReadyError : public Refusal {
 public:
  explicit SeatsNotReadyError(std::vector<SeatCameraReadiness> seats)
      : Refusal(kConflict, "seats_camera_not_ready"), seats_(std::move(seats)) {}
  const std::vector<SeatCameraReadiness>& Seats() const { return seats_; }

 private:
  std::vector<SeatCameraReadiness> seats_;
};

// The readiness of one seat from its camera sources (any order; an enabled source takes its
// role, a later enabled one of the same role replaces it) and the parsed requirements.
SeatCameraReadiness ComputeSeatCameraReadiness(int64_t seat_id, const std::string& seat_no,
                                               const std::string& device_id,
                                               const seatcamera::Requirements& req,
                                               const std::vector<SeatVideoSource>& sources);

// Throws NotFound for a missing seat or experiment; the required roles come from
// seatcamera::ParseRequirements of the experiment's document.
SeatCameraReadiness GetSeatCameraReadiness(Store& store, int64_t seat_id, int64_t experiment_id);

// The seats of the room with an active terminal, in seat-number order: throws SeatsNotReadyError
// with those that are not complete. Throws NotFound for a missing experiment.
void ValidateLabCamerasForSession(Store& store, int64_t lab_id, int64_t experiment_id);
// The same over every seat of the room; without required roles it returns at once.
void ValidateLabCamerasForLab(Store& store, int64_t lab_id, int64_t experiment_id);

// One seat camera of a session that the server records itself (a source the media server pulls).
struct RecordingStreamTarget {
  int64_t seat_id = 0;
  std::string role;
  std::string stream_name;
  std::optional<int64_t> exam_candidate_id;  // set only under the practical seat gate
};

// The server-pulled seat cameras of the session's room, by seat ID and role, named by
// ResolveSeatStreamName with `always_on`. A practical exam keeps only the seats holding a
// candidate (none when the seated listing fails). Throws NotFound for a missing session.
std::vector<RecordingStreamTarget> ListRecordingStreamTargetsForSession(Store& store,
                                                                        int64_t session_id,
                                                                        bool always_on);

// Whether the submission has a file of that role.
bool HasSubmissionFileRole(Store& store, int64_t submission_id, const std::string& file_role);

// Adds the recording as the submission's file of `file_role` (its bucket, key and size, content
// type "video/mp4", no MD5) unless the submission already has a file of that role. Merges of one
// submission running at once attach at most one file per role. Returns whether a file was added.
bool AttachRecordingAsSubmissionFile(Store& store, int64_t submission_id,
                                     const std::string& file_role, const SessionRecording& rec);

// The terminal of a merge is bound to no seat (or its seat cannot be read); what() is
// "device seat not found".
class DeviceSeatNotFound : public Refusal {
 public:
  DeviceSeatNotFound() : Refusal(kInvalid, "device seat not found") {}
};

// Gives the terminal's submission in the session (made when missing) the completed recordings of
// its seat's cameras as video files ("video_main", "video_side", ...), for the experiment's
// required and optional roles that have an enabled source on the seat and no such file yet.
// Returns the required roles with an enabled source whose video the submission still lacks (no
// defined order); empty when the session has no experiment or does not record. Throws
// DeviceSeatNotFound, NotFound for a missing session or experiment, and the store's failures.
std::vector<std::string> MergeSubmissionRecordings(Store& store, int64_t session_id,
                                                   std::string_view device_id);

}  // namespace orvella::repository
