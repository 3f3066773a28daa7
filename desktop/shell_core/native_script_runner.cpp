#include "desktop/shell_core/native_script_runner.h"

#include "desktop/shell_core/errors.h"

namespace orvella::desktop {

QString RightTrimmed(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1).isSpace()) --n;
  return s.left(n);
}

QString IdleNotice(qint64 silentSeconds) {
  return QStringLiteral(
             "仍在执行…（已 %1 分 %2 秒无新输出；若本机性能正常却超过数分钟，"
             "多为服务启动失败/迁移报错，请看后续报错行）")
      .arg(silentSeconds / 60)
      .arg(silentSeconds % 60);
}

Task<> KillProcessTree(ProcessRunner& runner, Clock& clock, QPointer<RunningProcess> p,
                       qint64 pid) {
  if (pid > 0) {
    const ProcessSpec spec =
        Program(QStringLiteral("taskkill"),
                QStringList{QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/F")});
    try {
      co_await RunToEnd(runner, clock, spec, 15000);
    } catch (const std::exception&) {
      // taskkill missing or failing: the direct kill below still runs.
    }
  }
  if (p) p->kill();
}

Task<NativeScriptResult> RunPowerShellFile(ProcessRunner& runner, Clock& clock, QStringList args,
                                           LineCallback onLine, QString scriptPath,
                                           std::chrono::milliseconds timeout, QString workDir) {
  QStringList all = {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                     QStringLiteral("Bypass"), QStringLiteral("-File"), scriptPath};
  all += args;
  // The buffers and the last-output time live in a block the line handler shares; the handler
  // is in place before the process starts, so no early line is missed.
  struct Run {
    QString out;
    QString err;
    qint64 lastOutput = 0;
  };
  auto run = std::make_shared<Run>();
  run->lastOutput = clock.nowMicros();
  Clock* clk = &clock;
  ProcessSpec spec = Program(QStringLiteral("powershell"), all, workDir);
  spec.onLine = [run, clk, onLine](const QString& raw, bool isErr) {
    const QString line = RightTrimmed(raw);
    if (line.isEmpty()) return;
    run->lastOutput = clk->nowMicros();
    (isErr ? run->err : run->out) += line + u'\n';
    if (onLine) onLine(line);
  };
  std::unique_ptr<RunningProcess> proc = co_await runner.start(spec);
  std::unique_ptr<ClockTimer> idle;
  if (onLine) {
    idle = clock.start(45000, true, [run, clk, onLine] {
      const qint64 silent = (clk->nowMicros() - run->lastOutput) / 1000000;
      if (silent >= 40) {
        onLine(IdleNotice(silent));
        run->lastOutput = clk->nowMicros();
      }
    });
  }

  const bool exited = co_await WaitExit(proc.get(), clock, timeout.count());
  if (!exited) {
    const qint64 pid = proc->pid();
    // The first kill is not waited for before the pause and the second kill, but the run waits
    // for its end as well before it fails: it waits on the caller's clock and starts through the
    // caller's runner, which are only promised for the length of the call. This adds no time:
    // the first kill's 15 s limit passes a second before the second's.
    const Task<> first = KillProcessTree(runner, clock, QPointer<RunningProcess>(proc.get()), pid);
    co_await Delay(clock, 1000);
    co_await KillProcessTree(runner, clock, QPointer<RunningProcess>(proc.get()), pid);
    co_await first;
    idle.reset();
    proc->stopListening();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    throw ScriptTimeoutError(QStringLiteral("powershell timeout after %1s").arg(secs), timeout);
  }
  idle.reset();
  proc->stopListening();
  co_return NativeScriptResult{proc->exitCode(), run->out, run->err};
}

}  // namespace orvella::desktop
