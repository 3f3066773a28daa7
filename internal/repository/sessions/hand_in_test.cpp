/*
 * Checks against a real database how finishing submissions changes the submissions and
 * session_devices tables together. The fixture gives each test a fresh lab and a running exam
 * session, and its helpers insert rows directly in the status a case needs. The tests then call
 * the hand-in functions and read the rows back with plain SQL.
 */
#include "internal/repository/sessions/hand_in.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// A terminal's hand-in: the submission and the terminal's row in the session.
class HandIn : public testing::StoreSuite {
 protected:
  HandIn()
      : StoreSuite({"upload_tasks", "submission_files", "submissions", "session_devices",
                    "sessions", "exam_candidates", "exam_tasks", "student_identities",
                    "client_devices", "seats", "labs"}) {}

  // The base SetUp runs before the first insert, and the lab comes before the session because
  // NewSession binds lab_.
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ = NewSession();
  }

  int64_t NewSession() const {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, status, session_type) VALUES ($1, 'running',"
            " 'exam') RETURNING id",
            lab_)[0]
        .as<int64_t>();
  }
  // submitted_at is spliced into the statement as an SQL expression, not bound, so that callers
  // can pass text such as now() - interval '1 day'; the default is the SQL word NULL. Pass fixed
  // text from the tests here and nothing else.
  void Row(const std::string& device, const std::string& seat_no, const std::string& status,
           const std::string& submitted_at = "NULL") const {
    pool().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at)"
        " VALUES ($1, $2, $3, $4, " +
            submitted_at + ")",
        session_, device, seat_no, status);
  }
  void JoinSession(const std::string& device, const std::string& seat_no) const {
    pool().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_no, status)"
        " VALUES ($1, $2, $3, 'running')",
        session_, device, seat_no);
  }
  std::string DeviceRowStatus(const std::string& device) const {
    return pool()
        .QueryRow("SELECT status FROM session_devices WHERE session_id = $1 AND device_id = $2",
                  session_, device)[0]
        .as<std::string>();
  }
  // Returns the message of the exception f throws, or "" when it throws none, so comparing with an
  // expected message also fails when nothing was thrown.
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

// Follows one terminal through a normal finish, a refused second finish and a forced finish, then
// tries the forced finish on rows it must refuse.
TEST_F(HandIn, FinishAndForceFinish) {
  const int64_t identity =
      pool()
          .QueryRow(
              "INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ('1', '1')"
              " RETURNING id")[0]
          .as<int64_t>();
  const int64_t task =
      pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('T') RETURNING id")[0].as<int64_t>();
  const int64_t candidate =
      pool()
          .QueryRow(
              "INSERT INTO exam_candidates (exam_task_id, student_identity_id)"
              " VALUES ($1, $2) RETURNING id",
              task, identity)[0]
          .as<int64_t>();
  // The session_devices row has to exist first, because DeviceRowStatus reads it back after the
  // finish.
  JoinSession("dev-1", "01");
  const int64_t id = GetOrCreateSubmission(store(), session_, "dev-1").id;
  EXPECT_EQ(FinishSubmission(store(), session_, "dev-1", candidate), id);
  pg::Row r = pool().QueryRow(
      "SELECT status, submitted_at::text, exam_candidate_id, student_identity_id FROM submissions"
      " WHERE id = $1",
      id);
  EXPECT_EQ(r[0].as<std::string>(), "submitted");
  EXPECT_EQ(r[2].as<int64_t>(), candidate);
  EXPECT_EQ(r[3].as<int64_t>(), identity);
  EXPECT_EQ(DeviceRowStatus("dev-1"), "submitted");
  // The time is kept as text, so the later comparison shows whether the forced finish rewrote it.
  const std::string first = r[1].as<std::string>();

  EXPECT_EQ(Error([&] { FinishSubmission(store(), session_, "dev-1", std::nullopt); }),
            "submission not found or already submitted");
  // Force finish of a submitted row keeps its time and candidate.
  ForceFinishSubmission(store(), session_, "dev-1", std::nullopt);
  pg::Row again = pool().QueryRow(
      "SELECT submitted_at::text, exam_candidate_id FROM submissions WHERE id = $1", id);
  EXPECT_EQ(again[0].as<std::string>(), first);
  EXPECT_EQ(again[1].as<int64_t>(), candidate);

  // These terminals have a submission but no session_devices row; the refusal comes from the
  // submission statement, before any terminal row is marked.
  Row("dev-r", "02", "reviewed");
  Row("dev-v", "03", "voided");
  for (const char* device : {"dev-r", "dev-v", "dev-missing"}) {
    EXPECT_THROW(ForceFinishSubmission(store(), session_, device, std::nullopt), SubmissionNotFound)
        << device;
  }
  EXPECT_EQ(Error([&] { ForceFinishSubmission(store(), session_, "dev-r", std::nullopt); }),
            "submission not found");
}

// Puts one row of each status in the session, so that exactly one of the four, dev-u, may change.
TEST_F(HandIn, FinishingAWholeSessionChangesOnlyUploadingWork) {
  Row("dev-u", "01", "uploading");
  // A time in the past makes an unwanted overwrite with now() visible in the comparison below.
  Row("dev-r", "02", "reviewed", "now() - interval '1 day'");
  Row("dev-v", "03", "voided");
  Row("dev-s", "04", "submitted", "now() - interval '2 days'");
  JoinSession("dev-u", "01");
  JoinSession("dev-s", "04");
  // Snapshot of the other three rows as one string, in a fixed order so that it can be compared.
  // COALESCE is needed because joining text with NULL gives NULL, which string_agg skips: without
  // it dev-v would drop out, while now it reads "dev-v:voided:-".
  const std::string before = pool()
                                 .QueryRow(
                                     "SELECT string_agg(device_id || ':' || status || ':' ||"
                                     " COALESCE(submitted_at::text, '-'), ',' ORDER BY device_id)"
                                     " FROM submissions WHERE device_id <> 'dev-u'")[0]
                                 .as<std::string>();

  EXPECT_EQ(ForceFinishAllSubmissions(store(), session_), 1);
  EXPECT_EQ(GetSubmissionBySessionDevice(store(), session_, "dev-u").status, "submitted");
  EXPECT_TRUE(GetSubmissionBySessionDevice(store(), session_, "dev-u").submitted_at.has_value());
  EXPECT_EQ(pool()
                .QueryRow("SELECT string_agg(device_id || ':' || status || ':' ||"
                          " COALESCE(submitted_at::text, '-'), ',' ORDER BY device_id)"
                          " FROM submissions WHERE device_id <> 'dev-u'")[0]
                .as<std::string>(),
            before);
  EXPECT_EQ(DeviceRowStatus("dev-u"), "submitted");
  // A second run finds nothing left in "uploading", so it counts 0 rows.
  EXPECT_EQ(ForceFinishAllSubmissions(store(), session_), 0);
}

}  // namespace
}  // namespace orvella::repository
