/*
 * Serves a shared courseware to anyone who holds its token: the trimmed token finds the share, the
 * lookup's refusals become status codes, and the reply joins the share with its courseware.
 */
#include <string>

#include "internal/features/science/shares/handler.h"
#include "internal/repository/curriculum/science_courseware.h"
#include "internal/repository/curriculum/science_courseware_json.h"
#include "internal/services/science/coursewaremedia/service.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"

namespace orvella::features::science::shares {

void Handler::PublicShare(web::Context& c) const {
  const std::string token = text::TrimSpace(c.Param("token"));
  // A token of spaces alone is empty after trimming and is refused before the store is asked.
  if (token.empty()) throw web::HttpError(400, "token required");
  repository::SharedCourseware got;
  try {
    got = repository::GetCoursewareShareByToken(store, token);
  } catch (const repository::CoursewareShareNotFound&) {
    throw web::HttpError(404, "not found");
  } catch (const repository::CoursewareShareExpired&) {
    throw web::HttpError(410, "expired");
  } catch (const repository::MyCoursewareNotFound&) {
    // A share whose courseware is gone cannot be shown.
    throw web::HttpError(500, "load failed");
  }
  repository::MyCourseware shown = got.courseware;
  // Fresh addresses go into the copy for this reply.
  shown.content_json = media.EnrichContentJSON(shown.content_json);
  c.JSON(200, web::ojson{{"share", ToJSON(got.share)}, {"courseware", ToJSON(shown)}});
}

}  // namespace orvella::features::science::shares
