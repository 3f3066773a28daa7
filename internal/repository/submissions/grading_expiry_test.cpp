/*
 * Checks which grading assignments survive the expiry under different task settings. Each case
 * empties the assignment table, builds its own tasks, session and five assignments of different
 * ages, runs the release once and reads back what is left. The review comment serves as the label
 * of a row, so the survivors are compared by name in insertion order.
 */
#include "internal/repository/submissions/grading_expiry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class GradingExpiryStore : public testing::StoreSuite {
 protected:
  GradingExpiryStore()
      : StoreSuite(
            {"grading_assignments", "submissions", "sessions", "exam_tasks", "labs", "users"}) {}

  int64_t Id(const std::string& sql) const { return pool().QueryRow(sql)[0].as<int64_t>(); }
};

TEST_F(GradingExpiryStore, DeletesOnlyPendingWorkOlderThanTheTasksTimeOut) {
  struct Case {
    const char* name;
    std::optional<std::string> mode;
    std::optional<int> timeout;
    std::vector<std::string> left;  // the assignments left, by note
  };
  // With 30 minutes in force the claims of one and two hours go, so the release must report 4 - 2
  // = 2. At 90 minutes only the two-hour one goes, and live grading reports 0.
  const std::vector<Case> cases = {
      {"default 30 minutes", std::nullopt, std::nullopt, {"fresh", "old submitted"}},
      {"below 1 counts as 30", "post_exam", 0, {"fresh", "old submitted"}},
      {"90 minutes keeps the hour-old claim",
       "post_exam",
       90,
       {"fresh", "hour old", "old submitted"}},
      {"live grading keeps everything",
       "live",
       5,
       {"fresh", "hour old", "two hours old", "old submitted"}},
  };
  const int64_t lab = Id("INSERT INTO labs (name) VALUES ('R') RETURNING id");
  const int64_t user =
      Id("INSERT INTO users (username, password_hash, role) VALUES"
         " ('g', 'x', 'grader') RETURNING id");
  for (const Case& c : cases) {
    pool().Exec("DELETE FROM grading_assignments");
    const int64_t task = pool()
                             .QueryRow(
                                 "INSERT INTO exam_tasks (name, grading_mode,"
                                 " grading_claim_timeout_minutes) VALUES ('T', $1, $2)"
                                 " RETURNING id",
                                 c.mode, c.timeout)[0]
                             .as<int64_t>();
    const int64_t other = Id("INSERT INTO exam_tasks (name) VALUES ('other') RETURNING id");
    const int64_t session =
        pool()
            .QueryRow("INSERT INTO sessions (lab_id) VALUES ($1) RETURNING id", lab)[0]
            .as<int64_t>();
    // Numbers the device IDs, so the submissions sharing a session differ: "fresh1", then "hour
    // old2".
    int round = 0;
    auto add = [&](int64_t t, const char* note, const char* status, const char* age) {
      const int64_t sub = pool()
                              .QueryRow(
                                  "INSERT INTO submissions (session_id, device_id)"
                                  " VALUES ($1, $2) RETURNING id",
                                  session, std::string(note) + std::to_string(++round))[0]
                              .as<int64_t>();
      // The age is subtracted from the database's own now(), the clock the release compares with,
      // so the host's clock has no part in the result.
      pool().Exec(
          "INSERT INTO grading_assignments (exam_task_id, submission_id, user_id, status,"
          " review_comment, created_at) VALUES ($1, $2, $3, $4, $5,"
          " now() - $6::interval)",
          t, sub, user, status, note, age);
    };
    add(task, "fresh", "pending", "1 minute");
    add(task, "hour old", "pending", "1 hour");
    add(task, "two hours old", "pending", "2 hours");
    // Older than every limit in the table; its status alone keeps it.
    add(task, "old submitted", "submitted", "3 hours");
    // Belongs to another task, so it must outlive every case. It is not among the 4 rows that the
    // released count is worked out from.
    add(other, "other task", "pending", "3 hours");

    const int64_t released = ReleaseExpiredGradingClaims(store(), task);
    std::vector<std::string> left;
    for (const pg::Row& r : pool().Query("SELECT review_comment FROM grading_assignments"
                                         " WHERE exam_task_id = $1 ORDER BY id",
                                         task)) {
      left.push_back(r[0].as<std::string>());
    }
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(released, static_cast<int64_t>(4 - c.left.size())) << c.name;
    EXPECT_EQ(
        pool()
            .QueryRow("SELECT count(*) FROM grading_assignments WHERE exam_task_id = $1", other)[0]
            .as<int64_t>(),
        1)
        << c.name;
  }
}

}  // namespace
}  // namespace orvella::repository
