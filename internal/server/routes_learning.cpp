// Rows of class learning: overview, states, evidence, note images, mastery rules, rebinding.
#include "internal/server/routes.h"

namespace orvella::server {

// Splits class learning between two groups: teaching staff read and write states and evidence,
// while saving mastery rules and rebinding evidence go to administrators. The rows share one
// orghandler module, and each passes its own failure text beside the bound method.
void RegisterLearningRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h) {
  using H = orghandler::Handler;

  web::Group& t = g.teaching_staff;
  t.GET("/org/classes/:id/learning-overview", Bind(h, &H::GetClassLearningOverview),
        "overview failed");
  t.GET("/org/classes/:id/learning-evidence", Bind(h, &H::ListClassLearningEvidence),
        "list failed");
  // The path names only the class here; the per-student rows below carry :studentId as well.
  t.POST("/org/classes/:id/learning-states/batch", Bind(h, &H::BatchUpsertLearningStates),
         "batch failed");
  t.GET("/org/classes/:id/students/:studentId/learning-states",
        Bind(h, &H::ListStudentLearningStates), "list failed");
  t.PUT("/org/classes/:id/students/:studentId/learning-states",
        Bind(h, &H::UpsertStudentLearningState), "upsert failed");
  t.POST("/org/classes/:id/students/:studentId/learning-evidence",
         Bind(h, &H::CreateStudentLearningEvidence), "create failed");
  t.POST("/org/learning/note-media/upload/init", Bind(h, &H::InitLearningNoteMediaUpload),
         "presign failed");
  t.GET("/org/learning/note-media/play-url", Bind(h, &H::LearningNoteMediaPlayURL),
        "presign failed");
  t.GET("/org/learning/mastery-rules", Bind(h, &H::GetLearningMasteryRules), "read failed");

  web::Group& a = g.admin;
  // Same path as the read above, told apart by the method: teaching staff can see the rules, but
  // the save is on the administrators' group.
  a.PUT("/org/learning/mastery-rules", Bind(h, &H::SaveLearningMasteryRules), "save failed");
  a.POST("/org/classes/:id/learning-evidence/:evidenceId/rebind",
         Bind(h, &H::RebindLearningEvidence), "rebind failed");
  // Cannot be mistaken for the single rebind, which has one more segment:
  // "learning-evidence/5/rebind" against "learning-evidence/batch-rebind".
  a.POST("/org/classes/:id/learning-evidence/batch-rebind",
         Bind(h, &H::BatchRebindWeakMatchEvidence), "rebind failed");
}

}  // namespace orvella::server
