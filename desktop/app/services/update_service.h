// Keeps the shell up to date from the maker's cloud: asks the update endpoint for a newer
// version, decides whether to offer it, downloads the installer (ahead of time in the
// background, and again on demand) with resumption, a SHA-256 check and a small cache record,
// and hands over to the installer. Only https addresses, or http on a loopback host, are asked
// or downloaded from; an installer is handed over only when the reply carried its SHA-256 and
// the file matches it.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "desktop/app/core/context.h"
#include "desktop/app/core/http_client.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

struct AppUpdateInfo {
  bool updateAvailable = false;
  QString latest;
  std::optional<QString> current;
  QString url;
  std::optional<QString> sha256;  // trimmed, lower case; none when missing, null or blank
  bool force = false;
  std::optional<QString> minSupported;
  QString notes;

  static AppUpdateInfo fromJson(const QJsonObject& o);
  bool isForced() const;
};

using ProgressFn = std::function<void(qint64 received, qint64 total)>;

class UpdateService : public QObject {
  Q_OBJECT
 public:
  explicit UpdateService(ShellContext& ctx, QObject* parent = nullptr);

  static constexpr const char* kSkippedPref = "orvella_school_update_skipped";
  static constexpr const char* kCacheMetaPref = "orvella_school_update_cache_meta";

  Task<std::optional<AppUpdateInfo>> checkForUpdate();
  static int compareSemver(const QString& a, const QString& b);
  bool shouldPrompt(const AppUpdateInfo& info) const;
  std::optional<QString> getSkippedVersion() const;
  void skipVersion(const QString& version);

  // The background download of `info` (its result: the installer file or none); a second call
  // for the same version and address joins the running one.
  Task<std::optional<QString>> prefetch(const AppUpdateInfo& info);
  QUrl resolveDownloadUri(const QString& url) const;
  // The installer file, verified against `sha256`. Joins a background download of the same
  // installer instead of writing the same file beside it.
  Task<QString> downloadInstaller(AppUpdateInfo info, ProgressFn progress,
                                  std::optional<CancelToken> cancel = std::nullopt);
  Task<std::optional<QString>> getCachedInstaller(AppUpdateInfo info);
  // Starts the installer detached (an .exe with its silent-install arguments; any other file
  // through the platform's file opener), waits 400 ms and ends the process with exit code 0.
  Task<> installAndRestart(QString file);

  std::optional<double> prefetchProgress() const { return prefetchProgress_; }
  // Whether a background download runs.
  bool prefetching() const { return prefetchFuture_.has_value(); }

  // Whether an address may be asked or downloaded from: https, or http on a loopback host.
  static bool allowedAddress(const QUrl& url);
  QString cacheDir() const;
  // The installer's file in the cache folder; fails when its name would leave the folder.
  QString destFile(const AppUpdateInfo& info) const;
  static Task<bool> shaOk(QString file, std::optional<QString> expected);

 signals:
  // Each new value of the background download's progress (a negative value for none).
  void prefetchProgressChanged(double fraction);

 private:
  Task<QString> download(AppUpdateInfo info, ProgressFn progress,
                         std::optional<CancelToken> cancel);
  Task<std::optional<QString>> runPrefetch(AppUpdateInfo info, CancelToken cancel);
  std::optional<QJsonObject> readCacheMeta() const;
  void writeCacheMeta(const AppUpdateInfo& info, const QString& path, qint64 size);
  void publish(std::optional<double> p);

  ShellContext& ctx_;
  std::optional<CancelToken> prefetchCancel_;
  std::optional<Task<std::optional<QString>>> prefetchFuture_;
  std::optional<AppUpdateInfo> prefetchInfo_;
  std::optional<double> prefetchProgress_;
};

}  // namespace orvella::desktop
