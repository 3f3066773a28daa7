// Submissions: what one seat of a session hands in. One row per terminal of a session (unique
// on session and device ID), keeping the seat number it was made at; a seat without a terminal
// of its own gets a row under the placeholder device "live-seat:<seat>", which the first terminal
// that later works at that seat takes over. Each row has its stored files (submission_files).
//
// Status: "uploading" (new) → "submitted" (finish, force finish, the end of an exam) →
// "reviewed" (review, grading); "voided" by exam reopen and seat retake. Finishing a whole
// session changes only rows still "uploading": reviewed and voided work keeps its status.
//
// Three column sets are read: the base set (lists), the terminal set (base plus the six usage
// values: reads by terminal and by seat, and the row an insert returns) and the single read
// (terminal set plus final score, grading status and round, and the files).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

inline constexpr char kSubmissionUploading[] = "uploading";
inline constexpr char kSubmissionSubmitted[] = "submitted";
inline constexpr char kSubmissionReviewed[] = "reviewed";
inline constexpr char kSubmissionVoided[] = "voided";

// The placeholder device ID of a seat without a terminal: "live-seat:" + the trimmed seat number.
inline constexpr char kSeatPlaceholderPrefix[] = "live-seat:";
std::string SeatPlaceholderDeviceID(std::string_view seat_no);
bool IsSeatPlaceholderDeviceID(std::string_view device_id);

// "seat_no required" of the seat form.
class InvalidSubmissionInput : public Refusal {
 public:
  explicit InvalidSubmissionInput(const char* text) : Refusal(kInvalid, text) {}
};
inline constexpr char kErrSeatNoRequired[] = "seat_no required";

// FinishSubmission found no row of the terminal still "uploading".
class SubmissionNotFinishable : public Refusal {
 public:
  SubmissionNotFinishable() : Refusal(kInvalid, "submission not found or already submitted") {}
};

// ForceFinishSubmission found no row of the terminal "uploading" or "submitted".
class SubmissionNotFound : public NotFound {
 public:
  SubmissionNotFound() : NotFound("submission not found") {}
};

struct SubmissionFile {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t submission_id = 0;
  std::string file_role;
  std::string bucket;
  std::string object_key;
  std::string md5;         // as the terminal declared it ("" for attached recordings)
  std::string server_md5;  // "" when not computed
  bool md5_verified = false;
  std::optional<int64_t> media_width;
  std::optional<int64_t> media_height;
  std::optional<int64_t> video_duration_ms;
  std::string video_codec;
  int64_t size_bytes = 0;
  std::string content_type;
  TimePoint created_at;
  std::string play_url;  // never stored: filled by the replies that send files to a client
};

struct Submission {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string device_id;
  std::string seat_no;
  std::string status;
  std::optional<TimePoint> submitted_at;
  std::optional<int64_t> score;
  std::optional<int64_t> final_score;  // single read only
  std::string review_comment;
  std::string rubric_scores;  // raw JSON text
  std::optional<int64_t> reviewed_by;
  std::string reviewer_name;  // the reviewer's display name; "" when none
  std::optional<TimePoint> reviewed_at;
  std::string grading_status;  // single read only
  int grading_round = 0;       // single read only
  TimePoint created_at;
  TimePoint updated_at;
  // Terminal and single reads only; raw JSON text, "" when NULL.
  std::string step_hint_usage;
  double step_hint_deduct_total = 0;
  std::string demo_autoplay_usage;
  double demo_autoplay_deduct_total = 0;
  std::string step_flow_quiz_usage;
  double step_flow_quiz_score_total = 0;
  std::vector<SubmissionFile> files;  // single and list reads
};

// The terminal's submission in the session: its own row; else the row of its seat (its seat
// binding, else its session_devices row), taken over when that row is a placeholder or has no
// device; else a new "uploading" row (with an empty seat number when none is known). Two first
// calls of one terminal at once leave one row.
Submission GetOrCreateSubmission(Store& store, int64_t session_id, std::string_view device_id);

// The seat's submission: InvalidSubmissionInput "seat_no required" for a blank seat number. The
// seat's row (real terminals before placeholders, then lowest ID), taken over by the given device
// only from a placeholder of another name; else the given device's own row; else a new
// "uploading" row of the device, or of the seat's placeholder when no device is given.
Submission GetOrCreateSubmissionBySeat(Store& store, int64_t session_id, std::string_view seat_no,
                                       std::string_view device_id);

// The terminal read of the row of the session and device / of the seat (real terminals first,
// then lowest ID). Throws NoRows when there is none.
Submission GetSubmissionBySessionDevice(Store& store, int64_t session_id,
                                        std::string_view device_id);
Submission GetSubmissionBySessionSeat(Store& store, int64_t session_id, std::string_view seat_no);

// The single read with files. Throws NotFound.
Submission GetSubmission(Store& store, int64_t id);

// The session's rows (base set with files) ordered by seat number as text, then device ID. Two
// statements whatever the number of rows.
std::vector<Submission> ListSubmissionsBySession(Store& store, int64_t session_id);

// The submission's files in ID order.
std::vector<SubmissionFile> ListSubmissionFiles(Store& store, int64_t submission_id);

// The submission's latest file (highest ID) of the role. Throws NotFound when it has none.
SubmissionFile GetSubmissionFileByRole(Store& store, int64_t submission_id,
                                       std::string_view file_role);

// The facts of a stored file besides its submission, role, bucket and size.
struct SubmissionFileMeta {
  std::string object_key;
  std::string md5;  // declared by the terminal
  std::string content_type;
  std::string server_md5;
  bool md5_verified = false;
  std::optional<int64_t> media_width;
  std::optional<int64_t> media_height;
  std::string video_codec;
  std::optional<int64_t> video_duration_ms;
};

// Adds one file row; a role may occur several times, nothing is replaced.
void AddSubmissionFileWithMeta(Store& store, int64_t submission_id, std::string_view file_role,
                               std::string_view bucket, int64_t size_bytes,
                               const SubmissionFileMeta& meta);

// The submission side of a terminal's hand-in; sessions/hand_in.h adds the terminal's row in
// the session (FinishSubmission, ForceFinishSubmission, ForceFinishAllSubmissions).
//
// The terminal finishes: its row still "uploading" becomes "submitted" (submitted_at now; the
// candidate and its student identity written when given). SubmissionNotFinishable when there is
// no such row. Returns the submission's ID.
int64_t FinishSubmissionRow(Store& store, int64_t session_id, std::string_view device_id,
                            std::optional<int64_t> exam_candidate_id);

// Force finish of one terminal: its row "uploading" or "submitted" becomes "submitted"
// (submitted_at kept when set); SubmissionNotFound otherwise (reviewed and voided rows are left
// alone).
void ForceFinishSubmissionRow(Store& store, int64_t session_id, std::string_view device_id,
                              std::optional<int64_t> exam_candidate_id);

// Every row of the sessions still "uploading" becomes "submitted" (reviewed, voided and submitted
// rows keep their status and times), in one statement; on the pool or inside the caller's
// transaction. Returns the number of rows changed.
int64_t FinishUploadingSubmissions(Store& store, const std::vector<int64_t>& session_ids);
int64_t FinishUploadingSubmissions(pg::Tx& tx, const std::vector<int64_t>& session_ids);

// ---- Changes other store folders ask for (submission_updates.cpp)

// Adds a recording as the submission's file of `file_role` (its bucket, key and size, content
// type "video/mp4", no MD5) unless the submission already has a file of that role: one
// transaction holding the submission row's lock, so merges of one submission running at once add
// at most one file per role. Returns whether a file was added.
bool AddSubmissionRecordingFile(Store& store, int64_t submission_id, const std::string& file_role,
                                const std::string& bucket, const std::string& object_key,
                                int64_t size_bytes);

// Stores the student's report (with its time) on a submission handed in ("submitted" or
// "reviewed"); the number of rows changed (0 for any other status or an unknown ID).
uint64_t SaveSubmissionStudentReport(Store& store, int64_t submission_id,
                                     const std::string& report);

// Gives a submission that has no student identity yet the identity `student_identity_id`; the
// number of rows changed (0 when it has one already or the ID is unknown).
uint64_t LinkSubmissionStudentIdentity(Store& store, int64_t submission_id,
                                       int64_t student_identity_id);

// The usage documents a terminal's step events keep on its submission, each with its total.
enum class SubmissionUsage {
  kStepHint,      // step_hint_usage, step_hint_deduct_total
  kDemoAutoplay,  // demo_autoplay_usage, demo_autoplay_deduct_total
  kStepFlowQuiz,  // step_flow_quiz_usage, step_flow_quiz_score_total
};
// Reads the usage document of the submission under its row lock, hands it (raw JSON text, "" when
// NULL) to `change`, and when `change` returns a new text writes it with the total `change` set,
// and updated_at, all in one transaction. `change` returns "" to write nothing. Throws
// std::runtime_error("submission not found") for an unknown ID.
void UpdateSubmissionUsage(
    Store& store, int64_t submission_id, SubmissionUsage usage,
    const std::function<std::string(const std::string& raw, double& total)>& change);

// A seat's forced hand-in in an exam: the terminal's row still "uploading" becomes "submitted"
// (submitted_at kept when set) with the verified candidate when given. Returns the rows changed.
uint64_t SubmitUploadingSubmission(Store& store, int64_t session_id, std::string_view device_id,
                                   std::optional<int64_t> exam_candidate_id);
// The same hand-in for a terminal without a submission: a "submitted" row made from the
// terminal's (first) row in the session, with its seat number and the candidate; nothing when
// the terminal has no row in the session or a submission exists meanwhile.
void InsertSubmittedSubmissionFromSessionDevice(Store& store, int64_t session_id,
                                                std::string_view device_id,
                                                std::optional<int64_t> exam_candidate_id);

// The end of an exam for every terminal of the session that holds an answer sheet (not voided),
// as a seat's forced hand-in does it for one: its submission still "uploading" becomes
// "submitted" (submitted_at kept when set) with the candidate verified on its row in the session
// (kept when none), and a terminal without any submission gets a "submitted" one from its (first)
// row in the session, with that row's seat number and verified candidate. Two statements; returns
// the submissions changed or made. Terminals without a sheet are left alone.
int64_t SubmitSheetHoldersSubmissions(Store& store, int64_t session_id);

// Throws away what a classroom practice handed in, two statements in this order, the first
// failure thrown: the file rows of the session's submissions deleted (the stored objects stay);
// every submission of the session reset to "uploading" without hand-in time, scores, review or
// grading state.
void ClearSessionSubmissionWork(Store& store, int64_t session_id);

}  // namespace orvella::repository
