/*
 * Runs the subject catalogue functions against a real database and compares what they return with
 * what is stored. One fixture reads the rows the schema seeds; the other starts from an empty
 * table and fills it through CreateSubject, plus one raw INSERT for NULL columns. Together the
 * tests pin down where input is normalised: creating, updating and switching a subject accept
 * untidy codes, while a lookup takes the code exactly as given. The create and update tests also
 * read the row again after a refusal, to show that it did not change.
 */
#include "internal/repository/roster/subjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/subjects/subjects.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::StoreSuite;

// One migrated database for the suite; each test starts from an empty catalogue.
class SubjectsStore : public StoreSuite {
 protected:
  SubjectsStore() : StoreSuite({"subjects"}) {}

  // Leaves category, runtime mode, stages and remark as a new Subject has them, so tests built on
  // this helper also exercise the defaults for those fields.
  static Subject Input(std::string code, std::string name, int sort_order = 0,
                       bool enabled = true) {
    Subject s;
    s.code = std::move(code);
    s.name = std::move(name);
    s.sort_order = sort_order;
    s.enabled = enabled;
    return s;
  }
};

std::vector<std::string> Codes(const std::vector<Subject>& list) {
  std::vector<std::string> out;
  for (const Subject& s : list) out.push_back(s.code);
  return out;
}

// The catalogue as the schema seeds it.
class SubjectsSeed : public StoreSuite {};

// The catalogue a fresh school starts with holds canonical codes and valid modes only.
TEST_F(SubjectsSeed, RowsAreCanonical) {
  // The flag asks for disabled subjects too; without it the enabled check below could not fail.
  std::vector<Subject> seed = ListSubjects(store(), true);
  EXPECT_EQ(seed.size(), 21u);
  for (const Subject& s : seed) {
    EXPECT_EQ(subjects::NormalizeCode(s.code), s.code);
    // The display name must normalise to the row's own code as well, so a seeded name that
    // NormalizeCode does not know fails here.
    EXPECT_EQ(subjects::NormalizeCode(s.name), s.code) << s.name;
    EXPECT_EQ(subjects::NormalizeRuntimeMode(s.default_runtime_mode), s.default_runtime_mode);
    EXPECT_TRUE(s.enabled);
  }
}

TEST_F(SubjectsStore, CreateNormalisesEveryField) {
  struct Case {
    Subject in;
    Subject want;
  };
  std::vector<Case> cases;
  {
    // Trimming covers the ideographic space U+3000, the code and mode lose their capitals, and
    // "Video_Only" is stored as "practical". The negative sort order is kept.
    Subject in{"  PhyS \u3000", " 物理 ",   " science ", " Video_Only ", -5,
               false,           " senior ", "  note "};
    cases.push_back({in, {"phys", "物理", "science", "practical", -5, false, "senior", "note"}});
  }
  cases.push_back({Input("a1", "x"), {"a1", "x", "other", "computer", 0, true, "compulsory", ""}});
  {
    Subject in = Input("a2", "x");
    // An unrecognised mode becomes "experimental", not the "computer" that the case above gets for
    // a mode left alone.
    in.default_runtime_mode = "whatever";
    cases.push_back({in, {"a2", "x", "other", "experimental", 0, true, "compulsory", ""}});
  }
  {
    Subject in = Input("a3", "x");
    in.default_runtime_mode = " COMPUTER ";
    in.category = "  ";
    in.stages = "\t";
    cases.push_back({in, {"a3", "x", "other", "computer", 0, true, "compulsory", ""}});
  }
  for (const Case& c : cases) {
    Subject got = CreateSubject(store(), c.in);
    // Reads by the expected code, so a code stored in another form throws here instead of passing
    // unnoticed.
    Subject stored = GetSubjectAny(store(), c.want.code);
    for (const Subject* s : {&got, &stored}) {
      EXPECT_EQ(s->code, c.want.code);
      EXPECT_EQ(s->name, c.want.name);
      EXPECT_EQ(s->category, c.want.category);
      EXPECT_EQ(s->default_runtime_mode, c.want.default_runtime_mode) << c.want.code;
      EXPECT_EQ(s->sort_order, c.want.sort_order);
      EXPECT_EQ(s->enabled, c.want.enabled);
      EXPECT_EQ(s->stages, c.want.stages);
      EXPECT_EQ(s->remark, c.want.remark);
    }
  }
}

TEST_F(SubjectsStore, CreateRefusals) {
  CreateSubject(store(), Input("math", "数学"));
  struct Case {
    Subject in;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Input(" ", " "), "code required"},  // the code is checked first
      {Input("", "数学"), "code required"},
      {Input("bio", "\u3000"), "name required"},
  };
  for (const Case& c : cases) {
    try {
      CreateSubject(store(), c.in);
      ADD_FAILURE() << "accepted: " << c.error;
    } catch (const SubjectInputError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  try {
    // " MATH " normalises to "math" and collides with the first row. The clash must surface as the
    // database's unique violation, so SubjectInputError has its own handler ahead of the general
    // one.
    CreateSubject(store(), Input(" MATH ", "Maths"));
    ADD_FAILURE() << "duplicate accepted";
  } catch (const SubjectInputError&) {
    ADD_FAILURE() << "wrong error";
  } catch (const std::exception& e) {
    EXPECT_TRUE(pg::IsUniqueViolation(e)) << e.what();
  }
  // The refused rows left nothing behind, and the duplicate did not overwrite the first name.
  EXPECT_EQ(Codes(ListSubjects(store(), true)), std::vector<std::string>{"math"});
  EXPECT_EQ(GetSubjectAny(store(), "math").name, "数学");
}

TEST_F(SubjectsStore, ListOrderFilterAndNullColumns) {
  EXPECT_TRUE(ListSubjects(store(), true).empty());
  CreateSubject(store(), Input("c", "C", 2));
  CreateSubject(store(), Input("b", "B", 2, false));
  CreateSubject(store(), Input("z", "Z", -1));
  CreateSubject(store(), Input("a", "A", 10));
  // Goes round CreateSubject, which would store "compulsory" for blank stages, to get real NULLs
  // into the table.
  pool().Exec(
      "INSERT INTO subjects (code, name, category, default_runtime_mode, sort_order, enabled, "
      "stages, remark) VALUES ('n', 'N', 'other', 'computer', 2, TRUE, NULL, NULL)");

  // Sort order comes first, then code: z has -1, then b, c and n share 2, then a has 10. Since c
  // was created before b, insertion order would give another result.
  EXPECT_EQ(Codes(ListSubjects(store(), true)),
            (std::vector<std::string>{"z", "b", "c", "n", "a"}));
  EXPECT_EQ(Codes(ListSubjects(store(), false)), (std::vector<std::string>{"z", "c", "n", "a"}));
  Subject n = GetSubjectAny(store(), "n");
  EXPECT_EQ(n.stages, "compulsory");
  EXPECT_EQ(n.remark, "");
}

TEST_F(SubjectsStore, GetIsExact) {
  CreateSubject(store(), Input("chem", "化学"));
  // Case, surrounding space and prefixes all count as a mismatch here.
  for (const std::string code : {"CHEM", " chem", "che"}) {
    EXPECT_THROW(GetSubjectAny(store(), code), SubjectNotFound) << code;
  }
  // SubjectNotFound can also be caught as NotFound, which general handlers may rely on.
  EXPECT_THROW(GetSubjectAny(store(), "che"), NotFound);
}

TEST_F(SubjectsStore, UpdateOverwritesEveryColumnButTheCode) {
  Subject in{"chem", "化学", "science", "experimental", 7, true, "senior", "r"};
  CreateSubject(store(), in);
  // The fields this input leaves alone must fall back to their defaults; "science",
  // "experimental", "senior" and "r" are not carried over from the stored row.
  Subject next = Input(" CHEM ", " Chemistry ", 3, false);
  Subject got = UpdateSubject(store(), next);
  EXPECT_EQ(got.code, "chem");
  EXPECT_EQ(got.name, "Chemistry");
  EXPECT_EQ(got.category, "other");
  EXPECT_EQ(got.default_runtime_mode, "computer");
  EXPECT_EQ(got.sort_order, 3);
  EXPECT_FALSE(got.enabled);
  EXPECT_EQ(got.stages, "compulsory");
  EXPECT_EQ(got.remark, "");
  EXPECT_EQ(GetSubjectAny(store(), "chem").name, "Chemistry");

  try {
    // The message names the normalised code, "nope", not the text passed in.
    UpdateSubject(store(), Input(" Nope ", "x"));
    ADD_FAILURE() << "missing subject updated";
  } catch (const SubjectNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "subject not found: nope");
  }
  try {
    UpdateSubject(store(), Input("chem", " "));
    ADD_FAILURE() << "blank name accepted";
  } catch (const SubjectInputError& e) {
    EXPECT_EQ(std::string(e.what()), "name required");
  }
  EXPECT_EQ(GetSubjectAny(store(), "chem").name, "Chemistry");
}

TEST_F(SubjectsStore, SetEnabledChangesOnlyTheFlag) {
  Subject in{"geo", "地理", "humanities", "practical", 4, true, "both", "r"};
  CreateSubject(store(), in);
  // The code is normalised before the row is looked up, and the other columns must come back as
  // created.
  Subject off = SetSubjectEnabled(store(), " GEO ", false);
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.category, "humanities");
  EXPECT_EQ(off.default_runtime_mode, "practical");
  EXPECT_EQ(off.sort_order, 4);
  EXPECT_EQ(off.stages, "both");
  EXPECT_EQ(off.remark, "r");
  EXPECT_FALSE(SetSubjectEnabled(store(), "geo", false).enabled);  // again: still found
  EXPECT_TRUE(SetSubjectEnabled(store(), "geo", true).enabled);
  try {
    SetSubjectEnabled(store(), "  Nope ", true);
    ADD_FAILURE() << "missing subject enabled";
  } catch (const SubjectNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "subject not found: nope");
  }
}

}  // namespace
}  // namespace orvella::repository
