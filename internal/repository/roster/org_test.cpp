/*
 * Runs the roster's store functions against a real database: creating, updating, deleting, finding
 * and listing colleges, majors, classes and students. The fixture's helpers build a chain from the
 * top down, because a class needs a major and a major needs a college. The tests then call the
 * functions and check what they return, which exceptions they throw and what rows are left.
 * Several look at the tables directly, since a refused write must leave no trace. Students are
 * also tied to rows of student_identities through their card number.
 */
#include "internal/repository/roster/org.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// One migrated database for the suite; every test starts from an empty roster.
class OrgStore : public testing::StoreSuite {
 protected:
  // The tables that the tests here write to. Checks such as Count("colleges") being 0 rely on them
  // starting empty, and student_identities is listed too because its rows are counted as well.
  OrgStore()
      : StoreSuite({"org_students", "org_classes", "majors", "colleges", "student_identities"}) {}

  // A college, one major and one class of it.
  static OrgClass MakeClass(const std::string& college = "信息学院",
                            const std::string& klass = "1班") {
    // Each call adds a college and a major of its own, so two calls in one test give classes under
    // different parents.
    College c = CreateCollege(store(), college, "", "", 0);
    Major m = CreateMajor(store(), c.id, "软件", "", "", 0);
    return CreateOrgClass(store(), m.id, klass, "高一", 2024, "", 0);
  }
  // The name is built from the number, "学生001" for "001". Exceptions pass through, so tests also
  // use it to provoke a refusal.
  static OrgStudent Student(int64_t class_id, const std::string& no, const std::string& card = "") {
    return CreateOrgStudent(store(), class_id, no, "学生" + no, card, "", "", "");
  }
  static std::string IdentityName(const std::string& norm) {
    pg::Result r =
        pool().Query("SELECT name FROM student_identities WHERE id_card_no_norm = $1", norm);
    return r.empty() ? "<none>" : r[0][0].as<std::string>();
  }
};

TEST_F(OrgStore, TreeListsEveryLevelInSortOrderWithEmptyChildren) {
  EXPECT_TRUE(GetOrgTree(store()).empty());

  // The sort orders 5, 1 and 9 disagree with the order of creation, so a tree sorted by id would
  // fail.
  College late = CreateCollege(store(), "B", "b", "", 5);
  College early = CreateCollege(store(), "A", "a", "", 1);
  College bare = CreateCollege(store(), "C", "c", "", 9);
  Major m2 = CreateMajor(store(), early.id, "M2", "", "", 2);
  Major m1 = CreateMajor(store(), early.id, "M1", "", "", 1);
  // K2 is created before K1 with an equal sort order. Sorting by name would swap them, so the pair
  // shows that the id breaks the tie.
  CreateOrgClass(store(), m2.id, "K2", "高二", 2023, "", 1);
  CreateOrgClass(store(), m2.id, "K1", "高一", 2024, "", 1);  // same sort order: by id
  CreateMajor(store(), late.id, "Mx", "", "", 0);

  std::vector<OrgCollegeNode> tree = GetOrgTree(store());
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0].id, early.id);
  EXPECT_EQ(tree[1].id, late.id);
  EXPECT_EQ(tree[2].id, bare.id);
  EXPECT_TRUE(tree[2].majors.empty());
  ASSERT_EQ(tree[0].majors.size(), 2u);
  EXPECT_EQ(tree[0].majors[0].id, m1.id);
  EXPECT_TRUE(tree[0].majors[0].classes.empty());
  ASSERT_EQ(tree[0].majors[1].classes.size(), 2u);
  EXPECT_EQ(tree[0].majors[1].classes[0].name, "K2");
  EXPECT_EQ(tree[0].majors[1].classes[1].name, "K1");
  EXPECT_EQ(tree[0].majors[1].classes[1].enrollment_year, 2024);
}

TEST_F(OrgStore, DeletesRefuseNodesWithChildrenAndMissingRows) {
  OrgClass k = MakeClass();
  // Both ids are kept now because the rows they are read from are deleted later. The class knows
  // only its major, so the college id is looked up through that.
  const int64_t major_id = k.major_id;
  const int64_t college_id = GetMajor(store(), major_id).college_id;
  OrgStudent s = Student(k.id, "001");
  UpdateOrgStudent(store(), s.id, "001", s.name, false, "", "", "", "");  // inactive still counts

  EXPECT_THROW(DeleteOrgClass(store(), k.id), OrgNodeHasChildren);
  EXPECT_THROW(DeleteMajor(store(), major_id), OrgNodeHasChildren);
  EXPECT_THROW(DeleteCollege(store(), college_id), OrgNodeHasChildren);

  // Removal has to go from the bottom up, since a node is refused while it still has children.
  DeleteOrgStudent(store(), s.id);
  DeleteOrgClass(store(), k.id);
  EXPECT_THROW(DeleteCollege(store(), college_id), OrgNodeHasChildren);  // the major remains
  DeleteMajor(store(), major_id);
  DeleteCollege(store(), college_id);
  EXPECT_EQ(Count("colleges"), 0);

  // The calls are wrapped so that each one runs inside its own EXPECT_THROW. They cover rows
  // deleted just above (`college_id` and `s.id`), ids that have no row, and creating a child under
  // a parent that is not there.
  const std::vector<std::function<void()>> missing = {
      [&] { DeleteCollege(store(), college_id); },
      [&] { DeleteMajor(store(), 999); },
      [&] { DeleteOrgClass(store(), 999); },
      [&] { DeleteOrgStudent(store(), s.id); },
      [&] { UpdateCollege(store(), 999, "x", "", "", 0); },
      [&] { UpdateMajor(store(), 999, "x", "", "", 0); },
      [&] { UpdateOrgClass(store(), 999, "x", "", 0, "", 0); },
      [&] { UpdateOrgStudent(store(), 999, "1", "x", true, "", "", "", ""); },
      [&] { CreateMajor(store(), 999, "x", "", "", 0); },
      [&] { CreateOrgClass(store(), 999, "x", "", 0, "", 0); },
      [&] { CreateOrgStudent(store(), 999, "1", "x", "", "", "", ""); },
  };
  for (size_t i = 0; i < missing.size(); ++i) {
    EXPECT_THROW(missing[i](), NotFound) << "case " << i;
  }
  // Counts cannot be negative, so a sum of 0 proves that all three tables are empty and no refused
  // create left a row.
  EXPECT_EQ(Count("majors") + Count("org_classes") + Count("org_students"), 0);
}

TEST_F(OrgStore, UpdatesOverwriteFieldsButKeepParents) {
  OrgClass k = MakeClass();
  // The update takes no parent id, so the class must still belong to the same major afterwards.
  OrgClass changed = UpdateOrgClass(store(), k.id, "2班", "高二", 2023, "备注", 7);
  EXPECT_EQ(changed.major_id, k.major_id);
  EXPECT_EQ(changed.name, "2班");
  EXPECT_EQ(changed.grade, "高二");
  EXPECT_EQ(changed.enrollment_year, 2023);
  EXPECT_EQ(changed.remark, "备注");
  EXPECT_EQ(changed.sort_order, 7);
  // Not strictly greater, because both writes may carry the same time.
  EXPECT_GE(changed.updated_at, k.updated_at);

  Major m = UpdateMajor(store(), k.major_id, "网络", "NET", "r", 3);
  EXPECT_EQ(m.college_id, GetMajor(store(), k.major_id).college_id);
  EXPECT_EQ(m.code, "NET");
  College c = UpdateCollege(store(), m.college_id, "工学院", "ENG", "r2", 4);
  // Read back from the store, to show that the new name was saved and not merely returned.
  EXPECT_EQ(GetCollege(store(), m.college_id).name, "工学院");
  EXPECT_EQ(c.sort_order, 4);
}

TEST_F(OrgStore, StudentKeysAreTrimmedRequiredAndUniquePerClass) {
  OrgClass a = MakeClass("A", "1班");
  OrgClass b = MakeClass("B", "2班");

  struct Case {
    std::string no, name, want;
  };
  for (const Case& c :
       {Case{"   ", "张三", "student_no required"}, Case{"\u3000", "", "student_no required"},
        Case{"001", " \t", "name required"}}) {
    try {
      CreateOrgStudent(store(), a.id, c.no, c.name, "110101200801011234", "", "", "");
      // Reached only when nothing was thrown; the failure is noted and the loop goes on to the
      // next case.
      ADD_FAILURE() << "accepted " << c.no;
    } catch (const OrgStudentInvalid& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
  // Each refused call carried a complete card number, so this also shows that a refusal leaves no
  // identity behind.
  EXPECT_EQ(Count("org_students") + Count("student_identities"), 0);

  // All the text fields are given surrounding blanks, and each must come back without them.
  OrgStudent s =
      CreateOrgStudent(store(), a.id, " 001 ", " 张三 ", " abc ", " 男 ", " 138 ", " r ");
  EXPECT_EQ(s.student_no, "001");
  EXPECT_EQ(s.name, "张三");
  EXPECT_EQ(s.id_card_no, "abc");
  EXPECT_EQ(s.gender, "男");
  EXPECT_EQ(s.phone, "138");
  EXPECT_EQ(s.remark, "r");
  EXPECT_TRUE(s.is_active);
  EXPECT_EQ(s.student_identity_id, 0);  // "abc" normalises to nothing

  EXPECT_NO_THROW(Student(b.id, "001"));  // another class
  // The trailing blank is trimmed before the comparison, so "001 " collides with the stored "001".
  EXPECT_THROW(Student(a.id, "001 "), OrgStudentNoExists);
  OrgStudent other = Student(a.id, "002");
  EXPECT_THROW(UpdateOrgStudent(store(), other.id, "001", "x", true, "", "", "", ""),
               OrgStudentNoExists);
  // The refused update must leave the old number in place.
  EXPECT_EQ(GetOrgStudent(store(), other.id).student_no, "002");
}

TEST_F(OrgStore, StudentWritesLinkTheIdentityOfTheirCard) {
  OrgClass k = MakeClass("学院", "3班");
  OrgStudent s = Student(k.id, "001");
  EXPECT_EQ(s.student_identity_id, 0);

  // Adding a card links the identity, created from the student and the class.
  s = UpdateOrgStudent(store(), s.id, "001", "王五", true, "1101-0120-0801-0112-3x", "男", "", "");
  ASSERT_NE(s.student_identity_id, 0);
  pg::Row id = pool().QueryRow(
      "SELECT id_card_no_norm, name, student_record_no, grade, class_name, gender "
      "FROM student_identities WHERE id = $1",
      s.student_identity_id);
  // Normalising drops the hyphens and turns the final x into a capital: 1101-0120-0801-0112-3x
  // becomes 11010120080101123X.
  EXPECT_EQ(id[0].as<std::string>(), "11010120080101123X");
  EXPECT_EQ(id[1].as<std::string>(), "王五");
  EXPECT_EQ(id[2].as<std::string>(), "001");
  // Grade and class name are taken from the class, as the student has neither; 高一 is the grade
  // that MakeClass gives.
  EXPECT_EQ(id[3].as<std::string>(), "高一");
  EXPECT_EQ(id[4].as<std::string>(), "3班");
  EXPECT_EQ(id[5].as<std::string>(), "男");

  // The same person in another class resolves to the same identity.
  OrgClass other = MakeClass("学院2", "4班");
  // This card is written without hyphens and with a capital X, so the match has to be made on the
  // normalised number.
  OrgStudent again = Student(other.id, "9", "11010120080101123X");
  EXPECT_EQ(again.student_identity_id, s.student_identity_id);

  // Clearing the card clears the link.
  s = UpdateOrgStudent(store(), s.id, "001", "王五", true, "  ", "", "", "");
  EXPECT_EQ(s.student_identity_id, 0);
  // The returned id of 0 stands for NULL in the column, so the row itself is checked as well.
  EXPECT_TRUE(
      pool()
          .QueryRow("SELECT student_identity_id IS NULL FROM org_students WHERE id = $1", s.id)[0]
          .as<bool>());
}

TEST_F(OrgStore, RefusedStudentWriteLeavesTheIdentityAsItWas) {
  OrgClass k = MakeClass();
  OrgStudent first =
      CreateOrgStudent(store(), k.id, "001", "张三", "110101200801011234", "", "", "");
  ASSERT_NE(first.student_identity_id, 0);

  // A duplicate number with a new card creates no identity.
  EXPECT_THROW(CreateOrgStudent(store(), k.id, "001", "李四", "220101200801011234", "", "", ""),
               OrgStudentNoExists);
  // Neither outcome of a refused create may differ from not calling it: the new card must have no
  // row in the identities.
  EXPECT_EQ(IdentityName("220101200801011234"), "<none>");

  // A duplicate number with a known card does not refresh that identity's profile.
  EXPECT_THROW(CreateOrgStudent(store(), k.id, "001", "改名", "110101200801011234", "", "", ""),
               OrgStudentNoExists);
  // Starts without a card, so the update below would both link the known identity and rename it if
  // it were not refused.
  OrgStudent second = Student(k.id, "002");
  EXPECT_THROW(
      UpdateOrgStudent(store(), second.id, "001", "又改名", true, "110101200801011234", "", "", ""),
      OrgStudentNoExists);
  // Still the first name, not 改名 or 又改名, so neither the refused create nor the refused update
  // touched the profile.
  EXPECT_EQ(IdentityName("110101200801011234"), "张三");
  EXPECT_EQ(Count("student_identities"), 1);
}

TEST_F(OrgStore, StudentListFiltersOrdersAndPages) {
  // Two colleges; the later-sorted college is created first so that ids and order disagree.
  College c2 = CreateCollege(store(), "后", "", "", 2);
  College c1 = CreateCollege(store(), "前", "", "", 1);
  Major m2 = CreateMajor(store(), c2.id, "M", "", "", 0);
  Major m1 = CreateMajor(store(), c1.id, "M", "", "", 0);
  OrgClass k2 = CreateOrgClass(store(), m2.id, "A班", "高一", 0, "", 0);
  OrgClass k1b = CreateOrgClass(store(), m1.id, "B班", "高一", 0, "", 0);
  // Its sort order of 9 and its name would both place this class last in its major; coming first
  // shows that the grade is compared before either.
  OrgClass k1a = CreateOrgClass(store(), m1.id, "Z班", "高0", 0, "", 9);  // grade sorts first
  Student(k2.id, "1", "11010120080101123X");
  // Number 2 is added before number 1, so the expected B班/1, B班/2 follows the number and not the
  // id.
  Student(k1b.id, "2");
  Student(k1b.id, "1");
  OrgStudent inactive = Student(k1a.id, "7");
  UpdateOrgStudent(store(), inactive.id, "7", "休学_生", false, "", "", "", "");

  // The class name is joined in because number 1 exists in two classes and would not identify a
  // row alone.
  auto nos = [](const OrgStudentListPage& p) {
    std::vector<std::string> out;
    for (const auto& i : p.items) out.push_back(i.class_name + "/" + i.student.student_no);
    return out;
  };
  // Page 0 and size 0 ask for everything: the page is reported as 1 and the size as the number of
  // matches, here 4.
  OrgStudentListPage all = ListOrgStudentsPaged(store(), {}, 0, 0);
  EXPECT_EQ(nos(all), (std::vector<std::string>{"Z班/7", "B班/1", "B班/2", "A班/1"}));
  EXPECT_EQ(all.total, 4);
  EXPECT_EQ(all.page, 1);
  EXPECT_EQ(all.page_size, 4);
  EXPECT_EQ(all.items[0].college_name, "前");
  EXPECT_EQ(all.items[0].college_id, c1.id);
  EXPECT_EQ(all.items[0].major_id, m1.id);
  EXPECT_EQ(all.items[0].grade, "高0");

  // `total` counts the matches before paging, while `want_page` and `want_size` are the values
  // reported after the requested ones were adjusted.
  struct Case {
    OrgStudentFilter filter;
    int page, page_size;
    std::vector<std::string> want;
    int64_t total;
    int want_page, want_size;
  };
  // Page 2 of size 3 skips three of the four rows and leaves A班/1. A size of 500 is cut to 200,
  // page -1 becomes 1, and size 0 becomes the number of matches, or 20 when there are none. A page
  // past the end keeps its number and has no items. Leaving `active` unset lists active and
  // inactive students alike, and filters given together must all hold.
  const Case cases[] = {
      {{}, 0, 2, {"Z班/7", "B班/1"}, 4, 1, 2},
      {{}, 2, 3, {"A班/1"}, 4, 2, 3},
      {{}, 3, 500, {}, 4, 3, 200},
      {{}, -1, 0, {"Z班/7", "B班/1", "B班/2", "A班/1"}, 4, 1, 4},
      {{.search = "x"}, 0, 0, {"A班/1"}, 1, 1, 1},        // upper-case X in the card
      {{.search = " 休学_ "}, 0, 0, {"Z班/7"}, 1, 1, 1},  // trimmed
      {{.search = "_"}, 0, 0, {"Z班/7", "B班/1", "B班/2", "A班/1"}, 4, 1, 4},  // wildcard
      {{.search = "无此人"}, 0, 0, {}, 0, 1, 20},
      {{.college_id = c2.id}, 0, 0, {"A班/1"}, 1, 1, 1},
      {{.major_id = m1.id}, 0, 0, {"Z班/7", "B班/1", "B班/2"}, 3, 1, 3},
      {{.class_id = k1b.id}, 1, 1, {"B班/1"}, 2, 1, 1},
      {{.active = false}, 0, 0, {"Z班/7"}, 1, 1, 1},
      {{.college_id = c1.id, .active = true}, 0, 0, {"B班/1", "B班/2"}, 2, 1, 2},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    OrgStudentListPage p = ListOrgStudentsPaged(store(), c.filter, c.page, c.page_size);
    EXPECT_EQ(nos(p), c.want) << "case " << i;
    EXPECT_EQ(p.total, c.total) << "case " << i;
    EXPECT_EQ(p.page, c.want_page) << "case " << i;
    EXPECT_EQ(p.page_size, c.want_size) << "case " << i;
  }
}

TEST_F(OrgStore, FindersMatchTheTrimmedNameExactlyWithinTheParent) {
  College c = CreateCollege(store(), "信息学院", "", "", 0);
  // CreateCollege keeps the blanks around a name, unlike CreateOrgStudent, which trims its texts.
  CreateCollege(store(), " 空格学院 ", "", "", 0);
  Major m = CreateMajor(store(), c.id, "软件", "", "", 0);
  Major other = CreateMajor(store(), c.id, "网络", "", "", 0);
  OrgClass k = CreateOrgClass(store(), m.id, "1班", "", 0, "", 0);
  CreateOrgClass(store(), other.id, "2班", "", 0, "", 0);

  EXPECT_EQ(FindCollegeByName(store(), "  信息学院\u3000").id, c.id);
  EXPECT_EQ(FindMajorByName(store(), c.id, " 软件 ").id, m.id);
  EXPECT_EQ(FindOrgClassByName(store(), m.id, " 1班 ").id, k.id);

  // Besides names that do not exist, these cover a mere prefix, a name that is blank after
  // trimming, and the right name under the wrong parent.
  const std::vector<std::function<void()>> misses = {
      [&] { FindCollegeByName(store(), "空格学院"); },  // stored with blanks around it
      [&] { FindCollegeByName(store(), "信息"); },
      [&] { FindCollegeByName(store(), "  "); },
      [&] { FindMajorByName(store(), c.id + 100, "软件"); },
      [&] { FindOrgClassByName(store(), m.id, "2班"); },  // a class of another major
      [&] { FindOrgClassByName(store(), m.id, "1班x"); },
  };
  for (size_t i = 0; i < misses.size(); ++i) EXPECT_THROW(misses[i](), NotFound) << "case " << i;
}

TEST_F(OrgStore, ClassContextNamesTheChain) {
  OrgClass k = MakeClass("工学院", "五班");
  OrgClassContext ctx = GetOrgClassContext(store(), k.id);
  EXPECT_EQ(ctx.college_name, "工学院");
  EXPECT_EQ(ctx.major_name, "软件");
  EXPECT_EQ(ctx.class_name, "五班");
  EXPECT_EQ(ctx.class_grade, "高一");
  // This is the only class in a table that started empty, so the next id has no row.
  EXPECT_THROW(GetOrgClassContext(store(), k.id + 1), NotFound);
}

}  // namespace
}  // namespace orvella::repository
