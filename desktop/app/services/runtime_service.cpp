#include "desktop/app/services/runtime_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include "desktop/app/core/http_client.h"
#include "desktop/app/core/json_read.h"
#include "desktop/shell_core/errors.h"

namespace orvella::desktop {
namespace {

void Log(const LogFn& onLog, const QString& line) {
  if (onLog) onLog(line);
}

// Ports each once, in the order met, joined by ", ".
QString PortList(const QList<PortConflict>& list) {
  QStringList seen;
  for (const auto& c : list) {
    const QString p = QString::number(c.port);
    if (!seen.contains(p)) seen << p;
  }
  return seen.join(QStringLiteral(", "));
}

QList<int> PortsOf(const QList<PortConflict>& list) {
  QList<int> out;
  for (const auto& c : list) {
    if (!out.contains(c.port)) out << c.port;
  }
  return out;
}

QStringList LinesOf(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t.split(u'\n');
}

void Put(QList<ComponentStatus>& list, ComponentStatus c) {
  for (auto& e : list) {
    if (e.name == c.name) {
      e = std::move(c);
      return;
    }
  }
  list << std::move(c);
}

}  // namespace

QString ToString(RuntimeState s) {
  switch (s) {
    case RuntimeState::running:
      return QStringLiteral("RuntimeState.running");
    case RuntimeState::starting:
      return QStringLiteral("RuntimeState.starting");
    case RuntimeState::stopped:
      return QStringLiteral("RuntimeState.stopped");
    case RuntimeState::error:
      return QStringLiteral("RuntimeState.error");
  }
  return {};
}

bool RuntimeService::vendorReady() const {
  const QString rt = paths_.runtimeDir();
  return QFileInfo::exists(
             paths_.join({rt, QStringLiteral("vendor"), QStringLiteral("orvella-server.exe")})) &&
         QFileInfo::exists(paths_.join({rt, QStringLiteral("native.ps1")}));
}

bool RuntimeService::needsFirstBoot() const {
  return !QFileInfo::exists(
      paths_.join({paths_.dataDir(), QStringLiteral("postgres"), QStringLiteral("PG_VERSION")}));
}

bool RuntimeService::needsExtendedStartup() const {
  return needsFirstBoot() ||
         !QFileInfo::exists(paths_.join({paths_.dataDir(), QStringLiteral(".stack_ready")}));
}

bool RuntimeService::stackLikelyUp(const RuntimeStatus& s) {
  if (s.state == RuntimeState::running || s.state == RuntimeState::starting) return true;
  for (const auto& c : s.components) {
    if (c.name != u"vendor" && c.up) return true;
  }
  return false;
}

void RuntimeService::markStackReady() {
  QFile f(paths_.join({paths_.dataDir(), QStringLiteral(".stack_ready")}));
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    f.write(ctx_.clock.localNow().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8());
  }
}

Task<bool> RuntimeService::tcpPortOpen(int port) {
  QTcpSocket socket;
  Trigger t;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [t] { t.Fire(1); });
  QObject::connect(&socket, &QTcpSocket::connected, [t] { t.Fire(0); });
  QObject::connect(&socket, &QTcpSocket::errorOccurred,
                   [t](QAbstractSocket::SocketError) { t.Fire(2); });
  limit.start(500);
  socket.connectToHost(ctx_.addresses().host, static_cast<quint16>(port));
  const bool open = co_await t == 0;
  socket.abort();
  co_return open;
}

Task<bool> RuntimeService::httpOk(QString url, int timeoutMs) {
  HttpOptions o;
  o.connectTimeoutMs = timeoutMs;
  o.receiveTimeoutMs = timeoutMs;
  o.accept = [](int) { return true; };
  try {
    const HttpResponse r = co_await HttpSend(ctx_.net, "GET", QUrl(url), std::nullopt, o);
    co_return r.status >= 200 && r.status <= 299;
  } catch (const std::exception&) {
    co_return false;
  }
}

Task<QJsonObject> RuntimeService::nativeStatusJson() {
  const QStringList verb{QStringLiteral("status")};
  const NativeScriptResult r = co_await native(verb, std::chrono::seconds(45), LogFn(), true);
  if (r.exitCode != 0) co_return QJsonObject{{"error", r.stderrText}};
  const QJsonDocument doc = QJsonDocument::fromJson(r.stdoutText.toUtf8());
  if (doc.isObject()) co_return doc.object();
  co_return QJsonObject{{"raw", r.stdoutText}};
}

Task<RuntimeStatus> RuntimeService::probe(bool light) {
  const StackAddresses& a = ctx_.addresses();
  if (!vendorReady()) {
    co_return RuntimeStatus{RuntimeState::error,
                            QStringLiteral("原生运行时未组装 — 请执行 assemble-native-runtime.ps1"),
                            {{QStringLiteral("vendor"), false,
                              QStringLiteral("缺少 vendor/orvella-server.exe 或 native.ps1")}},
                            false,
                            std::nullopt};
  }
  QList<ComponentStatus> comps{{QStringLiteral("vendor"), true, QStringLiteral("native")}};
  if (light) {
    const QList<std::pair<QString, int>> ports = a.lightProbe();
    for (const auto& entry : ports) {
      const bool up = co_await tcpPortOpen(entry.second);
      comps << ComponentStatus{entry.first, up,
                               up ? u':' + QString::number(entry.second) : QStringLiteral("down")};
    }
  } else {
    QJsonObject map;
    try {
      map = co_await nativeStatusJson();
    } catch (const std::exception&) {
      map = {};
    }
    for (const char* name :
         {"postgres", "redis", "minio", "api", "go2rtc", "go2rtc_rtsp", "go2rtc_webrtc"}) {
      const QJsonValue v = map.value(QLatin1String(name));
      if (!v.isObject()) continue;
      const QJsonObject o = v.toObject();
      const bool up = TrueOnly(o, "listening");
      comps << ComponentStatus{QLatin1String(name), up,
                               up ? u':' + TextForm(o.value(QLatin1String("port")))
                                  : QStringLiteral("down")};
    }
  }
  const bool apiOk = co_await httpOk(a.healthUrl(), 3000);
  const bool mediaOk = co_await httpOk(a.mediaApiUrl(), 2000);
  Put(comps, {QStringLiteral("api"), apiOk, apiOk ? a.healthUrl() : QStringLiteral("unreachable")});
  if (mediaOk) {
    QString detail = u':' + QString::number(a.go2rtc);
    for (const auto& c : comps) {
      if (c.name == u"go2rtc") {
        if (c.detail != u"down") detail = c.detail;
        break;
      }
    }
    Put(comps, {QStringLiteral("go2rtc"), true, detail});
  } else {
    Put(comps, {QStringLiteral("go2rtc"), false, QStringLiteral("down")});
  }
  int upCount = 0;
  for (const auto& c : comps) {
    if (c.name != u"vendor" && c.up) ++upCount;
  }
  std::optional<OrphanReport> orphans;
  if (!apiOk && !light) {
    const QList<int> apiPort{a.api};
    orphans = co_await analyzeOrphans(apiPort);
  }

  RuntimeStatus s;
  s.components = comps;
  s.vendorReady = true;
  s.orphans = orphans;
  if (apiOk && mediaOk) {
    s.state = RuntimeState::running;
    s.sign = QStringLiteral("校级平台运行中（含媒体 go2rtc）");
  } else if (apiOk) {
    s.state = RuntimeState::starting;
    s.sign = QStringLiteral("API 已就绪，媒体 go2rtc 未启动 — 请点「启动/重启」全量拉起");
  } else if (upCount >= 1) {
    s.state = RuntimeState::starting;
    s.sign = QStringLiteral("依赖已启动，等待 API 就绪…");
  } else if (orphans && !orphans->own.isEmpty()) {
    s.state = RuntimeState::error;
    s.sign = QStringLiteral(
        "检测到本机残留进程占用端口（上次可能未正常退出），可点「启动」自动清理，或点「停止」");
  } else if (!orphans) {
    s.state = RuntimeState::stopped;
    s.sign = QStringLiteral("已停止");
  } else if (!orphans->foreign.isEmpty()) {
    s.state = RuntimeState::error;
    s.sign = QStringLiteral("端口 %1 被其他程序占用 — 点「启动/重启」将强制释放")
                 .arg(orphans->foreign.first().port);
  } else {
    s.state = RuntimeState::stopped;
    s.sign = QStringLiteral("已停止");
  }
  co_return s;
}

Task<> RuntimeService::ensureEnv(LogFn onLog) {
  const QString data = paths_.dataDir();
  QDir().mkpath(data);
  for (const char* sub : {"postgres", "redis", "minio", "logs"}) {
    QDir().mkpath(paths_.join({data, QLatin1String(sub)}));
  }
  const QString rt = paths_.runtimeDir();
  const QString script = paths_.join({rt, QStringLiteral("ensure-env.ps1")});
  if (!QFileInfo::exists(script)) co_return;
  const QStringList args{QStringLiteral("-DataDir"), data};
  const NativeScriptResult r = co_await RunPowerShellFile(ctx_.runner, ctx_.clock, args, onLog,
                                                          script, std::chrono::seconds(120), rt);
  if (r.exitCode != 0) throw ShellStateError(QStringLiteral("ensure-env failed: ") + r.stderrText);
}

Task<NativeScriptResult> RuntimeService::native(QStringList args, std::chrono::milliseconds timeout,
                                                LogFn onLog, bool skipEnsureEnv) {
  const QString rt = paths_.runtimeDir();
  if (!skipEnsureEnv) co_await ensureEnv(onLog);
  const QString script = paths_.join({rt, QStringLiteral("native.ps1")});
  if (!QFileInfo::exists(script))
    throw ShellStateError(QStringLiteral("找不到 native.ps1：") + script);
  const QString data = paths_.dataDir();
  const QString verb = args.isEmpty() ? QString() : args.first();
  QStringList all = args;
  all << QStringLiteral("-DataDir") << data;
  bool timedOut = false;
  NativeScriptResult r;
  try {
    r = co_await RunPowerShellFile(ctx_.runner, ctx_.clock, all, onLog, script, timeout, rt);
  } catch (const ScriptTimeoutError&) {
    timedOut = true;
  }
  if (timedOut) {
    QFile::remove(paths_.join({data, QStringLiteral("native.stack.lock")}));
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    throw ShellStateError(
        QStringLiteral(
            "native.ps1 %1 超时（%2s）。服务可能已启动；请点刷新，若仍异常可点「停止」后重试。")
            .arg(verb)
            .arg(secs));
  }
  co_return r;
}

QString RuntimeService::nativeScriptErrorMessage(const QString& stderrText,
                                                 const QString& stdoutText) {
  auto lines = [](const QString& text) {
    QStringList out;
    for (const QString& l : LinesOf(text)) {
      const QString t = l.trimmed();
      if (!t.isEmpty()) out << t;
    }
    return out;
  };
  const QStringList err = lines(stderrText);
  if (!err.isEmpty()) return err.last();
  const QStringList out = lines(stdoutText);
  static const QRegularExpression re(
      QStringLiteral("failed|error|not listening|timeout|exited immediately|throw"),
      QRegularExpression::CaseInsensitiveOption);
  for (qsizetype i = out.size() - 1; i >= 0; --i) {
    if (re.match(out[i]).hasMatch()) return out[i];
  }
  return out.isEmpty() ? QString() : out.last();
}

QString RuntimeService::startupFailureHint(const QString& message) {
  const QString lower = message.toLower();
  for (const char* w : {"acl", "access", "denied", "permission", "unauthorized"}) {
    if (lower.contains(QLatin1String(w))) {
      return message + QStringLiteral(
                           "\n\n提示：ProgramData 数据目录权限不足。请关闭 App "
                           "后再次点击「启动/重启」；若仍失败，请右键 Orvella School Local → "
                           "以管理员身份运行（仅需一次）。");
    }
  }
  if (lower.contains(QStringLiteral("权限")) || lower.contains(QStringLiteral("拒绝"))) {
    return message + QStringLiteral(
                         "\n\n提示：ProgramData 数据目录权限不足。请关闭 App "
                         "后再次点击「启动/重启」；若仍失败，请右键 Orvella School Local → "
                         "以管理员身份运行（仅需一次）。");
  }
  return message;
}

Task<> RuntimeService::start(LogFn onLog) {
  if (startInProgress) throw ShellStateError(QStringLiteral("启动正在进行中，请勿重复点击"));
  startInProgress = true;
  struct Clear {
    ~Clear() { RuntimeService::startInProgress = false; }
  } clear;

  if (!vendorReady()) {
    throw ShellStateError(QStringLiteral(
        "原生运行时未组装。请先在 deploy/local-school 执行 assemble-native-runtime.ps1"));
  }
  const QList<int> stack = ctx_.addresses().stackPorts();
  const OrphanReport report = co_await analyzeOrphans(stack);
  if (!report.foreign.isEmpty()) {
    Log(onLog,
        QStringLiteral("检测到非本程序占用端口（%1），强制结束…").arg(PortList(report.foreign)));
    co_await forceFreePorts(PortsOf(report.foreign), onLog);
    const OrphanReport again = co_await analyzeOrphans(stack);
    if (!again.foreign.isEmpty()) {
      throw ShellStateError(
          QStringLiteral("端口 %1 仍被其他程序占用。请手动结束进程，或修改 runtime/.env 端口。")
              .arg(PortList(again.foreign)));
    }
  }
  if (!report.own.isEmpty()) {
    Log(onLog, QStringLiteral(
                   "检测到本机服务已在运行/启动中，将由 native restart 先停后启（请勿重复点击）"));
  }
  const bool extended = needsExtendedStartup();
  const std::chrono::seconds timeout(extended ? 1500 : 600);
  if (extended) {
    Log(onLog,
        QStringLiteral(
            "首次或未完成初始化：将初始化 PostgreSQL / 跑数据库迁移并拉起全部服务；低配电脑（如 "
            "Celeron J1900）可能需要 10–20 分钟，请勿重复点击"));
  }
  Log(onLog, QStringLiteral("native restart …（先停止全部服务含 go2rtc，再完整启动；超时 %1 分钟）")
                 .arg(timeout.count() / 60));

  std::exception_ptr messageError;
  NativeScriptResult r;
  try {
    const QStringList verb{QStringLiteral("restart")};
    r = co_await native(verb, timeout, onLog);
  } catch (const ShellStateError&) {
    messageError = std::current_exception();
  }
  if (messageError) {
    const RuntimeStatus s = co_await probe(true);
    const auto* api = s.component(QStringLiteral("api"));
    const auto* media = s.component(QStringLiteral("go2rtc"));
    if (api && api->up && media && media->up) {
      Log(onLog, QStringLiteral("重启等待超时，但复检显示 API + go2rtc 均已就绪"));
      co_return;
    }
    std::rethrow_exception(messageError);
  }
  if (r.exitCode == 0) {
    Log(onLog, QStringLiteral("进程已拉起，等待 /health 与 go2rtc …"));
    co_return;
  }
  const RuntimeStatus s = co_await probe(true);
  const auto* api = s.component(QStringLiteral("api"));
  const auto* media = s.component(QStringLiteral("go2rtc"));
  if (api && api->up && media && media->up) {
    Log(onLog, QStringLiteral("native.ps1 返回非零，但复检 API + go2rtc 已就绪，继续"));
    co_return;
  }
  const QString text = nativeScriptErrorMessage(r.stderrText, r.stdoutText);
  const QString message =
      text.isEmpty() ? QStringLiteral("启动失败（脚本无详细输出，请查看 data\\logs\\postgres.log）")
                     : QStringLiteral("启动失败: ") + text;
  throw ShellStateError(startupFailureHint(message));
}

Task<> RuntimeService::stop(LogFn onLog) {
  Log(onLog, QStringLiteral("native stop …（含 go2rtc 端口释放）"));
  std::exception_ptr messageError;
  try {
    const QStringList verb{QStringLiteral("stop")};
    const NativeScriptResult r = co_await native(verb, std::chrono::seconds(90), onLog);
    if (r.exitCode == 0) {
      Log(onLog, QStringLiteral("stopped"));
      co_return;
    }
    throw ShellStateError(QStringLiteral("停止失败: ") + r.stderrText + u'\n' + r.stdoutText);
  } catch (const ShellStateError&) {
    messageError = std::current_exception();
  }
  const RuntimeStatus s = co_await probe(false);
  for (const auto& c : s.components) {
    if (c.name != u"vendor" && c.up) {
      Log(onLog, QStringLiteral("停止超时且仍有服务在监听 — 请点「彻底停止」或再试一次"));
      std::rethrow_exception(messageError);
    }
  }
  Log(onLog, QStringLiteral("停止等待超时，但复检显示服务已关闭"));
}

Task<> RuntimeService::down(LogFn onLog) {
  Log(onLog, QStringLiteral("native stop (彻底停止，数据保留) …"));
  co_await stop(onLog);
  Log(onLog, QStringLiteral("已停止（数据目录保留）"));
}

Task<bool> RuntimeService::waitHealthy(LogFn onLog, std::chrono::seconds timeout) {
  const StackAddresses a = ctx_.addresses();
  const qint64 deadline = ctx_.clock.nowMicros() + timeout.count() * 1000000;
  int attempt = 0;
  while (ctx_.clock.nowMicros() < deadline) {
    const bool apiOk = co_await httpOk(a.healthUrl(), 3000);
    const bool mediaOk = co_await httpOk(a.mediaApiUrl(), 2000);
    ++attempt;
    if (apiOk && mediaOk) {
      Log(onLog, QStringLiteral("health ok (api + go2rtc)"));
      markStackReady();
      co_return true;
    }
    if (attempt % 5 == 0) {
      Log(onLog, QStringLiteral("仍在等待就绪… (%1) api=%2 go2rtc=%3")
                     .arg(attempt)
                     .arg(apiOk ? QStringLiteral("ok") : QStringLiteral("down"),
                          mediaOk ? QStringLiteral("ok") : QStringLiteral("down")));
    }
    co_await Delay(ctx_.clock, 2000);
  }
  Log(onLog, QStringLiteral("等待 health 超时（需 API + go2rtc 均就绪）"));
  co_return false;
}

// ---------------------------------------------------------------------------------------------
// Port holders

QString RuntimeService::norm(const QString& path) {
  QString s = path;
  s.replace(u'/', u'\\');
  return s.toLower().trimmed();
}

bool RuntimeService::pathIsOurs(const std::optional<QString>& path) const {
  if (!path || path->isEmpty()) return false;
  const QString rt = paths_.runtimeDir();
  const QString n = norm(*path);
  return n.startsWith(norm(paths_.join({rt, QStringLiteral("vendor")}))) || n.startsWith(norm(rt));
}

Task<QMap<qint64, QString>> RuntimeService::processPathsForPids(QSet<qint64> ids) {
  QList<qint64> sorted;
  for (qint64 id : ids) {
    if (id > 0) sorted << id;
  }
  std::sort(sorted.begin(), sorted.end());
  QMap<qint64, QString> out;
  if (sorted.isEmpty()) co_return out;
  QStringList joined;
  for (qint64 id : sorted) joined << QString::number(id);
  const QString command =
      QStringLiteral("Get-Process -Id ") + joined.join(u',') +
      QStringLiteral(" -ErrorAction SilentlyContinue | ForEach-Object { \"$($_.Id)|$($_.Path)\" }");
  const ProcessSpec spec =
      Program(QStringLiteral("powershell"),
              QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-Command"), command});
  ProcessOutput r;
  try {
    r = co_await RunToEnd(ctx_.runner, ctx_.clock, spec, 5000);
  } catch (const std::exception&) {
    co_return out;
  }
  if (r.timedOut) co_return out;
  for (const QString& line : LinesOf(QString::fromLocal8Bit(r.out))) {
    const qsizetype bar = line.indexOf(u'|');
    if (bar < 1) continue;
    bool ok = false;
    const qint64 id = line.left(bar).trimmed().toLongLong(&ok);
    const QString path = line.mid(bar + 1).trimmed();
    if (ok && !path.isEmpty()) out.insert(id, path);
  }
  co_return out;
}

Task<QList<PortConflict>> RuntimeService::checkPortConflicts(QList<int> ports) {
  QList<PortConflict> out;
  const ProcessSpec spec =
      Program(QStringLiteral("netstat"),
              QStringList{QStringLiteral("-ano"), QStringLiteral("-p"), QStringLiteral("tcp")});
  ProcessOutput r;
  try {
    r = co_await RunToEnd(ctx_.runner, ctx_.clock, spec, 15000);
  } catch (const std::exception&) {
    co_return out;
  }
  if (r.timedOut || r.exitCode != 0) co_return out;
  const QStringList lines = LinesOf(QString::fromLocal8Bit(r.out));
  struct Found {
    int port;
    std::optional<qint64> pid;
  };
  QList<Found> found;
  static const QRegularExpression ws(QStringLiteral("\\s+"));
  for (int port : ports) {
    const QRegularExpression re(QStringLiteral("[:.]%1\\s").arg(port));
    for (const QString& line : lines) {
      if (!line.toLower().contains(u"listen") || !re.match(line).hasMatch()) continue;
      const QStringList fields = line.trimmed().split(ws);
      bool ok = false;
      const qint64 pid = fields.isEmpty() ? 0 : fields.last().toLongLong(&ok);
      found << Found{port, ok ? std::optional<qint64>(pid) : std::nullopt};
      break;
    }
  }
  QSet<qint64> ids;
  for (const auto& f : found) {
    if (f.pid && *f.pid > 0) ids.insert(*f.pid);
  }
  const QMap<qint64, QString> pathsById = co_await processPathsForPids(ids);
  for (const auto& f : found) {
    std::optional<QString> path;
    if (f.pid && pathsById.contains(*f.pid)) path = pathsById.value(*f.pid);
    out << PortConflict{f.port, f.pid, path, pathIsOurs(path)};
  }
  co_return out;
}

Task<OrphanReport> RuntimeService::analyzeOrphans(std::optional<QList<int>> ports) {
  const QList<PortConflict> all =
      co_await checkPortConflicts(ports.value_or(ctx_.addresses().stackPorts()));
  OrphanReport r;
  for (const auto& c : all) (c.isOwn ? r.own : r.foreign) << c;
  co_return r;
}

Task<> RuntimeService::killPid(qint64 pid) {
  if (pid <= 0) co_return;
  const ProcessSpec spec =
      Program(QStringLiteral("taskkill"), QStringList{QStringLiteral("/PID"), QString::number(pid),
                                                      QStringLiteral("/T"), QStringLiteral("/F")});
  try {
    co_await RunToEnd(ctx_.runner, ctx_.clock, spec, 10000);
  } catch (const std::exception&) {
    // A holder that cannot be ended shows up in the caller's second analysis.
  }
}

Task<> RuntimeService::forceFreePorts(std::optional<QList<int>> ports, LogFn onLog) {
  const OrphanReport report = co_await analyzeOrphans(ports);
  QList<PortConflict> entries = report.own;
  entries += report.foreign;
  if (entries.isEmpty()) co_return;
  QSet<qint64> handled;
  for (const auto& e : entries) {
    if (!e.pid || *e.pid <= 0 || handled.contains(*e.pid)) continue;
    handled.insert(*e.pid);
    const QString label = e.processPath && !e.processPath->isEmpty() ? *e.processPath
                          : e.isOwn ? QStringLiteral("本机 Local")
                                    : QStringLiteral("其他程序");
    Log(onLog,
        QStringLiteral("强制释放端口 %1：结束 pid=%2（%3）").arg(e.port).arg(*e.pid).arg(label));
    co_await killPid(*e.pid);
  }
  co_await Delay(ctx_.clock, 600);
}

}  // namespace orvella::desktop
