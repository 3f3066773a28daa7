// Rows of the experiment library (staff): the equipment catalogue, read by every staff reader
// and kept by teachers and administrators (school mode only); the experiments with their media
// and the demonstration video library (school mode), and the experiments for administrators
// (upper mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExperimentRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& h = r.handlers.equipment;
  using H = equipmenthandler::Handler;

  s.catalogue_readers.GET("/equipment", Bind(h, &H::List), "list failed");
  s.catalogue_readers.GET("/equipment/:id", Bind(h, &H::Get), "get failed");
  s.teachers.POST("/equipment", Bind(h, &H::Create), "create failed");
  s.teachers.PUT("/equipment/:id", Bind(h, &H::Update), "update failed");
  s.teachers.DELETE_("/equipment/:id", Bind(h, &H::Delete), "delete failed");

  // Experiments and their media.
  const auto& x = r.handlers.experiments;
  using X = experimenthandler::Handler;
  s.experiment_readers.GET("/experiments", Bind(x, &X::List), "list failed");
  s.experiment_readers.GET("/experiment-videos", Bind(x, &X::ListVideos), "list failed");
  s.experiment_readers.GET("/experiments/:id", Bind(x, &X::Get), "get failed");
  s.teachers.POST("/experiments", Bind(x, &X::Create), "create failed");
  s.teachers.PUT("/experiments/:id", Bind(x, &X::Update), "update failed");
  s.teachers.DELETE_("/experiments/:id", Bind(x, &X::Delete), "delete failed");
  s.teachers.POST("/experiments/:id/enable", Bind(x, &X::Enable), "update status failed");
  s.teachers.POST("/experiments/:id/disable", Bind(x, &X::Disable), "update status failed");
  s.teachers.POST("/experiments/:id/revert-draft", Bind(x, &X::RevertToDraft),
                  "update status failed");
  s.teachers.POST("/experiments/:id/clone", Bind(x, &X::Clone), "clone failed");
  s.teachers.POST("/experiments/:id/restore-design", Bind(x, &X::RestoreDesign), "restore failed");
  s.teachers.POST("/experiments/:id/media/upload/init", Bind(x, &X::InitMediaUpload),
                  "upload init failed");
  s.teachers.POST("/experiments/:id/media/upload/complete", Bind(x, &X::CompleteMediaUpload),
                  "upload complete failed");
  s.teachers.DELETE_("/experiments/:id/media", Bind(x, &X::DeleteMedia), "delete media failed");
  s.teachers.PUT("/experiments/:id/rubric", Bind(x, &X::UpdateRubric), "update failed");
  s.teachers.PUT("/experiments/:id/ai-exp-code", Bind(x, &X::UpdateAIExpCode), "update failed");

  // Export and import: the JSON document and the ZIP bundle.
  s.experiment_readers.GET("/experiments/:id/export.json", Bind(x, &X::ExportJSON), "get failed");
  s.teachers.POST("/experiments/import", Bind(x, &X::ImportJSON), "import failed");
  s.experiment_readers.GET("/experiments/:id/export.zip", Bind(x, &X::ExportZIP),
                           "export zip failed");
  s.teachers.POST("/experiments/import.zip", Bind(x, &X::ImportZIP), "import failed");
}

void RegisterUpperExperimentRows(CommonGroups& g, UpperGroups& u, const Routes& r) {
  (void)g;
  const auto& x = r.handlers.experiments;
  using X = experimenthandler::Handler;
  u.admin.GET("/experiments", Bind(x, &X::List), "list failed");
  u.admin.POST("/experiments", Bind(x, &X::Create), "create failed");
  u.admin.GET("/experiments/:id", Bind(x, &X::Get), "get failed");
  u.admin.PUT("/experiments/:id", Bind(x, &X::Update), "update failed");
  u.admin.DELETE_("/experiments/:id", Bind(x, &X::Delete), "delete failed");
  u.admin.POST("/experiments/:id/enable", Bind(x, &X::Enable), "update status failed");
  u.admin.POST("/experiments/:id/disable", Bind(x, &X::Disable), "update status failed");
  u.admin.POST("/experiments/:id/revert-draft", Bind(x, &X::RevertToDraft), "update status failed");
  u.admin.POST("/experiments/:id/clone", Bind(x, &X::Clone), "clone failed");
  u.admin.POST("/experiments/:id/media/upload/init", Bind(x, &X::InitMediaUpload),
               "upload init failed");
  u.admin.POST("/experiments/:id/media/upload/complete", Bind(x, &X::CompleteMediaUpload),
               "upload complete failed");
  u.admin.DELETE_("/experiments/:id/media", Bind(x, &X::DeleteMedia), "delete media failed");
  u.admin.PUT("/experiments/:id/rubric", Bind(x, &X::UpdateRubric), "update failed");
  u.admin.PUT("/experiments/:id/ai-exp-code", Bind(x, &X::UpdateAIExpCode), "update failed");
  u.admin.POST("/experiments/:id/restore-design", Bind(x, &X::RestoreDesign), "restore failed");
}

}  // namespace orvella::server
