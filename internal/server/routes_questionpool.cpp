// Rows of the question pool and question tags (school mode): staff readers list and read pool
// items and tags, teachers and administrators keep them, upload pictures of pool items and banks,
// and append pool items to banks.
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

  const auto& b = r.handlers.question_banks;
  using B = questionbankhandler::Handler;
  s.teachers.POST("/question-banks/:id/items/from-pool", Bind(b, &B::AppendItemsFromPool),
                  "append failed");
  s.teachers.POST("/question-banks/:id/media/upload/init", Bind(b, &B::InitMediaUpload),
                  "upload init failed");
  s.teachers.POST("/question-banks/:id/media/upload/complete", Bind(b, &B::CompleteMediaUpload),
                  "upload complete failed");
  s.question_readers.GET("/question-tags", Bind(b, &B::ListTags), "list failed");
  s.teachers.POST("/question-tags", Bind(b, &B::CreateTag), "create failed");
  s.teachers.PUT("/question-tags/:id", Bind(b, &B::UpdateTag), "update failed");
  s.teachers.DELETE_("/question-tags/:id", Bind(b, &B::DeleteTag), "delete failed");
}

}  // namespace orvella::server
