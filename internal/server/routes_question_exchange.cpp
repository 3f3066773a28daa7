// Rows of the question banks' exchange files (school mode, teachers and administrators): the
// JSON export and import, the ZIP bundle and the import template.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterQuestionBankExchangeRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& q = r.handlers.question_banks;
  using Q = questionbankhandler::Handler;
  s.teachers.POST("/question-banks/import", Bind(q, &Q::ImportJSON), "import failed");
  s.teachers.POST("/question-banks/import-template", Bind(q, &Q::ImportTemplate),
                  "import failed");
  s.teachers.GET("/question-banks/import-template", Bind(q, &Q::DownloadImportTemplate),
                 "template failed");
  s.teachers.POST("/question-banks/import.zip", Bind(q, &Q::ImportZIP), "import failed");
  s.teachers.GET("/question-banks/:id/export", Bind(q, &Q::ExportJSON), "export failed");
  s.teachers.GET("/question-banks/:id/export.zip", Bind(q, &Q::ExportZIP), "export zip failed");
}

}  // namespace orvella::server
