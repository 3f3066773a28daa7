// The stream orchestrator over a real store and a go2rtc stand-in: which streams session starts,
// ends and the ingest reconciler create and delete, the cap on pulled streams, and the seat
// previews, publish targets and camera views built from the seats' cameras.
#include "internal/services/media/mediaserver/orchestrator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "internal/repository/core/store.h"
#include "internal/repository/streams/stream_source.h"
#include "internal/services/media/mediaserver/testing_go2rtc.h"
#include "tests/harness/suites.h"

namespace orvella::media {
namespace {

using namespace std::chrono_literals;

config::TerminalStreamConfig Streams(bool enabled, bool always_on, int64_t cap = 64) {
  config::TerminalStreamConfig c;
  c.enabled = enabled;
  c.always_on = always_on;
  c.max_concurrent_streams = cap;
  c.ingest_reconcile_sec = 120;
  c.rtsp_publish_host = "127.0.0.1:8554";
  c.default_bitrate_kbps = 1500;
  return c;
}

// The media server switched off.
class OrchestratorMode : public testing::StoreSuite {
 protected:
  const Gateway off_{"", "", false};
};

TEST_F(OrchestratorMode, AlwaysOnIntervalAndPublishPort) {
  struct Mode {
    bool enabled, always_on, want;
  } modes[] = {
      {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Mode& m : modes) {
    EXPECT_EQ(Streams(m.enabled, m.always_on).AlwaysOn(), m.want) << m.enabled << m.always_on;
    Orchestrator o(off_, store(), Streams(m.enabled, m.always_on));
    EXPECT_EQ(o.AlwaysOn(), m.want);
  }

  struct Interval {
    int64_t setting, want;
  } intervals[] = {{10, 30}, {45, 45}, {0, 120}, {-3, 120}, {30, 30}};
  for (const Interval& i : intervals) {
    config::TerminalStreamConfig c;
    c.ingest_reconcile_sec = i.setting;
    EXPECT_EQ(IngestReconcileInterval(c).count(), i.want) << i.setting;
  }

  struct Port {
    const char* host;
    int want;
  } ports[] = {{"127.0.0.1:8554", 8554},
               {" 10.0.0.5:9000 ", 9000},
               {"media.local", 18585},
               {"h:0", 18585},
               {"h:-1", 18585},
               {"h:abc", 18585},
               {"rtsp://h:8554", 18585},
               {"", 18585},
               // An empty host splits too (":8554", as the media server's own listen setting
               // is written), and so does a bracketed IPv6 host.
               {":8554", 8554},
               {" :9000", 9000},
               {"[::1]:8554", 8554},
               {"::1:8554", 18585},
               {"[::1]", 18585},
               {"h:", 18585}};
  for (const Port& p : ports) EXPECT_EQ(Go2RTCRtspPublishPort(p.host), p.want) << p.host;
}

TEST_F(OrchestratorMode, NoMediaServerMeansNoStreamsAndNoFrames) {
  Orchestrator o(off_, store(), Streams(true, false));
  EXPECT_NO_THROW(o.Ping());
  EXPECT_TRUE(o.ListRegisteredStreams().empty());
  try {
    o.FetchFrameJPEG("s");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "media disabled");
  }
}

// A room with two seats: seat A has a server-owned RTSP top camera and a terminal-owned USB front
// camera; seat B a server-owned RTSP side camera and a disabled server-owned top camera.
class OrchestratorStore : public testing::StoreSuite {
 protected:
  OrchestratorStore()
      : StoreSuite({"seat_video_sources", "seats", "labs", "sessions", "experiments",
                    "exam_checkins", "exam_candidates", "exam_slots", "exam_groups", "exam_tasks",
                    "client_devices"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = Id("INSERT INTO labs (name) VALUES ('化学一室') RETURNING id");
    seat_a_ = Seat(lab_, "01");
    seat_b_ = Seat(lab_, "02");
    Source(seat_a_, "top", "rtsp", "rtsp://cam-a/top", "", "server", true);
    Source(seat_a_, "front", "usb", "", "usb-0", "terminal", true);
    Source(seat_b_, "side", "rtsp", "rtsp://cam-b/side", "", "server", true);
    Source(seat_b_, "top", "rtsp", "rtsp://cam-b/top", "", "server", false);
  }

  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  static int64_t Seat(int64_t lab, const std::string& no) {
    return pool()
        .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab, no)[0]
        .as<int64_t>();
  }
  static void Source(int64_t seat, const std::string& role, const std::string& type,
                     const std::string& url, const std::string& key, const std::string& owner,
                     bool enabled) {
    pool().Exec(
        "INSERT INTO seat_video_sources (seat_id, role, source_type, rtsp_url, usb_device_key,"
        " record_owner, enabled) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        seat, role, type, url, key, owner, enabled);
  }
  int64_t Session(const std::string& type = "lesson", const std::string& status = "running",
                  const std::string& mode = "") {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, lab_id, runtime_mode) VALUES ($1, $2, $3,"
            " NULLIF($4, '')) RETURNING id",
            type, status, lab_, mode)[0]
        .as<int64_t>();
  }
  std::string Lab(int64_t seat, const std::string& role) const {
    return "lab_" + std::to_string(lab_) + "_seat_" + std::to_string(seat) + "_" + role;
  }
  static std::string Sess(int64_t session, int64_t seat, const std::string& role) {
    return "session_" + std::to_string(session) + "_seat_" + std::to_string(seat) + "_" + role;
  }
  Gateway::Timing Fast() const {
    Gateway::Timing t;
    t.ready_poll = 10ms;
    t.ready_wait = 200ms;
    return t;
  }

  FakeGo2rtc fake_;
  Gateway gw_{fake_.URL(), "http://pub:1984", true, Fast()};
  int64_t lab_ = 0, seat_a_ = 0, seat_b_ = 0;
};

TEST_F(OrchestratorStore, OnDemandStartPullsServerCamerasAndEndRemovesThem) {
  Orchestrator o(gw_, store(), Streams(true, false));
  const int64_t s = Session();
  o.OnSessionStart(s);
  // Only the enabled server-owned cameras are pulled, under their session names.
  const std::map<std::string, std::string> want{{Sess(s, seat_a_, "top"), "rtsp://cam-a/top"},
                                                {Sess(s, seat_b_, "side"), "rtsp://cam-b/side"}};
  EXPECT_EQ(o.ActiveStreams(), want);
  for (const auto& [name, url] : want) EXPECT_EQ(fake_.streams[name]["producers"][0]["url"], url);

  fake_.Set([&] {
    fake_.streams["teacher_" + std::to_string(s)] = nlohmann::json::object();
    fake_.log.clear();
  });
  o.OnSessionEnd(s);
  // Every playable source's session stream is deleted (the terminal's front too); the teacher
  // stream stays in this mode.
  std::vector<std::string> deletes = fake_.Changes();
  std::sort(deletes.begin(), deletes.end());
  std::vector<std::string> want_deletes{"DELETE " + Sess(s, seat_a_, "front"),
                                        "DELETE " + Sess(s, seat_a_, "top"),
                                        "DELETE " + Sess(s, seat_b_, "side")};
  std::sort(want_deletes.begin(), want_deletes.end());
  EXPECT_EQ(deletes, want_deletes);
  EXPECT_TRUE(o.ActiveStreams().empty());
  EXPECT_TRUE(fake_.streams.contains("teacher_" + std::to_string(s)));

  // A session that does not exist: the end does nothing and reports nothing.
  fake_.Set([&] { fake_.log.clear(); });
  o.OnSessionEnd(s + 100);
  EXPECT_TRUE(fake_.Changes().empty());
}

TEST_F(OrchestratorStore, CapLeavesCamerasOutAndSaysWhich) {
  Source(seat_b_, "front", "nvr_channel", "rtsp://nvr/ch3", "", "server", true);
  Orchestrator o(gw_, store(), Streams(true, false, /*cap=*/2));
  const int64_t s = Session();
  try {
    o.OnSessionStart(s);
    FAIL() << "no warning";
  } catch (const StreamLimitError& e) {
    ASSERT_EQ(e.Names().size(), 1u);
    EXPECT_NE(std::string(e.what()).find("max_concurrent_streams 2"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(e.Names()[0]), std::string::npos);
    EXPECT_FALSE(o.ActiveStreams().contains(e.Names()[0]));
  }
  ASSERT_EQ(o.ActiveStreams().size(), 2u);

  // A tracked name is ensured again at the cap and still reaches the media server; a new one is
  // left out without a request.
  const std::string tracked = o.ActiveStreams().begin()->first;
  fake_.Set([&] { fake_.log.clear(); });
  EXPECT_TRUE(o.EnsureTerminalStream(tracked, "rtsp://moved/cam"));
  EXPECT_EQ(fake_.Changes(), (std::vector<std::string>{"DELETE " + tracked,
                                                       "PUT " + tracked + " rtsp://moved/cam"}));
  fake_.Set([&] { fake_.log.clear(); });
  EXPECT_FALSE(o.EnsureTerminalStream("session_99_seat_1_top", "rtsp://x/1"));
  EXPECT_EQ(fake_.Count(""), 0);

  // Blank names and addresses succeed without a request and are not tracked.
  EXPECT_TRUE(o.EnsureTerminalStream("  ", "rtsp://x/1"));
  EXPECT_TRUE(o.EnsureTerminalStream("n", " "));
  EXPECT_EQ(fake_.Count(""), 0);
}

TEST_F(OrchestratorStore, FailedPullIsUntrackedAndStopsTheStart) {
  Orchestrator o(gw_, store(), Streams(true, false));
  const int64_t s = Session();
  fake_.Set([&] {
    fake_.put_refusals = 5;
    fake_.put_status = 500;
    fake_.put_reply = "boom";
  });
  EXPECT_THROW(o.OnSessionStart(s), Error);
  EXPECT_TRUE(o.ActiveStreams().empty());
  EXPECT_EQ(fake_.Count("PUT"), 1);  // the first camera failed; the second was not tried
}

TEST_F(OrchestratorStore, AlwaysOnStartReconcilesTheRoomAndEndRemovesTeacherStreams) {
  Orchestrator o(gw_, store(), Streams(true, true));
  const int64_t s = Session();
  o.OnSessionStart(s);
  // Server cameras pulled under their "lab_" names, the terminal's USB camera a push slot.
  EXPECT_EQ(fake_.streams[Lab(seat_a_, "top")]["producers"][0]["url"], "rtsp://cam-a/top");
  EXPECT_EQ(fake_.streams[Lab(seat_b_, "side")]["producers"][0]["url"], "rtsp://cam-b/side");
  EXPECT_TRUE(fake_.streams.contains(Lab(seat_a_, "front")));
  EXPECT_FALSE(fake_.streams.contains(Lab(seat_b_, "top")));  // disabled
  EXPECT_EQ(o.ActiveStreams().size(), 2u);                    // push slots are not tracked

  const std::string sid = std::to_string(s);
  fake_.Set([&] {
    fake_.streams["teacher_" + sid] = nlohmann::json::object();
    fake_.streams["teacher_voice_" + sid] = nlohmann::json::object();
    fake_.log.clear();
  });
  o.OnSessionEnd(s);
  EXPECT_EQ(fake_.Changes(),
            (std::vector<std::string>{"DELETE teacher_" + sid, "DELETE teacher_voice_" + sid}));
  EXPECT_TRUE(fake_.streams.contains(Lab(seat_a_, "top")));
  EXPECT_EQ(o.ActiveStreams().size(), 2u);

  // A session that does not exist fails the start with the store's not-found.
  EXPECT_THROW(o.OnSessionStart(s + 100), repository::NotFound);
}

TEST_F(OrchestratorStore, RoomReconcileGoesSeatBySeatInSeatOrder) {
  // A seat numbered before the others but made after them comes first; with the cap at 1 its
  // camera is the one pulled and the others are named, in seat order, as left out.
  const int64_t seat0 = Seat(lab_, "00");
  Source(seat0, "side", "rtsp", "rtsp://cam-0/side", "", "server", true);
  Orchestrator o(gw_, store(), Streams(true, true, 1));
  try {
    o.ReconcileLab(lab_);
    FAIL() << "no StreamLimitError";
  } catch (const StreamLimitError& e) {
    EXPECT_EQ(e.Names(), (std::vector<std::string>{Lab(seat_a_, "top"), Lab(seat_b_, "side")}));
  }
  EXPECT_EQ(o.ActiveStreams(),
            (std::map<std::string, std::string>{{Lab(seat0, "side"), "rtsp://cam-0/side"}}));
  // Each seat's cameras in role order: seat A's front push slot was still made.
  EXPECT_TRUE(fake_.streams.contains(Lab(seat_a_, "front")));

  // Without the cap, the first refused camera ends the room: later seats are not tried.
  Orchestrator o2(gw_, store(), Streams(true, true));
  fake_.Set([&] {
    fake_.streams.clear();
    fake_.log.clear();
    fake_.put_refusals = 100;
    fake_.put_status = 500;
    fake_.put_reply = "refused";
  });
  EXPECT_THROW(o2.ReconcileLab(lab_), Error);
  EXPECT_EQ(fake_.Count("PUT"), 1);
  EXPECT_TRUE(o2.ActiveStreams().empty());
}

TEST_F(OrchestratorStore, DisabledMediaTracksWithoutRequests) {
  Gateway off("http://127.0.0.1:1", "", false);
  Orchestrator o(off, store(), Streams(true, false));
  const int64_t s = Session();
  o.OnSessionStart(s);
  EXPECT_EQ(o.ActiveStreams().size(), 2u);
  EXPECT_NO_THROW(o.Ping());
  o.OnSessionEnd(s);
  EXPECT_TRUE(o.ActiveStreams().empty());
}

TEST_F(OrchestratorStore, PracticalExamPullsOnlySeatedSeats) {
  const int64_t s = Session("exam", "running", "实操");
  const int64_t task = Id("INSERT INTO exam_tasks (name) VALUES ('实操考') RETURNING id");
  const int64_t group =
      pool()
          .QueryRow("INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id", task)[0]
          .as<int64_t>();
  const int64_t slot = pool()
                           .QueryRow(
                               "INSERT INTO exam_slots (exam_task_id, exam_group_id, session_id)"
                               " VALUES ($1, $2, $3) RETURNING id",
                               task, group, s)[0]
                           .as<int64_t>();
  const int64_t cand =
      pool()
          .QueryRow(
              "INSERT INTO exam_candidates (exam_task_id, name) VALUES ($1, '张三')"
              " RETURNING id",
              task)[0]
          .as<int64_t>();
  Orchestrator o(gw_, store(), Streams(true, false));
  // No one seated: nothing is pulled.
  o.OnSessionStart(s);
  EXPECT_TRUE(o.ActiveStreams().empty());

  pool().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id, exam_candidate_id,"
      " seat_no) VALUES ($1, $2, $3, $4, ' 02 ')",
      task, slot, group, cand);
  o.OnSessionStart(s);
  EXPECT_EQ(o.ActiveStreams(),
            (std::map<std::string, std::string>{{Sess(s, seat_b_, "side"), "rtsp://cam-b/side"}}));
  // Previews are not gated.
  EXPECT_EQ(repository::RTSPSourcesForSessionPreview(store(), s).size(), 2u);
}

TEST_F(OrchestratorStore, PracticalPreviewsOnDemandOnly) {
  const int64_t pending = Session("exam", "pending");
  const int64_t finished = Session("exam", "finished");
  {
    Orchestrator o(gw_, store(), Streams(true, true));
    o.EnsurePracticalPreviewIngest(pending);
    EXPECT_TRUE(o.ActiveStreams().empty());
  }
  Orchestrator o(gw_, store(), Streams(true, false));
  o.EnsurePracticalPreviewIngest(finished);
  EXPECT_TRUE(o.ActiveStreams().empty());
  EXPECT_THROW(o.EnsurePracticalPreviewIngest(finished + 100), repository::NotFound);
  o.EnsurePracticalPreviewIngest(pending);
  EXPECT_EQ(o.ActiveStreams().size(), 2u);
}

TEST_F(OrchestratorStore, ReconcilerPassesAndWarnings) {
  // Not always on: nothing starts.
  {
    Orchestrator o(gw_, store(), Streams(true, false));
    o.StartIngestReconciler(10ms);
    EXPECT_FALSE(o.IngestReconcilerRunning());
  }

  // A second room whose camera the media server refuses: its failure is a warning line and the
  // pass goes on with the other rooms.
  const int64_t lab2 = Id("INSERT INTO labs (name) VALUES ('物理室') RETURNING id");
  const int64_t seat = Seat(lab2, "01");
  Source(seat, "top", "rtsp", "rtsp://bad/cam", "", "server", true);
  const std::string bad = "lab_" + std::to_string(lab2) + "_seat_" + std::to_string(seat) + "_top";

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
  Orchestrator o(gw_, store(), Streams(true, true));
  o.SetLineSink([&](const std::string& line) {
    std::lock_guard lock(mu);
    lines.push_back(line);
    cv.notify_all();
  });
  // The fake refuses only the bad camera's creation.
  fake_.Set([&] { fake_.streams[bad] = nlohmann::json{{"producers", {{{"url", "rtsp://old"}}}}}; });
  fake_.Set([&] {
    fake_.put_refusals = 100;
    fake_.put_status = 500;
    fake_.put_reply = "refused";
  });
  o.ReconcilePass();
  ASSERT_EQ(lines.size(), 2u);  // the first room's first pull and the second room fail
  for (const std::string& l : lines) {
    EXPECT_NE(l.find("level=WARN msg=\"ingest reconcile lab failed\" lab_id="), std::string::npos)
        << l;
    EXPECT_TRUE(l.starts_with("time=")) << l;
    EXPECT_NE(l.find(" err=\"go2rtc "), std::string::npos) << l;
  }
  EXPECT_NE(lines[1].find("lab_id=" + std::to_string(lab2) +
                          " err=\"go2rtc ensure stream: 500 refused\""),
            std::string::npos)
      << lines[1];

  // With the media server accepting again, the task's first pass runs at once.
  fake_.Set([&] { fake_.put_refusals = 0; });
  lines.clear();
  o.StartIngestReconciler(1h);
  EXPECT_TRUE(o.IngestReconcilerRunning());
  for (int i = 0; i < 500 && !o.ActiveStreams().contains(bad); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(o.ActiveStreams().at(bad), "rtsp://bad/cam");
  o.StopIngestReconciler();
  EXPECT_FALSE(o.IngestReconcilerRunning());
  EXPECT_TRUE(lines.empty());
}

TEST_F(OrchestratorStore, ListLabsWithEnabledCameras) {
  const int64_t lab2 = Id("INSERT INTO labs (name) VALUES ('空') RETURNING id");
  Source(Seat(lab2, "01"), "top", "rtsp", "rtsp://x", "", "server", false);
  EXPECT_EQ(repository::ListLabIDsWithVideoSources(store()), (std::vector<int64_t>{lab_}));
}

// ---- Previews, publish targets and camera views

TEST_F(OrchestratorStore, PreviewsAndPublishTargets) {
  Orchestrator on_demand(gw_, store(), Streams(true, false));
  // Outside a session: configured sources in role order (front before top), "lab_" names.
  std::vector<SeatPreview> previews = on_demand.SeatPreviewsForSeat(lab_, seat_a_);
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].role, "front");
  EXPECT_EQ(previews[0].stream_name, Lab(seat_a_, "front"));
  EXPECT_EQ(previews[0].url, "http://pub:1984/stream.html?src=" + Lab(seat_a_, "front"));
  EXPECT_EQ(previews[0].webrtc_url, previews[0].url + "&mode=webrtc");
  EXPECT_EQ(previews[0].source_type, "usb");
  EXPECT_EQ(previews[1].stream_name, Lab(seat_a_, "top"));
  EXPECT_EQ(previews[1].sub_webrtc_url, "");

  // In session 9 on demand: the session names; the publish target keeps the "lab_" name.
  const int64_t s = Session();
  previews = on_demand.SeatPreviewURLs(s, seat_a_);
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].stream_name, Sess(s, seat_a_, "front"));
  EXPECT_EQ(previews[1].stream_name, Sess(s, seat_a_, "top"));
  EXPECT_EQ(Orchestrator::PreviewForRole(previews, "top")->stream_name, Sess(s, seat_a_, "top"));
  EXPECT_FALSE(Orchestrator::PreviewForRole(previews, "side"));

  std::vector<StreamPublishTarget> targets = on_demand.StreamPublishTargets(s, seat_a_);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(ToJSON(targets[0]).dump(),
            web::ojson({{"role", "front"},
                        {"stream_name", Lab(seat_a_, "front")},
                        {"publish_url", "rtsp://127.0.0.1:8554/" + Lab(seat_a_, "front")},
                        {"usb_device_key", "usb-0"},
                        {"source_type", "usb"}})
                .dump());
  EXPECT_EQ(on_demand.StreamName(s, seat_a_, "top"), Sess(s, seat_a_, "top"));

  // Always on: session previews are "lab_" names too.
  Orchestrator always(gw_, store(), Streams(true, true));
  EXPECT_EQ(always.SeatPreviewURLs(s, seat_a_)[1].stream_name, Lab(seat_a_, "top"));
  EXPECT_EQ(always.StreamName(s, seat_a_, "top"), Lab(seat_a_, "top"));

  // A server-owned USB camera: a preview outside a session (configured), none inside (not
  // playable), no publish target.
  const int64_t seat_c = Seat(lab_, "03");
  Source(seat_c, "top", "usb", "", "", "server", true);
  Source(seat_c, "side", "rtsp", "rtsp://u:p@cam-c/side", "", "terminal", true);
  Source(seat_c, "front", "desktop", "", "", "terminal", true);
  EXPECT_EQ(on_demand.SeatPreviewsForSeat(lab_, seat_c).size(), 3u);
  previews = on_demand.SeatPreviewURLs(s, seat_c);
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].role, "front");
  EXPECT_EQ(previews[1].role, "side");
  // Publish targets: a terminal RTSP camera carries its pull address, a desktop one does not.
  targets = on_demand.StreamPublishTargetsForSeat(lab_, seat_c);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].role, "front");
  EXPECT_EQ(targets[0].pull_url, "");
  EXPECT_EQ(targets[1].pull_url, "rtsp://u:p@cam-c/side");

  // Without a publish host every target's address is empty.
  config::TerminalStreamConfig nohost = Streams(true, false);
  nohost.rtsp_publish_host = "";
  Orchestrator o2(gw_, store(), nohost);
  for (const auto& t : o2.StreamPublishTargetsForSeat(lab_, seat_c)) EXPECT_EQ(t.publish_url, "");
  EXPECT_EQ(o2.TeacherDesktopPublishInfo().publish_url, "");

  // A seat that cannot be read gives nothing; a missing lab gives "session_" names.
  EXPECT_TRUE(on_demand.SeatPreviewURLs(s, 999999).empty());
  EXPECT_EQ(on_demand.StreamName(999999, 999998, "top"), "session_999999_seat_999998_top");

  // The publishing block.
  EXPECT_EQ(ToJSON(on_demand.PublishConfig({})).dump(),
            R"({"enabled":true,"rtsp_publish_host":"127.0.0.1:8554","bitrate_kbps":1500})");
}

TEST_F(OrchestratorStore, SubStreamsAndTeacherStreams) {
  config::TerminalStreamConfig c = Streams(true, false);
  c.sub_stream_enabled = true;
  Orchestrator o(gw_, store(), c);
  fake_.Set([&] { fake_.streams[Lab(seat_a_, "top") + "_sub"] = nlohmann::json::object(); });
  std::vector<SeatPreview> previews = o.SeatPreviewsForSeat(lab_, seat_a_);
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].sub_webrtc_url, "");
  EXPECT_EQ(previews[1].sub_webrtc_url,
            "http://pub:1984/stream.html?src=" + Lab(seat_a_, "top") + "_sub&mode=webrtc");

  for (int64_t session : {1, 9}) {
    EXPECT_EQ(o.TeacherPublishInfo(session).stream_name, "teacher_desktop");
    EXPECT_EQ(o.TeacherPublishInfo(session).publish_url, "rtsp://127.0.0.1:8554/teacher_desktop");
  }
  const auto voice = o.TeacherVoicePublishInfo(9);
  EXPECT_EQ(voice.stream_name, "teacher_voice_9");
  EXPECT_EQ(voice.publish_url, "rtsp://127.0.0.1:8554/teacher_voice_9");
  EXPECT_EQ(voice.webrtc_url, "http://pub:1984/stream.html?src=teacher_voice_9&mode=webrtc");
  EXPECT_EQ(ToJSON(o.TeacherPreviewURLs("teacher_9")).dump(),
            web::ojson({{"role", "teacher"},
                        {"url", "http://pub:1984/stream.html?src=teacher_9"},
                        {"webrtc_url", "http://pub:1984/stream.html?src=teacher_9&mode=webrtc"},
                        {"stream_name", "teacher_9"}})
                .dump());
  EXPECT_EQ(o.PublicStreamMP4URL("teacher_9"), "http://pub:1984/api/stream.mp4?src=teacher_9");
  EXPECT_EQ(o.TeacherStreamName(9), "teacher_9");
  EXPECT_EQ(o.StreamNameForSeatRole(3, 41, "top"), "lab_3_seat_41_top");
}

TEST_F(OrchestratorStore, SeatCameraViews) {
  Orchestrator o(gw_, store(), Streams(true, false));
  const int64_t s = Session();
  const int64_t seat = Seat(lab_, "05");
  Source(seat, "top", "rtsp", "rtsp://cam/top", "", "server", true);
  const int64_t plain = Id("INSERT INTO experiments (name) VALUES ('默认') RETURNING id");

  Orchestrator::SeatCameras cams = o.BuildSeatCameras(s, seat, plain);
  EXPECT_FALSE(cams.complete);
  ASSERT_EQ(cams.views.size(), 4u);
  const std::string top = Sess(s, seat, "top");
  const std::string pub = "http://pub:1984/stream.html?src=" + top;
  EXPECT_EQ(ToJSON(cams.views[0]).dump(),
            R"({"role":"top","label":"俯视","preview_url":")" + pub + R"(","webrtc_url":")" + pub +
                R"(&mode=webrtc","status":"ready","submit_mode":"auto","upload_required":true,)"
                R"("source_type":"rtsp"})");
  EXPECT_EQ(ToJSON(cams.views[1]).dump(),
            R"({"role":"side","label":"侧视","status":"missing","submit_mode":"auto",)"
            R"("upload_required":true})");
  EXPECT_EQ(ToJSON(cams.views[2]).dump(),
            R"({"role":"front","label":"正视","status":"not_required","submit_mode":"auto",)"
            R"("upload_required":false})");
  EXPECT_EQ(cams.views[3].role, "microscope");
  EXPECT_EQ(cams.views[3].status, "not_required");

  // With the eyepiece and requirements that leave microscope out, it comes last, optional; an
  // optional role whose enabled source is not valid is missing, with its type and no address.
  const int64_t eyepiece = Id(
      "INSERT INTO experiments (name, eyepiece_enabled, camera_requirements_json) VALUES"
      " ('显微', true, '{\"required\":[\"top\",\"side\"],\"optional\":[\"front\"]}') RETURNING id");
  Source(seat, "side", "rtsp", "rtsp://cam/side", "", "server", true);
  Source(seat, "front", "usb", "", "", "terminal", true);
  cams = o.BuildSeatCameras(s, seat, eyepiece);
  EXPECT_TRUE(cams.complete);
  ASSERT_EQ(cams.views.size(), 4u);
  EXPECT_EQ(cams.views[2].role, "front");
  EXPECT_EQ(cams.views[2].status, "missing");
  EXPECT_EQ(cams.views[2].source_type, "usb");
  EXPECT_EQ(cams.views[2].preview_url, "");
  EXPECT_EQ(cams.views[3].role, "microscope");
  EXPECT_EQ(cams.views[3].status, "not_required");
  EXPECT_FALSE(cams.views[3].upload_required);

  EXPECT_THROW(o.BuildSeatCameras(s, seat, eyepiece + 100), repository::NotFound);
}

}  // namespace
}  // namespace orvella::media
