// File dispatch, the teacher's side: files staged for a lesson (uploaded through the object store
// or taken over from the lesson's teaching assets), dispatch tasks that send staged files to the
// online terminals of chosen seats with a post action, their views, the retry of failed
// deliveries, and the push "device.file_dispatch" that tells each terminal its files.
//
// A "run" task carries the SHA-256 of every file, computed here for files that lack one, so that
// terminals verify a file before they run it.
#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/features/media/filedispatch/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/filedispatch/file_dispatch.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/filedispatch/filedispatch.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::mediaarea::filedispatch {

namespace {

using push::PushStats;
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
  web::PutNonEmpty(j, "md5", v.md5);
  web::PutNonEmpty(j, "sha256", v.sha256);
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

web::ojson DispatchPushJSON(const PushStats& p) {
  return web::ojson{{"sent", p.sent}, {"online", p.online}};
}

int64_t TotalBytes(const std::vector<FileDispatchStagedFile>& files) {
  int64_t total = 0;
  for (const auto& f : files) total += f.size_bytes;
  return total;
}

// The task's detail for a reply; null when it cannot be read back (logged).
web::ojson TaskDetailJSON(const Handler& h, int64_t session_id, int64_t task_id) {
  web::ojson detail = nullptr;
  lessonkit::FollowUp("read dispatch task", session_id, [&] {
    detail = dispatch::ToJSON(repository::GetFileDispatchTaskDetail(h.store, task_id));
  });
  return detail;
}

// Pushes each terminal of the session its open deliveries of the task; "sent" the terminals whose
// queue took the push, "online" the session's terminals present. Every failure is logged and
// leaves the step's part out.
PushStats NotifyTerminals(const Handler& h, int64_t session_id, int64_t task_id) {
  PushStats out;

  std::vector<std::string> terminals;
  lessonkit::FollowUp("list session devices", session_id, [&] {
    std::set<std::string> seen;
    for (const auto& r : repository::ListSessionDevices(h.store, session_id)) {
      if (!r.device_id.empty() && seen.insert(r.device_id).second) terminals.push_back(r.device_id);
    }
  });

  // The task's deliveries in one read, each terminal's in the task's file order.
  std::map<std::string, std::vector<repository::FileDispatchDelivery>> by_device;
  lessonkit::FollowUp("list dispatch deliveries", session_id, [&] {
    for (auto& d : repository::ListFileDispatchDeliveries(h.store, task_id)) {
      by_device[d.device_id].push_back(std::move(d));
    }
  });

  std::vector<int64_t> notified;
  for (const std::string& id : terminals) {
    auto it = by_device.find(id);
    if (it == by_device.end() || it->second.empty()) continue;
    auto& list = it->second;
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a.sort_order != b.sort_order ? a.sort_order < b.sort_order : a.id < b.id;
    });
    dispatch::DevicePayload payload;
    payload.task_id = task_id;
    payload.title = list.front().task_title;
    payload.post_action = list.front().post_action;
    std::vector<int64_t> carried;
    for (const auto& d : list) {
      if (dispatch::IsDelivered(d.status)) continue;
      std::string url;
      try {
        url = h.media.PresignDownload(d.bucket, d.object_key);
      } catch (const std::exception& e) {
        // The terminal fetches this file's link itself from its pending list.
        log::Warn("presign dispatch file failed",
                  {{"delivery_id", d.id}, {"error", std::string(e.what())}});
        continue;
      }
      payload.files.push_back({d.id, d.file_id, d.file_name, d.content_type, std::move(url), d.md5,
                               d.sha256, d.size_bytes});
      carried.push_back(d.id);
    }
    if (payload.files.empty()) continue;
    if (h.push.FileDispatchToDevice(id, dispatch::ToJSON(payload))) {
      ++out.sent;
      notified.insert(notified.end(), carried.begin(), carried.end());
    }
  }
  lessonkit::FollowUp("mark deliveries notified", session_id,
                      [&] { repository::MarkFileDispatchDeliveriesNotified(h.store, notified); });
  const std::map<std::string, bool> presence = lessonkit::Presence(h.online, terminals);
  for (const auto& id : terminals) {
    if (lessonkit::IsOnline(presence, id)) ++out.online;
  }
  return out;
}

}  // namespace

// ---- Staging

void Handler::InitUpload(web::Context& c) const {
  std::string content_type, file_name;
  int64_t size_bytes = 0;
  web::Binder b(c);
  b.Text("content_type", content_type).Required();
  b.Text("file_name", file_name).Required();
  b.Int("size_bytes", size_bytes);
  if (!b.Ok()) return b.Fail();
  filedispatchmedia::InitResponse slot;
  try {
    slot = media.InitUpload(web::PathInt(c), content_type, file_name, size_bytes);
  } catch (const filedispatchmedia::Error& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, filedispatchmedia::ToJSON(slot));
}

void Handler::CompleteUpload(web::Context& c) const {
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
    row = media.CompleteUpload(web::PathInt(c), middleware::CallerID(c), in);
  } catch (const filedispatchmedia::Error& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, StagedFileJSON(row));
}

void Handler::ListStaged(web::Context& c) const {
  c.SetFailText("list failed");
  c.JSON(200, web::ojson{{"items", StagedItems(repository::ListFileDispatchStagedFiles(
                                       store, web::PathInt(c)))}});
}

void Handler::DeleteStaged(web::Context& c) const {
  c.SetFailText("delete failed");
  const int64_t staged_id = web::PathInt(c, "stagedId");
  FileDispatchStagedFile row;
  try {
    row = repository::DeleteFileDispatchStagedFile(store, web::PathInt(c), staged_id);
  } catch (const repository::StagedFileInUse& e) {
    throw web::HttpError(409, e.what());
  }
  try {
    media.DeleteStagedObject(row);
  } catch (const std::exception& e) {
    // The row is gone; an object left behind costs storage only.
    log::Warn("delete dispatch object failed", {{"staged_id", staged_id},
                                                {"object_key", row.object_key},
                                                {"error", std::string(e.what())}});
  }
  c.JSON(200, web::ojson{{"ok", true}, {"id", staged_id}});
}

void Handler::ImportTeachingAssets(web::Context& c) const {
  std::vector<std::string> asset_ids;
  web::Binder b(c);
  b.Texts("asset_ids", asset_ids).Required().Min(1);
  if (!b.Ok()) return b.Fail();
  c.SetFailText("import failed");
  std::vector<FileDispatchStagedFile> rows =
      media.ImportTeachingAssets(web::PathInt(c), asset_ids, middleware::CallerID(c));
  if (rows.empty()) throw web::HttpError(400, "no teaching assets imported");
  c.JSON(200, web::ojson{{"items", StagedItems(rows)}});
}

// ---- Tasks

void Handler::CreateTask(web::Context& c) const {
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

  const repository::Session s =
      lessonkit::RequireSession(store, c,
                                {.running = true,
                                 .type = repository::kSessionLesson,
                                 .refusal = "session is not a running lesson"});
  post_action = text::TrimSpace(post_action);
  if (post_action.empty()) post_action = dispatch::kActionOpenInApp;
  if (!dispatch::IsPostAction(post_action)) throw web::HttpError(400, "invalid post_action");

  c.SetFailText("create failed");
  std::vector<FileDispatchStagedFile> files;
  try {
    files = repository::GetFileDispatchStagedFilesByIDs(store, s.id, staged_ids);
  } catch (const repository::FileDispatchError& e) {
    throw web::HttpError(400, e.what());
  }
  if (TotalBytes(files) > kMaxTaskBytes) {
    throw web::HttpError(400, "total file size exceeds task limit");
  }
  if (post_action == dispatch::kActionRun) {
    for (const auto& f : files) {
      if (!dispatch::IsRunAllowed(f.file_name)) {
        throw web::HttpError(400, "run action not allowed for file: " + f.file_name);
      }
    }
    // Terminals verify what they run: every file of the task carries its SHA-256.
    try {
      media.EnsureDigests(files);
    } catch (const filedispatchmedia::Error& e) {
      throw web::HttpError(400, e.what());
    }
    if (TotalBytes(files) > kMaxTaskBytes) {
      throw web::HttpError(400, "total file size exceeds task limit");
    }
  }

  c.SetFailText("list devices failed");
  const std::vector<repository::SessionDevice> rows = repository::ListSessionDevices(store, s.id);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.device_id);
  const std::map<std::string, bool> presence = lessonkit::Presence(online, ids);
  std::vector<repository::DispatchDevice> devices;
  for (const auto& r : rows) {
    devices.push_back({r.device_id, r.seat_no, lessonkit::IsOnline(presence, r.device_id)});
  }

  std::optional<std::vector<std::string>> targets;
  if (seats_given) targets = text::NormalizeSeatNos(seat_nos);
  const std::vector<repository::DispatchDevice> online_devices =
      repository::FilterOnlineSessionDevices(devices);
  if (online_devices.empty()) throw web::HttpError(409, "no online target devices");

  title = text::TrimSpace(title);
  if (title.empty()) title = kDefaultDispatchTitle;

  c.SetFailText("create failed");
  repository::FileDispatchTask task;
  try {
    task = repository::CreateFileDispatchTask(
        store, {s.id, title, post_action, middleware::CallerID(c), targets}, files, online_devices);
  } catch (const repository::FileDispatchError& e) {
    throw web::HttpError(400, e.what());
  }

  const PushStats pushed = NotifyTerminals(*this, s.id, task.id);
  web::ojson detail = TaskDetailJSON(*this, s.id, task.id);
  lessonkit::AppendEventFromRequest(
      store, c, s.id, repository::session_event::kFileDispatch,
      web::ojson{{"task_id", task.id},
                 {"files", static_cast<int64_t>(files.size())},
                 {"targets", targets ? static_cast<int64_t>(targets->size()) : int64_t{0}}});
  c.JSON(201, web::ojson{{"task", std::move(detail)}, {"push", DispatchPushJSON(pushed)}});
}

void Handler::ListTasks(web::Context& c) const {
  c.SetFailText("list failed");
  web::ojson items = web::ojson::array();
  for (const auto& t : repository::ListFileDispatchTasks(store, web::PathInt(c))) {
    items.push_back(dispatch::ToJSON(t));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::GetTask(web::Context& c) const {
  c.SetFailText("load failed");
  const dispatch::TaskDetail d =
      repository::GetFileDispatchTaskDetail(store, web::PathInt(c, "taskId"));
  if (d.summary.session_id != web::PathInt(c)) throw repository::NotFound();
  c.JSON(200, dispatch::ToJSON(d));
}

void Handler::RetryTask(web::Context& c) const {
  const int64_t session_id = web::PathInt(c);
  c.SetFailText("load failed");
  const repository::FileDispatchTask task =
      repository::GetFileDispatchTask(store, web::PathInt(c, "taskId"));
  if (task.session_id != session_id) throw repository::NotFound();
  lessonkit::ReadSession(store, c, "get session failed");
  c.SetFailText("retry failed");
  const int64_t retried = repository::RetryFailedFileDispatchDeliveries(store, task.id);

  const PushStats pushed = NotifyTerminals(*this, session_id, task.id);
  web::ojson detail = TaskDetailJSON(*this, session_id, task.id);
  c.JSON(200, web::ojson{{"retried", retried},
                         {"task", std::move(detail)},
                         {"push", DispatchPushJSON(pushed)}});
}

void Handler::RunWhitelist(web::Context& c) const {
  c.JSON(200, web::ojson{{"extensions", dispatch::RunWhitelist()}});
}

}  // namespace orvella::features::mediaarea::filedispatch
