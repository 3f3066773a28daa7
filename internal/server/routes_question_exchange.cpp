// Rows of the question banks' exchange files (school mode, teachers and administrators): the
// JSON export and import, the ZIP bundle and the import template.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterQuestionBankExchangeRows(middleware::RouteGroups& g,
                                      const Module<questionbankhandler::Handler>& q) {
  using Q = questionbankhandler::Handler;
  g.teachers.POST("/question-banks/import", Bind(q, &Q::ImportJSON), "import failed");
  g.teachers.POST("/question-banks/import-template", Bind(q, &Q::ImportTemplate),
                  "import failed");
  g.teachers.GET("/question-banks/import-template", Bind(q, &Q::DownloadImportTemplate),
                 "template failed");
  g.teachers.POST("/question-banks/import.zip", Bind(q, &Q::ImportZIP), "import failed");
  g.teachers.GET("/question-banks/:id/export", Bind(q, &Q::ExportJSON), "export failed");
  g.teachers.GET("/question-banks/:id/export.zip", Bind(q, &Q::ExportZIP), "export zip failed");
}

}  // namespace orvella::server
