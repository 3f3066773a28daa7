/*
 * Pins down which JSON the record readers accept and what the writers put on the link. The
 * acceptance tests run tables of small documents through a reader and look only at whether it
 * throws Invalid. Others inspect the values read, mainly where absent, null and zero must stay
 * distinct. A round-trip test writes filled records, reads them back and compares the second
 * writing with the first byte for byte. The last test holds a downlink record to the looser rules,
 * so a change that unifies the two sets of rules shows up here.
 */
#include "pkg/syncproto/syncproto.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pkg/text/text.h"

namespace orvella::syncproto {
namespace {

using Reader = std::function<void(const json&)>;

// Every reader of a record a child sends, by its name.
struct Named {
  const char* name;
  // The record read is thrown away, so a reader tells its caller something only by returning or by
  // throwing.
  Reader read;
};
// The list is a function-local static built on the first call, so a pointer to one of its entries
// stays valid after the call returns. A new child payload needs an entry here before the case
// table can refer to it by name.
const std::vector<Named>& ChildReaders() {
  static const std::vector<Named> kReaders = {
      {"session", [](const json& j) { SessionFinishedPayloadFromJSON(j); }},
      {"summary", [](const json& j) { NodeOpsSummaryPayloadFromJSON(j); }},
      {"device", [](const json& j) { DeviceStatsPayloadFromJSON(j); }},
      {"analytics", [](const json& j) { ExamAnalyticsPayloadFromJSON(j); }},
      {"progress", [](const json& j) { ExamExecutionProgressPayloadFromJSON(j); }},
  };
  return kReaders;
}

// Only Invalid counts as a refusal. A document that is not JSON at all makes json::parse throw its
// own exception type, which passes through and fails the test, so a typing slip in a table cannot
// pass as an expected refusal.
bool Fits(const Reader& read, const std::string& doc) {
  try {
    read(json::parse(doc));
    return true;
  } catch (const Invalid&) {
    return false;
  }
}

// One table serves the five event payloads, so a rule shown on one of them is not repeated for
// each of the others.
TEST(ChildRecords, EachPayloadIsAnObjectOrNullWithIntegersTextsAndTimesOfTheirType) {
  struct Case {
    const char* reader;
    std::string doc;
    bool fits;
  };
  // The integer limits are tried at the edge: 9223372036854775807 is the largest int64_t and fits,
  // while one more parses as an unsigned number and has to be refused, not wrapped to a negative.
  // 5.0 and 12.0 are refused although their values are whole, because the parser stores them as
  // floating point.
  const std::vector<Case> cases = {
      // The record itself: an object, or null for a record of zero values.
      {"session", "null", true},
      {"session", "{}", true},
      {"session", "[]", false},
      {"session", R"("x")", false},
      {"summary", "null", true},
      {"summary", "[1]", false},
      {"device", "7", false},
      {"analytics", "null", true},
      {"progress", "[1]", false},
      // Integers: integral JSON numbers within 64 bits; null is zero.
      {"session", R"({"external_session_id":9223372036854775807})", true},
      {"session", R"({"external_session_id":9223372036854775808})", false},
      {"session", R"({"external_session_id":-4})", true},
      {"session", R"({"external_session_id":null})", true},
      {"session", R"({"total_seats":5.0})", false},
      {"session", R"({"total_seats":"5"})", false},
      {"device", R"({"byod_total":"2"})", false},
      {"device", R"({"byod_total":2})", true},
      {"analytics", R"({"external_exam_task_id":1.5})", false},
      {"summary", R"({"learning_student_count":12.0})", false},
      {"summary", R"({"tree_schema_version":"1"})", false},
      // Numbers with a fraction take integral ones too.
      {"progress", R"({"submit_rate":1})", true},
      {"progress", R"({"submit_rate":0.25})", true},
      {"progress", R"({"submit_rate":"0.25"})", false},
      {"summary", R"({"learning_mastery_rate":"high"})", false},
      // Times: RFC 3339 texts; null is none, an empty text is no time.
      {"session", R"({"started_at":"2026-03-01T08:00:00.5Z"})", true},
      {"session", R"({"started_at":"2026-03-01T16:00:00+08:00"})", true},
      {"session", R"({"started_at":null})", true},
      {"session", R"({"started_at":""})", false},
      {"session", R"({"ended_at":"yesterday"})", false},
      {"progress", R"({"reported_at":"yesterday"})", false},
      {"summary", R"({"generated_at":5})", false},
      // Texts and flags.
      {"session", R"({"title":5})", false},
      {"session", R"({"origin_school_code":["A"]})", false},
      {"analytics", R"({"task_name":true})", false},
      // Raw JSON takes any value.
      {"analytics", R"({"report":[1,{"a":2}]})", true},
      {"analytics", R"({"report":"text"})", true},
      // Lists: arrays or null; their entries records or null.
      {"session", R"({"submissions":null})", true},
      {"session", R"({"submissions":{}})", false},
      {"session", R"({"submissions":[null,{}]})", true},
      {"session", R"({"submissions":[{"files":"x"}]})", false},
      {"session", R"({"submissions":[{"files":[null]}]})", true},
      {"session", R"({"submissions":[{"files":[{"md5_verified":"yes"}]}]})", false},
      {"session", R"({"submissions":[{"files":[{"media_width":1.5}]}]})", false},
      {"session", R"({"submissions":[{"score":null,"rubric_scores":{"a":1}}]})", true},
      {"session", R"({"submissions":[{"score":"90"}]})", false},
      {"session", R"({"submissions":[7]})", false},
      {"progress", R"({"slots":[null]})", true},
      {"progress", R"({"slots":[{"slot_no":"1"}]})", false},
      {"progress", R"({"slots":"x"})", false},
      // A subtree: nodes are objects of their shape at every level read.
      {"summary", R"({"subtree":[{"code":"S-1","children":[{"code":"S-2"}]}]})", true},
      {"summary", R"({"subtree":[{"code":"S-1"},"x"]})", false},
      {"summary", R"({"subtree":[null]})", false},
      {"summary", R"({"subtree":{"code":"S-1"}})", false},
      {"summary", R"({"subtree":[{"code":7}]})", false},
      {"summary", R"({"subtree":[{"code":"S-1","children":[{"submission_count":1.5}]}]})", false},
      // Unknown keys are passed over.
      {"device", R"({"surplus":{"x":[1]}})", true},
  };
  for (const Case& c : cases) {
    // Stays null when a case names a reader that is not in the list.
    const Reader* read = nullptr;
    for (const Named& n : ChildReaders()) {
      // Compares text, not pointers: both names are plain char pointers, and equal literals need
      // not share an address.
      if (std::string(n.name) == c.reader) read = &n.read;
    }
    // ASSERT rather than EXPECT, since the next line dereferences the pointer; a misspelt name
    // ends the test here.
    ASSERT_NE(read, nullptr) << c.reader;
    EXPECT_EQ(Fits(*read, c.doc), c.fits) << c.reader << " " << c.doc;
  }
}

// The document is built from the inside out, and its deepest node carries a text where an integer
// belongs. If the reader looked at that node before applying the depth limit, it would throw
// Invalid and the test would fail, so passing shows that the node is skipped, not read and then
// discarded.
TEST(ChildRecords, NodesBelowTheDepthReadAreDroppedUnread) {
  // Nine levels: the ninth, mistyped, is not read.
  std::string doc = R"({"code":"L9","submission_count":"x"})";
  // Each pass wraps the text so far as the only child of a new node. The first pass puts L9 inside
  // L8 and the last makes L1 the outermost node, so the label of a node equals its level.
  for (int level = 8; level >= 1; --level) {
    doc = R"({"code":"L)" + std::to_string(level) + R"(","children":[)" + doc + "]}";
  }
  const NodeOpsSummaryPayload p =
      NodeOpsSummaryPayloadFromJSON(json::parse(R"({"subtree":[)" + doc + "]}"));
  // Points into p, which has to outlive the walk. at() throws if a list is unexpectedly empty,
  // where an index would be undefined behaviour.
  const JurisdictionTreeNode* n = &p.subtree.at(0);
  // Starts at 1 because the nodes directly in the subtree list are level 1; seven steps down then
  // give 8.
  int depth = 1;
  while (!n->children.empty()) {
    n = &n->children.at(0);
    ++depth;
  }
  EXPECT_EQ(depth, kMaxTreeDepth);
  // The last node kept is L8 itself, now with an empty child list although the document gave it a
  // child.
  EXPECT_EQ(n->code, "L8");
}

// A score of 0 is a mark and a missing score is none, so the reader must not fold one into the
// other.
TEST(ChildRecords, AbsentAndZeroStayApartWhereTheStoreKeepsThemApart) {
  const SessionFinishedPayload s = SessionFinishedPayloadFromJSON(json::parse(
      R"({"submissions":[null,{"score":0,"files":[{"media_width":0},{"media_height":null}]}]})"));
  ASSERT_EQ(s.submissions.size(), 2u);
  // The null entry still takes its place in the list, as a submission of zero values, so the
  // positions of later entries do not shift.
  EXPECT_FALSE(s.submissions[0].score);
  EXPECT_EQ(s.submissions[0].external_id, 0);
  // Comparing the optional with 0 checks presence as well: an empty optional is not equal to 0.
  EXPECT_EQ(s.submissions[1].score, 0);
  ASSERT_EQ(s.submissions[1].files.size(), 2u);
  EXPECT_EQ(s.submissions[1].files[0].media_width, 0);
  EXPECT_FALSE(s.submissions[1].files[1].media_width);
  EXPECT_FALSE(s.submissions[1].files[1].media_height);
  EXPECT_FALSE(s.started_at);

  struct Case {
    std::string doc;
    std::optional<int64_t> upper_task;
    std::string report;
  };
  // The report is kept as JSON text. Absent and null both become the empty string, while an empty
  // object is a real report and becomes "{}". The task ID follows the same split: null gives no
  // value, 0 gives a present 0.
  const std::vector<Case> cases = {
      {"{}", std::nullopt, ""},
      {R"({"upper_exam_task_id":null,"report":null})", std::nullopt, ""},
      {R"({"upper_exam_task_id":0,"report":{}})", 0, "{}"},
      {R"({"upper_exam_task_id":42,"report":[1]})", 42, "[1]"},
  };
  for (const Case& c : cases) {
    const ExamAnalyticsPayload a = ExamAnalyticsPayloadFromJSON(json::parse(c.doc));
    EXPECT_EQ(a.upper_exam_task_id, c.upper_task) << c.doc;
    EXPECT_EQ(a.report, c.report) << c.doc;
  }
  EXPECT_FALSE(DeviceStatsPayloadFromJSON(json::parse("{}")).reported_at);
  // json() is a null value, so this reads a whole null summary; its time is none, not the zero
  // time.
  EXPECT_FALSE(NodeOpsSummaryPayloadFromJSON(json()).generated_at);
}

// The envelope is stricter than the payloads in one way, as null in place of the whole record is
// refused, and looser in another, as a time that cannot be parsed passes while it is a text. That
// is why "not a time" fits and the number 0 does not.
TEST(ChildRecords, TheEnvelopeHoldsFiveTextsAndAnyPayload) {
  struct Case {
    std::string doc;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"{}", true},
      {R"({"event_id":"e","event_type":"device.stats","payload":[1]})", true},
      {R"({"school_code":null,"sent_at":"not a time","payload":"x"})", true},
      {R"({"protocol_version":1})", false},
      {R"({"event_id":5})", false},
      {R"({"school_code":{}})", false},
      {R"({"sent_at":0})", false},
      {"null", false},
      {"[1]", false},
  };
  for (const Case& c : cases) {
    // Cleared only by Invalid, so a parse error in a table entry still surfaces as a test failure.
    bool fits = true;
    try {
      PushEnvelopeFromJSON(json::parse(c.doc));
    } catch (const Invalid&) {
      fits = false;
    }
    EXPECT_EQ(fits, c.fits) << c.doc;
  }
  const PushEnvelope e = PushEnvelopeFromJSON(json::parse(
      R"({"school_code":"S-1","event_id":"e-1","event_type":"x","sent_at":"2026-03-01T08:00:00Z"})"));
  EXPECT_EQ(e.school_code, "S-1");
  EXPECT_EQ(e.event_id, "e-1");
  // An absent payload reads as null, which differs from the empty object a default-constructed
  // envelope holds.
  EXPECT_TRUE(e.payload.is_null());
  EXPECT_EQ(FormatTime(e.sent_at), "2026-03-01T08:00:00Z");
}

// These readers are passed in each case directly instead of being looked up by name. The recording
// metadata refuses null for the whole record, unlike the event payloads, and null is still
// accepted for a single key such as object_key.
TEST(ChildRecords, MetadataAndAcknowledgementsAreObjectsOfTheirShape) {
  struct Case {
    const char* what;
    std::function<void(const json&)> read;
    std::string doc;
    bool fits;
  };
  const Reader recording = [](const json& j) { RecordingPushMetadataFromJSON(j); };
  const Reader file = [](const json& j) { SubmissionFilePushMetadataFromJSON(j); };
  const Reader media = [](const json& j) { TemplateMediaDownloadMetadataFromJSON(j); };
  const Reader photo = [](const json& j) { ExamCandidatePhotoDownloadMetadataFromJSON(j); };
  const Reader ack = [](const json& j) { AckRequestFromJSON(j); };
  // 1e3 is refused as a size although it equals 1000, because exponent notation parses as floating
  // point.
  const std::vector<Case> cases = {
      {"recording", recording, R"({"external_session_id":1,"started_at":"2026-03-01T08:00:00Z"})",
       true},
      {"recording", recording, R"({"started_at":""})", false},
      {"recording", recording, R"({"size_bytes":1e3})", false},
      {"recording", recording, "null", false},
      {"file", file, R"({"external_file_id":3,"md5":"ab"})", true},
      {"file", file, R"({"md5":1})", false},
      {"media", media, R"({"publication_id":1,"template_id":2,"object_key":"k"})", true},
      {"media", media, R"({"template_id":2.0})", false},
      {"photo", photo, R"({"upper_exam_task_id":"2"})", false},
      {"photo", photo, R"({"object_key":null})", true},
      {"ack", ack, R"({"publication_ids":[1,2]})", true},
      {"ack", ack, R"({"publication_ids":null})", true},
      {"ack", ack, R"({"publication_ids":[1.5]})", false},
      {"ack", ack, R"({"publication_ids":"1"})", false},
      {"ack", ack, "[]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fits(c.read, c.doc), c.fits) << c.what << " " << c.doc;
  }
}

// What a node writes reads back as written: written again, the same bytes.
TEST(ChildRecords, TheWritersRecordsReadBackAsWritten) {
  // The quarter second makes the round trip cover fractions: a writer or reader that cut times to
  // whole seconds would change the bytes.
  const TimePoint t = *text::TryParseRFC3339("2026-03-01T08:00:00.25Z");
  SessionFinishedPayload s{.external_session_id = 77,
                           .session_type = "exam",
                           .title = "酸碱滴定",
                           .teacher_name = "未指定",
                           .status = "finished",
                           .duration_minutes = 45,
                           .total_seats = 2,
                           .submitted = 1,
                           .started_at = t,
                           .origin_school_code = "S-1"};
  // The score is present and 0, which the writer has to keep. The rubric is raw JSON with a single
  // key, so reordering of keys while reading cannot alter its text.
  s.submissions.push_back({.external_id = 5,
                           .device_id = "live-seat:07",
                           .seat_no = "07",
                           .status = "submitted",
                           .submitted_at = t,
                           .score = 0,
                           .rubric_scores = R"({"a":1})"});
  // The height is a present 0 and the duration is none. Both are left out when written, so the
  // height comes back as none; this is why the test compares written text and not the records
  // themselves.
  s.submissions[0].files.push_back({.external_file_id = 9,
                                    .file_role = "video_main",
                                    .md5 = "ab",
                                    .md5_verified = true,
                                    .media_width = 1280,
                                    .media_height = 0,
                                    .video_duration_ms = std::nullopt,
                                    .size_bytes = 1024,
                                    .content_type = "video/mp4"});
  s.submissions.push_back({.external_id = 6, .device_id = "T-2", .seat_no = "08"});

  NodeOpsSummaryPayload n{.node_code = "D-1",
                          .node_kind = "upper",
                          .generated_at = t,
                          .child_school_count = 2,
                          .learning_mastery_rate = 0.5,
                          .tree_schema_version = 1};
  n.subtree.push_back({.code = "S-1", .kind = "school", .submission_count = 3});
  // A second level makes both the writer and the reader recurse.
  n.subtree[0].children.push_back({.code = "S-2"});

  ExamExecutionProgressPayload x{.external_exam_task_id = 3,
                                 .upper_exam_task_id = 40,
                                 .milestone = "heartbeat",
                                 .submit_rate = 0.5,
                                 .reported_at = t};
  x.slots.push_back({.slot_id = 1, .slot_no = 1, .session_id = 8, .seat_count = 2});

  struct Case {
    const char* what;
    // Holds the keys in the order the writer inserted them, while the reread function takes plain
    // json, which sorts them. Equal bytes therefore show that the writer sets the order itself and
    // does not inherit it from the input.
    ojson written;
    std::function<ojson(const json&)> reread;
  };
  // The acknowledgement lists 3 before 1 so that a reader or writer that sorted the IDs would be
  // caught.
  const std::vector<Case> cases = {
      {"session", ToJSON(s),
       [](const json& j) { return ToJSON(SessionFinishedPayloadFromJSON(j)); }},
      {"summary", ToJSON(n),
       [](const json& j) { return ToJSON(NodeOpsSummaryPayloadFromJSON(j)); }},
      {"device", ToJSON(DeviceStatsPayload{.byod_total = 4, .reported_at = t}),
       [](const json& j) { return ToJSON(DeviceStatsPayloadFromJSON(j)); }},
      {"analytics",
       ToJSON(ExamAnalyticsPayload{
           .external_exam_task_id = 3, .upper_exam_task_id = 0, .report = R"({"scope":"t"})"}),
       [](const json& j) { return ToJSON(ExamAnalyticsPayloadFromJSON(j)); }},
      {"analytics without report", ToJSON(ExamAnalyticsPayload{.external_exam_task_id = 3}),
       [](const json& j) { return ToJSON(ExamAnalyticsPayloadFromJSON(j)); }},
      {"progress", ToJSON(x),
       [](const json& j) { return ToJSON(ExamExecutionProgressPayloadFromJSON(j)); }},
      {"recording",
       ToJSON(RecordingPushMetadata{.external_session_id = 1, .role = "top", .ended_at = t}),
       [](const json& j) { return ToJSON(RecordingPushMetadataFromJSON(j)); }},
      {"file", ToJSON(SubmissionFilePushMetadata{.external_file_id = 2, .md5 = "ab"}),
       [](const json& j) { return ToJSON(SubmissionFilePushMetadataFromJSON(j)); }},
      {"media", ToJSON(TemplateMediaDownloadMetadata{.publication_id = 1, .object_key = "k"}),
       [](const json& j) { return ToJSON(TemplateMediaDownloadMetadataFromJSON(j)); }},
      {"photo", ToJSON(ExamCandidatePhotoDownloadMetadata{.upper_exam_task_id = 2}),
       [](const json& j) { return ToJSON(ExamCandidatePhotoDownloadMetadataFromJSON(j)); }},
      {"ack", ToJSON(AckRequest{.publication_ids = {3, 1}}),
       [](const json& j) { return ToJSON(AckRequestFromJSON(j)); }},
  };
  for (const Case& c : cases) {
    const std::string text = c.written.dump();
    // Goes through text, as on the link, instead of handing the written value straight to the
    // reader.
    EXPECT_EQ(c.reread(json::parse(text)).dump(), text) << c.what;
  }
  // The optional keys are left out when zero or absent, as the link has always carried them.
  const std::string session = ToJSON(s).dump();
  EXPECT_NE(session.find(R"("media_width":1280)"), std::string::npos);
  // Searches for the bare key, so it would be found with any value, including 0 or null.
  EXPECT_EQ(session.find("media_height"), std::string::npos);
  EXPECT_EQ(session.find("video_duration_ms"), std::string::npos);
  EXPECT_NE(session.find(R"("score":0)"), std::string::npos);
  // Comparing the full text fixes the key order, shows that empty texts and a zero external ID are
  // still written, and shows that an upper ID of 0 is left out while a missing report becomes
  // null.
  EXPECT_EQ(ToJSON(ExamAnalyticsPayload{.upper_exam_task_id = 0}).dump(),
            R"({"external_exam_task_id":0,"task_name":"","semester_name":"","report":null})");
  // A missing report time is written as the clock's epoch, so the key is there even for an empty
  // record.
  EXPECT_EQ(ToJSON(DeviceStatsPayload{}).dump(),
            R"({"lab_terminals_active":0,"lab_terminals_total":0,"byod_active":0,)"
            R"("byod_total":0,"reported_at":"1970-01-01T00:00:00Z"})");
}

// A template comes down from the upper node, so 2.0 is accepted as 2 and an empty time as none,
// both of which the child payload readers refuse. The wider rules still have limits: null for the
// whole record and a number sent as text throw Invalid.
TEST(UpperRecords, KeepTheirWiderRules) {
  const TemplateItem it =
      TemplateItemFromJSON(json::parse(R"({"version":2.0,"published_at":"","name":"x"})"));
  EXPECT_EQ(it.version, 2);
  EXPECT_EQ(it.published_at, TimePoint{});
  EXPECT_THROW(TemplateItemFromJSON(json()), Invalid);
  EXPECT_THROW(TemplateItemFromJSON(json::parse(R"({"version":"2"})")), Invalid);
}

}  // namespace
}  // namespace orvella::syncproto
