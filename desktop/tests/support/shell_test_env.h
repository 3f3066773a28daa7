// What the shell's tests put behind its seams: a platform environment on temporary folders with
// the suite's ports, a hand-driven clock, a clock that runs faster than real time, a process
// runner that records detached starts, and loop helpers.
//
//   TestPlatform env;                     // temp folders, free ports, preferences in a temp file
//   FakeClock clock;                      // time moves only through clock.advance(ms)
//   RecordingRunner runner;               // real child processes; detached starts recorded
//   ASSERT_TRUE(RunUntil([&] { return task.done(); }));
//
// Tests wait on states, never for a fixed time: a wait's deadline only ends a failing test, so
// it is generous enough for two busy CPUs.
#pragma once

#include <QDir>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/core/context.h"
#include "desktop/shell_core/seams.h"

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace orvella::desktop::testing {

// How long a test waits for a state by default: a minute of real time.
inline constexpr int kStateDeadlineMs = 60000;
// Processes events until `pred` holds or `timeoutMs` of real time passed; the last `pred`.
bool RunUntil(const std::function<bool()>& pred, int timeoutMs = kStateDeadlineMs);
// Processes the events already posted (a screen rebuild that is due, for one), without waiting.
void Flush();
// Processes events for `ms` of real time.
void Pump(int ms);
// A free TCP port on 127.0.0.1.
int FreePort();
// Writes a file (creating its folder).
void WriteFile(const QString& path, const QByteArray& content);
QByteArray ReadFile(const QString& path);

class TestPlatform : public PlatformEnv {
 public:
  TestPlatform();
  ~TestPlatform() override;

  QString separator() const override { return sep; }
  QString env(const QString& name) const override { return vars.value(name); }
  QString programPath() const override { return program; }
  QString tempDir() const override { return temp; }
  const StackAddresses& addresses() const override { return addr; }
  QSettings& preferences() override { return *prefs; }
  bool openUrl(const QUrl& url) override {
    opened << url;
    return openResult;
  }
  void exitProcess(int code) override { exits << code; }
  void watchConnectivity() override {}
  void emitConnectivity(const QStringList& kinds) { reportConnectivity(kinds); }

  // A folder of its own for the test, removed at the end.
  QString root() const { return dir_.path(); }

  QString sep = QStringLiteral("/");
  QMap<QString, QString> vars;
  QString program;  // <root>/app/orvella_local_school
  QString temp;     // <root>/tmp
  StackAddresses addr;
  std::unique_ptr<QSettings> prefs;
  QList<QUrl> opened;
  bool openResult = true;
  QList<int> exits;

 private:
  QTemporaryDir dir_;
};

// Time moves only through advance(); due timers fire in order, each followed by the events it
// caused.
class FakeClock : public Clock {
 public:
  qint64 nowMicros() const override { return now_; }
  QDateTime localNow() const override { return base_.addMSecs(now_ / 1000); }
  qint64 epochMillis() const override { return base_.toMSecsSinceEpoch() + now_ / 1000; }
  std::unique_ptr<ClockTimer> start(qint64 ms, bool periodic, std::function<void()> fn) override;

  void advance(qint64 ms);
  // Moves time on to the next due timer, at most `stepMs` at a time, letting real work run in
  // between, until `pred` holds; false when it still does not after `realTimeoutMs` of real
  // time.
  bool advanceUntil(const std::function<bool()>& pred, qint64 stepMs,
                    int realTimeoutMs = kStateDeadlineMs);
  // Milliseconds until the next timer is due; -1 without timers.
  qint64 untilNext() const;
  int timerCount() const { return static_cast<int>(timers_.size()); }

 private:
  struct Entry {
    qint64 due;
    qint64 period;  // 0: once
    std::function<void()> fn;
  };
  friend class FakeTimer;
  qint64 now_ = 0;
  QDateTime base_ = QDateTime::currentDateTime();
  int next_id_ = 0;
  std::map<int, Entry> timers_;
};

// Real timers that run `factor` times faster than the wall clock (long waits in whole-shell
// tests: a 360 s health wait takes 360 / factor seconds).
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(double factor) : factor_(factor) { since_.start(); }
  qint64 nowMicros() const override {
    return static_cast<qint64>(static_cast<double>(since_.nsecsElapsed()) / 1000.0 * factor_);
  }
  // A timer never fires before its time on this clock.
  std::unique_ptr<ClockTimer> start(qint64 ms, bool periodic, std::function<void()> fn) override {
    return Clock::start(static_cast<qint64>(std::ceil(static_cast<double>(ms) / factor_)), periodic,
                        std::move(fn));
  }

 private:
  double factor_;
  QElapsedTimer since_;
};

class RecordingRunner : public ProcessRunner {
 public:
  Task<std::unique_ptr<RunningProcess>> start(ProcessSpec spec) override {
    started << spec.program + u' ' + spec.args.join(u' ');
    return ProcessRunner::start(std::move(spec));
  }
  bool startDetached(const QString& program, const QStringList& args) override {
    detached << qMakePair(program, args);
    return detachResult;
  }
  QList<QPair<QString, QStringList>> detached;
  bool detachResult = true;
  QStringList started;  // program and arguments of each start, in order
};

// A whole context on test seams.
struct TestShell {
  explicit TestShell(Clock& clk) : clock(clk), cloud(platform) {}
  TestPlatform platform;
  RecordingRunner runner;
  Clock& clock;
  QNetworkAccessManager net;
  CloudChannel cloud;
  ShellContext ctx{platform, runner, clock, net, cloud};
};

// The stand-ins' folder (powershell, netstat, taskkill, reg) and the repository root.
QString StandinsDir();
QString SourceRoot();
// Where the tests save screenshots: <build>/desktop-shots.
QString ShotsDir();
// The test host program and the window host itself, built beside the test programs.
QString TestHostProgram();
QString HostProgram();

}  // namespace orvella::desktop::testing
