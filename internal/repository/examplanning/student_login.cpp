#include "internal/repository/examplanning/student_login.h"

#include <fmt/format.h>

#include <exception>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/internal.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Points every candidate carrying the number at the identity (rows already linked stay as they
// are).
void LinkCandidatesByNorm(Store& store, const std::string& norm, int64_t identity_id) {
  store.pool.Exec(fmt::format("UPDATE exam_candidates c SET student_identity_id = $2,"
                              " updated_at = now()"
                              " WHERE {} = $1 AND c.student_identity_id IS DISTINCT FROM $2",
                              examplanning::kCandidateCardNorm),
                  norm, identity_id);
}

// The first login of a number that only exam candidates carry: the latest 20 of them are asked
// for a matching name, and the identity is made from that candidate. Throws NotFound when none
// matches.
StudentIdentity Bootstrap(Store& store, const std::string& norm, const std::string& name) {
  pg::Result rows = store.pool.Query(fmt::format("{} FROM exam_candidates c WHERE {} = $1"
                                                 " ORDER BY c.updated_at DESC, c.id DESC LIMIT 20",
                                                 examplanning::kCandidateProfileColumns,
                                                 examplanning::kCandidateCardNorm),
                                     norm);
  for (const pg::Row& r : rows) {
    StudentIdentityProfile p = examplanning::CandidateProfile(r);
    if (!StudentNamesMatch(p.name, name)) continue;
    const int64_t id = ResolveOrCreateStudentIdentity(store, p);
    if (id == 0) throw NotFound();
    try {
      LinkCandidatesByNorm(store, norm, id);
    } catch (const std::exception& e) {
      SkipStep("link candidates to identity", e, {{"identity_id", id}});
      // The next login links them.
    }
    return GetStudentIdentity(store, id);
  }
  throw NotFound();
}

}  // namespace

StudentIdentity AuthenticateStudent(Store& store, std::string_view id_card_no,
                                    std::string_view name) {
  const std::string norm = NormalizeIDCardNo(id_card_no);
  const std::string given = text::TrimSpace(name);
  if (norm.empty() || given.empty()) throw InvalidIDCardOrName();

  StudentIdentity identity;
  try {
    identity = FindStudentIdentityByIDCardNorm(store, norm);
  } catch (const NotFound&) {
    try {
      identity = Bootstrap(store, norm, given);
    } catch (const NotFound&) {
      throw InvalidIDCardOrName();
    }
  }
  // Once an identity exists its own name decides.
  if (!StudentNamesMatch(identity.name, given)) throw InvalidIDCardOrName();

  try {
    LinkCandidatesByNorm(store, norm, identity.id);
  } catch (const std::exception& e) {
    SkipStep("link candidates to identity", e, {{"identity_id", identity.id}});
    // The login stands; the next one links them.
  }
  return identity;
}

}  // namespace orvella::repository
