// Rows of question banks (papers), school mode only: staff readers (admin, teacher, exam_staff,
// grader) list and read banks; teachers and administrators change them.
#include "internal/server/routes.h"

namespace orvella::server {

// Gives the reads of question banks to the question readers and every change to the teachers'
// group, all through one handler module. The answer-card layout has a row in both groups under the
// same path, told apart by the method.
void RegisterQuestionBankRows(middleware::RouteGroups& g,
                              const Module<questionbankhandler::Handler>& h) {
  using H = questionbankhandler::Handler;

  g.question_readers.GET("/question-banks", Bind(h, &H::List), "list failed");
  g.question_readers.GET("/question-banks/:id", Bind(h, &H::Get), "get failed");
  g.question_readers.GET("/question-banks/:id/omr-layout", Bind(h, &H::GetOmrLayout),
                         "get omr layout failed");

  g.teachers.POST("/question-banks", Bind(h, &H::Create), "create failed");
  // Layout, bank and items are saved by three separate PUT rows, so one save does not stand for
  // the others.
  g.teachers.PUT("/question-banks/:id/omr-layout", Bind(h, &H::UpdateOmrLayout),
                 "update omr layout failed");
  g.teachers.PUT("/question-banks/:id", Bind(h, &H::Update), "update failed");
  g.teachers.POST("/question-banks/:id/equipment/import-from-experiment",
                  Bind(h, &H::ImportEquipmentFromExperiment), "import equipment failed");
  g.teachers.PUT("/question-banks/:id/items", Bind(h, &H::SaveItems), "save failed");
  // The wanted state is in the path, not in a flag to send. The failure text of both switches
  // names the read of the bank, not the switch itself.
  g.teachers.POST("/question-banks/:id/enable", Bind(h, &H::Enable), "get failed");
  g.teachers.POST("/question-banks/:id/disable", Bind(h, &H::Disable), "get failed");
  g.teachers.DELETE_("/question-banks/:id", Bind(h, &H::Delete), "delete failed");
}

}  // namespace orvella::server
