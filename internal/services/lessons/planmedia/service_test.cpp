/*
 * Exercises the plan media service at two levels. The parsing and key-rule tests call free
 * functions and need no store, while the fixture's tests run a Service over the suite's store and
 * an S3 client built from the test configuration. Those that need stored plans, experiments or
 * users insert them with SQL through pool() and pass the returned IDs on; the others hand the
 * Service a plan record built in memory. Signed addresses are checked by the object key or prefix
 * they contain, not as whole strings.
 */
#include "internal/services/lessons/planmedia/service.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/repository/sessions/session.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/experiments/experimentmedia/testing_media.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::lessonplanmedia {
namespace {

// One bad element voids the whole list: in the case with a titled section followed by 5, the first
// element would decode on its own, yet the result must still be empty. A wrongly typed field, such
// as a text "order" or an object for "review_videos", counts as undecodable too.
TEST(LessonPlanSections, UndecodableTextGivesNoSections) {
  for (const char* text : {"", "[]", "null", "{}", "not json", "[{\"order\":\"one\"}]",
                           "[{\"title\":\"a\"}, 5]", "[{\"review_videos\":{}}]"}) {
    EXPECT_TRUE(ParseSections(text).empty()) << text;
  }
  // The orders run 5, then 1, so a parser that sorted by "order" would fail the checks below;
  // "extra" is a key that Section has no field for.
  std::vector<Section> s = ParseSections(
      "[{\"order\":5,\"type\":\"intro\",\"title\":\"A\",\"extra\":1},"
      " {\"order\":1,\"type\":\"practice\",\"title\":\"B\",\"duration_minutes\":10}]");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].order, 1);
  EXPECT_EQ(s[1].duration_minutes, 10);
  // Comparing the dumped text pins the key order as well as the omissions: the absent duration,
  // the empty strings and the unknown "extra" must all be missing.
  EXPECT_EQ(ToJSON(s[0]).dump(), R"({"order":5,"type":"intro","title":"A"})");
}

// A prefix comparison alone would not satisfy this table. The key with three ".." steps starts in
// plan 7's section folder but climbs back to the root and ends at "submissions/1/a.png". The
// folder by itself, a non-numeric or missing plan ID, empty or "." segments, a backslash and a
// control character are refused as well.
TEST(LessonPlanSections, OnlySafeKeysOfSomePlansSectionFolderAreSigned) {
  const struct {
    const char* key;
    bool signed_;
  } cases[] = {
      {"lesson-plans/7/sections/u.mp4", true},
      {"lesson-plans/12/sections/a/b.mov", true},  // another plan's folder: a copy's videos
      {"lesson-plans/7/sections/", false},
      {"lesson-plans/7/u.mp4", false},
      {"lesson-plans/x7/sections/u.mp4", false},
      {"lesson-plans//sections/u.mp4", false},
      {"lesson-plans/7/sections/../../../submissions/1/a.png", false},
      {"lesson-plans/7/sections/./u.mp4", false},
      {"lesson-plans/7/sections//u.mp4", false},
      {"lesson-plans/7/sections/a\\u.mp4", false},
      {"lesson-plans/7/sections/u\n.mp4", false},
      {"experiments/7/sections/u.mp4", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSectionVideoKey(c.key), c.signed_) << c.key;
}

class LessonPlanMediaStore : public testing::StoreSuite {
 protected:
  LessonPlanMediaStore()
      : StoreSuite({"sessions", "lesson_plans", "labs", "users", "experiments"}) {}
  // Inserts a row with the given status and owner and returns its ID, for tests that reach the
  // plan through the store; no owner is stored as NULL.
  static int64_t StoredPlan(const std::string& status, std::optional<int64_t> owner) {
    return pool()
        .QueryRow(
            "INSERT INTO lesson_plans (name, status, created_by) VALUES ('p', $1, $2)"
            " RETURNING id",
            status, owner)[0]
        .as<int64_t>();
  }
  // Built in memory and never inserted. The overloads that take a LessonPlan work from the record
  // itself, so ID 7 needs no row behind it.
  static repository::LessonPlan Plan(const std::string& sections) {
    repository::LessonPlan p;
    p.id = 7;
    p.name = "电路";
    p.sections_json = sections;
    return p;
  }

  // Experiments without an object store: no experiment's video has an address.
  const experimentmedia::StubExperimentMedia no_experiment_videos_;
};

TEST_F(LessonPlanMediaStore, PlayAddressesFollowTheVideoSource) {
  s3::Client client(testing::TestS3Config());
  // The "rw:" prefix marks an address that went through the rewriter. Section one's address is
  // compared exactly and has no prefix, so URLs typed in by the author must be handed out
  // unchanged.
  Service svc(client, store(), no_experiment_videos_,
              [](const std::string& u) { return "rw:" + u; });
  // Each section stands for one case: a plain URL, a signable upload with three review videos, an
  // upload whose key lies outside the section folders, an upload with no key, and an experiment
  // for which the stub has no video.
  const repository::LessonPlan p = Plan(R"([
    {"order":1,"type":"intro","title":"链接","video_source":"url","video_url":"http://v/1.mp4"},
    {"order":2,"type":"demo","title":"上传","video_source":"upload",
     "video_object_key":"lesson-plans/7/sections/u.mp4",
     "review_videos":[{"title":"r1","video_source":"upload","video_object_key":"lesson-plans/7/sections/r.mp4"},
                      {"title":"r2","video_source":"experiment","play_url":"kept"},
                      {"title":"r3","video_source":"url","video_url":"http://v/r3"}]},
    {"order":3,"type":"demo","title":"越界","video_source":"upload",
     "video_object_key":"submissions/1/answer.png","play_url":"stored"},
    {"order":4,"type":"demo","title":"无键","video_source":"upload"},
    {"order":5,"type":"demo","title":"实验","video_source":"experiment","experiment_id":3,"play_url":"old"}
  ])");
  EnrichedPlan e = svc.Enrich(p);
  ASSERT_EQ(e.sections_resolved.size(), 5u);
  EXPECT_EQ(e.sections_resolved[0].play_url, "http://v/1.mp4");
  const Section& up = e.sections_resolved[1];
  EXPECT_TRUE(up.play_url.starts_with("rw:")) << up.play_url;
  EXPECT_NE(up.play_url.find("lesson-plans/7/sections/u.mp4"), std::string::npos);
  EXPECT_TRUE(up.review_videos[0].play_url.starts_with("rw:"));
  // A review video's source is either "url" or "upload"; "experiment" is neither, so the stored
  // address has to survive.
  EXPECT_EQ(up.review_videos[1].play_url, "kept");
  EXPECT_EQ(up.review_videos[2].play_url, "http://v/r3");
  // Only section-video keys are signed; the stored address stays otherwise.
  EXPECT_EQ(e.sections_resolved[2].play_url, "stored");
  // With neither a key nor a stored address there is nothing to play, and the empty value must
  // disappear from the JSON instead of being sent as "".
  EXPECT_EQ(e.sections_resolved[3].play_url, "");
  EXPECT_FALSE(ToJSON(e.sections_resolved[3]).contains("play_url"));
  // No experiment media service: the experiment's video is not looked up.
  EXPECT_EQ(e.sections_resolved[4].play_url, "old");

  // Positions count stored elements, not "order".
  EXPECT_FALSE(svc.SectionByOrder(p, 0));
  // The plan has five sections, so 6 is the first position past the end, as 0 is the first below
  // the start.
  EXPECT_FALSE(svc.SectionByOrder(p, 6));
  ASSERT_TRUE(svc.SectionByOrder(p, 3));
  EXPECT_EQ(svc.SectionByOrder(p, 3)->title, "越界");

  // Empty sections: no "sections_resolved" key.
  EXPECT_FALSE(ToJSON(svc.Enrich(Plan("[]"))).contains("sections_resolved"));
  // The stored text "[]" must come out as a JSON array, not as a string holding brackets.
  EXPECT_TRUE(ToJSON(svc.Enrich(Plan("[]")))["sections_json"].is_array());
}

TEST_F(LessonPlanMediaStore, ActiveSessionPayloadCarriesThePlan) {
  s3::Client client(testing::TestS3Config());
  Service svc(client, store(), no_experiment_videos_);
  // This plan has to be a real row, because AttachActiveSession gets only the session and looks
  // the plan up by its ID.
  const int64_t plan =
      pool()
          .QueryRow(
              "INSERT INTO lesson_plans (name, sections_json) VALUES ('教案',"
              " '[{\"order\":1,\"type\":\"a\",\"title\":\"一\"},"
              "   {\"order\":2,\"type\":\"b\",\"title\":\"二\"}]') RETURNING id")[0]
          .as<int64_t>();
  repository::Session s;
  s.lesson_plan_id = plan;
  s.lesson_plan_section_order = 2;
  ojson payload = ojson::object();
  svc.AttachActiveSession(payload, s);
  // On a mutable payload, operator[] adds a null for a missing key, so an absent key shows up here
  // as a failed comparison and not as an exception.
  EXPECT_EQ(payload["lesson_plan_id"], plan);
  EXPECT_EQ(payload["lesson_plan_name"], "教案");
  EXPECT_EQ(payload["lesson_plan_section_order"], 2);
  EXPECT_EQ(payload["lesson_plan_sections"].size(), 2u);
  EXPECT_EQ(payload["lesson_plan_current_section"]["title"], "二");

  // Position 3 lies past the two stored sections. The payload is made anew so that the current
  // section attached above cannot linger and hide the result.
  s.lesson_plan_section_order = 3;
  payload = ojson::object();
  svc.AttachActiveSession(payload, s);
  EXPECT_FALSE(payload.contains("lesson_plan_current_section"));

  // A plan deleted since adds nothing.
  pool().Exec("DELETE FROM lesson_plans WHERE id = $1", plan);
  payload = ojson::object();
  svc.AttachActiveSession(payload, s);
  EXPECT_TRUE(payload.empty());
}

TEST_F(LessonPlanMediaStore, ExperimentSectionsPlayTheFirstDemonstrationVideo) {
  s3::Client client(testing::TestS3Config());
  // The real experiment media service replaces the stub here, so the addresses come from the
  // media_json of the rows inserted below.
  experimentmedia::Service experiments(client, store());
  Service svc(client, store(), experiments);
  auto experiment = [&](const std::string& media) {
    return pool()
        .QueryRow("INSERT INTO experiments (name, media_json) VALUES ('e', $1::jsonb) RETURNING id",
                  media)[0]
        .as<int64_t>();
  };
  // Inserted empty first and filled by the UPDATE, because the object keys contain the row's own
  // ID, which exists only after the insert.
  const int64_t with = experiment("{}");
  pool().Exec(
      "UPDATE experiments SET media_json = jsonb_build_object('demo_videos',"
      " jsonb_build_array(jsonb_build_object('id', 'a', 'bucket', 'videos', 'object_key',"
      " 'experiments/' || id || '/demo/first.mp4'), jsonb_build_object('id', 'b', 'bucket',"
      " 'videos', 'object_key', 'experiments/' || id || '/demo/second.mp4'))) WHERE id = $1",
      with);
  const int64_t without = experiment(R"({"demo_videos":[]})");
  const std::string e = std::to_string(with);
  // Builds the JSON by joining text without escaping, so titles and stored addresses passed in
  // must contain no quotes or backslashes.
  auto section = [](const char* title, int64_t experiment, const char* stored) {
    return std::string(R"({"order":1,"type":"x","title":")") + title +
           R"(","video_source":"experiment","play_url":")" + stored + R"(","experiment_id":)" +
           std::to_string(experiment) + "}";
  };
  // Two sections share one experiment, and both must get its address. The ID without + 100 lies
  // beyond the rows inserted here, which gives the unknown experiment.
  const repository::LessonPlan p =
      Plan("[" + section("a", with, "") + "," + section("b", with, "") + "," +
           section("c", without, "s3") + "," + section("d", without + 100, "s4") + "]");
  const EnrichedPlan out = svc.Enrich(p);
  ASSERT_EQ(out.sections_resolved.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_NE(out.sections_resolved[i].play_url.find("experiments/" + e + "/demo/first.mp4"),
              std::string::npos)
        << out.sections_resolved[i].play_url;
  }
  EXPECT_EQ(out.sections_resolved[2].play_url, "s3");  // no demonstration video
  EXPECT_EQ(out.sections_resolved[3].play_url, "s4");  // no such experiment
  // Picking a single section must resolve its address just as enriching the whole plan does.
  ASSERT_TRUE(svc.SectionByOrder(p, 2));
  EXPECT_NE(svc.SectionByOrder(p, 2)->play_url.find("/demo/first.mp4"), std::string::npos);
}

TEST_F(LessonPlanMediaStore, UploadSlotsOfDraftsOnly) {
  s3::Client client(testing::TestS3Config());
  Service svc(client, store(), no_experiment_videos_);
  const int64_t owner =
      pool()
          .QueryRow(
              "INSERT INTO users (username, password_hash, role) VALUES ('o', 'x',"
              " 'teacher') RETURNING id")[0]
          .as<int64_t>();
  const int64_t draft = StoredPlan("draft", owner);
  // The extension's case is kept (".MOV"). A dot in a directory name does not count, and a bare
  // dot, a control character or an overlong extension falls back to ".mp4". Non-ASCII text before
  // the dot does no harm.
  const struct {
    const char* file;
    const char* ext;
  } names[] = {
      {"clip.final.MOV", ".MOV"}, {"video", ".mp4"},   {"dir.old/video", ".mp4"},
      {"video.", ".mp4"},         {"a.m\np4", ".mp4"}, {"a.toolongextension", ".mp4"},
      {"课堂.webm", ".webm"},
  };
  for (const auto& n : names) {
    const InitResponse r = svc.InitSectionVideoUpload(draft, "", n.file, std::nullopt);
    // The key is exactly folder, UUID and extension, so nothing else of the client's file name may
    // reach it.
    EXPECT_EQ(r.object_key, SectionFolder(draft) + r.upload_id + n.ext) << n.file;
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(r.upload_id.size(), 36u);
    EXPECT_EQ(r.bucket, "videos");
    // Keys handed out for upload must pass the check applied before signing for playback;
    // otherwise an uploaded video could never be played.
    EXPECT_TRUE(IsSectionVideoKey(r.object_key));
  }
  // A content type given by the caller wins over the one the ".mp4" name would suggest; the name
  // decides only when none is given.
  EXPECT_EQ(svc.InitSectionVideoUpload(draft, "video/webm", "a.mp4", std::nullopt).content_type,
            "video/webm");
  EXPECT_EQ(svc.InitSectionVideoUpload(draft, "", "a.mp4", std::nullopt).content_type, "video/mp4");

  // Another teacher may not; an administrator may; a published plan takes none.
  EXPECT_THROW(svc.InitSectionVideoUpload(draft, "", "a.mp4",
                                          repository::CreatorCheck{.user_id = owner + 1}),
               repository::PermissionDenied);
  EXPECT_NO_THROW(svc.InitSectionVideoUpload(
      draft, "", "a.mp4", repository::CreatorCheck{.user_id = owner + 1, .admin = true}));
  // Caught by hand because the message is checked as well as the type. ADD_FAILURE covers the case
  // where nothing is thrown.
  try {
    svc.InitSectionVideoUpload(StoredPlan("published", owner), "", "a.mp4", std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const repository::LessonPlanRefused& e) {
    EXPECT_STREQ(e.what(), "published lesson plan cannot be edited");
  }
  EXPECT_THROW(svc.InitSectionVideoUpload(draft + 100, "", "a.mp4", std::nullopt),
               repository::LessonPlanNotFound);
}

}  // namespace
}  // namespace orvella::lessonplanmedia
