/*
 * Stores and reads back sessions pushed by child schools, in PostgreSQL. A push first goes through
 * UpsertSyncedSession, whose returned id then names the session for ReplaceSyncedSubmissions; that
 * call rewrites the submissions and file rows in one transaction. A later upload moves a file row
 * to its received storage through UpdateSyncedSubmissionFileStorage, and the next replacement must
 * carry that state over, because it deletes the old rows. The session readers share one column
 * list and one row scanner, while the upload check and the upload update share one WHERE clause,
 * so the two sides of each pair cannot drift apart.
 */
#include "internal/repository/upper/synced_sessions.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "internal/repository/core/errors.h"
#include "internal/repository/upper/upper_sql.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using nlohmann::json;

// The order here is a contract with ScanSession, which reads by position: ss.id is 0 and the
// synced_at expression is 21. A column added in the middle shifts the later indexes. The names
// need the aliases ss for synced_sessions and rs for registered_schools in the query that uses
// them.
const std::string kSessionColumns =
    "ss.id, ss.school_id, rs.school_code, rs.name, ss.origin_school_code,"
    " ss.origin_school_name, ss.external_session_id, ss.session_type, ss.title,"
    " ss.experiment_name, ss.lab_name, ss.grade, ss.class_name, ss.subject, ss.teacher_name,"
    " ss.status, ss.duration_minutes, ss.total_seats, ss.submitted, " +
    pg::Micros("ss.started_at") + ", " + pg::Micros("ss.ended_at") + ", " +
    pg::Micros("ss.synced_at");

// Expects a row selected with kSessionColumns. The start and end times go through the optional
// reader because a session may lack them; synced_at is read as a plain time and so must be
// present.
SyncedSession ScanSession(const pg::Row& r) {
  SyncedSession s;
  s.id = r[0].as<int64_t>();
  s.school_id = r[1].as<int64_t>();
  s.school_code = r[2].as<std::string>();
  s.school_name = r[3].as<std::string>();
  s.origin_school_code = r[4].as<std::string>();
  s.origin_school_name = r[5].as<std::string>();
  s.external_session_id = r[6].as<int64_t>();
  s.session_type = r[7].as<std::string>();
  s.title = r[8].as<std::string>();
  s.experiment_name = r[9].as<std::string>();
  s.lab_name = r[10].as<std::string>();
  s.grade = r[11].as<std::string>();
  s.class_name = r[12].as<std::string>();
  s.subject = r[13].as<std::string>();
  s.teacher_name = r[14].as<std::string>();
  s.status = r[15].as<std::string>();
  s.duration_minutes = r[16].as<int64_t>();
  s.total_seats = r[17].as<int64_t>();
  s.submitted = r[18].as<int64_t>();
  s.started_at = pg::OptTime(r[19]);
  s.ended_at = pg::OptTime(r[20]);
  s.synced_at = pg::Time(r[21]);
  return s;
}

// An absent value becomes JSON null, which json_to_recordset turns into SQL NULL. A score of 0
// therefore stays 0 and is not confused with no score.
json OptJSON(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

// Which received file a new file row stands for: its external id, or its role when it has none.
using FileKey = std::tuple<int64_t, int64_t, std::string>;  // submission, file id, role
// File 12 of submission 1 gives {1, 12, ""} whatever its role, so a changed role does not lose a
// received file. A "video" without an id gives {1, 0, "video"}. The two forms cannot collide,
// since the middle element is 0 only in the second.
FileKey KeyOf(int64_t submission, int64_t file_id, const std::string& role) {
  return file_id != 0 ? FileKey{submission, file_id, ""} : FileKey{submission, 0, role};
}

// Where a received file lies, held in memory between the delete of its old row and the insert of
// its new one.
struct Stored {
  std::string bucket;
  std::string object_key;
};

}  // namespace

// The conflict target includes the origin code, so sessions relayed from two schools may carry the
// same external id without overwriting each other. The code is trimmed before it is sent, which
// makes " C1 " and "C1" hit the same row. DO UPDATE also lets RETURNING give the id of a row that
// already existed. TimeFromMicros takes placeholder numbers: 15 and 16 must stay the positions of
// started_at and ended_at in the argument list.
int64_t UpsertSyncedSession(Store& store, int64_t school_id, const SyncedSessionInput& in) {
  return store.pool
      .QueryRow(
          "INSERT INTO synced_sessions (school_id, external_session_id, session_type, title,"
          " experiment_name, lab_name, grade, class_name, subject, teacher_name, status,"
          " duration_minutes, total_seats, submitted, started_at, ended_at,"
          " origin_school_code, origin_school_name) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9,"
          " $10, $11, $12, $13, $14, " +
              TimeFromMicros(15) + ", " + TimeFromMicros(16) +
              ", $17, $18)"
              " ON CONFLICT (school_id, origin_school_code, external_session_id) DO UPDATE SET"
              " session_type = EXCLUDED.session_type, title = EXCLUDED.title,"
              " experiment_name = EXCLUDED.experiment_name, lab_name = EXCLUDED.lab_name,"
              " grade = EXCLUDED.grade, class_name = EXCLUDED.class_name,"
              " subject = EXCLUDED.subject, teacher_name = EXCLUDED.teacher_name,"
              " status = EXCLUDED.status, duration_minutes = EXCLUDED.duration_minutes,"
              " total_seats = EXCLUDED.total_seats, submitted = EXCLUDED.submitted,"
              " started_at = EXCLUDED.started_at, ended_at = EXCLUDED.ended_at,"
              " origin_school_name = EXCLUDED.origin_school_name, synced_at = now()"
              " RETURNING id",
          school_id, in.external_session_id, in.session_type, in.title, in.experiment_name,
          in.lab_name, in.grade, in.class_name, in.subject, in.teacher_name, in.status,
          in.duration_minutes, in.total_seats, in.submitted, MicrosOf(in.started_at),
          MicrosOf(in.ended_at), text::TrimSpace(in.origin_school_code),
          text::TrimSpace(in.origin_school_name))[0]
      .as<int64_t>();
}

// Submissions and files are each sent as one JSON document that the server unfolds into rows,
// which keeps the statement count independent of the list length. The steps depend on their order:
// lock the session, remember the received files, delete, insert submissions, then insert files
// under the new submission ids.
void ReplaceSyncedSubmissions(Store& store, int64_t synced_session_id,
                              const std::vector<SyncedSubmissionInput>& submissions) {
  json subs = json::array();
  for (size_t i = 0; i < submissions.size(); ++i) {
    const SyncedSubmissionInput& s = submissions[i];
    // Every element is a pair starting with a string, so nlohmann builds an object rather than an
    // array. An empty rubric must become null, because casting an empty string to json is an error
    // in PostgreSQL.
    subs.push_back({{"ord", i},
                    {"ext", s.external_id},
                    {"device_id", s.device_id},
                    {"seat_no", s.seat_no},
                    {"status", s.status},
                    {"submitted_us", OptJSON(MicrosOf(s.submitted_at))},
                    {"score", OptJSON(s.score)},
                    {"review_comment", s.review_comment},
                    {"rubric", s.rubric_scores.empty() ? json(nullptr) : json(s.rubric_scores)},
                    {"reviewed_us", OptJSON(MicrosOf(s.reviewed_at))}});
  }
  // Both early returns below leave only this lambda, not the transaction's work undone: a push
  // with no submissions still deletes the old ones.
  store.pool.WithTx([&](pg::Work& tx) {
    // The session's row lock orders replacements of one session.
    if (pg::Exec(tx, "SELECT 1 FROM synced_sessions WHERE id = $1 FOR UPDATE", synced_session_id)
            .empty()) {
      // Thrown before the delete, so an unknown session id changes nothing.
      throw NotFound();
    }
    // Must be read before the delete, as the query joins through the old submissions. Keys use the
    // external submission id because row ids change with a replacement. COALESCE maps a file
    // without an external id to 0, the value KeyOf treats as none.
    std::map<FileKey, Stored> received;
    for (const auto& r : pg::Exec(
             tx,
             "SELECT s.external_submission_id, COALESCE(f.external_file_id, 0), f.file_role,"
             " f.bucket, f.object_key FROM synced_submission_files f JOIN synced_submissions s"
             " ON s.id = f.synced_submission_id WHERE s.synced_session_id = $1 AND f.file_synced",
             synced_session_id)) {
      received[KeyOf(r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<std::string>())] =
          Stored{r[3].as<std::string>(), r[4].as<std::string>()};
    }
    pg::Exec(tx, "DELETE FROM synced_submissions WHERE synced_session_id = $1", synced_session_id);
    if (submissions.empty()) return;
    // Rubric scores travel as JSON text inside the document: the column takes the text as is.
    pg::Result rows = pg::Exec(
        tx,
        "INSERT INTO synced_submissions (synced_session_id, external_submission_id, device_id,"
        " seat_no, status, submitted_at, score, review_comment, rubric_scores, reviewed_at)"
        " SELECT $1, x.ext, x.device_id, x.seat_no, x.status,"
        " 'epoch'::timestamptz + x.submitted_us * interval '1 microsecond', x.score,"
        " x.review_comment, x.rubric::json,"
        " 'epoch'::timestamptz + x.reviewed_us * interval '1 microsecond'"
        " FROM json_to_recordset($2::json) AS x(ord int, ext bigint, device_id text,"
        " seat_no text, status text, submitted_us bigint, score int, review_comment text,"
        " rubric text, reviewed_us bigint) ORDER BY x.ord RETURNING id",
        synced_session_id, subs.dump());
    // Ids follow the insert order, which is the list order.
    std::vector<int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) ids.push_back(r[0].as<int64_t>());
    // The order of RETURNING rows is not something SQL promises, so the ids are sorted to make
    // ids[i] belong to submissions[i]. Without that, files could end up under the wrong
    // submission.
    std::sort(ids.begin(), ids.end());
    json files = json::array();
    for (size_t i = 0; i < submissions.size() && i < ids.size(); ++i) {
      for (const SyncedFileInput& f : submissions[i].files) {
        // The ord value runs on across submissions: if the first has three files, the first file
        // of the second gets 3. An external id of 0 is stored as NULL, which the upload clause and
        // the COALESCE above read as no id.
        json row = {{"ord", files.size()},
                    {"sub", ids[i]},
                    {"fid", f.external_file_id == 0 ? json(nullptr) : json(f.external_file_id)},
                    {"role", f.file_role},
                    {"md5", f.md5},
                    {"server_md5", f.server_md5},
                    {"verified", f.md5_verified},
                    {"width", OptJSON(f.media_width)},
                    {"height", OptJSON(f.media_height)},
                    {"codec", f.video_codec},
                    {"duration", OptJSON(f.video_duration_ms)},
                    {"size", f.size_bytes},
                    {"type", f.content_type},
                    {"bucket", f.bucket},
                    {"key", f.object_key},
                    {"synced", false}};
        // Looks up by the incoming submission's external id, not by ids[i], which is new in this
        // transaction. On a hit the received place replaces the origin's bucket and key; the other
        // facts, such as md5 and size, still come from the new push.
        auto got =
            received.find(KeyOf(submissions[i].external_id, f.external_file_id, f.file_role));
        if (got != received.end()) {
          row["bucket"] = got->second.bucket;
          row["key"] = got->second.object_key;
          row["synced"] = true;
        }
        files.push_back(std::move(row));
      }
    }
    if (files.empty()) return;
    // Inserting by ord lets the file ids rise in push order, which is the order
    // ListSyncedSubmissions returns them in within a submission.
    pg::Exec(tx,
             "INSERT INTO synced_submission_files (synced_submission_id, external_file_id,"
             " file_role, md5, server_md5, md5_verified, media_width, media_height, video_codec,"
             " video_duration_ms, size_bytes, content_type, bucket, object_key, file_synced)"
             " SELECT x.sub, x.fid, x.role, x.md5, x.server_md5, x.verified, x.width, x.height,"
             " x.codec, x.duration, x.size, x.type, x.bucket, x.key, x.synced"
             " FROM json_to_recordset($1::json) AS x(ord int, sub bigint, fid bigint,"
             " role text, md5 text, server_md5 text, verified boolean, width int, height int,"
             " codec text, duration bigint, size bigint, type text, bucket text, key text,"
             " synced boolean) ORDER BY x.ord",
             files.dump());
  });
}

// The two filters are joined by AND, so a school_id outside a non-empty admitted list yields
// nothing. A school_id of 0 or less switches the first filter off. NULLS LAST is needed because
// PostgreSQL puts nulls first in a descending sort, which would let sessions without an end fill
// the limited list.
std::vector<SyncedSession> ListSyncedSessions(Store& store, int64_t school_id,
                                              const std::vector<int64_t>& admitted) {
  std::vector<SyncedSession> out;
  for (const auto& r : store.pool.Query(
           "SELECT " + kSessionColumns +
               " FROM synced_sessions ss JOIN registered_schools rs ON rs.id = ss.school_id"
               " WHERE ($1 <= 0 OR ss.school_id = $1) AND " +
               AdmittedSQL("ss.school_id", 2) +
               " ORDER BY ss.ended_at DESC NULLS LAST, ss.id DESC LIMIT $3",
           school_id, pg::IntArrayLiteral(admitted), kSyncedListLimit)) {
    out.push_back(ScanSession(r));
  }
  return out;
}

SyncedSession GetSyncedSession(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + kSessionColumns +
          " FROM synced_sessions ss JOIN registered_schools rs ON rs.id = ss.school_id"
          " WHERE ss.id = $1",
      id);
  if (rows.empty()) throw NotFound();
  SyncedSession s = ScanSession(rows[0]);
  // The shared column list does fetch the origin; it is emptied here so that the result keeps to
  // what the header promises.
  s.origin_school_code.clear();
  s.origin_school_name.clear();
  return s;
}

// The three compared columns are the conflict key of UpsertSyncedSession, so at most one row
// matches. The code is compared as given with the trimmed stored one, so it must come without
// surrounding blanks.
SyncedSession GetSyncedSessionByExternal(Store& store, int64_t school_id,
                                         const std::string& school_code,
                                         int64_t external_session_id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + kSessionColumns +
          " FROM synced_sessions ss JOIN registered_schools rs ON rs.id = ss.school_id"
          " WHERE ss.school_id = $1 AND ss.external_session_id = $2"
          " AND ss.origin_school_code = $3",
      school_id, external_session_id, school_code);
  if (rows.empty()) throw NotFound();
  SyncedSession s = ScanSession(rows[0]);
  s.origin_school_code.clear();
  s.origin_school_name.clear();
  return s;
}

// Both queries are sent before either result is awaited, then joined in memory by submission id.
// Seats sort as text, so "10" comes before "2"; id settles ties.
std::vector<SyncedSubmission> ListSyncedSubmissions(Store& store, int64_t synced_session_id) {
  pg::Pending subs_q = store.pool.Send(
      "SELECT id, synced_session_id, external_submission_id, device_id, seat_no, status, " +
          pg::Micros("submitted_at") + ", score, review_comment, rubric_scores::text, " +
          pg::Micros("reviewed_at") + ", " + pg::Micros("synced_at") +
          " FROM synced_submissions WHERE synced_session_id = $1"
          " ORDER BY seat_no, device_id, id",
      synced_session_id);
  pg::Pending files_q = store.pool.Send(
      "SELECT f.id, f.synced_submission_id, f.file_role, f.md5, f.server_md5, f.md5_verified,"
      " f.media_width, f.media_height, f.video_codec, f.video_duration_ms, f.size_bytes,"
      " f.content_type, f.bucket, f.object_key, f.file_synced FROM synced_submission_files f"
      " JOIN synced_submissions s ON s.id = f.synced_submission_id"
      " WHERE s.synced_session_id = $1 ORDER BY f.id",
      synced_session_id);
  pg::Result subs = subs_q.Get();
  pg::Result files = files_q.Get();
  std::vector<SyncedSubmission> out;
  std::map<int64_t, size_t> at;
  out.reserve(subs.size());
  for (const auto& r : subs) {
    SyncedSubmission s;
    s.id = r[0].as<int64_t>();
    s.synced_session_id = r[1].as<int64_t>();
    s.external_submission_id = r[2].as<int64_t>();
    s.device_id = r[3].as<std::string>();
    s.seat_no = r[4].as<std::string>();
    s.status = r[5].as<std::string>();
    s.submitted_at = pg::OptTime(r[6]);
    s.score = pg::OptInt(r[7]);
    s.review_comment = r[8].as<std::string>();
    // This column is NULL when the push had no rubric, hence the pg::Text reader instead of a
    // plain string read.
    s.rubric_scores = pg::Text(r[9]);
    s.reviewed_at = pg::OptTime(r[10]);
    s.synced_at = pg::Time(r[11]);
    // Taken before the push_back, so it is the index the submission is about to get. An index
    // stays valid if the vector moves its elements, and it lets the file loop below find its
    // parent without a scan.
    at[s.id] = out.size();
    out.push_back(std::move(s));
  }
  for (const auto& r : files) {
    SyncedSubmissionFile f;
    f.id = r[0].as<int64_t>();
    f.synced_submission_id = r[1].as<int64_t>();
    f.file_role = r[2].as<std::string>();
    f.md5 = r[3].as<std::string>();
    f.server_md5 = r[4].as<std::string>();
    f.md5_verified = r[5].as<bool>();
    f.media_width = pg::OptInt(r[6]);
    f.media_height = pg::OptInt(r[7]);
    f.video_codec = r[8].as<std::string>();
    f.video_duration_ms = pg::OptInt(r[9]);
    f.size_bytes = r[10].as<int64_t>();
    f.content_type = r[11].as<std::string>();
    f.bucket = r[12].as<std::string>();
    f.object_key = r[13].as<std::string>();
    f.file_synced = r[14].as<bool>();
    // A file whose submission is not in the first result is dropped instead of being attached
    // elsewhere.
    if (auto it = at.find(f.synced_submission_id); it != at.end()) {
      out[it->second].files.push_back(std::move(f));
    }
  }
  return out;
}

namespace {

// The file rows of one upload: of the session's submission, of the role, of the external id or
// of none.
constexpr char kUploadFileRows[] =
    " FROM synced_submissions s WHERE s.id = f.synced_submission_id"
    " AND s.synced_session_id = $1 AND s.external_submission_id = $2"
    " AND f.file_role = $3 AND (f.external_file_id = $4 OR COALESCE(f.external_file_id, 0) = 0)";

}  // namespace

// The clause refers to f from the outer query, so it is placed inside EXISTS; LIMIT 1 stops at the
// first matching file.
bool SyncedSubmissionFileListed(Store& store, int64_t synced_session_id,
                                int64_t external_submission_id, const std::string& file_role,
                                int64_t external_file_id) {
  return !store.pool
              .Query(std::string("SELECT 1 FROM synced_submission_files f WHERE EXISTS (SELECT 1") +
                         kUploadFileRows + ") LIMIT 1",
                     synced_session_id, external_submission_id, file_role, external_file_id)
              .empty();
}

// The new values take $5 and $6 because the shared clause has claimed $1 to $4. The number of
// changed rows is not reported; a caller that must know beforehand can ask
// SyncedSubmissionFileListed with the same arguments.
void UpdateSyncedSubmissionFileStorage(Store& store, int64_t synced_session_id,
                                       int64_t external_submission_id, const std::string& file_role,
                                       int64_t external_file_id, const std::string& bucket,
                                       const std::string& object_key) {
  store.pool.Exec(std::string("UPDATE synced_submission_files f SET bucket = $5, object_key = $6,"
                              " file_synced = TRUE") +
                      kUploadFileRows,
                  synced_session_id, external_submission_id, file_role, external_file_id, bucket,
                  object_key);
}

// Counts sessions of every child and is not bound by the list limit. An aggregate without GROUP BY
// returns one row even for an empty table, so index 0 exists.
int64_t CountSyncedSessions(Store& store) {
  return store.pool.QueryRow("SELECT COUNT(*) FROM synced_sessions")[0].as<int64_t>();
}

}  // namespace orvella::repository
