/*
 * Runs the ID-card rules of exam candidates against real tables: uniqueness within a task, the
 * link from a candidate to its student identity, and the login that creates or finds that
 * identity. Tests insert candidates by SQL with the number spelled in various ways, call the
 * repository functions, then read the link column or count rows to see what was stored.
 */
#include "internal/repository/examplanning/student_login.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::StoreSuite;

// The normalised spelling: no blanks and a capital X. Rows below store it with blanks or a small
// x, so a match shows that both sides are normalised.
constexpr const char* kCard = "11010519491231002X";

class CandidateIdentities : public StoreSuite {
 protected:
  CandidateIdentities() : StoreSuite({"exam_candidates", "exam_tasks", "student_identities"}) {}

  static pg::Pool& Pool() { return pool(); }

  int64_t Task(const std::string& name) {
    return Pool()
        .QueryRow("INSERT INTO exam_tasks (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  // A candidate changed `age_minutes` ago.
  int64_t Candidate(int64_t task, const std::string& card, const std::string& name,
                    int age_minutes = 0, const std::string& school = "") {
    return Pool()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, id_card_no, name, home_school_name,"
            " grade, updated_at) VALUES ($1, $2, $3, $4, 'G8', now() - make_interval(mins => $5))"
            " RETURNING id",
            task, card, name, school, age_minutes)[0]
        .as<int64_t>();
  }
  // Empty when the column is NULL, which lets a test tell an unlinked candidate from a linked one.
  std::optional<int64_t> LinkOf(int64_t candidate) {
    auto f = Pool().QueryRow("SELECT student_identity_id FROM exam_candidates WHERE id = $1",
                             candidate)[0];
    if (f.is_null()) return std::nullopt;
    return f.as<int64_t>();
  }
  // Counts the whole table, so the exact numbers expected below hold only if a test starts with no
  // identities.
  int64_t IdentityCount() { return Count("student_identities"); }
};

TEST_F(CandidateIdentities, UniqueNumberWithinExamTask) {
  const int64_t task = Task("期中");
  const int64_t other_task = Task("期末");
  const int64_t cand = Candidate(task, "110105 19491231002x", "张三");

  // The last argument is the candidate to leave out of the check; 0 leaves out none, so the row
  // just inserted counts as a duplicate.
  EXPECT_THROW(AssertUniqueIDCardInExamTask(store(), task, kCard, 0), IDCardNoExistsInTask);
  // The candidate itself is left out when it is corrected.
  EXPECT_NO_THROW(AssertUniqueIDCardInExamTask(store(), task, kCard, cand));
  // The same number may be used again in another task, and an empty number is never a duplicate.
  EXPECT_NO_THROW(AssertUniqueIDCardInExamTask(store(), other_task, kCard, 0));
  EXPECT_NO_THROW(AssertUniqueIDCardInExamTask(store(), task, "", 0));
  // The check also accepts an open transaction and must refuse in the same way there.
  Pool().WithTx([&](pg::Work& tx) {
    EXPECT_THROW(AssertUniqueIDCardInExamTask(tx, task, kCard, 0), IDCardNoExistsInTask);
  });
  // EXPECT_THROW above covers only the type, so the message is compared separately.
  try {
    AssertUniqueIDCardInExamTask(store(), task, kCard, 0);
  } catch (const IDCardNoExistsInTask& e) {
    EXPECT_STREQ(e.what(), "id_card_no already exists in this exam task");
  }
}

TEST_F(CandidateIdentities, LinkCandidateSetsAndClearsItsIdentity) {
  const int64_t task = Task("期中");
  const int64_t cand = Candidate(task, "11010519491231002x", "张三", 0, "一中");
  LinkExamCandidateToIdentity(store(), cand);
  ASSERT_TRUE(LinkOf(cand));
  StudentIdentity s = GetStudentIdentity(store(), *LinkOf(cand));
  EXPECT_EQ(s.name, "张三");
  EXPECT_EQ(s.home_school_name, "一中");
  EXPECT_EQ(s.grade, "G8");

  // A corrected number that is no longer usable clears the link.
  Pool().Exec("UPDATE exam_candidates SET id_card_no = 'n/a' WHERE id = $1", cand);
  // 'n/a' has no digit and no X, so nothing is left of it after normalising; this call also covers
  // the transaction form.
  Pool().WithTx([&](pg::Work& tx) { LinkExamCandidateToIdentity(tx, cand); });
  EXPECT_FALSE(LinkOf(cand));

  EXPECT_THROW(LinkExamCandidateToIdentity(store(), cand + 100), NotFound);
}

TEST_F(CandidateIdentities, LoginWithKnownIdentity) {
  StudentIdentityProfile p;
  p.id_card_no = kCard;
  p.name = "Li Lei";
  const int64_t id = ResolveOrCreateStudentIdentity(store(), p);
  const int64_t task = Task("期中");
  // Added after the identity was made and under another name, so only a login can link it, and
  // only by its number.
  const int64_t unlinked = Candidate(task, "110105194912310 02X", "Someone Else");

  const struct {
    const char* card;
    const char* name;
    bool ok;
  } cases[] = {
      {" 110105-19491231002x ", "Li Lei", true},
      {kCard, "  lilei ", true},
      {kCard, "LI  LEI", true},
      {kCard, "Li Lee", false},
      {kCard, "   ", false},
      {"abc-def", "Li Lei", false},
      {"", "Li Lei", false},
      {"11010519491231002", "Li Lei", false},  // another number
  };
  // 'abc-def' normalises to nothing and is refused like an empty number, while the 17-digit number
  // is well formed but belongs to no identity or candidate. All refusals must have the same type.
  for (const auto& c : cases) {
    if (c.ok) {
      // Comparing the ID shows that the login found the existing identity and did not make a
      // second one.
      EXPECT_EQ(AuthenticateStudent(store(), c.card, c.name).id, id) << c.card << " " << c.name;
    } else {
      EXPECT_THROW(AuthenticateStudent(store(), c.card, c.name), InvalidIDCardOrName)
          << c.card << " " << c.name;
    }
  }
  // A successful login links every candidate with the number, whatever its name.
  EXPECT_EQ(LinkOf(unlinked), id);
}

TEST_F(CandidateIdentities, FirstLoginFromTheLatestTwentyCandidates) {
  const int64_t task = Task("期中");
  // The matching candidate is the 21st most recently changed: not considered.
  for (int i = 0; i < 20; ++i) {
    // Ages run from 0 to 19 minutes, so these twenty rows fill the lookup's limit ahead of the one
    // aged 100 minutes.
    Candidate(Task("t" + std::to_string(i)), kCard, "别人", i);
  }
  const int64_t old_match = Candidate(task, "11010519491231002x", "王五", 100, "旧校");
  EXPECT_THROW(AuthenticateStudent(store(), kCard, "王五"), InvalidIDCardOrName);
  // A refused first login must leave no identity behind.
  EXPECT_EQ(IdentityCount(), 0);

  // Brought forward, it matches (name in another form) and makes the identity from its profile.
  Pool().Exec("UPDATE exam_candidates SET updated_at = now() + interval '1 minute' WHERE id = $1",
              old_match);
  StudentIdentity s = AuthenticateStudent(store(), "110105 19491231002X", " 王 五 ");
  EXPECT_EQ(s.name, "王五");
  EXPECT_EQ(s.home_school_name, "旧校");
  EXPECT_EQ(s.grade, "G8");
  EXPECT_EQ(IdentityCount(), 1);
  // Linking goes by number alone, so the twenty candidates with another name are linked too: 20 +
  // 1 = 21.
  EXPECT_EQ(
      Pool()
          .QueryRow("SELECT COUNT(*) FROM exam_candidates WHERE student_identity_id = $1", s.id)[0]
          .as<int64_t>(),
      21);

  // From now on the identity's own name decides, not the other candidates' names.
  EXPECT_THROW(AuthenticateStudent(store(), kCard, "别人"), InvalidIDCardOrName);
  // The refusal just before changes nothing for the right name, which still reaches the same
  // identity.
  EXPECT_EQ(AuthenticateStudent(store(), kCard, "王五").id, s.id);
}

}  // namespace
}  // namespace orvella::repository
