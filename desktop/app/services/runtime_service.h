// The shell's only way to the local service stack (database, cache, object store, media server,
// orvella-server). It never starts those programs itself: it runs the stack script "native.ps1"
// of the runtime folder with a verb, watches the stack's ports, polls the server's health and
// the media server's API, and turns all of it into a RuntimeStatus. It also finds which process
// holds each of the stack's ports, tells the shell's own leftovers from foreign programs and
// ends port holders on request.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include "desktop/app/core/context.h"
#include "desktop/app/core/paths.h"
#include "desktop/shell_core/native_script_runner.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

enum class RuntimeState { running, starting, stopped, error };
QString ToString(RuntimeState s);  // "RuntimeState.running", ...

struct ComponentStatus {
  QString name;
  bool up = false;
  QString detail;
};

struct PortConflict {
  int port = 0;
  std::optional<qint64> pid;
  std::optional<QString> processPath;
  bool isOwn = false;
};

struct OrphanReport {
  QList<PortConflict> own;
  QList<PortConflict> foreign;
};

struct RuntimeStatus {
  RuntimeState state = RuntimeState::stopped;
  QString sign;
  QList<ComponentStatus> components;
  bool vendorReady = false;
  std::optional<OrphanReport> orphans;

  const ComponentStatus* component(const QString& name) const {
    for (const auto& c : components) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
};

using LogFn = std::function<void(const QString&)>;

class RuntimeService {
 public:
  explicit RuntimeService(ShellContext& ctx) : ctx_(ctx), paths_(ctx.platform) {}

  // Set while a start runs, shared by every instance.
  static inline bool startInProgress = false;

  Task<RuntimeStatus> probe(bool light = false);
  bool vendorReady() const;
  Task<> start(LogFn onLog);
  Task<> stop(LogFn onLog = {});
  Task<> down(LogFn onLog);
  Task<bool> waitHealthy(LogFn onLog, std::chrono::seconds timeout);
  void markStackReady();
  bool needsFirstBoot() const;
  bool needsExtendedStartup() const;
  static bool stackLikelyUp(const RuntimeStatus& s);
  Task<> ensureEnv(LogFn onLog);
  Task<QJsonObject> nativeStatusJson();

  Task<QList<PortConflict>> checkPortConflicts(QList<int> ports);
  Task<OrphanReport> analyzeOrphans(std::optional<QList<int>> ports = std::nullopt);
  Task<> forceFreePorts(std::optional<QList<int>> ports = std::nullopt, LogFn onLog = {});
  bool pathIsOurs(const std::optional<QString>& path) const;
  static QString norm(const QString& path);

  static QString nativeScriptErrorMessage(const QString& stderrText, const QString& stdoutText);
  static QString startupFailureHint(const QString& message);

  Task<NativeScriptResult> native(QStringList args, std::chrono::milliseconds timeout, LogFn onLog,
                                  bool skipEnsureEnv = false);
  Task<bool> httpOk(QString url, int timeoutMs);
  Task<bool> tcpPortOpen(int port);
  Task<QMap<qint64, QString>> processPathsForPids(QSet<qint64> ids);
  Task<> killPid(qint64 pid);

  const Paths& paths() const { return paths_; }

 private:
  ShellContext& ctx_;
  Paths paths_;
};

}  // namespace orvella::desktop
