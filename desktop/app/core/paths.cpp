/*
 * Finds the folders through ordered fallbacks, where a stored preference comes first. Without one,
 * runtimeDir tries the folder beside the program and then, in a development build, climbs towards
 * the checkout; dataDir tries ProgramData and then falls back on runtimeDir.
 */
#include "desktop/app/core/paths.h"

#include <QDir>
#include <QFileInfo>

namespace orvella::desktop {
namespace {

const char* const kRuntimeDirPref = "orvella_school_runtime_dir";
const char* const kDataDirPref = "orvella_school_data_dir";

bool Exists(const QString& path) { return QFileInfo::exists(path); }

}  // namespace

bool IsInstalledBuild(const QString& programPath) {
  // Lower case and backslashes let one set of patterns match either spelling:
  // "C:/Src/Build/Windows/a.exe" is tested as "c:\src\build\windows\a.exe".
  QString p = programPath.toLower();
  p.replace(u'/', u'\\');
  return !(p.contains(u"\\build\\windows\\") || p.contains(u"\\runner\\debug\\") ||
           p.contains(u"\\build\\desktop\\"));
}

QString Paths::appDir() const {
  const QString program = env_.programPath();
  const int cut = static_cast<int>(program.lastIndexOf(env_.separator()));
  // With no separator (-1), or just a leading one (0), the program path is returned whole.
  return cut <= 0 ? program : program.left(cut);
}

bool Paths::looksLikeRuntime(const QString& dir) const {
  return Exists(join({dir, QStringLiteral("native.ps1")})) ||
         Exists(join({dir, QStringLiteral("vendor"), QStringLiteral("orvella-server.exe")})) ||
         Exists(join({dir, QStringLiteral("docker-compose.yml")}));
}

std::optional<QString> Paths::findRuntimeNearProject(const QString& start) const {
  QString dir = QDir::cleanPath(QDir::fromNativeSeparators(start));
  const QString sep = env_.separator();
  // Tests the start folder and at most nine parents.
  for (int i = 0; i < 10; ++i) {
    if (QFileInfo(dir + u'/' + QLatin1String(kProjectManifest)).isFile()) {
      // A manifest in /src/desktop/app leads to /src/deploy/local-school. If that folder has no
      // runtime marker, the climb goes on.
      const QString candidate = QDir::cleanPath(dir + QStringLiteral("/../../deploy/local-school"));
      QString native = candidate;
      native.replace(u'/', sep);
      if (looksLikeRuntime(native)) return native;
    }
    const QString parent = QFileInfo(dir).dir().absolutePath();
    if (parent == dir) break;  // the root
    dir = parent;
  }
  return std::nullopt;
}

QString Paths::runtimeDir() const {
  const QString pref = env_.preferences().value(QLatin1String(kRuntimeDirPref)).toString();
  // A preference naming a folder that is gone is passed over, but an existing one is taken without
  // a marker check.
  if (!pref.isEmpty() && QFileInfo(pref).isDir()) return pref;
  const QString app = appDir();
  const QString sub = join({app, QStringLiteral("runtime")});
  if (looksLikeRuntime(sub)) return sub;
  if (!IsInstalledBuild(env_.programPath())) {
    if (auto near = findRuntimeNearProject(app)) return *near;
  }
  // Returned even when nothing was found, so callers can get a folder that does not exist.
  return sub;
}

QString Paths::dataDir() const {
  const QString pref = env_.preferences().value(QLatin1String(kDataDirPref)).toString();
  if (!pref.isEmpty()) return pref;
  const QString programData = env_.env(QStringLiteral("ProgramData"));
  if (!programData.isEmpty()) {
    return join(
        {programData, QStringLiteral("Orvella"), QStringLiteral("School"), QStringLiteral("data")});
  }
  return join({runtimeDir(), QStringLiteral("data")});
}

QMap<QString, QString> Paths::debugSnapshot() const {
  return {{QStringLiteral("runtimeDir"), runtimeDir()}, {QStringLiteral("dataDir"), dataDir()}};
}

}  // namespace orvella::desktop
