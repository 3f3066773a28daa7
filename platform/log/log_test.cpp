/*
 * Checks the logger's JSON layout, levels, sampling, fatal exit and behaviour under several
 * threads. The fixture replaces the process-wide sink and clock with its own, so written lines
 * collect in lines_ and time moves only when a test changes now_. Entries parses those lines back
 * for the checks. The last two tests use no fixture, because they need real standard error: one
 * runs Fatal in a child process, the other points the descriptor at a temporary file.
 */
#include "platform/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvella::log {
namespace {

using json = nlohmann::ordered_json;
using std::chrono::system_clock;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sampling counts outlive a test, so leftovers from one could drop entries of the next.
    ResetSampling();
    SetClock([this] { return now_; });
    SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    // Both hooks capture this, so they must be gone before the fixture object is destroyed.
    SetSink(nullptr);
    SetClock(nullptr);
    ResetSampling();
  }

  std::vector<json> Entries() const {
    std::vector<json> out;
    for (const auto& l : lines_) {
      // The first newline must also be the last character, which rules out a raw line break inside
      // a value.
      EXPECT_EQ(l.find('\n'), l.size() - 1) << "one line per entry: " << l;
      out.push_back(json::parse(l));
    }
    return out;
  }

  // 2025-12-17 09:00:00.123456 UTC
  system_clock::time_point now_ =
      system_clock::time_point(std::chrono::microseconds(1765962000123456LL));
  std::vector<std::string> lines_;
};

// Shows the written order because json is ordered_json here; plain nlohmann::json would sort the
// names.
std::vector<std::string> Keys(const json& entry) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : entry.items()) keys.push_back(k);
  return keys;
}

TEST_F(LogTest, WritesOneJSONObjectWithKeysInOrder) {
  // The Info call must stay directly below this statement, since its caller field is compared with
  // this number.
  int line = __LINE__ + 1;
  Info("server listening", {{"addr", ":8080"}, {"mode", "school"}, {"n", 3}, {"ok", true}});
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  const json& e = entries[0];
  EXPECT_EQ(Keys(e),
            (std::vector<std::string>{"level", "ts", "caller", "msg", "addr", "mode", "n", "ok"}));
  EXPECT_EQ(e["level"], "info");
  EXPECT_DOUBLE_EQ(e["ts"].get<double>(), 1765962000.123456);
  // The parsed number cannot show the digits as written, so the raw text is checked for six
  // decimals and no quotes.
  EXPECT_NE(lines_[0].find(R"("ts":1765962000.123456,)"), std::string::npos) << lines_[0];
  EXPECT_EQ(e["caller"], "platform/log/log_test.cpp:" + std::to_string(line));
  EXPECT_EQ(e["msg"], "server listening");
  EXPECT_EQ(e["addr"], ":8080");
  EXPECT_EQ(e["n"], 3);
  EXPECT_EQ(e["ok"], true);
}

TEST_F(LogTest, LevelsStackTracesAndOddText) {
  Debug("debug entry", {{"k", 1}});
  Warn("slow", {{"nested", json{{"a", 1}, {"b", json::array({1, "x"})}}}, {"none", nullptr}});
  Error("storage failed", {{"error", "postgres connect: refused"}});
  Info("bad \xff text", {{"bytes", "\xfe"}, {"quote", "a\"b\n"}});
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 3u);  // debug is never written

  EXPECT_EQ(entries[0]["level"], "warn");
  EXPECT_FALSE(entries[0].contains("stacktrace"));
  EXPECT_EQ(entries[0]["nested"].dump(), R"({"a":1,"b":[1,"x"]})");
  EXPECT_TRUE(entries[0]["none"].is_null());

  EXPECT_EQ(entries[1]["level"], "error");
  EXPECT_EQ(Keys(entries[1]).back(), "stacktrace");
  EXPECT_FALSE(entries[1]["stacktrace"].get<std::string>().empty());
  EXPECT_EQ(entries[1]["error"], "postgres connect: refused");

  EXPECT_EQ(entries[2]["msg"], "bad \xef\xbf\xbd text");  // malformed bytes replaced
  EXPECT_EQ(entries[2]["bytes"], "\xef\xbf\xbd");
  EXPECT_EQ(entries[2]["quote"], "a\"b\n");
  EXPECT_FALSE(entries[2].contains("stacktrace"));
}

TEST_F(LogTest, SamplesPerLevelAndMessageWithinOneSecond) {
  // Of these 350 entries 102 pass: the first 100, the 200th and the 300th. The 150 warnings stop
  // at 100, as their 200th is never reached.
  for (int i = 0; i < 350; ++i) Info("tick", {{"i", i}});
  for (int i = 0; i < 150; ++i) Warn("tick", {{"i", i}});  // another level counts apart
  for (int i = 0; i < 5; ++i) Info("other");               // another message counts apart
  now_ += std::chrono::milliseconds(999);
  Info("tick", {{"i", 350}});  // still the same second: 351st, dropped
  // The clock now equals the window's end exactly, and Admit counts that moment as a new window.
  now_ += std::chrono::milliseconds(1);
  Info("tick", {{"i", 351}});  // new window

  std::vector<int> info_ticks;
  int warn_ticks = 0, other = 0;
  for (const auto& e : Entries()) {
    if (e["msg"] == "other") {
      ++other;
    } else if (e["level"] == "warn") {
      ++warn_ticks;
    } else {
      info_ticks.push_back(e["i"].get<int>());
    }
  }
  // Entries 1-100 of the window, then the 200th and 300th, then the first of the next second.
  std::vector<int> want;
  for (int i = 0; i < 100; ++i) want.push_back(i);
  // i counts from 0, so the 200th entry carries 199.
  want.insert(want.end(), {199, 299, 351});
  EXPECT_EQ(info_ticks, want);
  EXPECT_EQ(warn_ticks, 100);
  EXPECT_EQ(other, 5);
}

TEST(LogFatalTest, WritesTheEntryThenExitsWithCode1) {
  EXPECT_EXIT(
      Fatal("load config", {{"error", "read config: open x.yaml: no such file"}}),
      ::testing::ExitedWithCode(1),
      R"(^\{"level":"fatal","ts":[0-9]+\.[0-9]{6},"caller":"platform/log/log_test.cpp:[0-9]+",)"
      R"("msg":"load config","error":"read config: open x.yaml: no such file",)"
      R"("stacktrace":".*"\}[[:space:]]*$)");
}

TEST(LogStderrTest, ConcurrentEntriesStayWholeLines) {
  char path[] = "/tmp/orvella-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // A copy of the real standard error, put back once the threads have finished.
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(dup2(fd, STDERR_FILENO), 0);

  constexpr int kThreads = 8, kPerThread = 60;
  const std::string big(3000, 'x');  // lines far longer than one pipe buffer chunk
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &big] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each thread has its own message and stays at 60 entries, under the 100 that sampling
        // lets through, so all 480 lines must arrive.
        Info("worker " + std::to_string(t), {{"i", i}, {"pad", big}});
      }
    });
  }
  for (auto& th : threads) th.join();

  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::string line;
  std::vector<int> seen(kThreads, 0);
  int count = 0;
  while (std::getline(in, line)) {
    json e = json::parse(line);  // throws on an interleaved line
    ++count;
    // "worker " is seven characters long, so the rest is the thread's number.
    ++seen[std::stoi(e["msg"].get<std::string>().substr(7))];
    EXPECT_EQ(e["pad"].get<std::string>().size(), big.size());
  }
  std::remove(path);
  EXPECT_EQ(count, kThreads * kPerThread);
  for (int n : seen) EXPECT_EQ(n, kPerThread);
}

}  // namespace
}  // namespace orvella::log
