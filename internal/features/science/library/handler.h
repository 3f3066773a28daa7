// The endpoints of the science library and the teachers' own coursewares (library.cpp).
//
// Conventions: the endpoints marked (own) act for the caller's account and answer 401
// "unauthorized" without one; they reach only the caller's own coursewares, so another user's ID
// is 404 "not found". A path ID that is not a decimal integer above 0 is 400 "invalid id".
// Content blocks of type "media" get a fresh play address ("url") in the single-courseware
// replies (GetMine, and the public read of a share), never in lists or write replies. The forms of
// the library's records are repository/curriculum/science_courseware_json.h.
#pragma once

#include "internal/features/science/library/library.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct ScienceResourceStats;
}
namespace orvella::sciencemedia {
struct InitResponse;
struct PlayURLResponse;
}  // namespace orvella::sciencemedia

namespace orvella::features::science::library {

struct Handler : LibraryDeps {
  // GET /science/resources/stats.
  void Stats(web::Context& c) const;
  // GET /science/resources: {"items","total","page","page_size"}, the page values as asked.
  void ListResources(web::Context& c) const;
  // GET /science/resources/:id: any status.
  void GetResource(web::Context& c) const;
  // POST /science/resources/:id/import-to-mine (own): 404 "resource not found".
  void ImportToMine(web::Context& c) const;
  // GET /science/my-coursewares (own): {"items"}, query "q".
  void ListMine(web::Context& c) const;
  // POST /science/my-coursewares (own): 200 with the stored courseware; every refusal of the
  // store is 400 with its text.
  void CreateMine(web::Context& c) const;
  // GET /science/my-coursewares/:id (own): content enriched.
  void GetMine(web::Context& c) const;
  // PUT /science/my-coursewares/:id (own): the body's source_resource_id is ignored.
  void UpdateMine(web::Context& c) const;
  // DELETE /science/my-coursewares/:id (own): {"ok": true}.
  void DeleteMine(web::Context& c) const;
  // POST /science/my-coursewares/:id/copy (own).
  void CopyMine(web::Context& c) const;
  // POST /science/my-coursewares/:id/share (own): query "days" (30 when absent; 0, negative or
  // not a number: never expires); the share with its token and "share_url", the one time the
  // token is shown.
  void ShareMine(web::Context& c) const;
  // POST /science/my-coursewares/:id/media/upload/init (own): body {"content_type","file_name"}.
  void InitMediaUpload(web::Context& c) const;
  // GET /science/media/play-url: query "object_key".
  void MediaPlayURL(web::Context& c) const;
};

web::ojson ToJSON(const repository::ScienceResourceStats& s);
web::ojson ToJSON(const sciencemedia::InitResponse& r);
web::ojson ToJSON(const sciencemedia::PlayURLResponse& r);

}  // namespace orvella::features::science::library
