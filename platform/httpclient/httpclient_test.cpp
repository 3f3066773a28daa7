/*
 * Runs the HTTP client against a small server in the same process and checks both what went over
 * the wire and what the caller got back. The server gives each accepted connection its own thread,
 * which parses one request, stores it, and answers through the handler of the test. A test builds
 * a Request, calls Do (or Call, DownloadToFile, PostJSON), and then reads the stored request; that
 * works because the server stores it before it answers. The later tests run such calls inside
 * fibers of a poll loop, where one thread carries several transfers, and check deadlines,
 * cancelling and the closing of connections.
 */
#include "platform/httpclient/httpclient.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/fiber/fiber.h"
#include "platform/fiber/testing_loop.h"

namespace orvella::httpclient {
namespace {

using ::testing::HasSubstr;

// A request as the test server saw it.
struct Seen {
  std::string method;
  // Kept exactly as it stood in the request line, with no percent-decoding, so tests can see that
  // the client left the URL's escapes alone.
  std::string target;
  // A name sent twice keeps its last value, because parsing assigns into the map line by line.
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// The cast to unsigned char is needed: tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Builds a complete reply whose Content-Length comes from the body. Each line in extra_headers
// must end with CRLF itself, because the blank line that ends the head follows it directly.
// "Connection: close" matches the server, which serves one request per connection, so the client
// has to connect anew for the next call.
std::string Reply(int status, const std::string& body, const std::string& extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extra_headers + "\r\n" + body;
}

// A one-request-per-connection HTTP/1.1 server on a loopback port. The handler returns the raw
// reply; it may block until the server stops.
class TestServer {
 public:
  using Handler = std::function<std::string(const Seen&)>;
  // Answers on the connection itself (and may wait on it); the connection closes when it returns.
  using RawHandler = std::function<void(int fd, const Seen&)>;

  // Exactly one of handler_ and raw_ is set, and Serve chooses by whether raw_ is empty. A lambda
  // selects its constructor by its parameters: (const Seen&) or (int, const Seen&).
  explicit TestServer(Handler handler) : handler_(std::move(handler)) { Listen(); }
  explicit TestServer(RawHandler raw) : raw_(std::move(raw)) { Listen(); }

 private:
  void Listen() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the kernel picks a free one; getsockname below reads back which.
    // Tests can therefore run side by side without agreeing on ports.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 64) != 0) {
      throw std::runtime_error("test server: bind");
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since the thread uses fd_ at once, and a bind failure must throw before there
    // is a thread to join.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

 public:
  // The order matters: raise the flag and wake blocked handlers, end the accept loop, then join
  // the workers. Once the acceptor is joined no new worker can appear, so the swapped-out list is
  // complete.
  ~TestServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    stop_cv_.notify_all();
    // On Linux this wakes a thread blocked in accept on the socket; close alone would leave it
    // waiting and the join below would hang.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
    // Join without the lock: a worker still on its way into WaitForStop takes it.
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }

  // Returns a copy taken under the lock. Serve stores the request before it answers, so after Do
  // has returned a reply this is the request of that call, as long as no other call runs at the
  // same time.
  Seen Last() {
    std::lock_guard lock(mu_);
    return last_;
  }

  // For handlers that must not answer: waits until the server stops.
  void WaitForStop() {
    std::unique_lock lock(mu_);
    stop_cv_.wait(lock, [this] { return stopping_; });
  }

 private:
  // Ends when accept fails, which is what shutting down the listening socket causes.
  void AcceptLoop() {
    while (true) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Held over both the flag check and the emplace, so a connection is either registered before
      // the destructor raises the flag, and joined later, or closed here without a worker.
      std::lock_guard lock(mu_);
      if (stopping_) {
        close(c);
        return;
      }
      workers_.emplace_back([this, c] { Serve(c); });
    }
  }

  // Handles one connection from start to end: read the head, split it, read the body to its
  // announced length, store the request, answer, close. It runs on its own thread, so a handler
  // may block without stopping other connections.
  void Serve(int c) {
    std::string data;
    char buf[65536];
    size_t head_end;
    // A head can arrive in several pieces, and the piece that completes it may already hold the
    // start of the body; that surplus is picked up from data further down.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) {
        close(c);
        return;
      }
      data.append(buf, static_cast<size_t>(n));
    }
    Seen seen;
    std::string head = data.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    size_t sp1 = request_line.find(' ');
    // For "GET /p?q=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // index 4: "/p?q=1".
    size_t sp2 = request_line.rfind(' ');
    seen.method = request_line.substr(0, sp1);
    seen.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      // The last header line has no CRLF of its own, because head was cut before the blank line.
      // It runs to the end of head, and pos then moves past the end and stops the loop.
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      size_t colon = line.find(':');
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      seen.headers[Lower(line.substr(0, colon))] = value;
      pos = end + 2;
    }
    // Without a Content-Length the body is taken as empty. Chunked bodies are not decoded here, so
    // the tests rely on the client announcing a length.
    size_t want = 0;
    if (auto it = seen.headers.find("content-length"); it != seen.headers.end()) {
      want = std::stoul(it->second);
    }
    seen.body = data.substr(head_end + 4);
    while (seen.body.size() < want) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      seen.body.append(buf, static_cast<size_t>(n));
    }
    {
      // Must come before the answer: the client's Do may return as soon as the reply is out, and
      // the test then reads last_.
      std::lock_guard lock(mu_);
      last_ = seen;
    }
    if (raw_) {
      raw_(c, seen);
      close(c);
      return;
    }
    std::string reply = handler_(seen);
    size_t sent = 0;
    // send may take only part of the data. MSG_NOSIGNAL turns a client that has already left, as
    // in the aborting tests, into an error return instead of a SIGPIPE that would kill the test
    // process.
    while (sent < reply.size()) {
      ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // Half-closes, so the client sees the end of the reply, then reads until the client closes
    // too. Closing with unread input could make TCP send a reset, and the client could lose the
    // tail of the reply.
    shutdown(c, SHUT_WR);
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    close(c);
  }

  Handler handler_;
  RawHandler raw_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable stop_cv_;
  // Guarded by mu_, as are workers_ and last_.
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  Seen last_;
};

// Sends back method, target and body as text, such as "PUT /p payload". The cookie header comes
// twice in different case, so a lookup has to gather both values whatever the case of the name.
std::string Echo(const Seen& s) {
  return Reply(200, s.method + " " + s.target + " " + s.body,
               "X-Method: " + s.method + "\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n");
}

// The directory carries the process id, so parallel test processes do not collide. Tests of one
// process share it, which is why each test that uses it removes it at the end.
std::string TempPath(const std::string& name) {
  auto dir =
      std::filesystem::temp_directory_path() / ("orvella-httpclient-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// A file that cannot be opened reads as an empty string, so a test that expects an empty file has
// to check its existence separately.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(HttpClientTest, SendsMethodBodyAndHeadersAsGiven) {
  TestServer server(Echo);
  struct Case {
    std::string method;
    std::string body;
  };
  const Case cases[] = {
      {"GET", ""},        {"HEAD", ""},    {"DELETE", ""}, {"POST", "a=1&b=2"},
      {"PUT", "payload"}, {"PATCH", "{}"}, {"POST", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " [" + c.body + "]");
    Request r;
    r.method = c.method;
    r.url = server.Url("/p/a%20b?q=1");
    r.body = c.body;
    r.headers = {{"X-Custom", "v1"}, {"X-Empty", ""}};
    Response resp = Do(r);
    Seen seen = server.Last();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, "/p/a%20b?q=1");
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.headers["x-custom"], "v1");
    // libcurl takes a header written as "Name:" with nothing after it as a request to remove that
    // header, so an empty value needs its own treatment to get through. count is used because
    // operator[] would create the entry and could not show that it was missing.
    EXPECT_TRUE(seen.headers.count("x-empty"));
    // Only what the caller set: no form content type, no Expect, no Accept.
    EXPECT_FALSE(seen.headers.count("content-type"));
    EXPECT_FALSE(seen.headers.count("expect"));
    EXPECT_FALSE(seen.headers.count("accept"));
    if (c.method == "POST" || c.method == "PUT" || c.method == "PATCH") {
      // Includes the POST with no body, which must announce "0". A missing header would read as ""
      // here and fail.
      EXPECT_EQ(seen.headers["content-length"], std::to_string(c.body.size()));
    }
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.headers.Get("x-method"), c.method);
    EXPECT_EQ(resp.headers.Get("X-METHOD"), c.method);
    EXPECT_THAT(resp.headers.Values("Set-Cookie"), ::testing::ElementsAre("a=1", "b=2"));
    EXPECT_EQ(resp.headers.Get("X-Missing"), "");
    EXPECT_FALSE(resp.headers.Has("X-Missing"));
    // The server writes body bytes after the head even for HEAD; the client must not take them as
    // a body.
    EXPECT_EQ(resp.body, c.method == "HEAD" ? "" : c.method + " /p/a%20b?q=1 " + c.body);
  }
}

// libcurl by default adds "Expect: 100-continue" to large uploads and then waits for an interim
// reply. This server never sends one, so the header has to be suppressed even for a body of 3 MiB.
TEST(HttpClientTest, LargeBodyGoesOutWholeWithoutExpect) {
  TestServer server(Echo);
  Request r;
  r.method = "POST";
  r.url = server.Url("/big");
  r.body.assign(3 << 20, 'x');
  r.body[12345] = 'y';
  r.headers = {{"Content-Type", "application/octet-stream"}};
  Response resp = Do(r);
  Seen seen = server.Last();
  EXPECT_EQ(seen.body, r.body);
  EXPECT_EQ(seen.headers["content-type"], "application/octet-stream");
  EXPECT_FALSE(seen.headers.count("expect"));
  EXPECT_EQ(resp.status, 200);
}

// Each target is fetched twice, first without a sink and then with one. Both calls must give the
// same status and body, and the 301 counts as a final reply because max_redirects is 0.
TEST(HttpClientTest, NonSuccessStatusIsAReplyAndItsBodyNeverReachesTheSink) {
  TestServer server([](const Seen& s) {
    if (s.target == "/moved") return Reply(301, "<Error>moved</Error>", "Location: /x\r\n");
    return Reply(404, "no such thing");
  });
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  for (const Case& c :
       {Case{"/missing", 404, "no such thing"}, Case{"/moved", 301, "<Error>moved</Error>"}}) {
    SCOPED_TRACE(c.target);
    Request r;
    r.url = server.Url(c.target);
    Response plain = Do(r);
    EXPECT_EQ(plain.status, c.status);
    EXPECT_EQ(plain.body, c.body);

    bool sink_called = false, head_called = false;
    r.sink = [&](std::string_view) {
      sink_called = true;
      return true;
    };
    r.on_head = [&](int, const ResponseHeaders&) { head_called = true; };
    Response streamed = Do(r);
    EXPECT_EQ(streamed.status, c.status);
    EXPECT_EQ(streamed.body, c.body);
    EXPECT_FALSE(sink_called);
    EXPECT_FALSE(head_called);
  }
}

// With a limit of 1000 bytes, the 300000-byte error body aborts the call, the 5 bytes of "short"
// come back whole, and a 200 with 300000 bytes passes untouched.
TEST(HttpClientTest, ErrorBodyLimitStopsALongerErrorReplyOnly) {
  const std::string big(300000, 'e');
  TestServer server([&](const Seen& s) {
    if (s.target == "/ok") return Reply(200, big);
    return Reply(503, s.target == "/long" ? big : std::string("short"));
  });
  Request r;
  r.error_body_limit = 1000;
  r.url = server.Url("/long");
  EXPECT_THROW(Do(r), Aborted);
  r.url = server.Url("/short");
  EXPECT_EQ(Do(r).body, "short");
  // A success is not bound by it.
  r.url = server.Url("/ok");
  EXPECT_EQ(Do(r).body.size(), big.size());
}

TEST(HttpClientTest, TransportFailuresThrowWithCurlsMessage) {
  // A port that was just free: nothing listens there.
  int port;
  {
    TestServer probe(Echo);
    port = std::stoi(probe.Url("").substr(17));
  }
  Request refused;
  refused.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  try {
    Do(refused);
    FAIL() << "expected a transport error";
  } catch (const TransportError& e) {
    EXPECT_THAT(e.what(), HasSubstr("127.0.0.1"));
    EXPECT_FALSE(e.timed_out());
  }

  // The handler needs the server it belongs to, which does not exist yet when the lambda is
  // written. The pointer is set before the first request, so the handler never sees it null.
  TestServer* self = nullptr;
  TestServer hanging([&](const Seen&) {
    self->WaitForStop();
    return Reply(200, "late");
  });
  self = &hanging;
  Request slow;
  slow.url = hanging.Url("/slow");
  slow.timeout = std::chrono::milliseconds(200);
  try {
    Do(slow);
    FAIL() << "expected a time-out";
  } catch (const TransportError& e) {
    EXPECT_TRUE(e.timed_out()) << e.what();
  }

  // A cancel check ends a transfer that receives nothing.
  Request cancelled;
  cancelled.url = hanging.Url("/stream");
  // True from the first poll on. The server sends nothing, so the call can end only if the check
  // is also polled while the transfer is idle.
  cancelled.cancelled = [] { return true; };
  EXPECT_THROW(Do(cancelled), Aborted);

  Request bad_url;
  // curl rejects this URL before any connection is made, and that too must arrive as a
  // TransportError.
  bad_url.url = "htp:/nowhere";
  EXPECT_THROW(Do(bad_url), TransportError);
}

TEST(HttpClientTest, SinkReceivesTheWholeBodyAndCanStopIt) {
  std::string big(5 << 20, '\0');
  // The pattern repeats after 251 bytes, a prime, so chunks of a power-of-two size that were lost,
  // doubled or swapped would not line up again and the comparison would fail.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  TestServer server([&](const Seen&) { return Reply(200, big, "X-Kind: blob\r\n"); });

  Request r;
  r.url = server.Url("/blob");
  std::string got;
  int chunks = 0, heads = 0;
  r.on_head = [&](int status, const ResponseHeaders& h) {
    // Once, before the first chunk, with the whole header block.
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(h.Get("X-Kind"), "blob");
    ++heads;
  };
  r.sink = [&](std::string_view chunk) {
    got.append(chunk);
    ++chunks;
    return true;
  };
  Response resp = Do(r);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.headers.Get("X-Kind"), "blob");
  EXPECT_TRUE(resp.body.empty());
  EXPECT_GT(chunks, 1);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
  // failure.
  EXPECT_TRUE(got == big);

  r.on_head = nullptr;
  r.sink = [](std::string_view) { return false; };
  EXPECT_THROW(Do(r), Aborted);

  // A type known only to this test: catching it proves that the sink's exception comes through
  // with its own type and is not wrapped or replaced by Aborted.
  struct Custom : std::runtime_error {
    Custom() : std::runtime_error("receiver failed") {}
  };
  r.sink = [](std::string_view) -> bool { throw Custom(); };
  EXPECT_THROW(Do(r), Custom);
}

TEST(HttpClientTest, DownloadWritesTheFileOnlyOnSuccess) {
  std::string content = "file content\n" + std::string(100000, 'z');
  TestServer server([&](const Seen& s) {
    if (s.target == "/ok") return Reply(200, content);
    if (s.target == "/empty") return Reply(200, "");
    return Reply(404, "gone");
  });
  std::string path = TempPath("download.bin");
  // Clears a file left by an earlier run with the same process id, which would break the check
  // that a 404 creates nothing.
  std::filesystem::remove(path);
  auto dir = std::filesystem::path(path).parent_path();

  Request r;
  r.url = server.Url("/missing");
  Response missing = DownloadToFile(r, path);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "gone");
  EXPECT_FALSE(std::filesystem::exists(path));

  r.url = server.Url("/ok");
  EXPECT_EQ(DownloadToFile(r, path).status, 200);
  EXPECT_TRUE(ReadFile(path) == content);

  // An empty body brings no data to write, yet the file must still be replaced: it goes from the
  // 100013 bytes of the previous download to 0.
  r.url = server.Url("/empty");
  EXPECT_EQ(DownloadToFile(r, path).status, 200);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // Nothing half-written stays behind.
  int files = 0;
  // One entry means just download.bin. A temporary file left beside it would make the count 2.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1);
  std::filesystem::remove_all(dir);
}

TEST(HttpClientTest, BodyFileIsStreamedWithItsLength) {
  TestServer server(Echo);
  std::string path = TempPath("upload.bin");
  std::string content(2 << 20, 'u');
  // A zero byte in the middle shows that the body goes by its length and is not cut at a
  // terminator.
  content[77] = '\0';
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the upload reads it.
  std::ofstream(path, std::ios::binary) << content;

  for (const char* method : {"PUT", "POST"}) {
    SCOPED_TRACE(method);
    Request r;
    r.method = method;
    r.url = server.Url("/up");
    r.body_file = path;
    EXPECT_EQ(Do(r).status, 200);
    Seen seen = server.Last();
    EXPECT_EQ(seen.method, method);
    EXPECT_EQ(seen.headers["content-length"], std::to_string(content.size()));
    EXPECT_FALSE(seen.headers.count("transfer-encoding"));
    EXPECT_FALSE(seen.headers.count("expect"));
    EXPECT_TRUE(seen.body == content);
  }

  Request missing;
  missing.method = "PUT";
  missing.url = server.Url("/up");
  missing.body_file = TempPath("no-such-file");
  // Checks for the common base class, so the test does not fix which kind of runtime error an
  // unreadable file gives.
  EXPECT_THROW(Do(missing), std::runtime_error);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(HttpClientTest, BodySourceIsStreamedWithItsLength) {
  TestServer server(Echo);
  std::string content(3 << 20, 's');
  content[5] = '\0';
  size_t at = 0;
  size_t calls = 0;
  Request r;
  r.method = "POST";
  r.url = server.Url("/up");
  r.body_source = [&](char* buf, size_t cap) {
    ++calls;
    // Hands out at most 100000 bytes per call, even when the buffer is larger, so short reads are
    // covered too. 3 MiB is 3145728 bytes, which takes at least 32 calls; the check below asks for
    // more than 31.
    const size_t n = std::min<size_t>({cap, 100000, content.size() - at});
    std::memcpy(buf, content.data() + at, n);
    at += n;
    return n;
  };
  r.body_size = static_cast<int64_t>(content.size());
  EXPECT_EQ(Do(r).status, 200);
  Seen seen = server.Last();
  EXPECT_TRUE(seen.body == content);
  EXPECT_GT(calls, content.size() / 100000);
  EXPECT_EQ(seen.headers["content-length"], std::to_string(content.size()));
  EXPECT_FALSE(seen.headers.count("transfer-encoding"));

  // A source that fails stops the call with its own error.
  Request failing;
  failing.method = "POST";
  failing.url = server.Url("/up");
  failing.body_size = 10;
  // Throws on its first call, with 10 bytes announced. The type and text checked below must be
  // those of the source, not a transport error about the short body.
  failing.body_source = [](char*, size_t) -> size_t { throw std::logic_error("source broke"); };
  try {
    Do(failing);
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "source broke");
  }
}

// Splits a multipart body into (headers, content) per part, checking the framing.
std::vector<std::pair<std::string, std::string>> SplitParts(const std::string& body,
                                                            const std::string& boundary) {
  // At the top of each round pos stands on a delimiter. With boundary "b" and the body
  // "--b\r\nH\r\n\r\nhi\r\n--b--\r\n", pos moves to 3 and then 5, head_end is 6 and next is 12.
  // The head is "H", the content is the 2 bytes from index 10, "hi", and pos becomes 14, the
  // closing delimiter.
  std::vector<std::pair<std::string, std::string>> parts;
  std::string delim = "--" + boundary;
  size_t pos = 0;
  EXPECT_EQ(body.compare(0, delim.size(), delim), 0);
  while (true) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) {
      EXPECT_EQ(body.substr(pos), "--\r\n");
      break;
    }
    EXPECT_EQ(body.compare(pos, 2, "\r\n"), 0);
    pos += 2;
    size_t head_end = body.find("\r\n\r\n", pos);
    // The CRLF before a delimiter belongs to the delimiter, not to the content. Searching for both
    // together keeps content that itself holds a CRLF or dashes in one piece.
    size_t next = body.find("\r\n" + delim, head_end);
    if (head_end == std::string::npos || next == std::string::npos) {
      ADD_FAILURE() << "bad framing";
      break;
    }
    parts.emplace_back(body.substr(pos, head_end - pos),
                       body.substr(head_end + 4, next - head_end - 4));
    // Steps over the CRLF onto the delimiter, where the next round expects to start.
    pos = next + 2;
  }
  return parts;
}

TEST(HttpClientTest, MultipartCarriesFieldsAndFiles) {
  TestServer server(Echo);
  std::string path = TempPath("photo.jpg");
  // The content holds a CRLF followed by two dashes, the way a delimiter begins, so just the
  // boundary text tells them apart. The explicit length lets the string be built from raw bytes.
  std::ofstream(path, std::ios::binary) << std::string("\xff\xd8\r\n--binary", 11);

  Multipart form;
  form.AddField("name", "王小明");
  // The quote in the name would end the quoted parameter early, so it must come out with a
  // backslash before it; a backslash in a filename is doubled for the same reason. The CRLF in the
  // value must pass unchanged.
  form.AddField("quote\"d", "line1\r\nline2");
  form.AddFile("doc", "a\\b.txt", "hello", "text/plain");
  form.AddFileFromPath("image", path, {}, "image/jpeg");
  Request r;
  r.method = "POST";
  r.url = server.Url("/form");
  form.Apply(r);
  EXPECT_EQ(Do(r).status, 200);

  Seen seen = server.Last();
  ASSERT_EQ(seen.headers["content-type"], "multipart/form-data; boundary=" + form.boundary());
  EXPECT_GE(form.boundary().size(), 30u);
  // Two default-built forms must not share a boundary, since it is random for each.
  EXPECT_NE(form.boundary(), Multipart().boundary());
  auto parts = SplitParts(seen.body, form.boundary());
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].first, "Content-Disposition: form-data; name=\"name\"");
  EXPECT_EQ(parts[0].second, "王小明");
  EXPECT_EQ(parts[1].first, "Content-Disposition: form-data; name=\"quote\\\"d\"");
  EXPECT_EQ(parts[1].second, "line1\r\nline2");
  EXPECT_EQ(parts[2].first,
            "Content-Disposition: form-data; name=\"doc\"; filename=\"a\\\\b.txt\"\r\n"
            "Content-Type: text/plain");
  EXPECT_EQ(parts[2].second, "hello");
  EXPECT_EQ(parts[3].first,
            "Content-Disposition: form-data; name=\"image\"; filename=\"photo.jpg\"\r\n"
            "Content-Type: image/jpeg");
  EXPECT_EQ(parts[3].second, std::string("\xff\xd8\r\n--binary", 11));
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(HttpClientTest, JsonHelpers) {
  TestServer server([](const Seen& s) {
    auto in = nlohmann::json::parse(s.body);
    nlohmann::json out = {
        {"echo", in},
        {"auth", s.headers.count("authorization") ? s.headers.at("authorization") : ""}};
    return Reply(201, out.dump(), "Content-Type: application/json\r\n");
  });
  nlohmann::json body = {{"name", "实验"}, {"n", 3}, {"list", {1, 2}}};
  Response resp = PostJSON(server.Url("/j"), body, {{"Authorization", "Bearer t"}});
  Seen seen = server.Last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.headers["content-type"], "application/json");
  EXPECT_EQ(resp.status, 201);
  nlohmann::json got = ParseJSON(resp);
  // Compares parsed values, so key order and the escaping of the Chinese text do not matter.
  EXPECT_EQ(got["echo"], body);
  EXPECT_EQ(got["auth"], "Bearer t");

  // Built by hand without a server, with no status or headers set: the parser error must come from
  // the body text alone.
  Response not_json;
  not_json.body = "<html>";
  try {
    ParseJSON(not_json);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("decode json: "));
  }
}

TEST(HttpClientTest, RedirectsFollowOnlyWhenAsked) {
  TestServer server([](const Seen& s) {
    if (s.target == "/from") return Reply(302, "", "Location: /to\r\n");
    return Reply(200, "arrived at " + s.target);
  });
  Request r;
  r.url = server.Url("/from");
  Response stay = Do(r);
  EXPECT_EQ(stay.status, 302);
  EXPECT_EQ(stay.headers.Get("Location"), "/to");
  r.max_redirects = 3;
  Response follow = Do(r);
  EXPECT_EQ(follow.status, 200);
  EXPECT_EQ(follow.body, "arrived at /to");
  // After a followed redirect the headers must be those of the last reply. The Location of the 302
  // would still be here if the header lists of the two replies were run together.
  EXPECT_FALSE(follow.headers.Has("Location"));
}

TEST(HttpClientTest, APeerCheckSeesTheResolvedAddressOfEveryConnection) {
  std::atomic<int> served{0};
  TestServer server([&](const Seen&) {
    ++served;
    return Reply(200, "ok");
  });
  const std::string base = server.Url("");
  const std::string port = base.substr(base.rfind(':') + 1);
  std::vector<std::string> asked;
  Request r;
  // Records each address asked about and refuses the loopback address, where the server listens.
  r.peer_allowed = [&](const std::string& ip) {
    asked.push_back(ip);
    return ip != "127.0.0.1";
  };
  // The name and every numeric form of the address end at the same check.
  for (const std::string host : {"localhost", "127.0.0.1", "2130706433", "0x7f000001"}) {
    SCOPED_TRACE(host);
    asked.clear();
    r.url = "http://" + host + ":" + port + "/x";
    EXPECT_THROW(Do(r), PeerRefused);
    EXPECT_THAT(asked, ::testing::Contains("127.0.0.1"));
  }
  // A refusal must come before the request is sent, so the handler has not run once.
  EXPECT_EQ(served.load(), 0);
  r.url = server.Url("/x");
  r.peer_allowed = [](const std::string& ip) { return ip == "127.0.0.1"; };
  EXPECT_EQ(Do(r).body, "ok");
  EXPECT_EQ(ResolveHost("2130706433"), std::vector<std::string>{"127.0.0.1"});
  // The top-level domain "invalid" is reserved and does not resolve, so this needs no real name.
  EXPECT_TRUE(ResolveHost("no-such-host.invalid").empty());
}

// Makes 160 calls from 8 threads. Each sends its own target as its body, so a reply that reached
// the wrong caller or mixed two transfers differs from the expected text, such as "POST /t3/7
// /t3/7".
TEST(HttpClientTest, ManyThreadsAtOnce) {
  TestServer server(Echo);
  constexpr int kThreads = 8, kEach = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Request r;
        r.method = "POST";
        std::string target = "/t" + std::to_string(t) + "/" + std::to_string(i);
        r.url = server.Url(target);
        r.body = target;
        Response resp = Do(r);
        if (resp.status != 200 || resp.body != "POST " + target + " " + target) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The two escapers differ in the space, "+" against "%20", and in "$&+:=@", which a path segment
// keeps as it is but which would be misread in a query. "é" is two bytes in UTF-8 and gives two
// escapes.
TEST(HttpClientTest, Escaping) {
  struct Case {
    std::string in, query, path;
  };
  const Case cases[] = {
      {"abcXYZ019-_.~", "abcXYZ019-_.~", "abcXYZ019-_.~"},
      {"a b", "a+b", "a%20b"},
      {"a/b?c#d", "a%2Fb%3Fc%23d", "a%2Fb%3Fc%23d"},
      {"$&+:=@", "%24%26%2B%3A%3D%40", "$&+:=@"},
      {"%;,", "%25%3B%2C", "%25%3B%2C"},
      {"é", "%C3%A9", "%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
  }
  // The pairs keep the given order and are not sorted, and an empty value still gets its "=".
  EXPECT_EQ(EncodeQuery({{"b", "2 3"}, {"a", "x&y"}, {"empty", ""}}), "b=2+3&a=x%26y&empty=");
}

// ---- In a fiber: the call yields while it waits, the sink runs in the fiber

using fiber::testing::PollLoop;
using namespace std::chrono_literals;

// Sends `data` whole on a connection of a raw handler.
void SendAll(int fd, std::string_view data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    // A client that has gone ends the sending quietly; the tests judge the outcome on the client's
    // side.
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Waits until the client closes the connection; counts it.
void UntilClosed(int fd, std::atomic<int>& closed) {
  // Both an orderly close (0) and a reset (-1) end the loop and count. The bytes read are dropped.
  char buf[4096];
  while (recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ++closed;
}

// Runs `fn` in a fiber of a poll loop on this thread, or plainly.
void RunIn(bool in_fiber, const std::function<void()>& fn) {
  if (!in_fiber) {
    fn();
    return;
  }
  PollLoop loop;
  // The tests read their results right after this returns, so the work of the fiber has to be
  // finished by then.
  loop.RunFiber(fn);
}

TEST(HttpClientFiberTest, CallsOfManyFibersWaitTogetherOnOneThread) {
  constexpr int kCalls = 20;
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  // Each reply waits until every call has arrived: calls that waited one after another on the
  // thread would each be answered "alone", after a while.
  TestServer server([&](const Seen&) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    // Calls run one after another would leave the first waiting alone for 5 seconds and getting
    // "alone". The 10 second limit on the request is longer than this wait, so such a failure
    // shows up as that text and not as a time-out.
    const bool together = cv.wait_for(lock, 5s, [&] { return arrived == kCalls; });
    return Reply(200, together ? "together" : "alone");
  });
  std::vector<std::string> got(kCalls);
  std::vector<std::thread::id> threads(kCalls);
  PollLoop loop;
  loop.RunFiber([&] {
    for (int i = 0; i < kCalls; ++i) {
      // i is captured by value, because the loop variable has moved on by the time the fiber uses
      // it.
      loop.Go([&, i] {
        Request r;
        r.url = server.Url("/" + std::to_string(i));
        r.timeout = 10s;
        got[i] = Do(r).body;
        threads[i] = std::this_thread::get_id();
      });
    }
  });
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(got[i], "together") << i;
    // The fibers wrote their ids on the thread that runs the loop, which is this one; for the same
    // reason got and threads need no lock.
    EXPECT_EQ(threads[i], std::this_thread::get_id());
  }
}

// A sink that waits (a slow client) holds only its own fiber: another call of the thread goes
// through meanwhile, and the body still arrives whole.
TEST(HttpClientFiberTest, AWaitingSinkLeavesTheThreadToOthers) {
  std::string big(4 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 253);
  TestServer server(
      [&](const Seen& s) { return s.target == "/big" ? Reply(200, big) : Reply(200, "quick"); });
  std::string got;
  // Plain bools suffice, since both fibers run on the same thread and switch only where they
  // yield.
  bool big_done = false, quick_first = false;
  PollLoop loop;
  loop.RunFiber([&] {
    loop.Go([&] {
      // Gives the large transfer a head start, so the quick call really begins while the other
      // sink is waiting.
      fiber::SleepFor(30ms);
      Request q;
      q.url = server.Url("/quick");
      EXPECT_EQ(Do(q).body, "quick");
      quick_first = !big_done;
    });
    Request r;
    r.url = server.Url("/big");
    r.sink = [&](std::string_view chunk) {
      got.append(chunk);
      // Stretches the transfer far beyond the 30 ms head start: at 16 KiB per chunk, curl's usual
      // maximum, 4 MiB is 256 chunks and so at least 256 ms of waiting.
      fiber::SleepFor(1ms);
      return true;
    };
    EXPECT_EQ(Do(r).status, 200);
    big_done = true;
  });
  EXPECT_TRUE(got == big) << got.size();
  EXPECT_TRUE(quick_first);
}

TEST(HttpClientFiberTest, FirstByteAndIdleDeadlines) {
  std::atomic<int> closed{0};
  const std::string whole(100000, 'w');
  TestServer server([&](int fd, const Seen& s) {
    if (s.target == "/silent") {
      UntilClosed(fd, closed);
    } else if (s.target == "/stall") {
      // Promises 100000 bytes, sends 1000 and goes quiet, so the reply has begun but cannot end.
      SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 's'));
      UntilClosed(fd, closed);
    } else {
      SendAll(fd, Reply(200, whole));
    }
  });
  struct Case {
    const char* name;
    std::string target;
    std::chrono::milliseconds first_byte, idle, sink_wait;
    const char* error;  // empty: the call succeeds
  } cases[] = {
      {"no reply", "/silent", 300ms, 0ms, 0ms, "no reply within 300 ms"},
      {"stalls mid-reply", "/stall", 0ms, 300ms, 0ms, "the reply stalled for 300 ms"},
      // The time the sink takes is the client's, not the peer's silence.
      {"a slow sink", "/whole", 300ms, 300ms, 500ms, ""},
  };
  for (bool in_fiber : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (in_fiber ? " in a fiber" : " on a thread"));
      const int closed_before = closed.load();
      RunIn(in_fiber, [&] {
        Request r;
        r.url = server.Url(c.target);
        r.first_byte_timeout = c.first_byte;
        r.idle_timeout = c.idle;
        size_t got = 0;
        r.sink = [&](std::string_view chunk) {
          // Waits before the first chunk alone. The 500 ms exceed both 300 ms limits, so counting
          // the sink's time against the peer would fail the call.
          if (got == 0) fiber::SleepFor(c.sink_wait);
          got += chunk.size();
          return true;
        };
        const auto t0 = std::chrono::steady_clock::now();
        try {
          Do(r);
          // Reached only when Do returned normally, so for a case that names an error this
          // comparison fails.
          EXPECT_STREQ(c.error, "");
          EXPECT_EQ(got, whole.size());
        } catch (const TransportError& e) {
          EXPECT_EQ(e.what(), std::string(c.error));
          EXPECT_TRUE(e.timed_out());
          const auto took = std::chrono::steady_clock::now() - t0;
          // The lower bound sits 20 ms under the 300 ms limit to allow for timer rounding; the
          // upper one shows that the limit, and not some longer default, ended the call.
          EXPECT_GE(took, 280ms);
          EXPECT_LT(took, 3s);
        }
      });
      // The server notices the close on its own thread some time after Do has thrown, so this
      // polls for up to 2 seconds. The "/whole" case is left out because its handler does not
      // count closes.
      if (c.error[0] != '\0') {
        // The call closed its connection.
        for (int i = 0; i < 100 && closed.load() == closed_before; ++i) {
          std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(closed.load(), closed_before + 1);
      }
    }
  }
}

TEST(HttpClientFiberTest, ACallTakesTheHeadThenTheBody) {
  std::string blob(1 << 20, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 31 % 251);
  TestServer server([&](const Seen& s) {
    if (s.target == "/blob") return Reply(200, blob, "X-Kind: blob\r\n");
    if (s.target == "/empty") return Reply(200, "");
    return Reply(404, "no such thing");
  });
  for (bool in_fiber : {false, true}) {
    SCOPED_TRACE(in_fiber ? "in a fiber" : "on a thread");
    RunIn(in_fiber, [&] {
      Request r;
      r.url = server.Url("/blob");
      Call call(r);
      // An ASSERT leaves just this lambda when it fails, so the loop goes on to the next mode.
      ASSERT_TRUE(call.Start());
      EXPECT_EQ(call.response().status, 200);
      EXPECT_EQ(call.response().headers.Get("X-Kind"), "blob");
      EXPECT_TRUE(call.response().body.empty());
      std::string got;
      call.Body([&](std::string_view chunk) {
        got.append(chunk);
        return true;
      });
      // Whatever part of the body arrived together with the head must be delivered here as well,
      // or the start of the blob would be missing.
      EXPECT_TRUE(got == blob) << got.size();

      // A reply that is complete at its head: no body step.
      const struct {
        const char* target;
        int status;
        // The empty 200 is a success, but nothing follows its head, so Start reports it as
        // complete just like the 404, whose body is already in response().
        const char* body;
      } complete[] = {{"/missing", 404, "no such thing"}, {"/empty", 200, ""}};
      for (const auto& c : complete) {
        Request other;
        other.url = server.Url(c.target);
        Call done(other);
        EXPECT_FALSE(done.Start()) << c.target;
        EXPECT_EQ(done.response().status, c.status);
        EXPECT_EQ(done.response().body, c.body);
      }
    });
  }
}

// A call left before its reply has ended closes its connection: a Call dropped after its head, a
// cancel check that turns true while nothing arrives, a sink that stops.
TEST(HttpClientFiberTest, ALeftCallClosesItsConnection) {
  std::atomic<int> closed{0};
  TestServer server([&](int fd, const Seen&) {
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 's'));
    UntilClosed(fd, closed);
  });
  auto wait_closed = [&](int want) {
    // Polls for up to 2 seconds. It blocks the whole thread, so it is called after the loop has
    // finished; inside a fiber it would stop the others as well.
    for (int i = 0; i < 100 && closed.load() < want; ++i) std::this_thread::sleep_for(20ms);
    return closed.load();
  };
  PollLoop loop;
  loop.RunFiber([&] {
    Request r;
    r.url = server.Url("/live");
    {
      // Destroyed at the end of this block with 99000 promised bytes outstanding, which must close
      // the connection: the first of the three closes.
      Call dropped(r);
      ASSERT_TRUE(dropped.Start());
    }
    // Set by the other fiber on the same thread, so it needs no atomic. It can turn true only if
    // Body yields while it waits.
    bool cancel = false;
    r.cancelled = [&] { return cancel; };
    Call stalled(r);
    ASSERT_TRUE(stalled.Start());
    loop.Go([&] {
      fiber::SleepFor(100ms);
      cancel = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    size_t got = 0;
    EXPECT_THROW(stalled.Body([&](std::string_view chunk) {
      got += chunk.size();
      return true;
    }),
                 Aborted);
    // The 1000 bytes that did arrive must reach the sink before the cancel ends the call; the
    // second close follows from it.
    EXPECT_EQ(got, 1000u);
    // The check runs at least once a second while nothing arrives.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

    // cancel is still true, so the check has to go; otherwise Do would throw Aborted because of
    // it, and the sink's refusal would not be tested.
    r.cancelled = nullptr;
    r.sink = [](std::string_view) { return false; };
    EXPECT_THROW(Do(r), Aborted);
  });
  // One close each for the dropped Call, the cancelled one and the stopped sink.
  EXPECT_EQ(wait_closed(3), 3);
}

}  // namespace
}  // namespace orvella::httpclient
