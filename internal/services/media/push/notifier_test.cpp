// The notifier over a hub of stand-in connections: message types, payloads and addressing.
// Operations that read sessions are exercised in notifier_store_test.cpp and over the running
// server (tests/terminals/push_ws_test.cpp).
#include "internal/services/media/push/notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "internal/repository/sessions/session.h"
#include "internal/services/media/mediaserver/testing_streams.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::push {
namespace {

using web::ojson;

class NotifierTest : public testing::StoreSuite {
 protected:
  NotifierTest() : StoreSuite({"client_devices", "seats", "labs"}) {}

  // Terminals d01..d05 placed at seats 01..05 of lab 7, and d99 in lab 8.
  void SetUp() override {
    StoreSuite::SetUp();
    pool().Exec("INSERT INTO labs (id, name) VALUES (7, 'L7'), (8, 'L8')");
    for (int i = 1; i <= 5; ++i) Connect("d0" + std::to_string(i), 7, "0" + std::to_string(i));
    Connect("d99", 8, "01");
  }
  std::shared_ptr<Client> Connect(const std::string& device, int64_t lab, const std::string& seat) {
    testing::RegisterTerminal(store(), device, testing::SeedSeat(store(), lab, seat));
    auto c = std::make_shared<Client>();
    c->device_id = device;
    c->lab_id = lab;
    c->seat_no = seat;
    hub_.Register(c);
    clients_[device] = c;
    return c;
  }
  // The next envelope of the device without "ts", or null.
  ojson Take(const std::string& device) {
    auto m = clients_.at(device)->send->TryPop();
    if (!m) return nullptr;
    ojson j = ojson::parse(**m);
    EXPECT_TRUE(j["ts"].is_number_integer());
    j.erase("ts");
    return j;
  }
  // The devices that got a message, each message taken.
  std::vector<std::string> Receivers() {
    std::vector<std::string> out;
    for (auto& [device, c] : clients_) {
      if (c->send->TryPop()) out.push_back(device);
    }
    return out;
  }

  static repository::Session MakeSession() {
    repository::Session s;
    s.id = 41;
    s.session_type = "exam";
    s.status = "running";
    s.title = "期末实验";
    s.lab_id = 7;
    s.duration_minutes = 45;
    s.started_at = std::chrono::system_clock::now();
    return s;
  }

  Hub hub_;
  media::StubStreams streams_;
  Notifier n_{hub_, store(), streams_};
  std::map<std::string, std::shared_ptr<Client>> clients_;
};

using Strings = std::vector<std::string>;

TEST_F(NotifierTest, SessionMessagesCarryTheSessionPayload) {
  repository::Session s = MakeSession();
  EXPECT_EQ(n_.SessionStarted(s), (SendCounts{5, 5}));
  ojson j = Take("d01");
  EXPECT_EQ(j["type"], "session.start");
  ojson p = j["payload"];
  EXPECT_EQ(p["session_id"], 41);
  EXPECT_EQ(p["device_status"], "running");
  EXPECT_EQ(p["experiment_id"], 0);
  EXPECT_EQ(p["experiment_name"], "");
  EXPECT_EQ(p["duration_minutes"], 45);
  EXPECT_GT(p["remaining_seconds"].get<int64_t>(), 2690);
  EXPECT_FALSE(p.contains("paused"));
  EXPECT_FALSE(p.contains("stream_publish"));
  EXPECT_FALSE(p.contains("lesson_plan_id"));
  EXPECT_TRUE(Take("d99").is_null());
  EXPECT_EQ(Receivers(), (Strings{"d02", "d03", "d04", "d05"}));

  s.status = "finished";
  EXPECT_EQ(n_.SessionEnded(s), (SendCounts{5, 5}));
  p = Take("d02")["payload"];
  EXPECT_EQ(p["device_status"], "finished");
  EXPECT_FALSE(p.contains("remaining_seconds"));  // not running: 0, left out

  // The next round is announced as pending and idle, whatever the record says.
  repository::Session next = MakeSession();
  next.id = 42;
  next.experiment_id = 9;
  next.experiment_name = "测定密度";
  next.lesson_plan_id = 3;
  next.lesson_plan_name = "教案";
  next.lesson_plan_section_order = 2;
  EXPECT_EQ(n_.ExamRoundReady(8, next), (SendCounts{1, 1}));
  j = Take("d99");
  EXPECT_EQ(j["type"], "exam.round_ready");
  p = j["payload"];
  EXPECT_EQ(p["status"], "pending");
  EXPECT_EQ(p["device_status"], "idle");
  EXPECT_EQ(p["experiment_id"], 9);
  EXPECT_EQ(p["lesson_plan_id"], 3);
  EXPECT_EQ(p["lesson_plan_name"], "教案");
  EXPECT_EQ(p["lesson_plan_section_order"], 2);
  // Key order as terminals read it.
  Strings keys;
  for (auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (Strings{"session_id", "session_type", "title", "status", "experiment_id",
                           "experiment_name", "lab_id", "device_status", "duration_minutes",
                           "remaining_seconds", "lesson_plan_id", "lesson_plan_name",
                           "lesson_plan_section_order"}));
}

TEST_F(NotifierTest, SeatAddressing) {
  const struct {
    const char* name;
    std::function<SendCounts()> send;
    Strings receivers;
    SendCounts counts;
  } rows[] = {
      {"quiz to seats 03 and 05",
       [&] {
         return n_.LessonClassQuiz(7, {{"action", "publish"}, {"target_seat_nos", {"03", "05"}}});
       },
       {"d03", "d05"},
       {2, 5}},
      {"quiz with an empty list: the lab",
       [&] {
         return n_.LessonClassQuiz(7, {{"target_seat_nos", ojson::array()}});
       },
       {"d01", "d02", "d03", "d04", "d05"},
       {5, 5}},
      {"quiz with a mixed list: its non-blank texts",
       [&] {
         return n_.LessonClassQuiz(7, {{"target_seat_nos", {"02", 3, " "}}});
       },
       {"d02"},
       {1, 5}},
      {"quiz with blank texts only: nobody",
       [&] {
         return n_.LessonClassQuiz(7, {{"target_seat_nos", {""}}});
       },
       {},
       {0, 5}},
      {"intercom reaches the speaker alone",
       [&] {
         return n_.LessonGroupVoice(7, {{"active", true},
                                        {"mode", "intercom"},
                                        {"speaker_seat_no", "04"},
                                        {"target_seat_nos", {"01", "02"}}});
       },
       {"d04"},
       {1, 5}},
      {"group voice off: the target seats",
       [&] {
         return n_.LessonGroupVoice(7, {{"active", false},
                                        {"mode", "intercom"},
                                        {"speaker_seat_no", "04"},
                                        {"target_seat_nos", {"01", "02"}}});
       },
       {"d01", "d02"},
       {2, 5}},
      {"live share disabled goes to the lab",
       [&] {
         return n_.LessonLiveShare(7, {{"enabled", false}, {"target_seat_nos", {"01"}}});
       },
       {"d01", "d02", "d03", "d04", "d05"},
       {5, 5}},
      {"live share enabled with targets",
       [&] {
         return n_.LessonLiveShare(7, {{"enabled", true}, {"target_seat_nos", {"01"}}});
       },
       {"d01"},
       {1, 5}},
      {"discussion with a list holding a number: the lab",
       [&] {
         return n_.LessonGroupDiscussion(7, {{"message", "m"}, {"target_seat_nos", {"01", 2}}});
       },
       {"d01", "d02", "d03", "d04", "d05"},
       {5, 5}},
      {"discussion to its seats",
       [&] {
         return n_.LessonGroupDiscussion(7, {{"message", "m"}, {"target_seat_nos", {"05"}}});
       },
       {"d05"},
       {1, 5}},
      {"whiteboard to its seats",
       [&] {
         WhiteboardState w;
         w.session_id = 41;
         w.target_seat_nos = {"02"};
         return n_.LessonWhiteboard(7, w);
       },
       {"d02"},
       {1, 5}},
      {"seats that match nobody",
       [&] {
         return n_.LessonClassQuiz(7, {{"target_seat_nos", {"99"}}});
       },
       {},
       {0, 5}},
      {"a lab without connections",
       [&] { return n_.LessonHandRaise(5, ojson::object()); },
       {},
       {0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.send(), row.counts);
    EXPECT_EQ(Receivers(), row.receivers);
  }
}

TEST_F(NotifierTest, PayloadsAsTerminalsReadThem) {
  ReviewBroadcastMessage r;
  r.broadcast_id = 5;
  r.session_id = 41;
  r.title = "优秀作品";
  r.content = "c";
  r.score = 0;
  n_.ReviewBroadcast(8, r);
  EXPECT_EQ(Take("d99").dump(), R"({"v":1,"type":"review.broadcast","payload":{"broadcast_id":5,)"
                                R"("session_id":41,"title":"优秀作品","content":"c","score":0}})");
  n_.ExamExplanationsPublished(8, 41);
  EXPECT_EQ(Take("d99").dump(),
            R"({"v":1,"type":"exam.explanations_published","payload":{"session_id":41}})");

  WhiteboardState w;
  w.session_id = 41;
  w.active = true;
  w.updated_at = 1700000000;
  w.teaching_group_id = 0;
  n_.LessonWhiteboard(8, w);
  EXPECT_EQ(Take("d99").dump(),
            R"({"v":1,"type":"lesson.whiteboard","payload":{"session_id":41,"active":true,)"
            R"("strokes":[],"updated_at":1700000000}})");

  repository::Session s = MakeSession();
  s.lab_id = 8;
  EXPECT_EQ(n_.LessonPlanSection(s, {{"order", 1}}), (SendCounts{}));  // no lesson plan
  EXPECT_TRUE(Take("d99").is_null());
  s.lesson_plan_id = 3;
  s.lesson_plan_name = "教案";
  s.lesson_plan_section_order = 1;
  n_.LessonPlanSectionToDevice("d99", s, nullptr);
  EXPECT_EQ(Take("d99").dump(),
            R"({"v":1,"type":"lesson_plan.section","payload":{"session_id":41,"lesson_plan_id":3,)"
            R"("lesson_plan_name":"教案","section_order":1}})");

  // One-terminal messages.
  EXPECT_TRUE(n_.SendCommand("d99", kCommandEndPractice));
  EXPECT_EQ(Take("d99").dump(),
            R"({"v":1,"type":"device.command","payload":{"command":"end_practice"}})");
  EXPECT_TRUE(n_.FileDispatchToDevice("d99", {{"task_id", 1}}));
  EXPECT_EQ(Take("d99")["type"], "device.file_dispatch");
  EXPECT_TRUE(n_.LessonFlower("d99", {{"delta", 1}}));
  EXPECT_EQ(Take("d99")["type"], "lesson.flower");
  for (auto send : {&Notifier::LessonPeerReviewToDevice, &Notifier::LessonPeerReviewTarget,
                    &Notifier::FileDispatchToDevice, &Notifier::LessonAiAssistant,
                    &Notifier::SendDeviceCommand}) {
    EXPECT_FALSE((n_.*send)("", ojson{{"x", 1}}));
  }
  EXPECT_FALSE(n_.LessonDemoPresenter("nobody", ojson::object()));
}

TEST_F(NotifierTest, FullQueueDropsAndIsNotCounted) {
  for (size_t i = 0; i < kSendQueueSlots; ++i) ASSERT_TRUE(n_.SendCommand("d01", "fill"));
  EXPECT_FALSE(n_.SendCommand("d01", "x"));
  EXPECT_EQ(n_.LessonTeacherPointer(7, ojson::object()), (SendCounts{4, 5}));
}

TEST(SendQueueWake, WakesOnEachMessageAndOnCloseAndPollsInOneStep) {
  SendQueue q;
  int wakes = 0;
  q.OnReady([&] { ++wakes; });
  EXPECT_TRUE(q.TryPush(std::make_shared<const std::string>("a")));
  EXPECT_EQ(wakes, 1);
  SendQueue::Taken t = q.Poll();
  ASSERT_TRUE(t.message);
  EXPECT_EQ(*t.message, "a");
  t = q.Poll();
  EXPECT_FALSE(t.message);
  EXPECT_FALSE(t.closed);
  EXPECT_TRUE(q.TryPush(std::make_shared<const std::string>("b")));
  q.Close();
  q.Close();
  EXPECT_EQ(wakes, 3);  // the second close wakes nobody
  t = q.Poll();         // what was queued before the close is still taken
  ASSERT_TRUE(t.message);
  EXPECT_FALSE(t.closed);
  t = q.Poll();
  EXPECT_TRUE(t.closed);
  EXPECT_FALSE(q.TryPush(std::make_shared<const std::string>("c")));
  EXPECT_EQ(wakes, 3);
}

}  // namespace
}  // namespace orvella::push
