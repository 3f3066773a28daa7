/*
 * Runs the publishing worker against a real question_banks table, first by calling Tick directly
 * and then through the ticker that Start returns. Both tests insert rows with publish_at set
 * relative to the database's now(), then read the status column back.
 */
#include "internal/services/questionbanks/publishing/worker.h"

#include <gtest/gtest.h>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::bankpublish {
namespace {

class BankPublishWorker : public testing::StoreSuite {
 protected:
  BankPublishWorker() : StoreSuite({"question_banks"}) {}
};

TEST_F(BankPublishWorker, TickEnablesDueDrafts) {
  pool().Exec(
      "INSERT INTO question_banks (name, publish_at) VALUES ('due', now() - interval '1 minute'),"
      " ('later', now() + interval '1 hour')");
  const Worker w{.store = store(), .log = false};
  // Only 'due' has a publish_at in the past, so the first tick returns 1; the second returns 0
  // because an enabled bank isn't counted again.
  EXPECT_EQ(w.Tick(), 1);
  EXPECT_EQ(w.Tick(), 0);
  EXPECT_EQ(
      pool()
          .QueryRow(
              "SELECT string_agg(name || ':' || status, ',' ORDER BY name) FROM question_banks")[0]
          .as<std::string>(),
      "due:enabled,later:draft");
}

TEST_F(BankPublishWorker, TaskRunsEachIntervalAndStops) {
  std::unique_ptr<jobticker::ThreadTicker> task =
      Start(Worker{.store = store(), .log = false}, std::chrono::milliseconds(50));
  pool().Exec(
      "INSERT INTO question_banks (name, publish_at) VALUES ('due', now() - interval '1 minute')");
  // Polls up to 200 times with 50 ms sleeps, about 10 seconds, and leaves early once the row is
  // enabled.
  for (int i = 0; i < 200; ++i) {
    if (pool().QueryRow("SELECT status FROM question_banks")[0].as<std::string>() == "enabled")
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  task->Stop();
  EXPECT_EQ(pool().QueryRow("SELECT status FROM question_banks")[0].as<std::string>(), "enabled");
}

}  // namespace
}  // namespace orvella::bankpublish
