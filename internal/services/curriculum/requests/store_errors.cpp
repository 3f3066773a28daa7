#include "internal/services/curriculum/requests/store_errors.h"

#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/curriculum/catalog_errors.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"

namespace orvella::curriculumkit {

void RethrowSaveError(web::Context& c, const SaveReplies& r) {
  c.SetFailText(r.fallback);
  try {
    throw;
  } catch (const pg::UniqueViolation&) {
    throw web::HttpError(409, kDuplicateCode);
  } catch (const pg::ForeignKeyViolation&) {
    throw web::HttpError(400, r.foreign_key);
  } catch (const repository::NotFound&) {
    if (r.missing_is_not_found) throw web::HttpError(404, "not found");
    // Not the 404 of a missing record: the record went away between its read and the write.
    pg::ThrowWrapped("save found no row");
  }
}

}  // namespace orvella::curriculumkit
