// What crosses the link between a node and its upper node under "/api/v1/sync": the headers and
// paths, the registration exchange, the push envelope with its event types and payloads, the
// pending downlink items with their acknowledgements, and the metadata of file transfers. Plain
// records: both sides build them from their own records and back.
//
// Writing: keys marked optional below are left out when the value is absent, zero, false or
// empty; lists without that mark are always written ([] when empty). Times a node takes from its
// clock are written in UTC ("Z"), with fractions of a second when present.
//
// Reading: a missing key or a null reads as its zero value, null lists as empty, unknown keys are
// passed over; a value of the wrong type throws Invalid. The records a child sends upward (the
// push envelope, the payloads of its events, the metadata of its uploads and downloads, its
// acknowledgements) are read here and nowhere else, by the rules the upper node's intake answers
// by: a record may also be null (a record of zero values), an integer is an integral JSON number
// within 64 bits (5.0 is not one), a time is an RFC 3339 text (an empty text is not one). The
// records a node reads from its upper node, and the two oversight payloads, keep the wider rules:
// an integral 5.0 is 5, an empty time is none, a record is an object.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvella::syncproto {

using TimePoint = std::chrono::system_clock::time_point;
using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// A record that does not have the shape this side reads.
class Invalid : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kProtocolVersion[] = "1.0";

// Headers of every request but registration.
inline constexpr char kSchoolCodeHeader[] = "X-School-Code";
inline constexpr char kMetadataHeader[] = "X-Sync-Metadata";

// Paths, relative to the upper node's base address.
inline constexpr char kRegisterPath[] = "/api/v1/sync/school-register";
inline constexpr char kPushPath[] = "/api/v1/sync/push";
inline constexpr char kPendingTemplatesPath[] = "/api/v1/sync/templates/pending";
inline constexpr char kAckTemplatesPath[] = "/api/v1/sync/templates/ack";
inline constexpr char kPendingExamTasksPath[] = "/api/v1/sync/exam-tasks/pending";
inline constexpr char kAckExamTasksPath[] = "/api/v1/sync/exam-tasks/ack";
inline constexpr char kRecordingPushPath[] = "/api/v1/sync/recordings/push";
inline constexpr char kSubmissionFilePushPath[] = "/api/v1/sync/submission-files/push";
inline constexpr char kTemplateMediaPath[] = "/api/v1/sync/template-media";
inline constexpr char kExamCandidatePhotoPath[] = "/api/v1/sync/exam-candidate-photo";
inline constexpr char kGovPublicationsPath[] = "/api/v1/sync/gov/publications";

// Event types of the push envelope.
inline constexpr char kSessionFinished[] = "session.finished";
inline constexpr char kNodeOpsSummary[] = "node.ops.summary";
inline constexpr char kDeviceStats[] = "device.stats";
inline constexpr char kExamAnalyticsReport[] = "exam.analytics.report";
inline constexpr char kExamExecutionProgress[] = "exam.execution.progress";
inline constexpr char kGovSummary[] = "gov.summary";
inline constexpr char kGovApproval[] = "gov.approval";

// Subtrees are read to this depth; nodes below it are dropped.
inline constexpr int kMaxTreeDepth = 8;

// ---- registration -------------------------------------------------------------------------------

struct RegisterRequest {
  std::string school_code;
  std::string name;
  std::string join_code;
  std::string node_kind;   // "school" or "upper"
  std::string node_level;  // the level, or the kind when none is known
  std::string callback_url;
};
ojson ToJSON(const RegisterRequest& r);
RegisterRequest RegisterRequestFromJSON(const json& j);

struct RegisterReply {
  std::string message;  // "registered"
  std::string school_code;
  std::string name;
  std::string sync_token;
  std::string pull_token;
};
ojson ToJSON(const RegisterReply& r);
RegisterReply RegisterReplyFromJSON(const json& j);

// ---- the push envelope
// ---------------------------------------------------------------------------

struct PushEnvelope {
  std::string protocol_version = kProtocolVersion;
  std::string school_code;
  std::string event_id;
  std::string event_type;
  TimePoint sent_at{};
  json payload = json::object();  // as read
};
// The envelope's keys in their order with `payload` as the payload (e.payload is not written).
ojson ToJSON(const PushEnvelope& e, ojson payload);
// The envelope as the intake reads it: an object whose five texts are texts (or absent or null);
// `payload` is any JSON value, null when absent. `sent_at` is kept as sent and not checked: it
// reads as the zero time when it is no time.
PushEnvelope PushEnvelopeFromJSON(const json& j);

struct SubmissionFileSummary {
  int64_t external_file_id = 0;  // optional
  std::string file_role;
  std::string md5;
  std::string server_md5;                    // optional
  bool md5_verified = false;                 // optional
  std::optional<int64_t> media_width;        // optional: written when not 0
  std::optional<int64_t> media_height;       // optional: written when not 0
  std::string video_codec;                   // optional
  std::optional<int64_t> video_duration_ms;  // optional: written when not 0
  int64_t size_bytes = 0;
  std::string content_type;
  std::string bucket;      // optional
  std::string object_key;  // optional
};

struct SubmissionSummary {
  int64_t external_id = 0;
  std::string device_id;
  std::string seat_no;
  std::string status;
  std::optional<TimePoint> submitted_at;
  std::optional<int64_t> score;  // optional: absent when the submission has none
  std::string review_comment;    // optional
  std::string rubric_scores;     // optional raw JSON ("" for none)
  std::optional<TimePoint> reviewed_at;
  std::vector<SubmissionFileSummary> files;  // optional
};

struct SessionFinishedPayload {
  int64_t external_session_id = 0;
  std::string session_type;
  std::string title;
  std::string experiment_name;
  std::string lab_name;
  std::string grade;
  std::string class_name;
  std::string subject;
  std::string teacher_name;
  std::string status;
  int64_t duration_minutes = 0;
  int64_t total_seats = 0;
  int64_t submitted = 0;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> ended_at;
  std::vector<SubmissionSummary> submissions;  // optional
  std::string origin_school_code;              // optional
  std::string origin_school_name;              // optional
};
ojson ToJSON(const SessionFinishedPayload& p);
// Null entries of `submissions` and `files` read as records of zero values.
SessionFinishedPayload SessionFinishedPayloadFromJSON(const json& j);

// One node of a reported subtree. The figures are optional.
struct JurisdictionTreeNode {
  std::string code;
  std::string name;
  std::string kind;
  std::string level;
  int64_t child_upper_count = 0;
  int64_t child_school_count = 0;
  int64_t synced_session_count = 0;
  int64_t exam_task_count = 0;
  int64_t submission_count = 0;
  int64_t lab_terminals_active = 0;
  int64_t lab_terminals_total = 0;
  std::vector<JurisdictionTreeNode> children;  // optional
};
ojson ToJSON(const JurisdictionTreeNode& n);
// Reads a list of nodes to kMaxTreeDepth levels (the list itself is level 1); deeper ones are
// dropped.
std::vector<JurisdictionTreeNode> JurisdictionTreeFromJSON(const json& j, int depth = 1);

struct NodeOpsSummaryPayload {
  std::string node_code;
  std::string node_kind;
  std::string node_level;
  std::string node_name;
  std::optional<TimePoint> generated_at;  // always written; the zero time when none
  int64_t child_upper_count = 0;
  int64_t child_school_count = 0;
  int64_t synced_session_count = 0;
  int64_t exam_task_count = 0;
  int64_t submission_count = 0;
  int64_t lab_terminals_active = 0;
  int64_t lab_terminals_total = 0;
  int64_t learning_student_count = 0;         // optional
  int64_t learning_class_count = 0;           // optional
  double learning_mastery_rate = 0;           // optional
  double learning_coverage_rate = 0;          // optional
  int64_t learning_evidence_7d = 0;           // optional
  int64_t tree_schema_version = 0;            // optional
  std::vector<JurisdictionTreeNode> subtree;  // optional
};
ojson ToJSON(const NodeOpsSummaryPayload& p);
// The whole summary, its subtree to kMaxTreeDepth levels; a stored summary is read by it too.
NodeOpsSummaryPayload NodeOpsSummaryPayloadFromJSON(const json& j);

struct DeviceStatsPayload {
  int64_t lab_terminals_active = 0;
  int64_t lab_terminals_total = 0;
  int64_t byod_active = 0;
  int64_t byod_total = 0;
  std::optional<TimePoint> reported_at;  // always written; the zero time when none
};
ojson ToJSON(const DeviceStatsPayload& p);
DeviceStatsPayload DeviceStatsPayloadFromJSON(const json& j);

struct ExamAnalyticsPayload {
  int64_t external_exam_task_id = 0;
  std::optional<int64_t> upper_exam_task_id;  // optional: written when not 0; read as sent
  std::string task_name;
  std::string semester_name;
  std::string report;  // raw JSON; empty for none (written as null)
};
ojson ToJSON(const ExamAnalyticsPayload& p);
ExamAnalyticsPayload ExamAnalyticsPayloadFromJSON(const json& j);

struct ExamExecutionSlotProgress {
  int64_t slot_id = 0;
  int64_t slot_no = 0;
  std::string title;
  std::string group_name;
  int64_t session_id = 0;      // optional
  std::string session_status;  // optional
  int64_t seat_count = 0;
  int64_t submitted_count = 0;
  int64_t online_count = 0;
  double submit_rate = 0;
};

struct ExamExecutionProgressPayload {
  int64_t external_exam_task_id = 0;
  std::optional<int64_t> upper_exam_task_id;  // optional: written when not 0; read as sent
  std::string task_name;
  std::string task_status;
  std::string display_phase;
  std::string milestone;
  int64_t total_candidates = 0;
  int64_t total_slots = 0;
  int64_t sessions_pending = 0;
  int64_t sessions_running = 0;
  int64_t sessions_finished = 0;
  int64_t submitted_count = 0;
  int64_t online_count = 0;
  double submit_rate = 0;
  std::vector<ExamExecutionSlotProgress> slots;  // optional
  std::optional<TimePoint> reported_at;          // always written; the zero time when none
};
ojson ToJSON(const ExamExecutionProgressPayload& p);
// Null entries of `slots` read as slots of zero values.
ExamExecutionProgressPayload ExamExecutionProgressPayloadFromJSON(const json& j);

struct GovSummaryPayload {
  double sankai_rate = 0;
  int64_t stock_alert_count = 0;
  int64_t risk_alert_count = 0;
  std::string detail = "null";  // raw JSON
};
ojson ToJSON(const GovSummaryPayload& p);
GovSummaryPayload GovSummaryPayloadFromJSON(const json& j);

struct GovApprovalPayload {
  std::string kind;
  std::string title;
  std::string payload = "null";  // raw JSON
  std::string escalate_level;
  std::string origin_code;
  int64_t origin_id = 0;
};
ojson ToJSON(const GovApprovalPayload& p);
GovApprovalPayload GovApprovalPayloadFromJSON(const json& j);

// ---- downlinks
// -----------------------------------------------------------------------------------

// One pending experiment template.
struct TemplateItem {
  int64_t publication_id = 0;
  int64_t template_id = 0;  // the experiment's ID on the publishing node
  int version = 0;
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string summary;
  std::string purpose;
  std::string principle;
  std::string steps_json;  // raw JSON, "[]" when empty
  std::string media_json;  // raw JSON, "{}" when empty
  bool auto_enable = false;
  TimePoint published_at{};
};
ojson ToJSON(const TemplateItem& it);
TemplateItem TemplateItemFromJSON(const json& j);

struct ExamTaskPaperItem {
  std::string paper_subject;
  int64_t upper_question_bank_id = 0;
  int64_t sort_order = 0;
};

struct ExamTaskGroupItem {
  int64_t external_group_id = 0;
  std::string name;
  std::string grade;
  std::string class_name;
  std::string paper_subject;  // optional
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
  int64_t draw_staff_user_id = 0;   // optional
  std::string draw_staff_username;  // optional
  int64_t sort_order = 0;
  std::string remark;
};

struct ExamTaskSeatPlanItem {
  int64_t external_group_id = 0;
  std::string seat_no;
  int64_t upper_question_bank_id = 0;  // optional
  std::string remark;
};

struct ExamTaskCandidateItem {
  int64_t external_group_id = 0;
  std::string student_no;
  std::string name;
  std::string grade;
  std::string class_name;
  // optional texts
  std::string exam_site_name;
  std::string home_school_name;
  std::string id_card_no;
  std::string registration_no;
  std::string admission_ticket_no;
  std::string student_record_no;
  std::string gender;
  std::string ethnicity;
  std::string exam_subject;
  std::string photo_object_key;
  std::string remark;
};

// One pending exam task with everything a child rebuilds it from.
struct ExamTaskItem {
  int64_t publication_id = 0;
  int64_t upper_exam_task_id = 0;
  int version = 0;
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string remark;
  int64_t upper_template_id = 0;
  int64_t duration_minutes = 0;
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
  std::string identity_auth_mode;
  std::string organizer;                  // optional
  std::string exam_type;                  // optional
  std::string admission_mode;             // optional
  bool admission_mode_locked = false;     // optional
  std::string schedule_policy_json;       // optional raw JSON ("" for none)
  int64_t upper_question_bank_id = 0;     // optional
  std::vector<ExamTaskPaperItem> papers;  // optional
  std::vector<ExamTaskGroupItem> groups;
  std::vector<ExamTaskSeatPlanItem> seat_plans;  // optional
  std::vector<ExamTaskCandidateItem> candidates;
  TimePoint published_at{};
};
ojson ToJSON(const ExamTaskItem& it);
ExamTaskItem ExamTaskItemFromJSON(const json& j);

// {"items": [...]}: the pending list of either kind; null items read as none.
ojson ItemsJSON(const std::vector<TemplateItem>& items);
ojson ItemsJSON(const std::vector<ExamTaskItem>& items);
std::vector<TemplateItem> TemplateItemsFromJSON(const json& reply);
std::vector<ExamTaskItem> ExamTaskItemsFromJSON(const json& reply);

// {"publication_ids": [...]} of either acknowledgement.
struct AckRequest {
  std::vector<int64_t> publication_ids;
};
ojson ToJSON(const AckRequest& r);
AckRequest AckRequestFromJSON(const json& j);

// ---- transfer metadata (X-Sync-Metadata)
// -----------------------------------------------------------

struct RecordingPushMetadata {
  int64_t external_session_id = 0;
  int64_t external_recording_id = 0;
  std::string seat_no;
  std::string role;
  int64_t size_bytes = 0;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> ended_at;
  std::string content_type;
};
ojson ToJSON(const RecordingPushMetadata& m);
RecordingPushMetadata RecordingPushMetadataFromJSON(const json& j);

struct SubmissionFilePushMetadata {
  int64_t external_session_id = 0;
  int64_t external_submission_id = 0;
  int64_t external_file_id = 0;
  std::string file_role;
  std::string seat_no;
  std::string device_id;
  int64_t size_bytes = 0;
  std::string md5;
  std::string content_type;
};
ojson ToJSON(const SubmissionFilePushMetadata& m);
SubmissionFilePushMetadata SubmissionFilePushMetadataFromJSON(const json& j);

struct TemplateMediaDownloadMetadata {
  int64_t publication_id = 0;
  int64_t template_id = 0;
  std::string object_key;
};
ojson ToJSON(const TemplateMediaDownloadMetadata& m);
TemplateMediaDownloadMetadata TemplateMediaDownloadMetadataFromJSON(const json& j);

struct ExamCandidatePhotoDownloadMetadata {
  int64_t publication_id = 0;
  int64_t upper_exam_task_id = 0;
  std::string object_key;
};
ojson ToJSON(const ExamCandidatePhotoDownloadMetadata& m);
ExamCandidatePhotoDownloadMetadata ExamCandidatePhotoDownloadMetadataFromJSON(const json& j);

// ---- oversight publications
// ------------------------------------------------------------------------

struct GovPublication {
  int64_t id = 0;
  std::string kind;
  std::string title;
  std::string body;
  std::string subject;
  int64_t times_required = 0;
  bool required = false;
  std::string origin_code;
  int64_t origin_id = 0;
  std::string status;
};
ojson ToJSON(const GovPublication& p);
GovPublication GovPublicationFromJSON(const json& j);
std::vector<GovPublication> GovPublicationsFromJSON(const json& reply);

// ---- times
// ---------------------------------------------------------------------------------------

// RFC 3339 in UTC with the fraction when present ("2026-03-01T08:00:00.5Z").
std::string FormatTime(TimePoint t);
// A time text, or none for absent, null or empty; Invalid for anything else that is no time.
std::optional<TimePoint> ParseOptTime(const json& j, const char* key);

}  // namespace orvella::syncproto
