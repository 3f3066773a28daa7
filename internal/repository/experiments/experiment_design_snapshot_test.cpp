/*
 * Runs snapshot saving, restoring and cloning against a database-backed store. Most cases create a
 * draft, which already carries an "initial" snapshot, then change the row through the ordinary
 * writers or a status change and compare what a restore or clone yields. The order of calls
 * matters: the snapshot reflects the design at creation or at the last enable, so edits made later
 * are what a restore undoes. States the public functions do not produce, such as a NULL snapshot
 * or one with a different subject, are written with direct SQL.
 */
#include "internal/repository/experiments/experiment_design_snapshot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using nlohmann::json;

// Shared helpers for the cases; the equipment link table is named along with the two tables it
// connects.
class SnapshotStore : public testing::StoreSuite {
 protected:
  SnapshotStore() : StoreSuite({"experiment_equipment", "lab_equipment", "experiments"}) {}

  // The summary is set here so that the restore case has a text besides the name to look for.
  static Experiment Make(const std::string& name, const std::string& subject = "physics") {
    ExperimentInput in;
    in.name = name;
    in.subject = subject;
    in.grade_level = "junior";
    in.summary = "摘要";
    return CreateExperiment(store(), in, std::nullopt);
  }
  // Inserts the equipment row directly and returns its id, as a link needs existing equipment to
  // point to.
  static int64_t Equipment(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO lab_equipment (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  // Reduces the listed links to the three fields a selection has, dropping name, code and the
  // like, so they compare directly with what was passed in. The order stays as the store lists
  // them.
  static std::vector<EquipmentSelection> Links(int64_t id) {
    std::vector<EquipmentSelection> out;
    for (const EquipmentLink& l : ListExperimentEquipment(store(), id)) {
      out.push_back({l.equipment_id, l.quantity, l.sort_order});
    }
    return out;
  }
};

TEST_F(SnapshotStore, StatusTransitions) {
  Experiment e = Make("状态");
  ExperimentDesignSnapshot initial = ParseDesignSnapshot(e.design_snapshot_json);
  EXPECT_EQ(initial.source, "initial");

  // Disabling a draft takes no snapshot; returning to draft keeps enabled_at.
  Experiment d = SetExperimentStatus(store(), e.id, "disabled");
  EXPECT_EQ(d.status, "disabled");
  EXPECT_EQ(d.locked_reason, "disabled");
  EXPECT_TRUE(d.edit_locked);
  // Compared as text: disabling must leave the stored "initial" snapshot exactly as it was.
  EXPECT_EQ(d.design_snapshot_json, e.design_snapshot_json);
  EXPECT_FALSE(d.enabled_at);

  Experiment en = SetExperimentStatus(store(), e.id, "enabled");
  EXPECT_EQ(en.locked_reason, "enabled");
  ASSERT_TRUE(en.enabled_at);
  EXPECT_EQ(DesignSnapshotMeta(en.design_snapshot_json).source, "enabled");
  // Enabling again replaces the snapshot and the enable time.
  Experiment again = SetExperimentStatus(store(), e.id, "enabled");
  // Strictly later, so an enable that kept the first time because the experiment was already
  // enabled would fail here.
  EXPECT_GT(*again.enabled_at, *en.enabled_at);
  EXPECT_GT(*DesignSnapshotMeta(again.design_snapshot_json).saved_at,
            *DesignSnapshotMeta(en.design_snapshot_json).saved_at);

  Experiment back = SetExperimentStatus(store(), e.id, "draft");
  EXPECT_EQ(back.locked_reason, "");
  EXPECT_FALSE(back.edit_locked);
  EXPECT_EQ(back.enabled_at, again.enabled_at);

  try {
    // The capital letter and the trailing newline both make this an unknown status, as the value
    // is neither case-folded nor trimmed. The message must show the newline escaped: the raw
    // string below holds a backslash and an n, not a line break.
    SetExperimentStatus(store(), e.id, "Enabled\n");
    FAIL();
  } catch (const InvalidExperimentStatus& err) {
    EXPECT_STREQ(err.what(), R"(invalid experiment status "Enabled\n")");
  }
  EXPECT_EQ(GetExperiment(store(), e.id).status, "draft");
  // A valid status on an unknown id must throw too, instead of passing quietly as an update of no
  // rows.
  for (const char* s : {"enabled", "disabled", "draft"}) {
    EXPECT_THROW(SetExperimentStatus(store(), 999999, s), NotFound) << s;
  }
}

TEST_F(SnapshotStore, SnapshotTextAndMeta) {
  ExperimentDesignSnapshot s;
  s.source = "enabled";
  // 1700000000 seconds after the epoch is 2023-11-14T22:13:20Z, the text expected below; a whole
  // second is written without a fraction.
  s.saved_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  s.name = "n";
  s.steps_json = "[]";
  s.media_json = "{}";
  s.flow_json = R"({"items":[]})";
  s.rubric_json = "[]";
  s.equipment = {{4, 2, 1}};
  const std::string text = EncodeDesignSnapshot(s);
  // An exact text comparison, so it also fixes the key order. The unset semester, template version
  // and camera requirements leave no key, while empty strings such as subject stay as "".
  EXPECT_EQ(text,
            R"({"source":"enabled","saved_at":"2023-11-14T22:13:20Z","name":"n","subject":"",)"
            R"("grade_level":"","grade":"","summary":"","purpose":"","principle":"",)"
            R"("video_category":"","eyepiece_enabled":false,"steps_json":[],"media_json":{},)"
            R"("flow_json":{"items":[]},"rubric_json":[],)"
            R"("equipment":[{"equipment_id":4,"quantity":2,"sort_order":1}]})");
  ExperimentDesignSnapshot back = ParseDesignSnapshot(text);
  EXPECT_EQ(back.equipment, s.equipment);
  EXPECT_EQ(back.saved_at, s.saved_at);

  for (const char* none : {"", "null"}) EXPECT_THROW(ParseDesignSnapshot(none), NoDesignSnapshot);
  EXPECT_THROW(ParseDesignSnapshot("{bad"), std::runtime_error);
  // The same text that makes the parser throw gives present = false here, so callers of the meta
  // reader need no handler for bad text.
  EXPECT_FALSE(DesignSnapshotMeta("{bad").present);
  EXPECT_FALSE(DesignSnapshotMeta("").present);
  DesignSnapshotInfo meta = DesignSnapshotMeta(text);
  EXPECT_TRUE(meta.present);
  EXPECT_EQ(meta.source, "enabled");
}

TEST_F(SnapshotStore, RestoreBringsBackTheEnabledDesign) {
  Experiment e = Make("恢复");
  const int64_t a = Equipment("烧杯"), b = Equipment("量筒");
  // Set after creation, so the "initial" snapshot lacks both this link and the rubric below.
  // Getting them back later proves that enabling replaced the snapshot.
  ReplaceExperimentEquipment(store(), e.id, {{a, 2, 0}});
  UpdateExperimentRubric(store(), e.id, R"([{"max_score":5}])");
  SetExperimentStatus(store(), e.id, "enabled");
  SetExperimentStatus(store(), e.id, "draft");

  // The rename, the emptied rubric and the swapped equipment make the draft differ from its
  // snapshot in all three places before the restore.
  ExperimentInput edit;
  edit.name = "改过";
  edit.subject = "physics";
  UpdateExperiment(store(), e.id, edit);
  UpdateExperimentRubric(store(), e.id, "[]");
  ReplaceExperimentEquipment(store(), e.id, {{b, 1, 0}});

  Experiment r = RestoreExperimentDesign(store(), e.id);
  EXPECT_EQ(r.name, "恢复");
  EXPECT_EQ(r.summary, "摘要");
  EXPECT_EQ(json::parse(r.rubric_json), json::parse(R"([{"max_score":5}])"));
  // The link was given sort order 0 and comes back as 1; a nonzero order such as the 7 in the
  // clone case is kept.
  EXPECT_EQ(Links(e.id), (std::vector<EquipmentSelection>{{a, 2, 1}}));
  // The snapshot stays: a restore can be repeated.
  EXPECT_EQ(RestoreExperimentDesign(store(), e.id).name, "恢复");

  // Locked experiments and missing snapshots change nothing.
  SetExperimentStatus(store(), e.id, "disabled");
  // The experiment still has a good snapshot here, so it is the status that refuses the restore.
  EXPECT_THROW(RestoreExperimentDesign(store(), e.id), ExperimentLocked);
  Experiment bare = Make("无快照");
  pool().Exec("UPDATE experiments SET design_snapshot_json = NULL WHERE id = $1", bare.id);
  EXPECT_THROW(RestoreExperimentDesign(store(), bare.id), NoDesignSnapshot);
  EXPECT_THROW(RestoreExperimentDesign(store(), 999999), NotFound);
}

TEST_F(SnapshotStore, RestoreOfANewDraftAndTheEyepieceRule) {
  Experiment e = Make("新建");
  // Equipment, cameras and flow are changed after the "initial" snapshot was taken, so the restore
  // must remove the link and return the other two to their defaults.
  ReplaceExperimentEquipment(store(), e.id, {{Equipment("x"), 1, 0}});
  UpdateExperimentCameraRequirements(store(), e.id, R"({"required":["top","side"],"optional":[]})");
  UpdateExperimentFlow(store(), e.id, R"({"items":[1]})");
  Experiment r = RestoreExperimentDesign(store(), e.id);
  EXPECT_TRUE(Links(e.id).empty());
  EXPECT_EQ(json::parse(r.camera_requirements_json), json::parse(kDefaultCameraRequirements));
  EXPECT_EQ(json::parse(r.flow_json), json::parse(kEmptyFlow));

  // A snapshot of another subject restores without the eyepiece, whatever it holds.
  ExperimentDesignSnapshot s = ParseDesignSnapshot(r.design_snapshot_json);
  s.eyepiece_enabled = true;
  s.subject = "chemistry";
  pool().Exec("UPDATE experiments SET design_snapshot_json = $2::jsonb WHERE id = $1", e.id,
              EncodeDesignSnapshot(s));
  EXPECT_FALSE(RestoreExperimentDesign(store(), e.id).eyepiece_enabled);
  // The experiment was created as physics and never as biology, so the eyepiece can come back only
  // if the subject in the snapshot decides, not the one in the row before the restore.
  s.subject = "biology";
  pool().Exec("UPDATE experiments SET design_snapshot_json = $2::jsonb WHERE id = $1", e.id,
              EncodeDesignSnapshot(s));
  EXPECT_TRUE(RestoreExperimentDesign(store(), e.id).eyepiece_enabled);
}

TEST_F(SnapshotStore, CloneCopiesTheDesign) {
  Experiment src = Make("原件", "biology");
  const int64_t a = Equipment("显微镜");
  // Quantity 3 and order 7 are unlike any default, so a clone that rebuilt the links instead of
  // copying them would show.
  ReplaceExperimentEquipment(store(), src.id, {{a, 3, 7}});
  UpdateExperimentFlow(store(), src.id, R"({"items":[{"k":1}]})");
  UpdateExperimentRubric(store(), src.id, R"([{"max_score":2}])");
  UpdateExperimentCameraRequirements(store(), src.id,
                                     R"({"required":["top","side"],"optional":[]})");
  UpdateExperimentAIExpCode(store(), src.id, "AI");
  // Reassigned so that the snapshot comparison at the end uses the "enabled" snapshot, not the
  // "initial" one read at creation.
  src = SetExperimentStatus(store(), src.id, "enabled");

  Experiment copy = CloneExperiment(store(), src.id, std::nullopt);
  EXPECT_NE(copy.id, src.id);
  EXPECT_EQ(copy.name, "原件（副本）");
  EXPECT_EQ(copy.status, "draft");
  EXPECT_EQ(copy.ai_exp_code, "");
  EXPECT_FALSE(copy.enabled_at);
  // Unlike flow and rubric, the source's camera requirements are not carried over: the clone
  // starts with the defaults. The AI code and enable time are left behind as well.
  EXPECT_EQ(json::parse(copy.camera_requirements_json), json::parse(kDefaultCameraRequirements));
  EXPECT_EQ(json::parse(copy.flow_json), json::parse(R"({"items":[{"k":1}]})"));
  EXPECT_EQ(json::parse(copy.rubric_json), json::parse(R"([{"max_score":2}])"));
  EXPECT_EQ(Links(copy.id), (std::vector<EquipmentSelection>{{a, 3, 7}}));
  // The source's "enabled" snapshot with the source's saved time.
  EXPECT_EQ(DesignSnapshotMeta(copy.design_snapshot_json).source, "enabled");
  EXPECT_EQ(DesignSnapshotMeta(copy.design_snapshot_json).saved_at,
            DesignSnapshotMeta(src.design_snapshot_json).saved_at);

  // The suffix is added without looking for an earlier one, so a clone of a clone carries it
  // twice.
  EXPECT_EQ(CloneExperiment(store(), copy.id, std::nullopt).name, "原件（副本）（副本）");
  EXPECT_THROW(CloneExperiment(store(), 999999, std::nullopt), NotFound);
}

}  // namespace
}  // namespace orvella::repository
