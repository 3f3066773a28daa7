// Lesson file dispatch through the running server: a teacher stages files (uploaded into the
// object store, or taken over from the lesson's teaching assets), sends them to the online
// terminals of chosen seats, and the terminals receive "device.file_dispatch" on their websocket,
// fetch the files by their links, verify them and report their progress.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/statement_fault.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class FileDispatch : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("dispatch_viewer", "viewer");
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
  }
  static void TearDownTestSuite() {
    StopServer();
    delete s3_;
    s3_ = nullptr;
  }

  static std::string Token(const std::string& id) { return "tok-" + id; }
  static httpclient::Headers As(const std::string& id) {
    return {{"X-Device-ID", id}, {"Authorization", "Bearer " + Token(id)}};
  }
  static WsClient::Headers WsAs(const std::string& id) {
    return {{"X-Device-ID", id}, {"Authorization", "Bearer " + Token(id)}};
  }

  static std::string DispatchPath(int64_t id, const std::string& rest = "") {
    return LessonPath(id, "/file-dispatch" + rest);
  }

  // A lesson, running unless told otherwise, in a new room whose seats each hold a registered
  // terminal that is not online.
  static Classroom MakeRoom(const std::string& tag, const std::vector<std::string>& seat_nos,
                            const std::string& status = "running") {
    Classroom room = MakeClassroom({.name = "室" + tag,
                                    .seat_nos = seat_nos,
                                    .prefix = "fd",
                                    .experiment = ExperimentSeed{.name = "单摆"},
                                    .status = status});
    for (const std::string& id : room.devices) Redis().Del("device:online:" + id);
    return room;
  }
  static void Connect(WsClient& ws, const std::string& id) {
    ASSERT_TRUE(ws.Connect(Srv().Port(), "/api/v1/device/ws", WsAs(id)));
    ASSERT_EQ(ws.ReadJSON()["type"], "connected");
  }
  static HttpResult Init(int64_t session, const std::string& name, int64_t size) {
    return Post(
        DispatchPath(session, "/upload/init"),
        {{"content_type", "application/octet-stream"}, {"file_name", name}, {"size_bytes", size}},
        teacher_);
  }
  // The bytes through the slot's presigned PUT, with the type the slot was signed for.
  static void PutTo(const json& slot, const std::string& bytes) {
    httpclient::Request put;
    put.method = "PUT";
    put.url = slot["upload_url"];
    put.headers = {{"Content-Type", slot["content_type"].get<std::string>()}};
    put.body = bytes;
    httpclient::Response r = httpclient::Do(put);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Uploads and stages a file; its staged view.
  static json Stage(int64_t session, const std::string& name, const std::string& bytes) {
    HttpResult slot = Init(session, name, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(slot.status, 200) << slot.body;
    PutTo(slot.Json(), bytes);
    HttpResult done = Post(DispatchPath(session, "/upload/complete"),
                           {{"upload_id", slot.Json()["upload_id"]},
                            {"object_key", slot.Json()["object_key"]},
                            {"file_name", name},
                            {"size_bytes", bytes.size()}},
                           teacher_);
    EXPECT_EQ(done.status, 200) << done.body;
    return done.Json();
  }
  static std::string Fetch(const std::string& url) {
    httpclient::Request get;
    get.url = url;
    httpclient::Response r = httpclient::Do(get);
    EXPECT_EQ(r.status, 200);
    return r.body;
  }

  static inline httpclient::Headers viewer_;
  static inline s3::Client* s3_ = nullptr;
};

TEST_F(FileDispatch, UploadStagesTheStoredObject) {
  const Classroom room = MakeRoom("up", {"01"});
  const int64_t id = room.session;

  // Slots: the key keeps the extension's case; no extension gives ".bin"; 50 MiB at most.
  // Any file may be dispatched: one of no media kind is signed as application/octet-stream.
  const struct {
    std::string name;
    std::string suffix;
    std::string type;  // signed and told
  } keys[] = {{"Setup.EXE", ".EXE", "application/octet-stream"},
              {"README", ".bin", "application/octet-stream"},
              {"dir.v2/notes", ".bin", "application/octet-stream"},
              {"a\\b.c\\d", ".bin", "application/octet-stream"},
              {"page.html", ".html", "application/octet-stream"},
              {"lab.PDF", ".PDF", "application/pdf"},
              {"clip.mov", ".mov", "video/quicktime"}};
  for (const auto& k : keys) {
    HttpResult r = Init(id, k.name, 10);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string key = r.Json()["object_key"];
    const std::string upload_id = r.Json()["upload_id"];
    EXPECT_EQ(key, "lessons/" + std::to_string(id) + "/dispatch/" + upload_id + k.suffix);
    EXPECT_EQ(r.Json()["bucket"], "videos");
    EXPECT_TRUE(r.Json().contains("expires_at"));
    EXPECT_EQ(r.Json()["content_type"], k.type) << k.name;
  }
  // A declared type of a media kind is the one signed.
  HttpResult declared = Post(DispatchPath(id, "/upload/init"),
                             {{"content_type", "image/png"}, {"file_name", "photo"}}, teacher_);
  ASSERT_EQ(declared.status, 200) << declared.body;
  EXPECT_EQ(declared.Json()["content_type"], "image/png");
  EXPECT_EQ(Init(id, "big.zip", 52428800).status, 200);
  HttpResult big = Init(id, "big.zip", 52428801);
  EXPECT_EQ(big.status, 400);
  EXPECT_EQ(Err(big), "file exceeds 50 MB limit");
  EXPECT_EQ(Init(id + 100000, "a.pdf", 1).status, 404);
  EXPECT_EQ(Post(DispatchPath(id, "/upload/init"), {{"file_name", "a"}}, teacher_).status, 400);
  EXPECT_EQ(Init(id, "a.pdf", 1).status, 200);
  EXPECT_EQ(
      Post(DispatchPath(id, "/upload/init"), {{"content_type", "x"}, {"file_name", "a"}}, viewer_)
          .status,
      403);

  // Completion reads the object: real size, MD5 in any case, SHA-256.
  const std::string bytes = "dispatch-bytes-0123456789";
  HttpResult slot = Init(id, "lab.pdf", static_cast<int64_t>(bytes.size()));
  PutTo(slot.Json(), bytes);
  const std::string key = slot.Json()["object_key"];
  auto complete = [&](json extra) {
    json body = {
        {"upload_id", slot.Json()["upload_id"]}, {"object_key", key}, {"file_name", "lab.pdf"}};
    body.update(extra);
    return Post(DispatchPath(id, "/upload/complete"), body, teacher_);
  };
  const std::string other_key = "lessons/" + std::to_string(id + 1) + "/dispatch/x.pdf";
  const std::string climb = "lessons/" + std::to_string(id) + "/dispatch/../x.pdf";
  const struct {
    json extra;
    std::string error;
  } refusals[] = {
      {{{"md5", std::string(32, '0')}}, "md5 mismatch"},
      {{{"size_bytes", bytes.size() + 1}}, "size mismatch"},
      {{{"size_bytes", 52428801}}, "file exceeds size limit"},
      {{{"object_key", other_key}}, "invalid object_key for session"},
      {{{"object_key", climb}}, "invalid object_key for session"},
  };
  for (const auto& t : refusals) {
    SCOPED_TRACE(t.extra.dump());
    HttpResult r = complete(t.extra);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Err(r), t.error);
  }
  HttpResult missing =
      complete({{"object_key", "lessons/" + std::to_string(id) + "/dispatch/none"}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(Err(missing).rfind("read object: ", 0), 0u) << missing.body;

  std::string md5 = crypto::Md5Hex(bytes);
  for (auto& ch : md5) ch = static_cast<char>(toupper(ch));
  HttpResult ok = complete({{"md5", md5}, {"content_type", ""}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  json staged = ok.Json();
  EXPECT_EQ(staged["session_id"], id);
  EXPECT_EQ(staged["object_key"], key);
  EXPECT_EQ(staged["content_type"], "application/octet-stream");
  EXPECT_EQ(staged["md5"], crypto::Md5Hex(bytes));
  EXPECT_EQ(staged["sha256"], crypto::Sha256Hex(bytes));
  EXPECT_EQ(staged["size_bytes"], bytes.size());
  EXPECT_TRUE(staged["created_at"].is_number_integer());

  HttpResult list = Get(DispatchPath(id, "/staged"), viewer_);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.Json()["items"][0]["id"], staged["id"]);
  EXPECT_EQ(Get(DispatchPath(id + 100000, "/staged")).Json()["items"], json::array());

  // A lesson that is not running stages nothing, though its slot was handed out.
  const int64_t pending = MakeRoom("up2", {}, "pending").session;
  HttpResult pslot = Init(pending, "a.pdf", 3);
  ASSERT_EQ(pslot.status, 200);
  HttpResult pdone =
      Post(DispatchPath(pending, "/upload/complete"),
           {{"upload_id", "u"}, {"object_key", pslot.Json()["object_key"]}, {"file_name", "a.pdf"}},
           teacher_);
  EXPECT_EQ(pdone.status, 400);
  EXPECT_EQ(Err(pdone), "session is not running");
}

TEST_F(FileDispatch, TaskReachesOnlineTerminalsOverTheWebsocket) {
  const Classroom room = MakeRoom("ws", {"01", "02", "03"});
  const int64_t id = room.session;
  WsClient t1, t2;
  Connect(t1, room.devices[0]);
  Connect(t2, room.devices[1]);  // the terminal of seat 03 stays offline

  const std::string pdf = "pdf-bytes", tool = "MZ-tool-bytes";
  const json a = Stage(id, "guide.pdf", pdf);
  const json b = Stage(id, "Tool.EXE", tool);

  // Refusals, in the order they are checked.
  const struct {
    json body;
    int status;
    std::string error;
  } refusals[] = {
      {{{"staged_file_ids", json::array()}},
       400,
       "Key: 'staged_file_ids' Error:Field validation for 'staged_file_ids' failed on the 'min' "
       "tag"},
      {{{"staged_file_ids", {a["id"]}}, {"post_action", "RUN"}}, 400, "invalid post_action"},
      {{{"staged_file_ids", {a["id"], a["id"]}}}, 400, "some staged files not found"},
      {{{"staged_file_ids", {a["id"], b["id"]}}, {"post_action", " run "}},
       400,
       "run action not allowed for file: guide.pdf"},
      {{{"staged_file_ids", {a["id"]}}, {"target_seat_nos", {"03"}}}, 400, "no target devices"},
  };
  for (const auto& t : refusals) {
    SCOPED_TRACE(t.body.dump());
    HttpResult r = Post(DispatchPath(id), t.body, teacher_);
    EXPECT_EQ(r.status, t.status) << r.body;
    EXPECT_EQ(Err(r), t.error);
  }
  EXPECT_EQ(Get(DispatchPath(id)).Json()["items"], json::array());

  HttpResult r =
      Post(DispatchPath(id),
           {{"staged_file_ids", {b["id"], a["id"]}}, {"target_seat_nos", {" 01", "02", "", "01"}}},
           teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  json reply = r.Json();
  EXPECT_EQ(reply["push"], json({{"sent", 2}, {"online", 2}}));
  const json task = reply["task"];
  const int64_t task_id = task["id"];
  EXPECT_EQ(task["title"], "课堂文件下发");
  EXPECT_EQ(task["post_action"], "open_in_app");
  EXPECT_EQ(task["target_seat_nos"], json({"01", "02"}));
  EXPECT_EQ(task["files_count"], 2);
  EXPECT_EQ(task["targets_count"], 2);
  EXPECT_EQ(task["deliveries_total"], 4);
  EXPECT_EQ(task["files"][0]["file_name"], "guide.pdf");  // ascending staged ID
  EXPECT_EQ(task["files"][1]["sort_order"], 1);
  ASSERT_EQ(task["deliveries"].size(), 4u);

  // Each online terminal receives its files with links that fetch the very bytes.
  for (WsClient* ws : {&t1, &t2}) {
    json m = ws->ReadType("device.file_dispatch");
    ASSERT_FALSE(m.is_null()) << "no device.file_dispatch";
    const json& p = m["payload"];
    EXPECT_EQ(p["task_id"], task_id);
    EXPECT_EQ(p["post_action"], "open_in_app");
    ASSERT_EQ(p["files"].size(), 2u);
    EXPECT_EQ(p["files"][0]["file_name"], "guide.pdf");
    EXPECT_EQ(p["files"][0]["md5"], crypto::Md5Hex(pdf));
    EXPECT_EQ(p["files"][1]["sha256"], crypto::Sha256Hex(tool));
    EXPECT_EQ(p["files"][1]["size_bytes"], tool.size());
    EXPECT_EQ(Fetch(p["files"][0]["download_url"]), pdf);
    EXPECT_EQ(Fetch(p["files"][1]["download_url"]), tool);
  }
  json detail = Get(DispatchPath(id, "/" + std::to_string(task_id)), viewer_).Json();
  for (const auto& d : detail["deliveries"]) EXPECT_EQ(d["status"], "notified");
  EXPECT_EQ(Get(DispatchPath(id + 1, "/" + std::to_string(task_id))).status, 404);
  EXPECT_EQ(Get(DispatchPath(id, "/abc")).status, 404);
  EXPECT_EQ(Get(DispatchPath(id)).Json()["items"][0]["id"], task_id);
  HttpResult wl = Get(DispatchPath(id, "/run-whitelist"), viewer_);
  ASSERT_EQ(wl.status, 200) << wl.body;
  EXPECT_EQ(wl.Json(), json({{"extensions", {".exe", ".bat", ".cmd", ".msi"}}}));
  // The event, with the actor.
  bool logged = false;
  const json events = Get("/api/v1/lessons/" + std::to_string(id) + "/events").Json();
  for (const auto& e : events["items"]) {
    if (e["event_type"] != "file_dispatch") continue;
    logged = true;
    EXPECT_EQ(e["payload_json"], json({{"task_id", task_id}, {"files", 2}, {"targets", 2}}));
    EXPECT_EQ(e["actor_user_id"], teacher_id_);
  }
  EXPECT_TRUE(logged);

  // A "run" task: the whitelisted file only, with its digest; blanks around the action.
  HttpResult run = Post(
      DispatchPath(id),
      {{"staged_file_ids", {b["id"]}}, {"post_action", " run "}, {"title", " 安装 "}}, teacher_);
  ASSERT_EQ(run.status, 201) << run.body;
  EXPECT_EQ(run.Json()["task"]["title"], "安装");
  EXPECT_EQ(run.Json()["task"]["target_seat_nos"], nullptr);
  EXPECT_EQ(run.Json()["task"]["files"][0]["sha256"], crypto::Sha256Hex(tool));
  json m = t1.ReadType("device.file_dispatch");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["post_action"], "run");
  EXPECT_EQ(m["payload"]["files"][0]["sha256"], crypto::Sha256Hex(tool));

  // A staged file a task uses stays; an unused upload goes with its object.
  const json spare = Stage(id, "spare.txt", "spare");
  HttpResult del =
      Delete(DispatchPath(id, "/staged/" + std::to_string(a["id"].get<int64_t>())), teacher_);
  EXPECT_EQ(del.status, 409) << del.body;
  EXPECT_EQ(Err(del), "staged file is used by a dispatch task");
  EXPECT_EQ(Delete(DispatchPath(id + 1, "/staged/" + std::to_string(spare["id"].get<int64_t>())),
                   teacher_)
                .status,
            404);
  del = Delete(DispatchPath(id, "/staged/" + std::to_string(spare["id"].get<int64_t>())), teacher_);
  ASSERT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(del.Json(), json({{"ok", true}, {"id", spare["id"]}}));
  EXPECT_THROW(s3_->StatObject("videos", spare["object_key"]), s3::Error);
}

TEST_F(FileDispatch, TerminalsListFetchAndReport) {
  const Classroom room = MakeRoom("term", {"01", "02"});
  const int64_t id = room.session;
  const std::string me = room.devices[0], other = room.devices[1];
  // Present without a websocket: the task is made, nothing is pushed.
  for (const auto& d : room.devices)
    Redis().Set("device:online:" + d, "1", std::chrono::seconds(60));
  const json f = Stage(id, "sheet.pdf", "sheet");
  HttpResult r =
      Post(DispatchPath(id), {{"staged_file_ids", {f["id"]}}, {"post_action", "reveal"}}, teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["push"], json({{"sent", 0}, {"online", 2}}));
  const int64_t task_id = r.Json()["task"]["id"];
  int64_t mine = 0, theirs = 0;
  const json created = r.Json();
  for (const auto& d : created["task"]["deliveries"]) {
    (d["device_id"] == me ? mine : theirs) = d["id"];
    EXPECT_EQ(d["status"], "pending");
  }

  // Blank target seats alone go to every online terminal and read back as [].
  HttpResult blanks = Post(
      DispatchPath(id), {{"staged_file_ids", {f["id"]}}, {"target_seat_nos", {" ", ""}}}, teacher_);
  ASSERT_EQ(blanks.status, 201) << blanks.body;
  EXPECT_EQ(blanks.Json()["task"]["target_seat_nos"], json::array());
  EXPECT_EQ(blanks.Json()["task"]["deliveries_total"], 2);
  const int64_t blank_task = blanks.Json()["task"]["id"];

  HttpResult pending = Get("/api/v1/device/file-dispatch/pending", As(me));
  ASSERT_EQ(pending.status, 200) << pending.body;
  json items = pending.Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  if (items[0]["task_id"] != task_id) std::swap(items[0], items[1]);
  EXPECT_EQ(items[0]["task_id"], task_id);
  EXPECT_EQ(items[1]["task_id"], blank_task);
  EXPECT_EQ(items[0]["post_action"], "reveal");
  EXPECT_EQ(items[0]["files"][0]["delivery_id"], mine);
  EXPECT_EQ(Fetch(items[0]["files"][0]["download_url"]), "sheet");

  const std::string url = "/api/v1/device/file-dispatch/deliveries/";
  HttpResult fresh = Get(url + std::to_string(mine) + "/url", As(me));
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(fresh.Json()["md5"], crypto::Md5Hex("sheet"));
  EXPECT_EQ(fresh.Json()["bytes_received"], 0);
  EXPECT_EQ(Fetch(fresh.Json()["download_url"]), "sheet");
  EXPECT_EQ(Err(Get(url + std::to_string(theirs) + "/url", As(me))), "not your delivery");
  EXPECT_EQ(Get(url + "abc/url", As(me)).status, 404);

  auto ack = [&](int64_t delivery, json body) {
    return Post(url + std::to_string(delivery) + "/ack", body, As(me));
  };
  for (const char* bad : {"pending", "notified", "Downloaded", " opened"}) {
    HttpResult a = ack(mine, {{"status", bad}});
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_EQ(Err(a), "invalid status");
  }
  EXPECT_EQ(ack(theirs, {{"status", "opened"}}).status, 404);
  EXPECT_EQ(Post(url + "abc/ack", {{"status", "opened"}}, As(me)).status, 404);
  HttpResult ok = ack(mine, {{"status", "downloading"}, {"bytes_received", 3}});
  EXPECT_EQ(ok.Json(), json({{"ok", true}}));
  EXPECT_EQ(Get(url + std::to_string(mine) + "/url", As(me)).Json()["bytes_received"], 3);
  ASSERT_EQ(ack(mine, {{"status", "opened"}}).status, 200);
  json left = Get("/api/v1/device/file-dispatch/pending", As(me)).Json()["items"];
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["task_id"], blank_task);
  // Downloading again after opening brings it back.
  ASSERT_EQ(ack(mine, {{"status", "downloading"}}).status, 200);
  EXPECT_EQ(Get("/api/v1/device/file-dispatch/pending", As(me)).Json()["items"].size(), 2u);

  // A failure is retried by the teacher.
  ASSERT_EQ(ack(mine, {{"status", "failed"}, {"error_message", "disk full"}}).status, 200);
  json detail = Get(DispatchPath(id, "/" + std::to_string(task_id))).Json();
  EXPECT_EQ(detail["deliveries_failed"], 1);
  WsClient ws;
  Connect(ws, me);
  HttpResult retry =
      Post(DispatchPath(id, "/" + std::to_string(task_id) + "/retry"), json::object(), teacher_);
  ASSERT_EQ(retry.status, 200) << retry.body;
  EXPECT_EQ(retry.Json()["retried"], 1);
  EXPECT_EQ(retry.Json()["push"]["sent"], 1);
  EXPECT_EQ(retry.Json()["task"]["deliveries_failed"], 0);
  json m = ws.ReadType("device.file_dispatch");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["files"][0]["delivery_id"], mine);
  EXPECT_EQ(
      Post(DispatchPath(id + 1, "/" + std::to_string(task_id) + "/retry"), json::object(), teacher_)
          .status,
      404);
  HttpResult again =
      Post(DispatchPath(id, "/" + std::to_string(task_id) + "/retry"), json::object(), teacher_);
  EXPECT_EQ(again.Json()["retried"], 0);

  // Credentials: the whitelist needs none; the others refuse.
  HttpResult wl = Get("/api/v1/device/file-dispatch/run-whitelist", {});
  ASSERT_EQ(wl.status, 200);
  EXPECT_EQ(wl.Json()["extensions"], json({".exe", ".bat", ".cmd", ".msi"}));
  HttpResult none = Get("/api/v1/device/file-dispatch/pending", {});
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(Err(none), "missing device credentials");
  HttpResult wrong = Get("/api/v1/device/file-dispatch/pending",
                         {{"X-Device-ID", me}, {"Authorization", "Bearer nope"}});
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(Err(wrong), "invalid_token");
}

TEST_F(FileDispatch, TeachingAssetsAreStagedByTheirStoredObject) {
  const Classroom room = MakeRoom("ta", {"01"});
  const int64_t id = room.session;
  const std::string key = "lessons/" + std::to_string(id) + "/assets/u1.exe";
  const std::string body = "installer-bytes";
  s3_->PutObject("videos", key, body);
  const json assets = json::array({{{"id", "u1"},
                                    {"asset_type", "file"},
                                    {"file_name", "setup.exe"},
                                    {"object_key", key},
                                    {"bucket", "videos"},
                                    {"play_url", ""},
                                    {"size_bytes", 999},
                                    {"uploaded_at", 1}},
                                   {{"id", "gone"},
                                    {"asset_type", "pdf"},
                                    {"file_name", "x.pdf"},
                                    {"object_key", "lessons/0/assets/none.pdf"},
                                    {"bucket", "videos"},
                                    {"play_url", ""},
                                    {"uploaded_at", 1}}});
  Db().Exec("UPDATE sessions SET teaching_assets = $2 WHERE id = $1", id, assets.dump());

  HttpResult r = Post(DispatchPath(id, "/import-teaching-assets"),
                      {{"asset_ids", {" u1", "zz", "u1"}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], items[1]["id"]);
  EXPECT_EQ(items[0]["size_bytes"], body.size());  // the stored object's, not the list's
  EXPECT_EQ(items[0]["content_type"], "application/octet-stream");
  EXPECT_FALSE(items[0].contains("md5"));
  HttpResult again =
      Post(DispatchPath(id, "/import-teaching-assets"), {{"asset_ids", {"u1"}}}, teacher_);
  EXPECT_EQ(again.Json()["items"][0]["id"], items[0]["id"]);
  for (const json& ids : {json({"zz"}), json({"gone"})}) {
    HttpResult none =
        Post(DispatchPath(id, "/import-teaching-assets"), {{"asset_ids", ids}}, teacher_);
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(Err(none), "no teaching assets imported");
  }
  EXPECT_EQ(Err(Post(DispatchPath(id + 100000, "/import-teaching-assets"), {{"asset_ids", {"u1"}}},
                     teacher_)),
            "no teaching assets imported");

  // A "run" task computes the asset's digest before it goes out.
  WsClient ws;
  Connect(ws, room.devices[0]);
  HttpResult run = Post(DispatchPath(id),
                        {{"staged_file_ids", {items[0]["id"]}}, {"post_action", "run"}}, teacher_);
  ASSERT_EQ(run.status, 201) << run.body;
  json m = ws.ReadType("device.file_dispatch");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["files"][0]["sha256"], crypto::Sha256Hex(body));
  EXPECT_FALSE(m["payload"]["files"][0].contains("md5"));
  EXPECT_EQ(Fetch(m["payload"]["files"][0]["download_url"]), body);

  // An unused asset's staged row goes, its object stays.
  const std::string key2 = "lessons/" + std::to_string(id) + "/assets/u2.pdf";
  s3_->PutObject("videos", key2, "pdf");
  json more = assets;
  more.push_back({{"id", "u2"},
                  {"asset_type", "pdf"},
                  {"file_name", "u2.pdf"},
                  {"object_key", key2},
                  {"bucket", "videos"},
                  {"play_url", ""},
                  {"uploaded_at", 2}});
  Db().Exec("UPDATE sessions SET teaching_assets = $2 WHERE id = $1", id, more.dump());
  json u2 = Post(DispatchPath(id, "/import-teaching-assets"), {{"asset_ids", {"u2"}}}, teacher_)
                .Json()["items"][0];
  EXPECT_EQ(u2["content_type"], "application/pdf");
  ASSERT_EQ(Delete(DispatchPath(id, "/staged/" + std::to_string(u2["id"].get<int64_t>())), teacher_)
                .status,
            200);
  EXPECT_EQ(s3_->StatObject("videos", key2).size, 3);
}

TEST_F(FileDispatch, OnlyRunningLessonsWithOnlineTerminals) {
  const Classroom room = MakeRoom("off", {"01"});
  const int64_t id = room.session;
  const json f = Stage(id, "a.pdf", "a");
  HttpResult r = Post(DispatchPath(id), {{"staged_file_ids", {f["id"]}}}, teacher_);
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "no online target devices");
  const int64_t pending = MakeRoom("off2", {}, "pending").session;
  r = Post(DispatchPath(pending), {{"staged_file_ids", {f["id"]}}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not a running lesson");
  EXPECT_EQ(Post(DispatchPath(id + 100000), {{"staged_file_ids", {1}}}, teacher_).status, 404);
  EXPECT_EQ(Post(DispatchPath(id), {{"staged_file_ids", {f["id"]}}}, viewer_).status, 403);
}

TEST_F(FileDispatch, SlotKeysKeepOnlyPlainExtensions) {
  const Classroom room = MakeRoom("ext", {"01"});
  const int64_t id = room.session;
  // The key's extension is "." and 1 to 10 ASCII letters or digits from the name, else ".bin":
  // nothing else of the client's name reaches the key.
  const struct {
    std::string name;
    std::string suffix;
  } keys[] = {
      {"a.abcdefghij", ".abcdefghij"},
      {"Scan.Ex3", ".Ex3"},
      {"a.abcdefghijk", ".bin"},
      {"x." + std::string(300, 'a'), ".bin"},
      {"notes.p\ndf", ".bin"},
      {"evil.p?x=1", ".bin"},
      {"evil.p#x", ".bin"},
      {"clip.mp 4", ".bin"},
      {"名字.文档", ".bin"},
      {"x.p\xe2\x80\xae"
       "fdp",
       ".bin"},  // U+202E
      {"ends.", ".bin"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    HttpResult r = Init(id, k.name, 10);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string upload_id = r.Json()["upload_id"];
    EXPECT_EQ(r.Json()["object_key"],
              "lessons/" + std::to_string(id) + "/dispatch/" + upload_id + k.suffix);
  }

  // The staged row keeps the client's name; its object sits under the plain key.
  const json staged = Stage(id, "report.p\ndf", "bytes");
  const std::string key = staged["object_key"];
  EXPECT_EQ(staged["file_name"], "report.p\ndf");
  EXPECT_EQ(key.substr(key.size() - 4), ".bin");
  EXPECT_EQ(s3_->StatObject("videos", key).size, 5);
}

TEST_F(FileDispatch, ARetriedCompletionAnswersTheFirstRow) {
  const Classroom room = MakeRoom("again", {"01"});
  const int64_t id = room.session;
  auto staged_rows = [&](const std::string& key) {
    return Db()
        .QueryRow("SELECT count(*) FROM file_dispatch_staged_files WHERE object_key = $1", key)[0]
        .as<int64_t>();
  };
  auto upload = [&](const std::string& name, const std::string& bytes) {
    HttpResult slot = Init(id, name, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(slot.status, 200) << slot.body;
    PutTo(slot.Json(), bytes);
    return json{{"upload_id", slot.Json()["upload_id"]},
                {"object_key", slot.Json()["object_key"]},
                {"file_name", name},
                {"size_bytes", bytes.size()}};
  };

  // One after the other: the retry answers the row the first completion staged.
  const json body = upload("lab.pdf", "lab-bytes");
  HttpResult first = Post(DispatchPath(id, "/upload/complete"), body, teacher_);
  ASSERT_EQ(first.status, 200) << first.body;
  HttpResult retry = Post(DispatchPath(id, "/upload/complete"), body, teacher_);
  ASSERT_EQ(retry.status, 200) << retry.body;
  EXPECT_EQ(retry.Json(), first.Json());
  EXPECT_EQ(staged_rows(body["object_key"]), 1);

  // At the same moment: every completion answers the one row.
  const json racing = upload("race.pdf", "race-bytes");
  std::vector<HttpResult> replies(4);
  std::vector<std::thread> threads;
  for (auto& r : replies) {
    threads.emplace_back([&] { r = Post(DispatchPath(id, "/upload/complete"), racing, teacher_); });
  }
  for (auto& t : threads) t.join();
  for (const HttpResult& r : replies) {
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["id"], replies[0].Json()["id"]);
  }
  EXPECT_EQ(staged_rows(racing["object_key"]), 1);

  // Another session does not share the first one's slots.
  const int64_t other = MakeRoom("again2", {"01"}).session;
  HttpResult elsewhere = Post(DispatchPath(other, "/upload/complete"), body, teacher_);
  EXPECT_EQ(elsewhere.status, 400) << elsewhere.body;
  EXPECT_EQ(Err(elsewhere), "invalid object_key for session");
  EXPECT_EQ(Get(DispatchPath(id, "/staged")).Json()["items"].size(), 2u);
}

TEST_F(FileDispatch, AnObjectGoesWithTheLastRowThatNamesIt) {
  const Classroom room = MakeRoom("twin", {"01"});
  const int64_t id = room.session;
  const std::string me = room.devices[0];
  Redis().Set("device:online:" + me, "1", std::chrono::seconds(60));
  // A second row of the same object, as completions staged them before they were kept once per
  // upload slot.
  auto twin = [&](const json& staged) {
    return Db()
        .QueryRow(
            "INSERT INTO file_dispatch_staged_files (session_id, file_name, content_type,"
            " object_key, bucket, md5, sha256, size_bytes)"
            " SELECT session_id, file_name, content_type, object_key, bucket, md5, sha256,"
            " size_bytes FROM file_dispatch_staged_files WHERE id = $1 RETURNING id",
            staged["id"].get<int64_t>())[0]
        .as<int64_t>();
  };
  auto remove = [&](int64_t staged_id) {
    return Delete(DispatchPath(id, "/staged/" + std::to_string(staged_id)), teacher_);
  };

  // A task sends one row; deleting its twin keeps the object the terminal still fetches.
  const json sent = Stage(id, "sheet.pdf", "sheet");
  const int64_t sent_twin = twin(sent);
  HttpResult task = Post(DispatchPath(id), {{"staged_file_ids", {sent["id"]}}}, teacher_);
  ASSERT_EQ(task.status, 201) << task.body;
  HttpResult del = remove(sent_twin);
  ASSERT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(del.Json(), json({{"ok", true}, {"id", sent_twin}}));
  EXPECT_EQ(s3_->StatObject("videos", sent["object_key"]).size, 5);
  const json pending = Get("/api/v1/device/file-dispatch/pending", As(me)).Json()["items"];
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(Fetch(pending[0]["files"][0]["download_url"]), "sheet");

  // Without a task: the object stays while a row names it and goes with the last one.
  const json spare = Stage(id, "spare.txt", "spare");
  const int64_t spare_twin = twin(spare);
  ASSERT_EQ(remove(spare["id"]).status, 200);
  EXPECT_EQ(s3_->StatObject("videos", spare["object_key"]).size, 5);
  ASSERT_EQ(remove(spare_twin).status, 200);
  EXPECT_THROW(s3_->StatObject("videos", spare["object_key"]), s3::Error);
}

TEST_F(FileDispatch, StoreFailuresAreTheRoutesFailure) {
  const Classroom room = MakeRoom("fault", {"01"});
  const int64_t id = room.session;
  Redis().Set("device:online:" + room.devices[0], "1", std::chrono::seconds(60));
  const json staged = Stage(id, "a.pdf", "a");
  HttpResult slot = Init(id, "b.pdf", 1);
  ASSERT_EQ(slot.status, 200) << slot.body;
  PutTo(slot.Json(), "b");

  // A failed statement answers the route's 500 text, never the database's words as a refusal.
  const struct {
    const char* table;
    StatementFault::Kind kind;
    std::function<HttpResult()> call;
    const char* reply;
  } cases[] = {
      {"sessions", StatementFault::kReads, [&] { return Init(id, "c.pdf", 1); },
       "init upload failed"},
      {"file_dispatch_staged_files", StatementFault::kWrites,
       [&] {
         return Post(DispatchPath(id, "/upload/complete"),
                     {{"upload_id", slot.Json()["upload_id"]},
                      {"object_key", slot.Json()["object_key"]},
                      {"file_name", "b.pdf"}},
                     teacher_);
       },
       "complete upload failed"},
      {"file_dispatch_staged_files", StatementFault::kReads,
       [&] {
         return Post(DispatchPath(id), {{"staged_file_ids", {staged["id"]}}}, teacher_);
       },
       "create failed"},
      {"file_dispatch_tasks", StatementFault::kWrites,
       [&] {
         return Post(DispatchPath(id), {{"staged_file_ids", {staged["id"]}}}, teacher_);
       },
       "create failed"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.reply);
    HttpResult r;
    {
      StatementFault fault(Db(), t.table, t.kind);
      r = t.call();
    }
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Err(r), t.reply);
  }
  // Nothing was staged or sent meanwhile.
  EXPECT_EQ(Get(DispatchPath(id, "/staged")).Json()["items"].size(), 1u);
  EXPECT_EQ(Get(DispatchPath(id)).Json()["items"], json::array());
}

}  // namespace
}  // namespace orvella::testing
