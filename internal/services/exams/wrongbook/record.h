// Recording submitted answer sheets into the students' wrong-question books: the student of a
// sheet found from its session and seat, the sheet marked against the items its seat received,
// and its wrong objective questions added once per sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/services/exams/wrongbook/wrong_book.h"

namespace orvella::repository {
struct SessionExamAnswer;
}  // namespace orvella::repository

namespace orvella::examwrongbook {

// The student identity of a session's seat: the given candidate's (linked to an identity when
// it has none yet), else the session's candidate for the seat number (the seated check-in, else
// the candidate planned at that seat in the session's slot). None for an empty seat number or a
// candidate without an identity. Throws NotFound for an unknown candidate and the store's errors.
std::optional<int64_t> ResolveStudentIdentityForSessionSeat(repository::Store& store,
                                                            int64_t session_id,
                                                            std::string_view seat_no,
                                                            std::optional<int64_t> candidate_id);

// Records a submitted sheet once: nothing for another status or a sheet already recorded; a
// sheet of no student is flagged recorded with nothing added; a paper without items adds
// nothing and leaves the sheet for a later call. The flag is claimed in the transaction of the
// rows, so two recordings of one sheet at the same moment add its questions once. Throws the
// store's errors (a missing sheet is NotFound; a paper or a student that cannot be read its own
// error), leaving the flag unset.
void RecordFromSubmittedAnswer(repository::Store& store, const repository::SessionExamAnswer& sheet,
                               std::string_view seat_no,
                               std::optional<int64_t> verified_candidate_id);

// The book on the store.
class StoreWrongBook : public WrongBook {
 public:
  explicit StoreWrongBook(repository::Store& store) : store_(store) {}
  void RecordFromSubmittedAnswer(const repository::SessionExamAnswer& sheet,
                                 std::string_view seat_no,
                                 std::optional<int64_t> verified_candidate_id) override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::examwrongbook
