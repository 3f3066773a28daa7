// The display wall through the running server: the default document that follows the lesson's
// video, the teacher's layouts, stream links filled from the media server while the session
// runs, a video synced into the wall's video slot, and the room's terminals told on the push
// websocket.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/experiments/experiment.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/media_suite.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Puts layouts and videos on the walls of lessons and compares the resulting document where it
// appears: in the answer, in the session's row, in a later read and in the push to the room's
// terminal. The lessons are inserted with SQL, so that a test can choose status, plan section and
// experiment freely. What a read returns depends on two things: with no stored slots it is a
// default worked out from the lesson's video, and stream links are filled in while the session is
// running. The expected stream addresses are built on one base address, which the fixture also
// gives the server.
constexpr char kWallMediaBase[] = "http://wall.media.test";

// The third section has a video but no title, to bring out the default label. The fourth has no
// video, to make the wall look further.
constexpr char kWallSections[] = R"([
  {"order":1,"type":"video","title":"第一节","video_source":"url","video_url":"http://cdn.example/one.mp4"},
  {"order":2,"type":"video","title":"第二节","video_source":"url","video_url":"http://cdn.example/two.mp4"},
  {"order":3,"type":"video","title":"","video_source":"url","video_url":"http://cdn.example/three.mp4"},
  {"order":4,"type":"summary","title":"小结"}])";

// The fixture itself clears no rows. Each test makes its own lab and sessions and looks things up
// by their ids, so rows of other tests do not disturb it.
class DisplayWallApi : public MediaSuite {
 protected:
  static void SetUpTestSuite() {
    // The text is a piece of YAML: the two leading blanks place the key inside its parent section
    // and the line break ends the entry. Playback() below expects links on this same base.
    StartMediaServer({.media_yaml = "  go2rtc_public: \"" + std::string(kWallMediaBase) + "\"\n"});
  }

  static int64_t Plan() {
    // The cast makes the database parse the sections, so a malformed list fails at this insert and
    // not later in a test.
    return Db()
        .QueryRow(
            "INSERT INTO lesson_plans (name, sections_json) VALUES ('大屏教案', $1::json)"
            " RETURNING id",
            std::string(kWallSections))[0]
        .as<int64_t>();
  }
  // An experiment with the demonstration videos given as its media document's list.
  static int64_t Experiment(const json& demo_videos) {
    // The row comes first because the object keys contain its id. With id 12,
    // "experiments/{exp}/videos/b.mp4" becomes "experiments/12/videos/b.mp4"; a key without the
    // mark stays as it is.
    const int64_t id = SeedExperiment(Store(), {.name = "演示实验"});
    json videos = demo_videos;
    for (auto& v : videos) {
      // The check is needed because operator[] on a non-const object inserts a null for a missing
      // key, and reading that as a string would throw.
      if (v.contains("object_key")) {
        std::string key = v["object_key"];
        const std::string mark = "{exp}";
        if (auto at = key.find(mark); at != std::string::npos) {
          key.replace(at, mark.size(), std::to_string(id));
        }
        v["object_key"] = key;
      }
    }
    repository::UpdateExperimentMediaJSON(Store(), id, json{{"demo_videos", videos}}.dump());
    return id;
  }
  // A lesson written straight: these run several at a time in one room, some without an
  // experiment, at a chosen section of the plan, which no start writes.
  static int64_t Session(int64_t lab, const std::string& status, int64_t plan = 0, int section = 0,
                         int64_t experiment = 0) {
    // A plan or experiment of 0 means none and is stored as NULL, so the row points to nothing.
    // The section is stored as given, with 0 for no current section.
    return Db()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id, lesson_plan_id,"
            " lesson_plan_section_order, experiment_id, started_at) VALUES ('lesson', $1,"
            " '大屏课', $2, NULLIF($3, 0), $4, NULLIF($5, 0), now()) RETURNING id",
            status, lab, plan, section, experiment)[0]
        .as<int64_t>();
  }
  static HttpResult Wall(int64_t id) { return Get(LessonPath(id, "/display-state"), teacher_); }
  static HttpResult PutWall(int64_t id, const json& body) {
    return Put(LessonPath(id, "/display-state"), body, teacher_);
  }
  static HttpResult SyncVideo(int64_t id, const json& body) {
    return Post(LessonPath(id, "/display-sync-video"), body, teacher_);
  }
  // A column that was not written comes back as "NULL" in capitals, which cannot be confused with
  // a stored JSON null, "null".
  static std::string StoredWall(int64_t id) {
    auto row = Db().QueryRow("SELECT display_state FROM sessions WHERE id = $1", id);
    return row[0].is_null() ? "NULL" : row[0].as<std::string>();
  }
  static std::string Playback(const std::string& stream) {
    return std::string(kWallMediaBase) + "/stream.html?src=" + stream;
  }
  // In seconds since 1970, the unit in which the document gives updated_at.
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

TEST_F(DisplayWallApi, TheDefaultDocumentFollowsTheLessonsVideo) {
  const int64_t lab = SeedLab(Store(), "大屏室");
  const int64_t plan = Plan();
  // The first video has a title but no object, so it is passed over. The second has an object but
  // no title and is shown under the default label.
  const int64_t untitled_video = Experiment(
      {{{"id", "a"}, {"title", "没有对象"}},
       {{"id", "b"}, {"bucket", "videos"}, {"object_key", "experiments/{exp}/videos/b.mp4"}}});
  // The first video's object lies outside the experiment's own folder, so the second is chosen,
  // although both have a title and an object.
  const int64_t titled_video = Experiment(
      {{{"id", "a"}, {"title", "外部"}, {"bucket", "videos"}, {"object_key", "elsewhere/a.mp4"}},
       {{"id", "b"},
        {"title", "第二段"},
        {"bucket", "videos"},
        {"object_key", "experiments/{exp}/videos/b.mp4"}}});

  struct Case {
    const char* name;
    int64_t plan;
    int section;
    int64_t experiment;
    std::string label;
    // Plan links are compared whole. For an experiment's object just the end of its path is given,
    // because the rest depends on the id and the store.
    std::string url_part;  // "" for no url
  };
  // The choice goes from the plan's current section to the experiment and then to an empty slot.
  // Section 2 wins over an experiment that also has a video; section 4 has none, so the
  // experiment's "第二段" is shown; section 0 matches no section and leads to the experiment as well.
  const Case cases[] = {
      {"plan section 2", plan, 2, titled_video, "第二节", "http://cdn.example/two.mp4"},
      {"untitled section", plan, 3, 0, "教案环节视频", "http://cdn.example/three.mp4"},
      {"section without video falls to the experiment", plan, 4, titled_video, "第二段",
       "/videos/b.mp4"},
      {"no current section", plan, 0, untitled_video, "实验演示视频", "/videos/b.mp4"},
      {"experiment only", 0, 0, titled_video, "第二段", "/videos/b.mp4"},
      {"neither", 0, 0, 0, "教案/演示视频", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both states must give the same default, so it does not depend on the lesson still running.
    for (const char* status : {"running", "finished"}) {
      const int64_t id = Session(lab, status, c.plan, c.section, c.experiment);
      HttpResult r = Wall(id);
      ASSERT_EQ(r.status, 200) << r.body;
      const json doc = r.Json();
      EXPECT_EQ(doc["session_id"], id);
      EXPECT_EQ(doc["layout"], "single");
      // The server's clock reading lies between the insert and this line, so a few seconds of
      // difference are allowed.
      EXPECT_NEAR(doc["updated_at"].get<double>(), static_cast<double>(Now()), 5);
      ASSERT_EQ(doc["slots"].size(), 1u) << doc;
      const json& slot = doc["slots"][0];
      EXPECT_EQ(slot["slot"], 0);
      EXPECT_EQ(slot["source_type"], "video_url");
      EXPECT_EQ(slot["label"], c.label);
      if (c.url_part.empty()) {
        // Without a video the slot remains, but the url member is absent and not an empty string.
        EXPECT_FALSE(slot.contains("url")) << slot;
      } else {
        ASSERT_TRUE(slot.contains("url")) << slot;
        EXPECT_NE(slot["url"].get<std::string>().find(c.url_part), std::string::npos) << slot;
      }
      EXPECT_EQ(StoredWall(id), "NULL");  // the default is never stored
    }
  }

  // Unknown sessions, and viewers may read.
  EXPECT_EQ(Wall(424242).status, 404);
  EXPECT_EQ(Err(Wall(424242)), "not found");
  const int64_t id = Session(lab, "pending");
  // A viewer may read the wall, while the next test shows the same role refused with 403 when
  // writing it.
  EXPECT_EQ(Get(LessonPath(id, "/display-state"), SeedStaff("wall_viewer", "viewer")).status, 200);
}

TEST_F(DisplayWallApi, LayoutsAreNormalisedStoredAndPushed) {
  const int64_t lab = SeedLab(Store(), "大屏室");
  const std::string term = RegisterSeatTerminal(Store(), lab, "01", "wall");
  // The terminal belongs to the lab of the sessions below and connects before the first layout is
  // sent, so that no push is missed.
  auto ws = ConnectTerminal(Srv().Port(), term);
  // Slot numbers 9, 7 and none at all: the server numbers the slots by position, so what is sent
  // here must not survive.
  const json five = json::array({{{"slot", 9}, {"source_type", "video_url"}, {"url", "http://v/1"}},
                                 {{"slot", 7}, {"source_type", "video_url"}, {"label", "二"}},
                                 {{"source_type", "video_url"}},
                                 {{"source_type", "video_url"}},
                                 {{"source_type", "custom"}, {"label", "五"}}});
  struct Case {
    // Held as json so that null can stand for a layout that is not sent.
    json layout;
    size_t kept;
    const char* stored_layout;
  };
  // The layout sets how many of the five slots stay: two for "dual", three for "triple", and all
  // five for "octa", which has room to spare. Names are matched exactly, so "Quad" and " quad"
  // become "single" with one slot, as does a missing layout.
  const Case cases[] = {
      {"dual", 2, "dual"}, {"Quad", 1, "single"},   {" quad", 1, "single"},
      {"octa", 5, "octa"}, {"triple", 3, "triple"}, {nullptr, 1, "single"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.dump());
    const int64_t id = Session(lab, "running");
    json body = {{"slots", five}};
    if (!c.layout.is_null()) body["layout"] = c.layout;
    HttpResult r = PutWall(id, body);
    ASSERT_EQ(r.status, 200) << r.body;
    const json doc = r.Json();
    EXPECT_EQ(doc["session_id"], id);
    EXPECT_EQ(doc["layout"], c.stored_layout);
    ASSERT_EQ(doc["slots"].size(), c.kept);
    // The slots kept are the first ones, in the order sent. Apart from the number they must equal
    // what was sent, so a member added by the server would fail here too.
    for (size_t i = 0; i < c.kept; ++i) {
      json want = five[i];
      want["slot"] = i;
      EXPECT_EQ(doc["slots"][i], want);
    }
    // The answer, the stored row and a later read must be the same document. The time is part of
    // it, so a read does not renew updated_at.
    EXPECT_EQ(json::parse(StoredWall(id)), doc);
    EXPECT_EQ(Wall(id).Json(), doc);
    // The room is told with the whole document.
    EXPECT_EQ(ws->ReadType("display.layout_updated")["payload"], doc);
    // The event names the layout as stored, not as asked for: a request for "Quad" is recorded as
    // "single".
    std::vector<json> ev = SessionEvents(id, "display_layout_updated", true);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0],
              (json{{"layout", c.stored_layout}, {"status", "running"}, {"__actor", teacher_id_}}));
  }

  // A pending session takes the layout without a push; a finished one refuses.
  const int64_t pending = Session(lab, "pending");
  // Of the five slots "pip" keeps two.
  HttpResult r = PutWall(pending, {{"layout", "pip"}, {"slots", five}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["slots"].size(), 2u);
  EXPECT_EQ(SessionEvents(pending, "display_layout_updated", true)[0]["status"], "pending");
  const int64_t finished = Session(lab, "finished");
  r = PutWall(finished, {{"layout", "pip"}, {"slots", five}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not pending or running");
  // The refusal comes before anything is written: neither the row nor the event log shows a trace
  // of it.
  EXPECT_EQ(StoredWall(finished), "NULL");
  EXPECT_TRUE(SessionEvents(finished, "display_layout_updated", true).empty());

  // Without slots the stored list is null and reads answer the default again.
  const int64_t id = Session(lab, "running");
  // A full layout is stored first, so that the null list afterwards is seen to replace it and not
  // just to be missing.
  ASSERT_EQ(PutWall(id, {{"layout", "quad"}, {"slots", five}}).status, 200);
  r = PutWall(id, {{"layout", "quad"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Json()["slots"].is_null());
  EXPECT_TRUE(json::parse(StoredWall(id))["slots"].is_null());
  // A stored document with null slots counts as no layout. This session has neither plan nor
  // experiment, so the default has the label for no video.
  r = Wall(id);
  ASSERT_EQ(r.Json()["slots"].size(), 1u);
  EXPECT_EQ(r.Json()["slots"][0]["label"], "教案/演示视频");

  // Refusals.
  EXPECT_EQ(PutWall(424242, {{"layout", "dual"}}).status, 404);
  // Sent as text, since a json value could not hold this broken body.
  r = SendRaw("PUT", LessonPath(id, "/display-state"), "{", "application/json", teacher_);
  EXPECT_EQ(r.status, 400);
  r = PutWall(id, {{"slots", "two"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_FALSE(Err(r).empty());
  r = PutWall(id, json::parse(R"({"slots":[{"seat_id":"x"}]})"));
  EXPECT_EQ(r.status, 400);
  // A layout of the wrong type is refused, whereas an unknown name is accepted and becomes
  // "single".
  EXPECT_EQ(PutWall(id, {{"layout", 3}}).status, 400);
  EXPECT_EQ(Put(LessonPath(id, "/display-state"), {{"layout", "dual"}},
                SeedStaff("wall_viewer2", "viewer"))
                .status,
            403);
}

TEST_F(DisplayWallApi, StreamLinksAreFilledWhileTheSessionRuns) {
  const int64_t lab = SeedLab(Store(), "大屏室");
  // The address contains seat and role, so each camera has its own. Which roles a seat has decides
  // what the slots below can show.
  auto source = [&](int64_t seat_id, const std::string& role) {
    Db().Exec(
        "INSERT INTO seat_video_sources (seat_id, role, source_type, rtsp_url,"
        " record_owner, enabled) VALUES ($1, $2, 'rtsp', $3, 'server', true)",
        seat_id, role, "rtsp://cam.test/" + std::to_string(seat_id) + "/" + role);
  };
  // Seat 11 has a side camera alone, to test what replaces a missing one. Seat 12 has two cameras,
  // so that the choice for an empty role means something.
  const int64_t side_only = SeedSeat(Store(), lab, "11");
  source(side_only, "side");
  const int64_t with_top = SeedSeat(Store(), lab, "12");
  source(with_top, "top");
  source(with_top, "microscope");

  // Six slots, one for each way a link is or is not filled. They are sent under "octa" so that
  // none is cut off.
  const json slots = json::array({
      {{"source_type", "teacher_rtsp"}, {"label", "教师"}, {"url", "http://old"}},
      {{"source_type", "seat_rtsp"}, {"seat_id", side_only}, {"role", "microscope"}},
      {{"source_type", "seat_rtsp"}, {"seat_id", with_top}, {"seat_no", "12"}},
      {{"source_type", "seat_rtsp"}, {"role", "top"}},  // no seat: left as sent
      {{"source_type", "teacher_rtsp"}, {"stream_name", "teacher_desktop"}},
      {{"source_type", "seat_rtsp"}, {"seat_id", side_only}, {"role", "front"}},  // no such camera
  });

  const int64_t id = Session(lab, "running");
  HttpResult r = PutWall(id, {{"layout", "octa"}, {"slots", slots}});
  ASSERT_EQ(r.status, 200) << r.body;
  json got = r.Json()["slots"];
  ASSERT_EQ(got.size(), 6u);
  // A teacher slot without a stream name gets one made from the session id, for example
  // "teacher_7" for session 7.
  const std::string teacher = "teacher_" + std::to_string(id);
  // The outdated address sent with the slot is replaced, and the second link is the first with
  // "&mode=webrtc" added.
  EXPECT_EQ(got[0], (json{{"slot", 0},
                          {"source_type", "teacher_rtsp"},
                          {"label", "教师"},
                          {"url", Playback(teacher)},
                          {"webrtc_url", Playback(teacher) + "&mode=webrtc"},
                          {"stream_name", teacher}}));
  // The missing microscope camera gives way to the side camera.
  EXPECT_EQ(got[1]["role"], "side");
  // The full name is taken from the answer, as just its "_side" part is fixed here. The links must
  // then be built from that same name.
  const std::string side_stream = got[1]["stream_name"];
  EXPECT_NE(side_stream.find("_side"), std::string::npos) << got[1];
  EXPECT_EQ(got[1]["url"], Playback(side_stream));
  EXPECT_EQ(got[1]["webrtc_url"], Playback(side_stream) + "&mode=webrtc");
  // An empty role shows the top camera and stays empty.
  EXPECT_FALSE(got[2].contains("role")) << got[2];
  // Seat 12 also has a microscope, so finding "_top" shows that an empty role chooses the top
  // camera.
  const std::string top_stream = got[2]["stream_name"];
  EXPECT_NE(top_stream.find("_top"), std::string::npos) << got[2];
  EXPECT_EQ(got[2]["url"], Playback(top_stream));
  EXPECT_EQ(got[2]["seat_no"], "12");
  EXPECT_EQ(got[3], (json{{"slot", 3}, {"source_type", "seat_rtsp"}, {"role", "top"}}));
  // A stream name sent by the client is kept and not replaced by the session's own; the links
  // follow it.
  EXPECT_EQ(got[4]["stream_name"], "teacher_desktop");
  EXPECT_EQ(got[4]["url"], Playback("teacher_desktop"));
  // The side camera stands in for a missing microscope but not for "front": this slot comes back
  // with nothing but its number added.
  EXPECT_EQ(
      got[5],
      (json{{"slot", 5}, {"source_type", "seat_rtsp"}, {"seat_id", side_only}, {"role", "front"}}));
  // The filled links are stored with the document.
  EXPECT_EQ(json::parse(StoredWall(id))["slots"], got);

  // A pending session's slots are answered as stored.
  const int64_t pending = Session(lab, "pending");
  // The same slots as before, so the session's status is what makes the difference: the old
  // address and the role "microscope" stay.
  r = PutWall(pending, {{"layout", "octa"}, {"slots", slots}});
  ASSERT_EQ(r.status, 200) << r.body;
  got = r.Json()["slots"];
  EXPECT_EQ(
      got[0],
      (json{
          {"slot", 0}, {"source_type", "teacher_rtsp"}, {"label", "教师"}, {"url", "http://old"}}));
  EXPECT_EQ(got[1], (json{{"slot", 1},
                          {"source_type", "seat_rtsp"},
                          {"seat_id", side_only},
                          {"role", "microscope"}}));
  EXPECT_EQ(Wall(pending).Json()["slots"], got);
  // Once it runs, a read fills them.
  Db().Exec("UPDATE sessions SET status = 'running' WHERE id = $1", pending);
  // Nothing new was sent. The same stored document now gets its links and the side camera at
  // reading, because the status has changed.
  got = Wall(pending).Json()["slots"];
  EXPECT_EQ(got[0]["stream_name"], "teacher_" + std::to_string(pending));
  EXPECT_EQ(got[1]["role"], "side");
}

TEST_F(DisplayWallApi, AVideoGoesIntoTheSecondSlot) {
  const int64_t lab = SeedLab(Store(), "大屏室");
  const std::string term = RegisterSeatTerminal(Store(), lab, "01", "wallsync");
  // Connected before the first sync, so that its push is received.
  auto ws = ConnectTerminal(Srv().Port(), term);
  const int64_t plan = Plan();

  // Into the default document: the lesson's video stays at position 0.
  const int64_t id = Session(lab, "running", plan, 1);
  // The label is trimmed before it is stored: "  片段  " becomes "片段".
  HttpResult r = SyncVideo(id, {{"url", "http://cdn.example/clip.mp4"}, {"label", "  片段  "}});
  ASSERT_EQ(r.status, 200) << r.body;
  json doc = r.Json();
  // The layout name stays "single" although the document now has two slots: a sync does not cut
  // the list to the layout's size as a PUT does.
  EXPECT_EQ(doc["layout"], "single");
  EXPECT_EQ(
      doc["slots"],
      json::parse(
          R"([{"slot":0,"source_type":"video_url","label":"第一节","url":"http://cdn.example/one.mp4"},
                            {"slot":1,"source_type":"video_url","label":"片段","url":"http://cdn.example/clip.mp4"}])"));
  // The sync stores the whole document, so the default's slot, which was just computed until now,
  // becomes part of the saved wall.
  EXPECT_EQ(json::parse(StoredWall(id)), doc);
  EXPECT_EQ(ws->ReadType("display.layout_updated")["payload"], doc);
  EXPECT_TRUE(SessionEvents(id, "display_layout_updated", true).empty());  // no event for a sync

  // A stored "quad" keeps its other slots; a blank label takes the default.
  const json quad = json::array({{{"source_type", "video_url"}, {"label", "甲"}},
                                 {{"source_type", "seat_rtsp"}, {"seat_id", 5}, {"role", "top"}},
                                 {{"source_type", "video_url"}, {"label", "丙"}},
                                 {{"source_type", "video_url"}, {"label", "丁"}}});
  ASSERT_EQ(PutWall(id, {{"layout", "quad"}, {"slots", quad}}).status, 200);
  r = SyncVideo(id, {{"url", "http://cdn.example/next.mp4"}, {"label", " "}});
  ASSERT_EQ(r.status, 200) << r.body;
  doc = r.Json();
  EXPECT_EQ(doc["layout"], "quad");
  ASSERT_EQ(doc["slots"].size(), 4u);
  // Position 1 held a seat camera. The slot is replaced as a whole, so neither seat_id nor role is
  // left from it.
  EXPECT_EQ(doc["slots"][1], (json{{"slot", 1},
                                   {"source_type", "video_url"},
                                   {"label", "教案/演示视频"},
                                   {"url", "http://cdn.example/next.mp4"}}));
  // The neighbours on both sides keep their places, so the video replaces a slot and does not push
  // the others along.
  EXPECT_EQ(doc["slots"][0]["label"], "甲");
  EXPECT_EQ(doc["slots"][3]["label"], "丁");

  // Refusals: no link, a session that does not run, an unknown one.
  r = SyncVideo(id, {{"label", "x"}});
  EXPECT_EQ(r.status, 400);
  // The message must name the missing field; the rest of its wording is left open.
  EXPECT_NE(Err(r).find("'url'"), std::string::npos) << r.body;
  // A layout may be prepared for a pending session, but a video can be synced just while the
  // session runs.
  const int64_t pending = Session(lab, "pending");
  r = SyncVideo(pending, {{"url", "http://cdn.example/x.mp4"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not running");
  // The refused sync did not store the default document either.
  EXPECT_EQ(StoredWall(pending), "NULL");
  EXPECT_EQ(SyncVideo(424242, {{"url", "http://cdn.example/x.mp4"}}).status, 404);
}

}  // namespace
}  // namespace orvella::testing
