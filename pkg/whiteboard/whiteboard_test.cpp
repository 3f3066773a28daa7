/*
 * Checks the two halves of the whiteboard code: reading stored text in its various forms, and
 * choosing the board for a seat. The first test feeds each form through ParseSessionBoards and
 * compares the result as written by ToJSON. The second builds boards by hand and asks
 * VisibleToSeat and MatchesTarget directly.
 */
#include "pkg/whiteboard/whiteboard.h"

#include <gtest/gtest.h>

#include <string>

namespace orvella::whiteboard {
namespace {

// Comparing text also pins the key order, the keys left out and the number format, such as 1
// coming back as 1.0.
std::string Dump(const SessionBoards& b) { return ToJSON(b).dump(); }

TEST(Whiteboard, StoredFormsReadAsOneDocument) {
  struct Row {
    const char* name;
    std::optional<std::string> stored;
    const char* want;
  };
  const char* empty =
      R"({"session_id":9,"global":{"session_id":9,"active":false,"strokes":[],"updated_at":0}})";
  // Each row is read for session 9, so a 9 in the expected text comes from the argument, while the
  // 3 and 4 are stored IDs.
  for (
      const Row& r : std::initializer_list<Row>{
          {"NULL", std::nullopt, empty},
          {"empty", std::string(), empty},
          {"null", std::string("null"), empty},
          {"{}", std::string("{}"), empty},
          {"older board with strokes",
           std::string(
               R"({"session_id":3,"active":false,"strokes":[{"tool":"pen","color":"#f00","width":2.5,"points":[[1,2,3],[4]]}]})"),
           R"({"session_id":9,"global":{"session_id":9,"active":false,"strokes":[{"tool":"pen","color":"#f00","width":2.5,"points":[[1.0,2.0],[4.0,0.0]]}],"updated_at":0}})"},
          {"older board active without strokes", std::string(R"({"active":true})"),
           R"({"session_id":9,"global":{"session_id":9,"active":true,"strokes":[],"updated_at":0}})"},
          {"older board with a time", std::string(R"({"updated_at":5})"),
           R"({"session_id":9,"global":{"session_id":9,"active":false,"strokes":[],"updated_at":5}})"},
          {"document: its session kept, groups keyed, null groups dropped",
           std::string(
               R"({"session_id":4,"global":{"active":true},"groups":{"12":{"active":true,"teaching_group_id":99,"target_seat_nos":["01"]},"13":null}})"),
           R"({"session_id":4,"global":{"session_id":9,"active":true,"strokes":[],"updated_at":0},"groups":{"12":{"session_id":9,"active":true,"strokes":[],"updated_at":0,"teaching_group_id":12,"target_seat_nos":["01"]}}})"},
      }) {
    EXPECT_EQ(Dump(ParseSessionBoards(r.stored, 9)), r.want) << r.name;
  }
  // The first case fails in the JSON parser and the others in the whiteboard checks, with
  // different exception types, so any exception is accepted.
  EXPECT_ANY_THROW(ParseSessionBoards(std::string("{"), 9));
  EXPECT_ANY_THROW(ParseSessionBoards(std::string("[1]"), 9));
  EXPECT_ANY_THROW(ParseSessionBoards(std::string(R"({"groups":{"x":{}}})"), 9));
  // The top level has no mark of a single board, so the bad list is met while reading "global",
  // where nothing catches the error.
  EXPECT_ANY_THROW(ParseSessionBoards(std::string(R"({"global":{"strokes":"no"}})"), 9));
}

TEST(Whiteboard, EachSeatSeesOneBoard) {
  SessionBoards b;
  b.global.active = true;
  State g1;
  g1.active = true;
  g1.updated_at = 100;
  // The spaces check that targets are trimmed before they are compared.
  g1.target_seat_nos = {" 01 ", "02"};
  State g2 = g1;
  g2.updated_at = 200;
  g2.target_seat_nos = {"02", "03"};
  State g3 = g2;  // same time as g2, higher ID
  g3.target_seat_nos = {"03"};
  // Left inactive, so seat 04 must fall through to the global board.
  State off;
  off.target_seat_nos = {"04"};
  b.groups = {{10, g1}, {20, g2}, {30, g3}, {40, off}};
  // VisibleToSeat returns the board as it stands and not its map key, so the IDs compared below
  // have to be set by hand.
  b.groups[10].teaching_group_id = 10;
  b.groups[20].teaching_group_id = 20;
  b.groups[30].teaching_group_id = 30;

  struct Row {
    const char* seat;
    std::optional<int64_t> group;  // none: the global board
  };
  // Seat 02 is in groups 10 and 20 and gets the newer, 200 over 100. Seat 03 ties at 200 between
  // 20 and 30 and gets 20. Seat "1" is not "01".
  for (const Row& r : std::initializer_list<Row>{{"01", 10},
                                                 {" 01", 10},
                                                 {"02", 20},
                                                 {"03", 20},
                                                 {"04", std::nullopt},
                                                 {"05", std::nullopt},
                                                 {"", std::nullopt},
                                                 {"1", std::nullopt}}) {
    std::optional<State> s = VisibleToSeat(b, r.seat);
    ASSERT_TRUE(s.has_value()) << r.seat;
    EXPECT_EQ(s->teaching_group_id, r.group) << r.seat;
  }
  // A group board without members is everyone's, before the global board.
  State all;
  // Its updated_at stays 0; it still wins for these seats because no other active group board
  // matches them.
  all.active = true;
  all.teaching_group_id = 50;
  b.groups[50] = all;
  EXPECT_EQ(VisibleToSeat(b, "")->teaching_group_id, 50);
  EXPECT_EQ(VisibleToSeat(b, "05")->teaching_group_id, 50);
  // Nothing active: no board.
  SessionBoards none;
  EXPECT_FALSE(VisibleToSeat(none, "01").has_value());

  EXPECT_TRUE(MatchesTarget({}, ""));
  EXPECT_FALSE(MatchesTarget({"01"}, ""));
  EXPECT_FALSE(MatchesTarget({"01"}, "1"));
}

}  // namespace
}  // namespace orvella::whiteboard
