/*
 * Turns the two learning records into ordered JSON objects; ordered_json keeps insertion order, so
 * the sequence of statements is the key order that readers see. Plain assignments write the key
 * even when the value is empty, while the web helpers may leave it out, so swapping one for the
 * other changes which keys a reader can count on.
 */
#include "internal/repository/roster/student_learning_json.h"

#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const LearningState& s) {
  ojson j = ojson::object();
  j["id"] = s.id;
  j["org_class_id"] = s.org_class_id;
  j["org_student_id"] = s.org_student_id;
  j["textbook_id"] = s.textbook_id;
  web::PutOpt(j, "semester_id", s.semester_id);
  j["node_type"] = s.node_type;
  j["node_id"] = s.node_id;
  j["status"] = s.status;
  web::PutOpt(j, "score", s.score);
  j["remark"] = s.remark;
  j["source"] = s.source;
  web::PutTime(j, "last_evidence_at", s.last_evidence_at);
  j["created_at"] = text::FormatRFC3339(s.created_at);
  j["updated_at"] = text::FormatRFC3339(s.updated_at);
  web::PutNonEmpty(j, "node_title", s.node_title);
  web::PutNonEmpty(j, "unit_title", s.unit_title);
  web::PutNonEmpty(j, "textbook_name", s.textbook_name);
  web::PutNonEmpty(j, "student_name", s.student_name);
  web::PutNonEmpty(j, "student_no", s.student_no);
  return j;
}

ojson ToJSON(const LearningEvidence& e) {
  ojson j = ojson::object();
  j["id"] = e.id;
  j["org_class_id"] = e.org_class_id;
  j["org_student_id"] = e.org_student_id;
  web::PutOpt(j, "textbook_id", e.textbook_id);
  web::PutOpt(j, "semester_id", e.semester_id);
  web::PutOpt(j, "node_type", e.node_type);
  web::PutOpt(j, "node_id", e.node_id);
  j["evidence_type"] = e.evidence_type;
  j["title"] = e.title;
  j["detail"] = e.detail;
  web::PutOpt(j, "score", e.score);
  // The false argument turns parse exceptions off: malformed text yields a discarded value, and an
  // absent payload yields null. Neither is an object, nor is valid JSON such as [1], so each ends
  // as {} on the next line and one bad row can't make the whole reply throw.
  ojson payload = e.payload_json ? ojson::parse(*e.payload_json, nullptr, false) : ojson();
  j["payload"] = payload.is_object() ? payload : ojson::object();
  j["occurred_at"] = text::FormatRFC3339(e.occurred_at);
  web::PutOpt(j, "created_by", e.created_by);
  j["created_at"] = text::FormatRFC3339(e.created_at);
  web::PutNonEmpty(j, "student_name", e.student_name);
  web::PutNonEmpty(j, "node_title", e.node_title);
  return j;
}

}  // namespace orvella::repository
