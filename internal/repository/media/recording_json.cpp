/*
 * Turns a recording into its JSON reply, with the keys in the order of the statements, since
 * ordered_json keeps insertion order. The caller sets play_url beforehand, as it isn't a stored
 * column.
 */
#include "internal/repository/media/recording_json.h"

#include "internal/repository/media/recording.h"
#include "pkg/text/text.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const SessionRecording& v) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["seat_id"] = v.seat_id;
  if (!v.seat_no.empty()) j["seat_no"] = v.seat_no;
  // List reads don't fill the candidate, so a missing key doesn't prove that the row has none.
  if (v.exam_candidate_id) j["exam_candidate_id"] = *v.exam_candidate_id;
  j["role"] = v.role;
  j["stream_name"] = v.stream_name;
  j["bucket"] = v.bucket;
  j["object_key"] = v.object_key;
  j["status"] = v.status;
  j["size_bytes"] = v.size_bytes;
  if (!v.error_message.empty()) j["error_message"] = v.error_message;
  j["started_at"] = text::FormatRFC3339Nano(v.started_at);
  if (v.ended_at) j["ended_at"] = text::FormatRFC3339Nano(*v.ended_at);
  if (!v.play_url.empty()) j["play_url"] = v.play_url;
  return j;
}

}  // namespace orvella::repository
