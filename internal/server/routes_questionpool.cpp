// Rows of the question pool (school mode): staff readers list and read pool items, teachers and
// administrators keep them and upload their pictures.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterQuestionPoolRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& p = r.handlers.question_pool;
  using P = questionpoolhandler::Handler;
  s.question_readers.GET("/question-pool", Bind(p, &P::List), "list failed");
  s.question_readers.GET("/question-pool/:id", Bind(p, &P::Get), "get failed");
  s.teachers.POST("/question-pool", Bind(p, &P::Create), "create failed");
  s.teachers.PUT("/question-pool/:id", Bind(p, &P::Update), "update failed");
  s.teachers.DELETE_("/question-pool/:id", Bind(p, &P::Remove), "delete failed");
  s.teachers.POST("/question-pool/:id/media/upload/init", Bind(p, &P::InitMediaUpload),
                  "upload init failed");
  s.teachers.POST("/question-pool/:id/media/upload/complete", Bind(p, &P::CompleteMediaUpload),
                  "upload complete failed");
}

}  // namespace orvella::server
