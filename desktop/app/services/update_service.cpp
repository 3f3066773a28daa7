/*
 * Runs the update path from query to installer start. A reply becomes an AppUpdateInfo, which
 * shouldPrompt() judges and which both prefetch() and downloadInstaller() bring to the shared
 * download(). That function reuses a recorded file, resumes a partial one or starts over, and
 * writes the cache record once the hash matches. The prefetch fields describe the current
 * background run, so a demand for the same installer can wait for it. The skipped version and the
 * cache record live in the preferences and outlast the process.
 */
#include "desktop/app/services/update_service.h"

#include <openssl/evp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/core/config.h"
#include "desktop/app/core/json_read.h"
#include "desktop/shell_core/errors.h"

namespace orvella::desktop {
namespace {

// A blank value becomes none, so callers have one case for "no hash". Lower case matters because
// Sha256Hex yields lower-case hex: " AB12 " becomes "ab12".
std::optional<QString> OptTrimmedLower(const QJsonObject& o, const char* key) {
  const std::optional<QString> v = OptText(o, key);
  if (!v || v->trimmed().isEmpty()) return std::nullopt;
  return v->trimmed().toLower();
}

// Lets Qt do the escaping by serialising a one-element array and cutting off its brackets:
// ["a\"b"] becomes "a\"b", quotes kept. Compact output has no trailing newline, so dropping one
// byte at each end is exact.
QString JsonString(const QString& s) {
  const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// Returns an empty string when the file can't be opened or a read fails, which shaOk treats as a
// mismatch. Reading in 1 MiB pieces keeps memory use flat for large installers; a full digest is
// 32 bytes, so 64 hex characters.
QString Sha256Hex(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  QByteArray buf(1 << 20, '\0');
  for (;;) {
    const qint64 n = f.read(buf.data(), buf.size());
    if (n < 0) {
      EVP_MD_CTX_free(ctx);
      return {};
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, buf.constData(), static_cast<size_t>(n));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), len).toHex());
}

}  // namespace

AppUpdateInfo AppUpdateInfo::fromJson(const QJsonObject& o) {
  AppUpdateInfo i;
  i.updateAvailable = TrueOnly(o, "update_available");
  i.latest = Text(o, "latest");
  i.current = OptText(o, "current");
  i.url = Text(o, "url");
  i.sha256 = OptTrimmedLower(o, "sha256");
  i.force = TrueOnly(o, "force");
  i.minSupported = OptText(o, "min_supported");
  i.notes = Text(o, "notes");
  return i;
}

// Forced either by the reply's flag or because the running version is below the minimum. Without a
// "current" in the reply the app's own version is used; a blank on either side means not forced.
// Current 1.9.0 with minimum 1.10.0 is forced, since 9 < 10.
bool AppUpdateInfo::isForced() const {
  if (force) return true;
  const QString cur = current.value_or(AppConfig::appVersion()).trimmed();
  const QString min = minSupported.value_or(QString()).trimmed();
  return !cur.isEmpty() && !min.isEmpty() && UpdateService::compareSemver(cur, min) < 0;
}

UpdateService::UpdateService(ShellContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}

// Compares piece by piece as numbers, not as text: "v1.10.0" gives 1, 10, 0 and beats "1.9.9" at
// the second piece. Pieces that aren't numbers count as 0, and so do missing ones, so "1.2" equals
// "1.2.0".
int UpdateService::compareSemver(const QString& a, const QString& b) {
  static const QRegularExpression sep(QStringLiteral("[.+\\-]"));
  auto pieces = [](QString v) {
    if (v.startsWith(u'v') || v.startsWith(u'V')) v.remove(0, 1);
    QList<qint64> out;
    for (const QString& p : v.split(sep)) {
      bool ok = false;
      const qint64 n = p.toLongLong(&ok);
      out << (ok ? n : 0);
    }
    return out;
  };
  const QList<qint64> pa = pieces(a);
  const QList<qint64> pb = pieces(b);
  for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const qint64 x = i < pa.size() ? pa[i] : 0;
    const qint64 y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

// Plain http needs the name localhost or a literal loopback address such as 127.0.0.1. Other host
// names don't parse as an address and are refused; no name lookup takes place.
bool UpdateService::allowedAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") return !url.host().isEmpty();
  if (scheme != u"http") return false;
  const QString host = url.host().toLower();
  if (host == u"localhost") return true;
  const QHostAddress addr(host);
  return !addr.isNull() && addr.isLoopback();
}

std::optional<QString> UpdateService::getSkippedVersion() const {
  const QVariant v = ctx_.platform.preferences().value(QLatin1String(kSkippedPref));
  if (!v.isValid()) return std::nullopt;
  return v.toString();
}

// Overwrites the earlier choice, so one skipped version is remembered at a time.
void UpdateService::skipVersion(const QString& version) {
  ctx_.platform.preferences().setValue(QLatin1String(kSkippedPref), version);
  ctx_.platform.preferences().sync();
}

// A forced update is offered even if the user skipped it. Otherwise just the exact skipped version
// stays quiet: after skipping 1.4.0, a reply with 1.4.1 prompts again, and so does having no
// stored choice.
bool UpdateService::shouldPrompt(const AppUpdateInfo& info) const {
  if (!info.updateAvailable || info.latest.isEmpty() || info.url.isEmpty()) return false;
  if (info.isForced()) return true;
  return getSkippedVersion() != info.latest;
}

// A refused address, a failed request and an unusable reply all end in none, so the caller can't
// tell them from one another and needs no error handling for them.
Task<std::optional<AppUpdateInfo>> UpdateService::checkForUpdate() {
  QUrl url(ctx_.cloud.base() + QStringLiteral("/api/v1/app/update"));
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("product"), QStringLiteral("orvella-school"));
  q.addQueryItem(QStringLiteral("platform"), QStringLiteral("windows"));
  q.addQueryItem(QStringLiteral("current"), AppConfig::appVersion());
  url.setQuery(q);
  if (!url.isValid() || !allowedAddress(url)) co_return std::nullopt;
  HttpOptions o;
  o.connectTimeoutMs = 12000;
  o.receiveTimeoutMs = 12000;
  o.headers << qMakePair(QByteArray("Accept"), QByteArray("application/json"));
  HttpResponse r;
  try {
    r = co_await HttpSend(ctx_.net, "GET", url, std::nullopt, o);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  const std::optional<QJsonValue> v = JsonBody(r.body);
  if (!v || !v->isObject()) co_return std::nullopt;
  const QJsonObject obj = v->toObject();
  const QJsonValue ok = obj.value(QLatin1String("ok"));
  // Only an explicit false rejects the reply; a missing "ok" is accepted.
  if (ok.isBool() && !ok.toBool()) co_return std::nullopt;
  co_return AppUpdateInfo::fromJson(obj);
}

// Full addresses pass through; others are joined to the cloud base with exactly one slash, so
// "dl/a.exe" and "/dl/a.exe" give the same result. The scheme is not judged here, which is why
// download() checks the outcome with allowedAddress().
QUrl UpdateService::resolveDownloadUri(const QString& url) const {
  const QString t = url.trimmed();
  if (t.startsWith(u"http://") || t.startsWith(u"https://")) return QUrl(t);
  QString base = ctx_.cloud.base();
  while (base.endsWith(u'/')) base.chop(1);
  return QUrl(t.startsWith(u'/') ? base + t : base + u'/' + t);
}

QString UpdateService::cacheDir() const {
  const QString dir =
      ctx_.platform.join({ctx_.platform.tempDir(), QStringLiteral("orvella_school_updates")});
  QDir().mkpath(dir);
  return dir;
}

// Builds the name from the version and the last path segment, keeping ASCII letters, digits, dot,
// underscore and hyphen. Version 1.4.0 with "/dl/setup v2.exe" gives "1.4.0_setupv2.exe". The name
// must come out the same on each call, because a partial file is found again through it, and the
// version in it keeps partial files of different releases apart.
QString UpdateService::destFile(const AppUpdateInfo& info) const {
  QString seg = resolveDownloadUri(info.url).path().section(u'/', -1);
  // A segment without a dot has no extension, and installAndRestart() chooses how to start the
  // file by its extension.
  if (seg.isEmpty() || !seg.contains(u'.')) seg = QStringLiteral("orvella-school-update.exe");
  QString name;
  for (QChar c : info.latest + u'_' + seg) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
        c == u'.' || c == u'_' || c == u'-') {
      name += c;
    }
  }
  const QString dir = cacheDir();
  const QString path = ctx_.platform.join({dir, name});
  if (name.isEmpty() || name == u"." || name == u".." ||
      QFileInfo(path).absolutePath() != QFileInfo(dir).absoluteFilePath()) {
    throw ShellStateError(QStringLiteral("安装包文件名无效：") + name);
  }
  return path;
}

// With no expected hash this answers true, so a caller that requires one must check for it first,
// as download() does. Hashing runs in the pool to keep a large file from blocking the caller's
// thread.
Task<bool> UpdateService::shaOk(QString file, std::optional<QString> expected) {
  if (!expected || expected->isEmpty()) co_return true;
  const QString want = expected->toLower();
  auto hash = [file] { return Sha256Hex(file); };
  const QString got = co_await RunInPool(hash);
  co_return !got.isEmpty() && got == want;
}

// A missing, unparsable or non-object record is treated as no record, which merely leads to a
// fresh look at the file or a download.
std::optional<QJsonObject> UpdateService::readCacheMeta() const {
  const QString text = ctx_.platform.preferences().value(QLatin1String(kCacheMetaPref)).toString();
  if (text.isEmpty()) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject()) return std::nullopt;
  return doc.object();
}

// Called after the hash has matched, so a record stands for a complete file and never for a
// partial one.
void UpdateService::writeCacheMeta(const AppUpdateInfo& info, const QString& path, qint64 size) {
  // The keys in their documented order (a QJsonObject would sort them).
  const QString text =
      QStringLiteral("{\"version\":%1,\"url\":%2,\"sha256\":%3,\"path\":%4,\"size\":%5}")
          .arg(JsonString(info.latest), JsonString(info.url),
               info.sha256 ? JsonString(*info.sha256) : QStringLiteral("null"), JsonString(path))
          .arg(size);
  ctx_.platform.preferences().setValue(QLatin1String(kCacheMetaPref), text);
  ctx_.platform.preferences().sync();
}

// The record must match both version and address, and its file must still exist. The hash comes
// from info and not from the record, so a reply announcing a new hash for the same version makes
// the old file fail and be deleted.
Task<std::optional<QString>> UpdateService::getCachedInstaller(AppUpdateInfo info) {
  const std::optional<QJsonObject> meta = readCacheMeta();
  if (!meta) co_return std::nullopt;
  const QString path = Text(*meta, "path");
  if (Text(*meta, "version") != info.latest || Text(*meta, "url") != info.url || path.isEmpty() ||
      !QFileInfo(path).isFile()) {
    co_return std::nullopt;
  }
  if (co_await shaOk(path, info.sha256)) co_return path;
  QFile::remove(path);
  co_return std::nullopt;
}

Task<QString> UpdateService::downloadInstaller(AppUpdateInfo info, ProgressFn progress,
                                               std::optional<CancelToken> cancel) {
  if (prefetchFuture_ && prefetchInfo_ && prefetchInfo_->latest == info.latest &&
      prefetchInfo_->url == info.url && !prefetchFuture_->done()) {
    // The background download writes this very file: wait for it instead.
    const Task<std::optional<QString>> running = *prefetchFuture_;
    auto conn = connect(this, &UpdateService::prefetchProgressChanged, this, [progress](double f) {
      // The background run reports a fraction, while the caller expects received and total, so it
      // is scaled to thousandths: 0.25 becomes 250 of 1000. Negative values mean no progress and
      // are dropped.
      if (f >= 0 && progress) progress(static_cast<qint64>(f * 1000), 1000);
    });
    const std::optional<QString> file = co_await running;
    disconnect(conn);
    if (file) {
      if (progress) progress(1, 1);
      co_return *file;
    }
  }
  // Reached when no matching run exists or the background run gave no file; this download then
  // reports its own error by throwing.
  co_return co_await download(info, progress, cancel);
}

Task<QString> UpdateService::download(AppUpdateInfo info, ProgressFn progress,
                                      std::optional<CancelToken> cancel) {
  // Refused before any request goes out, since shaOk() would accept a file with no expected hash.
  if (!info.sha256) throw ShellStateError(QStringLiteral("sha256_missing"));
  const QUrl uri = resolveDownloadUri(info.url);
  if (!allowedAddress(uri)) {
    throw ShellStateError(QStringLiteral("下载地址须为 https：") + uri.toDisplayString());
  }
  if (const std::optional<QString> cached = co_await getCachedInstaller(info)) {
    if (progress) progress(1, 1);
    co_return *cached;
  }
  const QString file = destFile(info);
  // Bytes left by an interrupted run; they become the resume offset below.
  qint64 have = QFileInfo(file).isFile() ? QFileInfo(file).size() : 0;

  HttpOptions o;
  o.connectTimeoutMs = 30000;
  o.receiveTimeoutMs = 3600000;
  o.followRedirects = true;
  // Redirect targets must meet the same address rule as the first address.
  o.allowRedirect = [](const QUrl& u) { return allowedAddress(u); };

  std::optional<qint64> total;
  try {
    const HttpResponse head =
        co_await HttpSend(ctx_.net, "HEAD", uri, std::nullopt, o, false, cancel);
    bool ok = false;
    const qint64 n = head.header("content-length").toLongLong(&ok);
    if (ok) total = n;
  } catch (const HttpError&) {
    // No length known: the download goes on without it.
  }
  // The catch above also swallows an HttpError raised by cancelling during HEAD, so the token is
  // checked again before the download starts.
  if (cancel && cancel->cancelled()) throw HttpError(QStringLiteral("cancelled"), std::nullopt, {});
  if (have > 0 && total) {
    // A file of full length may be complete without a record, for instance if the process ended
    // before the record was written. If its hash matches, it is recorded and used; if not, it is
    // deleted and fetched from zero.
    if (*total == have) {
      if (co_await shaOk(file, info.sha256)) {
        writeCacheMeta(info, file, have);
        if (progress) progress(have, *total);
        co_return file;
      }
      QFile::remove(file);
      have = 0;
    } else if (have > *total) {
      // Longer than the remote file: not a part of it.
      QFile::remove(file);
      have = 0;
    }
  }

  // The second pass exists for one case: a 416 reply to a resume request. It starts with have at
  // 0, so it sends no Range header and a further error is thrown to the caller.
  for (int attempt = 0; attempt < 2; ++attempt) {
    QFile out(file);
    qint64 received = have;
    qint64 expected = -1;
    HttpOptions get = o;
    get.accept = [](int s) { return s == 200 || s == 206; };
    if (have >= 1)
      get.headers << qMakePair(QByteArray("Range"),
                               QStringLiteral("bytes=%1-").arg(have).toLatin1());
    // The file is opened here and not earlier because the status decides between truncating and
    // appending. Appending a full 200 reply to a partial file would corrupt it.
    auto onHeaders = [&](const HttpResponse& resp) {
      if (resp.status == 200 && have > 0) have = 0;  // the range was ignored: start over
      if (resp.status != 200 && resp.status != 206) return;
      // Unbuffered: each chunk goes to the file in one write, without a second copy.
      if (!out.open(have == 0
                        ? (QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
                        : (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))) {
        throw ShellError(file + QStringLiteral(": ") + out.errorString());
      }
      received = have;
      bool ok = false;
      const qint64 length = resp.header("content-length").toLongLong(&ok);
      // A 206 reply's length covers just the remaining part, so the offset is added: 1000 bytes on
      // disk and a length of 4000 give 5000. The length from HEAD takes precedence; -1 means
      // unknown and turns progress reports off.
      expected = total ? *total : (!ok || length < 1 ? -1 : have + length);
    };
    auto onChunk = [&](const QByteArray& chunk) {
      if (out.write(chunk) != chunk.size())
        throw ShellError(file + QStringLiteral(": ") + out.errorString());
      received += chunk.size();
      if (expected > 0 && progress) progress(received, expected);
    };
    bool restart = false;
    try {
      co_await HttpStream(ctx_.net, uri, get, onChunk, onHeaders, cancel);
    } catch (const HttpError& e) {
      if (e.status() == 416 && have > 0 && attempt == 0) {
        restart = true;
      } else {
        // The partial file stays on disk, so the next call can resume from it.
        throw;
      }
    }
    if (restart) {
      // The server holds no range past the partial file: it is not a part of this installer.
      out.close();
      QFile::remove(file);
      have = 0;
      continue;
    }
    // If onHeaders never opened the file, an empty one is created, and the hash check below
    // decides on it like on any other.
    if (!out.isOpen() && !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      throw ShellError(file + QStringLiteral(": ") + out.errorString());
    }
    out.flush();
    out.close();
    break;
  }
  // Covers the whole file, including bytes kept from an earlier run. On a mismatch the file is
  // deleted; otherwise the next call would try to resume from bad data.
  if (!(co_await shaOk(file, info.sha256))) {
    QFile::remove(file);
    throw ShellStateError(QStringLiteral("sha256_mismatch"));
  }
  writeCacheMeta(info, file, QFileInfo(file).size());
  co_return file;
}

// The value is stored before the signal goes out, so a slot that reads prefetchProgress() sees the
// new one.
void UpdateService::publish(std::optional<double> p) {
  prefetchProgress_ = p;
  emit prefetchProgressChanged(p.value_or(-1.0));
}

Task<std::optional<QString>> UpdateService::prefetch(const AppUpdateInfo& info) {
  if (!info.updateAvailable || info.latest.isEmpty() || info.url.isEmpty()) {
    return Ready(std::optional<QString>());
  }
  if (prefetchFuture_ && prefetchInfo_ && prefetchInfo_->latest == info.latest &&
      prefetchInfo_->url == info.url) {
    return *prefetchFuture_;
  }
  // One background run is current at a time; a different version or address cancels the previous
  // one before its state is replaced.
  if (prefetchCancel_) prefetchCancel_->cancel(QStringLiteral("superseded"));
  CancelToken cancel;
  prefetchCancel_ = cancel;
  prefetchInfo_ = info;
  publish(std::nullopt);
  prefetchFuture_.reset();
  Task<std::optional<QString>> t = runPrefetch(info, cancel);
  // The run may already be done when the call returns, and its closing reset has then passed.
  // Storing the task anyway would leave prefetching() true with nothing running.
  if (!t.done()) prefetchFuture_ = t;
  return t;
}

// Turns exceptions into an empty result, so those who await a prefetch get none instead of an
// error.
Task<std::optional<QString>> UpdateService::runPrefetch(AppUpdateInfo info, CancelToken cancel) {
  std::optional<QString> result;
  try {
    const ProgressFn progress = [this](qint64 received, qint64 total) {
      if (total > 0) publish(static_cast<double>(received) / static_cast<double>(total));
    };
    result = co_await download(info, progress, cancel);
    publish(1.0);
  } catch (const std::exception&) {
    // A cancelled run stays silent here, as the progress may by now belong to its successor.
    if (!cancel.cancelled()) publish(std::nullopt);
    result.reset();
  }
  // A run superseded by another version finds that version in prefetchInfo_ and leaves the newer
  // run's task and token alone.
  if (prefetchInfo_ && prefetchInfo_->latest == info.latest) {
    prefetchFuture_.reset();
    prefetchCancel_.reset();
  }
  co_return result;
}

// Accepts a file lying directly in the cache folder. Both sides are compared in canonical form, so
// ".." parts and linked folders are resolved first. cacheDir() creates the folder beforehand,
// which matters because the canonical path of a missing folder is empty.
Task<> UpdateService::installAndRestart(QString file) {
  const QString cache = QFileInfo(cacheDir()).canonicalFilePath();
  const QFileInfo fi(file);
  if (!fi.isFile() || fi.canonicalPath() != cache) {
    throw ShellStateError(QStringLiteral("安装包不在更新缓存目录中：") + file);
  }
  bool started = false;
  if (file.toLower().endsWith(u".exe")) {
    const QStringList args{QStringLiteral("/VERYSILENT"),
                           QStringLiteral("/SUPPRESSMSGBOXES"),
                           QStringLiteral("/NORESTART"),
                           QStringLiteral("/CLOSEAPPLICATIONS"),
                           QStringLiteral("/FORCECLOSEAPPLICATIONS"),
                           QStringLiteral("/MERGETASKS=!autostart")};
    started = ctx_.runner.startDetached(file, args);
  } else {
    started = ctx_.platform.openUrl(QUrl::fromLocalFile(file));
  }
  // Thrown before the exit, so a failed start leaves the app running.
  if (!started) throw ShellStateError(QStringLiteral("无法启动安装程序：") + file);
  co_await Delay(ctx_.clock, 400);
  ctx_.platform.exitProcess(0);
}

}  // namespace orvella::desktop
