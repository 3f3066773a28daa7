#include "desktop/shell_core/log_exporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <algorithm>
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

// ---------------------------------------------------------------------------------------------
// Settings files read by their parsers

constexpr std::string_view kStars = "\"***\"";

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool LineBreak(char c) { return c == '\n' || c == '\r'; }

// The end of the line that holds `at` (its line break not included).
size_t LineEnd(const std::string& t, size_t at) {
  while (at < t.size() && !LineBreak(t[at])) ++at;
  return at;
}

// Where a scalar's own text begins: its node starts at its anchor and tag, when it has them.
size_t SkipProperties(const std::string& t, size_t at) {
  while (at < t.size() && (t[at] == '&' || t[at] == '!')) {
    while (at < t.size() && !Blank(t[at]) && !LineBreak(t[at])) ++at;
    while (at < t.size() && Blank(t[at])) ++at;
  }
  return at;
}

// The end of the scalar whose text begins at `b`: quoted (to the closing quote, across lines),
// a block scalar under a key at `keyColumn` (its lines indented deeper), or plain (to the end of
// its line, a comment, or in a flow collection the next "," "]" "}"); npos when it cannot be told.
size_t ScalarEnd(const std::string& t, size_t b, bool flow, int keyColumn) {
  if (b >= t.size()) return std::string::npos;
  const char c = t[b];
  if (c == '"') {
    for (size_t i = b + 1; i < t.size(); ++i) {
      if (t[i] == '\\') {
        ++i;
      } else if (t[i] == '"') {
        return i + 1;
      }
    }
    return std::string::npos;
  }
  if (c == '\'') {
    for (size_t i = b + 1; i < t.size(); ++i) {
      if (t[i] != '\'') continue;
      if (i + 1 < t.size() && t[i + 1] == '\'') {
        ++i;
      } else {
        return i + 1;
      }
    }
    return std::string::npos;
  }
  if (c == '|' || c == '>') {
    if (flow || keyColumn < 0) return std::string::npos;
    size_t last = LineEnd(t, b);
    size_t i = last;
    while (i < t.size()) {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      const size_t start = i + 1;
      const size_t end = LineEnd(t, start);
      size_t indent = 0;
      while (start + indent < end && t[start + indent] == ' ') ++indent;
      size_t text = start + indent;
      while (text < end && Blank(t[text])) ++text;
      if (text < end) {  // a blank line may lie inside the block
        if (static_cast<int>(indent) <= keyColumn) break;
        last = end;
      }
      i = end;
    }
    return last;
  }
  size_t i = b;
  for (; i < t.size(); ++i) {
    const char ch = t[i];
    if (LineBreak(ch) || (ch == '#' && i > b && Blank(t[i - 1]))) break;
    if (flow && (ch == ',' || ch == ']' || ch == '}')) break;
    if (ch == ':') {
      const char next = i + 1 < t.size() ? t[i + 1] : ' ';
      if (Blank(next) || LineBreak(next) || (flow && (next == ',' || next == ']' || next == '}')))
        break;
    }
  }
  while (i > b && Blank(t[i - 1])) --i;
  return i;
}

bool SecretKey(const YAML::Node& key) {
  return key.IsScalar() && SecretKey(QString::fromStdString(key.Scalar()));
}

// Whether `text` alone reads as the scalar `value`.
bool ReadsAs(const std::string& text, const std::string& value) {
  try {
    const YAML::Node n = YAML::Load(text);
    return n.IsScalar() && n.Scalar() == value;
  } catch (const YAML::Exception&) {
    return false;
  }
}

// The values below secret keys in a parsed settings file: where each lies in the text (`spans`,
// `exact` false when one could not be placed), or, on the masked text, whether all read "***".
struct SecretScan {
  const std::string& text;
  std::vector<std::pair<size_t, size_t>> spans;
  bool exact = true;
  bool allStarred = true;

  void Visit(const YAML::Node& n, bool secret, bool flow, int keyColumn) {
    switch (n.Type()) {
      case YAML::NodeType::Scalar:
        if (secret) Found(n, flow, keyColumn);
        return;
      case YAML::NodeType::Sequence: {
        const bool inFlow = flow || n.Style() == YAML::EmitterStyle::Flow;
        for (const YAML::Node& item : n) Visit(item, secret, inFlow, -1);
        return;
      }
      case YAML::NodeType::Map: {
        const bool inFlow = flow || n.Style() == YAML::EmitterStyle::Flow;
        for (const auto& pair : n) {
          Visit(pair.second, secret || SecretKey(pair.first), inFlow, pair.first.Mark().column);
        }
        return;
      }
      default:
        return;
    }
  }

  void Found(const YAML::Node& n, bool flow, int keyColumn) {
    if (n.Scalar() != "***") allStarred = false;
    const int pos = n.Mark().pos;
    if (pos < 0) {
      exact = false;
      return;
    }
    const size_t b = SkipProperties(text, static_cast<size_t>(pos));
    const size_t e = ScalarEnd(text, b, flow, keyColumn);
    if (e == std::string::npos || !ReadsAs(text.substr(b, e - b), n.Scalar())) {
      exact = false;
      return;
    }
    spans.emplace_back(b, e);
  }
};

std::string UrlsRedacted(std::string_view s) {
  return LogExporter::redactUrlPasswords(
             QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())))
      .toStdString();
}

// Every value below a secret key of the tree replaced by "***".
void StarSecrets(YAML::Node n, bool secret) {
  if (n.IsScalar()) {
    if (secret) n = "***";
  } else if (n.IsSequence()) {
    for (YAML::Node item : n) StarSecrets(item, secret);
  } else if (n.IsMap()) {
    for (auto pair : n) StarSecrets(pair.second, secret || SecretKey(pair.first));
  }
}

// A YAML text with its secrets starred where they stand; none when the text does not parse. When
// a value cannot be placed in the text (a plain scalar over several lines, for one), the
// documents are written anew from the starred tree instead.
std::optional<std::string> RedactYamlText(const std::string& text) {
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(text);
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
  SecretScan scan{text};
  for (const YAML::Node& d : docs) scan.Visit(d, false, false, -1);
  std::sort(scan.spans.begin(), scan.spans.end());
  scan.spans.erase(std::unique(scan.spans.begin(), scan.spans.end()), scan.spans.end());
  for (size_t i = 1; i < scan.spans.size(); ++i) {
    if (scan.spans[i].first < scan.spans[i - 1].second) scan.exact = false;
  }
  if (scan.exact) {
    std::string out;
    size_t at = 0;
    for (const auto& [b, e] : scan.spans) {
      out += UrlsRedacted(std::string_view(text).substr(at, b - at));
      out += kStars;
      at = e;
    }
    out += UrlsRedacted(std::string_view(text).substr(at));
    // The starred text must read back with every secret starred.
    try {
      SecretScan check{out};
      for (const YAML::Node& d : YAML::LoadAll(out)) check.Visit(d, false, false, -1);
      if (check.allStarred) return out;
    } catch (const YAML::Exception&) {
    }
  }
  YAML::Emitter emitter;
  for (const YAML::Node& d : docs) {
    YAML::Node copy = YAML::Clone(d);
    StarSecrets(copy, false);
    emitter << copy;
  }
  return UrlsRedacted(std::string(emitter.c_str())) + "\n";
}

QJsonValue StarredJson(const QJsonValue& v, bool secret) {
  if (v.isObject()) {
    QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
      it.value() = StarredJson(it.value(), secret || SecretKey(it.key()));
    return o;
  }
  if (v.isArray()) {
    QJsonArray a = v.toArray();
    for (auto it = a.begin(); it != a.end(); ++it) *it = StarredJson(*it, secret);
    return a;
  }
  if (v.isNull() || v.isUndefined()) return v;
  if (secret) return QStringLiteral("***");
  if (v.isString()) return LogExporter::redactUrlPasswords(v.toString());
  return v;
}

zip::EntryTime TimeOf(const QFileInfo& fi) {
  const QDateTime t = fi.lastModified().toLocalTime();
  return zip::EntryTime{t.date().year(), t.date().month(),  t.date().day(),
                        t.time().hour(), t.time().minute(), t.time().second()};
}

// The archive being written, handed between the steps on the pool and the events query.
struct Archive {
  QFile file;
  zip::StreamWriter writer{[this](std::string_view d) {
    if (file.write(d.data(), static_cast<qint64>(d.size())) != static_cast<qint64>(d.size())) {
      throw std::runtime_error(
          ("write " + file.fileName() + ": " + file.errorString()).toStdString());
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
  static const QRegularExpression re(
      QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s/@:]*:)[^@\s]*@)"));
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

QString LogExporter::redactSettings(const QString& text) {
  // A byte-order mark stays in front; the parsers' positions count from after it.
  const bool bom = text.startsWith(QChar(0xFEFF));
  const QString body = bom ? text.mid(1) : text;
  const QString front = bom ? QString(QChar(0xFEFF)) : QString();
  if (const std::optional<std::string> yaml = RedactYamlText(body.toStdString())) {
    return front + QString::fromStdString(*yaml);
  }
  // JSON that yaml-cpp refuses (a key of more than 1024 characters, for one) is written anew.
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
  if (error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray())) {
    const QJsonValue starred =
        StarredJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), false);
    const QJsonDocument out =
        starred.isObject() ? QJsonDocument(starred.toObject()) : QJsonDocument(starred.toArray());
    return front + QString::fromUtf8(out.toJson(QJsonDocument::Indented));
  }
  return redactYaml(text);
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
      const QString head =
          m.captured(1) + m.captured(2) + m.captured(3) + m.captured(2) + m.captured(4);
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
      QStringLiteral("Format-List | Out-File -LiteralPath $env:%1")
          .arg(QLatin1String(kEventsFileVariable)),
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
    if (QFileInfo(envFile).isFile())
      archive->AddFile(envFile, QStringLiteral(".env"), &redactEnvFile);
    // The events file of an earlier export is left to the events query's fresh one below.
    if (QFileInfo(logsDir).isDir()) {
      archive->AddTree(logsDir, QStringLiteral("logs/"), QStringLiteral("windows_events.txt"));
    }
    const QString vendor = runtimeDir + sep + QStringLiteral("vendor");
    if (QFileInfo(vendor).isDir()) {
      const QFileInfoList files =
          QDir(vendor).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
      for (const QFileInfo& fi : files) {
        const QString lower = fi.fileName().toLower();
        if (lower.endsWith(u".log") || lower.endsWith(u".txt")) {
          archive->AddFile(fi.filePath(), QStringLiteral("vendor/") + lower, nullptr);
        } else if (lower.endsWith(u".yaml")) {
          archive->AddFile(fi.filePath(), QStringLiteral("vendor/") + lower, &redactSettings);
        }
      }
    }
  };
  co_await RunInPool(collect);

  QDir().mkpath(logsDir);
  const ProcessSpec query =
      Program(QStringLiteral("powershell"),
              QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-Command"), eventsQuery()},
              QString(), QMap<QString, QString>{{QLatin1String(kEventsFileVariable), eventsFile}});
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
      throw ShellError(archive->file.fileName() + QStringLiteral(": ") +
                       archive->file.errorString());
    }
    archive->file.close();
  };
  co_await RunInPool(finish);
}

}  // namespace orvella::desktop
