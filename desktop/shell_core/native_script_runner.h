// Runs one PowerShell script file as a child process: every output line goes to the caller as it
// arrives, a notice tells when the script has been silent for a while, the output is collected,
// and the process is ended when the time-out passes. Knows nothing of the stack.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include "desktop/shell_core/seams.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

struct NativeScriptResult {
  int exitCode = 0;
  QString stdoutText;  // lines right-trimmed, empty ones dropped, each followed by "\n"
  QString stderrText;
};

using LineCallback = std::function<void(const QString&)>;

// "powershell -NoProfile -ExecutionPolicy Bypass -File <script> <args...>" in `workDir`. Fails
// with ScriptTimeoutError ("powershell timeout after Ns") about a second after the time-out, once
// KillProcessTree has run twice, or with ProcessStartError. Nothing of the run outlives the
// returned task: `runner` and `clock` are needed only until it is done.
Task<NativeScriptResult> RunPowerShellFile(ProcessRunner& runner, Clock& clock, QStringList args,
                                           LineCallback onLine, QString scriptPath,
                                           std::chrono::milliseconds timeout, QString workDir);

// "taskkill /PID <id> /F" (at most 15 s, failures ignored) when the id is above 0, then a forced
// kill of the process itself. Never fails. The process may go away meanwhile.
Task<> KillProcessTree(ProcessRunner& runner, Clock& clock, QPointer<RunningProcess> p, qint64 pid);

// The idle notice after `silentSeconds` without output.
QString IdleNotice(qint64 silentSeconds);

// `s` without white space at its end.
QString RightTrimmed(const QString& s);

}  // namespace orvella::desktop
