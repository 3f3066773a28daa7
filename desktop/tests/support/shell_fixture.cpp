#include "desktop/tests/support/shell_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include "desktop/app/core/config.h"
#include "desktop/app/shell_app.h"
#include "desktop/app/ui/cloud_channel_hotkeys.h"
#include "desktop/app/ui/widgets.h"

namespace orvella::desktop::testing {

namespace {

// Programs started from the test's folders (the stack's media stub, the runtime's server, a
// leftover holder) end with the test, whatever the stack script managed to stop: a test leaves
// no process behind.
void EndProcessesUnder(const QString& root) {
  const QByteArray folder = root.toUtf8() + '/';
  const QStringList entries =
      QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (!number || pid == ::getpid()) continue;
    QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(folder))
      ::kill(pid, SIGKILL);
  }
}

}  // namespace

ShellFixture::ShellFixture(Clock* clock) {
  shell_ = std::make_unique<TestShell>(clock ? *clock : realClock_);
  telemetry_ = std::make_unique<LocalTelemetryService>(shell_->ctx);
  AppConfig::resolveVersion();
  ApplyShellTheme(*qApp);
  rt = env().root() + QStringLiteral("/runtime");
  data = env().root() + QStringLiteral("/data");
  env().preferences().setValue(QStringLiteral("orvella_school_runtime_dir"), rt);
  env().preferences().setValue(QStringLiteral("orvella_school_data_dir"), data);
  env().preferences().setValue(QStringLiteral("cloud_channel_base"),
                               QStringLiteral("http://127.0.0.1:9"));
  shell_->cloud.load();
  QDir().mkpath(rt);
}

ShellFixture::~ShellFixture() {
  // The shell's end: the page goes, then the steps still under way are cancelled while the seams
  // and services they use live; the test's folders and what runs from them go after.
  delete window_;
  Flush();
  CancelRunningTasks();
  EndProcessesUnder(env().root());
  QDir(env().root()).removeRecursively();
}

void ShellFixture::Runtime(const QByteArray& twin) {
  WriteFile(rt + QStringLiteral("/vendor/orvella-server.exe"), "");
  WriteFile(rt + QStringLiteral("/native.ps1"), "");
  WriteFile(rt + QStringLiteral("/native.sh"), twin);
}

ui::HomePage* ShellFixture::Start(bool waitBootstrap) {
  window_ = new ui::HostWindow;
  page_ = new ui::HomePage(shell_->ctx, *telemetry_, window_);
  auto* root = new ui::CloudChannelHotkeys(shell_->ctx, *telemetry_, page_);
  window_->setContent(root);
  QObject::connect(overlay(), &ui::Overlay::messageShown, overlay(), [this](const QString& t) {
    messages << t;
    bars << BarEvent{t, true, shell_->clock.nowMicros()};
    if (onBar) onBar(t);
  });
  QObject::connect(overlay(), &ui::Overlay::messageHidden, overlay(), [this](const QString& t) {
    bars << BarEvent{t, false, shell_->clock.nowMicros()};
  });
  window_->applyOptions({});
  window_->setPreventClose(true);
  window_->showAndFocus();
  if (waitBootstrap) RunUntil([&] { return page_->status().has_value(); });
  Flush();
  return page_;
}

QStringList ShellFixture::Texts(QWidget* root) const {
  QStringList out;
  QWidget* r = root ? root : window_;
  for (QLabel* l : r->findChildren<QLabel*>()) {
    if (l->isVisibleTo(r)) {
      auto* el = qobject_cast<ui::ElidedLabel*>(l);
      out << (el ? el->fullText() : l->text());
    }
  }
  return out;
}

bool ShellFixture::HasText(const QString& t, QWidget* root) const {
  return Texts(root).contains(t);
}

bool ShellFixture::HasTextContaining(const QString& t, QWidget* root) const {
  for (const QString& s : Texts(root)) {
    if (s.contains(t)) return true;
  }
  return false;
}

QPushButton* ShellFixture::ButtonNamed(const QString& label, QWidget* root) const {
  QWidget* r = root ? root : window_;
  QPushButton* found = nullptr;
  for (QPushButton* b : r->findChildren<QPushButton*>()) {
    if ((b->text() == label || b->toolTip() == label) && b->isVisibleTo(r)) found = b;
  }
  // The top dialog's button wins over one beneath it.
  if (ui::DialogCard* top = overlay()->topDialog()) {
    for (QPushButton* b : top->findChildren<QPushButton*>()) {
      if ((b->text() == label || b->toolTip() == label) && b->isVisibleTo(top)) return b;
    }
  }
  return found;
}

bool ShellFixture::Click(const QString& label, QWidget* root) {
  // The screen as the state is now (a rebuild that is due comes first), then the button once it
  // is enabled.
  Flush();
  QPushButton* b = nullptr;
  RunUntil([&] {
    b = ButtonNamed(label, root);
    return b && b->isEnabled();
  });
  if (!b || !b->isEnabled()) return false;
  b->click();
  Flush();
  return true;
}

bool ShellFixture::AwaitText(const QString& t, int ms) {
  return RunUntil([&] { return HasText(t); }, ms);
}

bool ShellFixture::AwaitMessage(const QString& t, int ms) {
  return RunUntil([&] { return messages.contains(t); }, ms);
}

void ShellFixture::Settle() { Flush(); }

void ShellFixture::Shot(const QString& name, QWidget* w) {
  Settle();
  ShotNow(name, w);
}

bool ShellFixture::ShotNow(const QString& name, QWidget* w) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  return ui::SaveShot(w ? w : window_, ShotsDir() + u'/' + name + QStringLiteral(".png"));
}

}  // namespace orvella::desktop::testing
