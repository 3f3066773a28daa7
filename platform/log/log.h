// The process-wide structured logger: one JSON object per line on standard error,
//
//   {"level":"info","ts":1765962000.123456,"caller":"internal/server/server.cpp:42",
//    "msg":"server listening","addr":":8080","mode":"school"}
//
// with the named fields in call order and, for error and fatal entries, a "stacktrace". Entries
// below info are dropped. Within one second the first 100 entries of the same level and message
// are written and after that every 100th. A fatal entry is written and then ends the process with
// exit code 1. Safe to call from any thread; every entry is one write, so lines never interleave.
//
// Never pass a password, token or key as a field.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvella::log {

enum class Level { kDebug, kInfo, kWarn, kError, kFatal };

using Field = std::pair<std::string, nlohmann::ordered_json>;
using Fields = std::vector<Field>;

void Debug(std::string_view msg, const Fields& fields = {},
           std::source_location loc = std::source_location::current());
void Info(std::string_view msg, const Fields& fields = {},
          std::source_location loc = std::source_location::current());
void Warn(std::string_view msg, const Fields& fields = {},
          std::source_location loc = std::source_location::current());
void Error(std::string_view msg, const Fields& fields = {},
           std::source_location loc = std::source_location::current());
[[noreturn]] void Fatal(std::string_view msg, const Fields& fields = {},
                        std::source_location loc = std::source_location::current());

// Writes one entry at the given level (a fatal level also ends the process).
void Write(Level level, std::string_view msg, const Fields& fields, std::source_location loc);

// The lower-case name of a level: "debug", "info", "warn", "error", "fatal".
std::string_view LevelName(Level level);

// Entries are written without buffering; Sync exists for the entry point's final flush.
void Sync();

// Writes `line` to standard error as it stands, in as few writes as the system allows (one for a
// line of ordinary length, so lines of other threads never cut into it). For the plain-text
// lines some tasks write beside the structured log.
void WriteStderr(std::string_view line);

// Test hooks. A sink receives every written line, newline included, in place of standard error;
// an empty function restores standard error. A clock replaces the system clock for "ts" and the
// sampling windows; an empty function restores the system clock. Fatal entries still end the
// process after reaching the sink.
using Sink = std::function<void(std::string_view line)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;
void SetSink(Sink sink);
void SetClock(Clock clock);
// Forgets the sampling counts (tests).
void ResetSampling();

}  // namespace orvella::log
