/*
 * Exercises the submission and upload-task functions against a real PostgreSQL database. The
 * fixture makes a lab and a running exam session before each test, and its helpers insert seats,
 * terminals and rows by plain SQL, so a test can start from a state without going through the
 * functions it checks. The tests then call those functions and look at the returned structs, the
 * errors and the tables themselves. Device ids starting with "live-seat:" mark placeholder rows
 * that belong to a seat rather than to a terminal.
 */
#include "internal/repository/submissions/submission.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/submissions/upload_task.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Holds the lab and session that the helpers write into. Some tests count whole tables, so rows of
// an earlier test must be gone when a test starts.
class SubmissionStore : public testing::StoreSuite {
 protected:
  // The tables these tests touch, with a table that carries another's id named before that other
  // one: client_devices, then seats, then labs.
  SubmissionStore()
      : StoreSuite({"upload_tasks", "submission_files", "submissions", "session_exam_answers",
                    "session_devices", "sessions", "exam_candidates", "exam_tasks",
                    "student_identities", "client_devices", "seats", "labs"}) {}

  // The base SetUp runs first because pool() is needed right after it, and the lab comes before
  // the session because NewSession reads lab_.
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ = NewSession();
  }

  // Returns a further session in the same lab and leaves session_ alone, so a test can ask about a
  // session without submissions.
  int64_t NewSession() const {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, status, session_type) VALUES ($1, 'running',"
            " 'exam') RETURNING id",
            lab_)[0]
        .as<int64_t>();
  }
  // A terminal bound to a new seat of the room.
  void Seated(const std::string& device, const std::string& seat_no) const {
    // The seat goes in first because the device row needs its id. No session_devices row is made,
    // so the terminal is known by its seat binding alone.
    const int64_t seat =
        pool()
            .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab_,
                      seat_no)[0]
            .as<int64_t>();
    pool().Exec("INSERT INTO client_devices (device_id, seat_id) VALUES ($1, $2)", device, seat);
  }
  // submitted_at is spliced into the statement as SQL text, since an expression such as now() -
  // interval '1 hour' cannot be bound as a value. Pass only SQL literals or expressions; the other
  // arguments are bound.
  void Row(const std::string& device, const std::string& seat_no, const std::string& status,
           const std::string& submitted_at = "NULL") const {
    pool().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at)"
        " VALUES ($1, $2, $3, $4, " +
            submitted_at + ")",
        session_, device, seat_no, status);
  }
  // Gives the device a seat in this session only, without a binding in client_devices.
  void JoinSession(const std::string& device, const std::string& seat_no) const {
    pool().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_no, status)"
        " VALUES ($1, $2, $3, 'running')",
        session_, device, seat_no);
  }
  // Gives the message of the exception, or "" when nothing was thrown, so comparing with an
  // expected message also fails if the call succeeds.
  static std::string Error(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  int64_t lab_ = 0;
  int64_t session_ = 0;
};

// Covers how a terminal finds its row: by its bound seat, by its seat in the session, or with no
// seat at all.
TEST_F(SubmissionStore, TerminalTakesOverTheSeatPlaceholderButNotAnotherTerminalsRow) {
  Seated("dev-new", "07");
  Row("live-seat:07", "07", "submitted", "now() - interval '1 hour'");
  // Read before the takeover, so the checks below can tell a row changed in place from a new one.
  const int64_t placeholder = GetSubmissionBySessionSeat(store(), session_, "07").id;

  Submission s = GetOrCreateSubmission(store(), session_, "dev-new");
  EXPECT_EQ(s.id, placeholder);
  EXPECT_EQ(s.device_id, "dev-new");
  // The takeover changes the device and keeps the status: work handed in under the placeholder
  // stays handed in.
  EXPECT_EQ(s.status, "submitted");
  EXPECT_EQ(GetSubmissionBySessionDevice(store(), session_, "dev-new").id, placeholder);
  EXPECT_EQ(Count("submissions"), 1);

  // Terminal B replaces A at seat 10: B works on A's row, which stays A's.
  Seated("dev-b", "10");
  Row("dev-a", "10", "uploading");
  Submission b = GetOrCreateSubmission(store(), session_, "dev-b");
  EXPECT_EQ(b.device_id, "dev-a");
  // Row A is still "uploading", so the refusal comes from the device: finishing looks for a row of
  // dev-b, and there is none.
  EXPECT_EQ(Error([&] { FinishSubmissionRow(store(), session_, "dev-b", std::nullopt); }),
            "submission not found or already submitted");

  // An unbound terminal: its seat from its row in the session, else none.
  JoinSession("dev-roaming", "12");
  EXPECT_EQ(GetOrCreateSubmission(store(), session_, "dev-roaming").seat_no, "12");
  // Neither bound to a seat nor in the session, yet it gets a row, with an empty seat_no.
  Submission lone = GetOrCreateSubmission(store(), session_, "dev-lone");
  EXPECT_EQ(lone.seat_no, "");
  EXPECT_EQ(lone.status, "uploading");
  EXPECT_EQ(lone.reviewer_name, "");
  // Asked again, the same row.
  EXPECT_EQ(GetOrCreateSubmission(store(), session_, "dev-lone").id, lone.id);
  // The plain lookup throws where the get-or-create form would insert a row.
  EXPECT_THROW(GetSubmissionBySessionDevice(store(), session_, "dev-none"), NoRows);
}

// Rules for asking by seat number, where the device may be empty.
TEST_F(SubmissionStore, SeatFormRules) {
  EXPECT_EQ(Error([&] { GetOrCreateSubmissionBySeat(store(), session_, "  ", "dev-1"); }),
            "seat_no required");

  // The seat is trimmed before use, so " 07 " becomes "07" and, with no device given, the row gets
  // the id "live-seat:07". The same trimming turns the blank seat above into a missing one.
  Submission p = GetOrCreateSubmissionBySeat(store(), session_, " 07 ", "");
  EXPECT_EQ(p.device_id, "live-seat:07");
  EXPECT_EQ(p.seat_no, "07");
  EXPECT_EQ(p.status, "uploading");
  EXPECT_EQ(GetOrCreateSubmissionBySeat(store(), session_, "07", "").id, p.id);

  // A row without device is not taken over by the seat form.
  Row("", "08", "uploading");
  EXPECT_EQ(GetOrCreateSubmissionBySeat(store(), session_, "08", "dev-8").device_id, "");

  // Real terminals sort before placeholders.
  Row("live-seat:09", "09", "uploading");
  // Inserted after the placeholder, so picking the lowest id would find the wrong row.
  Row("dev-9", "09", "uploading");
  EXPECT_EQ(GetOrCreateSubmissionBySeat(store(), session_, "09", "dev-9").device_id, "dev-9");

  // A placeholder is taken over by a named device.
  Submission taken = GetOrCreateSubmissionBySeat(store(), session_, "07", "dev-7");
  EXPECT_EQ(taken.id, p.id);
  EXPECT_EQ(taken.device_id, "dev-7");

  // No row for the seat: the device's own row, its seat left as it was.
  Row("dev-x", "03", "uploading");
  // dev-x keeps its one row at seat 03; asking for 04 neither moves it nor adds another.
  EXPECT_EQ(GetOrCreateSubmissionBySeat(store(), session_, "04", "dev-x").seat_no, "03");
}

// The rows go in as seats 10, 07, 10 and are expected as 07, 10, 10, so the list follows the seat
// and not the order of insertion.
TEST_F(SubmissionStore, FilesAndListOrder) {
  Row("dev-b", "10", "uploading");
  Row("dev-a", "07", "uploading");
  Row("dev-c", "10", "uploading");
  const int64_t a = GetSubmissionBySessionDevice(store(), session_, "dev-a").id;
  SubmissionFileMeta meta{.object_key = "k1", .md5 = "m", .content_type = "video/mp4"};
  AddSubmissionFileWithMeta(store(), a, "video_top", "videos", 10, meta);
  // meta is reused, so md5 and content_type carry over to the second file; only the key and the
  // media facts differ.
  meta.object_key = "k2";
  meta.media_width = 640;
  meta.media_height = 480;
  meta.video_codec = "h264";
  AddSubmissionFileWithMeta(store(), a, "video_top", "videos", 20, meta);

  std::vector<Submission> list = ListSubmissionsBySession(store(), session_);
  // ASSERT stops the test here, since indexing a shorter list below would be undefined behaviour.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].device_id, "dev-a");
  EXPECT_EQ(list[1].device_id, "dev-b");
  EXPECT_EQ(list[2].device_id, "dev-c");
  ASSERT_EQ(list[0].files.size(), 2u);
  EXPECT_EQ(list[0].files[0].object_key, "k1");
  EXPECT_EQ(list[0].files[1].object_key, "k2");
  EXPECT_EQ(list[0].files[1].media_width, 640);
  EXPECT_EQ(list[0].files[1].video_codec, "h264");
  // A width that was never given reads back as no value, not as 0.
  EXPECT_EQ(list[0].files[0].media_width, std::nullopt);
  EXPECT_TRUE(list[1].files.empty());

  Submission one = GetSubmission(store(), a);
  EXPECT_EQ(one.files.size(), 2u);
  // Row sets neither of these columns, so this is how a fresh submission reads. "{}" is not an
  // empty string, so WriteSubmission would write the rubric_scores key for it.
  EXPECT_EQ(one.grading_status, "pending");
  EXPECT_EQ(one.rubric_scores, "{}");
  EXPECT_THROW(GetSubmission(store(), a + 1000), NotFound);
  EXPECT_TRUE(ListSubmissionsBySession(store(), NewSession()).empty());
}

// Four threads ask for the same new device at once and must get the same id. Five rounds with a
// fresh device name repeat the race on a first insert, as a single round may not overlap.
TEST_F(SubmissionStore, ConcurrentFirstRequestsOfATerminalLeaveOneRow) {
  for (int round = 0; round < 5; ++round) {
    const std::string device = "dev-race-" + std::to_string(round);
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    std::vector<int64_t> ids(4, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i) {
      threads.emplace_back(
          [&, i] { ids[i] = GetOrCreateSubmission(store(), session_, device).id; });
    }
    // Joined before the ids are read, or the comparison would race with the writes.
    for (auto& t : threads) t.join();
    for (int64_t id : ids) EXPECT_EQ(id, ids[0]);
  }
  // One row for each of the five rounds, not one for each of the twenty calls.
  EXPECT_EQ(Count("submissions"), 5);
}

// Five tasks, each brought into a different state before the counts are taken.
TEST_F(SubmissionStore, UploadTasksCountOnlyWhileTheirURLIsValid) {
  auto task = [&](const std::string& id) {
    CreateUploadTask(store(), {.id = id,
                               .device_id = "dev-1",
                               .session_id = session_,
                               .file_role = "answer_card",
                               .bucket = "videos",
                               .object_key = "k/" + id,
                               .content_type = "image/jpeg"});
  };
  for (const char* id : {"t-pending", "t-uploading", "t-old", "t-done", "t-failed"}) task(id);
  pool().Exec("UPDATE upload_tasks SET status = 'uploading' WHERE id = 't-uploading'");
  // Its status is left as created, so age alone keeps it out of the counts.
  pool().Exec(
      "UPDATE upload_tasks SET created_at = now() - interval '16 minutes' WHERE id = 't-old'");
  pool().Exec("UPDATE upload_tasks SET status = 'completed' WHERE id = 't-done'");
  EXPECT_TRUE(MarkUploadTaskFailed(store(), "t-failed"));
  EXPECT_FALSE(MarkUploadTaskFailed(store(), "t-done"));  // a completed task stays completed
  EXPECT_THROW(MarkUploadTaskFailed(store(), "t-unknown"), UploadTaskNotFound);

  // Only t-pending counts as pending; t-uploading joins it in the active count. The old, completed
  // and failed tasks are in neither.
  EXPECT_EQ(CountPendingUploadTasks(store()), 1);
  EXPECT_EQ(CountActiveUploadTasks(store()), 2);
  UploadTask got = GetUploadTask(store(), "t-pending");
  EXPECT_EQ(got.status, "pending");
  EXPECT_EQ(got.session_id, session_);
  EXPECT_EQ(got.object_key, "k/t-pending");
  EXPECT_EQ(GetUploadTask(store(), "t-failed").status, "failed");
  EXPECT_EQ(Error([&] { GetUploadTask(store(), "t-unknown"); }), "upload task not found");
}

// First makes the completion fail at the file, then completes the same task properly.
TEST_F(SubmissionStore, CompletionWritesTaskAndFileTogether) {
  const int64_t sub = GetOrCreateSubmission(store(), session_, "dev-1").id;
  CreateUploadTask(store(), {.id = "t-1",
                             .device_id = "dev-1",
                             .session_id = session_,
                             .file_role = "video_top",
                             .bucket = "videos",
                             .object_key = "k/1",
                             .content_type = "video/mp4"});
  UploadCompletion done{.submission_id = sub + 1000,
                        .client_md5 = "abc",
                        .server_md5 = "abc",
                        .size_bytes = 42,
                        .md5_verified = true,
                        .video_codec = "h264",
                        .video_duration_ms = 1500};
  // The file cannot be stored (no such submission): the task is not completed either.
  EXPECT_ANY_THROW(CompleteUploadTaskWithFile(store(), "t-1", done));
  // Neither half of the failed attempt may remain, or the task would count as completed without a
  // file.
  EXPECT_EQ(GetUploadTask(store(), "t-1").status, "pending");
  EXPECT_EQ(Count("submission_files"), 0);

  // Only the submission id changes, so this also shows that a failed attempt leaves the task open
  // for another try.
  done.submission_id = sub;
  EXPECT_TRUE(CompleteUploadTaskWithFile(store(), "t-1", done));
  // A repeat is answered with false, while an unknown task throws; callers can tell the two apart.
  EXPECT_FALSE(CompleteUploadTaskWithFile(store(), "t-1", done));  // no second file
  EXPECT_THROW(CompleteUploadTaskWithFile(store(), "t-none", done), UploadTaskNotFound);
  EXPECT_EQ(GetUploadTask(store(), "t-1").status, "completed");
  std::vector<SubmissionFile> files = ListSubmissionFiles(store(), sub);
  ASSERT_EQ(files.size(), 1u);
  // Role, key and content type come from the task, as the completion does not carry them; size,
  // check result and duration come from the completion.
  EXPECT_EQ(files[0].file_role, "video_top");
  EXPECT_EQ(files[0].object_key, "k/1");
  EXPECT_EQ(files[0].content_type, "video/mp4");
  EXPECT_EQ(files[0].size_bytes, 42);
  EXPECT_TRUE(files[0].md5_verified);
  EXPECT_EQ(files[0].video_duration_ms, 1500);
  pg::Row t = pool().QueryRow(
      "SELECT md5, size_bytes, completed_at IS NOT NULL FROM upload_tasks WHERE id = 't-1'");
  EXPECT_EQ(t[0].as<std::string>(), "abc");
  EXPECT_EQ(t[1].as<int64_t>(), 42);
  EXPECT_TRUE(t[2].as<bool>());
}

// One terminal for each case, so the expected count and the final rows can be read letter by
// letter.
TEST_F(SubmissionStore, AnExamsEndHandsInEveryTerminalHoldingASheet) {
  // One statement makes both the task and the candidate, because the candidate needs the task's
  // id.
  const int64_t cand = pool()
                           .QueryRow(
                               "WITH t AS (INSERT INTO exam_tasks (name) VALUES ('T')"
                               " RETURNING id) INSERT INTO exam_candidates (exam_task_id,"
                               " name) SELECT id, '甲' FROM t RETURNING id")[0]
                           .as<int64_t>();
  // A: a draft sheet, no submission, its candidate logged in. B: a handed-in sheet, its upload
  // still open. C: a voided sheet. D: no sheet. E: a sheet and work already reviewed.
  for (const char* d : {"A", "B", "C", "D", "E"}) JoinSession(d, std::string("0") + d);
  pool().Exec(
      "UPDATE session_devices SET verified_candidate_id = $2 WHERE device_id = 'A'"
      " AND session_id = $1",
      session_, cand);
  const struct {
    const char* device;
    const char* status;
  } sheets[] = {{"A", "draft"}, {"B", "submitted"}, {"C", "voided"}, {"E", "submitted"}};
  // Counts up to give each sheet its own seat_id, 1 to 4; this test inserts no seats rows for
  // them.
  int64_t seat = 0;
  for (const auto& sh : sheets) {
    pool().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
        " VALUES ($1, $2, $3, $4)",
        session_, ++seat, std::string(sh.device), std::string(sh.status));
  }
  Row("B", "0B", "uploading");
  Row("D", "0D", "uploading");
  Row("E", "0E", "reviewed");

  // Two are handed in: A, whose row is created, and B, whose open row is closed. C's sheet is
  // voided, D has none and E is already reviewed.
  EXPECT_EQ(SubmitSheetHoldersSubmissions(store(), session_), 2);
  EXPECT_EQ(SubmitSheetHoldersSubmissions(store(), session_), 0) << "once";
  std::vector<std::string> got;
  // Each row is joined into one string so that a single comparison covers them all. COALESCE is
  // needed because || with a NULL makes the whole string NULL, and ORDER BY fixes the order.
  for (const pg::Row& r :
       pool().Query("SELECT device_id || ':' || seat_no || ':' || status || ':' ||"
                    " COALESCE(exam_candidate_id::text, '-') FROM submissions WHERE session_id = $1"
                    " ORDER BY device_id",
                    session_)) {
    got.push_back(r[0].as<std::string>());
  }
  // C is absent, so a voided sheet creates no row. A's new row takes its seat and its candidate
  // from session_devices.
  EXPECT_EQ(got,
            (std::vector<std::string>{"A:0A:submitted:" + std::to_string(cand), "B:0B:submitted:-",
                                      "D:0D:uploading:-", "E:0E:reviewed:-"}));
}

}  // namespace
}  // namespace orvella::repository
