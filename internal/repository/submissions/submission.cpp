/*
 * Reads, creates and finishes submission rows. Statements are put together from shared column
 * fragments, and the scan functions read the results by position, so a fragment and its scanner
 * have to change together. The get-or-create functions look for an existing row by terminal and by
 * seat, take over a placeholder where they may, and insert last; these are separate statements,
 * and the conflict clause of the insert settles two first requests at once. The finish functions
 * put the allowed starting status into the WHERE clause and learn the outcome from the rows that
 * come back.
 */
#include "internal/repository/submissions/submission.h"

#include <map>
#include <utility>

#include "internal/repository/core/skipped_step.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The base set over "s" (submissions) with the reviewer's name as `reviewer`: 14 columns.
std::string BaseColumns(const char* reviewer) {
  // The place of a column here is the index ScanBase reads, from s.id at 0 to s.updated_at at 13;
  // one added in the middle shifts all that follow. The reviewer comes in as an SQL expression
  // because the RETURNING of an insert has no users table joined and must pass a constant.
  return "s.id, s.session_id, s.device_id, s.seat_no, s.status, " + pg::Micros("s.submitted_at") +
         ", s.score, s.review_comment, s.rubric_scores::text, s.reviewed_by, " + reviewer + ", " +
         pg::Micros("s.reviewed_at") + ", " + pg::Micros("s.created_at") + ", " +
         pg::Micros("s.updated_at");
}
// Also the index of the first column after the base set, so a wrong count makes the later scans
// read the wrong columns.
constexpr int kBaseCount = 14;

// The six usage values of the terminal set.
constexpr char kUsageColumns[] =
    ", COALESCE(s.step_hint_usage::text, ''), s.step_hint_deduct_total,"
    " COALESCE(s.demo_autoplay_usage::text, ''), s.demo_autoplay_deduct_total,"
    " COALESCE(s.step_flow_quiz_usage::text, ''), s.step_flow_quiz_score_total";
constexpr int kUsageCount = 6;

// A LEFT JOIN, so that submissions without a reviewer stay in the result; the COALESCE below turns
// their missing name into "".
constexpr char kReviewerJoin[] = " LEFT JOIN users u ON u.id = s.reviewed_by";
constexpr char kReviewerName[] = "COALESCE(u.display_name, '')";

const std::string& TerminalSelect() {
  // Built on the first call, so the static statements that append their WHERE clause to it do not
  // depend on the order in which globals are initialised.
  static const std::string kSql = "SELECT " + BaseColumns(kReviewerName) + kUsageColumns +
                                  " FROM submissions s" + kReviewerJoin;
  return kSql;
}

// Fills the base fields and leaves usage, final score, grading and files at their defaults.
// Columns that may be NULL go through the Opt helpers; a column that becomes nullable must move to
// one too.
Submission ScanBase(const pg::Row& r) {
  Submission s;
  s.id = r[0].as<int64_t>();
  s.session_id = r[1].as<int64_t>();
  s.device_id = r[2].as<std::string>();
  s.seat_no = r[3].as<std::string>();
  s.status = r[4].as<std::string>();
  s.submitted_at = pg::OptTime(r[5]);
  s.score = pg::OptInt(r[6]);
  s.review_comment = r[7].as<std::string>();
  s.rubric_scores = pg::Text(r[8]);
  s.reviewed_by = pg::OptInt(r[9]);
  s.reviewer_name = r[10].as<std::string>();
  s.reviewed_at = pg::OptTime(r[11]);
  s.created_at = pg::Time(r[12]);
  s.updated_at = pg::Time(r[13]);
  return s;
}

Submission ScanTerminal(const pg::Row& r) {
  Submission s = ScanBase(r);
  // The usage columns follow the base set, so they sit at 14 to 19.
  constexpr int f = kBaseCount;
  s.step_hint_usage = r[f + 0].as<std::string>();
  s.step_hint_deduct_total = r[f + 1].as<double>();
  s.demo_autoplay_usage = r[f + 2].as<std::string>();
  s.demo_autoplay_deduct_total = r[f + 3].as<double>();
  s.step_flow_quiz_usage = r[f + 4].as<std::string>();
  s.step_flow_quiz_score_total = r[f + 5].as<double>();
  return s;
}

const std::string& FileColumns() {
  // The columns carry the alias f, so a statement using them must name the table "submission_files
  // f". ScanFile reads them in this order, 0 to 14.
  static const std::string kCols =
      "f.id, f.submission_id, f.file_role, f.bucket, f.object_key, f.md5, f.server_md5,"
      " f.md5_verified, f.media_width, f.media_height, f.video_duration_ms, f.video_codec,"
      " f.size_bytes, f.content_type, " +
      pg::Micros("f.created_at");
  return kCols;
}

SubmissionFile ScanFile(const pg::Row& r) {
  SubmissionFile f;
  f.id = r[0].as<int64_t>();
  f.submission_id = r[1].as<int64_t>();
  f.file_role = r[2].as<std::string>();
  f.bucket = r[3].as<std::string>();
  f.object_key = r[4].as<std::string>();
  f.md5 = r[5].as<std::string>();
  f.server_md5 = r[6].as<std::string>();
  f.md5_verified = r[7].as<bool>();
  f.media_width = pg::OptInt(r[8]);
  f.media_height = pg::OptInt(r[9]);
  f.video_duration_ms = pg::OptInt(r[10]);
  f.video_codec = r[11].as<std::string>();
  f.size_bytes = r[12].as<int64_t>();
  f.content_type = r[13].as<std::string>();
  f.created_at = pg::Time(r[14]);
  return f;
}

// Returns nothing instead of throwing, since for the get-or-create functions a missing row is the
// normal first request; GetSubmissionBySessionDevice turns it into NoRows.
std::optional<Submission> ReadByDevice(Store& store, int64_t session_id,
                                       std::string_view device_id) {
  static const std::string kSql =
      TerminalSelect() + " WHERE s.session_id = $1 AND s.device_id = $2 LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, session_id, device_id);
  if (rows.empty()) return std::nullopt;
  return ScanTerminal(rows[0]);
}

std::optional<Submission> ReadBySeat(Store& store, int64_t session_id, std::string_view seat_no) {
  // False sorts before true, so rows that do not match the placeholder pattern come first: with
  // row 3 of live-seat:07 and row 8 of a terminal at seat 07, row 8 is returned. A row with an
  // empty device ID ranks with the terminals here.
  static const std::string kSql = TerminalSelect() +
                                  " WHERE s.session_id = $1 AND s.seat_no = $2"
                                  " ORDER BY (s.device_id LIKE 'live-seat:%'), s.id LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, session_id, seat_no);
  if (rows.empty()) return std::nullopt;
  return ScanTerminal(rows[0]);
}

// Inserts an "uploading" row; when the terminal's row appeared meanwhile (a concurrent first
// request), that row is returned instead.
Submission InsertSubmission(Store& store, int64_t session_id, const std::string& device_id,
                            const std::string& seat_no) {
  // The alias s lets RETURNING use the same column fragments as the reads, and a new row has no
  // reviewer, hence the constant ''. On a conflict DO NOTHING returns no row at all, not the
  // existing one.
  static const std::string kSql =
      "INSERT INTO submissions AS s (session_id, device_id, seat_no, status)"
      " VALUES ($1, $2, $3, 'uploading') ON CONFLICT (session_id, device_id) DO NOTHING"
      " RETURNING " +
      BaseColumns("''") + kUsageColumns;
  pg::Result rows = store.pool.Query(kSql, session_id, device_id, seat_no);
  if (!rows.empty()) return ScanTerminal(rows[0]);
  // The insert waits for a competing insert to commit before it reports the conflict, so this new
  // statement can see the other request's row.
  if (std::optional<Submission> s = ReadByDevice(store, session_id, device_id)) return *s;
  throw NoRows();  // the conflicting row vanished again
}

// Moves a placeholder (or device-less) row to a terminal. The outcome is not checked: the update
// matches only while the row is still a placeholder, and a failure leaves the row as it was.
void TakeOver(Store& store, Submission& s, const std::string& device_id) {
  try {
    // The condition on device_id is checked again in the update itself, because another terminal
    // may have taken the row since it was read.
    store.pool.Exec(
        "UPDATE submissions SET device_id = $2, updated_at = now()"
        " WHERE id = $1 AND (device_id LIKE 'live-seat:%' OR device_id = '')",
        s.id, device_id);
  } catch (const pg::PoolBusy&) {
    // Handlers are tried in order, so this one stands ahead of the general one: a busy pool
    // reaches the caller and is not logged as a skipped step.
    throw;
  } catch (const std::exception& e) {
    SkipStep("move submission to its device", e, {{"submission_id", s.id}});
    // Left as it was (see above): the row keeps serving the terminal under its placeholder.
  }
  s.device_id = device_id;
}

// The student identity of the given candidate, written along with the candidate (unchanged
// when the candidate has none).
constexpr char kCandidateSet[] =
    " exam_candidate_id = COALESCE($3::bigint, exam_candidate_id),"
    " student_identity_id = COALESCE((SELECT c.student_identity_id FROM exam_candidates c"
    "   WHERE c.id = $3::bigint AND c.student_identity_id > 0), student_identity_id),";

// Shared by both overloads of FinishUploadingSubmissions, so the pool and the transaction form
// follow the same rule. A submitted_at already set is kept.
constexpr char kFinishAllSql[] =
    "UPDATE submissions SET status = 'submitted', submitted_at = COALESCE(submitted_at, now()),"
    " updated_at = now() WHERE session_id = ANY($1::bigint[]) AND status = 'uploading'";

// ArrayLiteral is given strings, so the IDs travel as text and the statement casts the array back
// to bigint[].
std::string IDArray(const std::vector<int64_t>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (int64_t id : ids) texts.push_back(std::to_string(id));
  return pg::ArrayLiteral(texts);
}

}  // namespace

// Trims the ends and changes nothing else: " 07 " gives "live-seat:07", which is not the
// placeholder of seat "7".
std::string SeatPlaceholderDeviceID(std::string_view seat_no) {
  return kSeatPlaceholderPrefix + text::TrimSpace(seat_no);
}

bool IsSeatPlaceholderDeviceID(std::string_view device_id) {
  // An empty device ID is not a placeholder by this test. ReadBySeat and TakeOver spell the same
  // prefix in their SQL patterns, so the constant and those patterns must change together.
  return device_id.starts_with(kSeatPlaceholderPrefix);
}

Submission GetSubmissionBySessionDevice(Store& store, int64_t session_id,
                                        std::string_view device_id) {
  if (std::optional<Submission> s = ReadByDevice(store, session_id, device_id)) return *s;
  throw NoRows();
}

Submission GetSubmissionBySessionSeat(Store& store, int64_t session_id, std::string_view seat_no) {
  if (std::optional<Submission> s = ReadBySeat(store, session_id, seat_no)) return *s;
  throw NoRows();
}

Submission GetOrCreateSubmission(Store& store, int64_t session_id, std::string_view device_id) {
  // The terminal's own row wins before any seat is looked up, so a terminal that later moves to
  // another seat keeps its submission.
  if (std::optional<Submission> s = ReadByDevice(store, session_id, device_id)) return *s;

  // The terminal's seat: its seat binding, else its row in the session; failures leave it empty.
  std::string seat_no;
  try {
    // NULLIF turns an empty bound seat number into NULL, so that COALESCE goes on to the session
    // row: a binding of '' and a session row of '07' give '07'. Without either the result is ''.
    pg::Result rows = store.pool.Query(
        "SELECT COALESCE(NULLIF((SELECT st.seat_no FROM client_devices d"
        "   JOIN seats st ON st.id = d.seat_id WHERE d.device_id = $2 LIMIT 1), ''),"
        " (SELECT sd.seat_no FROM session_devices sd"
        "   WHERE sd.session_id = $1 AND sd.device_id = $2 ORDER BY sd.id LIMIT 1), '')",
        session_id, device_id);
    if (!rows.empty()) seat_no = rows[0][0].as<std::string>();
  } catch (const pg::PoolBusy&) {
    throw;
  } catch (const std::exception& e) {
    SkipStep("read submission seat", e, {{"session_id", session_id}});
    // Carrying on without a seat still gives the terminal a submission, with an empty seat number.
    seat_no.clear();
  }

  const std::string device(device_id);
  // An empty seat number must not be looked up, as it would match the row of some other terminal
  // whose seat is unknown too.
  if (!seat_no.empty()) {
    if (std::optional<Submission> s = ReadBySeat(store, session_id, seat_no)) {
      // A row held by another real terminal is returned as it is, with that terminal's device ID,
      // and no second row is made for the seat.
      if (s->device_id.empty() || IsSeatPlaceholderDeviceID(s->device_id))
        TakeOver(store, *s, device);
      return *s;
    }
  }
  return InsertSubmission(store, session_id, device, seat_no);
}

// Works from the seat first and the terminal second, the reverse of GetOrCreateSubmission.
Submission GetOrCreateSubmissionBySeat(Store& store, int64_t session_id, std::string_view seat_no,
                                       std::string_view device_id) {
  const std::string seat = text::TrimSpace(seat_no);
  // Checked after trimming, so a seat number of blanks is refused before any statement runs.
  if (seat.empty()) throw InvalidSubmissionInput(kErrSeatNoRequired);
  const std::string device = text::TrimSpace(device_id);

  if (std::optional<Submission> s = ReadBySeat(store, session_id, seat)) {
    // Narrower than the terminal form: a row with an empty device ID is not taken over here, and
    // without a device the placeholder row stays a placeholder.
    if (!device.empty() && IsSeatPlaceholderDeviceID(s->device_id) && s->device_id != device) {
      TakeOver(store, *s, device);
    }
    return *s;
  }
  if (!device.empty()) {
    // The terminal may already have a row made at another seat. Session and device are unique
    // together, so that row is returned with its old seat number.
    if (std::optional<Submission> s = ReadByDevice(store, session_id, device)) return *s;
  }
  // For seat 07 without a device this inserts under "live-seat:07", which a terminal can take over
  // later.
  return InsertSubmission(store, session_id,
                          device.empty() ? SeatPlaceholderDeviceID(seat) : device, seat);
}

Submission GetSubmission(Store& store, int64_t id) {
  static const std::string kSql = "SELECT " + BaseColumns(kReviewerName) + kUsageColumns +
                                  ", s.final_score, s.grading_status, s.grading_round"
                                  " FROM submissions s" +
                                  kReviewerJoin + " WHERE s.id = $1";
  pg::Result rows = store.pool.Query(kSql, id);
  if (rows.empty()) throw NotFound();
  Submission s = ScanTerminal(rows[0]);
  // The three extra columns follow the base and usage sets: 14 + 6 puts them at 20, 21 and 22, in
  // the order they are appended to the SELECT.
  constexpr int f = kBaseCount + kUsageCount;
  s.final_score = pg::OptInt(rows[0][f + 0]);
  s.grading_status = rows[0][f + 1].as<std::string>();
  s.grading_round = rows[0][f + 2].as<int>();
  // A second statement outside any transaction, so a file added between the two can already show
  // up here.
  s.files = ListSubmissionFiles(store, id);
  return s;
}

std::vector<Submission> ListSubmissionsBySession(Store& store, int64_t session_id) {
  static const std::string kSql = "SELECT " + BaseColumns(kReviewerName) + " FROM submissions s" +
                                  kReviewerJoin +
                                  " WHERE s.session_id = $1"
                                  " ORDER BY s.seat_no COLLATE \"C\", s.device_id COLLATE \"C\"";
  // Fetches the files of the whole session at once instead of asking per submission. Ordering by
  // file ID leaves the files of each submission in that order too once they are handed out.
  static const std::string kFiles = "SELECT " + FileColumns() +
                                    " FROM submission_files f"
                                    " JOIN submissions s ON s.id = f.submission_id"
                                    " WHERE s.session_id = $1 ORDER BY f.id";
  pg::Result rows = store.pool.Query(kSql, session_id);
  std::vector<Submission> out;
  out.reserve(rows.size());
  std::map<int64_t, size_t> index;
  for (const auto& r : rows) {
    // The size before the push is the position the row is about to get: the first row maps to 0,
    // the second to 1.
    index[r[0].as<int64_t>()] = out.size();
    out.push_back(ScanBase(r));
  }
  if (out.empty()) return out;
  for (const auto& r : store.pool.Query(kFiles, session_id)) {
    SubmissionFile f = ScanFile(r);
    auto it = index.find(f.submission_id);
    // A submission created between the two statements can bring files whose ID is not in the
    // index; they are left out.
    if (it != index.end()) out[it->second].files.push_back(std::move(f));
  }
  return out;
}

SubmissionFile GetSubmissionFileByRole(Store& store, int64_t submission_id,
                                       std::string_view file_role) {
  static const std::string kSql = "SELECT " + FileColumns() +
                                  " FROM submission_files f WHERE f.submission_id = $1"
                                  " AND f.file_role = $2 ORDER BY f.id DESC LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, submission_id, file_role);
  if (rows.empty()) throw NotFound();
  return ScanFile(rows[0]);
}

std::vector<SubmissionFile> ListSubmissionFiles(Store& store, int64_t submission_id) {
  static const std::string kSql =
      "SELECT " + FileColumns() +
      " FROM submission_files f WHERE f.submission_id = $1 ORDER BY f.id";
  // An unknown submission and one without files both give an empty list.
  pg::Result rows = store.pool.Query(kSql, submission_id);
  std::vector<SubmissionFile> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanFile(r));
  return out;
}

void AddSubmissionFileWithMeta(Store& store, int64_t submission_id, std::string_view file_role,
                               std::string_view bucket, int64_t size_bytes,
                               const SubmissionFileMeta& meta) {
  // The arguments must follow the column list exactly. The codec stands before the duration here,
  // while FileColumns reads the duration first, so the two lists cannot be copied from one
  // another.
  store.pool.Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key, md5,"
      " size_bytes, content_type, server_md5, md5_verified, media_width, media_height,"
      " video_codec, video_duration_ms)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
      submission_id, file_role, bucket, meta.object_key, meta.md5, size_bytes, meta.content_type,
      meta.server_md5, meta.md5_verified, meta.media_width, meta.media_height, meta.video_codec,
      meta.video_duration_ms);
}

int64_t FinishSubmissionRow(Store& store, int64_t session_id, std::string_view device_id,
                            std::optional<int64_t> exam_candidate_id) {
  // kCandidateSet refers to $3 and ends in a comma, so the candidate must stay the third argument
  // and another assignment must follow. Without a candidate $3 is NULL and both columns keep their
  // values; a candidate without an identity changes the candidate alone.
  static const std::string kSql =
      std::string("UPDATE submissions SET status = 'submitted', submitted_at = now(),") +
      kCandidateSet +
      " updated_at = now() WHERE session_id = $1 AND device_id = $2 AND status = 'uploading'"
      " RETURNING id";
  pg::Result rows = store.pool.Query(kSql, session_id, device_id, exam_candidate_id);
  // An unknown terminal and a row already past "uploading" look the same here, so a second finish
  // by the same terminal is refused.
  if (rows.empty()) throw SubmissionNotFinishable();
  return rows[0][0].as<int64_t>();
}

void ForceFinishSubmissionRow(Store& store, int64_t session_id, std::string_view device_id,
                              std::optional<int64_t> exam_candidate_id) {
  // Accepting "submitted" as well lets the call be repeated: the second run finds the row again
  // and COALESCE keeps the first hand-in time, while a candidate given this time is still written.
  static const std::string kSql = std::string(
                                      "UPDATE submissions SET status = 'submitted',"
                                      " submitted_at = COALESCE(submitted_at, now()),") +
                                  kCandidateSet +
                                  " updated_at = now() WHERE session_id = $1 AND device_id = $2"
                                  " AND status IN ('uploading', 'submitted') RETURNING id";
  if (store.pool.Query(kSql, session_id, device_id, exam_candidate_id).empty()) {
    throw SubmissionNotFound();
  }
}

int64_t FinishUploadingSubmissions(Store& store, const std::vector<int64_t>& session_ids) {
  return static_cast<int64_t>(store.pool.Exec(kFinishAllSql, IDArray(session_ids)));
}

int64_t FinishUploadingSubmissions(pg::Tx& tx, const std::vector<int64_t>& session_ids) {
  // Runs on the caller's transaction, so the new status is kept or rolled back together with the
  // caller's other changes.
  return static_cast<int64_t>(pg::Exec(tx, kFinishAllSql, IDArray(session_ids)).affected_rows());
}

}  // namespace orvella::repository
