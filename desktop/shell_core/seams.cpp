/*
 * Runs the clock, child processes and platform environment on Qt's event loop. Waiting coroutines
 * suspend on a Trigger, which Qt signals and timers fire with a number that tells which event
 * came. A process goes from ProcessRunner::start, which returns once it is running, to WaitExit
 * and then to its collected bytes; RunToEnd joins these steps. Its output takes two paths at once:
 * raw bytes are kept for the end, decoded lines go to the spec's handler as they arrive.
 */
#include "desktop/shell_core/seams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QProcessEnvironment>
#include <QTimer>

#include "desktop/shell_core/errors.h"

namespace orvella::desktop {

// The queued call resumes the waiter from the event loop, not inside the caller's own stack. The
// application object must exist by then.
void ResumeLater(Waiter w) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [w] { w.resume(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Clock

namespace {

// Owns its QTimer, so destroying the object stops the timer and no later call of `fn` comes from
// it.
class QtClockTimer : public ClockTimer {
 public:
  QtClockTimer(qint64 ms, bool periodic, std::function<void()> fn) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(!periodic);
    QObject::connect(&timer_, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
    // A negative delay counts as 0, which fires on a coming pass of the event loop, not inside
    // this constructor.
    timer_.start(static_cast<int>(std::max<qint64>(0, ms)));
  }

 private:
  QTimer timer_;
};

}  // namespace

qint64 Clock::nowMicros() const { return since_.nsecsElapsed() / 1000; }

QDateTime Clock::localNow() const { return QDateTime::currentDateTime(); }

qint64 Clock::epochMillis() const { return QDateTime::currentMSecsSinceEpoch(); }

std::unique_ptr<ClockTimer> Clock::start(qint64 ms, bool periodic, std::function<void()> fn) {
  return std::make_unique<QtClockTimer>(ms, periodic, std::move(fn));
}

Task<> Delay(Clock& clock, qint64 ms) {
  Trigger t;
  // The timer must stay in this frame until the wait ends; dropped earlier, it would never fire
  // and the coroutine would stay suspended.
  auto timer = clock.start(ms, false, [t] { t.Fire(0); });
  co_await t;
}

// ---------------------------------------------------------------------------------------------
// Child processes

namespace {

// Splits decoded text into lines at "\n", "\r\n" or "\r", keeping an unfinished line (and a
// trailing "\r" whose "\n" may follow in the next piece) for later.
class LineSplitter {
 public:
  // A line is handed out at its "\r" already; only the flag waits for the next piece. "a\r" then
  // "\nb" gives "a" at once, skips the "\n" and holds "b". Empty lines are handed out too.
  template <typename Out>
  void Feed(const QString& text, Out out) {
    for (QChar ch : text) {
      if (after_cr_) {
        after_cr_ = false;
        if (ch == u'\n') continue;
      }
      if (ch == u'\n' || ch == u'\r') {
        out(pending_);
        pending_.clear();
        after_cr_ = ch == u'\r';
      } else {
        pending_.append(ch);
      }
    }
  }
  // Hands out a last line that had no line break.
  template <typename Out>
  void Flush(Out out) {
    if (!pending_.isEmpty()) out(pending_);
    pending_.clear();
  }

 private:
  QString pending_;
  bool after_cr_ = false;
};

class QtProcess : public RunningProcess {
 public:
  QtProcess() {
    connect(&proc_, &QProcess::readyReadStandardOutput, this, [this] { Read(false); });
    connect(&proc_, &QProcess::readyReadStandardError, this, [this] { Read(true); });
    // The order matters: the remaining output is read and unfinished lines are flushed before the
    // exit is announced, and `exited_` and `code_` are set before the signal, so a waiter it wakes
    // finds both in place.
    connect(&proc_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
      Read(false);
      Read(true);
      auto emitter = [this](bool err) {
        return [this, err](const QString& l) {
          if (listening_ && on_line_) on_line_(l, err);
        };
      };
      out_split_.Flush(emitter(false));
      err_split_.Flush(emitter(true));
      exited_ = true;
      code_ = status == QProcess::CrashExit ? -1 : code;
      emit exited(code_);
    });
  }
  // The finished handler can still run inside this wait and pass on last lines, unless
  // stopListening was called before.
  ~QtProcess() override {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.kill();
      proc_.waitForFinished(2000);
    }
  }

  Task<> Start(ProcessSpec spec) {
    on_line_ = spec.onLine;
    if (!spec.workDir.isEmpty()) proc_.setWorkingDirectory(spec.workDir);
    if (!spec.extraEnv.isEmpty()) {
      // A process environment set on QProcess replaces the inherited one, so the additions go into
      // a copy of the system's; an equal name is overridden.
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      for (auto it = spec.extraEnv.begin(); it != spec.extraEnv.end(); ++it) {
        env.insert(it.key(), it.value());
      }
      proc_.setProcessEnvironment(env);
    }
    Trigger t;
    // Both connections precede proc_.start, which may already report a failure before it returns.
    // The trigger gets 0 for started and 1 for failed; other errors do not end this wait.
    auto c1 = connect(&proc_, &QProcess::started, this, [t] { t.Fire(0); });
    auto c2 = connect(&proc_, &QProcess::errorOccurred, this, [t](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart) t.Fire(1);
    });
    proc_.start(spec.program, spec.args);
    const int which = co_await t;
    disconnect(c1);
    disconnect(c2);
    if (which != 0) {
      throw ProcessStartError(QStringLiteral("%1: %2").arg(spec.program, proc_.errorString()));
    }
    pid_ = proc_.processId();
  }

  // QProcess gives 0 once the process has ended, so a number kept earlier is preferred.
  qint64 pid() const override { return pid_ ? pid_ : proc_.processId(); }
  bool hasExited() const override { return exited_; }
  int exitCode() const override { return code_; }
  QByteArray stdoutBytes() const override { return out_bytes_; }
  QByteArray stderrBytes() const override { return err_bytes_; }
  void kill() override {
    if (proc_.state() != QProcess::NotRunning) proc_.kill();
  }
  // Ends the line calls and releases what the handler captured; the raw bytes are still collected.
  void stopListening() override {
    listening_ = false;
    on_line_ = nullptr;
  }

 private:
  void Read(bool err) {
    if (!pid_) pid_ = proc_.processId();
    const QByteArray bytes = err ? proc_.readAllStandardError() : proc_.readAllStandardOutput();
    if (bytes.isEmpty()) return;
    (err ? err_bytes_ : out_bytes_).append(bytes);
    // Each stream has its own decoder, which keeps state between calls, so a character cut between
    // two reads is still joined.
    const QString text = (err ? err_dec_ : out_dec_).decode(bytes);
    (err ? err_split_ : out_split_).Feed(text, [this, err](const QString& l) {
      if (listening_ && on_line_) on_line_(l, err);
    });
  }

  QProcess proc_;
  QStringDecoder out_dec_{QStringDecoder::System};
  QStringDecoder err_dec_{QStringDecoder::System};
  LineSplitter out_split_;
  LineSplitter err_split_;
  QByteArray out_bytes_;
  QByteArray err_bytes_;
  std::function<void(const QString&, bool)> on_line_;
  bool listening_ = true;
  bool exited_ = false;
  int code_ = -1;
  qint64 pid_ = 0;
};

}  // namespace

ProcessSpec Program(const QString& program, const QStringList& args, const QString& workDir,
                    const QMap<QString, QString>& extraEnv) {
  return ProcessSpec{program, args, workDir, extraEnv, nullptr};
}

Task<std::unique_ptr<RunningProcess>> ProcessRunner::start(ProcessSpec spec) {
  auto p = std::make_unique<QtProcess>();
  co_await p->Start(std::move(spec));
  co_return std::unique_ptr<RunningProcess>(std::move(p));
}

bool ProcessRunner::startDetached(const QString& program, const QStringList& args) {
  return QProcess::startDetached(program, args);
}

// True when the process ended, false when the time ran out; the process is then left running. A
// negative limit sets no timer. `p` must live until the wait is over.
Task<bool> WaitExit(RunningProcess* p, Clock& clock, qint64 timeoutMs) {
  // The exit signal of a process that has already ended will not come again, so without this check
  // the wait could last forever.
  if (p->hasExited()) co_return true;
  Trigger t;
  auto conn = QObject::connect(p, &RunningProcess::exited, [t](int) { t.Fire(0); });
  std::unique_ptr<ClockTimer> timer;
  if (timeoutMs >= 0) timer = clock.start(timeoutMs, false, [t] { t.Fire(1); });
  const int which = co_await t;
  QObject::disconnect(conn);
  co_return which == 0;
}

// A failed start is thrown to the caller. After a time-out the exit code is -1 even when the kill
// has ended the process, while output gathered so far is still returned.
Task<ProcessOutput> RunToEnd(ProcessRunner& runner, Clock& clock, ProcessSpec spec,
                             qint64 timeoutMs) {
  std::unique_ptr<RunningProcess> p = co_await runner.start(std::move(spec));
  ProcessOutput out;
  const bool exited = co_await WaitExit(p.get(), clock, timeoutMs);
  if (!exited) {
    out.timedOut = true;
    p->kill();
    // The kill is forced; its end comes quickly.
    co_await WaitExit(p.get(), clock, 2000);
  }
  out.exitCode = p->hasExited() && !out.timedOut ? p->exitCode() : -1;
  out.out = p->stdoutBytes();
  out.err = p->stderrBytes();
  co_return out;
}

// ---------------------------------------------------------------------------------------------
// Platform environment

PlatformEnv::PlatformEnv(QObject* parent) : QObject(parent) {}

QString PlatformEnv::separator() const {
#ifdef Q_OS_WIN
  return QStringLiteral("\\");
#else
  return QStringLiteral("/");
#endif
}

// An unset variable and an empty one both give an empty string.
QString PlatformEnv::env(const QString& name) const { return qEnvironmentVariable(name.toUtf8()); }

QString PlatformEnv::programPath() const {
  const QString p = QCoreApplication::applicationFilePath();
  // The canonical path resolves symbolic links but is empty when the file cannot be found, hence
  // the fallback.
  const QString canonical = QFileInfo(p).canonicalFilePath();
  return QDir::toNativeSeparators(canonical.isEmpty() ? p : canonical);
}

QString PlatformEnv::tempDir() const { return QDir::toNativeSeparators(QDir::tempPath()); }

// Created at the first call and kept, so the reference holds as long as this object does.
QSettings& PlatformEnv::preferences() {
  if (!prefs_) {
    prefs_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                         QStringLiteral("Corvane"),
                                         QStringLiteral("orvella_local_school"));
  }
  return *prefs_;
}

bool PlatformEnv::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

// Asks the event loop to end and returns; code after the call still runs.
void PlatformEnv::exitProcess(int code) { QCoreApplication::exit(code); }

// Without a reachability backend nothing is ever reported from here. With one, the first report
// waits for a change.
void PlatformEnv::watchConnectivity() {
  if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return;
  }
  QNetworkInformation* info = QNetworkInformation::instance();
  auto report = [this, info] {
    // Checked before the medium, so a lost connection gives "none" whatever medium is still named.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
      reportConnectivity({QStringLiteral("none")});
      return;
    }
    switch (info->transportMedium()) {
      case QNetworkInformation::TransportMedium::Ethernet:
        reportConnectivity({QStringLiteral("ethernet")});
        break;
      case QNetworkInformation::TransportMedium::WiFi:
        reportConnectivity({QStringLiteral("wifi")});
        break;
      case QNetworkInformation::TransportMedium::Cellular:
        reportConnectivity({QStringLiteral("mobile")});
        break;
      case QNetworkInformation::TransportMedium::Bluetooth:
        reportConnectivity({QStringLiteral("bluetooth")});
        break;
      default:
        reportConnectivity({QStringLiteral("other")});
        break;
    }
  };
  connect(info, &QNetworkInformation::reachabilityChanged, this, report);
  connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

// One network change can raise both signals; the repeat is dropped here. "wifi", "wifi", "none"
// emits twice. `have_kinds_` lets the first report through even if its list is empty.
void PlatformEnv::reportConnectivity(const QStringList& kinds) {
  if (have_kinds_ && kinds == last_kinds_) return;
  have_kinds_ = true;
  last_kinds_ = kinds;
  emit connectivityChanged(kinds);
}

// Parts are joined as they are, so one that ends with a separator would double it.
// LogExporter::archivePath therefore cuts "C:\" to "C:" first.
QString PlatformEnv::join(const QStringList& parts) const { return parts.join(separator()); }

}  // namespace orvella::desktop
