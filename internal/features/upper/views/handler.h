// The upper views' endpoints (handler.cpp).
#pragma once

#include <vector>

#include "internal/features/upper/views/views.h"
#include "internal/repository/upper/synced_sessions.h"
#include "platform/web/web.h"

namespace orvella::features::upper::views {

struct Handler : ViewsDeps {
  // GET /api/v1/upper/schools
  void ListSchools(web::Context& c) const;
  // GET /api/v1/upper/sessions
  void ListSessions(web::Context& c) const;
  // GET /api/v1/upper/exam-executions
  void ListExamExecutions(web::Context& c) const;
  // GET /api/v1/upper/jurisdiction-tree
  void ListJurisdictionTree(web::Context& c) const;
  // GET /api/v1/upper/sessions/:id/submissions
  void ListSessionSubmissions(web::Context& c) const;
  // GET /api/v1/upper/sessions/:id/recordings
  void ListSessionRecordings(web::Context& c) const;

  // Fills the play link of every received file that has an object key; a file whose link
  // cannot be made keeps none.
  void PresignSubmissionFiles(std::vector<repository::SyncedSubmission>& subs) const;
};

}  // namespace orvella::features::upper::views
