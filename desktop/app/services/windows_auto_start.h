// Start at log-on: a value under the current user's Run key, written, read and removed with the
// system's registry tool "reg", holding the program's full path in double quotes.
#pragma once

#include <QString>

#include "desktop/app/core/context.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

class WindowsAutoStart {
 public:
  WindowsAutoStart(ShellContext& ctx, QString valueName)
      : ctx_(ctx), valueName_(std::move(valueName)) {}
  static constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

  Task<bool> isEnabled();
  Task<bool> setEnabled(bool enabled);
  // False when the program runs from a development build folder.
  bool isInstalledBuild() const;
  const QString& valueName() const { return valueName_; }

 private:
  ShellContext& ctx_;
  QString valueName_;
};

}  // namespace orvella::desktop
