/*
 * Checks the text helpers (masking and name matching) with tables of cases, and the resolve
 * functions by writing identities and reading the rows back. The fixture tests cover four ways in:
 * a single profile, a profile inside a caller's transaction, a batch, and several threads at once.
 * They share one card number in different spellings, so a failure to normalise shows up as a
 * second row or a different ID. Row counts are compared exactly, so these tests need
 * student_identities to be empty when they start.
 */
#include "internal/repository/roster/student_identities.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "internal/repository/core/errors.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::StoreSuite;

constexpr const char* kCard = "11010519491231002X";

class StudentIdentities : public StoreSuite {
 protected:
  StudentIdentities() : StoreSuite({"exam_candidates", "exam_tasks", "student_identities"}) {}

  static pg::Pool& Pool() { return pool(); }

  int64_t IdentityCount() { return Count("student_identities"); }
};

TEST(MaskIDCard, ShowsFourAndFourOfLongNumbers) {
  // The 9-character number is the shortest that gets masked, and its result is longer than the
  // input because eight asterisks stand for the one hidden digit. Length is measured after
  // normalising: "12-34" is shown as "1234".
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"11010519491231002x", "1101********002X"},
      {" 1101-0519 491231002X ", "1101********002X"},
      {"123456789", "1234********6789"},
      {"12345678", "12345678"},
      {"12-34", "1234"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskIDCard(c.in), c.want) << c.in;
}

TEST(StudentNames, MatchRule) {
  const struct {
    const char* stored;
    const char* given;
    bool match;
  } cases[] = {
      {"张三", " 张三\u3000", true},  // surrounding (also ideographic) blanks
      {"张 三", "张三", true},        // inner blanks
      {"Li Lei", "lilei", true},      // case and blanks
      {"ÉMILE", "émile", true},       // Unicode case folding
      {"张三", "张四", false},
      {"Li Lei", "Li", false},  // no partial names
      {"", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StudentNamesMatch(c.stored, c.given), c.match) << c.stored << " / " << c.given;
  }
  // Tab, no-break space and trailing blank all go, including the ones between letters, which
  // trimming alone would leave.
  EXPECT_EQ(NormalizeStudentName(" a\tb\u00A0c "), "abc");
}

TEST_F(StudentIdentities, ResolveCreatesOnceAndRefreshesOnlyGivenFields) {
  StudentIdentityProfile p;
  // Normalises to kCard: the dash and the blanks are dropped and the x is upper-cased. The lookup
  // by kCard further down depends on this.
  p.id_card_no = "  110105-19491231 002x ";
  p.name = " 张三 ";
  p.home_school_name = "一中";
  p.grade = "G8";
  const int64_t id = ResolveOrCreateStudentIdentity(store(), p);
  ASSERT_GT(id, 0);

  StudentIdentity s = GetStudentIdentity(store(), id);
  EXPECT_EQ(s.id_card_no, "110105-19491231 002x");  // trimmed, otherwise as given
  EXPECT_EQ(s.name, "张三");
  EXPECT_EQ(s.home_school_name, "一中");
  EXPECT_EQ(FindStudentIdentityByIDCardNorm(store(), kCard).id, id);

  // Another form of the same number: same identity; empty fields keep, given ones overwrite.
  StudentIdentityProfile q;
  q.id_card_no = kCard;
  q.name = "张三丰";
  // Empty just like home_school_name, which q leaves unset; both stored values must survive, while
  // name and class_name are replaced.
  q.grade = "";
  q.class_name = "3班";
  EXPECT_EQ(ResolveOrCreateStudentIdentity(store(), q), id);
  s = GetStudentIdentity(store(), id);
  EXPECT_EQ(s.name, "张三丰");
  EXPECT_EQ(s.home_school_name, "一中");
  EXPECT_EQ(s.grade, "G8");
  EXPECT_EQ(s.class_name, "3班");
  EXPECT_EQ(s.id_card_no, "110105-19491231 002x");  // never changes
  EXPECT_EQ(IdentityCount(), 1);

  // No usable number: no identity.
  StudentIdentityProfile none;
  // Holds neither a digit nor an X, so nothing is left after normalising and the result is 0
  // instead of a row with an empty key.
  none.id_card_no = " -- ";
  none.name = "无号";
  EXPECT_EQ(ResolveOrCreateStudentIdentity(store(), none), 0);
  EXPECT_EQ(IdentityCount(), 1);

  EXPECT_THROW(GetStudentIdentity(store(), id + 100), NotFound);
  EXPECT_THROW(FindStudentIdentityByIDCardNorm(store(), "123"), NotFound);
}

TEST_F(StudentIdentities, ResolveInsideTransactionIsUndoneWithIt) {
  StudentIdentityProfile p;
  p.id_card_no = kCard;
  p.name = "张三";
  // The ID is already valid inside the transaction; the exception then leaves WithTx and takes the
  // new row with it, so the count is back to 0.
  EXPECT_THROW(Pool().WithTx([&](pg::Work& tx) {
    EXPECT_GT(ResolveOrCreateStudentIdentity(tx, p), 0);
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  EXPECT_EQ(IdentityCount(), 0);

  const int64_t id = ResolveOrCreateStudentIdentity(store(), p);
  // The row exists by now, so this covers the update path: the rename is undone by the first
  // transaction and kept by the second, which returns normally.
  p.name = "李四";
  EXPECT_THROW(Pool().WithTx([&](pg::Work& tx) {
    EXPECT_EQ(ResolveOrCreateStudentIdentity(tx, p), id);
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  EXPECT_EQ(GetStudentIdentity(store(), id).name, "张三");

  const int64_t committed =
      Pool().WithTx([&](pg::Work& tx) { return ResolveOrCreateStudentIdentity(tx, p); });
  EXPECT_EQ(committed, id);
  EXPECT_EQ(GetStudentIdentity(store(), id).name, "李四");
}

TEST_F(StudentIdentities, ManyProfilesResolveInTheirOrderInOneGo) {
  StudentIdentityProfile stored;
  stored.id_card_no = kCard;
  stored.name = "张三";
  stored.grade = "G8";
  const int64_t zhang = ResolveOrCreateStudentIdentity(store(), stored);

  auto profile = [](const std::string& card, const std::string& name) {
    StudentIdentityProfile p;
    p.id_card_no = card;
    p.name = name;
    return p;
  };
  // A new number given twice (its last profile stands), no number, the stored one in another
  // form with a new name.
  const std::vector<StudentIdentityProfile> profiles = {
      profile("110101200801010027", "李四"), profile("", "无号"),
      profile("11010519491231002x", "张三丰"), profile("1101 0120 0801 0100 27", "李四儿")};
  const std::vector<int64_t> ids =
      Pool().WithTx([&](pg::Work& tx) { return ResolveOrCreateStudentIdentities(tx, profiles); });
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_GT(ids[0], 0);
  EXPECT_NE(ids[0], zhang);
  // Positions match the input: the repeated new number gives the same ID at 0 and 3, the empty
  // number gives 0, and the third profile finds the stored row.
  EXPECT_EQ(ids, std::vector<int64_t>({ids[0], 0, zhang, ids[0]}));
  EXPECT_EQ(IdentityCount(), 2);
  EXPECT_EQ(GetStudentIdentity(store(), ids[0]).name, "李四儿");
  // For a number that is new in the batch, the last profile supplies the spelling as well as the
  // name. A row that was already stored keeps its first spelling.
  EXPECT_EQ(GetStudentIdentity(store(), ids[0]).id_card_no, "1101 0120 0801 0100 27");
  EXPECT_EQ(GetStudentIdentity(store(), zhang).name, "张三丰");
  EXPECT_EQ(GetStudentIdentity(store(), zhang).grade, "G8");

  EXPECT_EQ(ResolveOrCreateStudentIdentities(store(), {profile(" - ", "无号")}),
            std::vector<int64_t>({0}));
}

TEST_F(StudentIdentities, ConcurrentCreatorsShareOneRow) {
  constexpr int kThreads = 8;
  std::vector<int64_t> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Odd and even threads use different spellings of one number, and threads 0, 3 and 6 go
    // through a transaction while the others use the pool, so both overloads compete for the same
    // row. Each thread writes its own element of ids, which needs no lock because the vector is
    // not resized and is read after the joins.
    threads.emplace_back([&, i] {
      StudentIdentityProfile p;
      p.id_card_no = i % 2 ? kCard : "11010519491231002x";
      p.name = "张三";
      if (i % 3 == 0) {
        ids[i] = Pool().WithTx([&](pg::Work& tx) { return ResolveOrCreateStudentIdentity(tx, p); });
      } else {
        ids[i] = ResolveOrCreateStudentIdentity(store(), p);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(IdentityCount(), 1);
  for (int64_t id : ids) EXPECT_EQ(id, ids[0]);
}

}  // namespace
}  // namespace orvella::repository
