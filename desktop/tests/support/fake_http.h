// A real HTTP/1.1 server for the shell's tests on a thread of its own: each request goes to the
// handler (on that thread), whose response may stream a file. One request per connection.
//
//   FakeHttpServer srv([](const FakeRequest& r) { return FakeResponse{200, {}, "ok"}; });
//   srv.base()   // "http://127.0.0.1:<port>"
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace orvella::desktop::testing {

struct FakeRequest {
  QByteArray method;
  QByteArray target;                     // path and query as sent
  QByteArray path;                       // without the query
  QMap<QByteArray, QByteArray> headers;  // lower-cased names
  QByteArray body;
};

struct FakeResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // When set, the body is this file's bytes from `fileOffset`, `fileLength` of them (-1: to
  // the end), streamed.
  QString file;
  qint64 fileOffset = 0;
  qint64 fileLength = -1;
  // HEAD: the headers (with the body's Content-Length) and no body.
  bool headOnly = false;
  // Cut the connection after this many body bytes (-1: never).
  qint64 cutAfter = -1;
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

class FakeHttpServer {
 public:
  // Listens on 127.0.0.1:`port` (0: a free one).
  explicit FakeHttpServer(FakeHandler handler, int port = 0);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  // Every request so far, in arrival order.
  QList<FakeRequest> requests() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace orvella::desktop::testing
