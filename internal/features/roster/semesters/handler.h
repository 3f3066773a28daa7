// The semesters' endpoints (semesters.cpp).
#pragma once

#include "internal/features/roster/semesters/semesters.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct SchoolSemester;
}

namespace orvella::features::roster::semesters {

struct Handler : SemestersDeps {
  // GET /api/v1/semesters
  void ListSemesters(web::Context& c) const;
  // POST /api/v1/semesters
  void CreateSemester(web::Context& c) const;
  // PUT /api/v1/semesters/:id
  void UpdateSemester(web::Context& c) const;
  // POST /api/v1/semesters/:id/set-current
  void SetCurrentSemester(web::Context& c) const;
  // DELETE /api/v1/semesters/:id
  void DeleteSemester(web::Context& c) const;
};

// {"id", "name", "start_date", "end_date", "is_current"}, the days as RFC 3339 times.
web::ojson ToJSON(const repository::SchoolSemester& s);

}  // namespace orvella::features::roster::semesters
