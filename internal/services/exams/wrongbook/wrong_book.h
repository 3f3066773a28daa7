// The wrong-question book a submitted answer sheet is recorded into: the wrong objective
// questions of the seat's student (found from the session, the seat number and the verified
// candidate), once per sheet. Called by the terminal's hand-in and by the answer-card worker;
// until the book's store exists the composition root binds UnavailableWrongBook.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvella::repository {
struct SessionExamAnswer;
}  // namespace orvella::repository

namespace orvella::examwrongbook {

class WrongBook {
 public:
  virtual ~WrongBook() = default;
  // Throws on the first failure; the callers log it and carry on.
  virtual void RecordFromSubmittedAnswer(const repository::SessionExamAnswer& sheet,
                                         std::string_view seat_no,
                                         std::optional<int64_t> verified_candidate_id) = 0;
};

// The book while it is off: nothing is recorded. Logs "feature off" once when made.
class UnavailableWrongBook : public WrongBook {
 public:
  UnavailableWrongBook();
  void RecordFromSubmittedAnswer(const repository::SessionExamAnswer&, std::string_view,
                                 std::optional<int64_t>) override {}
};

}  // namespace orvella::examwrongbook
