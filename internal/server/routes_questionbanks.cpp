// Rows of question banks (papers), school mode only: staff readers (admin, teacher, exam_staff,
// grader) list and read banks; teachers and administrators change them.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterQuestionBankRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& h = r.handlers.question_banks;
  using H = questionbankhandler::Handler;

  s.question_readers.GET("/question-banks", Bind(h, &H::List), "list failed");
  s.question_readers.GET("/question-banks/:id", Bind(h, &H::Get), "get failed");
  s.question_readers.GET("/question-banks/:id/omr-layout", Bind(h, &H::GetOmrLayout),
                         "get omr layout failed");

  s.teachers.POST("/question-banks", Bind(h, &H::Create), "create failed");
  s.teachers.PUT("/question-banks/:id/omr-layout", Bind(h, &H::UpdateOmrLayout),
                 "update omr layout failed");
  s.teachers.PUT("/question-banks/:id", Bind(h, &H::Update), "update failed");
  s.teachers.POST("/question-banks/:id/equipment/import-from-experiment",
                  Bind(h, &H::ImportEquipmentFromExperiment), "import equipment failed");
  s.teachers.PUT("/question-banks/:id/items", Bind(h, &H::SaveItems), "save failed");
  s.teachers.POST("/question-banks/:id/enable", Bind(h, &H::Enable), "get failed");
  s.teachers.POST("/question-banks/:id/disable", Bind(h, &H::Disable), "get failed");
  s.teachers.DELETE_("/question-banks/:id", Bind(h, &H::Delete), "delete failed");
}

}  // namespace orvella::server
