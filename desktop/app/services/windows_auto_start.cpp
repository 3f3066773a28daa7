#include "desktop/app/services/windows_auto_start.h"

#include "desktop/app/core/paths.h"

namespace orvella::desktop {
namespace {

// "reg" with its arguments; none when it cannot be run.
Task<std::optional<ProcessOutput>> Reg(ShellContext& ctx, QStringList args) {
  const ProcessSpec spec = Program(QStringLiteral("reg"), args);
  try {
    co_return co_await RunToEnd(ctx.runner, ctx.clock, spec, 30000);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace

bool WindowsAutoStart::isInstalledBuild() const {
  return IsInstalledBuild(ctx_.platform.programPath());
}

Task<bool> WindowsAutoStart::isEnabled() {
  const QStringList args{QStringLiteral("query"), QLatin1String(kRunKey), QStringLiteral("/v"),
                         valueName_};
  const std::optional<ProcessOutput> r = co_await Reg(ctx_, args);
  if (!r || r->timedOut || r->exitCode != 0) co_return false;
  co_return QString::fromLocal8Bit(r->out).toLower().contains(valueName_.toLower());
}

Task<bool> WindowsAutoStart::setEnabled(bool enabled) {
  if (enabled) {
    const QStringList args{QStringLiteral("add"), QLatin1String(kRunKey),
                           QStringLiteral("/v"),  valueName_,
                           QStringLiteral("/t"),  QStringLiteral("REG_SZ"),
                           QStringLiteral("/d"),  u'"' + ctx_.platform.programPath() + u'"',
                           QStringLiteral("/f")};
    const std::optional<ProcessOutput> r = co_await Reg(ctx_, args);
    co_return r && !r->timedOut && r->exitCode == 0;
  }
  const QStringList args{QStringLiteral("delete"), QLatin1String(kRunKey), QStringLiteral("/v"),
                         valueName_, QStringLiteral("/f")};
  const std::optional<ProcessOutput> r = co_await Reg(ctx_, args);
  if (!r || r->timedOut) co_return false;
  if (r->exitCode == 0) co_return true;
  const QString text = (QString::fromLocal8Bit(r->err) + QString::fromLocal8Bit(r->out)).toLower();
  co_return text.contains(u"unable to find") || text.contains(QStringLiteral("找不到"));
}

}  // namespace orvella::desktop
