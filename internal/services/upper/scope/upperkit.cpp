/*
 * Decides which staff caller may see which registered children, and turns query keys and publish
 * targets into values the views can use. Both jurisdiction functions start from StaffUserID, so a
 * request without a staff caller ends in a 403 before the store is read. The query readers answer
 * bad input with 0 instead of throwing, while ResolvePublishSchools throws on a chosen id it
 * cannot accept.
 */
#include "internal/services/upper/scope/upperkit.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "internal/middleware/caller.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/upper/registered_schools.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/errors.h"

namespace orvella::upperkit {
namespace {

int64_t StaffUserID(const web::Context& c) {
  const auth::Claims* claims = middleware::FindCaller(c);
  // A null caller, an id of 0 or less and the student role share one 403, so the reply does not
  // tell which test failed.
  if (claims == nullptr || claims->user_id <= 0 || claims->role == "student") {
    throw web::HttpError(403, "unauthorized");
  }
  return claims->user_id;
}

}  // namespace

std::vector<int64_t> AdmittedChildIDs(repository::Store& store, const web::Context& c) {
  return repository::ListUserJurisdictionChildIDs(store, StaffUserID(c));
}

void RequireChildAccess(repository::Store& store, const web::Context& c, int64_t child_id) {
  const int64_t user = StaffUserID(c);
  // Stays false when the check throws, so a store failure is logged and then refused like a child
  // outside the scope.
  bool ok = false;
  try {
    ok = repository::UserCanAccessChild(store, user, child_id);
  } catch (const std::exception& e) {
    log::Warn("jurisdiction check failed",
              {{"child_id", child_id}, {"error", std::string(e.what())}});
  }
  if (!ok) throw web::HttpError(403, "child out of jurisdiction scope");
}

int64_t SchoolIDQuery(const web::Context& c) {
  const auto id = text::ParseInt64(c.Query("school_id"));
  return id && *id >= 1 ? *id : 0;
}

int64_t DaysQuery(const web::Context& c) {
  const auto raw = c.req().QueryOpt("days");
  if (!raw) return 30;
  return text::ParseInt64(*raw).value_or(0);
}

std::vector<repository::RegisteredSchool> ResolvePublishSchools(
    const std::vector<repository::RegisteredSchool>& all, const std::vector<int64_t>& chosen,
    const std::string& target_kind, const std::string& target_level) {
  const std::string kind = text::ToLower(text::TrimSpace(target_kind));
  const std::string level = text::TrimSpace(target_level);
  std::vector<repository::RegisteredSchool> candidates;
  for (const repository::RegisteredSchool& s : all) {
    if (s.status != "active") continue;
    const bool upper = s.node_kind == "upper";
    if (kind == "upper" && !upper) continue;
    if (kind == "school" && upper) continue;
    // The level narrows upper nodes only: with an empty kind and level "city", active non-upper
    // nodes all stay in, next to the upper nodes at "city". The match is case-sensitive, unlike
    // the kind.
    if (!level.empty() && upper && s.node_level != level) continue;
    candidates.push_back(s);
  }
  if (chosen.empty()) return candidates;
  std::vector<repository::RegisteredSchool> out;
  // Searching candidates rather than all makes an inactive child or one of the wrong kind fail
  // like an unknown id, and one bad id refuses the whole selection.
  for (int64_t id : chosen) {
    auto it = std::find_if(candidates.begin(), candidates.end(),
                           [id](const repository::RegisteredSchool& s) { return s.id == id; });
    if (it == candidates.end()) {
      throw std::invalid_argument("invalid or out-of-jurisdiction child_id");
    }
    out.push_back(*it);
  }
  return out;
}

}  // namespace orvella::upperkit
