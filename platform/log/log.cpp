/*
 * Builds one JSON line per log entry and hands it to the sink or to standard error. The public
 * logging functions go through Emit, which drops entries below the minimum level, asks Admit for
 * the sampling verdict and the time, builds the text and passes it to Output. One process-wide
 * State holds the hooks and counters under two mutexes that are taken one after the other and
 * never together, so slow output does not hold up the sampling decision. A fatal entry skips
 * sampling and ends the process from inside Emit.
 */
#include "platform/log/log.h"

#include <unistd.h>

#include <boost/stacktrace.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvella::log {
namespace {

using std::chrono::system_clock;

constexpr Level kMinLevel = Level::kInfo;
// Sampling: per level and message and one-second window, the first kSampleFirst entries are
// written and after that every kSampleThereafter-th.
constexpr long kSampleFirst = 100;
constexpr long kSampleThereafter = 100;
constexpr auto kSampleWindow = std::chrono::seconds(1);
// Counters of finished windows are swept once this many messages are being counted.
constexpr std::size_t kSweepAt = 4096;

struct Counter {
  system_clock::time_point reset_at;
  long count = 0;
};

// The clock runs while mu is held and the sink while write_mu is held, and neither mutex is
// recursive, so a hook must not log or replace itself.
struct State {
  std::mutex mu;  // clock and counters
  Clock clock;
  std::unordered_map<std::string, Counter> counters;  // key: level digit + message

  std::mutex write_mu;  // sink and the output itself
  Sink sink;
};

State& GetState() {
  static State* state = new State();  // never destroyed: entries may come during exit
  return *state;
}

// The part of a source path before the repository's own folders, found from this file's path.
std::string_view RepoPrefix() {
  // A build path of /src/platform/log/log.cpp gives the prefix /src/. A path that does not end in
  // kSelf gives an empty prefix, which RelativeSource ignores. The static string keeps the
  // returned view valid.
  static const std::string prefix = [] {
    constexpr std::string_view kSelf = "platform/log/log.cpp";
    std::string_view self = __FILE__;
    if (self.size() >= kSelf.size() && self.substr(self.size() - kSelf.size()) == kSelf) {
      return std::string(self.substr(0, self.size() - kSelf.size()));
    }
    return std::string();
  }();
  return prefix;
}

std::string_view RelativeSource(std::string_view file) {
  std::string_view prefix = RepoPrefix();
  if (!prefix.empty() && file.substr(0, prefix.size()) == prefix) file.remove_prefix(prefix.size());
  // Relative build paths lose their leading steps: ../../platform/x.cpp becomes platform/x.cpp.
  while (file.substr(0, 2) == "./" || file.substr(0, 3) == "../") {
    file.remove_prefix(file.find('/') + 1);
  }
  return file;
}

void AppendJSONString(std::string& out, std::string_view s) {
  // With the replace handler malformed UTF-8 becomes U+FFFD; the default handler would throw out
  // of the logging call.
  out += nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Decides under the sampling rule whether an entry is written, and reads the clock.
bool Admit(Level level, std::string_view msg, system_clock::time_point& now) {
  State& st = GetState();
  std::lock_guard lock(st.mu);
  now = st.clock ? st.clock() : system_clock::now();
  if (level == Level::kFatal) return true;
  if (st.counters.size() >= kSweepAt) {
    std::erase_if(st.counters, [&](const auto& kv) { return kv.second.reset_at <= now; });
  }
  std::string key;
  key.reserve(msg.size() + 1);
  key += static_cast<char>('0' + static_cast<int>(level));
  key += msg;
  // A new counter starts with reset_at at the epoch, so the test below opens its window at once
  // with a count of 1.
  Counter& c = st.counters[key];
  if (now >= c.reset_at) {
    c.reset_at = now + kSampleWindow;
    c.count = 1;
  } else {
    ++c.count;
  }
  // The 100th entry passes the first test, the 101st leaves 1 % 100 and is dropped, the 200th
  // leaves 100 % 100 and is written.
  return c.count <= kSampleFirst || (c.count - kSampleFirst) % kSampleThereafter == 0;
}

// Kept out of line so that the frames to skip are always this function, Emit and the public
// function that called Emit.
[[gnu::noinline]] std::string StackTrace() {
  return boost::stacktrace::to_string(boost::stacktrace::stacktrace(2, 64));
}

void Output(const std::string& line) {
  State& st = GetState();
  std::lock_guard lock(st.write_mu);
  if (st.sink) {
    st.sink(line);
    return;
  }
  WriteStderr(line);
}

[[gnu::noinline]] void Emit(Level level, std::string_view msg, const Fields& fields,
                            std::source_location loc) {
  if (level < kMinLevel) return;
  system_clock::time_point now;
  if (!Admit(level, msg, now)) return;

  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  char ts[40];
  // Six padded digits keep small fractions right: 5 microseconds past second 7 prints as 7.000005.
  // The value goes in without quotes, as a JSON number.
  std::snprintf(ts, sizeof ts, "%lld.%06lld", static_cast<long long>(us / 1000000),
                static_cast<long long>(us % 1000000));

  std::string line;
  line.reserve(160 + msg.size());
  line += R"({"level":")";
  line += LevelName(level);
  line += R"(","ts":)";
  line += ts;
  line += R"(,"caller":)";
  AppendJSONString(line,
                   std::string(RelativeSource(loc.file_name())) + ":" + std::to_string(loc.line()));
  line += R"(,"msg":)";
  AppendJSONString(line, msg);
  for (const auto& [key, value] : fields) {
    line += ',';
    AppendJSONString(line, key);
    line += ':';
    line += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (level >= Level::kError) {
    line += R"(,"stacktrace":)";
    AppendJSONString(line, StackTrace());
  }
  line += "}\n";
  Output(line);

  if (level == Level::kFatal) {
    // _Exit runs no exit handlers or destructors, so buffered stdio output is flushed here first.
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
    case Level::kFatal:
      return "fatal";
  }
  return "info";
}

void Write(Level level, std::string_view msg, const Fields& fields, std::source_location loc) {
  Emit(level, msg, fields, loc);
}

void Debug(std::string_view msg, const Fields& fields, std::source_location loc) {
  Emit(Level::kDebug, msg, fields, loc);
}

void Info(std::string_view msg, const Fields& fields, std::source_location loc) {
  Emit(Level::kInfo, msg, fields, loc);
}

void Warn(std::string_view msg, const Fields& fields, std::source_location loc) {
  Emit(Level::kWarn, msg, fields, loc);
}

void Error(std::string_view msg, const Fields& fields, std::source_location loc) {
  Emit(Level::kError, msg, fields, loc);
}

void Fatal(std::string_view msg, const Fields& fields, std::source_location loc) {
  Emit(Level::kFatal, msg, fields, loc);
  std::_Exit(1);  // not reached
}

void Sync() {}

void SetSink(Sink sink) {
  // Taking write_mu waits for a line in progress, so once this returns the previous sink is not
  // called again.
  State& st = GetState();
  std::lock_guard lock(st.write_mu);
  st.sink = std::move(sink);
}

void SetClock(Clock clock) {
  State& st = GetState();
  std::lock_guard lock(st.mu);
  // Open windows keep the reset_at of the former clock until ResetSampling clears them.
  st.clock = std::move(clock);
}

void ResetSampling() {
  State& st = GetState();
  std::lock_guard lock(st.mu);
  st.counters.clear();
}

void WriteStderr(std::string_view line) {
  const char* p = line.data();
  std::size_t left = line.size();
  // write may take only part of the line, so the rest is sent in further rounds. An interrupted
  // call is repeated; another error drops what is left.
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace orvella::log
