#include "internal/server/services.h"

#include <stdexcept>
#include <string>

namespace orvella::server {

std::vector<ServiceSlot> Slots(const Services& s) {
  std::vector<ServiceSlot> out{
      {"online", s.online != nullptr},
      {"media_gateway", s.media_gateway != nullptr},
      {"streams", s.streams != nullptr},
      {"push_hub", s.push_hub != nullptr},
      {"push", s.push != nullptr},
      {"upload_records", s.upload_records != nullptr},
      {"upload", s.upload != nullptr},
      {"recorder", s.recorder != nullptr},
      {"experiment_media", s.experiment_media != nullptr},
      {"lesson_plan_media", s.lesson_plan_media != nullptr},
      {"question_media", s.question_media != nullptr},
      {"dispatch_media", s.dispatch_media != nullptr},
      {"lesson_media", s.lesson_media != nullptr},
      {"science_media", s.science_media != nullptr},
      {"exam_papers", s.exam_papers != nullptr},
      {"pool_draw", s.pool_draw != nullptr},
      {"student_learning", s.student_learning != nullptr},
      {"student_wrong_questions", s.student_wrong_questions != nullptr},
      {"teacher_check", s.teacher_check != nullptr},
      {"face_verify", s.face_verify != nullptr},
      {"seat_login_limit", s.seat_login_limit != nullptr},
      {"node_sync", s.node_sync != nullptr},
      {"sync_reports", s.sync_reports != nullptr},
      {"exam_timer", s.exam_timer != nullptr},
      {"learning", s.learning != nullptr},
      {"ai_grading", s.ai_grading != nullptr},
      {"answer_cards", s.answer_cards != nullptr},
      {"live_grading", s.live_grading != nullptr},
      {"wrong_book", s.wrong_book != nullptr},
      {"candidate_photos", s.candidate_photos != nullptr},
      {"learning_lrs", s.learning_lrs != nullptr},
  };
  // Every holder is listed: a holder added to Services without its slot here stops the build.
  static_assert(sizeof(Services) == 31 * sizeof(std::unique_ptr<int>),
                "list the new holder of Services in Slots");
  return out;
}

void RequireServicesSet(const std::vector<ServiceSlot>& slots) {
  for (const ServiceSlot& slot : slots) {
    if (!slot.set) throw std::runtime_error("service not set: " + std::string(slot.name));
  }
}

}  // namespace orvella::server
