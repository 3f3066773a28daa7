// The class learning API under /api/v1/org: learning states and evidence, note images, mastery
// rules, rebinding, remediation, the rollup and the learning dashboard.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/rosterkit/class_access.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}
namespace orvella::orghandler {

using rosterkit::MyClassID;
using rosterkit::RequireTeacherClassAccess;

struct Handler {
  repository::Store& store;
  const s3::Client& minio;                                 // the object-store client
  std::function<std::string(const std::string&)> rewrite_url;  // presigned-URL host rewrite

  // ---- Class learning (admin and teacher, a teacher for the classes of the teaching scope)
  // GET /api/v1/org/classes/:id/learning-overview
  void GetClassLearningOverview(web::Context& c) const;
  // GET|PUT /api/v1/org/classes/:id/students/:studentId/learning-states
  void ListStudentLearningStates(web::Context& c) const;
  void UpsertStudentLearningState(web::Context& c) const;
  // POST /api/v1/org/classes/:id/learning-states/batch
  void BatchUpsertLearningStates(web::Context& c) const;
  // POST /api/v1/org/classes/:id/students/:studentId/learning-evidence
  void CreateStudentLearningEvidence(web::Context& c) const;
  // GET /api/v1/org/classes/:id/learning-evidence
  void ListClassLearningEvidence(web::Context& c) const;
  // POST /api/v1/org/learning/note-media/upload/init, GET /api/v1/org/learning/note-media/play-url
  void InitLearningNoteMediaUpload(web::Context& c) const;
  void LearningNoteMediaPlayURL(web::Context& c) const;
  // GET (admin and teacher) | PUT (administrators) /api/v1/org/learning/mastery-rules
  void GetLearningMasteryRules(web::Context& c) const;
  // GET /api/v1/org/learning/rollup
  void GetLearningRollup(web::Context& c) const;
  void SaveLearningMasteryRules(web::Context& c) const;
  // POST /api/v1/org/classes/:id/learning-evidence/:evidenceId/rebind (administrators)
  void RebindLearningEvidence(web::Context& c) const;
  // POST /api/v1/org/classes/:id/learning-evidence/batch-rebind (administrators)
  void BatchRebindWeakMatchEvidence(web::Context& c) const;
  // POST /api/v1/org/learning/assign-remediation
  void AssignLearningRemediation(web::Context& c) const;

  // ---- Learning dashboard (admin and teacher; a teacher sees the teaching scope only)
  void ListLearningSemesters(web::Context& c) const;
  void GetLearningDashboard(web::Context& c) const;
  void GetLearningSuggestions(web::Context& c) const;
  void GetLearningAnalytics(web::Context& c) const;
  void ListNodeExperiments(web::Context& c) const;
  void GetTextbookMasteryOverlay(web::Context& c) const;
  void ExportClassLearningEvidenceCSV(web::Context& c) const;
  void StudentLearningReportHTML(web::Context& c) const;
};

}  // namespace orvella::orghandler
