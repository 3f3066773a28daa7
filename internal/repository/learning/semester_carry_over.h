// Carrying a semester's learning into another: the states of one semester copied into a later
// one, and optionally its evidence, so that students start the new semester from what they
// reached. Both tables are written here by plain INSERT … SELECT statements.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr const char* kInvalidSemesterIDs = "invalid semester ids";
inline constexpr const char* kSemesterNotFound = "semester not found";

// A refused carry-over; what() is the reply text ("invalid semester ids", "semester not found").
class SemesterCarryRefused : public Refusal {
 public:
  explicit SemesterCarryRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

struct SemesterCarryResult {
  int64_t from_semester_id = 0;
  int64_t to_semester_id = 0;
  int64_t states_copied = 0;    // state rows inserted into the target semester
  int64_t evidence_copied = 0;  // evidence rows inserted; 0 without the evidence copy
};

// Copies every state of semester `from` into semester `to` (source "system", new creation and
// update times; a state the target already holds for the same student, textbook and node stays
// and the source row is skipped), then, with `copy_evidence`, every evidence row of `from` again
// with semester `to` (no duplicate check: each run adds a copy). Rows without a semester and rows
// of other semesters are never touched. SemesterCarryRefused for ids below 1 or equal ids and
// for a semester that does not exist (a failed lookup counts as missing). The two copies are
// separate statements: a failure of the evidence copy leaves the copied states in place.
SemesterCarryResult CarryOverLearningSemester(Store& store, int64_t from_semester_id,
                                              int64_t to_semester_id, bool copy_evidence);

}  // namespace orvella::repository
