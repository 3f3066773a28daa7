/*
 * Turns the upper node's records into JSON objects, one overload per record type. The objects keep
 * insertion order, so the order of statements in each overload is the order of keys in the reply.
 * Plain assignments always write their key, while the Put helpers leave a key out when its value
 * is absent. Submissions embed their files and jurisdiction nodes their children by calling the
 * matching overload for each element.
 */
#include "internal/repository/upper/upper_json.h"

#include <chrono>
#include <optional>
#include <string>

#include "internal/repository/upper/jurisdiction_tree.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/synced_recordings.h"
#include "internal/repository/upper/synced_reports.h"
#include "internal/repository/upper/synced_sessions.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

using nlohmann::ordered_json;
using TimePoint = std::chrono::system_clock::time_point;

// No time means no key at all, rather than a null that clients would have to handle.
void PutTime(ordered_json& j, const char* key, const std::optional<TimePoint>& t) {
  if (t) j[key] = text::FormatRFC3339Nano(*t);
}
// Empty text counts as absent, so a client cannot tell an empty value from a missing one. Fields
// where an empty value must still appear are assigned directly instead.
void PutText(ordered_json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}
// Absence is decided by the optional alone: a present 0 is written, unlike empty text in PutText.
template <typename T>
void PutOpt(ordered_json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}
// A stored JSON column as its value; left out when empty or unreadable.
void PutRaw(ordered_json& j, const char* key, const std::string& raw) {
  if (raw.empty()) return;
  // The false argument turns parse exceptions off, so malformed text yields a discarded value and
  // one bad row cannot fail the whole reply. For example "[]" is written as an empty list, while
  // "null" and "{x" both leave the key out.
  ordered_json v = ordered_json::parse(raw, nullptr, false);
  if (!v.is_discarded() && !v.is_null()) j[key] = std::move(v);
}

}  // namespace

ordered_json ToJSON(const RegisteredSchool& v) {
  // Since each element is a pair starting with a string, the library builds an object from this
  // list and not an array.
  ordered_json j{
      {"id", v.id}, {"school_code", v.school_code}, {"name", v.name}, {"status", v.status}};
  PutText(j, "node_kind", v.node_kind);
  PutText(j, "node_level", v.node_level);
  PutText(j, "org_origin", v.org_origin);
  j["cloud_listed"] = v.cloud_listed;
  // Of the sync token the reply shows only whether there is one.
  j["has_sync_token"] = v.has_sync_token;
  PutText(j, "sync_state", v.sync_state);
  PutTime(j, "last_sync_at", v.last_sync_at);
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

ordered_json ToJSON(const SyncedSession& v) {
  ordered_json j{{"id", v.id}, {"school_id", v.school_id}};
  // School and origin are dropped when empty, while the descriptive texts further down, such as
  // title or lab_name, are written even as "".
  PutText(j, "school_code", v.school_code);
  PutText(j, "school_name", v.school_name);
  PutText(j, "origin_school_code", v.origin_school_code);
  PutText(j, "origin_school_name", v.origin_school_name);
  j["external_session_id"] = v.external_session_id;
  j["session_type"] = v.session_type;
  j["title"] = v.title;
  j["experiment_name"] = v.experiment_name;
  j["lab_name"] = v.lab_name;
  j["grade"] = v.grade;
  j["class_name"] = v.class_name;
  j["subject"] = v.subject;
  j["teacher_name"] = v.teacher_name;
  j["status"] = v.status;
  j["duration_minutes"] = v.duration_minutes;
  j["total_seats"] = v.total_seats;
  j["submitted"] = v.submitted;
  // A session without a start or an end simply lacks that key, whereas synced_at is always there.
  PutTime(j, "started_at", v.started_at);
  PutTime(j, "ended_at", v.ended_at);
  j["synced_at"] = text::FormatRFC3339Nano(v.synced_at);
  return j;
}

ordered_json ToJSON(const SyncedSubmissionFile& v) {
  ordered_json j{{"id", v.id},
                 {"synced_submission_id", v.synced_submission_id},
                 {"file_role", v.file_role},
                 {"md5", v.md5}};
  // md5 above is written even when empty; server_md5 appears only once it has a value, and
  // md5_verified is a separate stored flag that is not worked out from the two here.
  PutText(j, "server_md5", v.server_md5);
  j["md5_verified"] = v.md5_verified;
  // Width, height and duration are optionals, so a missing measurement leaves no key and is not
  // shown as 0.
  PutOpt(j, "media_width", v.media_width);
  PutOpt(j, "media_height", v.media_height);
  PutText(j, "video_codec", v.video_codec);
  PutOpt(j, "video_duration_ms", v.video_duration_ms);
  j["size_bytes"] = v.size_bytes;
  j["content_type"] = v.content_type;
  PutText(j, "bucket", v.bucket);
  PutText(j, "object_key", v.object_key);
  j["file_synced"] = v.file_synced;
  PutText(j, "play_url", v.play_url);
  return j;
}

ordered_json ToJSON(const SyncedSubmission& v) {
  ordered_json j{{"id", v.id},
                 {"synced_session_id", v.synced_session_id},
                 {"external_submission_id", v.external_submission_id},
                 {"device_id", v.device_id},
                 {"seat_no", v.seat_no},
                 {"status", v.status}};
  PutTime(j, "submitted_at", v.submitted_at);
  // A submission without a score has no key, while a score of 0 is written as 0, so clients can
  // tell the two apart.
  PutOpt(j, "score", v.score);
  j["review_comment"] = v.review_comment;
  // The stored text goes in as a JSON value, not as a quoted string, so clients need not parse it
  // a second time.
  PutRaw(j, "rubric_scores", v.rubric_scores);
  PutTime(j, "reviewed_at", v.reviewed_at);
  j["synced_at"] = text::FormatRFC3339Nano(v.synced_at);
  // A submission without files has no "files" key instead of an empty list, so readers must accept
  // its absence.
  if (!v.files.empty()) {
    ordered_json files = ordered_json::array();
    for (const SyncedSubmissionFile& f : v.files) files.push_back(ToJSON(f));
    // The array is complete before it is moved in; nothing may be added to the local variable
    // afterwards.
    j["files"] = std::move(files);
  }
  return j;
}

ordered_json ToJSON(const SyncedSessionRecording& v) {
  ordered_json j{{"id", v.id},
                 {"synced_session_id", v.synced_session_id},
                 {"external_recording_id", v.external_recording_id},
                 {"seat_no", v.seat_no},
                 {"role", v.role},
                 {"bucket", v.bucket},
                 {"object_key", v.object_key},
                 {"size_bytes", v.size_bytes},
                 {"status", v.status}};
  PutTime(j, "started_at", v.started_at);
  PutTime(j, "ended_at", v.ended_at);
  j["synced_at"] = text::FormatRFC3339Nano(v.synced_at);
  // Comes last and only when filled, so a recording without a playback address still lists its
  // bucket and object key.
  PutText(j, "play_url", v.play_url);
  return j;
}

ordered_json ToJSON(const SyncedExamExecution& v) {
  ordered_json j{{"id", v.id}, {"school_id", v.school_id}};
  PutText(j, "school_code", v.school_code);
  PutText(j, "school_name", v.school_name);
  j["external_exam_task_id"] = v.external_exam_task_id;
  // Left out when the execution has no linked upper task; an id of 0 would still be written if the
  // optional held it.
  PutOpt(j, "upper_exam_task_id", v.upper_exam_task_id);
  j["task_name"] = v.task_name;
  j["task_status"] = v.task_status;
  j["display_phase"] = v.display_phase;
  j["milestone"] = v.milestone;
  j["total_candidates"] = v.total_candidates;
  j["total_slots"] = v.total_slots;
  j["sessions_pending"] = v.sessions_pending;
  j["sessions_running"] = v.sessions_running;
  j["sessions_finished"] = v.sessions_finished;
  j["submitted_count"] = v.submitted_count;
  j["online_count"] = v.online_count;
  // Copied as stored, not computed from submitted_count and the totals here, so the reply shows
  // whatever rate the record holds.
  j["submit_rate"] = v.submit_rate;
  // A snapshot without a report time shows the zero time.
  j["snapshot_at"] = text::FormatRFC3339Nano(v.snapshot_at.value_or(TimePoint{}));
  j["synced_at"] = text::FormatRFC3339Nano(v.synced_at);
  return j;
}

ordered_json ToJSON(const SyncedNodeSummary& v) {
  ordered_json j{{"child_id", v.child_id},
                 {"child_code", v.child_code},
                 {"child_name", v.child_name},
                 {"node_kind", v.node_kind},
                 {"node_level", v.node_level},
                 {"node_name", v.node_name},
                 {"child_upper_count", v.child_upper_count},
                 {"child_school_count", v.child_school_count},
                 {"synced_session_count", v.synced_session_count},
                 {"exam_task_count", v.exam_task_count},
                 {"submission_count", v.submission_count},
                 {"lab_terminals_active", v.lab_terminals_active},
                 {"lab_terminals_total", v.lab_terminals_total}};
  // An unreadable payload drops only this key; the figures above come from their own fields and
  // remain.
  PutRaw(j, "payload_json", v.payload_json);
  PutTime(j, "generated_at", v.generated_at);
  j["synced_at"] = text::FormatRFC3339Nano(v.synced_at);
  return j;
}

ordered_json ToJSON(const JurisdictionNode& v) {
  ordered_json j{{"id", v.id},
                 {"code", v.code},
                 {"name", v.name},
                 {"node_kind", v.node_kind},
                 {"node_level", v.node_level},
                 {"status", v.status}};
  PutTime(j, "last_sync_at", v.last_sync_at);
  // The nested figures are flattened to the same level as id and code, under the same key names
  // the node summary uses. They are written even when has_summary is false, so clients need that
  // flag to judge them.
  j["child_upper_count"] = v.figures.child_upper_count;
  j["child_school_count"] = v.figures.child_school_count;
  j["synced_session_count"] = v.figures.synced_session_count;
  j["exam_task_count"] = v.figures.exam_task_count;
  j["submission_count"] = v.figures.submission_count;
  j["lab_terminals_active"] = v.figures.lab_terminals_active;
  j["lab_terminals_total"] = v.figures.lab_terminals_total;
  PutTime(j, "summary_synced_at", v.summary_synced_at);
  j["has_summary"] = v.has_summary;
  j["is_stale"] = v.is_stale;
  PutText(j, "stale_reason", v.stale_reason);
  // An age of 0 is treated as no age and left out; is_stale is written in either case.
  if (v.stale_age_sec != 0) j["stale_age_sec"] = v.stale_age_sec;
  j["source"] = v.source;
  if (!v.children.empty()) {
    ordered_json children = ordered_json::array();
    // Recurses once per level of the tree and keeps the stored order of the children. This relies
    // on each node owning its children by value, so the recursion ends at nodes without any.
    for (const JurisdictionNode& c : v.children) children.push_back(ToJSON(c));
    j["children"] = std::move(children);
  }
  return j;
}

}  // namespace orvella::repository
