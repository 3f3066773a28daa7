// The whiteboards of a lesson session: one global board seen by every seat and at most one board
// per teaching group, seen by the seats that were the group's members when it was saved. All
// boards of a session are one document (SessionBoards), kept as JSON in the session's row and
// always read and written whole.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::whiteboard {

// One drawn line, stored and returned as the console sent it.
struct Stroke {
  std::string tool;
  std::string color;
  double width = 0;
  std::vector<std::array<double, 2>> points;  // (x, y) in drawing order
};

// One board.
struct State {
  int64_t session_id = 0;
  bool active = false;
  std::vector<Stroke> strokes;
  int64_t updated_at = 0;                    // Unix seconds of the last save
  std::optional<int64_t> teaching_group_id;  // group boards only
  std::string teaching_group_name;           // the group's name when saved
  std::vector<std::string> target_seat_nos;  // the group's members when saved
};

// The stored document: the global board and the group boards by group ID.
struct SessionBoards {
  int64_t session_id = 0;
  State global;
  std::map<int64_t, State> groups;
};

// {"tool", "color", "width", "points": [[x, y], ...]}.
nlohmann::ordered_json ToJSON(const Stroke& s);
// "strokes" always a list; "teaching_group_id" left out when absent, "teaching_group_name" and
// "target_seat_nos" when empty.
nlohmann::ordered_json ToJSON(const State& s);
// "groups" left out when it has no entry, keyed by the group ID in decimal.
nlohmann::ordered_json ToJSON(const SessionBoards& b);

// Strokes from JSON: null or absent gives none. A point keeps its first two numbers; missing ones
// are 0. Throws std::invalid_argument (what() naming the key) on a value of the wrong type.
std::vector<Stroke> StrokesFromJSON(const nlohmann::json& j);

// The stored document of a session. NULL (`stored` none), empty or "null": an empty document.
// An older single board (a State with a "strokes" list, "active" true or an "updated_at" above 0)
// becomes the global board. Otherwise the document form, with the session's ID filled in where
// the board lacks it, missing stroke lists as [], null group entries dropped and each group
// board's teaching_group_id set to its key. Throws the decoding error of a value that reads as
// neither.
SessionBoards ParseSessionBoards(const std::optional<std::string>& stored, int64_t session_id);

// Whether a board with these targets is meant for the seat: no targets match every seat (an empty
// seat number too); otherwise an empty seat matches nothing, and a seat matches a target that,
// trimmed, equals it exactly.
bool MatchesTarget(const std::vector<std::string>& targets, std::string_view seat_no);

// The board a seat (trimmed first) sees: among the active group boards meant for it the one with
// the newest updated_at, ties to the lowest group ID; else the global board when active and meant
// for it; else none.
std::optional<State> VisibleToSeat(const SessionBoards& boards, std::string_view seat_no);

}  // namespace orvella::whiteboard
