/*
 * Runs a small HTTP server on its own thread and answers each request through a handler the test
 * supplies. The constructor starts the thread and blocks until the listening port, or a failure,
 * comes back through a promise. Each accepted socket gets a connection object that buffers the
 * request, logs it, calls the handler and writes the reply, then closes. The request log is the
 * state shared between threads, so both sides take the mutex for it.
 */
#include "desktop/tests/support/fake_http.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <future>

namespace orvella::desktop::testing {
namespace {

QByteArray Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// One connection: reads a request, answers it, streams a file body with back-pressure.
class Conn : public QObject {
 public:
  Conn(QTcpSocket* s, FakeHandler* handler, QMutex* mu, QList<FakeRequest>* log)
      : s_(s), handler_(handler), mu_(mu), log_(log) {
    s_->setParent(this);
    connect(s_, &QTcpSocket::readyRead, this, [this] { Read(); });
    connect(s_, &QTcpSocket::bytesWritten, this, [this] { Pump(); });
    // The signal comes from the child socket, so deletion waits for the event loop rather than
    // destroying the sender mid-emit.
    connect(s_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
  }

 private:
  // May run several times per request, since data arrives in pieces; it returns until the blank
  // line and the full Content-Length are buffered. A missing length counts as 0.
  void Read() {
    if (answered_) {
      s_->readAll();
      return;
    }
    buf_ += s_->readAll();
    const int end = buf_.indexOf("\r\n\r\n");
    if (end < 0) return;
    FakeRequest req;
    const QList<QByteArray> lines = buf_.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    req.path = req.target.split('?').value(0);
    for (int i = 1; i < lines.size(); ++i) {
      const int colon = lines[i].indexOf(':');
      if (colon > 0)
        req.headers.insert(lines[i].left(colon).trimmed().toLower(),
                           lines[i].mid(colon + 1).trimmed());
    }
    const qint64 length = req.headers.value("content-length").toLongLong();
    if (buf_.size() - (end + 4) < length) return;
    req.body = buf_.mid(end + 4, length);
    answered_ = true;
    {
      // The lock ends before the handler runs, so a handler may itself call requests() without
      // deadlock, and will find this request there.
      QMutexLocker lock(mu_);
      log_->append(req);
    }
    FakeResponse resp = (*handler_)(req);
    if (req.method == "HEAD") resp.headOnly = true;
    qint64 bodyLength = resp.body.size();
    if (!resp.file.isEmpty()) {
      file_.setFileName(resp.file);
      file_.open(QIODevice::ReadOnly);
      const qint64 size = file_.size();
      // With a 1000-byte file, offset 200 and length -1, 800 bytes are left to send.
      left_ = resp.fileLength >= 0 ? resp.fileLength : size - resp.fileOffset;
      file_.seek(resp.fileOffset);
      bodyLength = left_;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + Reason(resp.status) + "\r\n";
    bool haveLength = false;
    for (const auto& h : resp.headers) {
      head += h.first + ": " + h.second + "\r\n";
      if (h.first.toLower() == "content-length") haveLength = true;
    }
    if (!haveLength) head += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    s_->write(head);
    cut_ = resp.cutAfter;
    // Content-Length was already computed from the full body; zeroing left_ lets Pump() close once
    // the head is out.
    if (resp.headOnly) {
      left_ = 0;
      file_.close();
    } else if (resp.file.isEmpty()) {
      s_->write(Limit(resp.body));
    }
    Pump();
  }

  QByteArray Limit(const QByteArray& data) {
    if (cut_ < 0) return data;
    const QByteArray part = data.left(cut_ - sent_);
    sent_ += part.size();
    return part;
  }

  // Refills the socket while under 1 MiB is queued; bytesWritten calls it again as the queue
  // drains. With cutAfter 300000, the first chunk sends 262144 bytes, the second is trimmed to
  // 37856, and the loop stops.
  void Pump() {
    if (!answered_ || done_) return;
    while (left_ > 0 && s_->bytesToWrite() < (1 << 20)) {
      if (cut_ >= 0 && sent_ >= cut_) break;
      QByteArray chunk = file_.read(std::min<qint64>(left_, 256 * 1024));
      if (chunk.isEmpty()) {
        left_ = 0;
        break;
      }
      left_ -= chunk.size();
      s_->write(Limit(chunk));
    }
    const bool cutNow = cut_ >= 0 && sent_ >= cut_;
    // abort() drops unsent data, so even a cut waits for the queue to empty.
    if ((left_ == 0 || cutNow) && s_->bytesToWrite() == 0) {
      done_ = true;
      if (cutNow) {
        s_->abort();
      } else {
        s_->disconnectFromHost();
      }
    }
  }

  QTcpSocket* s_;
  FakeHandler* handler_;
  QMutex* mu_;
  QList<FakeRequest>* log_;
  QByteArray buf_;
  bool answered_ = false;
  bool done_ = false;
  QFile file_;
  qint64 left_ = 0;
  qint64 cut_ = -1;
  qint64 sent_ = 0;
};

}  // namespace

struct FakeHttpServer::Impl : QThread {
  FakeHandler handler;
  mutable QMutex mu;
  QList<FakeRequest> log;
  int want_port = 0;
  std::promise<int> ready;

  // The server is created here so that its signals, the connections and the handler all run on
  // this thread.
  void run() override {
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(want_port))) {
      ready.set_value(-1);
      return;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
      while (QTcpSocket* s = server.nextPendingConnection()) new Conn(s, &handler, &mu, &log);
    });
    ready.set_value(server.serverPort());
    exec();
  }
};

FakeHttpServer::FakeHttpServer(FakeHandler handler, int port) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->want_port = port;
  std::future<int> f = impl_->ready.get_future();
  impl_->start();
  // Blocks until run() has reported, so port_ is the actual port even when 0 was requested.
  port_ = f.get();
  if (port_ < 0) throw std::runtime_error("fake http server: cannot listen");
}

FakeHttpServer::~FakeHttpServer() {
  impl_->quit();
  // The handler, mutex and log are used by the thread, so it must finish before impl_ is freed.
  impl_->wait();
}

QList<FakeRequest> FakeHttpServer::requests() const {
  QMutexLocker lock(&impl_->mu);
  return impl_->log;
}

}  // namespace orvella::desktop::testing
