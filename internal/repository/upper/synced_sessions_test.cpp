/*
 * Runs the session store and the child registry against a database through the shared store suite.
 * The session tests push, mark uploads and push again, then check through the public readers which
 * rows kept their received storage and how the list filters combine. The registry test follows one
 * child from registration through a refused change to its disabling, and then checks the state
 * derived from several hand-written rows.
 */
#include "internal/repository/upper/synced_sessions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/upper/registered_schools.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class SyncedSessionStore : public testing::StoreSuite {
 protected:
  SyncedSessionStore()
      : StoreSuite({"synced_submission_files", "synced_submissions", "synced_sessions",
                    "registered_schools"}) {}

  static int64_t AddChild(const std::string& code) {
    return pool()
        .QueryRow(
            "INSERT INTO registered_schools (school_code, name) VALUES ($1, $1)"
            " RETURNING id",
            code)[0]
        .as<int64_t>();
  }
  // The seat number repeats the external id, so for ids below 10 the listing order by seat is also
  // the order of the ids.
  static SyncedSubmissionInput Sub(int64_t ext, std::vector<SyncedFileInput> files) {
    SyncedSubmissionInput s;
    s.external_id = ext;
    s.seat_no = std::to_string(ext);
    s.files = std::move(files);
    return s;
  }
  // Files of one role share the same origin key, so a different key in a result shows that an
  // upload has moved that row.
  static SyncedFileInput File(int64_t id, const std::string& role) {
    SyncedFileInput f;
    f.external_file_id = id;
    f.file_role = role;
    f.bucket = "uploads";
    f.object_key = "origin/" + role;
    return f;
  }
  // Flattens by submission, then by file id. As file ids follow push order, files[n] in the tests
  // is the n-th pushed file.
  static std::vector<SyncedSubmissionFile> FilesOf(int64_t session) {
    std::vector<SyncedSubmissionFile> out;
    for (const SyncedSubmission& s : ListSyncedSubmissions(store(), session)) {
      for (const SyncedSubmissionFile& f : s.files) out.push_back(f);
    }
    return out;
  }
};

TEST_F(SyncedSessionStore, AReplacementKeepsTheStorageOfReceivedFiles) {
  const int64_t child = AddChild("C1");
  SyncedSessionInput in;
  in.external_session_id = 7;
  // The blanks are deliberate: the lookup by "C1" below succeeds only if the code was stored
  // trimmed.
  in.origin_school_code = " C1 ";
  const int64_t id = UpsertSyncedSession(store(), child, in);
  EXPECT_EQ(UpsertSyncedSession(store(), child, in), id);
  EXPECT_EQ(GetSyncedSessionByExternal(store(), child, "C1", 7).id, id);
  EXPECT_THROW(GetSyncedSessionByExternal(store(), child, "OTHER", 7), NotFound);

  // Two photos of one submission told apart by their ids; an old-style file by its role.
  ReplaceSyncedSubmissions(store(), id,
                           {Sub(1, {File(11, "photo"), File(12, "photo"), File(0, "video")})});
  // Id 12 must mark the second photo and leave 11 alone. The video upload names id 99, which no
  // row holds, and lands on the video because that row has no id.
  UpdateSyncedSubmissionFileStorage(store(), id, 1, "photo", 12, "sync", "C1/p12.jpg");
  UpdateSyncedSubmissionFileStorage(store(), id, 1, "video", 99, "sync", "C1/v.mp4");
  std::vector<SyncedSubmissionFile> files = FilesOf(id);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_FALSE(files[0].file_synced);
  EXPECT_EQ(files[0].object_key, "origin/photo");
  EXPECT_TRUE(files[1].file_synced);
  EXPECT_EQ(files[1].object_key, "C1/p12.jpg");
  EXPECT_TRUE(files[2].file_synced);
  EXPECT_EQ(files[2].bucket, "sync");

  // Pushed again (a new submission beside it): the received ones keep their place.
  ReplaceSyncedSubmissions(store(), id,
                           {Sub(1, {File(12, "photo"), File(11, "photo"), File(0, "video")}),
                            Sub(2, {File(12, "photo")})});
  // The photos were pushed in swapped order, so index 0 is now file 12 and index 1 is file 11.
  // Storage has to follow the id and not the position.
  files = FilesOf(id);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].object_key, "C1/p12.jpg");
  EXPECT_TRUE(files[0].file_synced);
  EXPECT_FALSE(files[1].file_synced);
  EXPECT_EQ(files[2].object_key, "C1/v.mp4");
  // The same file id in another submission is another file.
  EXPECT_FALSE(files[3].file_synced);

  // An empty list clears the submissions but leaves the session, whereas an unknown session id is
  // an error even with an empty list.
  ReplaceSyncedSubmissions(store(), id, {});
  EXPECT_TRUE(ListSyncedSubmissions(store(), id).empty());
  EXPECT_THROW(ReplaceSyncedSubmissions(store(), id + 1000, {}), NotFound);
}

TEST_F(SyncedSessionStore, ListsCountAdmittedRowsOnly) {
  const int64_t a = AddChild("A1"), b = AddChild("B1");
  for (int i = 1; i <= 3; ++i) {
    SyncedSessionInput in;
    in.external_session_id = i;
    // Both children use the same origin and external ids, so the six rows stay apart by school_id
    // alone.
    in.origin_school_code = "x";
    UpsertSyncedSession(store(), a, in);
    UpsertSyncedSession(store(), b, in);
  }
  EXPECT_EQ(ListSyncedSessions(store(), 0).size(), 6u);
  EXPECT_EQ(ListSyncedSessions(store(), 0, {b}).size(), 3u);
  EXPECT_EQ(ListSyncedSessions(store(), a).size(), 3u);
  // Child a is asked for while only b is admitted, so the filters leave nothing.
  EXPECT_EQ(ListSyncedSessions(store(), a, {b}).size(), 0u);
  EXPECT_EQ(CountSyncedSessions(store()), 6);
}

class RegistryStore : public testing::StoreSuite {
 protected:
  RegistryStore() : StoreSuite({"registered_schools"}) {}
};

TEST_F(RegistryStore, ARefusedRegistrationChangesNothingAndStatesDeriveFromTheRow) {
  ChildRegistration in{.code = "R1", .key_hash = "h1", .sealed_pull_token = "p1"};
  // The callback receives the key hash already held, empty for a new child, and its answer decides
  // whether the registration goes through.
  RegisteredSchool s = RegisterChildNode(store(), in, [](const std::string& held) {
    EXPECT_EQ(held, "");
    return true;
  });
  // No name was given, so the code stands in for it.
  EXPECT_EQ(s.name, "R1");
  EXPECT_EQ(s.node_kind, "school");
  EXPECT_EQ(s.sync_state, "registered");
  in.key_hash = "h2";
  in.name = "changed";
  EXPECT_THROW(RegisterChildNode(store(), in,
                                 [](const std::string& held) {
                                   EXPECT_EQ(held, "h1");
                                   return false;
                                 }),
               RegistrationRefused);
  // Neither the new hash nor the new name from the refused call may have reached the row.
  EXPECT_EQ(GetRegisteredSchoolByCode(store(), "R1").key_hash, "h1");
  EXPECT_EQ(GetRegisteredSchoolByCode(store(), "R1").school.name, "R1");

  DisableRegisteredSchool(store(), s.id);
  EXPECT_THROW(DisableRegisteredSchool(store(), s.id), NotFound);
  EXPECT_THROW(GetRegisteredSchoolByCode(store(), "R1"), NotFound);

  // Written directly to reach combinations of key, origin and listing, with a missing key given
  // both as NULL and as an empty string.
  pool().Exec(
      "INSERT INTO registered_schools (school_code, api_key_hash, org_origin, cloud_listed) VALUES"
      " ('CL-KEY', 'k', 'cloud', TRUE), ('CL-NOKEY', NULL, 'cloud', TRUE),"
      " ('GONE', '', 'cloud', FALSE), ('LOCAL-KEY', 'k', NULL, NULL), ('LOCAL', '', 'local', "
      "FALSE)");
  std::map<std::string, std::string> states;
  for (const RegisteredSchool& r : ListRegisteredSchools(store()))
    states[r.school_code] = r.sync_state;
  // A key outweighs the cloud listing: CL-KEY and CL-NOKEY differ only in the key, and only the
  // latter shows as cloud_listed.
  EXPECT_EQ(states["CL-KEY"], "registered");
  EXPECT_EQ(states["CL-NOKEY"], "cloud_listed");
  EXPECT_EQ(states["GONE"], "missing_on_cloud");
  EXPECT_EQ(states["LOCAL-KEY"], "registered");
  EXPECT_EQ(states["LOCAL"], "local");
  EXPECT_EQ(states["R1"], "local");  // disabled, its key gone
}

}  // namespace
}  // namespace orvella::repository
