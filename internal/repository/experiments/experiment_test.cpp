/*
 * Runs the experiment record's create, read, list, update and delete functions against a
 * database-backed store. Two themes recur: what an empty or missing input does (keep the stored
 * value, clear it or take a default) and what a refused write leaves behind. Values the writers
 * would not store are put in with direct SQL, then read back through the ordinary functions.
 * Several cases compare whole lists or row counts, so they need the experiment and link tables to
 * be empty at the start.
 */
#include "internal/repository/experiments/experiment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/experiments/experiment_update.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using nlohmann::json;

// Holds the helpers for building inputs and rows; school_semesters is not among its tables, so a
// case that adds a semester must remove it itself.
class ExperimentStore : public testing::StoreSuite {
 protected:
  ExperimentStore()
      : StoreSuite({"experiment_equipment", "question_bank_equipment", "lab_equipment",
                    "question_banks", "experiments"}) {}

  // Sets the name, subject and level and leaves the rest empty. As an update this is also a
  // request to clear the steps, since missing steps are not kept.
  static ExperimentInput Input(const std::string& name, const std::string& subject = "physics") {
    ExperimentInput in;
    in.name = name;
    in.subject = subject;
    in.grade_level = "junior";
    return in;
  }
  static int64_t Add(const std::string& name) {
    return CreateExperiment(store(), Input(name), {}).id;
  }
  static void Sql(const std::string& sql) { pool().Exec(sql); }
  // Keeps the list's order, so comparing names also checks the sorting.
  static std::vector<std::string> Names(const std::vector<Experiment>& list) {
    std::vector<std::string> out;
    for (const Experiment& e : list) out.push_back(e.name);
    return out;
  }
  // Builds an object key inside the experiment's own folder: for id 7 and "info/i.png" it gives
  // "experiments/7/info/i.png". Media references are accepted or refused by this prefix, so the id
  // matters.
  static std::string Own(int64_t id, const std::string& rest) {
    return "experiments/" + std::to_string(id) + "/" + rest;
  }
};

TEST_F(ExperimentStore, CreateReadsWithTheReadingRules) {
  ExperimentInput in = Input("单摆", "chemistry");
  in.eyepiece_enabled = true;  // only biology keeps it
  // An unknown category is not refused on creation; it falls back to "demo", as the check below
  // expects.
  in.video_category = "bogus";
  Experiment e = CreateExperiment(store(), in, std::nullopt);
  EXPECT_EQ(e.status, "draft");
  EXPECT_FALSE(e.eyepiece_enabled);
  EXPECT_EQ(e.video_category, "demo");
  EXPECT_EQ(e.steps_json, "[]");
  EXPECT_EQ(e.media_json, "{}");
  EXPECT_EQ(e.flow_json, R"({"items":[]})");
  EXPECT_EQ(e.rubric_json, "[]");
  EXPECT_EQ(e.tags_json, "[]");
  EXPECT_EQ(e.teacher_guide_json, "{}");
  // Compared as parsed JSON, so spacing and key order in the stored text do not matter.
  EXPECT_EQ(json::parse(e.camera_requirements_json), json::parse(kDefaultCameraRequirements));
  EXPECT_FALSE(e.edit_locked);
  EXPECT_FALSE(e.has_video);
  EXPECT_FALSE(e.enabled_at);
  EXPECT_EQ(e.locked_reason, "");
  EXPECT_FALSE(e.design_snapshot_json.empty());  // the "initial" snapshot

  ExperimentInput bio = Input("细胞", "biology");
  bio.eyepiece_enabled = true;
  EXPECT_TRUE(CreateExperiment(store(), bio, {}).eyepiece_enabled);

  // A stored unknown category reads as "demo"; a list row carries no camera requirements.
  Sql("UPDATE experiments SET video_category = 'weird'");
  EXPECT_EQ(GetExperiment(store(), e.id).video_category, "demo");
  // List rows are lighter than single reads: the snapshot is left empty as well, while the flow is
  // still filled in.
  for (const Experiment& row : ListExperiments(store(), {})) {
    EXPECT_EQ(row.camera_requirements_json, "");
    EXPECT_EQ(row.flow_json, R"({"items":[]})");
    EXPECT_EQ(row.design_snapshot_json, "");
  }
  EXPECT_THROW(GetExperiment(store(), 999999), NotFound);
}

TEST_F(ExperimentStore, ListFilters) {
  const int64_t a = Add("Alpha 摆");
  const int64_t b = Add("Beta");
  const int64_t c = Add("Gamma");
  // The three rows are made different in unit, base name, template id, virtual flag, video and
  // status, so that a filter picks out a known subset.
  Sql("UPDATE experiments SET unit = '力学单元' WHERE id = " + std::to_string(b));
  Sql("UPDATE experiments SET base_name = 'OPTICS base', upper_template_id = 9, is_virtual = true"
      " WHERE id = " +
      std::to_string(c));
  Sql("UPDATE experiments SET media_json = '{\"demo_videos\":[{\"id\":\"v\"}]}' WHERE id = " +
      std::to_string(a));
  // Here demo_videos is an object, not a list. It has content but must not count as a video, which
  // is why Beta appears under "without".
  Sql("UPDATE experiments SET media_json = '{\"demo_videos\":{\"x\":1}}' WHERE id = " +
      std::to_string(b));
  SetExperimentStatus(store(), b, "disabled");

  // A filter value outside the known ones, such as source "cloud" or video "true", matches
  // nothing; it is not ignored as an empty one is. Expected names are given newest first.
  const struct {
    const char* label;
    ExperimentListFilter f;
    std::vector<std::string> want;
  } cases[] = {
      {"all, newest first", {}, {"Gamma", "Beta", "Alpha 摆"}},
      {"status", {.status = "disabled"}, {"Beta"}},
      {"keyword in unit", {.q = "力学"}, {"Beta"}},
      {"keyword in base name, any case", {.q = "optics"}, {"Gamma"}},
      {"source upper", {.source = "upper"}, {"Gamma"}},
      {"source local", {.source = "local"}, {"Beta", "Alpha 摆"}},
      {"source other", {.source = "cloud"}, {}},
      {"with video", {.has_video = "with"}, {"Alpha 摆"}},
      {"without video", {.has_video = "without"}, {"Gamma", "Beta"}},
      {"video other", {.has_video = "true"}, {}},
      {"virtual", {.is_virtual = "1"}, {"Gamma"}},
      {"not virtual", {.is_virtual = "0"}, {"Beta", "Alpha 摆"}},
      {"virtual other", {.is_virtual = "yes"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(ListExperiments(store(), c.f)), c.want) << c.label;
  }
  EXPECT_TRUE(GetExperiment(store(), a).has_video);
  EXPECT_FALSE(GetExperiment(store(), b).has_video);
}

TEST_F(ExperimentStore, PagedListClampsToOneHundred) {
  // With 105 rows, one more than a full page of 100 exists several times over, so a clamped page
  // size can be told apart from the total.
  Sql("INSERT INTO experiments (name, subject, grade_level, summary, purpose, principle)"
      " SELECT 'e' || n, 'physics', 'junior', '', '', '' FROM generate_series(1, 105) n");
  // Page 0 becomes 1 and size 500 is cut to 100.
  ExperimentListPage p = ListExperimentsPaged(store(), 0, 500, {});
  EXPECT_EQ(p.page, 1);
  EXPECT_EQ(p.page_size, 100);
  EXPECT_EQ(p.total, 105);
  EXPECT_EQ(p.items.size(), 100u);
  // Size 0 takes the default of 20. The newest row is e105, so page 1 holds e105 to e86 and page 2
  // starts at e85.
  p = ListExperimentsPaged(store(), 2, 0, {});
  EXPECT_EQ(p.page_size, 20);
  EXPECT_EQ(p.items.front().name, "e85");
  // A page past the end is not an error: it has no items but still reports the full total.
  p = ListExperimentsPaged(store(), 99, 50, {});
  EXPECT_TRUE(p.items.empty());
  EXPECT_EQ(p.total, 105);
}

TEST_F(ExperimentStore, UpdateKeepsAndMerges) {
  ExperimentInput in = Input("原名", "biology");
  in.grade = "七年级";
  in.video_category = "group";
  in.eyepiece_enabled = true;
  const int64_t id = CreateExperiment(store(), in, {}).id;
  // The id must exist before the keys can be built, as they contain it; this is why the media is
  // sent with an update and not at creation.
  const std::string img =
      R"({"bucket":"videos","object_key":")" + Own(id, "steps/0/a.png") + R"("})";
  const std::string media =
      R"({"info_image":{"bucket":"videos","object_key":")" + Own(id, "info/i.png") + R"("}})";
  ExperimentInput up = Input("新名", "biology");
  up.steps_json = R"([{"order":1,"title":"一","image":)" + img + R"(},{"order":2,"title":"二"}])";
  up.media_json = media;
  Experiment e = UpdateExperiment(store(), id, up);
  EXPECT_EQ(e.name, "新名");
  EXPECT_EQ(e.grade, "七年级");          // empty grade keeps
  EXPECT_EQ(e.video_category, "group");  // empty category keeps
  EXPECT_FALSE(e.eyepiece_enabled);      // not sent: cleared
  EXPECT_EQ(json::parse(e.media_json), json::parse(media));

  // Steps without images take the stored image at the same position; media absent keeps.
  ExperimentInput again = Input("新名", "biology");
  // The order values 5, 6 and 7 match none of the stored 1 and 2, which shows that images are
  // carried over by position in the list. The second stored step had no image, so the second new
  // one gets none, and the third has no stored partner.
  again.steps_json = R"([{"order":5,"title":"x","junk":1},{"order":6,"title":"y"},{"order":7}])";
  e = UpdateExperiment(store(), id, again);
  json steps = json::parse(e.steps_json);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0]["image"], json::parse(img));
  // Keys that are not part of a step are dropped on the way in.
  EXPECT_FALSE(steps[0].contains("junk"));
  EXPECT_FALSE(steps[1].contains("image"));
  EXPECT_EQ(json::parse(e.media_json), json::parse(media));

  // No steps clears them; steps that are not a list store [].
  EXPECT_EQ(UpdateExperiment(store(), id, Input("n")).steps_json, "[]");
  ExperimentInput odd = Input("n");
  odd.steps_json = R"({"order":1})";
  EXPECT_EQ(UpdateExperiment(store(), id, odd).steps_json, "[]");
}

TEST_F(ExperimentStore, ForeignMediaIsRefusedAndNothingWritten) {
  const int64_t id = Add("甲");
  const int64_t other = Add("乙");
  // The first reference has the experiment's own key but the wrong bucket; the second has the
  // right bucket but a key in another experiment's folder. Either mismatch alone is enough for a
  // refusal.
  const std::string refs[] = {
      R"({"info_image":{"bucket":"uploads","object_key":")" + Own(id, "info/a.png") + R"("}})",
      R"({"demo_videos":[{"id":"v","bucket":"videos","object_key":")" + Own(other, "v.mp4") +
          R"("}]})",
  };
  for (const std::string& media : refs) {
    ExperimentInput up = Input("改了");
    up.media_json = media;
    EXPECT_THROW(UpdateExperiment(store(), id, up), MediaReferenceRefused) << media;
  }
  // Step images are checked as well as the media document: a "bundle:" key is refused here.
  ExperimentInput step = Input("改了");
  step.steps_json =
      R"([{"order":1,"title":"a","image":{"bucket":"videos","object_key":"bundle:x.png"}}])";
  EXPECT_THROW(UpdateExperiment(store(), id, step), MediaReferenceRefused);
  // The refused updates also carried a new name, so the old name shows that the other columns were
  // not written before the refusal.
  EXPECT_EQ(GetExperiment(store(), id).name, "甲");
}

TEST_F(ExperimentStore, DraftOnlyWritersRefuseLockedExperiments) {
  const int64_t id = Add("锁");
  SetExperimentStatus(store(), id, "enabled");
  // Read after enabling, because the status change is not the write being tested; this is the
  // baseline for the updated_at comparison below.
  const Experiment before = GetExperiment(store(), id);
  EXPECT_THROW(UpdateExperiment(store(), id, Input("x")), ExperimentLocked);
  EXPECT_THROW(UpdateExperimentCameraRequirements(store(), id, "{}"), ExperimentLocked);
  EXPECT_THROW(UpdateExperimentFlow(store(), id, "{}"), ExperimentLocked);
  EXPECT_THROW(UpdateExperimentVirtualMeta(store(), id, true, ""), ExperimentLocked);
  EXPECT_THROW(UpdateExperimentRubric(store(), id, "[]"), ExperimentLocked);
  EXPECT_THROW(DeleteExperiment(store(), id), ExperimentLocked);
  EXPECT_THROW(ApplyExperimentUpdate(store(), id, {.base = Input("x")}), ExperimentLocked);
  // The row is still there and its time is unchanged, so none of the refused writers, the delete
  // included, touched it.
  EXPECT_EQ(GetExperiment(store(), id).updated_at, before.updated_at);
  // Unknown ids: not found before any status test.
  EXPECT_THROW(UpdateExperiment(store(), 999999, Input("x")), NotFound);
  EXPECT_THROW(UpdateExperimentRubric(store(), 999999, "[]"), NotFound);
  EXPECT_THROW(DeleteExperiment(store(), 999999), NotFound);
  EXPECT_THROW(UpdateExperimentMediaJSON(store(), 999999, ""), NotFound);
  EXPECT_THROW(UpdateExperimentAIExpCode(store(), 999999, "x"), NotFound);
  EXPECT_THROW(SetExperimentSemester(store(), 999999, std::nullopt), NotFound);
  // Allowed in any status.
  EXPECT_EQ(UpdateExperimentAIExpCode(store(), id, "  AI-7 ").ai_exp_code, "AI-7");
  EXPECT_EQ(UpdateExperimentMediaJSON(store(), id, "").media_json, "{}");
}

TEST_F(ExperimentStore, SingleColumnWriters) {
  const int64_t id = Add("单列");
  // Empty text is stored as the column's empty form: an items object for the flow, [] for the
  // rubric and {} for the virtual package.
  EXPECT_EQ(json::parse(UpdateExperimentFlow(store(), id, "").flow_json), json::parse(kEmptyFlow));
  EXPECT_EQ(json::parse(UpdateExperimentFlow(store(), id, R"({"items":[{"a":1}]})").flow_json),
            json::parse(R"({"items":[{"a":1}]})"));
  EXPECT_EQ(UpdateExperimentRubric(store(), id, "").rubric_json, "[]");
  Experiment v = UpdateExperimentVirtualMeta(store(), id, true, "");
  EXPECT_TRUE(v.is_virtual);
  EXPECT_EQ(v.virtual_package_json, "{}");
  const std::string req = R"({"required":["top","side","front"],"optional":[]})";
  EXPECT_EQ(
      json::parse(UpdateExperimentCameraRequirements(store(), id, req).camera_requirements_json),
      json::parse(req));
  const int64_t sem = pool()
                          .QueryRow(
                              "INSERT INTO school_semesters (name, start_date, end_date)"
                              " VALUES ('s', '2025-09-01', '2026-01-31') RETURNING id")[0]
                          .as<int64_t>();
  SetExperimentSemester(store(), id, sem);
  // Read again from the store, so the check covers the stored value; the nullopt below then clears
  // the link.
  EXPECT_EQ(GetExperiment(store(), id).semester_id, sem);
  SetExperimentSemester(store(), id, std::nullopt);
  EXPECT_FALSE(GetExperiment(store(), id).semester_id);
  DeleteExperiment(store(), id);
  EXPECT_THROW(GetExperiment(store(), id), NotFound);
  // Removed by hand once the experiment that used it is gone.
  pool().Exec("DELETE FROM school_semesters WHERE id = $1", sem);
}

TEST_F(ExperimentStore, ResourcePackUpdate) {
  const int64_t id = Add("资源");
  // Gives the row a summary and a code of its own but no purpose, so one call can show both a kept
  // text and a filled one.
  Sql("UPDATE experiments SET summary = '原摘要', resource_code = 'R1' WHERE id = " +
      std::to_string(id));
  ExperimentResourcePack p;
  p.summary = "新摘要";
  p.purpose = "新目的";
  p.unit = "U";
  Experiment e = UpdateExperimentResourcePack(store(), id, p);
  EXPECT_EQ(e.resource_code, "R1");  // empty keeps
  EXPECT_EQ(e.summary, "原摘要");    // stored text kept
  EXPECT_EQ(e.purpose, "新目的");    // stored was empty
  EXPECT_EQ(e.unit, "U");
  EXPECT_EQ(e.tags_json, "[]");
  // The first call with this source still finds the old source in the row, so the summary is kept
  // while the new source is saved. The identical second call finds "curriculum_pack" stored and
  // replaces the summary.
  p.resource_source = "curriculum_pack";
  e = UpdateExperimentResourcePack(store(), id, p);
  EXPECT_EQ(e.summary, "原摘要");  // the stored source decides, not the new one
  e = UpdateExperimentResourcePack(store(), id, p);
  EXPECT_EQ(e.summary, "新摘要");
  EXPECT_EQ(e.resource_source, "curriculum_pack");
  EXPECT_THROW(UpdateExperimentResourcePack(store(), 999999, p), NotFound);
}

TEST_F(ExperimentStore, WholeUpdateIsOneTransaction) {
  const int64_t id = Add("整体");
  const int64_t eq =
      pool()
          .QueryRow("INSERT INTO lab_equipment (name) VALUES ('烧杯') RETURNING id")[0]
          .as<int64_t>();
  // Fills parts held in different columns and in the link table, which separate writes would leave
  // half done if one of them failed.
  ExperimentUpdate u;
  u.base = Input("整体2");
  u.is_virtual = true;
  u.camera_requirements_json = R"({"required":["top","side"],"optional":[]})";
  u.equipment = std::vector<EquipmentSelection>{{eq, 2, 0}};
  u.flow_json = R"({"items":[1]})";
  Experiment e = ApplyExperimentUpdate(store(), id, u);
  EXPECT_EQ(e.name, "整体2");
  EXPECT_TRUE(e.is_virtual);
  EXPECT_EQ(json::parse(e.flow_json), json::parse(R"({"items":[1]})"));
  EXPECT_EQ(Count("experiment_equipment"), 1);

  // A failing write (a link to missing equipment) rolls everything back.
  ExperimentUpdate bad;
  bad.base = Input("不应写入");
  // No equipment has this id, so the link cannot be written. The name and flow in the same update
  // are valid and would show up below if they had been committed on their own.
  bad.equipment = std::vector<EquipmentSelection>{{eq + 1000, 1, 0}};
  bad.flow_json = R"({"items":[2]})";
  EXPECT_ANY_THROW(ApplyExperimentUpdate(store(), id, bad));
  e = GetExperiment(store(), id);
  EXPECT_EQ(e.name, "整体2");
  EXPECT_EQ(json::parse(e.flow_json), json::parse(R"({"items":[1]})"));
  // The earlier link must survive too: replacing links removes the old ones, and that removal has
  // to be undone with the rest.
  EXPECT_EQ(Count("experiment_equipment"), 1);

  // Absent parts keep; an empty equipment list removes the links.
  ExperimentUpdate keep;
  keep.base = Input("整体3");
  e = ApplyExperimentUpdate(store(), id, keep);
  EXPECT_TRUE(e.is_virtual);
  EXPECT_EQ(Count("experiment_equipment"), 1);
  // A list that is present but empty differs from one that is absent: the call above left the link
  // alone, this one removes it.
  keep.equipment = std::vector<EquipmentSelection>{};
  ApplyExperimentUpdate(store(), id, keep);
  EXPECT_EQ(Count("experiment_equipment"), 0);
}

}  // namespace
}  // namespace orvella::repository
