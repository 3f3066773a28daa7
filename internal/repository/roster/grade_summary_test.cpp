/*
 * Checks the grade summary's rows, order, filters, teaching scope, figures and paging by running
 * its queries on the harness's store. The small school is inserted once for the GradeSummary
 * tests, which only read it and find its ids in static members. Expected lists are pairs of
 * submission and class, because one submission can appear under several classes. A second fixture
 * loads 600 submissions to exercise the limits, and one test inspects the condition builder's text
 * without running a query.
 */
#include "internal/repository/roster/grade_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using Pair = std::pair<int64_t, int64_t>;  // submission, class

// A small school:
//   college A: major A1 (classes A1a, A1b), major A2 (class A2a); college B: major B1 (class B1a).
//   identity I1 is active in A1a and B1a, I2 in A1b, I3 in A2a (ID card CARD777); I4 only has an
//   inactive row (B1a); I5 is not rostered.
//   Lessons: L1 (Alpha, one hour), L2 (unnamed experiment, ends before it starts), L3 (Alpha, no
//   end); X1 is an exam.
//   Shown: s3 (reviewed 5 min ago, no score), s1 (reviewed 10 min ago, final 0 over 90, two
//   classes), s2 (submitted 20 min ago, 70). Hidden: inactive or unrostered identity, no
//   identity, status "uploading", exam work.
//   Teachers: by college A, by class A1a, by major A2 (class id stored as 0), without assignment.
class GradeSummary : public testing::StoreSuite {
 protected:
  // Runs once, before the first test of the suite. It hides the base class's function of the same
  // name, so that one has to be called explicitly, and before the pool is used. Parents are
  // inserted ahead of their children, since each child needs the id its parent's insert returned.
  static void SetUpTestSuite() {
    StoreSuite::SetUpTestSuite();
    pg::Pool& p = pool();
    // Reads the first column of the returned row, so every statement passed in must end with
    // RETURNING id.
    auto id = [&](const std::string& sql, auto... args) {
      return p.QueryRow(sql, args...)[0].template as<int64_t>();
    };
    auto user = [&](const std::string& username, const std::string& display) {
      return id(
          "INSERT INTO users (username, display_name, role) VALUES ($1, $2, 'teacher') "
          "RETURNING id",
          username, display);
    };
    reviewer1_ = user("wang", "王老师");
    // The empty display name makes the reviewer name fall back to the username "li".
    reviewer2_ = user("li", "");
    t_college_ = user("t_college", "");
    t_class_ = user("t_class", "");
    t_major_ = user("t_major", "");
    // Gets no row in teacher_org_assignments below, so the teaching scope must leave this user
    // with nothing.
    t_none_ = user("t_none", "");

    college_a_ = id("INSERT INTO colleges (name, sort_order) VALUES ('A', 1) RETURNING id");
    college_b_ = id("INSERT INTO colleges (name, sort_order) VALUES ('B', 2) RETURNING id");
    auto major = [&](int64_t college, const std::string& name) {
      return id("INSERT INTO majors (college_id, name) VALUES ($1, $2) RETURNING id", college,
                name);
    };
    major_a1_ = major(college_a_, "A1");
    major_a2_ = major(college_a_, "A2");
    major_b1_ = major(college_b_, "B1");
    auto cls = [&](int64_t m, const std::string& name) {
      return id(
          "INSERT INTO org_classes (major_id, name, grade) VALUES ($1, $2, '高一') RETURNING id", m,
          name);
    };
    a1a_ = cls(major_a1_, "A1a");
    a1b_ = cls(major_a1_, "A1b");
    a2a_ = cls(major_a2_, "A2a");
    b1a_ = cls(major_b1_, "B1a");

    auto identity = [&](const std::string& card) {
      return id(
          "INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ($1, $1) "
          "RETURNING id",
          card);
    };
    // These stay local: the tests look at roster rows and submissions, not at identities.
    int64_t i1 = identity("I1"), i2 = identity("I2"), i3 = identity("I3"), i4 = identity("I4"),
            i5 = identity("I5");
    // The card number goes on the roster row itself, next to the name and student number that the
    // text search covers, so a search for it can show that it is left out.
    auto student = [&](int64_t klass, const std::string& no, const std::string& name, int64_t who,
                       bool active, const std::string& card = "") {
      return id(
          "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id, "
          "is_active, id_card_no) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
          klass, no, name, who, active, card);
    };
    os1_ = student(a1a_, "2024001", "张三", i1, true);
    // A second active row for I1 in the other college. It is what makes s1 yield two rows, and it
    // is the only way college B shows up in the results.
    os1b_ = student(b1a_, "B-01", "张三", i1, true);
    os2_ = student(a1b_, "2024002", "Li Lei", i2, true);
    os3_ = student(a2a_, "2024003", "Han Meimei", i3, true, "CARD777");
    // The id is dropped because no test refers to this row; being inactive, it must keep the work
    // of I4 hidden.
    student(b1a_, "2024004", "Gone", i4, false);

    alpha_ = id("INSERT INTO experiments (name, subject) VALUES ('Alpha', 'physics') RETURNING id");
    unnamed_ = id("INSERT INTO experiments (name, subject) VALUES ('', '') RETURNING id");
    // Start and end are given as ages, counted back from now(). A missing age binds null, and
    // now() minus null is null, so the time stays unset.
    auto session = [&](const std::string& type, int64_t exp, std::optional<std::string> started,
                       std::optional<std::string> ended, const std::string& title) {
      return id(
          "INSERT INTO sessions (session_type, experiment_id, lab_id, title, started_at, "
          "ended_at) VALUES ($1, $2, 1, $3, now() - $4::interval, now() - $5::interval) "
          "RETURNING id",
          type, exp, title, started, ended);
    };
    l1_ = session("lesson", alpha_, "2 hours", "1 hour", "Lesson one");
    // Started 2 hours ago and ended 3 hours ago, so the end lies one hour before the start.
    l2_ = session("lesson", unnamed_, "2 hours", "3 hours", "");
    l3_ = session("lesson", alpha_, "1 hour", std::nullopt, "");
    int64_t x1 = session("exam", alpha_, "1 hour", "30 minutes", "Exam");

    // Ages work as for sessions: the larger the age, the older the time. Optional arguments left
    // empty are stored as null.
    auto submit = [&](int64_t sess, std::optional<int64_t> who, const std::string& status,
                      std::optional<int> score, std::optional<int> final_score,
                      std::optional<int64_t> reviewer, std::optional<std::string> reviewed_ago,
                      std::optional<std::string> submitted_ago, std::optional<std::string> report) {
      // Keeps counting across calls, so submissions to the same session get different device ids:
      // d1, d2 and so on.
      static int device = 0;
      return id(
          "INSERT INTO submissions (session_id, device_id, seat_no, student_identity_id, "
          "status, score, final_score, reviewed_by, reviewed_at, submitted_at, "
          "student_report, review_comment) VALUES ($1, $2, '03', $3, $4, $5, $6, $7, "
          "now() - $8::interval, now() - $9::interval, $10, 'ok') RETURNING id",
          sess, "d" + std::to_string(++device), who, status, score, final_score, reviewer,
          reviewed_ago, submitted_ago, report);
    };
    const std::nullopt_t none = std::nullopt;
    // The review age of 10 minutes decides the place of s1, not the submission age of 50. It
    // therefore sorts ahead of s2, which was handed in later, 20 minutes ago, but never reviewed.
    s1_ = submit(l1_, i1, "reviewed", 90, 0, reviewer1_, "10 minutes", "50 minutes", "my report");
    s2_ = submit(l2_, i2, "submitted", 70, none, none, none, "20 minutes", "");
    s3_ = submit(l3_, i3, "reviewed", none, none, reviewer2_, "5 minutes", none, none);
    // This and the next four submissions must stay hidden, each for a different reason. All are 1
    // minute old, so any that slipped through would come first and break the expected lists.
    submit(l1_, i4, "submitted", 10, none, none, none, "1 minute", none);
    submit(l1_, i5, "submitted", 10, none, none, none, "1 minute", none);
    submit(l1_, none, "submitted", 10, none, none, none, "1 minute", none);
    submit(l1_, i2, "uploading", 10, none, none, none, "1 minute", none);
    submit(x1, i1, "submitted", 50, none, none, none, "1 minute", none);

    p.Exec("INSERT INTO teacher_org_assignments (user_id, college_id) VALUES ($1, $2)", t_college_,
           college_a_);
    // All three ids are set, but only the class may count: if the major or college were used as
    // well, this teacher would also see A1b.
    p.Exec(
        "INSERT INTO teacher_org_assignments (user_id, college_id, major_id, org_class_id) "
        "VALUES ($1, $2, $3, $4)",
        t_class_, college_a_, major_a1_, a1a_);
    // Class and college are stored as 0 rather than null, to check that 0 is treated as not set
    // and the major decides.
    p.Exec(
        "INSERT INTO teacher_org_assignments (user_id, college_id, major_id, org_class_id) "
        "VALUES ($1, 0, $2, 0)",
        t_major_, major_a2_);
  }
  static OrgGradeSummaryFilter Admin() {
    OrgGradeSummaryFilter f;
    f.is_admin = true;
    return f;
  }
  // Keeps the order of the list, so comparing the result checks sorting as well as selection.
  // Filters that set no limit get 50 rows at most, well above the 4 this data can give.
  static std::vector<Pair> Pairs(const OrgGradeSummaryFilter& f) {
    std::vector<Pair> out;
    for (const auto& r : ListOrgGradeSummary(store(), f))
      out.emplace_back(r.submission_id, r.org_class_id);
    return out;
  }

  static int64_t reviewer1_, reviewer2_, t_college_, t_class_, t_major_, t_none_, college_a_,
      college_b_, major_a1_, major_a2_, major_b1_, a1a_, a1b_, a2a_, b1a_, os1_, os1b_, os2_, os3_,
      alpha_, unnamed_, l1_, l2_, l3_, s1_, s2_, s3_;
};
// Static members declared without inline need this one definition outside the class; a new id has
// to be added in both places.
int64_t GradeSummary::reviewer1_, GradeSummary::reviewer2_, GradeSummary::t_college_,
    GradeSummary::t_class_, GradeSummary::t_major_, GradeSummary::t_none_, GradeSummary::college_a_,
    GradeSummary::college_b_, GradeSummary::major_a1_, GradeSummary::major_a2_,
    GradeSummary::major_b1_, GradeSummary::a1a_, GradeSummary::a1b_, GradeSummary::a2a_,
    GradeSummary::b1a_, GradeSummary::os1_, GradeSummary::os1b_, GradeSummary::os2_,
    GradeSummary::os3_, GradeSummary::alpha_, GradeSummary::unnamed_, GradeSummary::l1_,
    GradeSummary::l2_, GradeSummary::l3_, GradeSummary::s1_, GradeSummary::s2_, GradeSummary::s3_;

// The ages that decide are 5 minutes for s3, 10 for both rows of s1 and 20 for s2. The two s1 rows
// tie on time and submission id, so the roster row id puts A1a, inserted first, ahead of B1a.
TEST_F(GradeSummary, ListsRosteredLessonWorkNewestFirst) {
  // s1 appears once under each active class of its student.
  EXPECT_EQ(Pairs(Admin()),
            (std::vector<Pair>{{s3_, a2a_}, {s1_, a1a_}, {s1_, b1a_}, {s2_, a1b_}}));
  EXPECT_EQ(ListAllOrgGradeSummary(store(), Admin()).size(), 4u);
}

TEST_F(GradeSummary, RowFields) {
  std::vector<OrgGradeSummaryRow> rows = ListOrgGradeSummary(store(), Admin());
  // Must stop the test on a mismatch, because the rows are indexed next. Index 2, the B1a row of
  // s1, is not examined.
  ASSERT_EQ(rows.size(), 4u);
  const OrgGradeSummaryRow& s3 = rows[0];
  const OrgGradeSummaryRow& s1 = rows[1];
  const OrgGradeSummaryRow& s2 = rows[3];

  EXPECT_EQ(s1.session_id, l1_);
  EXPECT_EQ(s1.session_title, "Lesson one");
  EXPECT_EQ(s1.college_id, college_a_);
  EXPECT_EQ(s1.college_name, "A");
  EXPECT_EQ(s1.major_name, "A1");
  EXPECT_EQ(s1.org_class_name, "A1a");
  EXPECT_EQ(s1.student_id, os1_);
  EXPECT_EQ(s1.student_no, "2024001");
  EXPECT_EQ(s1.student_name, "张三");
  EXPECT_EQ(s1.experiment_id, alpha_);
  EXPECT_EQ(s1.experiment_name, "Alpha");
  EXPECT_EQ(s1.subject, "physics");
  EXPECT_EQ(s1.seat_no, "03");
  EXPECT_EQ(s1.status, "reviewed");
  EXPECT_EQ(s1.score, 0);  // the final score wins, also when it is 0
  EXPECT_EQ(s1.review_comment, "ok");
  EXPECT_EQ(s1.reviewer_name, "王老师");
  // Both session times were taken from the same now(), 2 hours and 1 hour back, so the difference
  // is exactly 3600 seconds.
  EXPECT_EQ(s1.duration_seconds, 3600);
  EXPECT_TRUE(s1.has_report);
  ASSERT_TRUE(s1.submitted_at && s1.reviewed_at && s1.started_at && s1.ended_at);
  // Submitted 50 minutes ago and reviewed 10 minutes ago, which leaves 40.
  EXPECT_EQ(std::chrono::round<std::chrono::minutes>(*s1.reviewed_at - *s1.submitted_at).count(),
            40);

  EXPECT_EQ(s2.experiment_name, "未命名实验");
  EXPECT_EQ(s2.subject, "");
  EXPECT_EQ(s2.score, 70);
  EXPECT_EQ(s2.reviewer_name, "");
  EXPECT_EQ(s2.duration_seconds, 0);  // ended before it started
  EXPECT_FALSE(s2.has_report);

  // Neither score is set, so the row must carry no score rather than 0.
  EXPECT_EQ(s3.score, std::nullopt);
  EXPECT_EQ(s3.reviewer_name, "li");             // no display name: the username
  EXPECT_EQ(s3.duration_seconds, std::nullopt);  // no end

  EXPECT_EQ(s3.submitted_at, std::nullopt);
  EXPECT_EQ(s3.ended_at, std::nullopt);
  EXPECT_TRUE(s3.started_at.has_value());
}

// Each case runs the list and the figures with the same filter, so a condition that reached only
// one of them would show. The college case also checks that s1 loses its B1a row while keeping the
// A1a one.
TEST_F(GradeSummary, FiltersAndTeachingScope) {
  struct Case {
    const char* name;
    OrgGradeSummaryFilter filter;
    std::vector<Pair> want;
  };
  auto admin = [](auto set) {
    OrgGradeSummaryFilter f = Admin();
    set(f);
    return f;
  };
  // Leaves is_admin false, so the teaching scope applies; the extra setter narrows the filter
  // further or raises the flag.
  auto teacher = [](int64_t user, auto set) {
    OrgGradeSummaryFilter f;
    f.user_id = user;
    set(f);
    return f;
  };
  // For cases that test the teaching scope alone, with no change to the filter.
  auto keep = [](OrgGradeSummaryFilter&) {};
  std::vector<Case> cases = {
      {"college",
       admin([&](auto& f) { f.college_id = college_a_; }),
       {{s3_, a2a_}, {s1_, a1a_}, {s2_, a1b_}}},
      {"major", admin([&](auto& f) { f.major_id = major_a1_; }), {{s1_, a1a_}, {s2_, a1b_}}},
      {"class", admin([&](auto& f) { f.org_class_id = b1a_; }), {{s1_, b1a_}}},
      {"experiment", admin([&](auto& f) { f.experiment_id = unnamed_; }), {{s2_, a1b_}}},
      {"name in other case", admin([&](auto& f) { f.q = "  lEi "; }), {{s2_, a1b_}}},
      {"part of number", admin([&](auto& f) { f.q = "24003"; }), {{s3_, a2a_}}},
      {"ID card not searched", admin([&](auto& f) { f.q = "card777"; }), {}},
      {"teacher of college", teacher(t_college_, keep), {{s3_, a2a_}, {s1_, a1a_}, {s2_, a1b_}}},
      {"teacher of class", teacher(t_class_, keep), {{s1_, a1a_}}},
      {"teacher of major, class stored as 0", teacher(t_major_, keep), {{s3_, a2a_}}},
      {"teacher without assignment", teacher(t_none_, keep), {}},
      {"scope and filter",
       teacher(t_college_, [&](auto& f) { f.org_class_id = a1b_; }),
       {{s2_, a1b_}}},
      {"administrator flag wins",
       teacher(t_none_, [](auto& f) { f.is_admin = true; }),
       {{s3_, a2a_}, {s1_, a1a_}, {s1_, b1a_}, {s2_, a1b_}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pairs(c.filter), c.want);
    // The list length can stand for the total because every expected list is shorter than the
    // default page.
    EXPECT_EQ(GetOrgGradeSummaryStats(store(), c.filter).total_count,
              static_cast<int64_t>(c.want.size()));
  }
}

// The set has four rows: s1 twice with 0, s2 with 70 and s3 without a score. The average divides
// by the three scored rows, (0 + 0 + 70) / 3, and not by four.
TEST_F(GradeSummary, Stats) {
  OrgGradeSummaryStats all = GetOrgGradeSummaryStats(store(), Admin());
  EXPECT_EQ(all.total_count, 4);
  EXPECT_EQ(all.scored_count, 3);  // 0, 0 and 70
  EXPECT_NEAR(all.avg_score, 70.0 / 3, 1e-9);
  EXPECT_EQ(all.max_score, 70);
  EXPECT_EQ(all.min_score, 0);
  // Three identities hold these four rows, as I1 is rostered in two classes.
  EXPECT_EQ(all.student_count, 4);  // roster rows, not identities

  OrgGradeSummaryFilter unscored = Admin();
  // Class A2a holds only s3, so one row matches and none is scored.
  unscored.org_class_id = a2a_;
  // Figures without scores: an average of 0 and no extremes.
  struct Case {
    const char* name;
    OrgGradeSummaryFilter filter;
    int64_t total, students;
  };
  // Not an administrator and without assignments, so no row matches at all; the figures must still
  // come back, as zeros and unset extremes.
  OrgGradeSummaryFilter nobody;
  nobody.user_id = t_none_;
  for (const Case& c : {Case{"unscored class", unscored, 1, 1}, Case{"nobody", nobody, 0, 0}}) {
    SCOPED_TRACE(c.name);
    OrgGradeSummaryStats s = GetOrgGradeSummaryStats(store(), c.filter);
    EXPECT_EQ(s.total_count, c.total);
    EXPECT_EQ(s.scored_count, 0);
    EXPECT_EQ(s.avg_score, 0.0);
    EXPECT_EQ(s.max_score, std::nullopt);
    EXPECT_EQ(s.min_score, std::nullopt);
    EXPECT_EQ(s.student_count, c.students);
  }
}

// Starts at 3, as if two arguments came before. The college takes $3, the search text $4 and the
// user $5, in the order the builder adds them.
TEST_F(GradeSummary, ConditionsNumberPlaceholdersFromTheGivenOne) {
  OrgGradeSummaryFilter f;
  f.college_id = 7;
  f.q = " x ";
  f.user_id = 9;
  OrgGradeSummaryWhere w = BuildOrgGradeSummaryWhere(3, f);
  ASSERT_EQ(w.args.size(), 3u);
  EXPECT_EQ(w.args.values()[0], "7");
  // The spaces around x are trimmed before the wildcards are put on.
  EXPECT_EQ(w.args.values()[1], "%x%");
  EXPECT_EQ(w.args.values()[2], "9");
  EXPECT_NE(w.sql.find("c.id = $3"), std::string::npos) << w.sql;
  EXPECT_NE(w.sql.find("os.name ILIKE $4 OR os.student_no ILIKE $4"), std::string::npos) << w.sql;
  EXPECT_NE(w.sql.find("toa.user_id = $5"), std::string::npos) << w.sql;
  // No placeholder may fall back to numbering from 1.
  EXPECT_EQ(w.sql.find("$1"), std::string::npos) << w.sql;
}

// 600 submissions of one student, one a minute.
class GradeSummaryLimits : public testing::StoreSuite {};

TEST_F(GradeSummaryLimits, ListIsCappedAndTheFullReadIsNot) {
  pg::Pool& p = pool();
  int64_t identity = p.QueryRow(
                          "INSERT INTO student_identities (id_card_no, id_card_no_norm) "
                          "VALUES ('X', 'X') RETURNING id")[0]
                         .as<int64_t>();
  // Each step feeds the id it returns to the next, from college to major to class to roster row.
  // is_active is left to the column's default, and the 600 rows expected below depend on that
  // being true.
  p.Exec(
      "WITH c AS (INSERT INTO colleges (name) VALUES ('C') RETURNING id), "
      "m AS (INSERT INTO majors (college_id, name) SELECT id, 'M' FROM c RETURNING id), "
      "k AS (INSERT INTO org_classes (major_id, name) SELECT id, 'K' FROM m RETURNING id) "
      "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id) "
      "SELECT id, '1', 'S', $1 FROM k",
      identity);
  // Row g was submitted g minutes ago and none is reviewed, so the submission time alone decides
  // the order, with no ties; g = 1 is the newest.
  p.Exec(
      "WITH e AS (INSERT INTO experiments (name) VALUES ('E') RETURNING id), "
      "s AS (INSERT INTO sessions (session_type, experiment_id, lab_id) "
      "SELECT 'lesson', id, 1 FROM e RETURNING id) "
      "INSERT INTO submissions (session_id, device_id, status, student_identity_id, submitted_at) "
      "SELECT s.id, 'd' || g, 'submitted', $1, now() - g * interval '1 minute' "
      "FROM s, generate_series(1, 600) g",
      identity);
  OrgGradeSummaryFilter f;
  f.is_admin = true;

  std::vector<OrgGradeSummaryRow> all = ListAllOrgGradeSummary(store(), f);
  ASSERT_EQ(all.size(), 600u);
  // The strict comparison proves newest first over the whole read, which is then the reference for
  // the pages.
  for (size_t i = 1; i < all.size(); ++i) ASSERT_GT(*all[i - 1].submitted_at, *all[i].submitted_at);

  struct Case {
    int64_t limit, offset;
    size_t want;
  };
  // The cases cover the default for 0 and -1, the cap for 10000, the cap itself, a last page where
  // only 600 - 590 = 10 rows remain, and a page from the middle.
  for (const Case& c : std::vector<Case>{
           {0, 0, 50}, {-1, 0, 50}, {10000, 0, 500}, {500, 0, 500}, {50, 590, 10}, {20, 45, 20}}) {
    SCOPED_TRACE(::testing::Message() << c.limit << "/" << c.offset);
    f.limit = c.limit;
    f.offset = c.offset;
    std::vector<OrgGradeSummaryRow> page = ListOrgGradeSummary(store(), f);
    ASSERT_EQ(page.size(), c.want);
    // The first row of a page must be the one at that offset in the full read, which ties paging
    // to the same order.
    EXPECT_EQ(page.front().submission_id, all[c.offset].submission_id);
  }
  // The filter still holds limit 20 and offset 45 from the last case, and the total must ignore
  // both.
  EXPECT_EQ(GetOrgGradeSummaryStats(store(), f).total_count, 600);
}

}  // namespace
}  // namespace orvella::repository
