// Brute-force protection of a login. Failed attempts are counted in three sliding windows: per
// client address, per (address, name) pair, and a much higher ceiling per name across all
// addresses (against guessing spread over many addresses). A name is therefore never locked for
// a user who signs in from an address of their own, while one address can't try many names and
// many addresses can't try one name without end.
//
// An attempt takes its place in all three windows at once, before the credentials are checked,
// so parallel attempts cannot outrun a limit; a successful login gives its place back.
//
//   auto attempt = guard.Reserve(client_ip, name);
//   if (!attempt) return 429;
//   if (credentials ok) attempt->Succeeded();   // else the failure stays counted
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvella::ratelimit {

class LoginGuard {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunc = std::function<Clock::time_point()>;

  struct Limits {
    int per_address = 30;
    int per_pair = 10;
    int per_name = 100;
    Clock::duration window = std::chrono::minutes(5);
  };

  // One reserved attempt. It stays counted unless Succeeded() is called.
  class Attempt {
   public:
    void Succeeded();

   private:
    friend class LoginGuard;
    Attempt(LoginGuard* guard, std::string address, std::string pair, std::string name,
            Clock::time_point at, uint64_t id)
        : guard_(guard),
          address_(std::move(address)),
          pair_(std::move(pair)),
          name_(std::move(name)),
          at_(at),
          id_(id) {}
    LoginGuard* guard_;
    std::string address_, pair_, name_;
    Clock::time_point at_;
    uint64_t id_;
  };

  explicit LoginGuard(Limits limits, NowFunc now = nullptr);
  LoginGuard(const LoginGuard&) = delete;
  LoginGuard& operator=(const LoginGuard&) = delete;

  // Takes a place in the three windows, or nullopt (nothing recorded) when any is full. An empty
  // name counts only against the address.
  std::optional<Attempt> Reserve(std::string_view address, std::string_view name);

  // Keys holding attempts now (bounded: stale keys are dropped).
  size_t KeyCount();

 private:
  struct Entry {
    Clock::time_point at;
    uint64_t id;
  };
  using Window = std::deque<Entry>;

  Window& Pruned(const std::string& key, Clock::time_point cutoff);
  void Release(const std::string& key, uint64_t id);
  void Give(const Attempt& a);
  void SweepLocked(Clock::time_point cutoff);

  std::mutex mu_;
  const Limits limits_;
  const NowFunc now_;
  std::unordered_map<std::string, Window> windows_;
  uint64_t next_id_ = 0;
  size_t calls_since_sweep_ = 0;
};

// The limits of staff passwords (the staff login, and the administrator's password the desktop
// shell's removal of a child school asks for): failed attempts allowed within five minutes before
// further attempts are refused with 429, per (client address, user name), per client address, and
// per user name across all addresses.
inline constexpr LoginGuard::Limits kStaffLoginLimits{
    .per_address = 30, .per_pair = 10, .per_name = 100, .window = std::chrono::minutes(5)};

}  // namespace orvella::ratelimit
