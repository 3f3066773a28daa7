// The recorder as the running server holds it: started with the server, it fails what a stopped
// process left recording and clears that recording's temporary file; the server stops cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/testserver.h"

namespace orvella::testing {
namespace {

// Plays a restart after an interrupted recording: the rows and the partial file are put in place
// before the server starts, then the database and the disk are checked once it runs. The order
// matters, since the clean-up under test belongs to start-up.
TEST(RecorderServer, StartUpFailsRecordingsAPreviousProcessLeftOpen) {
  // Process id and a free port number make the directory this test's own, so the final remove_all
  // can't hit another run's files.
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() /
      ("orvella-rec-it-" + std::to_string(::getpid()) + "-" + std::to_string(FreePort()));
  std::filesystem::create_directories(tmp);
  TestServerOptions opts;
  // Gives access to the database while the server is not yet running.
  opts.start = false;
  opts.extra_yaml = "media:\n  recording:\n    enabled: true\n    temp_dir: " + tmp.string() + "\n";
  TestServer srv(opts);
  pg::Pool& db = srv.Db().Pool();
  repository::Store store{db};
  const int64_t session = BuildClassroom(store, {.name = "l"}).session;
  const int64_t open = db.QueryRow(
                             "INSERT INTO session_recordings (session_id, seat_id, role, status)"
                             " VALUES ($1, 7, 'top', 'recording') RETURNING id",
                             session)[0]
                           .as<int64_t>();
  // The control row: same session and seat but already completed, so start-up must leave its
  // status alone.
  const int64_t done = db.QueryRow(
                             "INSERT INTO session_recordings (session_id, seat_id, role, status,"
                             " size_bytes) VALUES ($1, 7, 'side', 'completed', 5) RETURNING id",
                             session)[0]
                           .as<int64_t>();
  // The name is built from session, seat and role, matching the open row: session 12 would give
  // "orvella-rec-12-7-top.mp4".
  const std::filesystem::path leftover =
      tmp / ("orvella-rec-" + std::to_string(session) + "-7-top.mp4");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the start.
  std::ofstream(leftover) << "partial";

  srv.Start();
  // Read without waiting, so the test demands that the clean-up is finished when Start returns.
  pg::Row r = db.QueryRow(
      "SELECT status, error_message, ended_at IS NOT NULL FROM session_recordings WHERE id = $1",
      open);
  EXPECT_EQ(r[0].as<std::string>(), "failed");
  EXPECT_EQ(r[1].as<std::string>(), "interrupted");
  EXPECT_TRUE(r[2].as<bool>());
  EXPECT_EQ(
      db.QueryRow("SELECT status FROM session_recordings WHERE id = $1", done)[0].as<std::string>(),
      "completed");
  EXPECT_FALSE(std::filesystem::exists(leftover));
  // Stopped before the directory is removed, so the recorder doesn't lose its temp_dir while
  // running.
  EXPECT_EQ(srv.Stop(), 0);
  std::filesystem::remove_all(tmp);
}

}  // namespace
}  // namespace orvella::testing
