// The lesson plan API under /api/v1/lesson-plans: drafts written, published, copied and deleted,
// section video upload slots, and a lesson session opened from a published plan. Every plan a
// row answers passes through the lesson plan media service, so its sections carry their play
// addresses. Changing, publishing and deleting a plan (its section video uploads included) are
// for its creator or an administrator; reading, listing, copying and opening a lesson are open
// to the route guard.
#pragma once

#include "internal/features/curriculum/lessonplans/lessonplans.h"
#include "platform/web/web.h"

namespace orvella::features::curriculum::lessonplans {

struct Handler : LessonPlansDeps {
  // GET /lesson-plans
  void List(web::Context& c) const;
  // POST /lesson-plans
  void Create(web::Context& c) const;
  // GET /lesson-plans/:id
  void Get(web::Context& c) const;
  // PUT /lesson-plans/:id
  void Update(web::Context& c) const;
  // DELETE /lesson-plans/:id
  void Delete(web::Context& c) const;
  // POST /lesson-plans/:id/publish
  void Publish(web::Context& c) const;
  // POST /lesson-plans/:id/copy
  void Copy(web::Context& c) const;
  // POST /lesson-plans/:id/sections/media/upload/init
  void InitSectionVideoUpload(web::Context& c) const;
  // POST /lesson-plans/:id/create-session
  void CreateSession(web::Context& c) const;
};

}  // namespace orvella::features::curriculum::lessonplans
