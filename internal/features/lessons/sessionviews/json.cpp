// Reply forms of the session views.
#include <nlohmann/json.hpp>

#include "internal/features/lessons/sessionviews/handler.h"
#include "internal/repository/media/recording_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/text/text.h"

namespace orvella::features::lessons::sessionviews {

namespace {

// A stored JSON document as a value (key order kept); null when it is not JSON.
web::ojson StoredJSON(const std::string& stored) {
  // Empty text is no JSON document, so it takes the same null as broken text.
  if (stored.empty()) return nullptr;
  // The last argument turns parse exceptions off: text such as {"a": comes back as a discarded
  // value, which the next line turns into null. One bad payload therefore cannot fail a whole
  // event list.
  web::ojson j = web::ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? web::ojson(nullptr) : j;
}

}  // namespace

web::ojson ToJSON(const SeatGridEntry& e) {
  // The entry only borrows its row: the pointer must be set, and the row must still exist when
  // this runs.
  const repository::SessionDevice& v = *e.row;
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["device_id"] = v.device_id;
  if (v.seat_id) j["seat_id"] = *v.seat_id;
  j["seat_no"] = v.seat_no;
  j["status"] = v.status;
  // Written only when true, so a reader of the grid must take a missing key as false.
  if (e.online) j["online"] = true;
  if (!e.previews.empty()) {
    web::ojson previews = web::ojson::array();
    for (const auto& p : e.previews) previews.push_back(media::ToJSON(p));
    j["preview_urls"] = std::move(previews);
  }
  if (v.verified_candidate_id) j["verified_candidate_id"] = *v.verified_candidate_id;
  if (!e.student_name.empty()) j["student_name"] = e.student_name;
  if (v.exam_started_at) j["exam_started_at"] = text::FormatRFC3339Nano(*v.exam_started_at);
  if (v.exam_personal_timing) j["exam_personal_timing"] = true;
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson ToJSON(const repository::SessionEvent& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["event_type"] = v.event_type;
  if (v.actor_user_id) j["actor_user_id"] = *v.actor_user_id;
  if (!v.actor_name.empty()) j["actor_name"] = v.actor_name;
  // This key is present even when the stored payload is empty or broken; its value is then null.
  j["payload_json"] = StoredJSON(v.payload_json);
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  return j;
}

}  // namespace orvella::features::lessons::sessionviews
