// The three seams between the shell and the machine, each a class whose virtual members tests
// replace:
//
// - Clock: the local clock and the timers of the long waits (script time-outs and idle notices,
//   health polls, pauses, the home page's poll).
// - ProcessRunner: child processes with streamed output lines, a time-out and detached starts.
// - PlatformEnv: the path separator, environment variables, the running program's path, the
//   temporary folder, the preferences store, the URL and file opener, the end of the process,
//   network connectivity events and the one table of the stack's ports and addresses.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/shell_core/task.h"

namespace orvella::desktop {

// Resumes a waiting coroutine from the event loop, never from inside a signal's emission.
void ResumeLater(Waiter w);

// A one-shot trigger several sources race for: the first `Fire(n)` wins and resumes the waiter
// (from the event loop) with n; later fires are ignored.
class Trigger {
 public:
  Trigger() : s_(std::make_shared<S>()) {}
  void Fire(int which) const {
    if (s_->fired) return;
    s_->fired = true;
    s_->which = which;
    if (Waiter w = std::exchange(s_->waiter, {})) ResumeLater(w);
  }
  bool fired() const { return s_->fired; }
  bool await_ready() const noexcept { return s_->fired; }
  void await_suspend(std::coroutine_handle<> h) const { s_->waiter = Waiter(h); }
  int await_resume() const noexcept { return s_->which; }

 private:
  struct S {
    bool fired = false;
    int which = -1;
    Waiter waiter;
  };
  std::shared_ptr<S> s_;
};

// ---------------------------------------------------------------------------------------------
// Clock

class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local clock in microseconds (silences, deadlines).
  virtual qint64 nowMicros() const;
  // The local time of day and date (run-log times, the stack-ready marker).
  virtual QDateTime localNow() const;
  // Milliseconds since the Unix epoch (archive names).
  virtual qint64 epochMillis() const;
  // Runs `fn` on the UI thread after `ms`, again every `ms` when `periodic`, until the returned
  // timer is destroyed.
  virtual std::unique_ptr<ClockTimer> start(qint64 ms, bool periodic, std::function<void()> fn);

 private:
  QElapsedTimer since_ = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
};

// Waits `ms` on the clock.
Task<> Delay(Clock& clock, qint64 ms);

// ---------------------------------------------------------------------------------------------
// Child processes

struct ProcessSpec {
  QString program;
  QStringList args;
  QString workDir;                  // empty: the shell's own
  QMap<QString, QString> extraEnv;  // added to the inherited environment
  // Each output line (not trimmed), from the first byte on, until stopListening.
  std::function<void(const QString& line, bool isErr)> onLine;
};

// One started child process. Lines are decoded with the system's code page and split at "\n",
// "\r\n" or "\r"; its `ProcessSpec::onLine` gets them as they arrive (not trimmed), in arrival
// order across both streams. The raw bytes of both streams are kept as well.
class RunningProcess : public QObject {
  Q_OBJECT
 public:
  explicit RunningProcess(QObject* parent = nullptr) : QObject(parent) {}
  virtual qint64 pid() const = 0;
  virtual bool hasExited() const = 0;
  virtual int exitCode() const = 0;
  virtual QByteArray stdoutBytes() const = 0;
  virtual QByteArray stderrBytes() const = 0;
  // Forced termination; never fails.
  virtual void kill() = 0;
  // Stops handing out lines (the listeners are cancelled).
  virtual void stopListening() = 0;

 signals:
  void exited(int code);
};

struct ProcessOutput {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  bool timedOut = false;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the program directly (no command shell); throws ProcessStartError when it cannot.
  virtual Task<std::unique_ptr<RunningProcess>> start(ProcessSpec spec);
  // Starts a program that outlives the shell; false when it could not be started.
  virtual bool startDetached(const QString& program, const QStringList& args);
};

// A spec built outside a coroutine body (GCC 12 mis-compiles some braced initialisers there).
ProcessSpec Program(const QString& program, const QStringList& args, const QString& workDir = {},
                    const QMap<QString, QString>& extraEnv = {});

// Runs a program to its end, waiting at most `timeoutMs` on the clock (the process is killed
// then and `timedOut` set). Throws ProcessStartError when it cannot start.
Task<ProcessOutput> RunToEnd(ProcessRunner& runner, Clock& clock, ProcessSpec spec,
                             qint64 timeoutMs);

// Waits until the process has exited or `timeoutMs` passed on the clock: true when it exited.
Task<bool> WaitExit(RunningProcess* p, Clock& clock, qint64 timeoutMs);

// ---------------------------------------------------------------------------------------------
// Platform environment

// Ports and addresses of the local stack and of the shell itself: one table.
struct StackAddresses {
  QString host = QStringLiteral("127.0.0.1");
  int postgres = 5434;
  int redis = 6381;
  int minio = 9010;
  int minioConsole = 9011;
  int api = 8081;
  int go2rtc = 11986;
  int go2rtcRtsp = 18586;
  int go2rtcWebrtc = 18587;
  int singleInstance = 39281;

  QString apiBase() const { return QStringLiteral("http://%1:%2").arg(host).arg(api); }
  QString healthUrl() const { return apiBase() + QStringLiteral("/health"); }
  QString adminUrl() const { return apiBase() + QStringLiteral("/admin/"); }
  QString overviewUrl() const { return apiBase() + QStringLiteral("/api/v1/local/overview"); }
  QString mediaApiUrl() const { return QStringLiteral("http://%1:%2/api").arg(host).arg(go2rtc); }
  // The stack port list: API, database, cache, object store (two), media server (three).
  QList<int> stackPorts() const {
    return {api, postgres, redis, minio, minioConsole, go2rtc, go2rtcRtsp, go2rtcWebrtc};
  }
  // The light probe's ports, in order.
  QList<std::pair<QString, int>> lightProbe() const {
    return {{QStringLiteral("postgres"), postgres},
            {QStringLiteral("redis"), redis},
            {QStringLiteral("minio"), minio},
            {QStringLiteral("api"), api},
            {QStringLiteral("go2rtc"), go2rtc}};
  }
};

class PlatformEnv : public QObject {
  Q_OBJECT
 public:
  explicit PlatformEnv(QObject* parent = nullptr);
  // The separator paths are joined with ("\" on Windows).
  virtual QString separator() const;
  // An environment variable ("ProgramData", "USERPROFILE"); empty when unset.
  virtual QString env(const QString& name) const;
  // The resolved path of the running program.
  virtual QString programPath() const;
  // The system's temporary folder.
  virtual QString tempDir() const;
  virtual const StackAddresses& addresses() const { return addresses_; }
  // The shell's preferences store (texts and integers by key).
  virtual QSettings& preferences();
  // Opens an address in the default browser, or a local file with its associated program.
  virtual bool openUrl(const QUrl& url);
  // Ends the process with the exit code.
  virtual void exitProcess(int code);
  // Starts listening to network connectivity changes (QNetworkInformation).
  virtual void watchConnectivity();

  // Joins parts with the separator.
  QString join(const QStringList& parts) const;

 signals:
  // The active connection kinds ("none" when offline); equal lists are not reported twice.
  void connectivityChanged(const QStringList& kinds);

 protected:
  void reportConnectivity(const QStringList& kinds);
  StackAddresses addresses_;

 private:
  std::unique_ptr<QSettings> prefs_;
  QStringList last_kinds_;
  bool have_kinds_ = false;
};

}  // namespace orvella::desktop
