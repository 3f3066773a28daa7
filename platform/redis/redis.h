// A thread-safe Redis client over hiredis: a small pool of blocking connections, made lazily
// (creating the client does not connect), each call bounded by a deadline. In a fiber of an I/O
// loop a single command runs on a connection that loop keeps, written and read without blocking
// and without a hand-off to the blocking pool. Optionally behind a breaker: once a call fails for
// want of the server (no connection, or no reply in time while the server answered no other call
// either), calls fail at once with Unavailable until one call, let through after
// Options::breaker_retry, succeeds. A call that runs out of its deadline while the server answers
// others fails alone.
#pragma once

#include <functional>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::redis {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// A deadline `d` from now.
inline Deadline DeadlineIn(Clock::duration d) { return Clock::now() + d; }

// Every failure of a call: connection refused, a broken connection, a closed client.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The call ran out of its deadline; the connection it used is dropped.
class DeadlineExceeded : public Error {
 public:
  DeadlineExceeded() : Error("context deadline exceeded") {}
};

// The server answered with an error reply; its text is the message ("WRONGTYPE ...").
class ServerError : public Error {
 public:
  using Error::Error;
};

// The breaker is open: the server failed lately and the call was not tried.
class Unavailable : public Error {
 public:
  Unavailable() : Error("redis: unavailable") {}
};

struct Options {
  std::string addr = "127.0.0.1:6379";  // "host:port"; "[v6-address]:port" for IPv6
  std::string password;                 // AUTH when not empty
  int db = 0;                           // SELECT when not 0
  std::chrono::milliseconds dial_timeout{5000};
  std::chrono::milliseconds timeout{3000};  // a call's limit when it is given no deadline
  std::size_t pool_size = 0;                // most open connections; 0: ten per CPU
  // The breaker: after a failure, calls fail with Unavailable for this long, then one call is
  // tried. 0 (the default): no breaker.
  std::chrono::milliseconds breaker_retry{0};
  // Told once when the breaker opens (false, with the failure's text) and once when it closes
  // (true, ""); called on the thread of the call that changed it.
  std::function<void(bool available, const std::string& cause)> on_state;
};

// One reply of the server. An error reply at the top level is thrown as ServerError; inside an
// array it stays an element of type kError.
struct Reply {
  enum class Type { kNil, kStatus, kString, kInteger, kArray, kError };
  Type type = Type::kNil;
  std::string str;  // kStatus, kString, kError
  std::int64_t integer = 0;
  std::vector<Reply> elements;

  bool IsNil() const { return type == Type::kNil; }
};

struct ScanPage {
  std::uint64_t cursor = 0;  // 0 when the scan is complete
  std::vector<std::string> keys;
};

class Client {
 public:
  explicit Client(Options options);
  ~Client();  // Close()

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Every call without a deadline gets Options::timeout from now. A connection that fails or
  // times out is dropped; the next call makes a new one. A call on a pooled connection that the
  // server has meanwhile closed is tried once more on a fresh connection.

  void Ping(std::optional<Deadline> deadline = std::nullopt);
  // SET; expiry 0 keeps the key forever, whole seconds go as EX, anything else as PX.
  void Set(std::string_view key, std::string_view value, std::chrono::milliseconds expiry = {},
           std::optional<Deadline> deadline = std::nullopt);
  // GET; nothing when the key does not exist.
  std::optional<std::string> Get(std::string_view key,
                                 std::optional<Deadline> deadline = std::nullopt);
  // EXISTS / DEL: the number of keys that exist / were removed.
  std::int64_t Exists(std::string_view key, std::optional<Deadline> deadline = std::nullopt);
  std::int64_t Exists(const std::vector<std::string>& keys,
                      std::optional<Deadline> deadline = std::nullopt);
  std::int64_t Del(std::string_view key, std::optional<Deadline> deadline = std::nullopt);
  std::int64_t Del(const std::vector<std::string>& keys,
                   std::optional<Deadline> deadline = std::nullopt);
  // SCAN cursor [MATCH match] [COUNT count]; an empty match or a count of 0 is left out.
  ScanPage Scan(std::uint64_t cursor, std::string_view match, std::int64_t count,
                std::optional<Deadline> deadline = std::nullopt);
  // Any command, arguments sent as binary-safe texts.
  Reply Command(const std::vector<std::string>& argv,
                std::optional<Deadline> deadline = std::nullopt);
  // Several commands sent together on one connection (one round trip); their replies in order,
  // an error reply as an element of type kError.
  std::vector<Reply> Pipeline(const std::vector<std::vector<std::string>>& commands,
                              std::optional<Deadline> deadline = std::nullopt);
  // Whether the breaker is open (calls fail with Unavailable).
  bool Down() const;
  // Whether a call made now would be refused with Unavailable (the breaker is open and its next
  // try is not due): a caller that skips the call then saves the exception. Claims nothing: a
  // call made after a false answer may still be refused.
  bool Refusing() const;

  // Frees idle connections; connections in use are freed as their calls end. Later calls throw
  // "redis: client is closed". Safe to call more than once.
  void Close();

  const Options& options() const { return options_; }

 private:
  struct Pool;
  // Runs `run` (on the connection, with the deadline and the failure kind to set) on a pooled
  // connection under the breaker, retrying once on a fresh connection when a pooled one had been
  // closed by the server.
  template <class R>
  R WithConnection(const std::function<R(void* conn, Deadline until, int& failure)>& run,
                   std::optional<Deadline> deadline, bool gate = true);
  // A single command from a fiber, on a connection its loop keeps; nothing when none is at hand
  // (the caller then takes the blocking pool's way).
  std::optional<Reply> CommandOnLoop(const std::vector<std::string>& argv,
                                     std::optional<Deadline> deadline);
  // The breaker: lets the call through or throws Unavailable; records a failure or a success.
  void BreakerGate();
  // `sent`: when the failed call began its exchange with the server.
  void BreakerFailed(const Error& e, Clock::time_point sent);
  void BreakerSucceeded();
  Options options_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace orvella::redis
