// Rows of the experiment library (staff): the equipment catalogue, read by every staff reader
// and kept by teachers and administrators (school mode only); the experiments with their media
// and the demonstration video library (school mode), and the experiments for administrators
// (upper mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExperimentRows(middleware::RouteGroups& g,
                            const Module<equipmenthandler::Handler>& h,
                            const Module<experimenthandler::Handler>& x) {
  using H = equipmenthandler::Handler;

  g.catalogue_readers.GET("/equipment", Bind(h, &H::List), "list failed");
  g.catalogue_readers.GET("/equipment/:id", Bind(h, &H::Get), "get failed");
  g.teachers.POST("/equipment", Bind(h, &H::Create), "create failed");
  g.teachers.PUT("/equipment/:id", Bind(h, &H::Update), "update failed");
  g.teachers.DELETE_("/equipment/:id", Bind(h, &H::Delete), "delete failed");

  // Experiments and their media.
  using X = experimenthandler::Handler;
  g.experiment_readers.GET("/experiments", Bind(x, &X::List), "list failed");
  g.experiment_readers.GET("/experiment-videos", Bind(x, &X::ListVideos), "list failed");
  g.experiment_readers.GET("/experiments/:id", Bind(x, &X::Get), "get failed");
  g.teachers.POST("/experiments", Bind(x, &X::Create), "create failed");
  g.teachers.PUT("/experiments/:id", Bind(x, &X::Update), "update failed");
  g.teachers.DELETE_("/experiments/:id", Bind(x, &X::Delete), "delete failed");
  g.teachers.POST("/experiments/:id/enable", Bind(x, &X::Enable), "update status failed");
  g.teachers.POST("/experiments/:id/disable", Bind(x, &X::Disable), "update status failed");
  g.teachers.POST("/experiments/:id/revert-draft", Bind(x, &X::RevertToDraft),
                  "update status failed");
  g.teachers.POST("/experiments/:id/clone", Bind(x, &X::Clone), "clone failed");
  g.teachers.POST("/experiments/:id/restore-design", Bind(x, &X::RestoreDesign), "restore failed");
  g.teachers.POST("/experiments/:id/media/upload/init", Bind(x, &X::InitMediaUpload),
                  "upload init failed");
  g.teachers.POST("/experiments/:id/media/upload/complete", Bind(x, &X::CompleteMediaUpload),
                  "upload complete failed");
  g.teachers.DELETE_("/experiments/:id/media", Bind(x, &X::DeleteMedia), "delete media failed");
  g.teachers.PUT("/experiments/:id/rubric", Bind(x, &X::UpdateRubric), "update failed");
  g.teachers.PUT("/experiments/:id/ai-exp-code", Bind(x, &X::UpdateAIExpCode), "update failed");

  // Export and import: the JSON document and the ZIP bundle.
  g.experiment_readers.GET("/experiments/:id/export.json", Bind(x, &X::ExportJSON), "get failed");
  g.teachers.POST("/experiments/import", Bind(x, &X::ImportJSON), "import failed");
  g.experiment_readers.GET("/experiments/:id/export.zip", Bind(x, &X::ExportZIP),
                           "export zip failed");
  g.teachers.POST("/experiments/import.zip", Bind(x, &X::ImportZIP), "import failed");
}

void RegisterUpperExperimentRows(middleware::RouteGroups& g,
                                 const Module<experimenthandler::Handler>& x) {
  using X = experimenthandler::Handler;
  g.admin.GET("/experiments", Bind(x, &X::List), "list failed");
  g.admin.POST("/experiments", Bind(x, &X::Create), "create failed");
  g.admin.GET("/experiments/:id", Bind(x, &X::Get), "get failed");
  g.admin.PUT("/experiments/:id", Bind(x, &X::Update), "update failed");
  g.admin.DELETE_("/experiments/:id", Bind(x, &X::Delete), "delete failed");
  g.admin.POST("/experiments/:id/enable", Bind(x, &X::Enable), "update status failed");
  g.admin.POST("/experiments/:id/disable", Bind(x, &X::Disable), "update status failed");
  g.admin.POST("/experiments/:id/revert-draft", Bind(x, &X::RevertToDraft), "update status failed");
  g.admin.POST("/experiments/:id/clone", Bind(x, &X::Clone), "clone failed");
  g.admin.POST("/experiments/:id/media/upload/init", Bind(x, &X::InitMediaUpload),
               "upload init failed");
  g.admin.POST("/experiments/:id/media/upload/complete", Bind(x, &X::CompleteMediaUpload),
               "upload complete failed");
  g.admin.DELETE_("/experiments/:id/media", Bind(x, &X::DeleteMedia), "delete media failed");
  g.admin.PUT("/experiments/:id/rubric", Bind(x, &X::UpdateRubric), "update failed");
  g.admin.PUT("/experiments/:id/ai-exp-code", Bind(x, &X::UpdateAIExpCode), "update failed");
  g.admin.POST("/experiments/:id/restore-design", Bind(x, &X::RestoreDesign), "restore failed");
}

}  // namespace orvella::server
