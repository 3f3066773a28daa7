// The wrong-question book's endpoints at the terminal (book.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include "internal/features/examresults/wrongbook/wrongbook.h"
#include "platform/web/web.h"

namespace orvella::features::examresults::wrongbook {

// The seat's student and what the terminal's session withholds of the book.
struct SeatBook {
  std::optional<int64_t> student;  // none: no candidate of the seat has an identity
  int64_t running_exam = 0;        // the exam session the terminal sits in; 0 in a lesson
};

struct Handler : WrongBookDeps {
  // The student of the terminal's seat in its running session; none when no candidate of the
  // seat has an identity or the lookup fails. A running exam withholds what would show its key.
  SeatBook Seat(web::Context& c) const;
  // GET /api/v1/device/wrong-questions?subject=&include_mastered=
  void List(web::Context& c) const;
  // GET /api/v1/device/wrong-questions/:id
  void Get(web::Context& c) const;
  // PUT /api/v1/device/wrong-questions/:id/mastered {"mastered"}. A question the running exam
  // withholds is answered as the book of a seat without a student.
  void SetMastered(web::Context& c) const;
};

}  // namespace orvella::features::examresults::wrongbook
