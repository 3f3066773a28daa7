// The staff API of question banks (papers): banks listed, read, written, enabled, disabled and
// deleted, their items saved, and their exchange files (JSON export and import, ZIP bundle,
// import template).
#pragma once

#include <cstdint>

#include "internal/questionbankmedia/bundle.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::questionbankmedia {
class Service;
}

namespace orvella::questionbankhandler {

// What the JSON and template imports accept.
struct ImportLimits {
  int64_t max_body_bytes = int64_t{16} << 20;
  int64_t max_items = 2000;  // items of a document; groups or questions of a template
};

struct Handler {
  repository::Store* store = nullptr;
  // The question media service; without it the media and ZIP endpoints answer 503.
  const questionbankmedia::Service* media = nullptr;

  // ---- Exchange files (exchange.cpp)
  ImportLimits import_limits;
  // What an imported ZIP archive may be and unpack.
  questionbankmedia::BundleLimits bundle_limits;
  // GET /api/v1/question-banks/:id/export
  void ExportJSON(web::Context& c) const;
  // POST /api/v1/question-banks/import: the document as the body.
  void ImportJSON(web::Context& c) const;
  // GET /api/v1/question-banks/import-template
  void DownloadImportTemplate(web::Context& c) const;
  // POST /api/v1/question-banks/import-template: a template as the body.
  void ImportTemplate(web::Context& c) const;
  // GET /api/v1/question-banks/:id/export.zip: streamed.
  void ExportZIP(web::Context& c) const;
  // POST /api/v1/question-banks/import.zip: the archive as the multipart field "file".
  void ImportZIP(web::Context& c) const;
};

// The bank record.
web::ojson ToJSON(const repository::QuestionBank& b);

}  // namespace orvella::questionbankhandler
