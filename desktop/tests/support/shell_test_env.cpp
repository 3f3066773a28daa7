#include "desktop/tests/support/shell_test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

namespace orvella::desktop::testing {

bool RunUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void Flush() {
  // Twice: what the first pass posts (a zero-time timer's work) runs in the second.
  for (int i = 0; i < 2; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int FreePort() {
  QTcpServer s;
  s.listen(QHostAddress(QHostAddress::LocalHost), 0);
  return s.serverPort();
}

void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(content);
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

TestPlatform::TestPlatform() {
  program = dir_.path() + QStringLiteral("/app/orvella_local_school");
  temp = dir_.path() + QStringLiteral("/tmp");
  QDir().mkpath(temp);
  QDir().mkpath(dir_.path() + QStringLiteral("/app"));
  prefs =
      std::make_unique<QSettings>(dir_.path() + QStringLiteral("/prefs.ini"), QSettings::IniFormat);
  addr.postgres = FreePort();
  addr.redis = FreePort();
  addr.minio = FreePort();
  addr.minioConsole = FreePort();
  addr.api = FreePort();
  addr.go2rtc = FreePort();
  addr.go2rtcRtsp = FreePort();
  addr.go2rtcWebrtc = FreePort();
  addr.singleInstance = FreePort();
}

TestPlatform::~TestPlatform() = default;

// ---------------------------------------------------------------------------------------------

class FakeTimer : public ClockTimer {
 public:
  FakeTimer(FakeClock* c, int id) : c_(c), id_(id) {}
  ~FakeTimer() override { c_->timers_.erase(id_); }

 private:
  FakeClock* c_;
  int id_;
};

std::unique_ptr<ClockTimer> FakeClock::start(qint64 ms, bool periodic, std::function<void()> fn) {
  const int id = next_id_++;
  timers_[id] = Entry{now_ + ms * 1000, periodic ? ms * 1000 : 0, std::move(fn)};
  return std::make_unique<FakeTimer>(this, id);
}

qint64 FakeClock::untilNext() const {
  qint64 best = -1;
  for (const auto& [id, e] : timers_) {
    if (best < 0 || e.due < best) best = e.due;
  }
  return best < 0 ? -1 : std::max<qint64>(0, (best - now_) / 1000);
}

void FakeClock::advance(qint64 ms) {
  const qint64 target = now_ + ms * 1000;
  for (;;) {
    int id = -1;
    qint64 due = 0;
    for (const auto& [k, e] : timers_) {
      if (e.due <= target && (id < 0 || e.due < due)) {
        id = k;
        due = e.due;
      }
    }
    if (id < 0) break;
    now_ = std::max(now_, due);
    Entry& e = timers_[id];
    std::function<void()> fn = e.fn;
    if (e.period > 0) {
      e.due += e.period;
    } else {
      timers_.erase(id);
    }
    fn();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  now_ = target;
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

bool FakeClock::advanceUntil(const std::function<bool()>& pred, qint64 stepMs, int realTimeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > realTimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (pred()) break;
    // Time moves only while the code waits on the clock.
    const qint64 next = untilNext();
    if (next >= 0) advance(std::min(next, stepMs));
  }
  return true;
}

namespace {

// The folder of the running test program: <build>/desktop.
QString ProgramDir() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath(); }

}  // namespace

QString SourceRoot() {
  static const QString root = [] {
    QFile f(ProgramDir() + QStringLiteral("/test_paths.txt"));
    if (!f.open(QIODevice::ReadOnly)) qFatal("test_paths.txt missing beside the test program");
    return QString::fromUtf8(f.readLine()).trimmed();
  }();
  return root;
}
QString StandinsDir() { return SourceRoot() + QStringLiteral("/desktop/tests/standins"); }
QString ShotsDir() {
  const QString d = QFileInfo(ProgramDir() + QStringLiteral("/..")).canonicalFilePath() +
                    QStringLiteral("/desktop-shots");
  QDir().mkpath(d);
  return d;
}
QString TestHostProgram() {
  return ProgramDir() + QStringLiteral("/orvella_local_school_testhost");
}
QString HostProgram() { return ProgramDir() + QStringLiteral("/orvella_local_school"); }

}  // namespace orvella::desktop::testing
