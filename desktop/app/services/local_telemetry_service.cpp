/*
 * Keeps usage counters in memory and writes them to the shell's preferences. A resume goes through
 * flush, which logs a failed write and ignores a call made while another flush runs; other
 * lifecycle states start persist directly.
 */
#include "desktop/app/services/local_telemetry_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include "desktop/shell_core/errors.h"

namespace orvella::desktop {

Task<> LocalTelemetryService::persist() {
  QSettings& p = ctx_.platform.preferences();
  QJsonObject counts;
  for (auto it = featureCounts.begin(); it != featureCounts.end(); ++it)
    counts.insert(it.key(), it.value());
  p.setValue(QStringLiteral("orvella_school_update_count"), updateCount);
  p.setValue(QStringLiteral("orvella_school_previous_version"), previousVersion);
  p.setValue(QStringLiteral("orvella_school_foreground_seconds"), foregroundSeconds);
  p.setValue(QStringLiteral("orvella_school_feature_counts"),
             QString::fromUtf8(QJsonDocument(counts).toJson(QJsonDocument::Compact)));
  // setValue reports no write error, so sync() forces the write and status() is read after it.
  p.sync();
  if (p.status() != QSettings::NoError) throw ShellError(QStringLiteral("preferences not written"));
  co_return;
}

void LocalTelemetryService::accumulateForeground() {
  if (!foregroundSince_) return;
  const qint64 now = ctx_.clock.nowMicros();
  const qint64 secs = (now - *foregroundSince_) / 1000000;
  // A clock that stepped back gives a negative difference, which is not added.
  if (secs > 0) foregroundSeconds += secs;
  foregroundSince_ = now;
}

void LocalTelemetryService::markForeground() {
  // A repeated resume keeps the start already recorded.
  if (!foregroundSince_) foregroundSince_ = ctx_.clock.nowMicros();
}

Task<> LocalTelemetryService::flush() {
  if (flushing_) co_return;
  flushing_ = true;
  try {
    // Runs before persist so that the stored total includes the time up to now.
    accumulateForeground();
    co_await persist();
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("school telemetry flush failed: ") +
                              QString::fromUtf8(e.what());
  }
  flushing_ = false;
}

void LocalTelemetryService::didChangeAppLifecycleState(AppLifecycleState state) {
  if (state == AppLifecycleState::resumed) {
    markForeground();
    Spawn(flush());
    return;
  }
  accumulateForeground();
  Spawn(persist());
}

Task<> LocalTelemetryService::markPendingUpdate(QString version) {
  const QString v = version.trimmed();
  // A blank version leaves the stored one untouched.
  if (v.isEmpty()) co_return;
  ctx_.platform.preferences().setValue(QStringLiteral("orvella_school_pending_update_to"), v);
  ctx_.platform.preferences().sync();
}

}  // namespace orvella::desktop
