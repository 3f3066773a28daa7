// The errors of question banks (papers), shared by every store domain that changes a bank: the
// bank itself, its items and its equipment links. Callers compare them by type.
#pragma once

#include <stdexcept>

#include "internal/repository/core/errors.h"

namespace orvella::repository {

// The bank does not exist: "question bank not found". A NotFound, so an unhandled one answers 404.
class QuestionBankNotFound : public NotFound {
 public:
  QuestionBankNotFound() : NotFound("question bank not found") {}
};

// The bank is "enabled" (in use): only "draft" and "disabled" banks change.
class QuestionBankNotEditable : public Refusal {
 public:
  QuestionBankNotEditable() : Refusal(kConflict, "question bank is not editable") {}
};

// Rows of exam planning, sessions or answer sheets still point at the bank.
class QuestionBankReferenced : public Refusal {
 public:
  QuestionBankReferenced() : Refusal(kConflict, "question bank is referenced by exam tasks") {}
};

}  // namespace orvella::repository
