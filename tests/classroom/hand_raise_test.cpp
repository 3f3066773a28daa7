// Hand raises and flowers through the running server: terminals raise and withdraw their hands,
// the teacher lists and resolves them and awards flowers; seated terminals on the push websocket
// check who is told what.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/labs/device.h"
#include "internal/runtime/auth/auth.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Fixture whose static helpers each wrap one route and hand back the raw HttpResult without
// asserting, so tests can use them for refusals as well as successes. The teacher's headers and id
// are inherited from ServerSuite.
class HandRaiseApi : public ServerSuite {
 protected:
  // A room whose seats each hold an active terminal, and an experiment; no session yet.
  static Classroom Room(const std::vector<std::string>& seat_nos) {
    return MakeClassroom({.name = "举手室",
                          .seat_nos = seat_nos,
                          .prefix = "hand",
                          .experiment = ExperimentSeed{.name = "举手实验"},
                          .status = ""});
  }
  // The returned pointer owns the socket, so a test keeps it in a local for as long as it wants
  // pushes. Connect before the request under test, or its push has no socket to arrive on.
  static std::unique_ptr<WsClient> Connect(const std::string& device_id) {
    return ConnectTerminal(Srv().Port(), device_id);
  }
  // With start false the session stays pending; type "exam" gives a session that refuses hand
  // raises but takes flowers.
  static int64_t Session(const Classroom& room, bool start = true,
                         const std::string& type = "lesson") {
    return TeacherSession("举手", room.experiment, room.lab, start, type);
  }
  // The body goes out as given, so a test can also send a wrong action or an empty object.
  static HttpResult Hand(const std::string& device, const json& body) {
    return Post("/api/v1/device/hand-raise", body, TerminalHeaders(device));
  }
  static HttpResult Status(const std::string& device) {
    return Get("/api/v1/device/hand-raise/status", TerminalHeaders(device));
  }
  // The id is json so that a reply's "id" can be passed straight in: dump() turns the number 12
  // into 12 for the path. A string would be dumped with its quotes, which is why the "abc" case
  // builds its path by hand.
  static HttpResult Resolve(int64_t id, const json& interaction, const std::string& action) {
    return Post(LessonPath(id, "/hand-raises/" + interaction.dump() + "/handle"),
                {{"action", action}}, teacher_);
  }
};

// One session is carried from the first raise to its end, and later steps rely on the rows,
// cooldowns and unread pushes that earlier steps left. Moving a step changes what the following
// ones should see.
TEST_F(HandRaiseApi, RaiseCancelResolveAndPushes) {
  const Classroom room = Room({"05", "06"});
  const std::string a = room.devices[0];
  const std::string b = room.devices[1];
  auto wa = Connect(a);
  auto wb = Connect(b);
  const int64_t id = Session(room);

  HttpResult r = Status(a);
  ASSERT_EQ(r.status, 200) << r.body;
  // The body is compared as text, so an "item" key, even a null one, would fail here.
  EXPECT_EQ(r.body, R"({"raised":false})");

  // " Raise " raises a hand; the whole room is told.
  r = Hand(a, {{"action", " Raise "}});
  ASSERT_EQ(r.status, 200) << r.body;
  // This item is the reference for the rest of the test: the push, the stored event, the status
  // reply and the teacher's list are all compared with it or its id.
  const json item = r.Json()["item"];
  EXPECT_EQ(r.Json()["raised"], true);
  EXPECT_EQ(item["session_id"], id);
  EXPECT_EQ(item["seat_no"], "05");
  EXPECT_EQ(item["device_id"], a);
  EXPECT_EQ(item["status"], "raised");
  // Only a lower bound is checked, because the test can't know the exact time. The next line holds
  // the two times equal on a fresh row.
  EXPECT_GT(item["raised_at"].get<int64_t>(), 1600000000);
  EXPECT_EQ(item["updated_at"], item["raised_at"]);
  // The same object is expected both as push payload and as stored event. Whole objects are
  // compared, so an extra or missing key fails too.
  const json notice = {{"action", "raise"}, {"interaction_id", item["id"]},
                       {"session_id", id},  {"seat_no", "05"},
                       {"device_id", a},    {"raised_at", item["raised_at"]}};
  // The raising terminal hears its own raise as well. Reading here also takes the message off each
  // socket, so the next ReadType finds the next raise.
  for (WsClient* ws : {wa.get(), wb.get()}) {
    EXPECT_EQ(ws->ReadType("lesson.hand_raise")["payload"], notice);
  }
  std::vector<json> ev = SessionEvents(id, "hand_raise_raise", true);
  ASSERT_EQ(ev.size(), 1u);
  // With true as the last argument the event carries the acting user under "__actor". A terminal's
  // raise has actor 0, and the key is erased before the event is compared with the push.
  EXPECT_EQ(ev[0]["__actor"], 0);
  ev[0].erase("__actor");
  EXPECT_EQ(ev[0], notice);

  r = Status(a);
  EXPECT_EQ(r.Json(), (json{{"raised", true}, {"item", item}}));
  r = Hand(a, {{"action", "RAISE"}});
  // The upper-case action is understood as a raise, so the refusal is about the hand already being
  // up and not about an invalid action.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "already raised");

  // The teacher's pending list, oldest first.
  r = Hand(b, {{"action", "raise"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json item_b = r.Json()["item"];
  // Both sockets must take b's raise here; otherwise the reads after the teacher's answer would
  // get this message instead of "handled".
  for (WsClient* ws : {wa.get(), wb.get()}) {
    EXPECT_EQ(ws->ReadType("lesson.hand_raise")["payload"]["device_id"], b);
  }
  r = Get(LessonPath(id, "/hand-raises"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  // The inner braces become an array, since their elements are objects and not key and value
  // pairs.
  EXPECT_EQ(r.Json(), (json{{"items", {item, item_b}}}));

  // "handle" is no action; "Respond" marks it handled, with the teacher as actor.
  r = Resolve(id, item["id"], "handle");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid action");
  r = Resolve(id, item["id"], "Respond");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["item"]["status"], "handled");
  EXPECT_EQ(r.Json()["item"]["id"], item["id"]);
  for (WsClient* ws : {wa.get(), wb.get()}) {
    json p = ws->ReadType("lesson.hand_raise")["payload"];
    EXPECT_EQ(p["action"], "handled");
    EXPECT_EQ(p["interaction_id"], item["id"]);
  }
  ev = SessionEvents(id, "hand_raise_handled", true);
  ASSERT_EQ(ev.size(), 1u);
  // The stored event for an answer is smaller than the push: it has no interaction id but does
  // have the teacher as actor.
  EXPECT_EQ(
      ev[0],
      (json{{"seat_no", "05"}, {"device_id", a}, {"action", "handled"}, {"__actor", teacher_id_}}));
  EXPECT_EQ(Db().QueryRow("SELECT actor_user_id FROM session_interactions WHERE id = $1",
                          item["id"].get<int64_t>())[0]
                .as<int64_t>(),
            teacher_id_);
  // Already resolved, unknown, or another session's row.
  r = Resolve(id, item["id"], " ignore ");
  // The action itself is valid, so the 404 comes from the row, which is no longer raised.
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found or already resolved");
  r = Post(LessonPath(id, "/hand-raises/abc/handle"), {{"action", "ignored"}}, teacher_);
  EXPECT_EQ(Err(r), "not found or already resolved");
  // " ignore " is accepted.
  r = Resolve(id, item_b["id"], " ignore ");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["item"]["status"], "ignored");
  EXPECT_EQ(SessionEvents(id, "hand_raise_ignored", true).size(), 1u);

  // A handled hand may rise again at once, as a new row.
  r = Hand(a, {{"action", "raise"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // A different id shows that the handled row is kept and not reopened. The 200 just above shows
  // that being handled starts no cooldown.
  EXPECT_NE(r.Json()["item"]["id"], item["id"]);

  // Withdrawn: the cooldown counts from the cancel.
  r = Hand(a, {{"action", "cancel"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["raised"], false);
  EXPECT_EQ(r.Json()["item"]["status"], "cancelled");
  // wb has read nothing since "handled", so its three waiting messages are read in the order they
  // were caused: b's hand ignored, a's new raise, a's cancel.
  EXPECT_EQ(wb->ReadType("lesson.hand_raise")["payload"]["action"], "ignored");
  EXPECT_EQ(wb->ReadType("lesson.hand_raise")["payload"]["action"], "raise");
  EXPECT_EQ(wb->ReadType("lesson.hand_raise")["payload"]["action"], "cancel");
  EXPECT_EQ(SessionEvents(id, "hand_raise_cancel", true).size(), 1u);
  r = Hand(a, {{"action", "raise"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(Err(r), "cooldown: wait 15 seconds");
  // Moving updated_at back stands in for waiting. With 4.5 of 15 seconds gone, 10.5 remain and are
  // reported as 11, so the wait is rounded up. The half second leaves room for a slow request: the
  // answer stays 11 until 5 seconds have passed.
  Db().Exec(
      "UPDATE session_interactions SET updated_at = now() - interval '4.5 seconds'"
      " WHERE device_id = $1 AND status = 'cancelled'",
      a);
  r = Hand(a, {{"action", "raise"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(Err(r), "cooldown: wait 11 seconds");
  // At the full 15 seconds the raise is accepted, so the limit itself is already outside the
  // cooldown.
  Db().Exec(
      "UPDATE session_interactions SET updated_at = now() - interval '15 seconds'"
      " WHERE device_id = $1 AND status = 'cancelled'",
      a);
  r = Hand(a, {{"action", "raise"}});
  EXPECT_EQ(r.status, 200) << r.body;

  // A cancel without a raised hand starts no cooldown.
  r = Hand(b, {{"action", "cancel"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "not raised");
  r = Hand(b, {{"action", "raise"}});
  EXPECT_EQ(r.status, 200) << r.body;

  // Bad actions and bodies.
  r = Hand(b, {{"action", "raised"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid action");
  r = Hand(b, json::object());
  EXPECT_EQ(r.status, 400);
  // Only a part of the message is checked, so its exact wording may change as long as it says
  // "required".
  EXPECT_NE(Err(r).find("required"), std::string::npos) << r.body;

  // The session ends: the raised hand stays pending, the terminal has no raised hand.
  ASSERT_EQ(Post(LessonPath(id, "/end"), json::object(), teacher_).status, 200);
  r = Status(b);
  EXPECT_EQ(r.body, R"({"raised":false})");
  r = Get(LessonPath(id, "/hand-raises"), teacher_);
  // The two items are the last raises of a and b, neither of which was answered before the end.
  EXPECT_EQ(r.Json()["items"].size(), 2u);
  r = Hand(b, {{"action", "cancel"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "no active session");
  // item_b was ignored long ago, yet the reply is 409 and not 404: the session's state is checked
  // before the row.
  r = Resolve(id, item_b["id"], "handled");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not running");
}

// Six raises from one terminal race each other. One may win, and each of the others must get the
// ordinary refusal, not a server error or a second row.
TEST_F(HandRaiseApi, OneRaisedHandPerTerminalUnderConcurrency) {
  const Classroom room = Room({"01"});
  const std::string a = room.devices[0];
  const int64_t id = Session(room);
  constexpr int kRaises = 6;
  // The counters are atomic because the threads write them together. A reply of another kind adds
  // to neither, so the totals below would then fall short of 1 and 5.
  std::atomic<int> ok{0}, already{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kRaises; ++i) {
    threads.emplace_back([&] {
      HttpResult r = Hand(a, {{"action", "raise"}});
      if (r.status == 200)
        ++ok;
      else if (r.status == 400 && Err(r) == "already raised")
        ++already;
    });
  }
  // The threads capture locals by reference and must end before those go out of scope. A
  // std::thread destroyed while still joinable would also end the whole test program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(already.load(), kRaises - 1);
  EXPECT_EQ(Get(LessonPath(id, "/hand-raises"), teacher_).Json()["items"].size(), 1u);
}

TEST_F(HandRaiseApi, RefusalsOfSessionsAndCredentials) {
  const Classroom room = Room({"01"});
  const std::string a = room.devices[0];
  // No running session.
  HttpResult r = Hand(a, {{"action", "raise"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "no active session");
  // Asking for the status without a session is no error: the terminal simply has no raised hand.
  EXPECT_EQ(Status(a).body, R"({"raised":false})");
  // Credentials.
  r = Post("/api/v1/device/hand-raise", {{"action", "raise"}}, httpclient::Headers{});
  // Absent credentials give 401, while a known device with a wrong token gives 403 below.
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Err(r), "missing device credentials");
  r = Get("/api/v1/device/hand-raise/status",
          {{"X-Device-ID", a}, {"Authorization", "Bearer wrong"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "invalid_token");
  // Teacher routes of an unknown session: empty lists, 404 on changes.
  EXPECT_EQ(Get(LessonPath(999999, "/hand-raises"), teacher_).body, R"({"items":[]})");
  EXPECT_EQ(Get(LessonPath(999999, "/flowers"), teacher_).body, R"({"items":[]})");
  r = Resolve(999999, 1, "handled");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  r = Post(LessonPath(999999, "/flowers"), {{"seat_no", "01"}}, teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  // A pending session is not running.
  const int64_t pending = Session(room, false);
  r = Post(LessonPath(pending, "/flowers"), {{"seat_no", "01"}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not running");

  // A running exam: no hand raises, but flowers may be awarded.
  const int64_t exam = Session(room, true, "exam");
  // Unlike the first refusal in this test, a running session is found here and then turned down
  // for its type.
  r = Hand(a, {{"action", "raise"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not a running lesson");
  r = Post(LessonPath(exam, "/flowers"), {{"seat_no", "01"}}, teacher_);
  EXPECT_EQ(r.status, 200) << r.body;
  // Staff guards.
  const httpclient::Headers viewer = SeedStaff("hand-viewer", "viewer");
  // A viewer may read the flowers but not award them. The same award gives 403 with a viewer's
  // login and 401 with none.
  EXPECT_EQ(Get(LessonPath(exam, "/flowers"), viewer).status, 200);
  r = Post(LessonPath(exam, "/flowers"), {{"seat_no", "01"}}, viewer);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Post(LessonPath(exam, "/flowers"), {{"seat_no", "01"}}, httpclient::Headers{}).status,
            401);
}

TEST_F(HandRaiseApi, FlowersGoToTheSeatsTerminal) {
  const Classroom room = Room({"03", "07"});
  const std::string a = room.devices[0];
  const std::string b = room.devices[1];
  auto wa = Connect(a);
  auto wb = Connect(b);
  const int64_t id = Session(room);

  // Absent delta: one flower; the total counts the seat's flowers.
  HttpResult r =
      Post(LessonPath(id, "/flowers"), {{"seat_no", " 03 "}, {"comment", " 很好 "}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json reply = r.Json();
  EXPECT_GT(reply["awarded_at"].get<int64_t>(), 1600000000);
  // The time differs on each run, so it is checked by its lower bound and removed before the whole
  // reply is compared.
  reply.erase("awarded_at");
  EXPECT_EQ(reply, (json{{"seat_no", "03"}, {"device_id", a}, {"delta", 1}, {"total_count", 1}}));
  // The push carries the trimmed comment and the session id, which the teacher's reply leaves out.
  EXPECT_EQ(wa->ReadType("lesson.flower")["payload"], (json{{"session_id", id},
                                                            {"seat_no", "03"},
                                                            {"device_id", a},
                                                            {"delta", 1},
                                                            {"total_count", 1},
                                                            {"comment", "很好"}}));

  // Deltas 0 and negative give one; 100 is the most; the comment is left out when empty.
  const std::vector<std::pair<json, int>> cases = {{0, 2}, {-5, 3}, {100, 103}};
  for (const auto& [delta, total] : cases) {
    r = Post(LessonPath(id, "/flowers"), {{"seat_no", "03"}, {"delta", delta}}, teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["total_count"], total) << delta;
    // Each round reads its own push; an unread one would be taken for the next round's.
    json p = wa->ReadType("lesson.flower")["payload"];
    EXPECT_EQ(p["total_count"], total);
    EXPECT_FALSE(p.contains("comment"));
  }
  r = Post(LessonPath(id, "/flowers"), {{"seat_no", "03"}, {"delta", 101}}, teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid delta");

  // The other seat's terminal was told nothing of these: the room-wide hand raise it reads next
  // comes after no flower.
  ASSERT_EQ(Hand(a, {{"action", "raise"}}).status, 200);
  // ReadType passes over other messages until the wanted type arrives, and skipped() holds those
  // passed over. A flower sent to wb by mistake would have arrived before the hand raise and be
  // found there.
  wb->ReadType("lesson.hand_raise");
  for (const json& m : wb->skipped()) EXPECT_NE(m["type"], "lesson.flower") << m.dump();

  // Seats compare exactly; blank and missing seats.
  r = Post(LessonPath(id, "/flowers"), {{"seat_no", "3"}}, teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "seat not found or device offline");
  r = Post(LessonPath(id, "/flowers"), {{"seat_no", "  "}}, teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "seat_no required");
  r = Post(LessonPath(id, "/flowers"), json::object(), teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(Err(r).find("required"), std::string::npos) << r.body;

  r = Post(LessonPath(id, "/flowers"), {{"seat_no", "07"}, {"delta", 2}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The total is kept per seat: 2 here, not 105.
  EXPECT_EQ(wb->ReadType("lesson.flower")["payload"]["total_count"], 2);
  std::vector<json> ev = SessionEvents(id, "flower_awarded", true);
  // Five awards succeeded: one without delta, three in the loop and one for seat 07. The refused
  // ones left no event.
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0], (json{{"seat_no", "03"},
                         {"device_id", a},
                         {"delta", 1},
                         {"total_count", 1},
                         {"comment", "很好"},
                         {"__actor", teacher_id_}}));

  r = Get(LessonPath(id, "/flowers"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"items",
                             {{{"seat_no", "03"}, {"device_id", a}, {"flower_count", 103}},
                              {{"seat_no", "07"}, {"device_id", b}, {"flower_count", 2}}}}}));

  // The lesson report's figures read the same rows.
  EXPECT_EQ(Db().QueryRow("SELECT actor_user_id FROM session_interactions WHERE session_id = $1"
                          " AND kind = 'flower' ORDER BY id LIMIT 1",
                          id)[0]
                .as<int64_t>(),
            teacher_id_);
}

// The table is taken away while requests run, which makes their statements fail. Both sides must
// answer 500 with their own route's text.
TEST_F(HandRaiseApi, AFailedStatementIsTheRoutesFailure) {
  const Classroom room = Room({"01"});
  const std::string a = room.devices[0];
  const int64_t id = Session(room);
  HttpResult r = Hand(a, {{"action", "raise"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json item = r.Json()["item"]["id"];
  {
    // Not a refusal with the database's text: the route's failure.
    TableAway away(Db(), "session_interactions");
    r = Hand(a, {{"action", "cancel"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Err(r), "lookup session failed");
    r = Resolve(id, item, "handled");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Err(r), "get session failed");
  }
  // The table is back once the guard's scope ends, and the hand can still be resolved: the failed
  // cancel and answer changed nothing.
  EXPECT_EQ(Resolve(id, item, "handled").status, 200);
}

}  // namespace
}  // namespace orvella::testing
