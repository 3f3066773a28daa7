#include "internal/repository/examplanning/exam_candidate_json.h"

#include "internal/repository/examplanning/exam_candidate.h"
#include "pkg/text/text.h"
#include "platform/web/json_writer.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

void PutID(ojson& j, const char* key, const std::optional<int64_t>& v) {
  if (v && *v != 0) j[key] = *v;
}

void PutText(ojson& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

}  // namespace

ojson ToJSON(const ExamCandidateRecord& c, const std::optional<std::string>& photo_url) {
  ojson j;
  PutID(j, "student_identity_id", c.student_identity_id);
  j["id"] = c.id;
  j["exam_task_id"] = c.exam_task_id;
  PutID(j, "exam_group_id", c.exam_group_id);
  PutText(j, "group_name", c.group_name);
  PutID(j, "exam_slot_id", c.exam_slot_id);
  if (c.exam_slot_no != 0) j["exam_slot_no"] = c.exam_slot_no;
  PutText(j, "exam_slot_title", c.exam_slot_title);
  if (c.slot_scheduled_start_at) {
    j["slot_scheduled_start_at"] = text::FormatRFC3339(*c.slot_scheduled_start_at);
  }
  j["student_no"] = c.student_no;
  j["name"] = c.name;
  j["grade"] = c.grade;
  j["class_name"] = c.class_name;
  j["seat_no"] = c.seat_no;
  j["draw_order"] = c.draw_order;
  j["exam_subject"] = c.exam_subject;
  PutID(j, "question_bank_id", c.question_bank_id);
  PutText(j, "question_bank_name", c.question_bank_name);
  PutText(j, "paper_no", c.paper_no);
  j["exam_site_name"] = c.exam_site_name;
  j["home_school_name"] = c.home_school_name;
  j["id_card_no"] = c.id_card_no;
  j["registration_no"] = c.registration_no;
  j["admission_ticket_no"] = c.admission_ticket_no;
  j["student_record_no"] = c.student_record_no;
  j["gender"] = c.gender;
  j["ethnicity"] = c.ethnicity;
  j["remark"] = c.remark;
  PutText(j, "photo_object_key", c.photo_object_key);
  if (photo_url) PutText(j, "photo_url", *photo_url);
  j["late_added"] = c.late_added;
  PutText(j, "late_add_reason", c.late_add_reason);
  PutID(j, "late_added_by", c.late_added_by);
  j["field_corrected"] = c.field_corrected;
  PutText(j, "last_correct_reason", c.last_correct_reason);
  PutID(j, "last_corrected_by", c.last_corrected_by);
  if (c.last_corrected_at) j["last_corrected_at"] = text::FormatRFC3339(*c.last_corrected_at);
  j["created_at"] = text::FormatRFC3339(c.created_at);
  j["updated_at"] = text::FormatRFC3339(c.updated_at);
  return j;
}

std::string ExamCandidatePageJSON(const PageOf<ExamCandidateRecord>& page,
                                  const CandidatePhotoURL& photo_url) {
  ojson items = ojson::array();
  for (const auto& c : page.items) {
    std::optional<std::string> url;
    if (!c.photo_object_key.empty()) url = photo_url(c);
    items.push_back(ToJSON(c, url));
  }
  return web::DumpJSON(ojson{{"items", std::move(items)},
                             {"total", page.total},
                             {"page", page.page},
                             {"page_size", page.page_size}});
}

ojson ToJSON(const ImportFromOrgClassResult& r) {
  ojson j{{"imported", r.imported}, {"skipped", r.skipped}, {"failed", r.failed}};
  if (!r.errors.empty()) j["errors"] = r.errors;
  return j;
}

}  // namespace orvella::repository
