/*
 * Serves a small HTTP and websocket API over blocking sockets, with one thread accepting
 * connections and a further thread per connection. Handle records a request, then looks for a
 * stall, then a fixed reply, then the built-in routes, which work on the in-memory stream map. The
 * public methods read and change the same State from the test's threads, so State::mu guards what
 * they share, and it is released before any blocking socket work. Shutdown depends on its order:
 * set the flag, shut down the sockets, wake the accept, then join the threads.
 */
#include "tests/fakes/media_server.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <fstream>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvella::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The value of one hex digit, or -1 for any other character, which Unescape uses to tell a real
// escape from a stray percent sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form encoding: "a+b%2Fc" becomes "a b/c". A percent sign without two hex digits after it
// is kept as it stands, so "5%" stays "5%".
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> ParseQuery(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    // Splitting comes before decoding, so an escaped separator stays inside its value: "src=a%26b"
    // gives src = "a&b". A part without "=" becomes a key with an empty value.
    std::string key = Unescape(part.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : Unescape(part.substr(eq + 1));
    out.emplace(std::move(key), std::move(value));  // the first of a repeated key wins
  }
  return out;
}

// Runs ffmpeg with `args` writing `out_path`; returns the file's content.
std::string MakeWithFFmpeg(const std::vector<std::string>& args, const std::string& out_path) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) throw std::runtime_error("fake media server: ffmpeg not found on PATH");
  std::vector<std::string> argv_s = {ffmpeg, "-hide_banner", "-loglevel", "error", "-y"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  argv_s.push_back(out_path);
  std::vector<char*> argv;
  // The pointers lead into argv_s, so argv_s must not change from here until the child has called
  // execv.
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fake media server: fork failed");
  if (pid == 0) {
    freopen("/dev/null", "r", stdin);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream flushing inherited
    // from the parent, and the nonzero code makes the parent throw below.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The file is read and removed before the status is checked, so a failed run leaves no partial
  // file behind.
  std::ifstream in(out_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::remove(out_path.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ss.str().empty()) {
    throw std::runtime_error("fake media server: ffmpeg could not make " + out_path);
  }
  return ss.str();
}

// The process ID keeps parallel test processes apart, and the atomic counter keeps calls within
// one process apart.
std::string TempName(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  static std::atomic<int> n{0};
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/orvella-fake-go2rtc-" +
         std::to_string(getpid()) + "-" + std::to_string(n++) + suffix;
}

}  // namespace

// A name with a slash is checked as a path and PATH is not searched, as a shell does.
std::string FindOnPath(std::string_view program) {
  if (program.find('/') != std::string_view::npos) {
    return access(std::string(program).c_str(), X_OK) == 0 ? std::string(program) : "";
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry means the current directory: "/a::/b" tries /a, then ".", then /b.
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + std::string(program);
    struct stat st {};
    // The regular-file test is needed because a directory with search permission also passes
    // access with X_OK.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) {
      return full;
    }
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return "";
}

const std::string& FakeMediaServer::SampleMP4() {
  // Initialising a function-local static is thread-safe, so concurrent first callers wait for one
  // encoding. If it throws, the next call tries again. With empty_moov the header comes first and
  // the fragments follow, so a reader can start before it has the whole file.
  static const std::string mp4 =
      MakeWithFFmpeg({"-f", "lavfi", "-i", "testsrc=duration=30:size=160x120:rate=10", "-c:v",
                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "5",
                      "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4"},
                     TempName(".mp4"));
  return mp4;
}

const std::string& FakeMediaServer::SampleJPEG() {
  static const std::string jpeg =
      MakeWithFFmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=1", "-frames:v", "1", "-c:v",
                      "mjpeg", "-f", "image2"},
                     TempName(".jpg"));
  return jpeg;
}

// All that the accept thread, the connection threads and the public methods share. The members
// from stopping down are guarded by mu; port is written before the accept thread starts and only
// read afterwards. The io_context is never run, since every socket call here is synchronous.
struct FakeMediaServer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  uint16_t port = 0;
  std::thread accept_thread;

  mutable std::mutex mu;
  bool stopping = false;
  std::vector<Request> requests;
  std::map<std::string, std::string> streams;
  std::map<std::string, std::pair<int, std::string>> replies;
  bool hold = false;
  int open_streams = 0;
  std::map<std::string, Stall> stalls;
  int stalled_open = 0;
  int open_websockets = 0;
  // Keeps each accepted socket reachable, so that the destructor can shut it down while its thread
  // is blocked on it.
  std::list<std::shared_ptr<tcp::socket>> sockets;
  std::list<std::thread> threads;

  void AcceptLoop() {
    for (;;) {
      auto sock = std::make_shared<tcp::socket>(io);
      boost::system::error_code ec;
      acceptor.accept(*sock, ec);
      std::lock_guard<std::mutex> lock(mu);
      // Checked under the same lock that the destructor holds while it sets the flag and shuts the
      // sockets down. A connection is therefore either in the list by then or dropped here, and no
      // thread is added after the flag is set.
      if (stopping) return;
      if (ec) continue;
      sockets.push_back(sock);
      threads.emplace_back([this, sock] { Serve(sock); });
    }
  }

  void Serve(const std::shared_ptr<tcp::socket>& sock) {
    // Lives as long as the connection, because a read can take in bytes of the next request, which
    // the following http::read needs.
    beast::flat_buffer buf;
    boost::system::error_code ec;
    for (;;) {
      http::request<http::string_body> req;
      http::read(*sock, buf, req, ec);
      if (ec) break;
      if (!Handle(*sock, req)) break;
    }
    // The list still holds the socket, so the end of this thread does not close it. The shutdown
    // is what tells the client that a body without a length is complete.
    sock->shutdown(tcp::socket::shutdown_both, ec);
  }

  static void Reply(tcp::socket& sock, const http::request<http::string_body>& req, int status,
                    std::string body, const char* type) {
    http::response<http::string_body> res{static_cast<http::status>(status), req.version()};
    res.set(http::field::content_type, type);
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    // Sets Content-Length from the body, which a client needs to find the end of the reply on a
    // connection that stays open.
    res.prepare_payload();
    // A write error is dropped: if the client has gone, the next read in Serve fails and ends the
    // loop.
    boost::system::error_code ec;
    http::write(sock, res, ec);
  }

  // Returns whether the connection may serve another request.
  bool Handle(tcp::socket& sock, const http::request<http::string_body>& req) {
    Request r;
    r.method = std::string(req.method_string());
    std::string target(req.target());
    size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    r.params = ParseQuery(r.query);
    r.body = req.body();

    std::unique_lock<std::mutex> lock(mu);
    // Recorded before any reply is sent, so a test that has its answer will find the request in
    // Requests().
    requests.push_back(r);
    if (auto it = stalls.find(r.path); it != stalls.end()) {
      const Stall mode = it->second;
      ++stalled_open;
      // The lock must be free while the connection stalls, as the destructor needs it to shut down
      // the very socket this thread waits on. The mode was copied first because SetStall may
      // change the entry meanwhile.
      lock.unlock();
      StallOn(sock, mode);
      lock.lock();
      --stalled_open;
      return false;
    }
    if (auto it = replies.find(r.path); it != replies.end()) {
      // A copy, since SetReply or ClearReply may change the entry once the lock is released.
      auto [status, body] = it->second;
      lock.unlock();
      Reply(sock, req, status, body, "text/plain");
      return req.keep_alive();
    }
    auto param = [&r](const char* k) {
      auto it = r.params.find(k);
      return it == r.params.end() ? std::string() : it->second;
    };
    if (r.path == "/api" && r.method == "GET") {
      lock.unlock();
      Reply(sock, req, 200, R"({"version":"fake"})", "application/json");
    } else if (r.path == "/api/streams" && r.method == "GET") {
      nlohmann::json list = nlohmann::json::object();
      for (const auto& [name, src] : streams) {
        nlohmann::json producers = nlohmann::json::array();
        if (!src.empty()) producers.push_back({{"url", src}});
        list[name] = {{"producers", producers}, {"consumers", nlohmann::json::array()}};
      }
      lock.unlock();
      Reply(sock, req, 200, list.dump(), "application/json");
    } else if (r.path == "/api/streams" && r.method == "PUT") {
      // With only src given, that value becomes the stream's name and its source stays empty: PUT
      // ?src=cam stores "cam" with "", which GET then lists with no producers.
      const std::string name = param("name").empty() ? param("src") : param("name");
      if (name.empty()) {
        lock.unlock();
        Reply(sock, req, 400, "no stream name", "text/plain");
      } else {
        streams[name] = param("name").empty() ? "" : param("src");
        lock.unlock();
        Reply(sock, req, 200, "", "text/plain");
      }
    } else if (r.path == "/api/streams" && r.method == "DELETE") {
      streams.erase(param("name").empty() ? param("src") : param("name"));
      lock.unlock();
      Reply(sock, req, 200, "", "text/plain");
    } else if (r.path == "/api/frame.jpeg" && r.method == "GET") {
      // Looked up under the lock, but the picture is fetched after it is released, because the
      // first SampleJPEG call runs ffmpeg.
      const bool known = streams.count(param("src")) != 0;
      lock.unlock();
      if (known) {
        Reply(sock, req, 200, SampleJPEG(), "image/jpeg");
      } else {
        Reply(sock, req, 404, "stream not found", "text/plain");
      }
    } else if (r.path == "/api/ws" && r.method == "GET" && beast::websocket::is_upgrade(req)) {
      if (streams.count(param("src")) == 0) {
        lock.unlock();
        Reply(sock, req, 404, "stream not found", "text/plain");
        return req.keep_alive();
      }
      ++open_websockets;
      lock.unlock();
      PlayOverWebSocket(sock, req);
      lock.lock();
      --open_websockets;
      // The connection has left HTTP behind after the upgrade, so Serve must not read another
      // request from it.
      return false;
    } else if (r.path == "/api/stream.mp4" && r.method == "GET") {
      if (streams.count(param("src")) == 0) {
        lock.unlock();
        Reply(sock, req, 404, "stream not found", "text/plain");
        return req.keep_alive();
      }
      // Read once per request, so a later HoldStreams call does not change a stream that has
      // already begun.
      const bool held = hold;
      ++open_streams;
      lock.unlock();
      SendStream(sock, held);
      lock.lock();
      --open_streams;
      // The body has no length and ends only when the connection does, so the connection cannot be
      // reused.
      return false;
    } else {
      lock.unlock();
      Reply(sock, req, 404, "404 page not found", "text/plain");
    }
    return req.keep_alive();
  }

  // Waits until the client closes the connection (or the fake stops and shuts it down).
  static void UntilClientGoes(tcp::socket& sock) {
    boost::system::error_code ec;
    // Anything the client sends is thrown away. The reads are there to notice the close, which
    // sets ec and ends the loop.
    char scratch[512];
    while (!ec) sock.read_some(asio::buffer(scratch), ec);
  }

  void StallOn(tcp::socket& sock, Stall mode) {
    if (mode == Stall::kAfterHead) {
      boost::system::error_code ec;
      // No Content-Length is given, so the client goes on waiting for more of the body after the
      // first 4096 bytes.
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n";
      asio::write(sock, asio::buffer(head), ec);
      const std::string& mp4 = SampleMP4();
      if (!ec) asio::write(sock, asio::buffer(mp4.data(), std::min<size_t>(mp4.size(), 4096)), ec);
    }
    UntilClientGoes(sock);
  }

  // The player websocket: the codec message, then the MP4 in pieces every 100 ms, until a write
  // fails (the client went) or the fake stops.
  void PlayOverWebSocket(tcp::socket& sock, const http::request<http::string_body>& req) {
    boost::system::error_code ec;
    beast::websocket::stream<tcp::socket&> ws(sock);
    // Serve has already read the upgrade request from the socket, so it is passed in here instead
    // of being read again.
    ws.accept(req, ec);
    if (ec) return;
    ws.text(true);
    ws.write(asio::buffer(std::string(R"({"type":"mse","value":"avc1.640029"})")), ec);
    const std::string& mp4 = SampleMP4();
    ws.binary(true);
    for (size_t at = 0; !ec; at = (at + 4096) % mp4.size()) {
      {
        // The lock covers only the look at the flag; holding it through the write or the sleep
        // would block the other connections and the public methods.
        std::lock_guard<std::mutex> lock(mu);
        if (stopping) return;
      }
      ws.write(asio::buffer(mp4.data() + at, std::min<size_t>(4096, mp4.size() - at)), ec);
      if (!ec) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // A close-delimited MP4 body, as a live stream has no length.
  void SendStream(tcp::socket& sock, bool held) {
    boost::system::error_code ec;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nCache-Control: no-cache\r\n"
        "Connection: close\r\n\r\n";
    asio::write(sock, asio::buffer(head), ec);
    const std::string& mp4 = SampleMP4();
    if (!held) {
      if (!ec) asio::write(sock, asio::buffer(mp4), ec);
      return;
    }
    // Live: the first sixth (five seconds, enough for a reader to probe) at once, then the rest
    // at about the pace of its play time, then nothing until the client goes.
    const size_t head_len = mp4.size() / 6;
    if (!ec) asio::write(sock, asio::buffer(mp4.data(), head_len), ec);
    const size_t ticks = 25 * 50;  // 25 seconds in steps of 20 ms
    // Rounded up so that the rest fits into the 1250 ticks. For 600001 bytes the head is 100000
    // and the rest 500001, so a step is (500001 + 1249) / 1250 = 401 bytes and 1247 steps send it
    // all in about 25 seconds.
    const size_t step = (mp4.size() - head_len + ticks - 1) / ticks;
    for (size_t at = head_len; !ec && at < mp4.size(); at += step) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stopping) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      asio::write(sock, asio::buffer(mp4.data() + at, std::min(step, mp4.size() - at)), ec);
    }
    if (ec) return;
    // Live: wait until the client goes away (or the fake stops and shuts the socket down).
    UntilClientGoes(sock);
  }
};

FakeMediaServer::FakeMediaServer() : state_(std::make_shared<State>()) {
  // The sample video is encoded once per process, here rather than on the first stream: under a
  // loaded machine the encoding takes seconds, which the first players and readers would
  // otherwise spend waiting for their second message.
  SampleMP4();
  State& s = *state_;
  // Port 0 lets the system choose a free port, which is read back after the bind. Listening starts
  // before the constructor returns, so a client can connect at once.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(ep.protocol());
  s.acceptor.set_option(tcp::acceptor::reuse_address(true));
  s.acceptor.bind(ep);
  s.acceptor.listen();
  s.port = s.acceptor.local_endpoint().port();
  s.accept_thread = std::thread([st = state_] { st->AcceptLoop(); });
}

// Shutting the sockets down makes blocked reads and writes fail, which lets the connection threads
// finish. The accept thread is joined before the thread list is taken, so the list can no longer
// grow.
FakeMediaServer::~FakeMediaServer() {
  State& s = *state_;
  std::list<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.stopping = true;
    boost::system::error_code ec;
    for (auto& sock : s.sockets) sock->shutdown(tcp::socket::shutdown_both, ec);
  }
  // Wake the blocked accept with a connection of our own, then close the acceptor.
  {
    boost::system::error_code ec;
    asio::io_context io;
    tcp::socket poke(io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), s.port), ec);
  }
  if (s.accept_thread.joinable()) s.accept_thread.join();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    threads.swap(s.threads);
  }
  // Joined without the lock, because a thread ending a stream or a stall takes it to lower its
  // counter.
  for (auto& t : threads) t.join();
  boost::system::error_code ec;
  s.acceptor.close(ec);
}

uint16_t FakeMediaServer::Port() const { return state_->port; }

std::string FakeMediaServer::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

std::vector<FakeMediaServer::Request> FakeMediaServer::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests;
}

std::vector<FakeMediaServer::Request> FakeMediaServer::RequestsTo(std::string_view path) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::vector<Request> out;
  for (const Request& r : state_->requests) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void FakeMediaServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->requests.clear();
}

std::map<std::string, std::string> FakeMediaServer::Streams() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->streams;
}

bool FakeMediaServer::HasStream(std::string_view name) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->streams.count(std::string(name)) != 0;
}

void FakeMediaServer::AddStream(std::string_view name, std::string_view source) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->streams[std::string(name)] = std::string(source);
}

// A stream already being sent goes on, since the map is consulted only when its request arrives.
void FakeMediaServer::RemoveStream(std::string_view name) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->streams.erase(std::string(name));
}

// Applies to every method on the path, and a second call replaces the first reply. A stall set for
// the same path takes precedence.
void FakeMediaServer::SetReply(std::string_view path, int status, std::string_view body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->replies[std::string(path)] = {status, std::string(body)};
}

void FakeMediaServer::ClearReply(std::string_view path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->replies.erase(std::string(path));
}

void FakeMediaServer::HoldStreams(bool hold) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->hold = hold;
}

// A stream counts from before its head is sent, so a client that has received the head is already
// included.
int FakeMediaServer::OpenStreams() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->open_streams;
}

}  // namespace orvella::testing

namespace orvella::testing {

void FakeMediaServer::SetStall(std::string_view path, Stall mode) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->stalls[std::string(path)] = mode;
}

int FakeMediaServer::StalledOpen() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->stalled_open;
}

// A client's leaving shows only when a write fails, so the count may drop a little after the
// client has closed.
int FakeMediaServer::OpenWebSockets() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->open_websockets;
}

}  // namespace orvella::testing
