// The hidden keyboard procedure that switches the cloud channel: Control+Alt+1 to the production
// base, Control+Alt+2 to the local development base, Control+Alt+3 to a custom base; each first
// asks for the switch code. The handler sees every key event of the application before the
// focused control and lives as long as the element.
#pragma once

#include <QPointer>
#include <QWidget>

#include "desktop/app/core/context.h"
#include "desktop/app/services/local_telemetry_service.h"
#include "desktop/shell_core/task.h"

class QKeyEvent;

namespace orvella::desktop::ui {

class CloudChannelHotkeys : public QWidget {
  Q_OBJECT
 public:
  CloudChannelHotkeys(ShellContext& ctx, LocalTelemetryService& telemetry, QWidget* child);
  ~CloudChannelHotkeys() override;

  enum class Preset { production, local };
  // Which digit a key event names (1 to 3, main row or number pad, also with Shift held); 0 for
  // any other key.
  static int DigitOf(const QKeyEvent* e);
  // Whether the event is handled (and so goes no further).
  bool onKey(const QKeyEvent* e);
  Task<> applyPreset(Preset p);
  Task<> promptCustom();
  Task<bool> confirmPassword(QString message);
  void toast(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  ShellContext& ctx_;
  LocalTelemetryService& telemetry_;
};

}  // namespace orvella::desktop::ui
