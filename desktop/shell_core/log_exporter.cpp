#include "desktop/shell_core/log_exporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

#include "desktop/shell_core/errors.h"
#include "platform/zip/writer.h"

namespace orvella::desktop {
namespace {

bool SecretKey(const QString& key) {
  const QString k = key.toUpper();
  return k.contains(u"PASSWORD") || k.contains(u"SECRET") || k.contains(u"TOKEN") ||
         k.contains(u"KEY");
}

zip::EntryTime TimeOf(const QFileInfo& fi) {
  const QDateTime t = fi.lastModified().toLocalTime();
  return zip::EntryTime{t.date().year(),   t.date().month(),  t.date().day(),
                        t.time().hour(),   t.time().minute(), t.time().second()};
}

// The archive being written, handed between the steps on the pool and the events query.
struct Archive {
  QFile file;
  zip::StreamWriter writer{[this](std::string_view d) {
    if (file.write(d.data(), static_cast<qint64>(d.size())) != static_cast<qint64>(d.size())) {
      throw std::runtime_error(("write " + file.fileName() + ": " + file.errorString()).toStdString());
    }
  }};

  void AddFile(const QString& path, const QString& name, QString (*redact)(const QString&)) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
      throw std::runtime_error(("read " + path + ": " + in.errorString()).toStdString());
    }
    const QFileInfo fi(path);
    if (redact) {
      const QByteArray text = redact(QString::fromUtf8(in.readAll())).toUtf8();
      writer.Add(name.toStdString(), std::string_view(text.constData(), text.size()), TimeOf(fi));
      return;
    }
    writer.Begin(name.toStdString(), TimeOf(fi));
    while (!in.atEnd()) {
      const QByteArray piece = in.read(1 << 16);
      if (piece.isEmpty() && in.error() != QFile::NoError) {
        throw std::runtime_error(("read " + path + ": " + in.errorString()).toStdString());
      }
      writer.Write(std::string_view(piece.constData(), piece.size()));
    }
    writer.End();
  }

  // Every file below `dir` as "<prefix><relative path with />", names in sorted order.
  void AddTree(const QString& dir, const QString& prefix, const QString& skipAtTop) {
    const QDir d(dir);
    const QFileInfoList entries =
        d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : entries) {
      if (fi.isDir()) {
        AddTree(fi.filePath(), prefix + fi.fileName() + u'/', QString());
      } else if (skipAtTop.isEmpty() || fi.fileName() != skipAtTop) {
        AddFile(fi.filePath(), prefix + fi.fileName(), nullptr);
      }
    }
  }
};

}  // namespace

QString LogExporter::redactUrlPasswords(const QString& text) {
  static const QRegularExpression re(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s/@:]*:)[^@\s]*@)"));
  QString s = text;
  s.replace(re, QStringLiteral("\\1***@"));
  return s;
}

QString LogExporter::redactEnvFile(const QString& text) {
  static const QRegularExpression line(
      QStringLiteral(R"(^(\s*(?:export\s+)?)([A-Za-z_][A-Za-z0-9_.\-]*)(\s*=\s*)(.*)$)"));
  QStringList out;
  for (const QString& l : text.split(u'\n')) {
    const QRegularExpressionMatch m = line.match(l);
    if (m.hasMatch() && SecretKey(m.captured(2))) {
      out << m.captured(1) + m.captured(2) + m.captured(3) + QStringLiteral("***") +
                 (l.endsWith(u'\r') ? QStringLiteral("\r") : QString());
    } else {
      out << redactUrlPasswords(l);
    }
  }
  return out.join(u'\n');
}

QString LogExporter::redactYaml(const QString& text) {
  // "key: value" (also as a list item, the key quoted or not); a secret key's block scalar or
  // nested plain lines are starred line by line.
  static const QRegularExpression keyLine(
      QStringLiteral(R"(^(\s*(?:-\s+)?)(["']?)([^"':#\s][^"':#]*)\2(\s*:)(\s+.*|)$)"));
  QStringList out;
  int secretIndent = -1;  // lines indented deeper than this belong to a starred key
  for (const QString& l : text.split(u'\n')) {
    int indent = 0;
    while (indent < l.size() && l.at(indent) == u' ') ++indent;
    if (secretIndent >= 0) {
      if (!l.trimmed().isEmpty() && indent > secretIndent) {
        out << QString(indent, u' ') + QStringLiteral("***");
        continue;
      }
      secretIndent = -1;
    }
    const QRegularExpressionMatch m = keyLine.match(l);
    if (m.hasMatch() && SecretKey(m.captured(3))) {
      const QString value = m.captured(5).trimmed();
      const QString head = m.captured(1) + m.captured(2) + m.captured(3) + m.captured(2) + m.captured(4);
      if (value.isEmpty() || value.startsWith(u'|') || value.startsWith(u'>')) {
        out << head + (value.isEmpty() ? QString() : u' ' + value);
        secretIndent = static_cast<int>(m.captured(1).size());
      } else if (value.startsWith(u'#')) {
        out << l;
      } else {
        out << head + QStringLiteral(" \"***\"");
      }
      continue;
    }
    out << redactUrlPasswords(l);
  }
  return out.join(u'\n');
}

QString LogExporter::archivePath(const PlatformEnv& env, qint64 epochMillis) {
  QString home = env.env(QStringLiteral("USERPROFILE"));
  if (home.isEmpty()) home = QStringLiteral("C:\\");
  QString base = home;
  if (base.endsWith(env.separator())) base.chop(env.separator().size());
  return env.join({base, QStringLiteral("Desktop"),
                   QStringLiteral("orvella_school_logs_%1.zip").arg(epochMillis)});
}

QString LogExporter::eventsQuery() {
  return QStringList{
      QStringLiteral("Get-WinEvent -FilterHashtable @{LogName='Application','System'; Level=2,3; "
                     "StartTime=(Get-Date).AddDays(-3)} -ErrorAction SilentlyContinue |"),
      QStringLiteral("Where-Object { $_.ProviderName -match 'Application Error|Windows Error "
                     "Reporting|Application Hang|Microsoft-Windows-Kernel-Power' -or $_.Message "
                     "-match 'orvella_|go2rtc|orvella-server|ffmpeg|postgres|redis|minio' } |"),
      QStringLiteral("Select-Object TimeCreated, Id, ProviderName, Message |"),
      QStringLiteral("Format-List | Out-File -LiteralPath $env:%1").arg(QLatin1String(kEventsFileVariable)),
  }
      .join(u'\n');
}

Task<> LogExporter::exportLogs(ProcessRunner& runner, Clock& clock, PlatformEnv& env,
                               QString dataDir, QString archivePath, QString runtimeDir) {
  const QString sep = env.separator();
  const QString logsDir = dataDir + sep + QStringLiteral("logs");
  const QString eventsFile = logsDir + sep + QStringLiteral("windows_events.txt");
  auto archive = std::make_shared<Archive>();

  auto collect = [archive, dataDir, archivePath, runtimeDir, logsDir, sep] {
    QDir().mkpath(QFileInfo(archivePath).absolutePath());
    archive->file.setFileName(archivePath);
    if (!archive->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      throw ShellError(QStringLiteral("%1: %2").arg(archivePath, archive->file.errorString()));
    }
    const QString envFile = dataDir + sep + QStringLiteral(".env");
    if (QFileInfo(envFile).isFile()) archive->AddFile(envFile, QStringLiteral(".env"), &redactEnvFile);
    // The events file of an earlier export is left to the events query's fresh one below.
    if (QFileInfo(logsDir).isDir()) {
      archive->AddTree(logsDir, QStringLiteral("logs/"), QStringLiteral("windows_events.txt"));
    }
    const QString vendor = runtimeDir + sep + QStringLiteral("vendor");
    if (QFileInfo(vendor).isDir()) {
      const QFileInfoList files = QDir(vendor).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
      for (const QFileInfo& fi : files) {
        const QString lower = fi.fileName().toLower();
        if (lower.endsWith(u".log") || lower.endsWith(u".txt")) {
          archive->AddFile(fi.filePath(), QStringLiteral("vendor/") + lower, nullptr);
        } else if (lower.endsWith(u".yaml")) {
          archive->AddFile(fi.filePath(), QStringLiteral("vendor/") + lower, &redactYaml);
        }
      }
    }
  };
  co_await RunInPool(collect);

  QDir().mkpath(logsDir);
  const ProcessSpec query =
      Program(QStringLiteral("powershell"),
              QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-Command"), eventsQuery()}, QString(),
              QMap<QString, QString>{{QLatin1String(kEventsFileVariable), eventsFile}});
  try {
    co_await RunToEnd(runner, clock, query, -1);
  } catch (const std::exception&) {
    // No events query on this machine: the member is left out.
  }

  auto finish = [archive, eventsFile] {
    if (QFileInfo(eventsFile).isFile()) {
      archive->AddFile(eventsFile, QStringLiteral("logs/windows_events.txt"), nullptr);
    }
    archive->writer.Close();
    if (!archive->file.flush()) {
      throw ShellError(archive->file.fileName() + QStringLiteral(": ") + archive->file.errorString());
    }
    archive->file.close();
  };
  co_await RunInPool(finish);
}

}  // namespace orvella::desktop
