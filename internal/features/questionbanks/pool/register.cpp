// Rows of the question pool (school mode): staff readers list and read pool items, teachers and
// administrators keep them and upload their pictures.
#include <memory>

#include "internal/features/questionbanks/pool/handler.h"
#include "internal/features/questionbanks/pool/pool.h"

namespace orvella::features::questionbanks {

void RegisterPoolRows(middleware::RouteGroups& g, PoolDeps deps) {
  using H = pool::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.question_readers.GET("/question-pool", Bind(h, &H::List), "list failed");
  g.question_readers.GET("/question-pool/:id", Bind(h, &H::Get), "get failed");
  g.teachers.POST("/question-pool", Bind(h, &H::Create), "create failed");
  g.teachers.PUT("/question-pool/:id", Bind(h, &H::Update), "update failed");
  g.teachers.DELETE_("/question-pool/:id", Bind(h, &H::Remove), "delete failed");
  g.teachers.POST("/question-pool/:id/media/upload/init", Bind(h, &H::InitMediaUpload),
                  "upload init failed");
  g.teachers.POST("/question-pool/:id/media/upload/complete", Bind(h, &H::CompleteMediaUpload),
                  "upload complete failed");
}

}  // namespace orvella::features::questionbanks
