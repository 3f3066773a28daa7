/*
 * Exercises the publication functions against a real database: version counting, concurrent
 * publishing, the bounded list, and the path from pending to delivered. Each test creates its
 * experiments and schools through the fixture's helpers, calls the functions, and checks both what
 * they return and what the tables hold. Some rows are written with direct SQL where a test needs
 * publication times or missing documents that it could not get otherwise.
 */
#include "internal/repository/upper/template_publications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "internal/repository/experiments/experiment.h"
#include "internal/repository/upper/downlink_audit.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Hands the base suite the tables these tests write to. The exact row counts below rely on those
// tables holding no rows from another test.
class TemplatePublicationStore : public testing::StoreSuite {
 protected:
  TemplatePublicationStore()
      : StoreSuite({"sync_downlink_audit", "template_publications", "registered_schools",
                    "experiments"}) {}

  // Fills only name, subject and grade level; the tests here do not depend on other content.
  static int64_t AddExperiment(const std::string& name) {
    ExperimentInput in;
    in.name = name;
    in.subject = "physics";
    in.grade_level = "junior";
    return CreateExperiment(store(), in, {}).id;
  }
  // Inserts by SQL, then reads the school back through the repository to learn the id the database
  // gave it. The name is derived from the code, so "A001" is called "A001 name".
  static RegisteredSchool AddSchool(const std::string& code) {
    pool().Exec("INSERT INTO registered_schools (school_code, name) VALUES ($1, $2)", code,
                code + " name");
    return GetRegisteredSchoolByCode(store(), code).school;
  }
  // Keeps the order of the list, so a comparison checks the order of the publications as well as
  // their numbers.
  static std::vector<int> Versions(const std::vector<TemplatePublication>& list) {
    std::vector<int> out;
    for (const auto& p : list) out.push_back(p.version);
    return out;
  }
};

TEST_F(TemplatePublicationStore, VersionsCountPerExperimentAndSchool) {
  const int64_t e = AddExperiment("单摆");
  const RegisteredSchool a = AddSchool("A001"), b = AddSchool("B001");
  EXPECT_EQ(GetNextTemplateVersion(store(), e, a.id), 1);
  TemplatePublication p = CreateTemplatePublication(store(), e, a.id, 1, true);
  EXPECT_EQ(p.status, "pending");
  EXPECT_TRUE(p.auto_enable);
  EXPECT_FALSE(p.delivered_at);
  EXPECT_EQ(GetNextTemplateVersion(store(), e, a.id), 2);
  // The count belongs to the pair, so a's publication leaves b at 1.
  EXPECT_EQ(GetNextTemplateVersion(store(), e, b.id), 1);
  // The same version twice for one pair is refused by the table.
  EXPECT_ANY_THROW(CreateTemplatePublication(store(), e, a.id, 1, false));

  // Publishing continues the count; a child named twice gets two publications.
  std::vector<TemplatePublication> out = PublishTemplateToSchools(store(), e, {b, a, b}, false);
  ASSERT_EQ(out.size(), 3u);
  // b has no publication yet and a has version 1, so the targets b, a, b receive 1, 2 and then 2
  // again for b's second turn.
  EXPECT_EQ(Versions(out), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(out[0].school_code, "B001");
  EXPECT_EQ(out[1].school_code, "A001");
  EXPECT_EQ(out[1].school_name, "A001 name");
  // Only the three rows from publishing are audited; the single create above writes none.
  EXPECT_EQ(Count("sync_downlink_audit"), 3);
  // Compares the JSON as text, including the spaces json_build_object puts on both sides of the
  // colon. The version is the number 2 without quotes, because the statement casts the list to
  // int[].
  EXPECT_EQ(pool()
                .QueryRow("SELECT detail_json::text FROM sync_downlink_audit"
                          " WHERE publication_id = $1",
                          out[1].id)[0]
                .as<std::string>(),
            "{\"experiment_id\" : " + std::to_string(e) + ", \"version\" : 2}");
  EXPECT_TRUE(PublishTemplateToSchools(store(), e, {}, false).empty());
}

TEST_F(TemplatePublicationStore, ConcurrentPublishesNeverRepeatAVersion) {
  const int64_t e = AddExperiment("并发");
  const RegisteredSchool a = AddSchool("A001"), b = AddSchool("B001");
  // Eight threads publish three times each. Since a is named twice per call, it ends with 8 * 3 *
  // 2 = 48 publications and b with 8 * 3 = 24.
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed, and the vector is read after
  // the joins.
  std::vector<int> failures(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // An exception leaving a thread function would end the whole test program, so it is recorded
      // here and checked in the main thread.
      try {
        for (int k = 0; k < 3; ++k) PublishTemplateToSchools(store(), e, {a, b, a}, false);
      } catch (const std::exception&) {
        failures[i] = 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(failures.begin(), failures.end(), 1), 0);
  for (const auto& [school, n] : {std::pair{a.id, kThreads * 3 * 2}, {b.id, kThreads * 3}}) {
    pg::Result rows = pool().Query(
        "SELECT version FROM template_publications WHERE school_id = $1 ORDER BY version", school);
    ASSERT_EQ(static_cast<int>(rows.size()), n);
    // Sorted versions equal to 1 to n show that no number was repeated and none was skipped.
    for (int i = 0; i < n; ++i) EXPECT_EQ(rows[i][0].as<int>(), i + 1);
  }
}

TEST_F(TemplatePublicationStore, ListIsNewestFirstAndBounded) {
  const int64_t e = AddExperiment("列表"), other = AddExperiment("另一个");
  const RegisteredSchool a = AddSchool("A001");
  // Row g is published 1000 - g seconds ago, so a higher version is newer: version 502 is 498
  // seconds old and version 1 is 999 seconds old.
  pool().Exec(
      "INSERT INTO template_publications (experiment_id, school_id, version, auto_enable,"
      " published_at) SELECT $1, $2, g, false, now() - make_interval(secs => 1000 - g)"
      " FROM generate_series(1, 502) g",
      e, a.id);
  CreateTemplatePublication(store(), other, a.id, 1, false);
  std::vector<TemplatePublication> all = ListTemplatePublications(store(), 0);
  // There are 502 + 1 = 503 rows and the limit is 500. The other experiment's row comes first,
  // followed by versions 502 down to 4, which are 499 rows; versions 3, 2 and 1 fall off the end.
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all[0].experiment_id, other);
  EXPECT_EQ(all[0].school_code, "A001");
  EXPECT_EQ(all[1].version, 502);
  EXPECT_EQ(all[499].version, 4);
  std::vector<TemplatePublication> one = ListTemplatePublications(store(), other);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].school_name, "A001 name");
}

TEST_F(TemplatePublicationStore, PendingAcknowledgedAndVerified) {
  const int64_t e = AddExperiment("单摆");
  const RegisteredSchool a = AddSchool("A001"), b = AddSchool("B001");
  std::vector<TemplatePublication> pa = PublishTemplateToSchools(store(), e, {a, a}, true);
  std::vector<TemplatePublication> pb = PublishTemplateToSchools(store(), e, {b}, false);
  // The item carries the experiment's content as it is now.
  pool().Exec(
      "UPDATE experiments SET name = '单摆（新）', steps_json = NULL,"
      " media_json = NULL WHERE id = $1",
      e);
  std::vector<TemplateItem> items = ListPendingTemplatesForSchool(store(), a.id);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].publication_id, pa[0].id);
  EXPECT_EQ(items[0].version, 1);
  EXPECT_EQ(items[1].version, 2);
  EXPECT_EQ(items[0].template_id, e);
  EXPECT_EQ(items[0].name, "单摆（新）");
  // The update set both documents to NULL, so each comes back as its own empty form, a list for
  // the steps and an object for the media.
  EXPECT_EQ(items[0].steps_json, "[]");
  EXPECT_EQ(items[0].media_json, "{}");
  EXPECT_TRUE(items[0].auto_enable);

  EXPECT_NO_THROW(VerifyPendingTemplatePublication(store(), pa[0].id, a.id, e));
  // Each of these two calls has one wrong value beside an otherwise matching publication, so each
  // condition is tested alone.
  EXPECT_THROW(VerifyPendingTemplatePublication(store(), pa[0].id, b.id, e), NotFound);
  EXPECT_THROW(VerifyPendingTemplatePublication(store(), pa[0].id, a.id, e + 1), NotFound);

  // Empty lists and another school's ids change nothing.
  MarkTemplatePublicationsDelivered(store(), a.id, {});
  // pb[0] belongs to b, so acknowledging it as a must leave it pending.
  MarkTemplatePublicationsDelivered(store(), a.id, {pb[0].id});
  EXPECT_EQ(ListPendingTemplatesForSchool(store(), b.id).size(), 1u);
  MarkTemplatePublicationsDelivered(store(), a.id, {pa[0].id});
  items = ListPendingTemplatesForSchool(store(), a.id);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].publication_id, pa[1].id);
  EXPECT_THROW(VerifyPendingTemplatePublication(store(), pa[0].id, a.id, e), NotFound);
  // Newest first puts the oldest publication last, and the lower id decides between equal times,
  // so back() is pa[0], the one just delivered.
  EXPECT_EQ(ListTemplatePublications(store(), e).back().status, "delivered");
  EXPECT_TRUE(ListTemplatePublications(store(), e).back().delivered_at);

  // Both ids are passed, but with a's id as the child, so only the audit row of pa[0] changes and
  // the count is 1.
  MarkDownlinkDelivered(store(), kDownlinkTemplate, {pa[0].id, pb[0].id}, a.id);
  EXPECT_EQ(pool()
                .QueryRow("SELECT count(*) FROM sync_downlink_audit"
                          " WHERE status = 'delivered'")[0]
                .as<int>(),
            1);

  // A publication whose experiment is gone is not offered.
  pool().Exec("DELETE FROM experiments WHERE id = $1", e);
  // b's publication was never acknowledged, so only the deleted experiment explains the empty
  // list.
  EXPECT_TRUE(ListPendingTemplatesForSchool(store(), b.id).empty());
}

}  // namespace
}  // namespace orvella::repository
