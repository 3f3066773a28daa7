// What the node-facing sync rows share: the check of the calling child node.
#pragma once

#include "internal/repository/upper/registered_schools.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::synckit {

// The calling child: a bearer sync token and "X-School-Code", checked against the stored
// digest in constant time. Throws 401 "missing sync auth headers" or "invalid school key".
repository::RegisteredSchool VerifySchoolSync(repository::Store& store, const web::Context& c);

// The refusal of a node-facing request without its sync headers.
inline constexpr char kMissingAuth[] = "missing sync auth headers";

}  // namespace orvella::synckit
