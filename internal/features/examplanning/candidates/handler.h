// The endpoints of a task's candidates (candidates.cpp), their photos (candidate_photos.cpp),
// their CSV (candidate_csv.cpp) and exam-day changes (candidate_changes.cpp).
#pragma once

#include "internal/features/examplanning/candidates/candidates.h"
#include "platform/web/web.h"

namespace orvella::features::examplanning::candidates {

struct Handler : CandidatesDeps {
  // GET /exam-tasks/:id/candidates
  void ListCandidates(web::Context& c) const;
  // POST /exam-tasks/:id/candidates
  void CreateCandidate(web::Context& c) const;
  // PUT /exam-candidates/:id
  void UpdateCandidate(web::Context& c) const;
  // DELETE /exam-candidates/:id
  void DeleteCandidate(web::Context& c) const;
  // POST /exam-tasks/:id/candidates/auto-assign-seats
  void AutoAssignSeats(web::Context& c) const;
  // GET /org/class-options
  void ListOrgClassOptions(web::Context& c) const;
  // POST /exam-tasks/:id/candidates/from-org-class
  void ImportCandidatesFromOrgClass(web::Context& c) const;
  // POST /exam-tasks/:id/candidates/photo/upload/init (candidate_photos.cpp)
  void InitCandidatePhotoUpload(web::Context& c) const;
  // POST /exam-tasks/:id/candidates/photo/upload/complete (candidate_photos.cpp)
  void CompleteCandidatePhotoUpload(web::Context& c) const;

  // ---- Candidate CSV and exam-day changes (candidate_csv.cpp, candidate_changes.cpp) ----

  // GET /exam-tasks/:id/candidates/import/template
  void CandidateImportTemplate(web::Context& c) const;
  // POST /exam-tasks/:id/candidates/import
  void ImportCandidates(web::Context& c) const;
  // POST /exam-bundles/:id/candidates/import
  void ImportBundleCandidates(web::Context& c) const;
  // GET /exam-tasks/:id/candidates/export.csv
  void ExportCandidatesCSV(web::Context& c) const;
  // POST /exam-tasks/:id/candidates/late-add (candidate_changes.cpp)
  void LateAddCandidate(web::Context& c) const;
  // POST /exam-candidates/:id/field-correct (candidate_changes.cpp)
  void FieldCorrectCandidate(web::Context& c) const;
};

}  // namespace orvella::features::examplanning::candidates
