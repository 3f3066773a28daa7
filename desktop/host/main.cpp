// orvella_local_school: the window host. It runs the shell in a QApplication on the real
// platform: the top-level window, QScreen for its place, QDesktopServices for the browser and
// file opener, QNetworkInformation for connectivity.
#include <QAbstractNativeEventFilter>
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/app/shell_app.h"
#include "desktop/host/win_platform.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Without a display there is no window to make (the program then ends with exit code 1).
bool DisplayAvailable() {
#if defined(Q_OS_LINUX)
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
  return true;
#endif
}

// Qt ends the program with abort() when no platform plug-in starts (a display that names no
// reachable X server, for one). Until the application exists, such a failure means that the
// window cannot be made: the host ends with exit code 1.
void WindowlessFailure(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type == QtFatalMsg) {
    std::fputs("orvella_local_school: the window cannot be made\n", stderr);
    std::_Exit(1);
  }
}

#ifdef Q_OS_WIN
// The title bar follows a change of the system's light or dark setting.
class ThemeFilter : public QAbstractNativeEventFilter {
 public:
  explicit ThemeFilter(void* hwnd) : hwnd_(hwnd) {}
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->hwnd == hwnd_ && orvella::desktop::host::IsThemeChangeMessage(msg->message)) {
      orvella::desktop::host::ApplyTitleBarTheme(hwnd_);
    }
    return false;
  }

 private:
  void* hwnd_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
  orvella::desktop::host::AttachConsoleForOutput();
#endif
  if (!DisplayAvailable()) {
    std::fputs("orvella_local_school: no display, the window cannot be made\n", stderr);
    return 1;
  }
  const QtMessageHandler previous = qInstallMessageHandler(WindowlessFailure);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  orvella::desktop::ShellSeams seams{std::make_unique<orvella::desktop::PlatformEnv>(),
                                     std::make_unique<orvella::desktop::ProcessRunner>(),
                                     std::make_unique<orvella::desktop::Clock>()};
#ifdef Q_OS_WIN
  std::unique_ptr<ThemeFilter> theme;
#endif
  return orvella::desktop::RunHost(app, std::move(seams), [&](QWidget* window) {
#ifdef Q_OS_WIN
    void* hwnd = reinterpret_cast<void*>(window->winId());
    orvella::desktop::host::ApplyTitleBarTheme(hwnd);
    theme = std::make_unique<ThemeFilter>(hwnd);
    QCoreApplication::instance()->installNativeEventFilter(theme.get());
#else
    (void)window;
#endif
  });
}
