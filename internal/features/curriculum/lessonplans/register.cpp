// Rows of lesson plans (school mode, teachers and administrators).
#include <memory>

#include "internal/features/curriculum/lessonplans/handler.h"
#include "internal/features/curriculum/lessonplans/lessonplans.h"

namespace orvella::features::curriculum {

// Binds one handler to all nine rows. The last argument of each row is its fail text, which a
// handler can replace for a single step through SetFailText.
void RegisterLessonPlansRows(middleware::RouteGroups& g, LessonPlansDeps deps) {
  using H = lessonplans::Handler;
  using middleware::Bind;
  // Shared ownership lets the handler live on after this function returns. The store and media
  // service inside it are references, so both must outlive the rows.
  const auto h = std::make_shared<const H>(H{deps});

  g.teachers.GET("/lesson-plans", Bind(h, &H::List), "list failed");
  g.teachers.POST("/lesson-plans", Bind(h, &H::Create), "create failed");
  g.teachers.GET("/lesson-plans/:id", Bind(h, &H::Get), "get failed");
  // The teachers group only admits the caller; update, delete and publish also pass Editor's
  // check, which narrows them to the creator or an administrator.
  g.teachers.PUT("/lesson-plans/:id", Bind(h, &H::Update), "update failed");
  g.teachers.DELETE_("/lesson-plans/:id", Bind(h, &H::Delete), "delete failed");
  g.teachers.POST("/lesson-plans/:id/publish", Bind(h, &H::Publish), "publish failed");
  g.teachers.POST("/lesson-plans/:id/copy", Bind(h, &H::Copy), "copy failed");
  g.teachers.POST("/lesson-plans/:id/sections/media/upload/init",
                  Bind(h, &H::InitSectionVideoUpload), "upload init failed");
  // The plan's read names its own step ("get plan failed").
  g.teachers.POST("/lesson-plans/:id/create-session", Bind(h, &H::CreateSession),
                  "create session failed");
}

}  // namespace orvella::features::curriculum
