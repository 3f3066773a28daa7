// File dispatch, the teacher's side: files staged for a lesson (uploaded through the object store
// or taken over from the lesson's teaching assets), dispatch tasks that send staged files to the
// online terminals of chosen seats with a post action, their views, the retry of failed
// deliveries, and the push "device.file_dispatch" that tells each terminal its files.
//
// A "run" task carries the SHA-256 of every file, computed here for files that lack one, so that
// terminals verify a file before they run it.
#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/auth/auth.h"
#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/filedispatch/file_dispatch.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "pkg/filedispatch/filedispatch.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

namespace {

using repository::FileDispatchStagedFile;

constexpr int64_t kMaxTaskBytes = 209715200;  // 200 MiB of files in one task
constexpr char kDefaultDispatchTitle[] = "课堂文件下发";

// A staged file as the console sees it; "md5" and "sha256" left out when empty, the time in Unix
// seconds.
web::ojson StagedFileJSON(const FileDispatchStagedFile& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["file_name"] = v.file_name;
  j["content_type"] = v.content_type;
  j["object_key"] = v.object_key;
  j["bucket"] = v.bucket;
  if (!v.md5.empty()) j["md5"] = v.md5;
  if (!v.sha256.empty()) j["sha256"] = v.sha256;
  j["size_bytes"] = v.size_bytes;
  j["created_at"] =
      std::chrono::duration_cast<std::chrono::seconds>(v.created_at.time_since_epoch()).count();
  return j;
}

web::ojson StagedItems(const std::vector<FileDispatchStagedFile>& rows) {
  web::ojson items = web::ojson::array();
  for (const auto& r : rows) items.push_back(StagedFileJSON(r));
  return items;
}

std::optional<int64_t> ActingUser(const web::Context& c) {
  const auth::Claims* me = middleware::FindCaller(c);
  return me != nullptr ? std::optional<int64_t>(me->user_id) : std::nullopt;
}

// Trimmed, blanks and repeats dropped, first-seen order kept.
std::vector<std::string> NormalizeTargetSeatNos(const std::vector<std::string>& seats) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& s : seats) {
    std::string t = text::TrimSpace(s);
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

web::ojson DispatchPushJSON(const PushStats& p) {
  return web::ojson{{"sent", p.sent}, {"online", p.online}};
}

}  // namespace

// ---- Staging

void Handler::InitFileDispatchUpload(web::Context& c) const {
  std::string content_type, file_name;
  int64_t size_bytes = 0;
  web::Binder b(c);
  b.Text("content_type", content_type).Required();
  b.Text("file_name", file_name).Required();
  b.Int("size_bytes", size_bytes);
  if (!b.Ok()) return b.Fail();
  web::ojson reply;
  try {
    reply = filedispatchmedia::ToJSON(
        dispatch_media.InitUpload(web::PathInt(c), file_name, size_bytes));
  } catch (const repository::NotFound&) {
    throw;
  } catch (const std::exception& e) {
    throw web::HttpError(400, pg::ErrorMessage(e));
  }
  c.JSON(200, reply);
}

void Handler::CompleteFileDispatchUpload(web::Context& c) const {
  filedispatchmedia::CompleteRequest in;
  web::Binder b(c);
  b.Text("upload_id", in.upload_id).Required();
  b.Text("object_key", in.object_key).Required();
  b.Text("content_type", in.content_type);
  b.Text("file_name", in.file_name).Required();
  b.Int("size_bytes", in.size_bytes);
  b.Text("md5", in.md5);
  if (!b.Ok()) return b.Fail();
  FileDispatchStagedFile row;
  try {
    row = dispatch_media.CompleteUpload(web::PathInt(c), ActingUser(c), in);
  } catch (const repository::NotFound&) {
    throw;
  } catch (const s3::Unavailable&) {
    throw;  // 503, not the store's own text
  } catch (const std::exception& e) {
    throw web::HttpError(400, pg::ErrorMessage(e));
  }
  c.JSON(200, StagedFileJSON(row));
}

void Handler::ListFileDispatchStaged(web::Context& c) const {
  c.SetFailText("list failed");
  c.JSON(200, web::ojson{{"items", StagedItems(repository::ListFileDispatchStagedFiles(
                                       store, web::PathInt(c)))}});
}

void Handler::DeleteFileDispatchStaged(web::Context& c) const {
  c.SetFailText("delete failed");
  const int64_t staged_id = web::PathInt(c, "stagedId");
  FileDispatchStagedFile row;
  try {
    row = repository::DeleteFileDispatchStagedFile(store, web::PathInt(c), staged_id);
  } catch (const repository::StagedFileInUse& e) {
    throw web::HttpError(409, e.what());
  }
  try {
    dispatch_media.DeleteStagedObject(row);
  } catch (const std::exception& e) {
    log::Warn("delete dispatch object failed",
              {{"staged_id", staged_id}, {"object_key", row.object_key},
               {"error", std::string(e.what())}});
  }
  c.JSON(200, web::ojson{{"ok", true}, {"id", staged_id}});
}

void Handler::ImportTeachingAssetsForDispatch(web::Context& c) const {
  std::vector<std::string> asset_ids;
  web::Binder b(c);
  b.Texts("asset_ids", asset_ids).Required().Min(1);
  if (!b.Ok()) return b.Fail();
  c.SetFailText("import failed");
  std::vector<FileDispatchStagedFile> rows =
      dispatch_media.ImportTeachingAssets(web::PathInt(c), asset_ids, ActingUser(c));
  if (rows.empty()) throw web::HttpError(400, "no teaching assets imported");
  c.JSON(200, web::ojson{{"items", StagedItems(rows)}});
}

// ---- Tasks

void Handler::CreateFileDispatch(web::Context& c) const {
  std::string title, post_action;
  std::vector<int64_t> staged_ids;
  std::vector<std::string> seat_nos;
  web::Binder b(c);
  b.Text("title", title);
  b.Ints("staged_file_ids", staged_ids).Required().Min(1);
  b.Texts("target_seat_nos", seat_nos);
  b.Text("post_action", post_action);
  if (!b.Ok()) return b.Fail();
  const bool seats_given = b.Has("target_seat_nos");

  const repository::Session s = detail::ReadSession(store, c, "get session failed");
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  post_action = text::TrimSpace(post_action);
  if (post_action.empty()) post_action = filedispatch::kActionOpenInApp;
  if (!filedispatch::IsPostAction(post_action)) throw web::HttpError(400, "invalid post_action");

  std::vector<FileDispatchStagedFile> files;
  try {
    files = repository::GetFileDispatchStagedFilesByIDs(store, s.id, staged_ids);
  } catch (const std::exception& e) {
    throw web::HttpError(400, pg::ErrorMessage(e));
  }
  auto total_bytes = [&files] {
    int64_t total = 0;
    for (const auto& f : files) total += f.size_bytes;
    return total;
  };
  if (total_bytes() > kMaxTaskBytes) throw web::HttpError(400, "total file size exceeds task limit");
  if (post_action == filedispatch::kActionRun) {
    for (const auto& f : files) {
      if (!filedispatch::IsRunAllowed(f.file_name)) {
        throw web::HttpError(400, "run action not allowed for file: " + f.file_name);
      }
    }
    // Terminals verify what they run: every file of the task carries its SHA-256.
    try {
      dispatch_media.EnsureDigests(files);
    } catch (const std::exception& e) {
      throw web::HttpError(400, pg::ErrorMessage(e));
    }
    if (total_bytes() > kMaxTaskBytes) {
      throw web::HttpError(400, "total file size exceeds task limit");
    }
  }

  c.SetFailText("list devices failed");
  const std::vector<repository::SessionDevice> rows = repository::ListSessionDevices(store, s.id);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.device_id);
  const std::map<std::string, bool> presence = detail::Presence(&online, ids);
  std::vector<repository::DispatchDevice> devices;
  for (const auto& r : rows) {
    devices.push_back({r.device_id, r.seat_no, detail::IsOnline(presence, r.device_id)});
  }

  std::optional<std::vector<std::string>> targets;
  if (seats_given) targets = NormalizeTargetSeatNos(seat_nos);
  const std::vector<repository::DispatchDevice> online_devices =
      repository::FilterOnlineSessionDevices(devices);
  if (online_devices.empty()) throw web::HttpError(409, "no online target devices");

  title = text::TrimSpace(title);
  if (title.empty()) title = kDefaultDispatchTitle;

  repository::FileDispatchTask task;
  try {
    task = repository::CreateFileDispatchTask(
        store, {s.id, title, post_action, ActingUser(c), targets}, files, online_devices);
  } catch (const std::exception& e) {
    throw web::HttpError(400, pg::ErrorMessage(e));
  }

  const PushStats pushed = NotifyFileDispatch(s.id, task.id);
  web::ojson detail_json = nullptr;
  try {
    detail_json = filedispatch::ToJSON(repository::GetFileDispatchTaskDetail(store, task.id));
  } catch (const std::exception& e) {
    log::Warn("read dispatch task failed", {{"task_id", task.id}, {"error", pg::ErrorMessage(e)}});
  }
  AppendEventFromRequest(c, s.id, repository::session_event::kFileDispatch,
                         web::ojson{{"task_id", task.id},
                                    {"files", static_cast<int64_t>(files.size())},
                                    {"targets", targets ? static_cast<int64_t>(targets->size())
                                                        : int64_t{0}}});
  c.JSON(201, web::ojson{{"task", std::move(detail_json)}, {"push", DispatchPushJSON(pushed)}});
}

void Handler::ListFileDispatches(web::Context& c) const {
  c.SetFailText("list failed");
  web::ojson items = web::ojson::array();
  for (const auto& t : repository::ListFileDispatchTasks(store, web::PathInt(c))) {
    items.push_back(filedispatch::ToJSON(t));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::GetFileDispatch(web::Context& c) const {
  c.SetFailText("load failed");
  const filedispatch::TaskDetail d =
      repository::GetFileDispatchTaskDetail(store, web::PathInt(c, "taskId"));
  if (d.summary.session_id != web::PathInt(c)) throw repository::NotFound();
  c.JSON(200, filedispatch::ToJSON(d));
}

void Handler::RetryFileDispatch(web::Context& c) const {
  const int64_t session_id = web::PathInt(c);
  c.SetFailText("load failed");
  const repository::FileDispatchTask task =
      repository::GetFileDispatchTask(store, web::PathInt(c, "taskId"));
  if (task.session_id != session_id) throw repository::NotFound();
  try {
    repository::GetSession(store, session_id);
  } catch (const std::exception& e) {
    log::Warn("read session failed", {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
    throw web::HttpError(500, "get session failed");
  }
  c.SetFailText("retry failed");
  const int64_t retried = repository::RetryFailedFileDispatchDeliveries(store, task.id);

  const PushStats pushed = NotifyFileDispatch(session_id, task.id);
  web::ojson detail_json = nullptr;
  try {
    detail_json = filedispatch::ToJSON(repository::GetFileDispatchTaskDetail(store, task.id));
  } catch (const std::exception& e) {
    log::Warn("read dispatch task failed", {{"task_id", task.id}, {"error", pg::ErrorMessage(e)}});
  }
  c.JSON(200, web::ojson{{"retried", retried},
                         {"task", std::move(detail_json)},
                         {"push", DispatchPushJSON(pushed)}});
}

void Handler::FileDispatchRunWhitelist(web::Context& c) const {
  c.JSON(200, web::ojson{{"extensions", filedispatch::RunWhitelist()}});
}

// ---- Push

PushStats Handler::NotifyFileDispatch(int64_t session_id, int64_t task_id) const {
  PushStats out;

  std::vector<std::string> terminals;
  try {
    std::set<std::string> seen;
    for (const auto& r : repository::ListSessionDevices(store, session_id)) {
      if (!r.device_id.empty() && seen.insert(r.device_id).second) terminals.push_back(r.device_id);
    }
  } catch (const std::exception& e) {
    log::Warn("list session devices failed",
              {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
  }

  // The task's deliveries in one read, each terminal's in the task's file order.
  std::map<std::string, std::vector<repository::FileDispatchDelivery>> by_device;
  try {
    for (auto& d : repository::ListFileDispatchDeliveries(store, task_id)) {
      by_device[d.device_id].push_back(std::move(d));
    }
  } catch (const std::exception& e) {
    log::Warn("list dispatch deliveries failed",
              {{"task_id", task_id}, {"error", pg::ErrorMessage(e)}});
  }

  std::vector<int64_t> notified;
  for (const std::string& id : terminals) {
    auto it = by_device.find(id);
    if (it == by_device.end() || it->second.empty()) continue;
    auto& list = it->second;
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a.sort_order != b.sort_order ? a.sort_order < b.sort_order : a.id < b.id;
    });
    filedispatch::DevicePayload payload;
    payload.task_id = task_id;
    payload.title = list.front().task_title;
    payload.post_action = list.front().post_action;
    std::vector<int64_t> carried;
    for (const auto& d : list) {
      if (filedispatch::IsDelivered(d.status)) continue;
      std::string url;
      try {
        url = dispatch_media.PresignDownload(d.bucket, d.object_key);
      } catch (const std::exception& e) {
        log::Warn("presign dispatch file failed",
                  {{"delivery_id", d.id}, {"error", std::string(e.what())}});
        continue;
      }
      payload.files.push_back({d.id, d.file_id, d.file_name, d.content_type, std::move(url), d.md5,
                               d.sha256, d.size_bytes});
      carried.push_back(d.id);
    }
    if (payload.files.empty()) continue;
    if (push.FileDispatchToDevice(id, filedispatch::ToJSON(payload))) {
      ++out.sent;
      notified.insert(notified.end(), carried.begin(), carried.end());
    }
  }
  try {
    repository::MarkFileDispatchDeliveriesNotified(store, notified);
  } catch (const std::exception& e) {
    log::Warn("mark deliveries notified failed",
              {{"task_id", task_id}, {"error", pg::ErrorMessage(e)}});
  }
  const std::map<std::string, bool> presence = detail::Presence(&online, terminals);
  for (const auto& id : terminals) {
    if (detail::IsOnline(presence, id)) ++out.online;
  }
  return out;
}

}  // namespace orvella::lessonhandler
