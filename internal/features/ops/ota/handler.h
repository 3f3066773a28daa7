#pragma once

#include <string>

#include "internal/features/ops/ota/ota.h"
#include "platform/web/web.h"

namespace orvella::features::ops::ota {

inline constexpr char kBucket[] = "updates";

struct Handler : OtaDeps {
  // GET /api/v1/device/ota/manifest and GET /api/v1/ota/manifest: the current release of
  // "terminal" or "orvella-server"; none: {"component", "version": "0.0.0", "message"}.
  void TerminalManifest(web::Context& c) const;
  void ServerManifest(web::Context& c) const;
  // GET /api/v1/ota/releases?component=: {"items"}, at most 20, newest first.
  void ListReleases(web::Context& c) const;
  // POST /api/v1/ota/upload/init {"component", "version", "file_name"}: the key
  // "<component>/<version>/<uuid><ext>" in "updates" and its upload address.
  void InitUpload(web::Context& c) const;
  // POST /api/v1/ota/upload/complete: the object of such a key recorded with its size and
  // SHA-256; any other bucket or key, or no object, 400 "object not found".
  void CompleteUpload(web::Context& c) const;
  // POST /api/v1/ota/publish {"component", "version", "download_url", "release_notes"}: a current
  // release without a file.
  void Publish(web::Context& c) const;
  // POST /api/v1/ota/releases/:id/set-current.
  void SetCurrent(web::Context& c) const;

 private:
  void Manifest(web::Context& c, const std::string& component) const;
};

// The folder InitUpload puts a release's file in: "<component>/<version>/".
std::string ReleaseFolder(const std::string& component, const std::string& version);

}  // namespace orvella::features::ops::ota
