/*
 * Exercises template imports against a database: creating a draft, following newer versions,
 * leaving an enabled copy alone and rewriting assets. The items share one template ID, so
 * successive imports meet the same local row, and each step of the first test builds on the state
 * left by the one before. Checks cover the returned experiment as well as the snapshot source
 * stored beside it.
 */
#include "internal/repository/experiments/template_import.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class TemplateImportStore : public testing::StoreSuite {
 protected:
  TemplateImportStore() : StoreSuite({"experiments"}) {}

  // media_json is left unset, so the "{}" expected on the created copy shows the default at work.
  // The template ID stays 77 while the version changes.
  static TemplateItem Item(int version, const std::string& name) {
    TemplateItem it;
    it.publication_id = 100 + version;
    it.template_id = 77;
    it.version = version;
    it.name = name;
    it.subject = "physics";
    it.grade_level = "junior";
    it.summary = "s";
    it.purpose = "p";
    it.principle = "r";
    it.steps_json = R"([{"order":1,"title":"一"}])";
    return it;
  }
  // Read straight from the column; an absent snapshot gives an empty string instead of NULL.
  static std::string SnapshotSource(int64_t id) {
    return pool()
        .QueryRow(
            "SELECT COALESCE(design_snapshot_json ->> 'source', '') FROM experiments"
            " WHERE id = $1",
            id)[0]
        .as<std::string>();
  }
};

TEST_F(TemplateImportStore, CreatesThenFollowsNewerVersionsWhileDraft) {
  EXPECT_THROW(GetExperimentByUpperTemplateID(store(), 77), NotFound);
  Experiment e = ImportTemplateExperiment(store(), 0, Item(1, "单摆"));
  EXPECT_EQ(e.status, "draft");
  EXPECT_EQ(e.name, "单摆");
  EXPECT_EQ(e.upper_template_id, 77);
  EXPECT_EQ(e.template_version, 1);
  EXPECT_EQ(e.media_json, "{}");
  EXPECT_EQ(e.video_category, "demo");
  EXPECT_EQ(SnapshotSource(e.id), "template");
  EXPECT_EQ(GetExperimentByUpperTemplateID(store(), 77).id, e.id);

  // A newer version overwrites the draft; an older or equal one leaves it.
  e = ImportTemplateExperiment(store(), 0, Item(3, "单摆 v3"));
  EXPECT_EQ(e.name, "单摆 v3");
  EXPECT_EQ(e.template_version, 3);
  // Version 2 is older than the stored 3 and version 3 equals it, so both sides of the comparison
  // are covered.
  for (int v : {2, 3}) {
    e = ImportTemplateExperiment(store(), 0, Item(v, "旧"));
    EXPECT_EQ(e.name, "单摆 v3");
    EXPECT_EQ(e.template_version, 3);
  }
  // Once enabled the copy stays as it is.
  SetExperimentStatus(store(), e.id, "enabled");
  e = ImportTemplateExperiment(store(), 0, Item(4, "新"));
  EXPECT_EQ(e.name, "单摆 v3");
  EXPECT_EQ(e.status, "enabled");
  EXPECT_EQ(Count("experiments"), 1);

  // A deleted copy comes back as a new draft.
  pool().Exec("DELETE FROM experiments");
  e = ImportTemplateExperiment(store(), 0, Item(5, "再来"));
  EXPECT_EQ(e.status, "draft");
  EXPECT_EQ(e.template_version, 5);
}

TEST_F(TemplateImportStore, SyncAssetsWriteInAnyStatus) {
  Experiment e = ImportTemplateExperiment(store(), 0, Item(1, "单摆"));
  SetExperimentStatus(store(), e.id, "enabled");
  // Empty steps become "[]", while the media passes through as given.
  UpdateExperimentSyncAssets(store(), e.id, "", R"({"demo_autoplay_enabled":true})");
  e = GetExperiment(store(), e.id);
  EXPECT_EQ(e.steps_json, "[]");
  EXPECT_NE(e.media_json.find("demo_autoplay_enabled"), std::string::npos);
  EXPECT_THROW(UpdateExperimentSyncAssets(store(), e.id + 1, "", ""), NotFound);
}

}  // namespace
}  // namespace orvella::repository
