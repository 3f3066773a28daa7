// Rows of lesson plans and review templates (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterLessonPlanApiRows(middleware::RouteGroups& g,
                               const Module<lessonplanhandler::Handler>& h) {
  using H = lessonplanhandler::Handler;
  g.teachers.GET("/lesson-plans", Bind(h, &H::List), "list failed");
  g.teachers.POST("/lesson-plans", Bind(h, &H::Create), "create failed");
  g.teachers.GET("/lesson-plans/:id", Bind(h, &H::Get), "get failed");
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

void RegisterReviewTemplateRows(middleware::RouteGroups& g,
                                const Module<reviewtemplatehandler::Handler>& h) {
  using H = reviewtemplatehandler::Handler;
  g.catalogue_readers.GET("/review-templates", Bind(h, &H::List), "list failed");
  g.catalogue_readers.GET("/review-templates/:id", Bind(h, &H::Get), "get failed");
  g.teachers.POST("/review-templates", Bind(h, &H::Create), "create failed");
  g.teachers.PUT("/review-templates/:id", Bind(h, &H::Update), "update failed");
  g.teachers.DELETE_("/review-templates/:id", Bind(h, &H::Delete), "delete failed");
}

}  // namespace orvella::server
