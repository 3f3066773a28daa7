/*
 * Checks the session listing through rows inserted with plain SQL, comparing against the IDs those
 * inserts returned, so no fixed ID is assumed.
 */
#include "internal/repository/examplanning/exam_task_sessions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ExamTaskSessionsStore : public testing::StoreSuite {
 protected:
  ExamTaskSessionsStore()
      : StoreSuite({"exam_slots", "exam_groups", "exam_tasks", "sessions", "labs"}) {}
};

TEST_F(ExamTaskSessionsStore, DistinctSessionsOfTheTasksSlotsAscending) {
  // Runs one INSERT and hands back the generated ID from its RETURNING row; `template` is required
  // because the argument pack makes the row's type dependent.
  auto id = [&](const std::string& sql, auto... args) {
    return pool().QueryRow(sql, args...)[0].template as<int64_t>();
  };
  const int64_t lab = id("INSERT INTO labs (name) VALUES ('R') RETURNING id");
  const int64_t task = id("INSERT INTO exam_tasks (name) VALUES ('T') RETURNING id");
  const int64_t other = id("INSERT INTO exam_tasks (name) VALUES ('O') RETURNING id");
  const int64_t empty = id("INSERT INTO exam_tasks (name) VALUES ('E') RETURNING id");
  const int64_t group = id("INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id", task);
  const int64_t ogroup =
      id("INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id", other);
  std::vector<int64_t> sessions;
  for (int i = 0; i < 3; ++i) {
    sessions.push_back(id("INSERT INTO sessions (lab_id) VALUES ($1) RETURNING id", lab));
  }
  // Two slots share the later session, one slot has none; another task's slot is left out.
  for (auto [t, g, s] : std::vector<std::tuple<int64_t, int64_t, std::optional<int64_t>>>{
           {task, group, sessions[2]},
           {task, group, sessions[0]},
           {task, group, sessions[2]},
           {task, group, std::nullopt},
           {other, ogroup, sessions[1]}}) {
    // An empty optional is the slot without a session, which the listing has to leave out.
    pool().Exec(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, session_id)"
        " VALUES ($1, $2, $3)",
        t, g, s);
  }
  // sessions[2] was given to the first slot and again to the third, yet it appears once and after
  // sessions[0]; sessions[1] sits only on the other task's slot.
  EXPECT_EQ(ListExamTaskSessionIDs(store(), task),
            (std::vector<int64_t>{sessions[0], sessions[2]}));
  // A task without a single slot gives an empty list and no error.
  EXPECT_EQ(ListExamTaskSessionIDs(store(), empty), std::vector<int64_t>{});
}

}  // namespace
}  // namespace orvella::repository
