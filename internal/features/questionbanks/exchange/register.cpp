// Rows of the question banks' exchange files (school mode, teachers and administrators): the
// JSON export and import, the ZIP bundle and the import template.
#include <memory>

#include "internal/features/questionbanks/exchange/exchange.h"
#include "internal/features/questionbanks/exchange/handler.h"

namespace orvella::features::questionbanks {

void RegisterExchangeRows(middleware::RouteGroups& g, ExchangeDeps deps) {
  using H = exchange::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.teachers.POST("/question-banks/import", Bind(h, &H::ImportJSON), "import failed");
  g.teachers.POST("/question-banks/import-template", Bind(h, &H::ImportTemplate), "import failed");
  g.teachers.GET("/question-banks/import-template", Bind(h, &H::DownloadImportTemplate),
                 "template failed");
  g.teachers.POST("/question-banks/import.zip", Bind(h, &H::ImportZIP), "import failed");
  g.teachers.GET("/question-banks/:id/export", Bind(h, &H::ExportJSON), "export failed");
  g.teachers.GET("/question-banks/:id/export.zip", Bind(h, &H::ExportZIP), "export zip failed");
}

}  // namespace orvella::features::questionbanks
