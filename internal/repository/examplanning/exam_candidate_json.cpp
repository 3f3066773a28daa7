/*
 * Writes candidate records as JSON through one shared template, so a single reply and a row of a
 * list carry the same keys in the same order. ToJSON runs the template on a tree writer and
 * returns the finished object, while ExamCandidatePageJSON runs it on the text writer that
 * web::WriteItemsPage hands to its row callback. The result of a class import takes a path of its
 * own and is built directly as an ordered object.
 */
#include "internal/repository/examplanning/exam_candidate_json.h"

#include "internal/repository/examplanning/exam_candidate.h"
#include "platform/web/json_writer.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

// Null and a stored 0 both drop the key, so a reader of the reply can't tell them apart.
template <class W>
void PutID(W& w, const char* key, const std::optional<int64_t>& v) {
  if (v && *v != 0) w.Field(key, *v);
}

// The order of these calls is the key order of the reply, which the tests compare as text, so
// moving a line changes the output. Field writes its key even for an empty string, 0 or false;
// NonEmpty and OptTime leave theirs out.
template <class W>
void WriteCandidate(W& w, const ExamCandidateRecord& c,
                    const std::optional<std::string>& photo_url) {
  w.BeginObject();
  PutID(w, "student_identity_id", c.student_identity_id);
  w.Field("id", c.id);
  w.Field("exam_task_id", c.exam_task_id);
  PutID(w, "exam_group_id", c.exam_group_id);
  w.NonEmpty("group_name", c.group_name);
  PutID(w, "exam_slot_id", c.exam_slot_id);
  // The slot number is a plain integer, so 0 is what marks a candidate without a slot.
  if (c.exam_slot_no != 0) w.Field("exam_slot_no", c.exam_slot_no);
  w.NonEmpty("exam_slot_title", c.exam_slot_title);
  w.OptTime("slot_scheduled_start_at", c.slot_scheduled_start_at);
  w.Field("student_no", c.student_no);
  w.Field("name", c.name);
  w.Field("grade", c.grade);
  w.Field("class_name", c.class_name);
  w.Field("seat_no", c.seat_no);
  w.Field("draw_order", c.draw_order);
  w.Field("exam_subject", c.exam_subject);
  PutID(w, "question_bank_id", c.question_bank_id);
  w.NonEmpty("question_bank_name", c.question_bank_name);
  w.NonEmpty("paper_no", c.paper_no);
  w.Field("exam_site_name", c.exam_site_name);
  w.Field("home_school_name", c.home_school_name);
  w.Field("id_card_no", c.id_card_no);
  w.Field("registration_no", c.registration_no);
  w.Field("admission_ticket_no", c.admission_ticket_no);
  w.Field("student_record_no", c.student_record_no);
  w.Field("gender", c.gender);
  w.Field("ethnicity", c.ethnicity);
  w.Field("remark", c.remark);
  w.NonEmpty("photo_object_key", c.photo_object_key);
  // A null address stops here and an empty one in NonEmpty; both end without the key.
  if (photo_url) w.NonEmpty("photo_url", *photo_url);
  w.Field("late_added", c.late_added);
  w.NonEmpty("late_add_reason", c.late_add_reason);
  PutID(w, "late_added_by", c.late_added_by);
  w.Field("field_corrected", c.field_corrected);
  w.NonEmpty("last_correct_reason", c.last_correct_reason);
  PutID(w, "last_corrected_by", c.last_corrected_by);
  w.OptTime("last_corrected_at", c.last_corrected_at);
  w.TimeField("created_at", c.created_at);
  w.TimeField("updated_at", c.updated_at);
  w.EndObject();
}

}  // namespace

ojson ToJSON(const ExamCandidateRecord& c, const std::optional<std::string>& photo_url) {
  web::JSONTreeWriter w;
  WriteCandidate(w, c, photo_url);
  return w.Take();
}

std::string ExamCandidatePageJSON(const PageOf<ExamCandidateRecord>& page,
                                  const CandidatePhotoURL& photo_url) {
  return web::WriteItemsPage(
      page.items, page.total, page.page, page.page_size,
      [&](web::JSONWriter& w, const ExamCandidateRecord& c) {
        // The callback is asked for an address when there is a photo key, so rows without a photo
        // cost no call.
        WriteCandidate(w, c, c.photo_object_key.empty() ? std::nullopt : photo_url(c));
      },
      768);
}

ojson ToJSON(const ImportFromOrgClassResult& r) {
  ojson j{{"imported", r.imported}, {"skipped", r.skipped}, {"failed", r.failed}};
  // Added after the three counts so that it stays the last key.
  if (!r.errors.empty()) j["errors"] = r.errors;
  return j;
}

}  // namespace orvella::repository
