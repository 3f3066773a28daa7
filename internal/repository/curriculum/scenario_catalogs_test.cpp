// The stores of the evaluation dimension catalogues, teaching scenarios, their materials and the
// scenario questions: normalisation and refusals (including JSON texts that are no JSON, which no
// HTTP body can carry), the references the database refuses, reads of stored NULLs, and the update
// and delete of missing rows.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/curriculum/assessment_dimension.h"
#include "internal/repository/curriculum/catalog_errors.h"
#include "internal/repository/curriculum/material_dimension.h"
#include "internal/repository/curriculum/process_eval_dimension.h"
#include "internal/repository/curriculum/scenario_material.h"
#include "internal/repository/curriculum/scenario_question.h"
#include "internal/repository/curriculum/teaching_scenario.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ScenarioCatalogStore : public testing::StoreSuite {
 protected:
  // The counts in these tests are of whole tables, so they need the catalogue tables to be empty
  // when a test begins.
  ScenarioCatalogStore()
      : StoreSuite({"assessment_dimensions", "material_collection_dimensions",
                    "process_eval_dimensions", "teaching_scenario_materials", "teaching_scenarios",
                    "scenario_question_items"}) {}

  // Fills just the fields a scenario needs here. The subject "physics" has to exist as a row
  // already, since subject codes are foreign keys.
  static TeachingScenario Scenario(const std::string& code) {
    TeachingScenarioInput in;
    in.code = code;
    in.title = "情境";
    in.subject_code = "physics";
    return CreateTeachingScenario(store(), in);
  }
  // The refusal text of a write, "" when it passed.
  static std::string Refusal(const std::function<void()>& write) {
    // Only CatalogRefused is turned into text. A database error or NotFound passes through and
    // fails the test, so it can't be taken for a refusal.
    try {
      write();
    } catch (const CatalogRefused& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(ScenarioCatalogStore, AssessmentDimensionNormalisation) {
  // Cases that expect a refusal leave out the last members, so dim_type and stage are null
  // pointers there and must not be compared.
  struct Case {
    const char* name;
    AssessmentDimensionInput in;
    const char* refusal;  // "" when stored
    const char* dim_type;
    std::optional<std::string> subject_code;
    const char* stage;
  };
  // Each refused case has one fault, so its text can come from one check only. The two stored
  // cases mix capitals and spaces to show that the type, subject and stage are trimmed and
  // lower-cased.
  const Case cases[] = {
      {"literacy with capitals",
       {" lit-1 ", " 名 ", " Literacy ", " PHYSICS ", " Senior "},
       "",
       "literacy",
       "physics",
       "senior"},
      {"ability drops its subject",
       {"ab-1", "n", "ABILITY", "physics", ""},
       "",
       "ability",
       std::nullopt,
       ""},
      {"no code", {"  ", "n", "ability"}, "code required"},
      {"no name", {"c", " ", "ability"}, "name required"},
      {"no type", {"c", "n", ""}, "invalid dim_type"},
      {"literacy without subject",
       {"c", "n", "literacy", " "},
       "subject_code required for literacy"},
      {"unknown stage", {"c", "n", "ability", "", "primary"}, "invalid stage"},
  };
  for (const Case& c : cases) {
    AssessmentDimension saved;
    EXPECT_EQ(Refusal([&] { saved = CreateAssessmentDimension(store(), c.in); }), c.refusal)
        << c.name;
    // Stops before the null expectations of a refused case are read; comparing a string with a
    // null pointer is undefined.
    if (*c.refusal) continue;
    // The code goes the other way from the type and the subject: " lit-1 " is stored as "LIT-1".
    EXPECT_EQ(saved.code, text::ToUpper(text::TrimSpace(c.in.code))) << c.name;
    EXPECT_EQ(saved.dim_type, c.dim_type) << c.name;
    EXPECT_EQ(saved.subject_code, c.subject_code) << c.name;
    EXPECT_EQ(saved.stage, c.stage) << c.name;
    // Read again by ID, so the dropped subject of an ability is checked in the stored row and not
    // just in the value the create returned.
    EXPECT_EQ(GetAssessmentDimension(store(), saved.id).subject_code, c.subject_code) << c.name;
  }
  // Two of the seven cases are stored; the five refusals left no row.
  EXPECT_EQ(Count("assessment_dimensions"), 2);
  // No subject "alchemy" exists. The store does not check that itself, so the database's own error
  // comes out instead of a CatalogRefused.
  EXPECT_THROW(CreateAssessmentDimension(store(), {"x", "n", "literacy", "alchemy"}),
               pg::ForeignKeyViolation);
  // The first case holds "LIT-1" as a literacy dimension, so a code is taken for every type and
  // not only for its own.
  EXPECT_THROW(CreateAssessmentDimension(store(), {"LIT-1", "n", "ability"}), pg::UniqueViolation);
}

TEST_F(ScenarioCatalogStore, PlainDimensionsKeepTheirCodeAndTheirOwnTable) {
  // Both catalogues go through the same steps by way of their operation tables. Each pass creates
  // the code D-1, and the counts after the loop show that the rows went to different tables.
  for (const DimensionCatalogOps& ops : {kMaterialDimensionOps, kProcessEvalDimensionOps}) {
    const CatalogDimension made = ops.create(store(), {" d-1 ", " 维度 ", " x ", 3, false, " r "});
    EXPECT_EQ(made.code, "D-1");
    EXPECT_EQ(made.name, "维度");
    EXPECT_EQ(made.description, "x");
    EXPECT_EQ(made.remark, "r");
    EXPECT_FALSE(made.enabled);
    // The update hands in another code, but the row keeps "D-1". It also switches enabled from
    // false to true, so the flag is seen to be written both ways.
    const CatalogDimension saved = ops.update(store(), made.id, {"OTHER", "新", "", 0, true, ""});
    EXPECT_EQ(saved.code, "D-1");
    EXPECT_EQ(saved.name, "新");
    EXPECT_TRUE(saved.enabled);
    // The empty code is no obstacle in an update; the blank name is what gets refused. The create
    // after it is refused for the code.
    EXPECT_EQ(Refusal([&] { ops.update(store(), made.id, {"", " "}); }), "name required");
    EXPECT_EQ(Refusal([&] { ops.create(store(), {"", "n"}); }), "code required");
    // The input is valid here, so the missing row is the only reason to fail.
    EXPECT_THROW(ops.update(store(), made.id + 1000, {"", "n"}), NotFound);
    EXPECT_THROW(ops.remove(store(), made.id + 1000), NotFound);
  }
  // The same code lives once in each table.
  EXPECT_EQ(Count("material_collection_dimensions"), 1);
  EXPECT_EQ(Count("process_eval_dimensions"), 1);
  EXPECT_EQ(ListMaterialDimensions(store(), false).size(), 1u);
  // Deleting the row of one catalogue must leave the row with the same code in the other, as the
  // last two counts check.
  DeleteProcessEvalDimension(store(), ListProcessEvalDimensions(store(), true).at(0).id);
  EXPECT_EQ(Count("process_eval_dimensions"), 0);
  EXPECT_EQ(Count("material_collection_dimensions"), 1);
}

TEST_F(ScenarioCatalogStore, JSONTextsThatAreNotJSONAreRefused) {
  const int64_t scenario = Scenario("S").id;
  struct Case {
    const char* name;
    std::function<void()> write;
    const char* refusal;
  };
  // Builds a write with one bad JSON field. The pointer to member picks the field, so one helper
  // serves three columns. The code "S2" differs from the "S" made above, so a duplicate code can't
  // be the cause of a failure.
  auto scenario_with = [](std::string TeachingScenarioInput::*field, const char* value) {
    return [field, value] {
      TeachingScenarioInput in{.code = "S2", .title = "t", .subject_code = "physics"};
      in.*field = value;
      CreateTeachingScenario(store(), in);
    };
  };
  auto question_with = [](std::string ScenarioQuestionInput::*field, const char* value) {
    // Both captures are copies, because the function runs after question_with has returned. The
    // text is a string literal and outlives the call.
    return [field, value] {
      ScenarioQuestionInput in{.code = "Q", .title = "t", .subject_code = "physics", .stem = "s"};
      in.*field = value;
      CreateScenarioQuestion(store(), in);
    };
  };
  // The texts are broken in different ways: an unclosed array, a key without quotes, a bare word,
  // a missing element and a missing value. Each refusal names its own field, which shows that the
  // fields are checked separately.
  const Case cases[] = {
      {"scenario codes", scenario_with(&TeachingScenarioInput::dimension_codes_json, "[1,"),
       "invalid dimension_codes_json"},
      {"scenario material codes",
       scenario_with(&TeachingScenarioInput::material_dimension_codes_json, "{a}"),
       "invalid material_dimension_codes_json"},
      {"scenario process codes",
       scenario_with(&TeachingScenarioInput::process_dimension_codes_json, "nope"),
       "invalid process_dimension_codes_json"},
      {"material codes",
       [&] {
         // The scenario exists and the code and title are filled, so the unclosed array is the
         // only fault.
         CreateScenarioMaterial(store(), {.scenario_id = scenario,
                                          .code = "M",
                                          .title = "t",
                                          .dimension_codes_json = "[\"A\""});
       },
       "invalid dimension_codes_json"},
      {"question options", question_with(&ScenarioQuestionInput::options_json, "[,]"),
       "invalid options_json"},
      {"question answer", question_with(&ScenarioQuestionInput::answer_json, "{\"a\":}"),
       "invalid answer_json"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.write), c.refusal) << c.name;
  // The one row is the scenario "S" from the start of the test; no refused write got as far as a
  // row.
  EXPECT_EQ(Count("teaching_scenarios"), 1);
  EXPECT_EQ(Count("teaching_scenario_materials"), 0);
  EXPECT_EQ(Count("scenario_question_items"), 0);

  // Any JSON value passes; an empty text takes the default.
  const TeachingScenarioMaterial m = CreateScenarioMaterial(
      store(), {.scenario_id = scenario, .code = "m", .title = "t", .dimension_codes_json = "7"});
  // A bare number is no list of codes, yet it is kept: the store checks the syntax and not the
  // shape.
  EXPECT_EQ(m.dimension_codes_json, "7");
  const ScenarioQuestionItem q = CreateScenarioQuestion(
      store(),
      {.code = "q", .title = "t", .subject_code = "physics", .stem = "s", .answer_json = "\"B\""});
  // No options were given, so they take the empty list, while the answer keeps its quotes as a
  // JSON string.
  EXPECT_EQ(q.options_json, "[]");
  EXPECT_EQ(q.answer_json, "\"B\"");
}

TEST_F(ScenarioCatalogStore, StoredNullCodeListsReadAsEmptyLists) {
  const int64_t id = Scenario("N").id;
  // Written with SQL to get round the defaults the store fills in. The two columns hold different
  // things: one a database NULL, the other the JSON value null. Both have to read as "[]".
  pool().Exec(
      "UPDATE teaching_scenarios SET material_dimension_codes_json = NULL,"
      " process_dimension_codes_json = 'null' WHERE id = $1",
      id);
  const TeachingScenario s = GetTeachingScenario(store(), id);
  EXPECT_EQ(s.material_dimension_codes_json, "[]");
  EXPECT_EQ(s.process_dimension_codes_json, "[]");
  // The list is checked as well as the read by ID, so that both ways of reading give the same
  // default.
  EXPECT_EQ(
      ListTeachingScenarios(store(), "", "", false, false).at(0).material_dimension_codes_json,
      "[]");
}

TEST_F(ScenarioCatalogStore, MaterialsReferToAnExistingScenario) {
  const int64_t scenario = Scenario("R").id;
  // A positive ID passes the input check, so only the foreign key can find out that the scenario
  // is not there.
  EXPECT_THROW(
      CreateScenarioMaterial(store(), {.scenario_id = scenario + 100, .code = "a", .title = "t"}),
      pg::ForeignKeyViolation);
  const TeachingScenarioMaterial m =
      CreateScenarioMaterial(store(), {.scenario_id = scenario, .code = "a", .title = "t"});
  // The code of the scenario comes from the joined row; the input carried only its ID.
  EXPECT_EQ(m.scenario_code, "R");
  EXPECT_THROW(UpdateScenarioMaterial(store(), m.id, {.scenario_id = scenario + 100, .title = "t"}),
               pg::ForeignKeyViolation);
  // Here the scenario is real and the material is not, so the update matches no row.
  EXPECT_THROW(UpdateScenarioMaterial(store(), m.id + 100, {.scenario_id = scenario, .title = "t"}),
               NotFound);
  // Without a scenario_id the input holds 0, which is refused before the database is asked.
  EXPECT_EQ(Refusal([&] { UpdateScenarioMaterial(store(), m.id, {.title = "t"}); }),
            "scenario_id required");
  // The materials go with their scenario. The failing delete at the end proves that the row itself
  // is gone and not merely hidden by the join.
  DeleteTeachingScenario(store(), scenario);
  EXPECT_THROW(GetScenarioMaterial(store(), m.id), NotFound);
  EXPECT_TRUE(ListScenarioMaterials(store(), 0, true).empty());
  EXPECT_THROW(DeleteScenarioMaterial(store(), m.id), NotFound);
}

TEST_F(ScenarioCatalogStore, QuestionDefaultsAndRefusals) {
  struct Case {
    const char* name;
    ScenarioQuestionInput in;
    const char* refusal;
  };
  // A valid question with only the required fields. The cases change one field of a copy, and the
  // create further down shows which defaults fill the rest.
  const ScenarioQuestionInput base{
      .code = "c", .title = "t", .subject_code = "physics", .stem = "s"};
  auto with = [&](std::string ScenarioQuestionInput::*field, const char* value) {
    ScenarioQuestionInput in = base;
    in.*field = value;
    return in;
  };
  // A code of one space counts as missing, since trimming comes before the check. The other values
  // are lower-case already, so it is the word itself that is refused.
  const Case cases[] = {
      {"no code", with(&ScenarioQuestionInput::code, " "), "code required"},
      {"no stem", with(&ScenarioQuestionInput::stem, ""), "title, subject_code and stem required"},
      {"stage", with(&ScenarioQuestionInput::stage, "primary"), "invalid stage"},
      {"scope", with(&ScenarioQuestionInput::exam_scope, "ielts"), "invalid exam_scope"},
      {"difficulty", with(&ScenarioQuestionInput::difficulty, "extreme"), "invalid difficulty"},
      {"type", with(&ScenarioQuestionInput::question_type, "oral"), "invalid question_type"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal([&] { CreateScenarioQuestion(store(), c.in); }), c.refusal) << c.name;
  }
  const ScenarioQuestionItem q = CreateScenarioQuestion(store(), base);
  EXPECT_EQ(q.stage, "compulsory");
  EXPECT_EQ(q.exam_scope, "zhongkao");
  EXPECT_EQ(q.difficulty, "medium");
  EXPECT_EQ(q.question_type, "choice");
  // The empty code shows that an update needs none: the stored "C", upper-cased from "c" at the
  // create, stays. " Hard " and "BOTH" show that an update normalises its values as a create does.
  ScenarioQuestionInput changed = with(&ScenarioQuestionInput::code, "");
  changed.difficulty = " Hard ";
  changed.stage = "BOTH";
  const ScenarioQuestionItem u = UpdateScenarioQuestion(store(), q.id, changed);
  EXPECT_EQ(u.code, "C");
  EXPECT_EQ(u.difficulty, "hard");
  EXPECT_EQ(u.stage, "both");
  EXPECT_THROW(UpdateScenarioQuestion(store(), q.id + 100, base), NotFound);
  ScenarioQuestionInput unknown_subject = with(&ScenarioQuestionInput::subject_code, "alchemy");
  // "C" is taken by the question above, so a new code leaves the unknown subject as the only
  // conflict.
  unknown_subject.code = "other";
  EXPECT_THROW(CreateScenarioQuestion(store(), unknown_subject), pg::ForeignKeyViolation);
  EXPECT_THROW(UpdateScenarioQuestion(store(), q.id, unknown_subject), pg::ForeignKeyViolation);
}

}  // namespace
}  // namespace orvella::repository
