/*
 * Checks the assignment builder for its four modes, its refusals and its eligibility rules,
 * without a database. Room collects submissions and terminals, and its Build replaces the random
 * shuffle with a fixed order, so expected pairs can be written out exactly. Pairs condenses the
 * resulting records into short strings for comparison, and Error turns a refusal into its text.
 * One test bypasses Build to run the clock-seeded shuffle and therefore checks just the number of
 * assignments.
 */
#include "internal/repository/peerreview/assignment_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace orvella::repository {
namespace {

// A session's submissions and terminals, and a fixed "shuffle".
struct Room {
  std::vector<Submission> subs;
  std::vector<SessionDevice> devices;
  std::vector<std::string> order;  // the shuffled order to impose

  void Seat(const std::string& seat, const std::string& status = "submitted", bool file = true) {
    Submission s;
    // IDs count up from 100 in the order of the calls, so the third seat added has submission 102.
    s.id = static_cast<int64_t>(subs.size()) + 100;
    s.seat_no = seat;
    s.device_id = "dev-" + seat;
    s.status = status;
    if (file) s.files.push_back(SubmissionFile{.file_role = "answer_card"});
    subs.push_back(std::move(s));
  }
  void Terminal(const std::string& seat, const std::string& id = "") {
    SessionDevice d;
    d.seat_no = seat;
    // Without an explicit ID the terminal gets the device ID that Seat gives the same seat.
    // Calling this twice for one seat therefore makes two rows of one device.
    d.device_id = id.empty() ? "dev-" + seat : id;
    devices.push_back(std::move(d));
  }
  std::vector<PeerReviewAssignment> Build(PeerReviewTask task, PeerReviewBuildInput in = {}) const {
    // Fixed IDs that differ from each other, so a mix-up of task and session in the result would
    // show.
    task.id = 7;
    task.session_id = 3;
    // task is this function's own copy and outlives the build, so pointing to it is fine. Any
    // pointers set in the given input are overwritten here.
    in.task = &task;
    in.submissions = &subs;
    in.devices = &devices;
    const std::vector<std::string> fixed = order;
    // The given seats in the order of `order` (seats it does not name last).
    return BuildPeerReviewAssignments(in, [fixed](std::vector<std::string>& seats) {
      auto rank = [&fixed](const std::string& seat) {
        // A seat missing from the order gets the rank fixed.size(), behind all the named ones; the
        // stable sort leaves such seats in their incoming order.
        return std::find(fixed.begin(), fixed.end(), seat) - fixed.begin();
      };
      std::stable_sort(
          seats.begin(), seats.end(),
          [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    });
  }
  std::string Error(PeerReviewTask task, PeerReviewBuildInput in = {}) const {
    try {
      Build(std::move(task), std::move(in));
    } catch (const PeerReviewBuildError& e) {
      return e.what();
    }
    // An empty string means that nothing was thrown, so a refusal case that unexpectedly succeeds
    // fails its comparison.
    return "";
  }
};

PeerReviewTask Task(const std::string& mode, int per_reviewer = 1, bool anonymous = false) {
  PeerReviewTask t;
  t.assignment_mode = mode;
  t.assignments_per_reviewer = per_reviewer;
  t.anonymous = anonymous;
  return t;
}

// "reviewer>target:label" of each assignment.
std::vector<std::string> Pairs(const std::vector<PeerReviewAssignment>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) {
    out.push_back(a.reviewer_seat_no + ">" + a.target_seat_no + ":" + a.display_target_label);
  }
  return out;
}

Room FourSeats() {
  Room r;
  for (const char* s : {"01", "02", "03", "04"}) {
    r.Seat(s);
    r.Terminal(s);
  }
  // Deliberately different from the sorted seat order, so a builder that ignored the shuffle would
  // give other pairs.
  r.order = {"03", "01", "04", "02"};
  return r;
}

TEST(PeerReviewBuild, RandomWalksOneShuffledOrder) {
  const Room r = FourSeats();
  auto list = r.Build(Task("random", 1, true));
  // 03 comes first and goes to everyone but seat 03 itself, which moves on to 01. The labels count
  // assignments across the whole task, so the same target appears under different numbers.
  EXPECT_EQ(Pairs(list), (std::vector<std::string>{"01>03:同伴-1", "02>03:同伴-2", "03>01:同伴-3",
                                                   "04>03:同伴-4"}));
  EXPECT_EQ(list[0].task_id, 7);
  EXPECT_EQ(list[0].session_id, 3);
  EXPECT_EQ(list[0].reviewer_device_id, "dev-01");
  EXPECT_EQ(list[0].target_submission_id, 102);
  EXPECT_EQ(list[0].status, "pending");

  // Each reviewer takes the first two of 03, 01, 04, 02 that are not its own seat: 02 gets 03 and
  // 01, while 03 gets 01 and 04.
  EXPECT_EQ(Pairs(r.Build(Task("random", 2))),
            (std::vector<std::string>{"01>03:03", "01>04:04", "02>03:03", "02>01:01", "03>01:01",
                                      "03>04:04", "04>03:03", "04>01:01"}));
  // N of 0 or less reads as 1; N above the seats gives every other seat.
  EXPECT_EQ(r.Build(Task("random", 0)).size(), 4u);
  // Four reviewers with three other seats each make 12.
  EXPECT_EQ(r.Build(Task("random", 9)).size(), 12u);
}

TEST(PeerReviewBuild, TheClockShuffleKeepsEverySeat) {
  Room r = FourSeats();
  PeerReviewTask t = Task("random", 9);
  t.id = 1;
  PeerReviewBuildInput in;
  in.task = &t;
  in.submissions = &r.subs;
  in.devices = &r.devices;
  // nullptr becomes an empty std::function, which selects the time-seeded shuffle. As N = 9
  // exceeds the three other seats, the total is 12 in whatever order the seats fall.
  EXPECT_EQ(BuildPeerReviewAssignments(in, nullptr).size(), 12u);
}

TEST(PeerReviewBuild, Refusals) {
  struct Case {
    const char* name;
    Room room;
    PeerReviewTask task;
    PeerReviewBuildInput in;
    std::string want;
  };
  Room alone;
  alone.Seat("01");
  alone.Terminal("01");
  // The one submission has no file, so no target is eligible although two terminals are present.
  Room no_work;
  no_work.Terminal("01");
  no_work.Terminal("02");
  no_work.Seat("01", "submitted", false);
  Room crowd_only_target;
  crowd_only_target.Seat("01");
  crowd_only_target.Terminal("01");
  const Room four = FourSeats();

  PeerReviewBuildInput only_missing;
  only_missing.target_seats = {"09"};
  PeerReviewBuildInput two_targets;
  two_targets.target_seats = {"01", "02"};
  PeerReviewBuildInput target01;
  target01.target_seats = {"01"};
  PeerReviewBuildInput pairs_bad;
  // The first pair names the same seat twice; the second has a target that is empty once trimmed.
  // Both problems must appear in the order of the pairs.
  pairs_bad.manual_pairs = {{"01", "01"}, {"02", " "}};
  PeerReviewBuildInput pairs_missing;
  // Seat 09 fails as a reviewer without a terminal, and seat 08 as a target without work, which
  // covers both lookups of the manual mode.
  pairs_missing.manual_pairs = {{"09", "01"}, {"01", "08"}};

  std::vector<Case> cases = {
      {"own seat only", alone, Task("random"), {}, "could not assign any peer review pairs"},
      {"no eligible work", no_work, Task("random"), {}, "not enough seats for peer review"},
      {"targets without work", four, Task("random"), only_missing,
       "not enough seats for peer review"},
      {"group without lists",
       four,
       Task("group"),
       {},
       "group mode requires reviewer_seat_nos or target_seat_nos"},
      {"crowd two targets", four, Task("crowd"), two_targets, "请指定一名被评学生"},
      {"crowd no target", four, Task("crowd"), {}, "请指定一名被评学生"},
      {"crowd target without file", no_work, Task("crowd"), target01,
       "座位 01 没有可下发的练习（需已提交，且包含答题卡或视频）"},
      {"crowd only the target's terminal", crowd_only_target, Task("crowd"), target01,
       "请至少选择一台评阅终端"},
      {"manual problems", four, Task("manual"), pairs_bad, "座位 01 不能评自己；有座位对未填完整"},
      {"manual unknown seats", four, Task("manual"), pairs_missing,
       "评阅座位 09 未在线或未绑定终端；被评座位 08 没有可评练习（需已提交，且含答题卡或视频）"},
      {"manual no pairs", four, Task("manual"), {}, "没有有效的手动座位对"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.room.Error(c.task, c.in), c.want) << c.name;
  }
}

TEST(PeerReviewBuild, SeatListsLimitBothSides) {
  const Room r = FourSeats();
  PeerReviewBuildInput in;
  in.reviewer_seats = {"02"};
  in.target_seats = {"04", "01"};
  // The targets follow the imposed order, not the order of the list: 01 stands before 04 in 03,
  // 01, 04, 02. N = 5 is more than the two seats allowed, so both are taken.
  EXPECT_EQ(Pairs(r.Build(Task("group", 5), in)),
            (std::vector<std::string>{"02>01:01", "02>04:04"}));
  // Random with both lists empty uses every terminal and every eligible seat.
  EXPECT_EQ(r.Build(Task("random")).size(), 4u);
}

TEST(PeerReviewBuild, CrowdGivesEveryOtherTerminalTheOneTarget) {
  Room r = FourSeats();
  r.Terminal("02");  // a second row of the same terminal is skipped
  // A terminal with a device ID but no seat is skipped as well. N = 3 below changes nothing in
  // this mode.
  r.Terminal("", "dev-nowhere");
  PeerReviewBuildInput in;
  in.target_seats = {"03"};
  EXPECT_EQ(Pairs(r.Build(Task("crowd", 3, true), in)),
            (std::vector<std::string>{"01>03:同伴-1", "02>03:同伴-1", "04>03:同伴-1"}));
}

TEST(PeerReviewBuild, ManualMakesTheValidPairs) {
  const Room r = FourSeats();
  PeerReviewBuildInput in;
  // The spaces around 01 are trimmed, the pair of a seat with itself is dropped without an error
  // because others are valid, and the repeated pair stays. The dropped pair uses up no label, so
  // the numbers are 1 and 2.
  in.manual_pairs = {{" 01 ", "02"}, {"01", "01"}, {"01", "02"}};
  EXPECT_EQ(Pairs(r.Build(Task("manual", 1, true), in)),
            (std::vector<std::string>{"01>02:同伴-1", "01>02:同伴-2"}));
}

TEST(PeerReviewBuild, EligibleSubmissions) {
  Room r;
  // Seat 01 has a file but is still uploading, so it depends on require_submitted; seat 02 has no
  // file and is ineligible either way. Seat 02 still reviews, since a reviewer needs no work of
  // its own.
  r.Seat("01", "uploading");
  r.Seat("02", "uploading", false);
  r.Seat("03");
  r.Seat("03", "reviewed");  // listed later: the target of seat 03
  r.Terminal("01");
  r.Terminal("02");
  PeerReviewBuildInput in;
  in.require_submitted = false;
  in.reviewer_seats = {"02"};
  r.order = {"01", "03"};
  auto list = r.Build(Task("random", 5), in);
  EXPECT_EQ(Pairs(list), (std::vector<std::string>{"02>01:01", "02>03:03"}));
  // Seat 03 was added third and fourth, as 102 and 103, and the later one wins.
  EXPECT_EQ(list[1].target_submission_id, 103);
  in.require_submitted = true;
  r.order = {"03"};
  // With the status required, the uploading work of seat 01 drops out and 03 is the one target
  // left.
  EXPECT_EQ(Pairs(r.Build(Task("random", 5), in)), (std::vector<std::string>{"02>03:03"}));
}

}  // namespace
}  // namespace orvella::repository
