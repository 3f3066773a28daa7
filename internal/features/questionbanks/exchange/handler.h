// The exchange files' endpoints (exchange.cpp): every import makes a new bank; the template's
// conversion is bank_template.h.
#pragma once

#include <cstdint>

#include "internal/features/questionbanks/exchange/exchange.h"
#include "internal/repository/questionbanks/question_bank_json.h"
#include "internal/services/questionbanks/bankmedia/bundle.h"
#include "platform/web/web.h"

namespace orvella::features::questionbanks::exchange {

// What the JSON and template imports accept.
struct ImportLimits {
  int64_t max_body_bytes = int64_t{16} << 20;
  int64_t max_items = 2000;  // items of a document; groups or questions of a template
};

struct Handler : ExchangeDeps {
  ImportLimits import_limits;
  // What an imported ZIP archive may be and unpack.
  questionbankmedia::BundleLimits bundle_limits;

  // GET /api/v1/question-banks/:id/export: the JSON document.
  void ExportJSON(web::Context& c) const;
  // POST /api/v1/question-banks/import: the document as the body.
  void ImportJSON(web::Context& c) const;
  // GET /api/v1/question-banks/import-template: the sample template.
  void DownloadImportTemplate(web::Context& c) const;
  // POST /api/v1/question-banks/import-template: a template as the body.
  void ImportTemplate(web::Context& c) const;
  // GET /api/v1/question-banks/:id/export.zip: every packed object is found before the reply
  // starts; then the archive streams.
  void ExportZIP(web::Context& c) const;
  // POST /api/v1/question-banks/import.zip: the archive as the multipart field "file".
  void ImportZIP(web::Context& c) const;
};

}  // namespace orvella::features::questionbanks::exchange
