// The staff API of the experiment library: experiments listed, read, written, enabled, disabled,
// returned to draft, cloned, restored and deleted; their media attached through presigned
// uploads and detached; and the library of demonstration videos. Every endpoint that returns one
// experiment answers the experiment reply (ExperimentReply).
#pragma once

#include <optional>

#include "internal/experimentmedia/bundle.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/experimentmedia/service.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::experimenthandler {

struct Handler {
  repository::Store& store;
  // The experiment media service: uploads, download URLs and a clone's media.
  const experimentmedia::ExperimentMedia& media;

  // GET /api/v1/experiments: every match ({"items","total"}), or a page when "page" or
  // "page_size" is given (20 by default, at most 100).
  void List(web::Context& c) const;
  // GET /api/v1/experiments/:id
  void Get(web::Context& c) const;
  // POST /api/v1/experiments
  void Create(web::Context& c) const;
  // PUT /api/v1/experiments/:id: checked whole, then written in one transaction.
  void Update(web::Context& c) const;
  // DELETE /api/v1/experiments/:id (drafts only)
  void Delete(web::Context& c) const;
  // POST /api/v1/experiments/:id/enable, .../disable
  void Enable(web::Context& c) const;
  void Disable(web::Context& c) const;
  // POST /api/v1/experiments/:id/revert-draft
  void RevertToDraft(web::Context& c) const;
  // POST /api/v1/experiments/:id/clone: the copy's media are copied into its own folder.
  void Clone(web::Context& c) const;
  // POST /api/v1/experiments/:id/restore-design
  void RestoreDesign(web::Context& c) const;
  // PUT /api/v1/experiments/:id/rubric
  void UpdateRubric(web::Context& c) const;
  // PUT /api/v1/experiments/:id/ai-exp-code
  void UpdateAIExpCode(web::Context& c) const;

  // POST /api/v1/experiments/:id/media/upload/init
  void InitMediaUpload(web::Context& c) const;
  // POST /api/v1/experiments/:id/media/upload/complete
  void CompleteMediaUpload(web::Context& c) const;
  // DELETE /api/v1/experiments/:id/media
  void DeleteMedia(web::Context& c) const;
  // GET /api/v1/experiment-videos: one row per demonstration video, paged in memory.
  void ListVideos(web::Context& c) const;

  // ---- Export and import (export_json.cpp, export_zip.cpp)
  // What an imported ZIP archive may unpack.
  experimentmedia::BundleLimits bundle_limits;
  // GET /api/v1/experiments/:id/export.json
  void ExportJSON(web::Context& c) const;
  // POST /api/v1/experiments/import: the JSON document as the body.
  void ImportJSON(web::Context& c) const;
  // GET /api/v1/experiments/:id/export.zip
  void ExportZIP(web::Context& c) const;
  // POST /api/v1/experiments/import.zip: the archive as the multipart field "file".
  void ImportZIP(web::Context& c) const;

 private:
  void SetStatus(web::Context& c, int64_t id, const char* status) const;
};

// The plain experiment record and its equipment links: repository::ToJSON (store folder
// experiments/experiment_json.h).
// The experiment reply: the record's keys with its media URLs and resolved steps, its equipment
// links and its design snapshot facts. Reads the links.
web::ojson ExperimentReply(repository::Store& store, const experimentmedia::ExperimentMedia& media,
                           const repository::Experiment& e);

}  // namespace orvella::experimenthandler
