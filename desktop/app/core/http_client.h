// The shell's HTTP client over the UI thread's network access manager: a connect time-out (until
// the request is on its way), a receive time-out (the longest silence of the reply), JSON bodies,
// a status test, HEAD and ranged, streamed and cancellable GET. A refused connection, a time-out
// or a status the test refuses raise HttpError (with the reply's status and body when one came).
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "desktop/shell_core/task.h"

namespace orvella::desktop {

struct HttpOptions {
  int connectTimeoutMs = 5000;
  int receiveTimeoutMs = 30000;
  // Statuses that count as replies; others raise HttpError. Default: 2xx.
  std::function<bool(int)> accept;
  QList<QPair<QByteArray, QByteArray>> headers;
  bool followRedirects = false;
  // When set, each redirect is followed only when it accepts the new address.
  std::function<bool(const QUrl&)> allowRedirect;
  // Streamed bodies: the most the client holds unread (a bound on each chunk handed on, so that
  // no chunk keeps the UI thread busy for long).
  qint64 readBufferBytes = 4 << 20;
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
  QNetworkReply* reply = nullptr;  // only while streaming (HttpStream)

  QByteArray header(const QByteArray& name) const { return headers_.value(name.toLower()); }
  QMap<QByteArray, QByteArray> headers_;  // lower-cased names
};

// A cancel handle: cancel() aborts the requests that carry it.
class CancelToken {
 public:
  CancelToken() : s_(std::make_shared<S>()) {}
  void cancel(const QString& reason = QStringLiteral("cancelled")) const;
  bool cancelled() const { return s_->cancelled; }
  // Internal: the reply a request registers while it runs.
  void attach(QNetworkReply* r) const { s_->reply = r; }

 private:
  struct S {
    bool cancelled = false;
    QString reason;
    QPointer<QNetworkReply> reply;
  };
  std::shared_ptr<S> s_;
};

// One request with its whole body read. `body` is sent as is (with "Content-Type:
// application/json" when `json`).
Task<HttpResponse> HttpSend(QNetworkAccessManager& net, QByteArray method, QUrl url,
                            std::optional<QByteArray> body, HttpOptions options, bool json = true,
                            std::optional<CancelToken> cancel = std::nullopt);

// A GET whose body is handed to `onChunk` as it arrives (throwing from it ends the request);
// resolves once the whole body went through.
Task<HttpResponse> HttpStream(QNetworkAccessManager& net, QUrl url, HttpOptions options,
                              std::function<void(const QByteArray&)> onChunk,
                              std::function<void(const HttpResponse&)> onHeaders,
                              std::optional<CancelToken> cancel = std::nullopt);

// The reply body decoded as JSON when it is JSON, else none.
std::optional<QJsonValue> JsonBody(const QByteArray& body);

}  // namespace orvella::desktop
