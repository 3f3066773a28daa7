/*
 * Tests key building, the policy JSON and the admission of uploads with a real s3::Client and
 * records held in memory. Signing a URL needs no connection, so nothing has to listen at the
 * client's endpoint. GoogleTest builds a new fixture for each TEST_F, so no slots or tasks carry
 * over between them. A test sets the public fields of FakeRecords and calls the Service, which
 * holds a reference to it, so a changed field takes effect on the next call.
 */
#include "internal/services/media/uploads/service.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/s3/s3.h"

namespace orvella::upload {
namespace {

// A usable extension keeps its letter case, and an unusable one gives ".bin" whatever the type.
// The type decides only when the name has none: in "dir.old/clip" the dot belongs to the
// directory, so video/mp4 gives ".mp4".
TEST(UploadKeys, Extension) {
  const struct {
    const char* name;
    const char* type;
    const char* want;
  } cases[] = {
      {"clip.MOV", "", ".MOV"},
      {"", "image/jpeg", ".jpg"},
      {"", "image/png", ".png"},
      {"", "video/mp4", ".mp4"},
      {"", "image/webp", ".bin"},
      {"", "", ".bin"},
      {"dir.old/clip", "video/mp4", ".mp4"},
      {"dir.old\\clip", "", ".bin"},
      {"a.tar.gz", "", ".gz"},
      {"photo.", "image/png", ".bin"},         // a bare dot is an extension, not a valid one
      {"x.abcdefghij", "", ".abcdefghij"},     // ten characters
      {"x.abcdefghijk", "video/mp4", ".bin"},  // eleven
      {"x.mp4?a=b", "video/mp4", ".bin"},
      {"x.m p4", "", ".bin"},
      {"x.\xe8\xa7\x86", "", ".bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(ObjectExtension(c.name, c.type), c.want) << c.name;
}

TEST(UploadKeys, RoleSegment) {
  EXPECT_EQ(SanitizeRole("video_main"), "video_main");
  EXPECT_EQ(SanitizeRole("../x"), "__x");
  // The slash, the pair of dots and the second slash give one "_" each.
  EXPECT_EQ(SanitizeRole("a/../b"), "a___b");
  EXPECT_EQ(SanitizeRole("a?b#c d"), "a_b_c_d");
  // A single dot is not caught as a pair but still must not survive as a path segment.
  EXPECT_EQ(SanitizeRole("."), "_");
  EXPECT_EQ(ObjectKey(7, "dev-1", "../x", "u", ".bin"), "sessions/7/dev-1/__x/u.bin");
}

// Records in memory.
class FakeRecords : public Records {
 public:
  // Grows with every task created, so each successful start in a test takes a slot.
  int64_t active = 0;  // slots of a terminal that is present
  int64_t absent = 0;  // slots of terminals whose presence has lapsed
  bool presence_down = false;
  std::vector<std::string> priority;
  std::map<std::string, std::string> seat_of;  // device → seat
  bool pending_from_priority = false;
  bool fail_priority_read = false;
  std::vector<UploadTask> created;

  std::vector<TerminalSlots> ActiveUploadSlots() override {
    // The absent slots are split, with the odd one going to "gone-2" (5 gives 2 and 3). The
    // present terminal stands between the two, so a mismatch of slots and presence in SlotsInUse
    // would show in the sum.
    return {{"gone-1", absent / 2}, {"here", active}, {"gone-2", absent - absent / 2}};
  }
  std::vector<bool> ArePresent(const std::vector<std::string>& ids) override {
    // A plain runtime_error, not an upload::Error: the service has to absorb any std::exception
    // here.
    if (presence_down) throw std::runtime_error("redis down");
    std::vector<bool> out;
    for (const std::string& id : ids) out.push_back(id == "here");
    return out;
  }
  std::vector<std::string> ListSessionUploadPrioritySeats(int64_t) override {
    if (fail_priority_read) throw std::runtime_error("down");
    return priority;
  }
  bool HasPendingUploadsFromPrioritySeats(int64_t, const std::vector<std::string>&) override {
    return pending_from_priority;
  }
  std::optional<std::string> GetSessionDeviceSeatNo(int64_t, std::string_view d) override {
    auto it = seat_of.find(std::string(d));
    if (it == seat_of.end()) return std::nullopt;
    return it->second;
  }
  // StartsAnUploadSlot expects the 42 back as the submission ID.
  SubmissionRef GetOrCreateSubmission(int64_t, std::string_view) override { return {42, "01"}; }
  void CreateUploadTask(const UploadTask& t) override {
    created.push_back(t);
    ++active;
  }
  UploadTask GetUploadTask(std::string_view) override { throw Error("upload task not found"); }
  bool CompleteUploadTask(std::string_view, const std::string&, int64_t,
                          const CompletedFile&) override {
    return true;
  }
  void FailUploadTask(std::string_view) override {}
  void AppendSessionEvent(int64_t, std::string_view, const std::string&) override {}
};

class UploadService : public ::testing::Test {
 protected:
  // Static, because it supplies the initializer of minio_ while the fixture is still being built.
  static s3::Config Cfg() {
    s3::Config c;
    c.endpoint = "127.0.0.1:1";
    c.access_key = "k";
    c.secret_key = "s";
    return c;
  }
  s3::Client minio_{Cfg()};
  FakeRecords records_;
  // The zeros and the empty role list select the defaults, so the limit is 8 unless a test passes
  // its own. The "rewritten:" prefix shows whether a URL went through the rewriter.
  Service NewService(int64_t global = 0) {
    return Service(
        minio_, records_, [](const std::string& u) { return "rewritten:" + u; }, 0, global, {}, "");
  }
};

TEST_F(UploadService, DefaultsAndPolicy) {
  Service s = NewService();
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(
      s.Policy().dump(),
      R"({"max_concurrent":2,"global_max_concurrent":8,"priority_roles":["answer_card","video_microscope","video_main"]})");
  // No priority seats: exactly three keys.
  EXPECT_EQ(s.UploadPolicyForSession(1, "02").size(), 3u);
  records_.priority = {"01", "03"};
  records_.pending_from_priority = true;
  // Seat "02" is not in the list and a priority upload is pending, so it must wait; "01" below is
  // allowed under the same conditions.
  ojson p = s.UploadPolicyForSession(1, "02");
  EXPECT_EQ(p["priority_seat_nos"], ojson({"01", "03"}));
  EXPECT_EQ(p["upload_allowed"], false);
  EXPECT_EQ(s.UploadPolicyForSession(1, "01")["upload_allowed"], true);
  EXPECT_EQ(s.UploadPolicyForSession(1, "1")["upload_allowed"], false);  // text comparison
  records_.pending_from_priority = false;
  EXPECT_EQ(s.UploadPolicyForSession(1, "02")["upload_allowed"], true);
  // A failed read drops both seat keys, which leaves the plain policy of three.
  records_.fail_priority_read = true;
  EXPECT_EQ(s.UploadPolicyForSession(1, "02").size(), 3u);
}

TEST_F(UploadService, StartsAnUploadSlot) {
  Service s = NewService();
  records_.seat_of["dev-1"] = "02";
  InitResponse r = s.InitUpload("dev-1", 9, {"video_main", "", "clip.MOV"});
  ASSERT_EQ(records_.created.size(), 1u);
  const UploadTask& t = records_.created[0];
  EXPECT_EQ(t.id, r.upload_id);
  // The text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(r.upload_id.size(), 36u);
  EXPECT_EQ(t.content_type, "video/quicktime");  // the extension's: nothing was declared
  EXPECT_EQ(r.content_type, t.content_type);
  EXPECT_EQ(t.bucket, "videos");
  EXPECT_EQ(r.object_key, "sessions/9/dev-1/video_main/" + r.upload_id + ".MOV");
  // rfind from position 0 tests for a prefix; the rest of the URL changes with the upload ID and
  // the signature.
  EXPECT_EQ(r.upload_url.rfind("rewritten:http://127.0.0.1:1/videos/sessions/9/", 0), 0u)
      << r.upload_url;
  EXPECT_EQ(r.submission_id, 42);
  // The session has no priority seats here, so only the three basic keys are sent.
  EXPECT_EQ(r.upload_policy.size(), 3u);
  // The store takes the object only with the recorded type.
  EXPECT_NE(r.upload_url.find("X-Amz-SignedHeaders=content-type%3Bhost&"), std::string::npos)
      << r.upload_url;

  // With no file name, the extension comes from the type, and the role needs escaping in the key
  // but not in the task.
  s.InitUpload("dev-1", 9, {"../x", "image/jpeg", ""});
  EXPECT_EQ(records_.created[1].file_role, "../x");
  EXPECT_EQ(records_.created[1].object_key,
            "sessions/9/dev-1/__x/" + records_.created[1].id + ".jpg");

  // Camera videos and photos only: anything else gets no slot and no task.
  EXPECT_THROW(s.InitUpload("dev-1", 9, {"photo", "text/html", "a.html"}), Refused);
  EXPECT_THROW(s.InitUpload("dev-1", 9, {"video_main", "application/octet-stream", ""}), Refused);
  // Still the two earlier tasks: the type is refused before CreateUploadTask is reached.
  EXPECT_EQ(records_.created.size(), 2u);
}

// The limit is 8 and the overflow 2: "back" is refused at 8, while "front", at the priority seat,
// passes at 8 and 9 and is refused at 10. "nowhere" has no seat and so gets no overflow.
TEST_F(UploadService, GlobalLimitWithPriorityOverflow) {
  Service s = NewService();
  records_.priority = {"01"};
  records_.seat_of = {{"front", "01"}, {"back", "02"}};
  // In the rows for "gone-1", 6 absent slots give it 3 of its own. With 3 present slots that makes
  // 6, below the limit; with 5 it makes 8 and is refused. The 3 slots of "gone-2" drop out both
  // times.
  const struct {
    int64_t active;
    int64_t absent;
    bool presence_down;
    const char* device;
    bool ok;
  } cases[] = {
      {7, 0, false, "back", true},
      {8, 0, false, "back", false},
      {8, 0, false, "front", true},
      {9, 0, false, "front", true},
      {10, 0, false, "front", false},
      {8, 0, false, "nowhere", false},
      // Slots of absent terminals count only while presence cannot be read.
      {7, 5, false, "back", true},
      {7, 5, true, "back", false},
      {3, 4, false, "back", true},
      {9, 3, false, "front", true},
      {9, 3, true, "front", false},
      // The caller's own slots count, present or not.
      {3, 6, false, "gone-1", true},
      {5, 6, false, "gone-1", false},
  };
  for (const auto& c : cases) {
    // Set anew for every row, because a successful start in the row before has raised the count.
    records_.active = c.active;
    records_.absent = c.absent;
    records_.presence_down = c.presence_down;
    const std::string what = std::to_string(c.active) + "+" + std::to_string(c.absent) +
                             (c.presence_down ? " down " : " ") + c.device;
    // Only LimitReached is an expected refusal; any other exception leaves the loop and fails the
    // test.
    try {
      s.InitUpload(c.device, 3, {"photo", "image/png", ""});
      EXPECT_TRUE(c.ok) << what;
    } catch (const LimitReached& e) {
      EXPECT_FALSE(c.ok) << what;
      // The text names the limit, not the slots in use, so it is the same for a priority seat
      // refused at 10.
      EXPECT_STREQ(e.what(), "global upload limit reached (8)");
    }
  }
}

}  // namespace
}  // namespace orvella::upload
