// What the upper node's staff views share: the jurisdiction rule (a signed-in user sees the
// children of their scope, every child when the scope is empty) and the query keys of the views.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct RegisteredSchool;
}  // namespace orvella::repository

namespace orvella::upperkit {

// The children whose data the request may return: the user's scope, empty for every child.
// Throws 403 "unauthorized" without a staff caller; a failed read propagates (the route's 500).
std::vector<int64_t> AdmittedChildIDs(repository::Store& store, const web::Context& c);

// Throws 403 "unauthorized" without a staff caller, 403 "child out of jurisdiction scope" unless
// the child is an active registered child inside the user's scope (a failed check included).
void RequireChildAccess(repository::Store& store, const web::Context& c, int64_t child_id);

// The child a view is asked for by "school_id": a decimal integer of 1 or more; 0 otherwise
// (absent, not a number, zero or negative).
int64_t SchoolIDQuery(const web::Context& c);

// "days": 30 when absent, 0 when not a decimal integer.
int64_t DaysQuery(const web::Context& c);

// The children a publication goes to: every active child of the target kind ("upper",
// "school", anything else every kind) and level (upper children only), or the chosen ones in
// their order, each of which must be such a child (else std::invalid_argument "invalid or
// out-of-jurisdiction child_id").
std::vector<repository::RegisteredSchool> ResolvePublishSchools(
    const std::vector<repository::RegisteredSchool>& all, const std::vector<int64_t>& chosen,
    const std::string& target_kind, const std::string& target_level);

}  // namespace orvella::upperkit
