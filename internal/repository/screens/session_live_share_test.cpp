#include "internal/repository/screens/session_live_share.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::repository {
namespace {

LiveShareState Share(std::vector<std::string> targets, std::string kind = "",
                     std::string seat_no = "") {
  LiveShareState s;
  s.session_id = 4;
  s.enabled = true;
  s.target_seat_nos = std::move(targets);
  s.share_kind = std::move(kind);
  s.seat_no = std::move(seat_no);
  return s;
}

TEST(LiveShareMatchesSeat, Rules) {
  LiveShareState off = Share({});
  off.enabled = false;
  const struct {
    const char* name;
    std::optional<LiveShareState> share;
    std::string seat;
    bool match;
  } cases[] = {
      {"no share", std::nullopt, "01", false},
      {"not enabled", off, "01", false},
      {"whole room", Share({}), "01", true},
      {"whole room, seatless terminal", Share({}), "", true},
      {"target", Share({"07", "08"}), " 08 ", true},
      {"not padded", Share({"07"}), "7", false},
      {"target, seatless terminal", Share({"07"}), "", false},
      {"blank-padded target", Share({" 07 "}), "07", true},
      {"presenter never", Share({}, kLiveShareStudentDemo, " 03"), "03", false},
      {"presenter among targets", Share({"03", "04"}, kLiveShareStudentDemo, "03"), "03", false},
      {"audience", Share({}, kLiveShareStudentDemo, "03"), "04", true},
      {"demo, seatless terminal", Share({}, kLiveShareStudentDemo, "03"), "", false},
      {"plain share keeps its seat", Share({}, "", "03"), "03", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiveShareMatchesSeat(c.share, c.seat), c.match) << c.name;
  }
}

TEST(LiveShareState, JSONLeavesOutEmptyKeysAndReadsBack) {
  LiveShareState off;
  off.session_id = 9;
  EXPECT_EQ(ToJSON(off).dump(), R"({"session_id":9,"enabled":false,"updated_at":0})");

  LiveShareState s = Share({"01"}, kLiveShareDualCompare);
  s.seat_id = 0;  // a present seat ID is written, also 0
  s.layout = "dual";
  s.streams.push_back({.seat_id = 5, .label = "画面1 · 俯视"});
  s.streams.push_back({.stream_name = "lab_1_seat_2_side"});
  s.updated_at = 1700000000;
  const std::string text = ToJSON(s).dump();
  EXPECT_EQ(
      text,
      R"({"session_id":4,"enabled":true,"seat_id":0,"layout":"dual","streams":[{"seat_id":5,)"
      R"("label":"画面1 · 俯视"},{"stream_name":"lab_1_seat_2_side"}],"target_seat_nos":["01"],)"
      R"("share_kind":"dual_compare","updated_at":1700000000})");
  EXPECT_EQ(ToJSON(LiveShareStateFromJSON(nlohmann::json::parse(text))).dump(), text);
  EXPECT_THROW(LiveShareStateFromJSON(nlohmann::json::parse("[1]")), nlohmann::json::exception);
}

}  // namespace
}  // namespace orvella::repository
