// Rows of question banks (papers), school mode only: staff readers (admin, teacher, exam_staff,
// grader) list and read banks; teachers and administrators change them, append pool items and
// upload their pictures.
#include <memory>

#include "internal/features/questionbanks/banks/banks.h"
#include "internal/features/questionbanks/banks/handler.h"

namespace orvella::features::questionbanks {

void RegisterBanksRows(middleware::RouteGroups& g, BanksDeps deps) {
  using H = banks::Handler;
  using middleware::Bind;
  // One const handler serves all the rows below. It copies deps, but those hold references, so the
  // store and the media service must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});

  // The last argument is the row's initial failure text; handlers with later steps replace it
  // through SetFailText as they go on.
  g.question_readers.GET("/question-banks", Bind(h, &H::List), "list failed");
  g.question_readers.GET("/question-banks/:id", Bind(h, &H::Get), "get failed");
  g.question_readers.GET("/question-banks/:id/omr-layout", Bind(h, &H::GetOmrLayout),
                         "get omr layout failed");

  g.teachers.POST("/question-banks", Bind(h, &H::Create), "create failed");
  g.teachers.PUT("/question-banks/:id/omr-layout", Bind(h, &H::UpdateOmrLayout),
                 "update omr layout failed");
  g.teachers.PUT("/question-banks/:id", Bind(h, &H::Update), "update failed");
  g.teachers.POST("/question-banks/:id/equipment/import-from-experiment",
                  Bind(h, &H::ImportEquipmentFromExperiment), "import equipment failed");
  // This text covers replacing the items; SaveItems changes it to "save tags failed" before it
  // writes the tag links.
  g.teachers.PUT("/question-banks/:id/items", Bind(h, &H::SaveItems), "save failed");
  // A refused status change answers 409 with the exception's own text, so this one is left for
  // other failures.
  g.teachers.POST("/question-banks/:id/enable", Bind(h, &H::Enable), "get failed");
  g.teachers.POST("/question-banks/:id/disable", Bind(h, &H::Disable), "get failed");
  g.teachers.DELETE_("/question-banks/:id", Bind(h, &H::Delete), "delete failed");

  g.teachers.POST("/question-banks/:id/items/from-pool", Bind(h, &H::AppendItemsFromPool),
                  "append failed");
  // Init and complete each check the status themselves, so a bank that stops being editable
  // between the two calls refuses the completion with 409.
  g.teachers.POST("/question-banks/:id/media/upload/init", Bind(h, &H::InitMediaUpload),
                  "upload init failed");
  g.teachers.POST("/question-banks/:id/media/upload/complete", Bind(h, &H::CompleteMediaUpload),
                  "upload complete failed");
}

}  // namespace orvella::features::questionbanks
