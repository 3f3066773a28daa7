// The staff API of experiments (school mode).
#pragma once

#include <string>

#include "internal/experimentmedia/bundle.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Experiment;
}  // namespace orvella::repository
namespace orvella::s3 {
class Client;
}

namespace orvella::experimenthandler {

struct Handler {
  repository::Store* store = nullptr;

  // ---- Export and import (export_json.cpp, export_zip.cpp)
  // The object store of the ZIP bundle; null: the bundle endpoints answer 503.
  s3::Client* bundle_storage = nullptr;
  // What an imported archive may unpack.
  experimentmedia::BundleLimits limits;
  // GET /api/v1/experiments/:id/export.json
  void ExportJSON(web::Context& c) const;
  // POST /api/v1/experiments/import: the JSON document as the body.
  void ImportJSON(web::Context& c) const;
  // GET /api/v1/experiments/:id/export.zip
  void ExportZIP(web::Context& c) const;
  // POST /api/v1/experiments/import.zip: the archive as the multipart field "file".
  void ImportZIP(web::Context& c) const;
};

// The plain experiment record.
web::ojson ToJSON(const repository::Experiment& e);

}  // namespace orvella::experimenthandler
