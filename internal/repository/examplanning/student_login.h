// The student login check of the portal: an ID-card number and a name against the student
// identities (roster/student_identities.h), an identity made on the first login from the exam
// candidates that carry the number, and those candidates linked to it.
#pragma once

#include <stdexcept>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/roster/student_identities.h"

namespace orvella::repository {

// Every refused student login: the same text for an unknown number and a wrong name.
class InvalidIDCardOrName : public Refusal {
 public:
  InvalidIDCardOrName() : Refusal(kInvalid, "invalid id_card_no or name") {}
};

// The login check: number and name as typed. The first login of a number known only from exam
// candidates creates the identity from the latest of them whose name matches. A login links every
// candidate with the number to the identity (best effort). Throws InvalidIDCardOrName for every
// refusal; a database failure of the first lookup passes up as it is.
StudentIdentity AuthenticateStudent(Store& store, std::string_view id_card_no,
                                    std::string_view name);

}  // namespace orvella::repository
