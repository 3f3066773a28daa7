#include "internal/repository/govreports/gov_report_json.h"

#include "pkg/text/text.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const GovReport& v) {
  nlohmann::ordered_json j{{"id", v.id}};
  if (v.reservation_id) j["reservation_id"] = *v.reservation_id;
  j["title"] = v.title;
  j["content"] = v.content;
  j["student_name"] = v.student_name;
  j["status"] = v.status;
  if (v.score) j["score"] = *v.score;
  j["comment"] = v.comment;
  if (!v.scan_object_key.empty()) j["scan_object_key"] = v.scan_object_key;
  j["ocr_status"] = v.ocr_status;
  if (!v.ocr_text.empty()) j["ocr_text"] = v.ocr_text;
  if (!v.ocr_error.empty()) j["ocr_error"] = v.ocr_error;
  if (v.confirmed_at) j["confirmed_at"] = text::FormatRFC3339(*v.confirmed_at);
  return j;
}

}  // namespace orvella::repository
