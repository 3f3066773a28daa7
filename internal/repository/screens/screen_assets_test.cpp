#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/screens/desktop_snapshot.h"
#include "internal/repository/screens/session_teaching_assets.h"
#include "internal/repository/screens/session_whiteboard.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ScreenAssetsStore : public testing::StoreSuite {
 protected:
  ScreenAssetsStore()
      : StoreSuite({"session_desktop_snapshots", "session_devices", "sessions", "labs"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ =
        pool()
            .QueryRow("INSERT INTO sessions (lab_id, status) VALUES ($1, 'running') RETURNING id",
                      lab_)[0]
            .as<int64_t>();
  }
  std::string Column(const char* column) const {
    return pool()
        .QueryRow(std::string("SELECT COALESCE(") + column + ", '') FROM sessions WHERE id = $1",
                  session_)[0]
        .as<std::string>();
  }
  int64_t lab_ = 0;
  int64_t session_ = 0;
};

TEST_F(ScreenAssetsStore, TeachingAssetsAppendOnceEachAndKeepStoredEntries) {
  // An entry stored by an earlier version, with a key this one does not know, stays as it was.
  pool().Exec(
      "UPDATE sessions SET teaching_assets = $2 WHERE id = $1", session_,
      R"([{"id":"a","asset_type":"pdf","file_name":"x.pdf","object_key":"k","bucket":"videos","play_url":"u","uploaded_at":1,"extra":true}])");
  TeachingAsset b{"b", "video", "", "b.mp4", "k2", "videos", "u2", 0, 2};
  EXPECT_EQ(AppendSessionTeachingAsset(store(), session_, b).id, "b");
  TeachingAsset again = b;
  again.title = "changed";
  EXPECT_EQ(AppendSessionTeachingAsset(store(), session_, again).title, "");  // the stored one
  EXPECT_EQ(
      Column("teaching_assets"),
      R"([{"id":"a","asset_type":"pdf","file_name":"x.pdf","object_key":"k","bucket":"videos","play_url":"u","uploaded_at":1,"extra":true},)"
      R"({"id":"b","asset_type":"video","file_name":"b.mp4","object_key":"k2","bucket":"videos","play_url":"u2","uploaded_at":2}])");
  EXPECT_THROW(AppendSessionTeachingAsset(store(), session_ + 1000, b), NotFound);

  // Appends at once all keep their entries.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      AppendSessionTeachingAsset(
          store(), session_, {"t" + std::to_string(i), "file", "", "f", "k", "videos", "u", 1, 3});
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ListSessionTeachingAssets(store(), session_).size(), 10u);

  // A list that does not read is never overwritten.
  pool().Exec("UPDATE sessions SET teaching_assets = '{' WHERE id = $1", session_);
  EXPECT_ANY_THROW(AppendSessionTeachingAsset(store(), session_, b));
  EXPECT_EQ(Column("teaching_assets"), "{");
}

TEST_F(ScreenAssetsStore, WhiteboardSavesKeepOtherBoards) {
  whiteboard::State g;
  g.active = true;
  g.target_seat_nos = {"01"};
  EXPECT_EQ(SaveSessionWhiteboardBoard(store(), session_, 5, g).teaching_group_id, 5);
  whiteboard::State global;
  global.active = true;
  EXPECT_FALSE(
      SaveSessionWhiteboardBoard(store(), session_, std::nullopt, global).teaching_group_id);
  const whiteboard::SessionBoards doc = GetSessionWhiteboardBoards(store(), session_);
  ASSERT_EQ(doc.groups.size(), 1u);
  EXPECT_TRUE(doc.global.active);
  EXPECT_EQ(GetSessionWhiteboardForSeat(store(), session_, "01")->teaching_group_id, 5);
  EXPECT_FALSE(GetSessionWhiteboardForSeat(store(), session_, "02")->teaching_group_id);
  EXPECT_EQ(GetSessionWhiteboardForGroup(store(), session_, 9).teaching_group_id, 9);
  EXPECT_THROW(GetSessionWhiteboardBoards(store(), session_ + 1000), NotFound);
  EXPECT_THROW(SaveSessionWhiteboardBoard(store(), session_ + 1000, std::nullopt, global),
               NotFound);
}

TEST_F(ScreenAssetsStore, DesktopSnapshotsNewestPerSeat) {
  auto add = [&](const std::string& seat, const std::string& req) {
    DesktopSnapshot s;
    s.session_id = session_;
    s.seat_no = seat;
    s.request_id = req;
    return InsertDesktopSnapshot(store(), s);
  };
  add("02", "a");
  add("01", "b");
  const int64_t newest = add("02", "c");
  add("", "d");
  std::vector<DesktopSnapshot> rows = ListLatestDesktopSnapshots(store(), session_, 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].seat_no, "");
  EXPECT_EQ(rows[1].seat_no, "01");
  EXPECT_EQ(rows[2].id, newest);
  EXPECT_EQ(ListLatestDesktopSnapshots(store(), session_, 2).size(), 2u);

  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
      " VALUES ($1, 'dev-a', 7, '07', 'running')",
      session_);
  const SubmissionSeat seat = GetSubmissionSeatForDevice(store(), session_, "dev-a");
  EXPECT_EQ(seat.seat_id, 7);
  EXPECT_EQ(seat.seat_no, "07");
  EXPECT_THROW(GetSubmissionSeatForDevice(store(), session_, "dev-b"), NotFound);
}

}  // namespace
}  // namespace orvella::repository
