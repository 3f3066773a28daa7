#pragma once

#include <string>

#include "internal/features/ops/console/console.h"
#include "platform/web/web.h"

namespace orvella::features::ops::console {

struct Handler : ConsoleDeps {
  // GET /api/v1/ops/summary: 200 {"status": "ok" or "degraded", "summary"}; 500 "stats failed".
  void Summary(web::Context& c) const;
  // GET /api/v1/ops/logs?limit=: the newest outbox rows (50 unless a positive limit is given),
  // {"items", "source": "sync_outbox"}; 500 "logs failed".
  void RecentLogs(web::Context& c) const;
  // POST /api/v1/ops/outbox/:id/retry: a pending, processing or done row is due again now;
  // 404 "not found"; 500 "retry failed".
  void RetryOutbox(web::Context& c) const;
  // GET /api/v1/ops/system-monitor: 200 {"ok", "monitor", "access", "exception", "ops"}.
  void SystemMonitor(web::Context& c) const;
  // GET /api/v1/ops/fs/dirs?path=: the sub-folders of a folder; a blank path gives the drive
  // list (none on this platform); 400 with the refusal's text.
  void ListServerDirs(web::Context& c) const;
};

// ---- The folder browser's parts, for tests

struct DirEntry {
  std::string name;
  std::string path;
};
struct DirList {
  std::string path;
  std::string parent;
  bool roots = false;
  std::vector<DirEntry> entries;
};
// The folder's listing: `path` cleaned and made absolute against the working folder, its
// sub-folders (not following links) by lower-case name, at most 1000. Throws web::HttpError 400
// "路径无效", "目录不存在", "无法访问该路径", "不是目录" or "无法读取目录".
DirList ListDir(const std::string& path);
web::ojson ToJSON(const DirList& l);

}  // namespace orvella::features::ops::console
