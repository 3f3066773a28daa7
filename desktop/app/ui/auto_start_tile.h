// The start-at-log-on switch of the about panel: queries the Run value when it is made, and
// changes it one step at a time.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "desktop/app/core/context.h"
#include "desktop/app/services/windows_auto_start.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop::ui {

class AutoStartTile : public QWidget {
  Q_OBJECT
 public:
  AutoStartTile(ShellContext& ctx, const QString& valueName, const QString& appName);

  bool loading() const { return loading_; }
  bool enabledState() const { return enabled_; }
  bool busyState() const { return busy_; }
  QCheckBox* toggle() const { return switch_; }
  QString subtitle() const { return subtitle_->text(); }
  const Task<>& refreshTask() const { return refresh_; }

  Task<> onChanged(bool value);

 private:
  Task<> refresh();
  void render();

  ShellContext& ctx_;
  WindowsAutoStart autoStart_;
  QString appName_;
  bool loading_ = true;
  bool enabled_ = false;
  bool busy_ = false;
  QCheckBox* switch_;
  QLabel* subtitle_;
  Task<> refresh_;
};

}  // namespace orvella::desktop::ui
