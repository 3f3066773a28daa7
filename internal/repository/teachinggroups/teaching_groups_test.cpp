/*
 * Checks the grouping modes as pure functions and the stored groups, discussion and group voice
 * against a database. The grouping tests reduce drafts to Shape values and compare whole lists.
 * The store tests share a fixture that makes one lab and one running session per test, and some
 * write rows by direct SQL to reach states the functions would not produce themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/teachinggroups/auto_group.h"
#include "internal/repository/teachinggroups/session_group_discussion.h"
#include "internal/repository/teachinggroups/session_group_voice.h"
#include "internal/repository/teachinggroups/session_teaching_groups.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using Seats = std::vector<std::string>;

// name, colour and seats of each draft, for compact expectations.
struct Shape {
  std::string name;
  std::string color;
  Seats seats;
  // Needed by EXPECT_EQ; the fields are compared exactly, including the order of the seats.
  bool operator==(const Shape& o) const {
    return name == o.name && color == o.color && seats == o.seats;
  }
};
// Lets a failed expectation print the group readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Shape& s) {
  os << s.name << " " << s.color << " [";
  for (const auto& x : s.seats) os << x << ",";
  return os << "]";
}
std::vector<Shape> Shapes(const std::vector<TeachingGroupDraft>& ds) {
  std::vector<Shape> out;
  for (const auto& d : ds) out.push_back({d.name, d.color, d.seat_nos});
  return out;
}
// The same reduction for stored groups; it drops ids and sort_order, which tests check separately.
std::vector<Shape> Shapes(const std::vector<TeachingGroup>& gs) {
  std::vector<Shape> out;
  for (const auto& g : gs) out.push_back({g.name, g.color, g.seat_nos});
  return out;
}

TEST(AutoGrouping, Modes) {
  const Seats ten = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  // The cases leave out the random source, so none of them may use the random mode, whose result
  // would differ from run to run.
  struct Case {
    const char* what;
    Seats seats;
    int size;
    const char* mode;
    std::vector<Shape> want;
  } cases[] = {
      {"sequential 10 by 4",
       ten,
       4,
       "sequential",
       {{"第1组", "#409EFF", {"1", "2", "3", "4"}},
        {"第2组", "#67C23A", {"5", "6", "7", "8"}},
        {"第3组", "#E6A23C", {"9", "10"}}}},
      {"size 0 is 4, empty mode sequential",
       ten,
       0,
       " ",
       {{"第1组", "#409EFF", {"1", "2", "3", "4"}},
        {"第2组", "#67C23A", {"5", "6", "7", "8"}},
        {"第3组", "#E6A23C", {"9", "10"}}}},
      {"unknown mode is sequential",
       {"1", "2", "3"},
       -2,
       "rows",
       {{"第1组", "#409EFF", {"1", "2", "3"}}}},
      {"no seats", {}, 4, "sequential", {}},
      {"half split 5",
       {"1", "2", "3", "4", "5"},
       1,
       "half_split",
       {{"前半场", "#409EFF", {"1", "2", "3"}}, {"后半场", "#67C23A", {"4", "5"}}}},
      {"half split 1",
       {"1"},
       4,
       "half_split",
       {{"前半场", "#409EFF", {"1"}}, {"后半场", "#67C23A", {}}}},
      {"half split none", {}, 4, "half_split", {}},
      {"by row",
       {"1-1", "1-2", "1-3", "2-1", "2-2", "X"},
       2,
       " by_row ",
       {{"第1排-1", "#409EFF", {"1-1", "1-2"}},
        {"第1排-2", "#67C23A", {"1-3"}},
        {"第2排-3", "#E6A23C", {"2-1", "2-2"}},
        {"第1组", "#409EFF", {"X"}}}},
      {"by row over plain numbers is sequential",
       {"3", "1", "2"},
       2,
       "by_row",
       {{"第1组", "#409EFF", {"3", "1"}}, {"第2组", "#67C23A", {"2"}}}},
      {"by row text order within a row",
       {"1_2", "1_10"},
       1,
       "by_row",
       {{"第1排-1", "#409EFF", {"1_10"}}, {"第1排-2", "#67C23A", {"1_2"}}}},
      {"by row rows by value, as written",
       {"10-1", "03-1", "2-1", "B", "A"},
       4,
       "by_row",
       {{"第2排-1", "#409EFF", {"2-1"}},
        {"第3排-2", "#67C23A", {"03-1"}},
        {"第10排-3", "#E6A23C", {"10-1"}},
        {"第1组", "#409EFF", {"A", "B"}}}},
  };
  for (const auto& c : cases) {
    // The case's label is printed on failure, since the loop gives every case the same source
    // line.
    EXPECT_EQ(Shapes(AutoGenerateTeachingGroups(c.seats, c.size, c.mode)), c.want) << c.what;
  }
  // The ninth sequential group takes palette entry 0 again.
  Seats nine = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // Size 1 makes one group per seat, the shortest way to get past the eight colours: index 8 mod 8
  // is 0.
  auto ds = AutoGenerateTeachingGroups(nine, 1, "sequential");
  ASSERT_EQ(ds.size(), 9u);
  EXPECT_EQ(ds[8].name, "第9组");
  EXPECT_EQ(ds[8].color, "#409EFF");
}

TEST(AutoGrouping, RandomShufflesWithTheGivenSourceAndKeepsTheCallersList) {
  const Seats seats = {"1", "2", "3", "4", "5"};
  // A source that always picks index 0: Fisher–Yates from the end swaps each last slot with 0.
  std::vector<size_t> asked;
  // Records each n it is asked for, so the test can check the range of every draw as well as the
  // result.
  RandomIndex first = [&asked](size_t n) {
    asked.push_back(n);
    return size_t{0};
  };
  auto ds = AutoGenerateTeachingGroups(seats, 2, "random", first);
  // The draws run from 5 down to 2, as a single remaining slot needs none. Swapping with index 0
  // turns 1 2 3 4 5 into 5 2 3 4 1, then 4 2 3 5 1, 3 2 4 5 1 and 2 3 4 5 1, which is then cut by
  // 2.
  EXPECT_EQ(asked, (std::vector<size_t>{5, 4, 3, 2}));
  EXPECT_EQ(Shapes(ds), (std::vector<Shape>{{"第1组", "#409EFF", {"2", "3"}},
                                            {"第2组", "#67C23A", {"4", "5"}},
                                            {"第3组", "#E6A23C", {"1"}}}));
  EXPECT_EQ(seats, (Seats{"1", "2", "3", "4", "5"}));
  // The default source yields a permutation.
  auto rnd = AutoGenerateTeachingGroups(seats, 10, "random");
  ASSERT_EQ(rnd.size(), 1u);
  Seats got = rnd[0].seat_nos;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, seats);
}

class TeachingGroupStore : public testing::StoreSuite {
 protected:
  // The tables this suite touches, listed with the referring ones ahead of the sessions and labs
  // they hang on.
  TeachingGroupStore()
      : StoreSuite({"session_group_discussion_messages", "session_teaching_group_members",
                    "session_teaching_groups", "session_devices", "sessions", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    // The lab comes first because NewSession reads lab_.
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ = NewSession();
  }
  // Also called by tests that need a second session, to show that one session's groups stay apart
  // from another's.
  int64_t NewSession() const {
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, status) VALUES ($1, 'running') RETURNING id",
                  lab_)[0]
        .as<int64_t>();
  }
  void Seat(const std::string& seat_no) {
    // The counter gives each row its own device id, so two devices can sit at the same seat
    // number.
    pool().Exec("INSERT INTO session_devices (session_id, device_id, seat_no) VALUES ($1, $2, $3)",
                session_, "d" + std::to_string(++devices_), seat_no);
  }

  int64_t lab_ = 0;
  int64_t session_ = 0;
  int devices_ = 0;
};

TEST_F(TeachingGroupStore, ReplacementTrimsDefaultsAndPlacesEachSeatOnce) {
  // Nine drafts, so that the last one wraps round to the first colour; those not filled in below
  // have blank names and colours and no seats.
  std::vector<TeachingGroupDraft> drafts(9);
  // Of these five entries 07 and 08 survive: the blanks are skipped and the second 08 is a repeat.
  drafts[0] = {" 甲 ", " red ", {" 07 ", "08", "", "  ", "08"}};
  // 07 already belongs to the first draft once trimmed, so this group keeps 9 and 10, and the next
  // one, which asks for 07 alone, ends up empty but is still stored.
  drafts[1] = {"", "", {"07", "9", "10"}};
  drafts[2] = {"", "", {"07"}};
  auto stored = ReplaceTeachingGroups(store(), session_, drafts);
  ASSERT_EQ(stored.size(), 9u);
  EXPECT_EQ(Shapes(stored)[0], (Shape{"甲", "red", {"07", "08"}}));
  EXPECT_EQ(Shapes(stored)[1], (Shape{"第2组", "#67C23A", {"9", "10"}}));
  EXPECT_EQ(Shapes(stored)[2], (Shape{"第3组", "#E6A23C", {}}));
  EXPECT_EQ(Shapes(stored)[8], (Shape{"第9组", "#409EFF", {}}));
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_GT(stored[i].id, 0);
    EXPECT_EQ(stored[i].sort_order, static_cast<int>(i));
    EXPECT_EQ(stored[i].session_id, session_);
  }
  // Read back: the same groups, seats in text order.
  auto listed = ListTeachingGroups(store(), session_);
  ASSERT_EQ(listed.size(), 9u);
  EXPECT_EQ(listed[1].id, stored[1].id);
  // The replacement returned 9, 10 as given; reading back sorts as text, where "10" comes before
  // "9".
  EXPECT_EQ(listed[1].seat_nos, (Seats{"10", "9"}));
  EXPECT_EQ(GetTeachingGroup(store(), session_, stored[0].id).seat_nos, (Seats{"07", "08"}));
  // An empty group must be found and not reported as missing, which the LEFT JOIN provides.
  EXPECT_TRUE(GetTeachingGroup(store(), session_, stored[2].id).seat_nos.empty());

  // A group of another session, and an unknown one, are not found.
  const int64_t other = NewSession();
  auto theirs = ReplaceTeachingGroups(store(), other, {{"x", "", {"1"}}});
  // The id exists, but under the other session, so the lookup must check both.
  EXPECT_THROW(GetTeachingGroup(store(), session_, theirs[0].id), NotFound);
  EXPECT_THROW(GetTeachingGroup(store(), session_, 0), NotFound);

  // Messages of the old groups never block a replacement; an empty one removes every group.
  GroupDiscussionMessage m;
  m.session_id = session_;
  m.teaching_group_id = stored[0].id;
  m.content = "hi";
  // The message refers to a group that the next line removes.
  InsertGroupDiscussionMessage(store(), m);
  EXPECT_TRUE(ReplaceTeachingGroups(store(), session_, {}).empty());
  EXPECT_TRUE(ListTeachingGroups(store(), session_).empty());
  EXPECT_EQ(Count("session_teaching_group_members"), 1);  // the other session's
  EXPECT_EQ(ListTeachingGroups(store(), other).size(), 1u);
  // The unknown session must be noticed even though the draft itself is valid.
  EXPECT_THROW(ReplaceTeachingGroups(store(), 999999, {{"x", "", {}}}), NotFound);
}

// Four threads replace the same session's groups at once, over five rounds. Each thread gives its
// three groups its own name, so a mixed or doubled result shows up as a wrong count or as
// differing names; which thread wins is left open.
TEST_F(TeachingGroupStore, ConcurrentReplacementsEndWithOneSet) {
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> ts;
    for (int k = 0; k < 4; ++k) {
      // Takes k by value, because the loop changes it while the thread runs.
      ts.emplace_back([this, k] {
        std::vector<TeachingGroupDraft> drafts;
        for (int g = 0; g < 3; ++g) {
          // Seats differ between threads too: thread 2 uses 20, 21 and 22.
          drafts.push_back({"t" + std::to_string(k), "", {std::to_string(k * 10 + g)}});
        }
        ReplaceTeachingGroups(store(), session_, drafts);
      });
    }
    // The result is read after every replacement has finished; a joinable thread must also be
    // joined before it is destroyed.
    for (auto& t : ts) t.join();
    auto groups = ListTeachingGroups(store(), session_);
    ASSERT_EQ(groups.size(), 3u) << "round " << round;
    for (const auto& g : groups) EXPECT_EQ(g.name, groups[0].name);
  }
}

TEST_F(TeachingGroupStore, SessionSeatsAndTheGroupOfASeat) {
  // Covers a repeated seat, an empty one and a padded one; 07 sorts between 2 and 10 by value, and
  // A1 comes last.
  for (const char* s : {"10", "2", "2", "", " 07 ", "A1"}) Seat(s);
  EXPECT_EQ(ListSessionSeatNos(store(), session_), (Seats{"2", "07", "10", "A1"}));

  // 7 and 07 are put in different groups on purpose, so that exact and value matches can disagree.
  auto gs = ReplaceTeachingGroups(
      store(), session_, {{"a", "", {"7", "5"}}, {"b", "", {"07", "00"}}, {"c", "", {"x"}}});
  struct Case {
    const char* seat;
    int group;  // index in gs; -1 for none
  } cases[] = {
      {"07", 1},  // exact wins over a match by value in an earlier group
      {"7", 0},  {"007", 0}, {" 5 ", 0}, {"05", 0}, {"00", 1},
      {"0", -1}, {"x", 2},   {"X", -1},  {"", -1},  {"  ", -1},
  };
  for (const auto& c : cases) {
    if (c.group < 0) {
      EXPECT_THROW(GetTeachingGroupForSeat(store(), session_, c.seat), NotFound) << c.seat;
      continue;
    }
    TeachingGroup g = GetTeachingGroupForSeat(store(), session_, c.seat);
    EXPECT_EQ(g.id, gs[c.group].id) << c.seat;
    // The draft index equals the sort_order, so the same index works in the listed groups. The
    // comparison shows that the whole member list comes back, not just the seat asked for.
    EXPECT_EQ(g.seat_nos, ListTeachingGroups(store(), session_)[c.group].seat_nos) << c.seat;
  }
}

TEST_F(TeachingGroupStore, DiscussionPagesAndNames) {
  const int64_t group = ReplaceTeachingGroups(store(), session_, {{"a", "", {"1"}}})[0].id;
  // Created without a display name, so that listing must fall back to the user name.
  const int64_t user = pool()
                           .QueryRow(
                               "INSERT INTO users (username, password_hash, role)"
                               " VALUES ('t1', 'x', 'teacher') RETURNING id")[0]
                           .as<int64_t>();
  // Inserts m1 to m149 by SQL, leaving seat, role and actor to the column defaults; the message
  // stored next is the 150th.
  pool().Exec(
      "INSERT INTO session_group_discussion_messages (session_id, teaching_group_id, content)"
      " SELECT $1, $2, 'm' || g FROM generate_series(1, 149) g",
      session_, group);
  GroupDiscussionMessage t;
  t.session_id = session_;
  t.teaching_group_id = group;
  t.sender_role = " teacher ";
  t.actor_user_id = user;
  t.actor_name = "教师";
  t.seat_no = "  ";
  t.content = "  last  ";
  GroupDiscussionMessage stored = InsertGroupDiscussionMessage(store(), t);
  EXPECT_EQ(stored.content, "last");
  EXPECT_EQ(stored.sender_role, "teacher");
  EXPECT_EQ(stored.seat_no, "");
  // The insert hands back the caller's name, while the listing below reads t1 from the users
  // table.
  EXPECT_EQ(stored.actor_name, "教师");
  // Blank after trimming; had it been stored, the last id checked below would be a different one.
  t.content = " \t ";
  EXPECT_THROW(InsertGroupDiscussionMessage(store(), t), DiscussionContentRequired);

  auto last = ListGroupDiscussionMessages(store(), session_, group, 0, 100);
  ASSERT_EQ(last.size(), 100u);
  // The newest 100 of 150 messages begin at the 51st and still come oldest first.
  EXPECT_EQ(last.front().content, "m51");
  EXPECT_EQ(last.back().id, stored.id);
  EXPECT_EQ(last.back().actor_name, "t1");  // no display name: the user name
  EXPECT_EQ(last.back().actor_user_id, user);
  EXPECT_EQ(last.front().actor_name, "");
  EXPECT_EQ(last.front().sender_role, "student");
  // Index 0 is m51, so index 69 is m120.
  const int64_t m120 = last[69].id;
  // A limit of 0 falls back to 100, enough for the 30 that follow: m121 to m149 and the last one.
  auto after = ListGroupDiscussionMessages(store(), session_, group, m120, 0);
  ASSERT_EQ(after.size(), 30u);
  EXPECT_EQ(after.front().content, "m121");
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));
  // Too high a limit also becomes 100; it is not cut to 200.
  EXPECT_EQ(ListGroupDiscussionMessages(store(), session_, group, 0, 500).size(), 100u);
  // An unknown group gives an empty list, not an error.
  EXPECT_TRUE(ListGroupDiscussionMessages(store(), session_, group + 1, 0, 10).empty());
}

TEST_F(TeachingGroupStore, GroupVoiceDocument) {
  // A new session has no document and reads as off, whereas an unknown session throws.
  EXPECT_FALSE(GetSessionGroupVoice(store(), session_));
  EXPECT_THROW(GetSessionGroupVoice(store(), 999999), NotFound);
  groupvoice::State s;
  s.active = true;
  s.mode = "intercom";
  s.target_seat_nos = {"07", "08"};
  s.speaker_seat_no = "07";
  s.session_id = 12345;  // replaced by the session's
  SaveSessionGroupVoice(store(), session_, s);
  auto got = GetSessionGroupVoice(store(), session_);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->session_id, session_);
  // Both seats are targets, yet in this state the speaker's seat matches and 08 does not.
  EXPECT_TRUE(GetSessionGroupVoiceForSeat(store(), session_, "07"));
  EXPECT_FALSE(GetSessionGroupVoiceForSeat(store(), session_, "08"));
  // Saving an active state has to find a row to change.
  EXPECT_THROW(SaveSessionGroupVoice(store(), 999999, s), NotFound);
  // The rest of the state stays filled in, so the flag alone turns it off.
  s.active = false;
  SaveSessionGroupVoice(store(), session_, s);
  EXPECT_FALSE(GetSessionGroupVoice(store(), session_));
  // Written by SQL, because the save function clears the column instead of storing these texts.
  for (const char* raw : {"", "null"}) {
    pool().Exec("UPDATE sessions SET group_voice = $2 WHERE id = $1", session_, std::string(raw));
    EXPECT_FALSE(GetSessionGroupVoice(store(), session_)) << raw;
  }
  // Valid JSON, but an array and not a state, so parsing must fail instead of reading as off. The
  // test does not fix the type of the error.
  pool().Exec("UPDATE sessions SET group_voice = '[1]' WHERE id = $1", session_);
  EXPECT_ANY_THROW(GetSessionGroupVoice(store(), session_));
}

}  // namespace
}  // namespace orvella::repository
