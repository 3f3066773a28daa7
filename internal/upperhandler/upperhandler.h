// The upper node's template downlink: administrators publish experiments as templates to child
// nodes and list the publications; children, authenticated by their sync token and school code,
// list what is pending for them, download its media while it is pending and acknowledge it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/template_publications.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::upperhandler {

struct Handler {
  repository::Store& store;
  // The object store of the template media downloads.
  const s3::Client& minio;
  // The largest template media object served (sync.max_recording_bytes).
  int64_t max_media_bytes = 524288000;

  // POST /api/v1/upper/templates/publish
  void PublishTemplate(web::Context& c) const;
  // GET /api/v1/upper/templates/publications
  void ListPublications(web::Context& c) const;
  // GET /api/v1/sync/templates/pending (node-facing)
  void ListPendingTemplates(web::Context& c) const;
  // POST /api/v1/sync/templates/ack (node-facing)
  void AckTemplates(web::Context& c) const;
  // GET /api/v1/sync/template-media (node-facing)
  void DownloadTemplateMedia(web::Context& c) const;

 private:
  // The calling child: a bearer sync token and "X-School-Code", checked against the stored
  // digest in constant time. Throws 401 "missing sync auth headers" or "invalid school key".
  repository::RegisteredSchool VerifySchoolSync(const web::Context& c) const;
};

// The children a publication goes to: every active candidate of the kind and level, or the
// chosen ones in their order (each must be a candidate). Throws std::invalid_argument
// "invalid or out-of-jurisdiction child_id".
std::vector<repository::RegisteredSchool> ResolvePublishSchools(
    const std::vector<repository::RegisteredSchool>& all, const std::vector<int64_t>& chosen,
    const std::string& target_kind, const std::string& target_level);

web::ojson ToJSON(const repository::TemplatePublication& p);

}  // namespace orvella::upperhandler
