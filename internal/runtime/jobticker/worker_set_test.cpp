#include "internal/runtime/jobticker/worker_set.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/jobticker/testing_clock.h"
#include "internal/runtime/jobticker/ticker.h"
#include "platform/log/log.h"

namespace orvella::jobticker {
namespace {

using std::chrono::seconds;

// Writes "start <name>" and "stop <name>" into a shared journal; Start or Stop may throw.
class Probe : public Worker {
 public:
  Probe(std::string name, std::vector<std::string>& journal, bool start_throws = false,
        bool stop_throws = false)
      : name_(std::move(name)),
        journal_(journal),
        start_throws_(start_throws),
        stop_throws_(stop_throws) {}
  void Start() override {
    if (start_throws_) throw std::runtime_error(name_ + " cannot start");
    journal_.push_back("start " + name_);
  }
  void Stop() override {
    journal_.push_back("stop " + name_);
    if (stop_throws_) throw std::runtime_error(name_ + " stuck");
  }

 private:
  const std::string name_;
  std::vector<std::string>& journal_;
  const bool start_throws_;
  const bool stop_throws_;
};

// Start in the order of Add, Stop in the reverse one, each once: a second Stop and the
// destructor do nothing more; a worker added running is stopped without being started.
TEST(WorkerSet, StartsInOrderAndStopsOnceInReverse) {
  std::vector<std::string> journal;
  {
    WorkerSet set;
    set.AddRunning("clock", std::make_unique<Probe>("clock", journal));
    set.Add("a", std::make_unique<Probe>("a", journal));
    set.Add("b", std::make_unique<Probe>("b", journal));
    set.Add("c", std::make_unique<Probe>("c", journal));
    EXPECT_TRUE(journal.empty());
    set.Start();
    EXPECT_EQ(journal, (std::vector<std::string>{"start a", "start b", "start c"}));
    EXPECT_THROW(set.Add("late", std::make_unique<Probe>("late", journal)), std::logic_error);
    EXPECT_THROW(set.Start(), std::logic_error);
    journal.clear();
    set.Stop();
    set.Stop();
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"stop c", "stop b", "stop a", "stop clock"}));
}

// The paths on which the set goes without a Stop of its own: never started (only the worker
// added running runs) and started (the destructor stops what runs).
TEST(WorkerSet, TheDestructorStopsWhatRuns) {
  struct Case {
    const char* name;
    bool start;
    std::vector<std::string> stops;
  };
  const std::vector<Case> cases = {
      {"never started", false, {"stop clock"}},
      {"started", true, {"stop b", "stop a", "stop clock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> journal;
    {
      WorkerSet set;
      set.AddRunning("clock", std::make_unique<Probe>("clock", journal));
      set.Add("a", std::make_unique<Probe>("a", journal));
      set.Add("b", std::make_unique<Probe>("b", journal));
      if (c.start) set.Start();
      journal.clear();
    }
    EXPECT_EQ(journal, c.stops);
  }
}

// A worker whose Start throws: the workers started before it stop (in reverse order, with the
// one added running), it is not stopped, the later ones never start, the error goes on, and
// the set stays stopped.
TEST(WorkerSet, AFailedStartStopsTheWorkersStartedBefore) {
  std::vector<std::string> journal;
  WorkerSet set;
  set.AddRunning("clock", std::make_unique<Probe>("clock", journal));
  set.Add("a", std::make_unique<Probe>("a", journal));
  set.Add("b", std::make_unique<Probe>("b", journal));
  set.Add("broken", std::make_unique<Probe>("broken", journal, /*start_throws=*/true));
  set.Add("d", std::make_unique<Probe>("d", journal));
  try {
    set.Start();
    FAIL() << "Start did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "broken cannot start");
  }
  EXPECT_EQ(journal,
            (std::vector<std::string>{"start a", "start b", "stop b", "stop a", "stop clock"}));
  journal.clear();
  set.Stop();
  EXPECT_THROW(set.Start(), std::logic_error);
  EXPECT_TRUE(journal.empty());
}

// A worker whose Stop throws is logged by name; the workers before it still stop.
TEST(WorkerSet, AFailedStopIsLoggedAndTheOthersStillStop) {
  std::vector<std::string> journal;
  std::vector<std::string> lines;
  WorkerSet set;
  set.Add("a", std::make_unique<Probe>("a", journal));
  set.Add("outbox", std::make_unique<Probe>("outbox", journal, false, /*stop_throws=*/true));
  set.Start();
  log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
  set.Stop();
  log::SetSink({});
  EXPECT_EQ(journal,
            (std::vector<std::string>{"start a", "start outbox", "stop outbox", "stop a"}));
  ASSERT_EQ(lines.size(), 1u);
  const nlohmann::json entry = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(entry["msg"], "worker stop failed");
  EXPECT_EQ(entry["worker"], "outbox");
  EXPECT_EQ(entry["error"], "outbox stuck");
}

// The adapters: a launched ticker ticks only between Start and Stop, one left off by its
// start function (null) is skipped, and two calls run as the set's Start and Stop.
TEST(WorkerSet, LaunchedTickersAndCalls) {
  FakeClock clock;
  int ticks = 0;
  std::vector<std::string> journal;
  WorkerSet set;
  set.Add("ticks", Launched([&] {
            return std::make_unique<Ticker>("ticks", clock, Schedule{.interval = seconds(10)},
                                            [&] { ++ticks; });
          }));
  set.Add("off", Launched([]() -> std::unique_ptr<Ticker> { return nullptr; }));
  set.Add("calls", std::make_unique<Calls>([&] { journal.push_back("start calls"); },
                                           [&] { journal.push_back("stop calls"); }));
  clock.Advance(seconds(30));
  EXPECT_EQ(ticks, 0);
  set.Start();
  clock.Advance(seconds(30));
  EXPECT_EQ(ticks, 3);
  set.Stop();
  clock.Advance(seconds(30));
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(journal, (std::vector<std::string>{"start calls", "stop calls"}));
}

}  // namespace
}  // namespace orvella::jobticker
