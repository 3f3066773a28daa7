// The lesson plan media service as the lesson handler and the terminal handler see it.
#pragma once

#include <cstdint>
#include <optional>

#include "internal/devicehandler/services.h"
#include "internal/lessonhandler/services.h"

namespace orvella::lessonplanmedia {
class Service;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::server {

// Plans read by ID and enriched; a plan that cannot be read gives none.
class LessonPlanMediaAdapter : public lessonhandler::LessonPlanMedia {
 public:
  LessonPlanMediaAdapter(repository::Store& store, const lessonplanmedia::Service& media)
      : store_(store), media_(media) {}
  std::optional<web::ojson> Enrich(int64_t lesson_plan_id) override;
  std::optional<web::ojson> SectionByOrder(int64_t lesson_plan_id, int order) override;

 private:
  repository::Store& store_;
  const lessonplanmedia::Service& media_;
};

// The terminal's active-session payload completed with the session's lesson plan.
class DeviceLessonPlanMedia : public devicehandler::LessonPlanMedia {
 public:
  explicit DeviceLessonPlanMedia(const lessonplanmedia::Service& media) : media_(media) {}
  void AttachActiveSession(web::ojson& payload, const repository::Session& session) override;

 private:
  const lessonplanmedia::Service& media_;
};

}  // namespace orvella::server
