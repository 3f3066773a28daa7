// A few usage counters kept in the preferences store, and the version of an update about to be
// installed. Nothing reads the counters back or sends them anywhere. The shell does not subscribe
// the service to the application's lifecycle, so the foreground clock never starts.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

#include "desktop/app/core/context.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class LocalTelemetryService {
 public:
  explicit LocalTelemetryService(ShellContext& ctx) : ctx_(ctx) {}

  Task<> flush();
  Task<> markPendingUpdate(QString version);
  void didChangeAppLifecycleState(AppLifecycleState state);

  qint64 updateCount = 0;
  QString previousVersion;
  qint64 foregroundSeconds = 0;
  QMap<QString, qint64> featureCounts;

 private:
  Task<> persist();
  void accumulateForeground();
  void markForeground();

  ShellContext& ctx_;
  std::optional<qint64> foregroundSince_;  // the clock's microseconds
  bool flushing_ = false;
};

}  // namespace orvella::desktop
