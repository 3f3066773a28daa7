// The hand-ins an exam day makes itself, and what a handed-in answer sheet is recorded into. A
// seat is handed in by force when its time is over or its proctor hands it in; an exam that ends,
// however it ends (its task's end, a proctor's or the console's end, its timer, a forced start
// that replaces it), closes its work the same way: the sheets still in draft handed in, each seat
// that holds a sheet left with its submission, a practical exam's seats packaged, the rest of the
// open submissions finished, the exam task's status refreshed. Every sheet handed in, by its
// terminal or by any of these, is counted into the question difficulty statistics and recorded
// in its student's wrong-question book, once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/services/exams/wrongbook/wrong_book.h"

namespace orvella::repository {
struct SessionExamAnswer;
}  // namespace orvella::repository

namespace orvella::examhandin {

class HandIns {
 public:
  virtual ~HandIns() = default;
  // A submitted sheet into the difficulty statistics and the wrong-question book of the seat's
  // student (the verified candidate, else the seat's), each at most once per sheet. Failures are
  // logged; a sheet left unrecorded by one is recorded by a later hand-in of its exam.
  virtual void RecordSheet(const repository::SessionExamAnswer& sheet, std::string_view seat_no,
                           std::optional<int64_t> verified_candidate_id) = 0;
  // One terminal's exam work handed in by force (repository::ForceFinishSeatExam, whose refusals
  // are thrown), then its handed-in sheet recorded.
  virtual void HandInSeat(int64_t session_id, std::string_view device_id) = 0;
  // The work of an exam session that has just ended closed, each step on its own (a failure is
  // logged and the next step runs); the sheets are recorded after it returns, off the caller's
  // thread. Never throws.
  virtual void CloseEndedExam(int64_t session_id) = 0;
};

class StoreHandIns : public HandIns {
 public:
  // `clock` runs the recording of an ended exam's sheets; it must stop before the service goes.
  StoreHandIns(repository::Store& store, examwrongbook::WrongBook& wrong_book,
               jobticker::Clock& clock)
      : store_(store), wrong_book_(wrong_book), clock_(clock) {}

  void RecordSheet(const repository::SessionExamAnswer& sheet, std::string_view seat_no,
                   std::optional<int64_t> verified_candidate_id) override;
  void HandInSeat(int64_t session_id, std::string_view device_id) override;
  void CloseEndedExam(int64_t session_id) override;

  // Records the session's handed-in sheets not recorded yet (only the terminal's, when given),
  // each for its seat's verified candidate. Throws the reads' failures.
  void RecordSessionSheets(int64_t session_id, std::optional<std::string_view> device_id = {});

 private:
  repository::Store& store_;
  examwrongbook::WrongBook& wrong_book_;
  jobticker::Clock& clock_;
};

}  // namespace orvella::examhandin
