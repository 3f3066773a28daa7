// The shell's entry (its "main", run inside the window host's QApplication): the version, the
// single-instance guard, the window options and close guard, the cloud channel, the activation
// listener, and the root of the screen (OrvellaSchoolLocalApp: the hot-key handler around the
// home page).
#pragma once

#include <QApplication>
#include <QNetworkAccessManager>
#include <QPointer>

#include <functional>
#include <memory>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/core/context.h"
#include "desktop/app/services/local_telemetry_service.h"
#include "desktop/shell_core/seams.h"
#include "desktop/shell_core/single_instance.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

namespace ui {
class HomePage;
class HostWindow;
}  // namespace ui

// The seams the shell runs on: the real ones in the host, test ones in the tests.
struct ShellSeams {
  std::unique_ptr<PlatformEnv> platform;
  std::unique_ptr<ProcessRunner> runner;
  std::unique_ptr<Clock> clock;
};

class ShellApp {
 public:
  ShellApp(ShellSeams seams, ui::HostWindow* window);
  ~ShellApp();

  // The shell's entry point: ends the process with exit code 0 in a second instance.
  Task<> main();
  // The shell's end, once its event loop has returned (the destructor does it too): the window
  // and the page on it go first, then every step still under way is cancelled where it waits (a
  // probe on a port, a request, a script's run) while the services it uses still live.
  void end();

  ShellContext& context() { return ctx_; }
  ui::HomePage* home() const { return home_; }
  LocalTelemetryService& telemetry() { return telemetry_; }

 private:
  ShellSeams seams_;
  QNetworkAccessManager net_;
  CloudChannel cloud_;
  ShellContext ctx_;
  LocalTelemetryService telemetry_;
  std::unique_ptr<SingleInstanceGuard> guard_;
  QPointer<ui::HostWindow> window_;
  ui::HomePage* home_ = nullptr;
};

// The application's look: title, light palette from the teal accent, "Segoe UI" with CJK
// fallbacks.
void ApplyShellTheme(QApplication& app);

// The window host's run: the hidden top-level window at 1280 x 720 logical pixels from (10, 10)
// titled "Orvella School Local" (`onWindow` gets it first, for platform touches), the shell's
// entry, the event loop. 1 when no window can be made, else 0 whatever the loop's code.
int RunHost(QApplication& app, ShellSeams seams,
            const std::function<void(QWidget*)>& onWindow = {});

}  // namespace orvella::desktop
