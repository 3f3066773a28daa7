// Rows of the question pool and question tags (school mode): staff readers list and read pool
// items and tags, teachers and administrators keep them, upload pictures of pool items and banks,
// and append pool items to banks.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterQuestionPoolRows(middleware::RouteGroups& g,
                              const Module<questionpoolhandler::Handler>& p,
                              const Module<questionbankhandler::Handler>& b) {
  using P = questionpoolhandler::Handler;
  g.question_readers.GET("/question-pool", Bind(p, &P::List), "list failed");
  g.question_readers.GET("/question-pool/:id", Bind(p, &P::Get), "get failed");
  g.teachers.POST("/question-pool", Bind(p, &P::Create), "create failed");
  g.teachers.PUT("/question-pool/:id", Bind(p, &P::Update), "update failed");
  g.teachers.DELETE_("/question-pool/:id", Bind(p, &P::Remove), "delete failed");
  g.teachers.POST("/question-pool/:id/media/upload/init", Bind(p, &P::InitMediaUpload),
                  "upload init failed");
  g.teachers.POST("/question-pool/:id/media/upload/complete", Bind(p, &P::CompleteMediaUpload),
                  "upload complete failed");

  using B = questionbankhandler::Handler;
  g.teachers.POST("/question-banks/:id/items/from-pool", Bind(b, &B::AppendItemsFromPool),
                  "append failed");
  g.teachers.POST("/question-banks/:id/media/upload/init", Bind(b, &B::InitMediaUpload),
                  "upload init failed");
  g.teachers.POST("/question-banks/:id/media/upload/complete", Bind(b, &B::CompleteMediaUpload),
                  "upload complete failed");
  g.question_readers.GET("/question-tags", Bind(b, &B::ListTags), "list failed");
  g.teachers.POST("/question-tags", Bind(b, &B::CreateTag), "create failed");
  g.teachers.PUT("/question-tags/:id", Bind(b, &B::UpdateTag), "update failed");
  g.teachers.DELETE_("/question-tags/:id", Bind(b, &B::DeleteTag), "delete failed");
}

}  // namespace orvella::server
