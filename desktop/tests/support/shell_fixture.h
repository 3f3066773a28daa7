// A whole shell on test seams for the screen tests: the runtime folder with the stack script's
// twin, the home page in a host window, helpers to find texts and buttons, and screenshots.
//
//   ShellFixture f;                  // nothing listens: a stopped stack
//   f.Start();                       // the page and its bootstrap
//   f.Click(QStringLiteral("停止"));
//   f.Shot("service_stopped");       // <build>/desktop-shots/service_stopped.png
#pragma once

#include <QLabel>
#include <QPushButton>

#include <memory>

#include "desktop/app/services/local_telemetry_service.h"
#include "desktop/app/ui/home_page.h"
#include "desktop/app/ui/host_window.h"
#include "desktop/app/ui/overlay.h"
#include "desktop/tests/support/shell_test_env.h"

namespace orvella::desktop::testing {

class ShellFixture {
 public:
  // `clock` is the page's clock (a real one unless given).
  explicit ShellFixture(Clock* clock = nullptr);
  // Ends the shell as the host does: the page goes, then the steps still under way are
  // cancelled.
  ~ShellFixture();

  // Writes the runtime folder: vendor/orvella-server.exe, native.ps1 and its bash twin `twin`.
  void Runtime(const QByteArray& twin);
  // Makes the page (and so starts its bootstrap) and waits for the bootstrap's first refresh.
  ui::HomePage* Start(bool waitBootstrap = true);

  ui::HomePage* page() const { return page_; }
  ui::HostWindow* window() const { return window_; }
  ui::Overlay* overlay() const { return ui::Overlay::of(window_); }
  TestShell& shell() { return *shell_; }
  TestPlatform& env() { return shell_->platform; }
  const StackAddresses& addr() { return shell_->platform.addr; }

  // The visible labels' texts of the page and its dialogs, in order.
  QStringList Texts(QWidget* root = nullptr) const;
  bool HasText(const QString& t, QWidget* root = nullptr) const;
  bool HasTextContaining(const QString& t, QWidget* root = nullptr) const;
  // The visible button labelled `label` (none when there is none).
  QPushButton* ButtonNamed(const QString& label, QWidget* root = nullptr) const;
  // Clicks it once it is there and enabled; false when it is still missing or disabled at the
  // deadline.
  bool Click(const QString& label, QWidget* root = nullptr);
  // Waits until the screen shows the text.
  bool AwaitText(const QString& t, int ms = kStateDeadlineMs);
  // Waits until a message bar with the text has been shown (a later one may have replaced it).
  bool AwaitMessage(const QString& t, int ms = kStateDeadlineMs);
  // Renders the changes that are due (no waiting).
  void Settle();
  // Saves the window (or a widget) as <build>/desktop-shots/<name>.png.
  void Shot(const QString& name, QWidget* w = nullptr);
  // The same at once (a bar that lasts a moment): the pending layouts applied, nothing else run.
  bool ShotNow(const QString& name, QWidget* w = nullptr);

  QString rt;
  QString data;
  QStringList messages;  // every message bar shown, in order
  // Every message bar shown and every one that went, in order, at the page clock's time.
  struct BarEvent {
    QString text;
    bool shown;
    qint64 atMicros;
  };
  QList<BarEvent> bars;
  // Called as each message bar shows (before the page goes on).
  std::function<void(const QString&)> onBar;

 private:
  static inline Clock realClock_;
  std::unique_ptr<TestShell> shell_;
  std::unique_ptr<LocalTelemetryService> telemetry_;
  ui::HostWindow* window_ = nullptr;
  ui::HomePage* page_ = nullptr;
};

}  // namespace orvella::desktop::testing
