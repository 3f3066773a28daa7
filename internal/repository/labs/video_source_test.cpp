/*
 * Runs the video source queries against a database with two labs and three seats, and checks the
 * media source predicates and stream names on plain values. The store tests share the fixture's
 * IDs, which SetUp creates anew for each test. Src builds unsaved sources for the predicate table,
 * so those cases need no database.
 */
#include "internal/repository/labs/video_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/media_source.h"
#include "internal/repository/labs/seat.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class VideoSourceStore : public testing::StoreSuite {
 protected:
  // The tests compare Count with exact numbers such as 0 and 1, so seat_video_sources has to be
  // empty when a test starts.
  VideoSourceStore() : StoreSuite({"seat_video_sources", "client_devices", "seats", "labs"}) {}

  // The base set-up comes before the first use of store(). Labs come before seats because each
  // seat takes its lab's ID. Seat number "1" exists in both labs, so a list by lab cannot pass by
  // matching seat numbers.
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = CreateLab(store(), {"物理一室", "", "lab", "", ""}).id;
    other_lab_ = CreateLab(store(), {"化学一室", "", "lab", "", ""}).id;
    seat1_ = UpsertSeat(store(), lab_, "1", "", "").seat.id;
    seat2_ = UpsertSeat(store(), lab_, "2", "", "").seat.id;
    other_seat_ = UpsertSeat(store(), other_lab_, "1", "", "").seat.id;
  }

  static std::vector<std::string> Roles(const std::vector<SeatVideoSource>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.role);
    return out;
  }

  int64_t lab_ = 0, other_lab_ = 0, seat1_ = 0, seat2_ = 0, other_seat_ = 0;
};

TEST_F(VideoSourceStore, UpsertInsertsThenOverwritesInPlace) {
  SeatVideoSource a =
      UpsertSeatVideoSource(store(), seat1_, "top", "usb", "", "cam0", "terminal", true);
  EXPECT_GT(a.id, 0);
  EXPECT_EQ(a.seat_id, seat1_);
  EXPECT_EQ(a.role, "top");
  EXPECT_EQ(a.source_type, "usb");
  EXPECT_EQ(a.rtsp_url, "");
  EXPECT_EQ(a.usb_device_key, "cam0");
  EXPECT_EQ(a.record_owner, "terminal");
  EXPECT_TRUE(a.enabled);

  // Same seat and role as the first save, with every other value changed. The empty key must
  // replace "cam0": an empty value overwrites and does not mean "keep the old one".
  SeatVideoSource b = UpsertSeatVideoSource(store(), seat1_, "top", "rtsp", "rtsp://10.0.0.2/ch1",
                                            "", "server", false);
  EXPECT_EQ(b.id, a.id);
  EXPECT_EQ(b.source_type, "rtsp");
  EXPECT_EQ(b.rtsp_url, "rtsp://10.0.0.2/ch1");
  EXPECT_EQ(b.usb_device_key, "");
  EXPECT_EQ(b.record_owner, "server");
  EXPECT_FALSE(b.enabled);
  EXPECT_EQ(Count("seat_video_sources"), 1);

  // Values are stored as given, unchecked.
  SeatVideoSource c = UpsertSeatVideoSource(store(), seat1_, "rear", " X ", "", "", "", true);
  // "rear" is a new role for the seat, so this save gets its own row and ID, and the spaces around
  // "X" survive.
  EXPECT_NE(c.id, a.id);
  EXPECT_EQ(c.source_type, " X ");
}

TEST_F(VideoSourceStore, UpsertForAMissingSeatIsRefused) {
  // No seat has this ID. The test accepts any exception type, since the database's own error is
  // passed on.
  EXPECT_ANY_THROW(UpsertSeatVideoSource(store(), 999999, "top", "usb", "", "k", "terminal", true));
  EXPECT_EQ(Count("seat_video_sources"), 0);
}

TEST_F(VideoSourceStore, ListsBySeatInRoleOrderAndByLab) {
  // Roles go in as the reverse of the expected order, so insertion order cannot pass for sorting.
  // Only "side" starts with 's', so it alone is saved disabled; sorted, it lands at index 2.
  for (const char* role : {"top", "side", "microscope", "front"}) {
    UpsertSeatVideoSource(store(), seat1_, role, "usb", "", "k", "terminal", role[0] != 's');
  }
  UpsertSeatVideoSource(store(), seat2_, "top", "rtsp", "rtsp://h/x", "", "server", true);
  UpsertSeatVideoSource(store(), other_seat_, "top", "rtsp", "rtsp://h/y", "", "server", true);

  std::vector<SeatVideoSource> bySeat = ListSeatVideoSourcesBySeat(store(), seat1_);
  EXPECT_EQ(Roles(bySeat), (std::vector<std::string>{"front", "microscope", "side", "top"}));
  EXPECT_FALSE(bySeat[2].enabled);  // disabled ones are listed too
  EXPECT_TRUE(ListSeatVideoSourcesBySeat(store(), 424242).empty());

  std::vector<SeatVideoSource> byLab = ListSeatVideoSourcesByLab(store(), lab_);
  // Four roles of seat 1 plus one of seat 2 make 5; the source of the other lab's seat must stay
  // out.
  EXPECT_EQ(byLab.size(), 5u);
  EXPECT_TRUE(std::none_of(byLab.begin(), byLab.end(),
                           [&](const SeatVideoSource& s) { return s.seat_id == other_seat_; }));
  EXPECT_TRUE(ListSeatVideoSourcesByLab(store(), 424242).empty());
}

TEST_F(VideoSourceStore, DeleteReturnsTheSeat) {
  SeatVideoSource a =
      UpsertSeatVideoSource(store(), seat2_, "side", "usb", "", "k", "terminal", true);
  EXPECT_EQ(DeleteSeatVideoSource(store(), a.id), seat2_);
  EXPECT_EQ(Count("seat_video_sources"), 0);
  // The first delete removed the row, so the same ID now counts as not found.
  EXPECT_THROW(DeleteSeatVideoSource(store(), a.id), NotFound);
}

// Nothing here deletes the source itself: removing the seat must take its rows along.
TEST_F(VideoSourceStore, SourcesGoWithTheirSeat) {
  UpsertSeatVideoSource(store(), seat1_, "top", "usb", "", "k", "terminal", true);
  DeleteSeat(store(), seat1_);
  EXPECT_EQ(Count("seat_video_sources"), 0);
}

// The argument order is type, owner, URL, key, unlike that of UpsertSeatVideoSource. The IDs stay
// 0, as the source is never stored.
SeatVideoSource Src(std::string type, std::string owner, std::string url, std::string key,
                    bool enabled = true, std::string role = "top") {
  SeatVideoSource s;
  s.role = std::move(role);
  s.source_type = std::move(type);
  s.record_owner = std::move(owner);
  s.rtsp_url = std::move(url);
  s.usb_device_key = std::move(key);
  s.enabled = enabled;
  return s;
}

TEST(MediaSource, Predicates) {
  struct Case {
    SeatVideoSource s;
    bool configured, playable, server_pull;
  };
  // The three results are independent. A "usb" source owned by "server" is configured even without
  // a key, yet not playable; "rtsp" with no owner is configured and pulled by the server, yet not
  // playable. Case and outer spaces in type and owner are ignored, and a URL of spaces counts as
  // none. A disabled source or the role "rear" turns all three off.
  const std::vector<Case> cases = {
      {Src("usb", "terminal", "", "cam0"), true, true, false},
      {Src("usb", "terminal", "", ""), false, false, false},
      {Src("usb", "server", "", ""), true, false, false},
      {Src("rtsp", "server", "rtsp://h/x", ""), true, true, true},
      {Src(" RTSP ", " Server ", "rtsp://h/x", ""), true, true, true},
      {Src("nvr_channel", "server", "rtsp://h/ch", ""), true, true, true},
      {Src("rtsp", "", "rtsp://h/x", ""), true, false, true},
      {Src("rtsp", "terminal", "rtsp://h/x", ""), true, true, false},
      {Src("rtsp", "server", "  ", ""), false, false, false},
      {Src("rtsp", "server", "rtsp://h/x", "", false), false, false, false},
      {Src("desktop", "terminal", "", ""), true, true, false},
      {Src("desktop", "server", "", ""), false, false, false},
      {Src("rtsp", "server", "rtsp://h/x", "", true, "rear"), false, false, false},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as the checks share the same lines for every case.
    SCOPED_TRACE(c.s.source_type + "/" + c.s.record_owner + "/" + c.s.role);
    EXPECT_EQ(IsConfiguredVideoSource(c.s), c.configured);
    EXPECT_EQ(IsPlayableVideoSource(c.s), c.playable);
    EXPECT_EQ(IsServerPullVideoSource(c.s), c.server_pull);
  }
}

TEST(MediaSource, StreamNames) {
  EXPECT_EQ(StreamNameForSeat(3, 41, "top"), "lab_3_seat_41_top");
  EXPECT_EQ(StreamNameForSession(9, 41, "side"), "session_9_seat_41_side");
  EXPECT_EQ(SubStreamName("lab_3_seat_41_top"), "lab_3_seat_41_top_sub");
  EXPECT_EQ(SubStreamName(""), "");
  EXPECT_EQ(TeacherStreamNameForSession(9), "teacher_9");
  EXPECT_EQ(TeacherVoiceStreamNameForSession(9), "teacher_voice_9");
  // The arguments are lab, seat, session, role and a flag. A session above 0 gives the session
  // name unless the flag is set, so session 9 yields "session_9_seat_41_top", or
  // "lab_3_seat_41_top" with the flag. Session 0 or -1 gives the lab name. With lab 0 and session
  // 0 the result is "session_0_seat_41_top", whatever the flag.
  EXPECT_EQ(ResolveSeatStreamName(3, 41, 0, "top", false), "lab_3_seat_41_top");
  EXPECT_EQ(ResolveSeatStreamName(3, 41, 9, "top", false), "session_9_seat_41_top");
  EXPECT_EQ(ResolveSeatStreamName(3, 41, 9, "top", true), "lab_3_seat_41_top");
  EXPECT_EQ(ResolveSeatStreamName(0, 41, 0, "top", false), "session_0_seat_41_top");
  EXPECT_EQ(ResolveSeatStreamName(0, 41, 0, "top", true), "session_0_seat_41_top");
  EXPECT_EQ(ResolveSeatStreamName(3, 41, -1, "top", false), "lab_3_seat_41_top");
}

}  // namespace
}  // namespace orvella::repository
