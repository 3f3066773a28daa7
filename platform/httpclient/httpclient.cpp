#include "platform/httpclient/httpclient.h"

#include "platform/fiber/fiber.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "pkg/text/percent.h"

namespace orvella::httpclient {
namespace {

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      throw std::runtime_error(std::string("curl init: ") + curl_easy_strerror(rc));
    }
  });
}

using Clock = std::chrono::steady_clock;

int OnSocket(CURL*, curl_socket_t s, int what, void* user, void*);
int OnTimer(CURLM*, long timeout_ms, void* user);

// A transfer handle: an easy handle, the multi handle that drives it, and an epoll set holding the
// sockets the multi handle asked to have watched, so that one descriptor stands for them all (a
// fiber waits on it through its loop; a thread polls it). The multi handle keeps the connection
// cache, so a handle given back lets the next call reuse a kept-alive connection.
struct Unit {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  int epfd = -1;
  // curl's timer: socket_action(CURL_SOCKET_TIMEOUT) is due at timer_at when timer_set.
  bool timer_set = false;
  Clock::time_point timer_at;

  Unit() {
    epfd = ::epoll_create1(EPOLL_CLOEXEC);
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (epfd < 0 || easy == nullptr || multi == nullptr) {
      Release();
      throw std::runtime_error("curl: cannot create a handle");
    }
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &OnSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &OnTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  }
  ~Unit() { Release(); }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

 private:
  void Release() {
    // The multi handle first: closing its cached connections tells the socket callback.
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (epfd >= 0) ::close(epfd);
    multi = nullptr;
    easy = nullptr;
    epfd = -1;
  }
};

int OnSocket(CURL*, curl_socket_t s, int what, void* user, void*) {
  auto* u = static_cast<Unit*>(user);
  if (what == CURL_POLL_REMOVE) {
    ::epoll_ctl(u->epfd, EPOLL_CTL_DEL, s, nullptr);
    return 0;
  }
  epoll_event ev{};
  ev.data.fd = s;
  if (what & CURL_POLL_IN) ev.events |= EPOLLIN;
  if (what & CURL_POLL_OUT) ev.events |= EPOLLOUT;
  if (::epoll_ctl(u->epfd, EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT) {
    ::epoll_ctl(u->epfd, EPOLL_CTL_ADD, s, &ev);
  }
  return 0;
}

int OnTimer(CURLM*, long timeout_ms, void* user) {
  auto* u = static_cast<Unit*>(user);
  u->timer_set = timeout_ms >= 0;
  if (u->timer_set) u->timer_at = Clock::now() + std::chrono::milliseconds(timeout_ms);
  return 0;
}

// Idle transfer handles, shared by every thread.
class HandlePool {
 public:
  static constexpr size_t kMaxIdle = 16;

  Unit* Take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        Unit* u = idle_.back();
        idle_.pop_back();
        return u;
      }
    }
    return new Unit();
  }

  void Give(Unit* u) {
    curl_easy_reset(u->easy);
    u->timer_set = false;
    {
      std::lock_guard lock(mu_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(u);
        return;
      }
    }
    delete u;
  }

 private:
  std::mutex mu_;
  std::vector<Unit*> idle_;
};

HandlePool& Pool() {
  // Never destroyed: other static destructors may still run requests at exit.
  static auto* pool = new HandlePool();
  return *pool;
}

struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
  void Append(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) throw std::runtime_error("curl: out of memory");
    list = next;
  }
};

// What the callbacks of one transfer share with its driver.
struct Transfer {
  CURL* h = nullptr;
  Response* response = nullptr;
  const BodySink* sink = nullptr;
  const std::function<void(int, const ResponseHeaders&)>* on_head = nullptr;
  bool head_sent = false;
  // A two-step call: the first body piece of a successful reply pauses the transfer (head_in).
  bool hold_body = false;
  bool head_in = false;
  // Bytes of the reply arrived; the last of them (or the sink's return) at last_byte.
  bool replied = false;
  Clock::time_point last_byte;
  std::exception_ptr sink_error;
  bool aborted = false;
  size_t error_body_limit = 0;
  std::FILE* upload = nullptr;
  const std::function<size_t(char*, size_t)>* source = nullptr;
  // Request::peer_allowed, and whether it refused an address this transfer meant to use.
  const std::function<bool(const std::string&)>* peer_allowed = nullptr;
  bool peer_refused = false;
};

// The numeric text of a socket address; empty for a family other than IPv4 and IPv6.
std::string AddressText(int family, const sockaddr* addr) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* src = nullptr;
  if (family == AF_INET) src = &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr;
  if (family == AF_INET6) src = &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
  if (src == nullptr || ::inet_ntop(family, src, text, sizeof text) == nullptr) return "";
  return text;
}

// Opens each connection's socket once the address it leads to is accepted.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && t->peer_allowed != nullptr) {
    const std::string ip = AddressText(addr->family, &addr->addr);
    if (ip.empty() || !(*t->peer_allowed)(ip)) {
      t->peer_refused = true;
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->replied = true;
  t->last_byte = Clock::now();
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim reply or a redirect; only the last header block counts.
    t->response->headers.Clear();
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response->headers.Add(std::string(Trim(line.substr(0, colon))),
                             std::string(Trim(line.substr(colon + 1))));
  }
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->aborted || t->sink_error) return 0;
  t->replied = true;
  t->last_byte = Clock::now();
  long status = 0;
  curl_easy_getinfo(t->h, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status >= 200 && status < 300;
  if (!success && t->error_body_limit > 0 && t->response->body.size() + len > t->error_body_limit) {
    t->aborted = true;
    return 0;
  }
  if (!success || (!t->hold_body && (t->sink == nullptr || !*t->sink))) {
    t->response->body.append(data, len);
    return len;
  }
  if (t->hold_body) {
    // The head is in; curl keeps this piece and hands it over again once resumed.
    t->hold_body = false;
    t->head_in = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    if (!t->head_sent) {
      t->head_sent = true;
      if (t->on_head != nullptr && *t->on_head) {
        (*t->on_head)(static_cast<int>(status), t->response->headers);
      }
    }
    if (!(*t->sink)(std::string_view(data, len))) {
      t->aborted = true;
      return 0;
    }
  } catch (...) {
    t->sink_error = std::current_exception();
    return 0;
  }
  // The time the sink took (a slow client, say) is not the peer's silence.
  t->last_byte = Clock::now();
  return len;
}

size_t OnRead(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->source != nullptr) {
    if (t->sink_error) return CURL_READFUNC_ABORT;
    try {
      return (*t->source)(buffer, size * n);
    } catch (...) {
      t->sink_error = std::current_exception();
      return CURL_READFUNC_ABORT;
    }
  }
  size_t got = std::fread(buffer, 1, size * n, t->upload);
  if (got == 0 && std::ferror(t->upload)) return CURL_READFUNC_ABORT;
  return got;
}

// Rewinds a file body, so curl can send it again on a fresh connection when a kept-alive one
// turned out dead.
int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  return ::fseeko(t->upload, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK
                                                                      : CURL_SEEKFUNC_FAIL;
}

bool HasHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (IEquals(k, name)) return true;
  }
  return false;
}

template <typename T>
void SetOpt(CURL* h, CURLoption option, T value) {
  CURLcode rc = curl_easy_setopt(h, option, value);
  if (rc != CURLE_OK) {
    throw TransportError(curl_easy_strerror(rc), static_cast<int>(rc));
  }
}

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    throw std::runtime_error("random: cannot read random bytes");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : buf) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Quotes for a Content-Disposition parameter, the way form encoders do.
std::string EscapeQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool TransportError::timed_out() const { return curl_code_ == CURLE_OPERATION_TIMEDOUT; }

PeerRefused::PeerRefused() : TransportError("peer address refused", CURLE_COULDNT_CONNECT) {}

std::vector<std::string> ResolveHost(const std::string& host) {
  return fiber::Offload([&host] {
    std::vector<std::string> out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      std::string ip = AddressText(a->ai_family, a->ai_addr);
      if (!ip.empty() && std::find(out.begin(), out.end(), ip) == out.end()) {
        out.push_back(std::move(ip));
      }
    }
    ::freeaddrinfo(found);
    return out;
  });
}

void ResponseHeaders::Add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

std::string ResponseHeaders::Get(std::string_view name) const {
  for (const auto& [k, v] : entries_) {
    if (IEquals(k, name)) return v;
  }
  return {};
}

bool ResponseHeaders::Has(std::string_view name) const { return HasHeader(entries_, name); }

std::vector<std::string> ResponseHeaders::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : entries_) {
    if (IEquals(k, name)) out.push_back(v);
  }
  return out;
}

namespace {

// How long a fiber may drive a transfer whose data keeps coming before it lets its loop run
// other work.
constexpr auto kYieldAfter = std::chrono::milliseconds(2);
// The cancel check runs at least this often while nothing arrives.
constexpr auto kCancelPoll = std::chrono::seconds(1);

std::string Millis(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

// One transfer on a borrowed handle, driven from the calling fiber (or thread): it waits on the
// handle's epoll set, runs curl on the sockets that are ready and on curl's timer, and keeps the
// request's own deadlines and cancel check.
class Exchange {
 public:
  // With `head_first` the transfer stops at a successful reply's first body piece (Run returns
  // false) until Continue.
  Exchange(const Request& request, bool head_first) : req_(request), unit_(Pool().Take()) {
    try {
      Setup(head_first);
    } catch (...) {
      Pool().Give(unit_);
      throw;
    }
  }

  ~Exchange() {
    watch_.reset();
    if (added_) curl_multi_remove_handle(unit_->multi, unit_->easy);
    Pool().Give(unit_);
  }

  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Runs until the transfer ends (true) or, head first, until the reply's head is in (false).
  // Throws TransportError, Aborted, or what the sink threw.
  bool Run() {
    Drive();
    if (!done_) {
      response_.status = Status();
      return false;
    }
    Finish();
    return true;
  }

  // Resumes a transfer Run left at its head: the body goes to `sink` until the reply ends.
  void Continue(const BodySink& sink) {
    t_.sink = &sink;
    t_.head_in = false;
    // The held piece reaches the sink from within the call.
    CURLcode rc = curl_easy_pause(unit_->easy, CURLPAUSE_CONT);
    if (rc != CURLE_OK && !t_.aborted && !t_.sink_error) {
      throw TransportError(curl_easy_strerror(rc), static_cast<int>(rc));
    }
    if (!t_.aborted && !t_.sink_error) Drive();
    Finish();
  }

  Response& response() { return response_; }

 private:
  void Setup(bool head_first) {
    CURL* h = unit_->easy;
    t_.h = h;
    t_.response = &response_;
    t_.sink = &req_.sink;
    t_.on_head = &req_.on_head;
    t_.hold_body = head_first;
    t_.error_body_limit = req_.error_body_limit;

    SetOpt(h, CURLOPT_ERRORBUFFER, errbuf_);
    SetOpt(h, CURLOPT_NOSIGNAL, 1L);
    SetOpt(h, CURLOPT_URL, req_.url.c_str());
    // Send the path exactly as given ("/./" and "/../" are part of object keys, for one).
    SetOpt(h, CURLOPT_PATH_AS_IS, 1L);
    SetOpt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    SetOpt(h, CURLOPT_HEADERDATA, &t_);
    SetOpt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    SetOpt(h, CURLOPT_WRITEDATA, &t_);
    SetOpt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req_.timeout.count()));
    SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req_.connect_timeout.count()));
    if (req_.max_redirects > 0) {
      SetOpt(h, CURLOPT_FOLLOWLOCATION, 1L);
      SetOpt(h, CURLOPT_MAXREDIRS, static_cast<long>(req_.max_redirects));
    }
    if (!req_.verify_tls) {
      SetOpt(h, CURLOPT_SSL_VERIFYPEER, 0L);
      SetOpt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (req_.peer_allowed) {
      // Every connection is opened here against the check; none comes from the cache or goes
      // to it, and no proxy stands between.
      t_.peer_allowed = &req_.peer_allowed;
      SetOpt(h, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
      SetOpt(h, CURLOPT_OPENSOCKETDATA, &t_);
      SetOpt(h, CURLOPT_PROXY, "");
      SetOpt(h, CURLOPT_FRESH_CONNECT, 1L);
      SetOpt(h, CURLOPT_FORBID_REUSE, 1L);
    }

    for (const auto& [k, v] : req_.headers) {
      // "Name;" is curl's way of sending a header with an empty value.
      headers_.Append(v.empty() ? k + ";" : k + ": " + v);
    }
    // curl adds these on its own; the caller decides.
    if (!HasHeader(req_.headers, "Expect")) headers_.Append("Expect:");
    if (!HasHeader(req_.headers, "Content-Type")) headers_.Append("Content-Type:");
    if (!HasHeader(req_.headers, "Accept")) headers_.Append("Accept:");

    const std::string& method = req_.method.empty() ? kGet : req_.method;
    if (!req_.body_file.empty()) {
      upload_.reset(std::fopen(req_.body_file.c_str(), "rb"));
      if (!upload_) {
        throw std::runtime_error("open " + req_.body_file + ": " + std::strerror(errno));
      }
      std::error_code ec;
      auto size = std::filesystem::file_size(req_.body_file, ec);
      if (ec) throw std::runtime_error("stat " + req_.body_file + ": " + ec.message());
      t_.upload = upload_.get();
      SetOpt(h, CURLOPT_UPLOAD, 1L);
      SetOpt(h, CURLOPT_READFUNCTION, &OnRead);
      SetOpt(h, CURLOPT_READDATA, &t_);
      SetOpt(h, CURLOPT_SEEKFUNCTION, &OnSeek);
      SetOpt(h, CURLOPT_SEEKDATA, &t_);
      SetOpt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
      SetOpt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (req_.body_source) {
      // A body read once as it arrives: never sent again, so no rewind.
      t_.source = &req_.body_source;
      SetOpt(h, CURLOPT_UPLOAD, 1L);
      SetOpt(h, CURLOPT_READFUNCTION, &OnRead);
      SetOpt(h, CURLOPT_READDATA, &t_);
      SetOpt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req_.body_size));
      SetOpt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
      SetOpt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && req_.body.empty()) {
      SetOpt(h, CURLOPT_HTTPGET, 1L);
    } else if (req_.body.empty() && method != "POST" && method != "PUT" && method != "PATCH") {
      SetOpt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
      SetOpt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req_.body.size()));
      SetOpt(h, CURLOPT_POSTFIELDS, req_.body.data());
      SetOpt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    SetOpt(h, CURLOPT_HTTPHEADER, headers_.list);

    started_ = Clock::now();
    CURLMcode rc = curl_multi_add_handle(unit_->multi, h);
    if (rc != CURLM_OK) throw TransportError(curl_multi_strerror(rc), CURLE_FAILED_INIT);
    added_ = true;
  }

  int Status() const {
    long status = 0;
    curl_easy_getinfo(unit_->easy, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
  }

  // Until the transfer is done or (head first) its head is in.
  void Drive() {
    fiber::Fiber* f = fiber::Current();
    auto ran_since = Clock::now();
    while (true) {
      Collect();
      if (done_ || t_.head_in) return;
      if (req_.cancelled && req_.cancelled()) throw Aborted();
      const auto now = Clock::now();
      CheckDeadlines(now);
      if (f != nullptr && now - ran_since > kYieldAfter) {
        fiber::Yield();
        ran_since = Clock::now();
        continue;
      }
      if (DispatchReady()) continue;
      if (unit_->timer_set && unit_->timer_at <= now) {
        unit_->timer_set = false;
        Act(CURL_SOCKET_TIMEOUT, 0);
        continue;
      }
      if (f != nullptr && !watch_) watch_ = f->loop().Watch(unit_->epfd);
      fiber::WaitFd(unit_->epfd, false, NextWake(now), watch_.get());
      ran_since = Clock::now();
    }
  }

  // Runs curl on every socket that is ready now; false when none is.
  bool DispatchReady() {
    epoll_event ev[16];
    int n = ::epoll_wait(unit_->epfd, ev, 16, 0);
    if (n <= 0) return false;
    for (int i = 0; i < n; ++i) {
      int mask = 0;
      if (ev[i].events & (EPOLLIN | EPOLLHUP)) mask |= CURL_CSELECT_IN;
      if (ev[i].events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
      if (ev[i].events & EPOLLERR) mask |= CURL_CSELECT_ERR;
      // A socket that curl closed while handling an earlier one is no longer known: curl skips it.
      Act(ev[i].data.fd, mask);
    }
    return true;
  }

  void Act(curl_socket_t fd, int mask) {
    int running = 0;
    curl_multi_socket_action(unit_->multi, fd, mask, &running);
  }

  void Collect() {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(unit_->multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == unit_->easy) {
        done_ = true;
        result_ = m->data.result;
      }
    }
  }

  void CheckDeadlines(Clock::time_point now) const {
    if (!t_.replied && req_.first_byte_timeout.count() > 0 &&
        now >= started_ + req_.first_byte_timeout) {
      throw TransportError("no reply within " + Millis(req_.first_byte_timeout),
                           CURLE_OPERATION_TIMEDOUT);
    }
    if (t_.replied && !t_.head_in && req_.idle_timeout.count() > 0 &&
        now >= t_.last_byte + req_.idle_timeout) {
      throw TransportError("the reply stalled for " + Millis(req_.idle_timeout),
                           CURLE_OPERATION_TIMEDOUT);
    }
  }

  fiber::Deadline NextWake(Clock::time_point now) const {
    fiber::Deadline wake = unit_->timer_set ? unit_->timer_at : fiber::kNoDeadline;
    if (!t_.replied && req_.first_byte_timeout.count() > 0) {
      wake = std::min(wake, started_ + req_.first_byte_timeout);
    }
    if (t_.replied && req_.idle_timeout.count() > 0) {
      wake = std::min(wake, t_.last_byte + req_.idle_timeout);
    }
    if (req_.cancelled) wake = std::min(wake, now + kCancelPoll);
    return wake;
  }

  void Finish() {
    if (t_.sink_error) std::rethrow_exception(t_.sink_error);
    if (t_.aborted) throw Aborted();
    if (result_ != CURLE_OK) {
      if (t_.peer_refused && result_ == CURLE_COULDNT_CONNECT) throw PeerRefused();
      std::string message = errbuf_[0] != '\0' ? errbuf_ : curl_easy_strerror(result_);
      throw TransportError(message, static_cast<int>(result_));
    }
    response_.status = Status();
  }

  static inline const std::string kGet = "GET";

  const Request& req_;
  Unit* unit_;
  Transfer t_;
  Response response_;
  SlistGuard headers_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> upload_{nullptr, &std::fclose};
  char errbuf_[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<fiber::FdWatch> watch_;
  Clock::time_point started_;
  bool added_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

}  // namespace

Response Do(const Request& request) {
  GlobalInit();
  Exchange x(request, false);
  x.Run();
  return std::move(x.response());
}

struct Call::Impl {
  Request request;
  std::unique_ptr<Exchange> exchange;
  bool streaming = false;
};

Call::Call(Request request) : impl_(std::make_unique<Impl>()) {
  impl_->request = std::move(request);
  impl_->request.sink = nullptr;
  impl_->request.on_head = nullptr;
}

Call::~Call() = default;

bool Call::Start() {
  if (impl_->exchange) throw std::logic_error("httpclient: call started twice");
  GlobalInit();
  impl_->exchange = std::make_unique<Exchange>(impl_->request, true);
  impl_->streaming = !impl_->exchange->Run();
  return impl_->streaming;
}

const Response& Call::response() const {
  static const Response kNone;
  return impl_->exchange ? impl_->exchange->response() : kNone;
}

void Call::Body(const BodySink& sink) {
  if (!impl_->streaming) throw std::logic_error("httpclient: no body to stream");
  impl_->streaming = false;
  impl_->exchange->Continue(sink);
}

Response DownloadToFile(Request request, const std::string& path) {
  if (request.sink) throw std::invalid_argument("download: the request already has a body sink");
  std::filesystem::path target(path);
  std::filesystem::path temp = target;
  temp += ".part-" + RandomHex(6);
  std::ofstream out;
  bool opened = false;
  request.sink = [&](std::string_view chunk) {
    if (!opened) {
      out.open(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("create " + temp.string() + ": " + std::strerror(errno));
      opened = true;
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) throw std::runtime_error("write " + temp.string() + ": " + std::strerror(errno));
    return true;
  };
  Response response;
  try {
    response = Do(request);
    if (response.status < 200 || response.status >= 300) {
      if (opened) {
        out.close();
        std::filesystem::remove(temp);
      }
      return response;
    }
    if (!opened) {  // empty body: still produce the (empty) file
      out.open(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("create " + temp.string() + ": " + std::strerror(errno));
      opened = true;
    }
    out.close();
    if (!out) throw std::runtime_error("write " + temp.string() + ": " + std::strerror(errno));
    std::filesystem::rename(temp, target);
  } catch (...) {
    if (opened) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
    }
    throw;
  }
  return response;
}

Request JSONRequest(std::string method, std::string url, const nlohmann::json& body) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = body.dump();
  return r;
}

Response PostJSON(const std::string& url, const nlohmann::json& body, Headers headers,
                  std::chrono::milliseconds timeout) {
  Request r = JSONRequest("POST", url, body);
  for (auto& h : headers) r.headers.push_back(std::move(h));
  r.timeout = timeout;
  return Do(r);
}

Response PostJSONText(const std::string& url, std::string body, std::chrono::milliseconds timeout) {
  Request r;
  r.method = "POST";
  r.url = url;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  r.timeout = timeout;
  return Do(r);
}

nlohmann::json ParseJSON(const Response& response) {
  try {
    return nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("decode json: ") + e.what());
  }
}

Multipart::Multipart() : boundary_(RandomHex(30)) {}

Multipart::Multipart(std::string boundary) : boundary_(std::move(boundary)) {}

void Multipart::BeginPart(std::string_view disposition, std::string_view content_type) {
  parts_ += "--";
  parts_ += boundary_;
  parts_ += "\r\nContent-Disposition: ";
  parts_ += disposition;
  parts_ += "\r\n";
  if (!content_type.empty()) {
    parts_ += "Content-Type: ";
    parts_ += content_type;
    parts_ += "\r\n";
  }
  parts_ += "\r\n";
}

void Multipart::AddField(std::string_view name, std::string_view value) {
  BeginPart("form-data; name=\"" + EscapeQuotes(name) + "\"", {});
  parts_ += value;
  parts_ += "\r\n";
}

void Multipart::AddFile(std::string_view name, std::string_view filename, std::string_view content,
                        std::string_view content_type) {
  BeginPart("form-data; name=\"" + EscapeQuotes(name) + "\"; filename=\"" + EscapeQuotes(filename) +
                "\"",
            content_type);
  parts_ += content;
  parts_ += "\r\n";
}

void Multipart::AddFileFromPath(std::string_view name, const std::string& path,
                                std::string_view filename, std::string_view content_type) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("read " + path + ": " + std::strerror(errno));
  std::string base = std::filesystem::path(path).filename().string();
  AddFile(name, filename.empty() ? std::string_view(base) : filename, content, content_type);
}

std::string Multipart::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::string Multipart::Body() const { return parts_ + "--" + boundary_ + "--\r\n"; }

void Multipart::Apply(Request& request) const {
  request.body = Body();
  request.body_file.clear();
  request.headers.emplace_back("Content-Type", ContentType());
}

std::string QueryEscape(std::string_view s) { return text::PercentEncode(s, text::kPercentForm); }

std::string PathEscape(std::string_view s) {
  return text::PercentEncode(s, text::kPercentPathSegment);
}

std::string EncodeQuery(const Headers& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out.push_back('&');
    out += QueryEscape(k);
    out.push_back('=');
    out += QueryEscape(v);
  }
  return out;
}

}  // namespace orvella::httpclient
