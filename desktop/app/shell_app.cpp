#include "desktop/app/shell_app.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <cstdio>

#include "desktop/app/core/config.h"
#include "desktop/app/ui/cloud_channel_hotkeys.h"
#include "desktop/app/ui/home_page.h"
#include "desktop/app/ui/host_window.h"

namespace orvella::desktop {

ShellApp::ShellApp(ShellSeams seams, ui::HostWindow* window)
    : seams_(std::move(seams)),
      cloud_(*seams_.platform),
      ctx_{*seams_.platform, *seams_.runner, *seams_.clock, net_, cloud_},
      telemetry_(ctx_),
      window_(window) {}

ShellApp::~ShellApp() { end(); }

void ShellApp::end() {
  delete window_.data();  // the page goes before the services it uses
  CancelRunningTasks();
}

Task<> ShellApp::main() {
  AppConfig::resolveVersion();
  guard_ = co_await SingleInstanceGuard::acquire(ctx_.addresses().singleInstance, ctx_.clock);
  if (!guard_) {
    ctx_.platform.exitProcess(0);
    co_return;
  }
  cloud_.load();
  QPointer<ui::HostWindow> w(window_);
  guard_->onActivate([w] {
    if (w) w->showAndFocus();
  });
  // The root before the window is first shown, so that its first frame already has its final
  // size, place, title and content.
  home_ = new ui::HomePage(ctx_, telemetry_, window_);
  auto* root = new ui::CloudChannelHotkeys(ctx_, telemetry_, home_);
  root->setObjectName(QStringLiteral("OrvellaSchoolLocalApp"));
  window_->setContent(root);
  window_->applyOptions({});
  window_->setPreventClose(true);
  window_->showAndFocus();
}

void ApplyShellTheme(QApplication& app) {
  app.setApplicationDisplayName(QString());
  QPalette pal = app.palette();
  pal.setColor(QPalette::Window, QColor(0xF8, 0xFA, 0xFC));
  pal.setColor(QPalette::WindowText, QColor(0x0F, 0x17, 0x2A));
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, QColor(0x0F, 0x17, 0x2A));
  pal.setColor(QPalette::Button, Qt::white);
  pal.setColor(QPalette::ButtonText, QColor(0x0F, 0x17, 0x2A));
  pal.setColor(QPalette::Highlight, QColor(0x14, 0xB8, 0xA6));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  app.setPalette(pal);
  QFont f = app.font();
  f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK SC"),
                 QStringLiteral("Microsoft YaHei"), QStringLiteral("DejaVu Sans")});
  f.setPixelSize(13);
  app.setFont(f);
}

namespace {

// The in-process halves of the platform plug-ins (package information, folder locations, the
// preferences store, URL launching), each on its own: a failure is written to the console and
// the others go on.
void RegisterPluginHalves(PlatformEnv& env) {
  if (QCoreApplication::applicationFilePath().isEmpty())
    std::fputs("plugin package_info: no program path\n", stderr);
  if (QStandardPaths::writableLocation(QStandardPaths::TempLocation).isEmpty()) {
    std::fputs("plugin path_provider: no temporary folder\n", stderr);
  }
  if (env.preferences().status() != QSettings::NoError)
    std::fputs("plugin shared_preferences: unreadable\n", stderr);
  env.watchConnectivity();
}

}  // namespace

int RunHost(QApplication& app, ShellSeams seams, const std::function<void(QWidget*)>& onWindow) {
  ApplyShellTheme(app);
  if (!QGuiApplication::primaryScreen()) {
    std::fputs("no screen: the window cannot be made\n", stderr);
    return 1;
  }
  auto* window = new ui::HostWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Orvella School Local"));
  window->setGeometry(10, 10, 1280, 720);
  window->winId();
  if (!window->windowHandle()) {
    std::fputs("the window cannot be made\n", stderr);
    delete window;
    return 1;
  }
  if (onWindow) onWindow(window);
  RegisterPluginHalves(*seams.platform);
  ShellApp shell(std::move(seams), window);
  Task<> entry = shell.main();
  app.exec();
  shell.end();
  return 0;
}

}  // namespace orvella::desktop
