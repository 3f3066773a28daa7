/*
 * Converts whiteboards between JSON and structs and picks the board a seat gets to see. Reading
 * goes through small typed getters that take a missing or null key as the default and throw on a
 * wrong type. ParseSessionBoards first tries the stored text as a single board and then as a
 * document, and stamps the caller's session ID on the boards. VisibleToSeat works on the parsed
 * result and returns a copy.
 */
#include "pkg/whiteboard/whiteboard.h"

#include <stdexcept>

#include "pkg/text/text.h"

namespace orvella::whiteboard {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// ParseSessionBoards catches just this exception type to move on from the single-board form;
// another type would escape that fallback.
[[noreturn]] void Bad(std::string_view what) {
  throw std::invalid_argument("whiteboard: invalid " + std::string(what));
}

// Gives nullptr for a missing key and for null alike. The pointer leads into j and lasts only as
// long as j does.
const json* Find(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string TextAt(const json& j, const char* key) {
  const json* v = Find(j, key);
  if (v == nullptr) return {};
  if (!v->is_string()) Bad(key);
  return v->get<std::string>();
}

double NumberAt(const json& j, const char* key) {
  const json* v = Find(j, key);
  if (v == nullptr) return 0;
  if (!v->is_number()) Bad(key);
  return v->get<double>();
}

int64_t IntAt(const json& j, const char* key) {
  const json* v = Find(j, key);
  if (v == nullptr) return 0;
  // A number written with a fraction, such as 5.0, is refused and not rounded.
  if (!v->is_number_integer()) Bad(key);
  return v->get<int64_t>();
}

bool BoolAt(const json& j, const char* key) {
  const json* v = Find(j, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) Bad(key);
  return v->get<bool>();
}

std::vector<std::string> TextsAt(const json& j, const char* key) {
  const json* v = Find(j, key);
  std::vector<std::string> out;
  if (v == nullptr) return out;
  if (!v->is_array()) Bad(key);
  for (const json& e : *v) {
    if (!e.is_string()) Bad(key);
    out.push_back(e.get<std::string>());
  }
  return out;
}

Stroke StrokeFromJSON(const json& j) {
  if (!j.is_object()) Bad("stroke");
  Stroke s;
  s.tool = TextAt(j, "tool");
  s.color = TextAt(j, "color");
  s.width = NumberAt(j, "width");
  if (const json* pts = Find(j, "points")) {
    if (!pts->is_array()) Bad("points");
    for (const json& p : *pts) {
      if (!p.is_array()) Bad("points");
      std::array<double, 2> xy{0, 0};
      // Every entry is checked to be a number, though only two are kept: [1,2,3] gives (1, 2) and
      // [4] gives (4, 0).
      for (size_t i = 0; i < p.size(); ++i) {
        if (!p[i].is_number()) Bad("points");
        if (i < 2) xy[i] = p[i].get<double>();
      }
      s.points.push_back(xy);
    }
  }
  return s;
}

// A board; `has_strokes` tells whether it carried a "strokes" list.
State StateFromJSON(const json& j, bool* has_strokes = nullptr) {
  if (!j.is_object()) Bad("board");
  State s;
  s.session_id = IntAt(j, "session_id");
  s.active = BoolAt(j, "active");
  const json* strokes = Find(j, "strokes");
  if (strokes != nullptr && !strokes->is_array()) Bad("strokes");
  // A null list counts as not carried, just like a missing one.
  if (has_strokes != nullptr) *has_strokes = strokes != nullptr;
  // operator[] on a const json needs the key to exist, hence the contains test.
  s.strokes = StrokesFromJSON(j.contains("strokes") ? j["strokes"] : json());
  s.updated_at = IntAt(j, "updated_at");
  if (const json* g = Find(j, "teaching_group_id")) {
    if (!g->is_number_integer()) Bad("teaching_group_id");
    s.teaching_group_id = g->get<int64_t>();
  }
  s.teaching_group_name = TextAt(j, "teaching_group_name");
  s.target_seat_nos = TextsAt(j, "target_seat_nos");
  return s;
}

}  // namespace

ojson ToJSON(const Stroke& s) {
  // Starting from an explicit array makes a stroke without points give [] and not null.
  ojson points = ojson::array();
  for (const auto& p : s.points) points.push_back(ojson::array({p[0], p[1]}));
  return ojson{
      {"tool", s.tool}, {"color", s.color}, {"width", s.width}, {"points", std::move(points)}};
}

ojson ToJSON(const State& s) {
  ojson strokes = ojson::array();
  for (const auto& st : s.strokes) strokes.push_back(ToJSON(st));
  ojson j{{"session_id", s.session_id},
          {"active", s.active},
          {"strokes", std::move(strokes)},
          {"updated_at", s.updated_at}};
  if (s.teaching_group_id) j["teaching_group_id"] = *s.teaching_group_id;
  if (!s.teaching_group_name.empty()) j["teaching_group_name"] = s.teaching_group_name;
  if (!s.target_seat_nos.empty()) j["target_seat_nos"] = s.target_seat_nos;
  return j;
}

ojson ToJSON(const SessionBoards& b) {
  ojson j{{"session_id", b.session_id}, {"global", ToJSON(b.global)}};
  if (!b.groups.empty()) {
    ojson groups = ojson::object();
    // The map runs in numeric order and ordered_json keeps insertion order, so group 9 is written
    // before group 10.
    for (const auto& [id, board] : b.groups) groups[std::to_string(id)] = ToJSON(board);
    j["groups"] = std::move(groups);
  }
  return j;
}

std::vector<Stroke> StrokesFromJSON(const json& j) {
  std::vector<Stroke> out;
  if (j.is_null()) return out;
  if (!j.is_array()) Bad("strokes");
  for (const json& e : j) out.push_back(StrokeFromJSON(e));
  return out;
}

SessionBoards ParseSessionBoards(const std::optional<std::string>& stored, int64_t session_id) {
  SessionBoards doc;
  doc.session_id = session_id;
  doc.global.session_id = session_id;
  if (!stored || stored->empty() || *stored == "null") return doc;
  // Stands outside the try block: malformed text throws the JSON library's parse error straight to
  // the caller.
  const json j = json::parse(*stored);

  // The older form: one board.
  try {
    bool has_strokes = false;
    State old = StateFromJSON(j, &has_strokes);
    // StateFromJSON ignores unknown keys, so a document with "global" and "groups" also reads as
    // an empty board. These three marks tell the forms apart.
    if (has_strokes || old.active || old.updated_at > 0) {
      old.session_id = session_id;
      doc.global = std::move(old);
      return doc;
    }
  } catch (const std::invalid_argument&) {
    // not a board: the document form below
  }

  // An array such as [1] has already failed as a board and ends here.
  if (!j.is_object()) Bad("document");
  // A non-zero ID in the text is kept for the document itself, while its boards get the caller's
  // session_id.
  if (const int64_t id = IntAt(j, "session_id"); id != 0) doc.session_id = id;
  if (const json* g = Find(j, "global")) doc.global = StateFromJSON(*g);
  doc.global.session_id = session_id;
  if (const json* groups = Find(j, "groups")) {
    if (!groups->is_object()) Bad("groups");
    for (auto it = groups->begin(); it != groups->end(); ++it) {
      if (it->is_null()) continue;
      const std::optional<int64_t> id = text::ParseInt64(it.key());
      if (!id) Bad("group key");
      State board = StateFromJSON(*it);
      board.session_id = session_id;
      // The key wins over the ID inside the board: under "12", a stored 99 becomes 12.
      board.teaching_group_id = *id;
      doc.groups[*id] = std::move(board);
    }
  }
  return doc;
}

bool MatchesTarget(const std::vector<std::string>& targets, std::string_view seat_no) {
  if (targets.empty()) return true;
  if (seat_no.empty()) return false;
  for (const std::string& t : targets) {
    // Only the target is trimmed here; the seat number has to arrive trimmed, as VisibleToSeat
    // passes it.
    if (text::TrimSpace(t) == seat_no) return true;
  }
  return false;
}

std::optional<State> VisibleToSeat(const SessionBoards& boards, std::string_view seat_no) {
  const std::string seat = text::TrimSpace(seat_no);
  // Points into boards.groups, so just the chosen board is copied, on return.
  const State* pick = nullptr;
  for (const auto& [id, board] : boards.groups) {  // ascending IDs: ties keep the lowest
    if (!board.active || !MatchesTarget(board.target_seat_nos, seat)) continue;
    if (pick == nullptr || board.updated_at > pick->updated_at) pick = &board;
  }
  // A matching group board goes before the global one even if the global board was saved later.
  if (pick != nullptr) return *pick;
  if (boards.global.active && MatchesTarget(boards.global.target_seat_nos, seat)) {
    return boards.global;
  }
  return std::nullopt;
}

}  // namespace orvella::whiteboard
