#include "desktop/app/core/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QTimer>

#include "desktop/shell_core/errors.h"
#include "desktop/shell_core/seams.h"

namespace orvella::desktop {

void CancelToken::cancel(const QString& reason) const {
  if (s_->cancelled) return;
  s_->cancelled = true;
  s_->reason = reason;
  if (s_->reply) s_->reply->abort();
}

std::optional<QJsonValue> JsonBody(const QByteArray& body) {
  if (body.trimmed().isEmpty()) return std::nullopt;
  QJsonParseError err;
  // A top-level scalar is JSON too: wrap it to read it.
  const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &err);
  if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
    return std::nullopt;
  }
  return doc.array().at(0);
}

namespace {

int StatusOf(QNetworkReply* r) {
  const QVariant v = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return v.isValid() ? v.toInt() : 0;
}

QMap<QByteArray, QByteArray> HeadersOf(QNetworkReply* r) {
  QMap<QByteArray, QByteArray> h;
  for (const auto& p : r->rawHeaderPairs()) h.insert(p.first.toLower(), p.second);
  return h;
}

// Runs one request: `onChunk` (when given) receives the body piece by piece, else the body is
// kept. Raises HttpError on transport failures, time-outs, cancellation and refused statuses.
Task<HttpResponse> Run(QNetworkAccessManager& net, QByteArray method, QUrl url,
                       std::optional<QByteArray> body, HttpOptions options, bool json,
                       std::optional<CancelToken> cancel,
                       std::function<void(const QByteArray&)> onChunk,
                       std::function<void(const HttpResponse&)> onHeaders) {
  if (cancel && cancel->cancelled()) throw HttpError(QStringLiteral("cancelled"), std::nullopt, {});
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
  if (options.followRedirects && options.allowRedirect) {
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::UserVerifiedRedirectPolicy);
  }
  req.setTransferTimeout(options.receiveTimeoutMs);
  if (body && json)
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  for (const auto& h : options.headers) req.setRawHeader(h.first, h.second);
  QNetworkReply* reply = body ? net.sendCustomRequest(req, method, *body)
                              : (method == "GET"    ? net.get(req)
                                 : method == "HEAD" ? net.head(req)
                                                    : net.sendCustomRequest(req, method));
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> hold(reply, [](QNetworkReply* r) {
    r->disconnect();
    r->abort();
    r->deleteLater();
  });
  if (cancel) cancel->attach(reply);
  if (onChunk) reply->setReadBufferSize(options.readBufferBytes);
  if (options.followRedirects && options.allowRedirect) {
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, allow = options.allowRedirect](const QUrl& to) {
                       if (allow(reply->url().resolved(to))) {
                         emit reply->redirectAllowed();
                       } else {
                         reply->abort();
                       }
                     });
  }

  Trigger done;
  bool connectTimedOut = false;
  bool sinkFailed = false;
  std::exception_ptr sinkError;
  QTimer connectTimer;
  connectTimer.setSingleShot(true);
  QObject::connect(&connectTimer, &QTimer::timeout, reply, [reply, &connectTimedOut] {
    connectTimedOut = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
  connectTimer.start(options.connectTimeoutMs);

  HttpResponse resp;
  qint64 streamed = 0;
  bool headersSeen = false;
  auto seeHeaders = [&] {
    if (headersSeen) return;
    headersSeen = true;
    resp.status = StatusOf(reply);
    resp.headers_ = HeadersOf(reply);
    if (onHeaders && resp.status != 0) onHeaders(resp);
  };
  if (onChunk) {
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
      if (sinkFailed) return;
      try {
        seeHeaders();
        const int st = StatusOf(reply);
        if (options.accept ? !options.accept(st) : (st < 200 || st > 299)) return;
        const QByteArray chunk = reply->readAll();
        streamed += chunk.size();
        onChunk(chunk);
      } catch (...) {
        sinkFailed = true;
        sinkError = std::current_exception();
        reply->abort();
      }
    });
  }
  QObject::connect(reply, &QNetworkReply::finished, reply, [done] { done.Fire(0); });
  co_await done;
  connectTimer.stop();
  if (sinkFailed) std::rethrow_exception(sinkError);

  seeHeaders();
  resp.status = StatusOf(reply);
  resp.headers_ = HeadersOf(reply);
  const QNetworkReply::NetworkError err = reply->error();
  const QByteArray rest = reply->readAll();
  if (cancel && cancel->cancelled()) throw HttpError(QStringLiteral("cancelled"), std::nullopt, {});
  if (resp.status == 0) {
    QString what = reply->errorString();
    if (connectTimedOut) {
      what = QStringLiteral("connection timed out");
    } else if (err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError) {
      what = QStringLiteral("receive timed out");
    }
    throw HttpError(what, std::nullopt, {});
  }
  const bool accepted =
      options.accept ? options.accept(resp.status) : (resp.status >= 200 && resp.status <= 299);
  if (!accepted) {
    throw HttpError(QStringLiteral("HTTP %1").arg(resp.status), resp.status,
                    onChunk ? QByteArray() : rest);
  }
  // A failure after the status (a cut connection, a receive time-out in mid-body).
  if (err != QNetworkReply::NoError && err < QNetworkReply::ContentAccessDenied) {
    throw HttpError(err == QNetworkReply::OperationCanceledError
                        ? QStringLiteral("receive timed out")
                        : reply->errorString(),
                    resp.status, {});
  }
  if (onChunk) {
    if (!rest.isEmpty()) {
      streamed += rest.size();
      onChunk(rest);
    }
    // A connection that closed before the announced length is a failure, not a short body.
    bool known = false;
    const qint64 announced = resp.header("content-length").toLongLong(&known);
    if (known && streamed < announced) {
      throw HttpError(
          QStringLiteral("connection closed after %1 of %2 bytes").arg(streamed).arg(announced),
          resp.status, {});
    }
  } else {
    resp.body = rest;
  }
  co_return resp;
}

}  // namespace

Task<HttpResponse> HttpSend(QNetworkAccessManager& net, QByteArray method, QUrl url,
                            std::optional<QByteArray> body, HttpOptions options, bool json,
                            std::optional<CancelToken> cancel) {
  co_return co_await Run(net, std::move(method), std::move(url), std::move(body),
                         std::move(options), json, std::move(cancel), nullptr, nullptr);
}

Task<HttpResponse> HttpStream(QNetworkAccessManager& net, QUrl url, HttpOptions options,
                              std::function<void(const QByteArray&)> onChunk,
                              std::function<void(const HttpResponse&)> onHeaders,
                              std::optional<CancelToken> cancel) {
  co_return co_await Run(net, QByteArrayLiteral("GET"), std::move(url), std::nullopt,
                         std::move(options), false, std::move(cancel), std::move(onChunk),
                         std::move(onHeaders));
}

}  // namespace orvella::desktop
