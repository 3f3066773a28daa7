/*
 * Answers the operations console from the store, the storage clients, the system monitor and the
 * server's file system. Failures are weighed by what the page can do without: some figures fall
 * back to defaults with a warning in the log, while a failed main read ends the request. The
 * folder browser touches no database; ListDir turns a path into a sorted, bounded listing and
 * reports an unusable path as a 400, and ToJSON shapes the result.
 */
#include "internal/features/ops/console/handler.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "internal/repository/core/errors.h"
#include "internal/repository/identity/workspace.h"
#include "internal/repository/identity/workspace_json.h"
#include "internal/repository/ops/ops.h"
#include "internal/repository/ops/ops_json.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "internal/repository/syncoutbox/sync_outbox_json.h"
#include "internal/runtime/storage/clients.h"
#include "internal/server/migrate/migrate.h"
#include "internal/services/ops/health/checks.h"
#include "internal/services/ops/sysmonitor/sysmonitor.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"

namespace orvella::features::ops::console {
namespace fs = std::filesystem;
namespace {

// Limit on the entries of one reply, not on the entries read from the folder.
constexpr size_t kMaxDirEntries = 1000;
constexpr int kDefaultLogLimit = 50;

// Used for comparing names only. The cast to unsigned char is needed because std::tolower is
// undefined for negative values, which bytes of non-ASCII names can be.
std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

void Handler::Summary(web::Context& c) const {
  repository::OpsSummary s;
  s.checks = clients.Ping();
  try {
    // The counts are the heart of the reply, so their failure is a 500; the migration state below
    // may fail and leaves its two fields as they were.
    repository::GetOpsCounts(store, s);
  } catch (const std::exception& e) {
    log::Error("ops summary: counts failed", {{"error", pg::ErrorMessage(e)}});
    return c.Error(500, "stats failed");
  }
  try {
    const auto [latest, count] = migrate::LatestVersion(clients.postgres());
    s.migration_latest = latest;
    s.migration_count = count;
  } catch (const std::exception& e) {
    log::Warn("ops summary: migration state failed", {{"error", pg::ErrorMessage(e)}});
  }
  s.minio_buckets = clients.buckets();
  // A negative limit is shown as 0.
  s.upload_global_limit = upload_global_limit > 0 ? upload_global_limit : 0;
  c.JSON(200,
         web::ojson{{"status", healthkit::Status(s.checks)}, {"summary", repository::ToJSON(s)}});
}

void Handler::RecentLogs(web::Context& c) const {
  // Without a limit the default 50 holds; "20" gives 20, and text that does not parse gives 0, not
  // the default. The clamp keeps the cast to int in range: 5000000000 becomes 2147483647. The list
  // function decides what 0 or a negative value means.
  int limit = kDefaultLogLimit;
  if (const std::optional<std::string> raw = c.req().QueryOpt("limit")) {
    const std::optional<int64_t> v = text::ParseInt64(*raw);
    limit = !v ? 0 : static_cast<int>(std::clamp<int64_t>(*v, INT_MIN, INT_MAX));
  }
  std::vector<repository::SyncOutboxEntry> rows;
  try {
    rows = repository::ListSyncOutboxRecent(store, limit);
  } catch (const std::exception& e) {
    log::Error("ops logs: list failed", {{"error", pg::ErrorMessage(e)}});
    return c.Error(500, "logs failed");
  }
  web::ojson items = web::ojson::array();
  for (const auto& r : rows) items.push_back(repository::ToJSON(r));
  c.JSON(200, web::ojson{{"items", std::move(items)}, {"source", "sync_outbox"}});
}

void Handler::RetryOutbox(web::Context& c) const {
  // An id that does not parse becomes 0 and goes to the store like any other, with no 400 of its
  // own.
  const int64_t id = text::ParseInt64(c.Param("id")).value_or(0);
  try {
    repository::ResetSyncOutboxForRetry(store, id);
  } catch (const repository::NotFound&) {
    return c.Error(404, "not found");
  } catch (const std::exception& e) {
    log::Error("ops retry: reset failed", {{"id", id}, {"error", pg::ErrorMessage(e)}});
    return c.Error(500, "retry failed");
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::SystemMonitor(web::Context& c) const {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const std::string data_path = ec ? std::string() : fs::absolute(cwd, ec).string();
  // If either path lookup failed, the monitor gets an empty path and the request goes on.
  const sysmonitor::Snapshot snap = sysmonitor::Collect(&clients, ec ? std::string() : data_path);
  // These two reads have no catch, so a failure in either fails the whole request, unlike the
  // counts below.
  const repository::AccessStats access = repository::GetAccessStats(store);
  const repository::ExceptionReport exception = repository::GetExceptionReport(store);
  repository::OpsSummary counts;
  try {
    repository::GetOpsCounts(store, counts);
  } catch (const std::exception& e) {
    log::Warn("system monitor: counts failed", {{"error", pg::ErrorMessage(e)}});
    // Drops figures a failed read may have filled in part, so the reply shows defaults and no
    // mixture.
    counts = {};
  }
  c.JSON(200, web::ojson{{"ok", true},
                         {"monitor", sysmonitor::ToJSON(snap)},
                         {"access", repository::ToJSON(access)},
                         {"exception", repository::ToJSON(exception)},
                         {"ops",
                          {{"sync_outbox_pending", counts.sync_outbox_pending},
                           {"upload_pending", counts.upload_pending}}}});
}

void Handler::ListServerDirs(web::Context& c) const {
  const std::string path = text::TrimSpace(c.Query("path"));
  if (path.empty()) {
    // No drive letters on this platform: the drive list is empty.
    return c.JSON(200, ToJSON(DirList{.roots = true}));
  }
  c.JSON(200, ToJSON(ListDir(path)));
}

DirList ListDir(const std::string& raw) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(raw), ec);
  if (ec) throw web::HttpError(400, "路径无效");
  // Resolves "." and ".." by text alone, then drops trailing slashes: "/srv/a/../b/" becomes
  // "/srv/b". The size check in the loop keeps the root "/" from becoming empty.
  abs = abs.lexically_normal();
  std::string text = abs.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  abs = fs::path(text);

  // Follows symbolic links, so a link to a folder can be opened by its path even though the
  // listing below leaves links out.
  const fs::file_status st = fs::status(abs, ec);
  if (ec || !fs::exists(st)) {
    // The file type tells a missing path from one that exists but cannot be examined.
    if (st.type() == fs::file_type::not_found) throw web::HttpError(400, "目录不存在");
    throw web::HttpError(400, "无法访问该路径");
  }
  if (!fs::is_directory(st)) throw web::HttpError(400, "不是目录");

  DirList out;
  out.path = text;
  fs::directory_iterator it(abs, ec);
  if (ec) throw web::HttpError(400, "无法读取目录");
  for (const fs::directory_entry& e : it) {
    std::error_code entry_ec;
    // Looks at the entry itself and not at a link's target, so linked folders are skipped. An
    // entry that cannot be examined is skipped too, without failing the listing.
    if (!fs::is_directory(e.symlink_status(entry_ec)) || entry_ec) continue;
    const std::string name = e.path().filename().string();
    if (name == "." || name == "..") continue;
    out.entries.push_back(DirEntry{name, (abs / name).string()});
  }
  // Sorted before the cut, so a folder with 1200 subfolders yields the first 1000 by name and not
  // an arbitrary 1000. Names that differ only in case have no fixed order between them.
  std::sort(out.entries.begin(), out.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return Lower(a.name) < Lower(b.name); });
  if (out.entries.size() > kMaxDirEntries) out.entries.resize(kMaxDirEntries);
  const fs::path parent = abs.parent_path();
  // The root is its own parent; an empty parent marks the top.
  out.parent = parent == abs ? std::string() : parent.string();
  return out;
}

// Writes the same four fields for the empty drive list and for a real folder; "roots" tells them
// apart.
web::ojson ToJSON(const DirList& l) {
  web::ojson entries = web::ojson::array();
  for (const DirEntry& e : l.entries)
    entries.push_back(web::ojson{{"name", e.name}, {"path", e.path}});
  return web::ojson{
      {"path", l.path}, {"parent", l.parent}, {"roots", l.roots}, {"entries", std::move(entries)}};
}

}  // namespace orvella::features::ops::console
