// Teaching groups of a lesson through the running server: the teacher reads, replaces and draws
// the groups, each group discusses, and group voice plays a clip or the teacher's voice; seated
// terminals on the push websocket check who is told what.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "internal/repository/labs/device.h"
#include "internal/runtime/auth/auth.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/media_suite.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Fixture for the tests below, which share one running server and its database. Each test seeds
// its own room, so seats, lessons and groups do not mix even though the rooms share a name.
class TeachingGroupsApi : public MediaSuite {
 protected:
  // Runs once for the whole suite. The videos bucket holds the clip of the broadcast test, and
  // rtsp_publish_host reappears as host and port of the rtsp_publish_url that the intercom test
  // expects. exp_ has to be set here because Session builds its sessions on it.
  static void SetUpTestSuite() {
    StartMediaServer(
        {.videos_bucket = true,
         .media_yaml = "  terminal_stream:\n    rtsp_publish_host: \"127.0.0.1:18554\"\n"});
    exp_ = SeedExperiment(Store(), {.name = "分组实验"});
  }

  // A seat with an active terminal bound to it; the terminal's device ID.
  static std::string Terminal(int64_t lab, const std::string& seat_no) {
    return RegisterSeatTerminal(Store(), lab, seat_no, "grp");
  }
  // The same on a seat whose number is stored as given ("2", not "02"), as rows from before
  // numbers were normalised hold it; the store cannot write such a seat.
  static std::string LegacyTerminal(int64_t lab, const std::string& seat_no) {
    // Plain SQL keeps the seat number exactly as passed. RETURNING id yields the new seat's key,
    // which the terminal is then bound to.
    const int64_t seat =
        Db().QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab,
                      seat_no)[0]
            .as<int64_t>();
    // The device ID is built from the seat's database ID, not its number, so two rooms can both
    // have a seat "1" without their terminals clashing.
    const std::string id = TerminalID("grp", std::to_string(seat));
    RegisterTerminal(Store(), id, seat);
    return id;
  }
  // The terminal on the push websocket, greeted.
  static std::unique_ptr<WsClient> Connect(const std::string& device_id) {
    return ConnectTerminal(Srv().Port(), device_id);
  }
  // A lesson (or exam) of the room, started unless `start` is false.
  static int64_t Session(int64_t lab, bool start = true, const std::string& type = "lesson") {
    // The type matters to the callers: a session of type "exam" can be read like a lesson but
    // refuses changes to groups, discussion posts and the like.
    return TeacherSession("分组", exp_, lab, start, type);
  }
  // The stored groups, set by hand.
  static json PutGroups(int64_t id, const json& groups) {
    // The PUT replaces the whole set of groups, so a second call on the same lesson drops the
    // groups of the first. The result is the server's answer to the PUT, whose seat order can
    // differ from a later GET.
    HttpResult r = Put(LessonPath(id, "/teaching-groups"), {{"groups", groups}}, teacher_);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so cannot
    // be used in a function that returns one. After a refused request the test therefore goes on
    // with whatever the error body yields.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json()["groups"];
  }
  // Keeps the order of the response, so comparing the result checks the order of the groups as
  // well as their names. SeatLists does the same for seats.
  static std::vector<std::string> Names(const json& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g["name"]);
    return out;
  }
  static std::vector<std::vector<std::string>> SeatLists(const json& groups) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : groups) out.push_back(g["seat_nos"].get<std::vector<std::string>>());
    return out;
  }

  // Shared by the suite's tests and written once in SetUpTestSuite; 0 means not seeded yet.
  static inline int64_t exp_ = 0;
};

TEST_F(TeachingGroupsApi, GroupsAreReadReplacedAndAnnounced) {
  const int64_t lab = SeedLab(Store(), "分组室");
  // The room mixes normalised numbers ("10", "07") with legacy ones ("2", "3"), so that ordering
  // by number and ordering by text give different results.
  const std::string t10 = Terminal(lab, "10");
  const std::string t2 = LegacyTerminal(lab, "2");
  Terminal(lab, "07");
  LegacyTerminal(lab, "3");
  auto ws = Connect(t10);
  const int64_t id = Session(lab);

  HttpResult r = Get(LessonPath(id, "/teaching-groups"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Unassigned seats come in numeric order, each in its stored spelling: 2, 3, 07, 10. Text order
  // would give 07, 10, 2, 3.
  EXPECT_EQ(r.Json(), (json{{"groups", json::array()},
                            {"unassigned_seats", {"2", "3", "07", "10"}},
                            {"default_group_size", 4}}));

  // Blank names and colours take their defaults; a seat goes to the first group naming it.
  json groups =
      PutGroups(id, {{{"name", " "}, {"color", ""}, {"seat_nos", {"7", " 07 ", "10", ""}}},
                     {{"name", " 乙 "}, {"color", " #000 "}, {"seat_nos", {"10", "2"}}},
                     json::object()});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]["name"], "第1组");
  EXPECT_EQ(groups[0]["color"], "#409EFF");
  // Seat numbers are trimmed and blanks dropped, so "7", " 07 ", "10", "" becomes 7, 07, 10. "7"
  // and "07" both stay because duplicates are compared as text. The second group then loses its
  // "10", which the first already holds, and keeps "2".
  EXPECT_EQ(groups[0]["seat_nos"], json({"7", "07", "10"}));
  EXPECT_EQ(groups[0]["session_id"], id);
  EXPECT_EQ(groups[0]["sort_order"], 0);
  EXPECT_EQ(groups[1]["name"], "乙");
  EXPECT_EQ(groups[1]["color"], "#000");
  EXPECT_EQ(groups[1]["seat_nos"], json({"2"}));
  // Defaults follow the position of the group in the list: the third group gets the number 3 in
  // its name and the third colour, even though the second group brought its own of both.
  EXPECT_EQ(groups[2]["name"], "第3组");
  EXPECT_EQ(groups[2]["color"], "#E6A23C");
  EXPECT_EQ(groups[2]["seat_nos"], json::array());
  json m = ws->ReadType("lesson.teaching_groups");
  // The push carries the lesson and the number of groups, not the groups themselves, so a client
  // has to read them again to see the change.
  EXPECT_EQ(m["payload"], (json{{"session_id", id}, {"group_count", 3}}));

  r = Get(LessonPath(id, "/teaching-groups"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The PUT answered in the order sent (7, 07, 10), whereas the read sorts the seats as text,
  // which puts "07" and "10" before "7".
  EXPECT_EQ(r.Json()["groups"][0]["seat_nos"], json({"07", "10", "7"}));
  EXPECT_EQ(r.Json()["groups"][0]["id"], groups[0]["id"]);
  // Of the four seats, 07 and 10 sit in the first group and 2 in the second, which leaves 3.
  EXPECT_EQ(r.Json()["unassigned_seats"], json({"3"}));

  // An empty object removes every group.
  r = Put(LessonPath(id, "/teaching-groups"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The raw body is compared to pin an empty array rather than null or a missing key.
  EXPECT_EQ(r.body, R"({"groups":[]})");
  m = ws->ReadType("lesson.teaching_groups");
  EXPECT_EQ(m["payload"]["group_count"], 0);
  // One event per successful PUT, oldest first. The refused bodies come after this check.
  EXPECT_EQ(SessionEvents(id, "teaching_groups_updated"),
            (std::vector<json>{{{"group_count", 3}}, {{"group_count", 0}}}));

  // Bodies that do not bind.
  EXPECT_EQ(
      Err(SendRaw("PUT", LessonPath(id, "/teaching-groups"), "", "application/json", teacher_)),
      "EOF");
  r = Put(LessonPath(id, "/teaching-groups"), {{"groups", "x"}}, teacher_);
  EXPECT_EQ(r.status, 400);
  // Only a part of the message is matched, enough to show that the JSON type was the reason for
  // the refusal.
  EXPECT_NE(Err(r).find("cannot unmarshal string"), std::string::npos) << r.body;
  r = Put(LessonPath(id, "/teaching-groups"), {{"groups", {{{"seat_nos", {1}}}}}}, teacher_);
  EXPECT_EQ(r.status, 400) << r.body;
  (void)t2;
}

TEST_F(TeachingGroupsApi, AutomaticGroupsByMode) {
  const int64_t lab = SeedLab(Store(), "分组室");
  // Five seats follow a row-seat pattern and "X" does not, so the by_row mode has a seat that
  // belongs to no row.
  for (const char* s : {"1-1", "1-2", "1-3", "2-1", "2-2", "X"}) Terminal(lab, s);
  const int64_t id = Session(lab);
  const std::string path = LessonPath(id, "/teaching-groups/auto-generate");

  // No body: sequential groups of 4 over the seats in seat order.
  HttpResult r = SendRaw("POST", path, "", "application/json", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["mode"], "sequential");
  EXPECT_EQ(j["group_size"], 4);
  EXPECT_EQ(Names(j["groups"]), (std::vector<std::string>{"第1组", "第2组"}));
  // Six seats in groups of four make one full group and a shorter one of the remaining two; the
  // rest is not spread over the groups.
  EXPECT_EQ(SeatLists(j["groups"]),
            (std::vector<std::vector<std::string>>{{"1-1", "1-2", "1-3", "2-1"}, {"2-2", "X"}}));

  r = Post(path, {{"mode", " by_row "}, {"group_size", 2}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.Json();
  EXPECT_EQ(j["mode"], "by_row");
  EXPECT_EQ(j["group_size"], 2);
  // Groups do not cross rows: with size 2, row 1 has three seats and gives 2 + 1, row 2 gives one
  // group. The number after the dash runs on across rows, so row 2 starts at 3, not 1. "X" has no
  // row and lands in a plain group whose own numbering starts at 1.
  EXPECT_EQ(Names(j["groups"]),
            (std::vector<std::string>{"第1排-1", "第1排-2", "第2排-3", "第1组"}));
  EXPECT_EQ(SeatLists(j["groups"]), (std::vector<std::vector<std::string>>{
                                        {"1-1", "1-2"}, {"1-3"}, {"2-1", "2-2"}, {"X"}}));
  std::vector<std::string> colors;
  for (const auto& g : j["groups"]) colors.push_back(g["color"]);
  // The fourth group, the one for "X", has the first colour again.
  EXPECT_EQ(colors, (std::vector<std::string>{"#409EFF", "#67C23A", "#E6A23C", "#409EFF"}));
  // Kept for the comparison after the refused mode, which shows that later draws replaced these
  // groups.
  const json by_row = Get(LessonPath(id, "/teaching-groups"), teacher_).Json()["groups"];

  r = Post(path, {{"mode", "half_split"}, {"group_size", -3}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.Json();
  // A size of -3 falls back to the default of 4. The size has no effect on this mode: the six
  // seats are cut into two halves of three although 4 is reported.
  EXPECT_EQ(j["group_size"], 4);
  EXPECT_EQ(Names(j["groups"]), (std::vector<std::string>{"前半场", "后半场"}));
  EXPECT_EQ(SeatLists(j["groups"]),
            (std::vector<std::vector<std::string>>{{"1-1", "1-2", "1-3"}, {"2-1", "2-2", "X"}}));

  r = Post(path, {{"mode", "random"}, {"group_size", 100}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // A size of 100 exceeds the six seats, so they all fall into one group. Sorting removes the
  // random order, and what is left to check is that no seat is lost or doubled.
  std::vector<std::string> all = r.Json()["groups"][0]["seat_nos"];
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"1-1", "1-2", "1-3", "2-1", "2-2", "X"}));
  // The size is reported as requested, not lowered to the number of seats.
  EXPECT_EQ(r.Json()["group_size"], 100);

  // An unknown mode changes nothing.
  const json before = Get(LessonPath(id, "/teaching-groups"), teacher_).Json()["groups"];
  r = Post(path, {{"mode", "rows"}}, teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "unsupported mode");
  // The groups must be exactly those of the random draw, so the mode is checked before the old
  // groups are removed.
  EXPECT_EQ(Get(LessonPath(id, "/teaching-groups"), teacher_).Json()["groups"], before);
  EXPECT_NE(before, by_row);

  const std::vector<json> events = SessionEvents(id, "teaching_groups_auto_generated");
  // The four successful draws are logged in order (sequential, by_row, half_split, random), and
  // the refused mode leaves no event. Index 1 is therefore by_row with its four groups.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1], (json{{"mode", "by_row"}, {"group_size", 2}, {"group_count", 4}}));

  // A running lesson without seats.
  const int64_t empty = Session(SeedLab(Store(), "分组室"));
  r = Post(LessonPath(empty, "/teaching-groups/auto-generate"), json::object(), teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "no seats in session");
}

TEST_F(TeachingGroupsApi, SessionStatesAndTypes) {
  const int64_t lab = SeedLab(Store(), "分组室");
  LegacyTerminal(lab, "1");
  // A lesson that has not started can already be given groups. This one assigns seat "1", which
  // matters for the last check of the test.
  const int64_t pending = Session(lab, false);
  EXPECT_EQ(PutGroups(pending, {{{"seat_nos", {"1"}}}}).size(), 1u);
  const int64_t finished = Session(lab);
  // The lesson is ended before the exam starts, so the room has one running session at a time.
  ASSERT_EQ(Post(LessonPath(finished, "/end"), json::object(), teacher_).status, 200);
  const int64_t exam = Session(lab, true, "exam");

  // Reads are answered in each state and type tried here, while changes need an unfinished lesson.
  // An empty error means that only the status is checked.
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string error;
  } cases[] = {
      {"GET", LessonPath(999999, "/teaching-groups"), 404, "not found"},
      {"GET", LessonPath(0, "/teaching-groups"), 404, "not found"},
      {"PUT", "/api/v1/lessons/abc/teaching-groups", 404, "not found"},
      {"POST", LessonPath(999999, "/teaching-groups/auto-generate"), 404, "not found"},
      {"GET", LessonPath(finished, "/teaching-groups"), 200, ""},
      {"GET", LessonPath(exam, "/teaching-groups"), 200, ""},
      {"PUT", LessonPath(finished, "/teaching-groups"), 409, "session is not editable"},
      {"POST", LessonPath(finished, "/teaching-groups/auto-generate"), 409,
       "session is not editable"},
      {"PUT", LessonPath(exam, "/teaching-groups"), 409, "not a lesson session"},
      {"POST", LessonPath(exam, "/teaching-groups/auto-generate"), 409, "not a lesson session"},
  };
  for (const auto& c : cases) {
    // The non-GET requests send a well-formed body, so a refusal has to come from the session in
    // the path and not from the binding of the body.
    HttpResult r = c.method == "GET"
                       ? Get(c.path, teacher_)
                       : Send(c.method, c.path, {{"groups", json::array()}}, teacher_);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(Err(r), c.error) << c.method << " " << c.path;
    }
  }
  HttpResult r = Get(LessonPath(exam, "/teaching-groups"), teacher_);
  // Seat "1" is in a group of the pending lesson in this same room and still counts as unassigned
  // here: groups belong to a session, not to the room.
  EXPECT_EQ(r.Json()["unassigned_seats"], json({"1"}));
}

TEST_F(TeachingGroupsApi, DiscussionReachesTheGroupsSeats) {
  const int64_t lab = SeedLab(Store(), "分组室");
  // The seats 07, 08 and 09 get a push socket below. Seat 05 has none and is checked through its
  // HTTP read alone.
  const std::string t7 = Terminal(lab, "07");
  const std::string t8 = Terminal(lab, "08");
  const std::string t9 = Terminal(lab, "09");
  const std::string t5 = Terminal(lab, "05");
  auto w7 = Connect(t7);
  auto w8 = Connect(t8);
  auto w9 = Connect(t9);
  const int64_t id = Session(lab);
  // Group A holds 07 and 08; B holds 09; C holds 5, which seat 05 finds by value.
  const json groups = PutGroups(id, {{{"name", "A"}, {"seat_nos", {"07", "08"}}},
                                     {{"name", "B"}, {"seat_nos", {"09"}}},
                                     {{"name", "C"}, {"seat_nos", {"5"}}},
                                     {{"name", "D"}}});
  const int64_t a = groups[0]["id"], b = groups[1]["id"], c = groups[2]["id"], d = groups[3]["id"];
  // Path of one group's discussion within this lesson. The group IDs of another lesson are passed
  // through it too, to test that the lesson and the group have to match.
  const auto disc = [&](int64_t g) {
    return LessonPath(id, "/teaching-groups/" + std::to_string(g) + "/discussion");
  };

  // The teacher posts to A: A's two seats are told, B's seat is not (its next discussion
  // message is B's own).
  HttpResult r = Post(disc(a), {{"content", "  各组开始讨论  "}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json msg = r.Json();
  EXPECT_EQ(msg["content"], "各组开始讨论");
  // A teacher's message has no seat, so seat_no is an empty string but still present; the author
  // is given by the actor fields instead.
  EXPECT_EQ(msg["seat_no"], "");
  EXPECT_EQ(msg["sender_role"], "teacher");
  EXPECT_EQ(msg["actor_user_id"], teacher_id_);
  EXPECT_EQ(msg["actor_name"], "suite_teacher");
  EXPECT_EQ(msg["teaching_group_id"], a);
  EXPECT_EQ(msg["session_id"], id);
  EXPECT_TRUE(msg["created_at"].is_string());
  // Both sockets must deliver the very message the POST returned, along with the group's name and
  // seats.
  for (WsClient* w : {w7.get(), w8.get()}) {
    json m = w->ReadType("lesson.group_discussion");
    EXPECT_EQ(m["payload"], (json{{"message", msg},
                                  {"teaching_group_id", a},
                                  {"teaching_group_name", "A"},
                                  {"target_seat_nos", {"07", "08"}}}));
  }
  ASSERT_EQ(Post(disc(b), {{"content", "B only"}}, teacher_).status, 200);
  // Absence is shown by order instead of by waiting: had A's message been sent to seat 09, it
  // would arrive here first and the content would differ.
  EXPECT_EQ(w9->ReadType("lesson.group_discussion")["payload"]["message"]["content"], "B only");

  // A student of A posts: stored under its seat, pushed to A.
  r = Post("/api/v1/device/group-discussion", {{"content", " 我们测得 2.0s "}},
           TerminalHeaders(t8));
  ASSERT_EQ(r.status, 200) << r.body;
  msg = r.Json();
  // The request body holds nothing but the content. The seat, and through it the group, comes from
  // the terminal's credentials.
  EXPECT_EQ(msg["seat_no"], "08");
  EXPECT_EQ(msg["sender_role"], "student");
  EXPECT_FALSE(msg.contains("actor_user_id"));
  EXPECT_FALSE(msg.contains("actor_name"));
  // Seat 07 has already read the teacher's message above, so its next discussion message is the
  // student's. Seat 08, the sender, is not checked for an echo.
  EXPECT_EQ(w7->ReadType("lesson.group_discussion")["payload"]["message"], msg);

  // Reads: the terminal's own group, and the teacher's by group.
  r = Get("/api/v1/device/group-discussion", TerminalHeaders(t7));
  ASSERT_EQ(r.status, 200) << r.body;
  json page = r.Json();
  EXPECT_EQ(page["group"], (json{{"id", a}, {"name", "A"}}));
  EXPECT_EQ(page["seat_no"], "07");
  EXPECT_EQ(page["session_id"], id);
  ASSERT_EQ(page["items"].size(), 2u);
  // Messages are listed oldest first: the teacher's at index 0, the student's at index 1.
  EXPECT_EQ(page["items"][1], msg);
  const int64_t first = page["items"][0]["id"];
  r = Get("/api/v1/device/group-discussion?since_id=" + std::to_string(first), TerminalHeaders(t7));
  // since_id is exclusive. Passing the ID of the teacher's message returns only what came after
  // it, the student's.
  EXPECT_EQ(r.Json()["items"], json::array({msg}));
  r = Get(disc(a) + "?since_id=abc", teacher_);
  // A since_id that is not a number is treated as absent and returns both messages instead of an
  // error.
  EXPECT_EQ(r.Json()["items"].size(), 2u);
  EXPECT_EQ(Get(disc(b), teacher_).Json()["items"].size(), 1u);
  r = Get("/api/v1/device/group-discussion", TerminalHeaders(t5));
  EXPECT_EQ(r.Json()["group"], (json{{"id", c}, {"name", "C"}}));

  // A group without seats is discussed in front of the whole room.
  ASSERT_EQ(Post(disc(d), {{"content", "全体"}}, teacher_).status, 200);
  EXPECT_EQ(w9->ReadType("lesson.group_discussion")["payload"]["teaching_group_name"], "D");

  // Four posts have succeeded by now, three from the teacher and one from a student. Three events
  // are expected, so the events are not a count of all messages. The payload names the group and
  // the role but does not repeat the text.
  EXPECT_EQ(SessionEvents(id, "group_discussion_message").size(), 3u);
  EXPECT_EQ(SessionEvents(id, "group_discussion_message")[0],
            (json{{"teaching_group_id", a}, {"sender_role", "teacher"}}));

  // Refusals.
  const int64_t other = Session(SeedLab(Store(), "分组室"));
  // A group that does exist, but in another lesson. Asking for it through this lesson's path must
  // give the same 404 as an unknown group.
  const json theirs = PutGroups(other, {{{"name", "X"}}});
  // The headers in "as" decide who is calling: the teacher, a terminal, or nobody when they are
  // empty. A missing content fails while the body is bound and names the field, whereas a blank
  // one passes that step and is refused after trimming.
  struct Case {
    std::string method;
    std::string path;
    json body;
    httpclient::Headers as;
    int status;
    std::string error;
  } cases[] = {
      {"POST", disc(a), json::object(), teacher_, 400,
       "Key: 'content' Error:Field validation for 'content' failed on the 'required' tag"},
      {"POST", disc(a), {{"content", "   "}}, teacher_, 400, "content required"},
      {"POST",
       disc(theirs[0]["id"]),
       {{"content", "x"}},
       teacher_,
       404,
       "teaching group not found"},
      {"GET", disc(theirs[0]["id"]), nullptr, teacher_, 404, "teaching group not found"},
      {"POST",
       LessonPath(999999, "/teaching-groups/1/discussion"),
       {{"content", "x"}},
       teacher_,
       404,
       "not found"},
      {"POST",
       "/api/v1/device/group-discussion",
       {{"content", "x"}},
       {},
       401,
       "missing device credentials"},
      {"GET",
       "/api/v1/device/group-discussion",
       nullptr,
       {{"X-Device-ID", t7}, {"Authorization", "Bearer wrong"}},
       403,
       "invalid_token"},
      {"POST",
       "/api/v1/device/group-discussion",
       {{"content", " "}},
       TerminalHeaders(t7),
       400,
       "content required"},
  };
  for (const auto& cs : cases) {
    // A GET is sent without a body, so the nullptr bodies in the table are placeholders that are
    // not used.
    HttpResult res =
        cs.method == "GET" ? Get(cs.path, cs.as) : Send(cs.method, cs.path, cs.body, cs.as);
    EXPECT_EQ(res.status, cs.status) << cs.method << " " << cs.path << " " << res.body;
    EXPECT_EQ(Err(res), cs.error) << cs.method << " " << cs.path;
  }

  // A seat in no group may read but not post.
  const int64_t a2 = PutGroups(id, {{{"name", "A"}, {"seat_nos", {"07"}}}})[0]["id"];
  r = Get("/api/v1/device/group-discussion", TerminalHeaders(t9));
  // The terminal still learns its seat and the session when it has no group; only the group is
  // null.
  EXPECT_EQ(
      r.Json(),
      (json{{"group", nullptr}, {"items", json::array()}, {"seat_no", "09"}, {"session_id", id}}));
  r = Post("/api/v1/device/group-discussion", {{"content", "x"}}, TerminalHeaders(t9));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "not in a teaching group");
  // The new groups start with empty discussions.
  r = Get("/api/v1/device/group-discussion", TerminalHeaders(t7));
  EXPECT_EQ(r.Json()["items"], json::array());

  // After the end: the teacher still reads, posting is refused; the terminal is in no session.
  ASSERT_EQ(Post(LessonPath(id, "/end"), json::object(), teacher_).status, 200);
  // The read goes through a2, because replacing the groups gave group A a new ID although its name
  // stayed the same. The old ID is gone, as the next check shows.
  EXPECT_EQ(Get(disc(a2), teacher_).status, 200);
  EXPECT_EQ(Err(Get(disc(a), teacher_)), "teaching group not found");  // replaced
  r = Post(disc(a2), {{"content", "x"}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not a running lesson");
  // Without a session the answer has no seat_no and no session_id, unlike the answer above for a
  // seat that is merely in no group.
  EXPECT_EQ(Get("/api/v1/device/group-discussion", TerminalHeaders(t7)).body,
            R"({"group":null,"items":[]})");
  r = Post("/api/v1/device/group-discussion", {{"content", "x"}}, TerminalHeaders(t7));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "no active session");
}

// A message the database refuses is the route's failure, not the client's: 500 "save failed",
// nothing stored, nothing announced.
TEST_F(TeachingGroupsApi, RefusedMessageWriteIsTheRoutesFailure) {
  // Only seat 07 is needed, since both ways of posting are tried on the same group: the teacher's
  // route and the terminal's.
  const int64_t lab = SeedLab(Store(), "分组室");
  const std::string t7 = Terminal(lab, "07");
  const int64_t id = Session(lab);
  const int64_t a = PutGroups(id, {{{"name", "A"}, {"seat_nos", {"07"}}}})[0]["id"];
  const std::string disc = LessonPath(id, "/teaching-groups/" + std::to_string(a) + "/discussion");
  // The statement fails for this content only, until the test ends.
  Db().Exec(
      "ALTER TABLE session_group_discussion_messages"
      " ADD CONSTRAINT refuse_probe CHECK (content <> 'probe')");
  // Drops the constraint when the test's scope ends, including an early return or an exception.
  // The table is shared with the other tests, so a leftover constraint would stay in force for
  // them and make a second attempt to add it fail.
  struct DropCheck {
    ~DropCheck() {
      Db().Exec("ALTER TABLE session_group_discussion_messages DROP CONSTRAINT refuse_probe");
    }
  } drop;

  HttpResult r = Post(disc, {{"content", "probe"}}, teacher_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"save failed"})");
  r = Post("/api/v1/device/group-discussion", {{"content", "probe"}}, TerminalHeaders(t7));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"save failed"})");

  // Both posts were refused by the database, so the discussion must still be empty. The missing
  // event shows that logging depends on the message having been stored.
  EXPECT_EQ(Get(disc, teacher_).Json()["items"], json::array());
  EXPECT_TRUE(SessionEvents(id, "group_discussion_message").empty());
}

TEST_F(TeachingGroupsApi, DiscussionInARunningExam) {
  const int64_t lab = SeedLab(Store(), "分组室");
  const std::string t = LegacyTerminal(lab, "1");
  const int64_t exam = Session(lab, true, "exam");
  HttpResult r = Get("/api/v1/device/group-discussion", TerminalHeaders(t));
  EXPECT_EQ(
      r.Json(),
      (json{{"group", nullptr}, {"items", json::array()}, {"seat_no", "1"}, {"session_id", exam}}));
  r = Post("/api/v1/device/group-discussion", {{"content", "x"}}, TerminalHeaders(t));
  EXPECT_EQ(r.status, 409);
  // The seat is in no group either, but the error names the session: the session's type is checked
  // before the group membership. The other order would give "not in a teaching group".
  EXPECT_EQ(Err(r), "session is not a running lesson");
}

TEST_F(TeachingGroupsApi, GroupVoiceBroadcastsAClipToTheGroup) {
  const int64_t lab = SeedLab(Store(), "分组室");
  const std::string t7 = Terminal(lab, "07");
  const std::string t8 = Terminal(lab, "08");
  const std::string t9 = Terminal(lab, "09");
  // Seats 07 and 09 listen on the socket, one for each group. Seat 08 has a terminal without a
  // socket and fetches the state over HTTP.
  auto w7 = Connect(t7);
  auto w9 = Connect(t9);
  const int64_t id = Session(lab);
  const json groups = PutGroups(id, {{{"name", "A"}, {"seat_nos", {"07", "08"}}},
                                     {{"name", "B"}, {"seat_nos", {"09"}}},
                                     {{"name", "空"}}});
  const int64_t a = groups[0]["id"], b = groups[1]["id"];
  const std::string voice = LessonPath(id, "/group-voice");

  // Off at first; turning off while off is answered and logged, and pushes nothing.
  EXPECT_EQ(Get(voice, teacher_).body, R"({"active":false})");
  HttpResult r = Put(voice, {{"active", false}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"active":false})");
  // Exactly one event with a null payload is expected, which is not the same as an empty list.
  EXPECT_EQ(SessionEvents(id, "group_voice_off"), std::vector<json>{nullptr});

  // The key lies under this lesson's own prefix. The table of refusals below shows that keys
  // outside it are rejected.
  const std::string key = "lessons/" + std::to_string(id) + "/assets/clip.mp3";
  // The object has to be stored before the broadcast is switched on, since a key without an object
  // is refused with "audio object not found".
  s3_->PutObject("videos", key, "ID3 clip");
  r = Put(voice,
          {{"active", true},
           {"mode", " broadcast "},
           {"teaching_group_id", a},
           {"audio_object_key", " " + key + " "},
           {"audio_mime", " audio/mpeg "}},
          teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json st = r.Json();
  EXPECT_EQ(st["session_id"], id);
  EXPECT_EQ(st["active"], true);
  EXPECT_EQ(st["mode"], "broadcast");
  EXPECT_EQ(st["teaching_group_id"], a);
  EXPECT_EQ(st["teaching_group_name"], "A");
  EXPECT_EQ(st["target_seat_nos"], json({"07", "08"}));
  // No bucket was sent, so this is the default. Mode, key and MIME type were sent with blanks
  // around them and come back trimmed.
  EXPECT_EQ(st["audio_bucket"], "videos");
  EXPECT_EQ(st["audio_object_key"], key);
  EXPECT_EQ(st["audio_mime"], "audio/mpeg");
  EXPECT_EQ(st["clip_id"].get<std::string>().size(), 36u);
  // The signature parameter marks a presigned S3 link, which can be fetched without further
  // credentials until it expires.
  EXPECT_NE(st["audio_url"].get<std::string>().find("X-Amz-Signature"), std::string::npos);
  // Fields that belong to intercom are left out of a broadcast altogether, not sent empty. The
  // intercom test checks the reverse.
  for (const char* k : {"stream_name", "webrtc_url", "rtsp_publish_url", "speaker_seat_no"}) {
    EXPECT_FALSE(st.contains(k)) << k;
  }
  EXPECT_EQ(w7->ReadType("lesson.group_voice")["payload"], st);
  // The terminal downloads the clip through this server.
  r = Get("/api/v1/device/group-voice", TerminalHeaders(t8));
  ASSERT_EQ(r.status, 200) << r.body;
  // The terminal's read replaces the link: the teacher's answer and the push carry the presigned
  // one, this read one that points to the server's own media route.
  const std::string url = r.Json()["item"]["audio_url"];
  const std::string proxy = "/api/v1/device/media/object?bucket=videos&key=lessons%2F" +
                            std::to_string(id) + "%2Fassets%2Fclip.mp3";
  // The link must be absolute. Host and port are not fixed here, so only the part from "/api/" on
  // is compared, with the slashes of the key encoded as %2F.
  EXPECT_EQ(url.rfind("http://", 0), 0u) << url;
  EXPECT_EQ(url.substr(url.find("/api/")), proxy) << url;
  EXPECT_EQ(Get(proxy, TerminalHeaders(t8)).body, "ID3 clip");
  EXPECT_EQ(Get("/api/v1/device/group-voice", TerminalHeaders(t9)).body, R"({"item":null})");
  // The teacher's read signs the link afresh.
  r = Get(voice, teacher_);
  // Reading does not start anything new: the clip ID stays the same and only the link is made
  // again.
  EXPECT_EQ(r.Json()["clip_id"], st["clip_id"]);
  EXPECT_NE(r.Json()["audio_url"].get<std::string>().find("/videos/" + key), std::string::npos);

  // B's seat was not told of A's clip: its next group voice message is B's own.
  r = Put(voice,
          {{"active", true},
           {"mode", "broadcast"},
           {"teaching_group_id", b},
           {"audio_bucket", "videos"},
           {"audio_object_key", key}},
          teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The same audio file was sent again and still got a new clip ID, so the ID stands for one
  // broadcast and not for the file.
  EXPECT_NE(r.Json()["clip_id"], st["clip_id"]);
  EXPECT_EQ(w9->ReadType("lesson.group_voice")["payload"]["teaching_group_id"], b);

  const std::vector<json> on = SessionEvents(id, "group_voice_on");
  ASSERT_EQ(on.size(), 2u);
  // The event records that there was audio, not its key or link. The speaker is an empty string
  // for a broadcast, although the state itself leaves that field out.
  EXPECT_EQ(on[0], (json{{"mode", "broadcast"},
                         {"teaching_group_id", a},
                         {"speaker_seat_no", ""},
                         {"clip_id", st["clip_id"]},
                         {"has_audio", true}}));

  // Refusals leave the state as it was.
  const json stored = Get(voice, teacher_).Json();
  const int64_t other = Session(SeedLab(Store(), "分组室"));
  const json theirs = PutGroups(other, {{{"name", "X"}, {"seat_nos", {"1"}}}});
  // For lesson 12 this gives "lessons/120/assets/clip.mp3", which begins with "lessons/12" but
  // belongs to another lesson. A prefix check without the closing slash would let it through.
  const std::string near = "lessons/" + std::to_string(id) + "0/assets/clip.mp3";
  // Each request to switch on differs from a valid one in a single point where possible, so the
  // error shows which check refused it. Speaker "7" is refused although the group holds "07": the
  // speaker is compared as text, while the discussion finds a seat by value.
  struct Case {
    json body;
    int status;
    std::string error;
  } cases[] = {
      {{{"active", true}, {"mode", "talk"}, {"teaching_group_id", a}},
       400,
       "mode must be broadcast or intercom"},
      {{{"active", true}, {"mode", "broadcast"}}, 400, "teaching_group_id required"},
      {{{"active", true}, {"mode", "broadcast"}, {"teaching_group_id", theirs[0]["id"]}},
       400,
       "teaching group not found"},
      {{{"active", true}, {"mode", "broadcast"}, {"teaching_group_id", groups[2]["id"]}},
       400,
       "group has no seats"},
      {{{"active", true}, {"mode", "broadcast"}, {"teaching_group_id", a}},
       400,
       "audio_object_key required for broadcast"},
      {{{"active", true},
        {"mode", "broadcast"},
        {"teaching_group_id", a},
        {"audio_object_key", near}},
       400,
       "invalid audio_object_key"},
      {{{"active", true},
        {"mode", "broadcast"},
        {"teaching_group_id", a},
        {"audio_object_key", "lessons/1/assets/clip.mp3"}},
       400,
       "invalid audio_object_key"},
      {{{"active", true},
        {"mode", "broadcast"},
        {"teaching_group_id", a},
        {"audio_object_key", "lessons/" + std::to_string(id) + "/../x.mp3"}},
       400,
       "invalid audio_object_key"},
      {{{"active", true},
        {"mode", "broadcast"},
        {"teaching_group_id", a},
        {"audio_bucket", "recordings"},
        {"audio_object_key", key}},
       400,
       "invalid audio_bucket"},
      {{{"active", true},
        {"mode", "broadcast"},
        {"teaching_group_id", a},
        {"audio_object_key", key + ".missing"}},
       400,
       "audio object not found"},
      {{{"active", true}, {"mode", "intercom"}, {"teaching_group_id", a}},
       400,
       "speaker_seat_no required for intercom"},
      {{{"active", true}, {"mode", "intercom"}, {"teaching_group_id", a}, {"speaker_seat_no", "7"}},
       400,
       "speaker not in teaching group"},
      {{{"active", true},
        {"mode", "intercom"},
        {"teaching_group_id", a},
        {"speaker_seat_no", "07"},
        {"rtsp_src", "rtsp://cam/voice#video=copy"}},
       400,
       "invalid rtsp_src"},
      {{{"active", "yes"}}, 400, "json: cannot unmarshal string into field active of type bool"},
  };
  for (const auto& c : cases) {
    HttpResult res = Put(voice, c.body, teacher_);
    EXPECT_EQ(res.status, c.status) << c.body.dump() << " " << res.body;
    EXPECT_EQ(Err(res), c.error) << c.body.dump();
  }
  r = Get(voice, teacher_);
  // Only the clip ID is compared, not the whole state, because each read signs the audio link
  // again and two reads can differ in it.
  EXPECT_EQ(r.Json()["clip_id"], stored["clip_id"]);
  EXPECT_EQ(SessionEvents(id, "group_voice_on").size(), 2u);

  // Not a running lesson.
  ASSERT_EQ(Post(LessonPath(other, "/end"), json::object(), teacher_).status, 200);
  // Turning off is accepted in a running lesson even when nothing is on, so the refusal here comes
  // from the lesson having ended.
  r = Put(LessonPath(other, "/group-voice"), {{"active", false}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not a running lesson");
  r = Put(LessonPath(999999, "/group-voice"), {{"active", false}}, teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  EXPECT_EQ(Get(LessonPath(999999, "/group-voice"), teacher_).status, 404);
}

TEST_F(TeachingGroupsApi, GroupVoiceIntercomReachesOnlyItsSpeaker) {
  const int64_t lab = SeedLab(Store(), "分组室");
  const std::string t7 = Terminal(lab, "07");
  const std::string t8 = Terminal(lab, "08");
  const std::string t9 = Terminal(lab, "09");
  auto w7 = Connect(t7);
  auto w8 = Connect(t8);
  auto w9 = Connect(t9);
  const int64_t id = Session(lab);
  const json groups = PutGroups(id, {{{"name", "A"}, {"seat_nos", {"07", "08", "09"}}}});
  const int64_t a = groups[0]["id"];
  const std::string voice = LessonPath(id, "/group-voice");
  // The stream name depends on the lesson alone, so a second intercom in the same lesson uses the
  // same stream, whoever the speaker is.
  const std::string stream = "teacher_voice_" + std::to_string(id);
  // Forgets earlier calls to the media server, so that the list of pulls below holds only what
  // this PUT caused.
  go2rtc_->ClearRequests();

  // Named targets are cleaned; the media server pulls the teacher's voice from the RTSP source.
  HttpResult r = Put(voice,
                     {{"active", true},
                      {"mode", "intercom"},
                      {"teaching_group_id", a},
                      {"target_seat_nos", {" 07 ", "08", "07", ""}},
                      {"speaker_seat_no", " 07 "},
                      {"rtsp_src", " rtsp://10.1.2.3/voice "}},
                     teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json st = r.Json();
  // " 07 ", "08", "07", "" is trimmed, and the duplicate and the blank are dropped. Naming targets
  // also narrows the group: seat 09 belongs to it but is left out.
  EXPECT_EQ(st["target_seat_nos"], json({"07", "08"}));
  EXPECT_EQ(st["speaker_seat_no"], "07");
  EXPECT_EQ(st["stream_name"], stream);
  EXPECT_EQ(st["rtsp_publish_url"], "rtsp://127.0.0.1:18554/" + stream);
  EXPECT_NE(st["webrtc_url"].get<std::string>().find(stream), std::string::npos);
  for (const char* k : {"clip_id", "audio_url", "audio_bucket", "audio_object_key"}) {
    EXPECT_FALSE(st.contains(k)) << k;
  }
  std::vector<std::string> pulls;
  // Only PUT requests count as a pull, so other calls to the same path do not disturb the check.
  // Comparing the whole list also rules out a second registration, and the source must arrive
  // without the blanks around it.
  for (const auto& q : go2rtc_->RequestsTo("/api/streams")) {
    if (q.method == "PUT") pulls.push_back(q.params.at("name") + " " + q.params.at("src"));
  }
  EXPECT_EQ(pulls, std::vector<std::string>{stream + " rtsp://10.1.2.3/voice"});

  // Only the speaker is told and reads the state.
  EXPECT_EQ(w7->ReadType("lesson.group_voice")["payload"], st);
  EXPECT_EQ(Get("/api/v1/device/group-voice", TerminalHeaders(t7)).Json()["item"], st);
  // Seat 08 is a target and still reads nothing, since in an intercom the state is given to the
  // speaker alone. Seat 09 is not even a target.
  EXPECT_EQ(Get("/api/v1/device/group-voice", TerminalHeaders(t8)).body, R"({"item":null})");
  EXPECT_EQ(Get("/api/v1/device/group-voice", TerminalHeaders(t9)).body, R"({"item":null})");

  // A source that is not RTSP is stored with the stream keys but never reaches the media server.
  go2rtc_->ClearRequests();
  r = Put(voice,
          {{"active", true},
           {"mode", "intercom"},
           {"teaching_group_id", a},
           {"speaker_seat_no", "08"},
           {"rtsp_src", "ffmpeg:device?video=0#raw"}},
          teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["stream_name"], stream);
  // Without named targets the whole group is taken, so seat 09 is now included. That is why it
  // hears of the switch-off below.
  EXPECT_EQ(r.Json()["target_seat_nos"], json({"07", "08", "09"}));
  EXPECT_TRUE(go2rtc_->RequestsTo("/api/streams").empty());
  // 08's first group voice message is its own intercom: the one to 07 never reached it.
  EXPECT_EQ(w8->ReadType("lesson.group_voice")["payload"]["speaker_seat_no"], "08");

  // Turning off tells every target seat, with the state inactive.
  r = Put(voice, {{"active", false}, {"mode", "ignored"}}, teacher_);
  // The mode "ignored" would be refused when switching on, but it is not checked when switching
  // off.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"active":false})");
  // For seat 09 this is the first group voice message at all, which also shows that neither
  // intercom was pushed to it. The payload still names the last speaker, so it is the old state
  // with active set to false and not the bare body the teacher receives.
  for (WsClient* w : {w8.get(), w9.get()}) {
    json m = w->ReadType("lesson.group_voice");
    EXPECT_EQ(m["payload"]["active"], false);
    EXPECT_EQ(m["payload"]["speaker_seat_no"], "08");
  }
  EXPECT_EQ(Get(voice, teacher_).body, R"({"active":false})");
  EXPECT_EQ(Get("/api/v1/device/group-voice", TerminalHeaders(t8)).body, R"({"item":null})");
  EXPECT_EQ(SessionEvents(id, "group_voice_off"), std::vector<json>{nullptr});
}

}  // namespace
}  // namespace orvella::testing
