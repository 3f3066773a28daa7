/*
 * Runs the catalogue and link functions against a real database through the StoreSuite fixture.
 * Rows are made with the public functions where these can produce the state, and with raw SQL
 * where the test needs a chosen bank status, NULL columns or a disabled row. Exact counts and
 * updates without a WHERE clause rely on the listed tables holding nothing but the running test's
 * own rows.
 */
#include "internal/repository/experiments/equipment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class EquipmentStore : public testing::StoreSuite {
 protected:
  // The two link tables are named ahead of the catalogue, banks and experiments whose ids they
  // hold.
  EquipmentStore()
      : StoreSuite({"experiment_equipment", "question_bank_equipment", "lab_equipment",
                    "question_banks", "experiments"}) {}

  // Fields not set here stay blank, which lets the creation defaults for unit, status, kind and
  // model JSON show in the results.
  static LabEquipment Row(const std::string& name, const std::string& subject = "", int sort = 0) {
    LabEquipment v;
    v.name = name;
    v.subject = subject;
    v.sort_order = sort;
    return v;
  }
  static int64_t Add(const std::string& name, const std::string& subject = "", int sort = 0) {
    return CreateLabEquipment(store(), Row(name, subject, sort)).id;
  }
  static std::vector<std::string> Names(const std::vector<LabEquipment>& list) {
    std::vector<std::string> out;
    for (const LabEquipment& e : list) out.push_back(e.name);
    return out;
  }
  // The new experiment is a draft, so its links can be replaced until a test changes its status.
  static int64_t MakeExperiment(const std::string& name) {
    ExperimentInput in;
    in.name = name;
    return CreateExperiment(store(), in, std::nullopt).id;
  }
  // Writes the status straight into the row, so a test can start from any status without passing
  // through the ones before it.
  static int64_t Bank(const std::string& status) {
    return pool()
        .QueryRow("INSERT INTO question_banks (name, status) VALUES ('b', $1) RETURNING id",
                  status)[0]
        .as<int64_t>();
  }
  // Keeps just the three fields a caller supplies, so a whole list, order included, can be
  // compared through EquipmentSelection's operator==.
  static std::vector<EquipmentSelection> Selections(const std::vector<EquipmentLink>& links) {
    std::vector<EquipmentSelection> out;
    for (const EquipmentLink& l : links) out.push_back({l.equipment_id, l.quantity, l.sort_order});
    return out;
  }
};

TEST_F(EquipmentStore, CreateNormalisesAndUpdateRewrites) {
  LabEquipment in = Row("  烧杯 ");
  in.code = " B-1 ";
  in.item_kind = " ReAgent ";
  in.specs = " 500ml ";
  LabEquipment v = CreateLabEquipment(store(), in);
  EXPECT_GT(v.id, 0);
  EXPECT_EQ(v.name, "烧杯");
  EXPECT_EQ(v.code, "B-1");
  EXPECT_EQ(v.unit, "个");
  EXPECT_EQ(v.status, "enabled");
  EXPECT_EQ(v.item_kind, "reagent");
  EXPECT_EQ(v.model_asset_json, "{}");
  EXPECT_EQ(v.specs, "500ml");
  LabEquipment got = GetLabEquipment(store(), v.id);
  EXPECT_EQ(got.name, v.name);
  EXPECT_EQ(got.created_at, v.created_at);

  EXPECT_THROW(CreateLabEquipment(store(), Row("  ")), EquipmentNameRequired);
  // This row carries no code, and the update rewrites every column, so the stored "B-1" becomes
  // empty instead of being kept.
  LabEquipment up = Row("量杯");
  up.status = "disabled";
  up.item_kind = "unknown";
  LabEquipment u = UpdateLabEquipment(store(), v.id, up);
  EXPECT_EQ(u.name, "量杯");
  EXPECT_EQ(u.code, "");
  EXPECT_EQ(u.status, "disabled");
  EXPECT_EQ(u.item_kind, "apparatus");
  // The id exists here, so the blank name alone causes the refusal; the next line pairs a valid
  // name with an absent id.
  EXPECT_THROW(UpdateLabEquipment(store(), v.id, Row("")), EquipmentNameRequired);
  EXPECT_THROW(UpdateLabEquipment(store(), 999999, Row("x")), NotFound);
  EXPECT_THROW(GetLabEquipment(store(), 999999), NotFound);

  // Old rows with NULL model columns read as their empty forms.
  pool().Exec(
      "UPDATE lab_equipment SET item_kind = NULL, has_model_2d = NULL,"
      " model_asset_json = NULL, specs = NULL");
  LabEquipment old = GetLabEquipment(store(), v.id);
  EXPECT_EQ(old.item_kind, "apparatus");
  EXPECT_FALSE(old.has_model_2d);
  EXPECT_EQ(old.model_asset_json, "{}");
}

TEST_F(EquipmentStore, CatalogueFilters) {
  // Rows go in out of sort order, and two of them share order 1, so the expected lists also prove
  // the tie-break by name.
  Add("通用尺", "", 3);
  Add("烧杯", "chemistry", 1);
  Add("显微镜", "biology", 2);
  // Has the 3D flag and a 2D reference but not the 2D flag. The "2d" case below therefore expects
  // nothing: the model filter goes by the flags, while the keyword search does look into the
  // reference.
  LabEquipment m = Row("电表", "physics", 1);
  m.has_model_3d = true;
  m.model_2d_ref = "REF-100%";
  CreateLabEquipment(store(), m);
  pool().Exec("UPDATE lab_equipment SET status = 'disabled' WHERE name = '烧杯'");

  const struct {
    const char* label;
    EquipmentFilter f;
    std::vector<std::string> want;
  } cases[] = {
      {"all by sort order then name", {}, {"烧杯", "电表", "显微镜", "通用尺"}},
      {"subject keeps general rows", {.subject = " chemistry "}, {"烧杯", "通用尺"}},
      {"status", {.status = "enabled"}, {"电表", "显微镜", "通用尺"}},
      {"keyword in a model reference, any case", {.keyword = "ref-"}, {"电表"}},
      {"with model", {.model = " With "}, {"电表"}},
      {"3d in capitals", {.model = "3D"}, {"电表"}},
      {"2d", {.model = "2d"}, {}},
      {"without model", {.model = "none"}, {"烧杯", "显微镜", "通用尺"}},
      {"unknown model value", {.model = "yes"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(ListLabEquipment(store(), c.f)), c.want) << c.label;
  }
  LabEquipmentListPage p = ListLabEquipmentPaged(store(), 0, 500, {});
  EXPECT_EQ(p.page, 1);
  EXPECT_EQ(p.page_size, 100);
  EXPECT_EQ(p.total, 4);
  // Four rows at three a page leave one for page 2, the row with sort order 3.
  p = ListLabEquipmentPaged(store(), 2, 3, {});
  EXPECT_EQ(Names(p.items), std::vector<std::string>{"通用尺"});
  EXPECT_EQ(ListLabEquipmentPaged(store(), 1, 0, {}).page_size, 20);
}

TEST_F(EquipmentStore, ReplaceExperimentLinks) {
  const int64_t exp = MakeExperiment("实验");
  const int64_t five = Add("五"), seven = Add("七");
  // The first entry has quantity 0 raised to 1 and order 0 replaced by its position 1. The second
  // repeats its id and the third has no id, so both are dropped; the last keeps its own order 9.
  ReplaceExperimentEquipment(store(), exp, {{five, 0, 0}, {five, 3, 0}, {0, 1, 1}, {seven, 2, 9}});
  EXPECT_EQ(Selections(ListExperimentEquipment(store(), exp)),
            (std::vector<EquipmentSelection>{{five, 1, 1}, {seven, 2, 9}}));
  std::vector<EquipmentLink> links = ListExperimentEquipment(store(), exp);
  EXPECT_EQ(links[0].name, "五");
  EXPECT_EQ(links[0].unit, "个");

  SetExperimentStatus(store(), exp, "enabled");
  // Even an empty list is refused once the experiment has left draft, and the two links must still
  // be there afterwards.
  EXPECT_THROW(ReplaceExperimentEquipment(store(), exp, {}), ExperimentLocked);
  EXPECT_EQ(ListExperimentEquipment(store(), exp).size(), 2u);
  ReplaceExperimentEquipmentForImport(store(), exp, {{seven, 1, 0}});
  EXPECT_EQ(ListExperimentEquipment(store(), exp).size(), 1u);
  EXPECT_THROW(ReplaceExperimentEquipment(store(), 999999, {}), NotFound);
  // A link to missing equipment fails and leaves the links as they were.
  const int64_t draft = MakeExperiment("草稿");
  ReplaceExperimentEquipment(store(), draft, {{five, 1, 0}});
  // The first entry is valid and the second is not, so the old link survives only if the removal
  // and both inserts are undone together.
  EXPECT_ANY_THROW(ReplaceExperimentEquipment(store(), draft, {{seven, 1, 0}, {999999, 1, 0}}));
  EXPECT_EQ(Selections(ListExperimentEquipment(store(), draft)),
            (std::vector<EquipmentSelection>{{five, 1, 1}}));
}

TEST_F(EquipmentStore, BankLinksFollowTheBankStatus) {
  const int64_t a = Add("甲"), b = Add("乙"), c = Add("丙");
  for (const char* status : {"draft", "disabled"}) {
    const int64_t bank = Bank(status);
    ReplaceQuestionBankEquipment(store(), bank, {{a, 2, 0}});
    EXPECT_EQ(ListQuestionBankEquipment(store(), bank).size(), 1u) << status;
  }
  for (const char* status : {"published", "scheduled", "enabled"}) {
    const int64_t bank = Bank(status);
    EXPECT_THROW(ReplaceQuestionBankEquipment(store(), bank, {{a, 1, 0}}), QuestionBankNotEditable)
        << status;
    // This test has made no experiment yet, so the refusal expected here must come from the bank's
    // status and not from the source experiment.
    EXPECT_THROW(ImportQuestionBankEquipmentFromExperiment(store(), bank, 1),
                 QuestionBankNotEditable);
  }
  EXPECT_THROW(ReplaceQuestionBankEquipment(store(), 999999, {}), QuestionBankNotFound);

  // Import: the bank's own links stay; the experiment's missing ones follow its largest order.
  const int64_t bank = Bank("draft");
  // Orders 1 and 4 leave a gap, which tells "after the largest order" apart from "after the number
  // of links".
  ReplaceQuestionBankEquipment(store(), bank, {{a, 5, 1}, {b, 6, 4}});
  const int64_t exp = MakeExperiment("来源");
  ReplaceExperimentEquipment(store(), exp, {{b, 1, 1}, {c, 2, 2}});
  // The bank already has b, so b keeps quantity 6 and order 4. Only c is added, with the
  // experiment's quantity 2 but order 4 + 1 = 5 in place of its own 2.
  ImportQuestionBankEquipmentFromExperiment(store(), bank, exp);
  EXPECT_EQ(Selections(ListQuestionBankEquipment(store(), bank)),
            (std::vector<EquipmentSelection>{{a, 5, 1}, {b, 6, 4}, {c, 2, 5}}));
}

TEST_F(EquipmentStore, DeleteRefusesLinkedRows) {
  const int64_t a = Add("被引用"), b = Add("自由");
  const int64_t bank = Bank("draft");
  ReplaceQuestionBankEquipment(store(), bank, {{a, 1, 0}});
  EXPECT_THROW(DeleteLabEquipment(store(), a), EquipmentReferenced);
  EXPECT_NO_THROW(GetLabEquipment(store(), a));
  DeleteLabEquipment(store(), b);
  EXPECT_THROW(DeleteLabEquipment(store(), b), NotFound);
}

TEST_F(EquipmentStore, EnsureFromSnapshots) {
  EXPECT_TRUE(EnsureEquipmentFromSnapshots(store(), {}).empty());
  const int64_t known = Add("Beaker");
  // Touches the one row that exists at this point, giving it a code to match on and a status that
  // must not prevent the match.
  pool().Exec("UPDATE lab_equipment SET code = 'B1', status = 'disabled'");
  std::vector<EquipmentSnapshot> in = {
      {.name = " beaker ", .code = "b1 ", .quantity = 0},  // the disabled row, by folded key
      {.name = "  "},                                      // skipped, still counted
      {.name = "Flask", .code = "F", .unit = " ", .quantity = 2},
      {.name = "FLASK ", .code = " f", .sort_order = -3},
  };
  std::vector<EquipmentSelection> out = EnsureEquipmentFromSnapshots(store(), in);
  ASSERT_EQ(out.size(), 3u);
  // " beaker " and "b1 " fold to the key of the stored "Beaker" and "B1"; quantity 0 becomes 1 and
  // order 0 becomes position 1.
  EXPECT_EQ(out[0], (EquipmentSelection{known, 1, 1}));
  EXPECT_EQ(out[1].quantity, 2);
  // Flask is third in the input, and the skipped nameless entry still counts, so its default order
  // is 3 and not 2.
  EXPECT_EQ(out[1].sort_order, 3);
  // "FLASK " with " f" folds to the key of the row created one entry earlier, so the same call
  // must reuse that row.
  EXPECT_EQ(out[2].equipment_id, out[1].equipment_id);
  // Only an order of 0 is replaced; a negative one is kept.
  EXPECT_EQ(out[2].sort_order, -3);
  LabEquipment created = GetLabEquipment(store(), out[1].equipment_id);
  EXPECT_EQ(created.name, "Flask");
  EXPECT_EQ(created.unit, "个");
  // The created catalogue row takes the order worked out for its link.
  EXPECT_EQ(created.sort_order, 3);
  EXPECT_EQ(Count("lab_equipment"), 2);
}

}  // namespace
}  // namespace orvella::repository
