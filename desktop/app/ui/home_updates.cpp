// The home page's update checks, the install preparation and the rollback check after an update.
#include <QDir>
#include <QFileInfo>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/core/config.h"
#include "desktop/app/ui/home_page.h"
#include "desktop/app/ui/overlay.h"
#include "desktop/app/ui/update_dialog.h"
#include "desktop/shell_core/errors.h"

namespace orvella::desktop::ui {
namespace {

// Removes `dir` with everything in it when it exists.
void RemoveTree(const QString& dir) {
  QDir d(dir);
  // removeRecursively() reports failure only through its result. Throwing keeps a caller from
  // going on to a rename whose target is still there.
  if (d.exists() && !d.removeRecursively()) throw ShellError(QStringLiteral("无法删除 ") + dir);
}

// Renames a directory and turns a false result into an exception. The target must not exist yet,
// which is why the callers remove it first.
void Rename(const QString& from, const QString& to) {
  if (!QDir().rename(from, to))
    throw ShellError(QStringLiteral("无法重命名 ") + from + QStringLiteral(" → ") + to);
}

}  // namespace

// Prepares the installed files for replacement: records the pending version, stops the stack, then
// moves "vendor" aside. The order matters, since running programs can keep their directory from
// being renamed. An exception from here tells the caller that the preparation failed.
Task<> HomePage::installPreparation(AppUpdateInfo info) {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  co_await telemetry_.markPendingUpdate(info.latest);
  // A handler may not contain co_await, so the catch only records the failure and the forced route
  // runs after it.
  bool stopped = true;
  try {
    co_await runtime->stop();
  } catch (const std::exception&) {
    stopped = false;
  }
  if (!stopped) {
    co_await runtime->forceFreePorts();
    // The ports must be free before the installer replaces the stack's programs.
    const OrphanReport left = co_await runtime->analyzeOrphans();
    // Own and foreign holders count alike here: whoever still has a port, the preparation ends
    // with an error. With ports 8001 and 8002 held, both numbers appear in the bracketed part of
    // the message.
    QList<PortConflict> holders = left.own;
    holders += left.foreign;
    if (!holders.isEmpty()) {
      QStringList ports;
      for (const auto& h : holders) ports << QString::number(h.port);
      const ShellStateError second(QStringLiteral("端口 ") + ports.join(QStringLiteral(", ")) +
                                   QStringLiteral(" 仍被占用"));
      throw ShellStateError(
          QStringLiteral(
              "无法停止后台服务，请手动点「彻底停止」后再试，否则可能导致更新损坏。\n\n(") +
          second.text() + u')');
    }
  }
  // The old runtime goes to "vendor_backup", which the next start keeps or restores.
  const QString rt = runtime->paths().runtimeDir();
  const QString vendor = runtime->paths().join({rt, QStringLiteral("vendor")});
  const QString backup = runtime->paths().join({rt, QStringLiteral("vendor_backup")});
  // The paths are captured by value because the lambda runs in the pool, away from this
  // coroutine's frame. An older backup is removed first to make room for the rename. If there is
  // no "vendor" directory, no backup arises, and the later rollback check finds nothing to do.
  auto move = [vendor, backup] {
    RemoveTree(backup);
    if (QFileInfo(vendor).isDir()) Rename(vendor, backup);
  };
  std::exception_ptr failure;
  try {
    co_await RunInPool(move);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (failure) throw ShellStateError(QStringLiteral("无法备份 vendor：") + ErrorText(failure));
}

// Answers a check the user asked for, so each outcome is shown: no result, an offer or already up
// to date. A std::exception is held until busy_ is cleared and then rethrown to the caller.
Task<> HomePage::checkUpdateManual() {
  // This copy of the pointer keeps the service alive while the coroutine is suspended in the check
  // or the dialog.
  const std::shared_ptr<UpdateService> updates = updates_;
  QPointer<HomePage> self(this);
  busy_ = true;
  changed();
  std::exception_ptr failure;
  try {
    const std::optional<AppUpdateInfo> info = co_await updates->checkForUpdate();
    if (!self) co_return;
    if (!info) {
      message(QStringLiteral("暂时无法检查更新（请确认升级通道 ") + ctx_.cloud.base() +
              QStringLiteral(" 可访问）"));
    } else if (info->updateAvailable) {
      const AppUpdateInfo offer = *info;
      const BeforeInstall prep = [this, offer] { return installPreparation(offer); };
      co_await showUpdateDialog(this, offer, *updates, prep);
    } else {
      message(QStringLiteral("已是最新版本 ") + AppConfig::appVersion());
    }
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  busy_ = false;
  changed();
  if (failure) std::rethrow_exception(failure);
}

// Checks without disturbing the user: no busy state, and no message when there is nothing to
// offer. shouldPrompt() can hold back an offer that the manual check would still show.
Task<> HomePage::checkUpdateSilent() {
  const std::shared_ptr<UpdateService> updates = updates_;
  QPointer<HomePage> self(this);
  const std::optional<AppUpdateInfo> info = co_await updates->checkForUpdate();
  if (!self || !info || !updates->shouldPrompt(*info) || !info->updateAvailable) co_return;
  // Spawned rather than awaited, so the dialog opens without waiting for the prefetch to end.
  Spawn(updates->prefetch(*info));
  const AppUpdateInfo offer = *info;
  const BeforeInstall prep = [this, offer] { return installPreparation(offer); };
  co_await showUpdateDialog(this, offer, *updates, prep);
}

// Settles an update by the presence of "vendor_backup". A healthy stack drops the backup; a failed
// or unhealthy start puts it back and launches the old programs. Without a backup it only clears
// busy_.
Task<> HomePage::handleRollbackIfNeeded() {
  const std::shared_ptr<RuntimeService> runtime = runtime_;
  QPointer<HomePage> self(this);
  const QString rt = runtime->paths().runtimeDir();
  const QString vendor = runtime->paths().join({rt, QStringLiteral("vendor")});
  const QString backup = runtime->paths().join({rt, QStringLiteral("vendor_backup")});
  if (!QFileInfo(backup).isDir()) {
    busy_ = false;
    changed();
    co_return;
  }
  appendLog(QStringLiteral("检测到升级备份，正在验证新版本健康状态..."));
  busy_ = true;
  changed();
  auto dropBackup = [backup] { RemoveTree(backup); };
  // Removes the new programs before the backup takes their name. If the removal throws, the backup
  // keeps its place and a later check can find it.
  auto restore = [vendor, backup] {
    RemoveTree(vendor);
    Rename(backup, vendor);
  };
  try {
    const RuntimeStatus s = co_await runtime->probe(true);
    if (!self) co_return;
    // The backup goes only once the API and the media server answered healthy.
    if (s.state == RuntimeState::running) {
      appendLog(QStringLiteral("新版本已就绪，清理备份..."));
      co_await RunInPool(dropBackup);
    } else {
      bool healthy = false;
      std::exception_ptr startFailure;
      // Set before the start, so maybePromptOrphan() does not mistake this stack for one left over
      // from an earlier run.
      rollbackStartedStack_ = true;
      try {
        co_await runtime->start(logFn());
        const auto limit = std::chrono::seconds(runtime->needsExtendedStartup() ? 900 : 360);
        healthy = co_await runtime->waitHealthy(logFn(), limit);
      } catch (const std::exception&) {
        // A start that throws leaves healthy false and so leads to the rollback, just like a
        // health timeout.
        startFailure = std::current_exception();
      }
      if (!self) co_return;
      if (startFailure) appendLog(QStringLiteral("新版本启动异常: ") + ErrorText(startFailure));
      if (healthy) {
        appendLog(QStringLiteral("新版本验证成功，清理备份..."));
        co_await RunInPool(dropBackup);
      } else {
        appendLog(QStringLiteral("新版本验证失败，开始回滚..."));
        // Freeing the ports is only an attempt; the restore is tried even when it fails.
        try {
          co_await runtime->forceFreePorts();
        } catch (const std::exception&) {
        }
        co_await RunInPool(restore);
        if (!self) co_return;
        appendLog(QStringLiteral("回滚完成，正在自动拉起旧版本..."));
        std::exception_ptr oldFailure;
        try {
          co_await runtime->start(logFn());
        } catch (const std::exception&) {
          // The files are already back at this point, so a failed launch of the old version is
          // logged and the rollback message still appears.
          oldFailure = std::current_exception();
        }
        if (!self) co_return;
        if (oldFailure) appendLog(QStringLiteral("旧版本拉起异常: ") + ErrorText(oldFailure));
        message(QStringLiteral("新版本启动失败，已自动回滚到上一个版本。"), 10000);
      }
    }
  } catch (const std::exception&) {
    // Logs the error and falls through, so that busy_ is cleared and the page stays usable.
    if (self) appendLog(QStringLiteral("回滚过程异常: ") + ErrorText(std::current_exception()));
  }
  if (!self) co_return;
  busy_ = false;
  changed();
}

}  // namespace orvella::desktop::ui
