/*
 * Checks the two seat lists and the pending-upload question against a database holding one running
 * session per test. The tests write through the replace functions, read back through the list
 * functions, and turn to plain SQL for columns those reads leave out or for states that are
 * quicker to set directly.
 */
#include "internal/repository/submissions/session_seat_flag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/submissions/upload_task.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Fixture with one lab and one running session, plus helpers that place terminals at seats and
// open upload tasks. The names given to the base class are the tables these tests touch.
class SeatFlagStore : public testing::StoreSuite {
 protected:
  SeatFlagStore()
      : StoreSuite({"session_seat_flags", "session_upload_priority_seats", "upload_tasks",
                    "session_devices", "sessions", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    // The lab comes first because the session row needs its generated ID.
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ = pool()
                   .QueryRow(
                       "INSERT INTO sessions (lab_id, status) VALUES ($1, 'running')"
                       " RETURNING id",
                       lab)[0]
                   .as<int64_t>();
  }
  void Seat(const std::string& device, const std::string& seat_no) const {
    pool().Exec("INSERT INTO session_devices (session_id, device_id, seat_no) VALUES ($1, $2, $3)",
                session_, device, seat_no);
  }
  // Makes the task without asking for a session_devices row, so a test can also open an upload for
  // a terminal the session does not know. A new task counts as pending straight away.
  void Upload(const std::string& id, const std::string& device) const {
    CreateUploadTask(store(), {.id = id,
                               .device_id = device,
                               .session_id = session_,
                               .file_role = "answer_card",
                               .bucket = "videos",
                               .object_key = "k/" + id,
                               .content_type = "image/jpeg"});
  }

  int64_t session_ = 0;
};

TEST_F(SeatFlagStore, FlagsAreReplacedWhole) {
  EXPECT_TRUE(ListSessionSeatFlags(store(), session_).empty());
  // Four entries, three stored: "09" is unflagged, "07" and "7" must stay two seats, and the quote
  // in the last seat number has to survive the array literal.
  ReplaceSessionSeatFlags(
      store(), session_,
      {{"07", {true, "watch"}}, {"7", {true, ""}}, {"09", {false, "x"}}, {"a\"b", {true, "quote"}}},
      std::nullopt);
  auto flags = ListSessionSeatFlags(store(), session_);
  // The size is asserted before the lookups because operator[] on a map adds a missing key, which
  // would hide an absent seat.
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags["07"].reason, "watch");
  EXPECT_TRUE(flags["7"].flagged);
  EXPECT_EQ(flags["7"].reason, "");
  EXPECT_EQ(flags["a\"b"].reason, "quote");
  // The list read does not return the acting user, so the column is counted directly; 3 means that
  // all stored rows have none.
  EXPECT_EQ(pool()
                .QueryRow("SELECT count(*) FROM session_seat_flags WHERE updated_by IS NULL")[0]
                .as<int64_t>(),
            3);

  // The second list shares no seat with the first, so a size of 1 shows that the old rows went
  // rather than being merged.
  ReplaceSessionSeatFlags(store(), session_, {{"10", {true, "new"}}}, 0);
  flags = ListSessionSeatFlags(store(), session_);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags["10"].reason, "new");
  ReplaceSessionSeatFlags(store(), session_, {}, std::nullopt);
  EXPECT_TRUE(ListSessionSeatFlags(store(), session_).empty());
}

TEST_F(SeatFlagStore, PrioritySeatsKeepTheirPositions) {
  EXPECT_TRUE(ListSessionUploadPrioritySeats(store(), session_).empty());
  ReplaceSessionUploadPrioritySeats(store(), session_, {"05", "", "02"}, 0);
  EXPECT_EQ(ListSessionUploadPrioritySeats(store(), session_),
            (std::vector<std::string>{"05", "02"}));
  // The list read drops the positions, so they are read here: the empty entry leaves a gap and the
  // second seat sits at 2, not 1.
  pg::Result rows = pool().Query(
      "SELECT seat_no, sort_order, set_by IS NULL FROM session_upload_priority_seats"
      " ORDER BY sort_order");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].as<int>(), 0);
  EXPECT_EQ(rows[1][1].as<int>(), 2);
  EXPECT_TRUE(rows[0][2].as<bool>());

  ReplaceSessionUploadPrioritySeats(store(), session_, {}, 0);
  EXPECT_TRUE(ListSessionUploadPrioritySeats(store(), session_).empty());
}

TEST_F(SeatFlagStore, PendingUploadsOfPrioritySeats) {
  Seat("dev-1", "01");
  Seat("dev-2", "02");
  EXPECT_EQ(GetSessionDeviceSeatNo(store(), session_, "dev-2"), "02");
  EXPECT_THROW(GetSessionDeviceSeatNo(store(), session_, "dev-x"), NotFound);

  EXPECT_FALSE(HasPendingUploadsFromPrioritySeats(store(), session_, {}));
  EXPECT_FALSE(HasPendingUploadsFromPrioritySeats(store(), session_, {"01"}));
  Upload("t-stranger", "dev-x");  // no row in the session: never counts
  Upload("t-2", "dev-2");
  // The one task of a seated terminal is at seat 02, so asking for 01 alone stays false although
  // dev-1 is in the session.
  EXPECT_FALSE(HasPendingUploadsFromPrioritySeats(store(), session_, {"01"}));
  EXPECT_TRUE(HasPendingUploadsFromPrioritySeats(store(), session_, {"01", "02"}));
  EXPECT_FALSE(HasPendingUploadsFromPrioritySeats(store(), session_, {"2"}));  // compared as text

  struct Case {
    const char* sql;
    bool pending;
  };
  // The cases run in order on the same task, each overwriting the status the one before left. The
  // last puts the status back to pending, so that the task's age alone can make the answer false.
  for (const Case& c : std::vector<Case>{
           {"UPDATE upload_tasks SET status = 'uploading' WHERE id = 't-2'", true},
           {"UPDATE upload_tasks SET status = 'completed' WHERE id = 't-2'", false},
           {"UPDATE upload_tasks SET status = 'failed' WHERE id = 't-2'", false},
           {"UPDATE upload_tasks SET status = 'pending',"
            " created_at = now() - interval '20 minutes' WHERE id = 't-2'",
            false},
       }) {
    pool().Exec(c.sql);
    EXPECT_EQ(HasPendingUploadsFromPrioritySeats(store(), session_, {"02"}), c.pending) << c.sql;
  }
}

}  // namespace
}  // namespace orvella::repository
