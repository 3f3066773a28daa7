#include "pkg/groupvoice/groupvoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::groupvoice {
namespace {

State Voice(const std::string& mode, std::vector<std::string> targets, const std::string& speaker) {
  State s;
  s.active = true;
  s.mode = mode;
  s.target_seat_nos = std::move(targets);
  s.speaker_seat_no = speaker;
  return s;
}

TEST(GroupVoice, MatchesSeats) {
  struct Case {
    State state;
    const char* seat;
    bool want;
  } cases[] = {
      {Voice("broadcast", {"07", "08"}, ""), "07", true},
      {Voice("broadcast", {"07", "08"}, ""), " 08 ", true},
      {Voice("broadcast", {"07", "08"}, ""), "7", false},
      {Voice("broadcast", {" 07 "}, ""), "07", true},
      {Voice("broadcast", {"07"}, ""), "", false},
      {Voice("broadcast", {}, ""), "", true},
      {Voice("broadcast", {}, ""), "99", true},
      // A broadcast's speaker plays no part.
      {Voice("broadcast", {"07", "08"}, "07"), "08", true},
      {Voice("intercom", {"07", "08"}, "07"), "07", true},
      {Voice("intercom", {"07", "08"}, "07"), "08", false},
      {Voice("intercom", {"07", "08"}, " 07 "), "07", true},
      {Voice("intercom", {"07", "08"}, "  "), "08", true},
      {Voice("intercom", {}, "07"), "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.state.MatchesSeat(c.seat), c.want)
        << ToJSON(c.state).dump() << " seat '" << c.seat << "'";
  }
  State off = Voice("broadcast", {}, "");
  off.active = false;
  EXPECT_FALSE(off.MatchesSeat("1"));
}

TEST(GroupVoice, JSONLeavesEmptyKeysOutAndReadsBack) {
  State s = Voice("intercom", {"07", "08"}, "07");
  s.session_id = 12;
  s.teaching_group_id = 3;
  s.teaching_group_name = "第1组";
  s.stream_name = "teacher_voice_12";
  s.updated_at = 1700000000;
  const auto j = ToJSON(s);
  EXPECT_EQ(j.dump(),
            R"({"session_id":12,"active":true,"mode":"intercom","teaching_group_id":3,)"
            R"("teaching_group_name":"第1组","target_seat_nos":["07","08"],"speaker_seat_no":"07",)"
            R"("stream_name":"teacher_voice_12","updated_at":1700000000})");
  State back = Parse(j.dump());
  EXPECT_EQ(ToJSON(back), j);
  EXPECT_EQ(ToJSON(State{}).dump(), R"({"session_id":0,"active":false,"updated_at":0})");
  EXPECT_ANY_THROW(Parse("[1]"));
  EXPECT_ANY_THROW(Parse("{\"active\": \"yes\"}"));
  EXPECT_ANY_THROW(Parse("not json"));
}

}  // namespace
}  // namespace orvella::groupvoice
