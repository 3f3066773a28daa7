// The staff API of exam planning under /api/v1: exam tasks (list, read, create, change, delete)
// and their room groups (create, change, delete), the caller's own exam assignments and a task's
// dispatch summary, plus the inbound exam webhook that only
// acknowledges what it receives.
//
// Conventions every exam endpoint here follows:
// - path IDs are decimal integers; one that is not a number is 0, which no record has, so it
//   answers as a missing record (404 "not found");
// - bodies are bound with the shared binder; a body that cannot be read or fails a check
//   answers 400 with the binder's message;
// - times are RFC 3339 texts; empty or absent means unset; one that does not parse answers
//   400 "invalid <key>" (the first failing key of the body);
// - the planning guard ("exam task cannot be modified in current status") answers 409; other
//   refusals of the planning store answer 400 with their texts;
// - one record is the whole reply (201 after a create), lists are {"items": [...]} (paged lists
//   add "total", "page", "page_size"), deletes answer 204.
#pragma once

#include <cstddef>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct ExamTask;
struct ExamGroup;
struct ExamSlot;
struct ExamTaskPaper;
struct ExamTaskDetail;
struct ExamTaskAssignment;
struct ExamTaskDispatch;
struct ExamTaskDispatchSummary;
}  // namespace orvella::repository

namespace orvella::candidatemedia {
class Photos;
}

namespace orvella::examhandler {

struct Handler {
  repository::Store& store;
  // Photos of candidates: upload slots and download addresses.
  candidatemedia::Photos& photos;
  // The largest CSV upload of an import (upload.csv_max_bytes).
  std::size_t csv_max_bytes = 10 << 20;

  // GET /exam-tasks
  void ListTasks(web::Context& c) const;
  // GET /exam-tasks/:id
  void GetTask(web::Context& c) const;
  // POST /exam-tasks
  void CreateTask(web::Context& c) const;
  // PUT /exam-tasks/:id
  void UpdateTask(web::Context& c) const;
  // DELETE /exam-tasks/:id
  void DeleteTask(web::Context& c) const;
  // POST /exam-tasks/:id/groups
  void CreateGroup(web::Context& c) const;
  // PUT /exam-groups/:id
  void UpdateGroup(web::Context& c) const;
  // DELETE /exam-groups/:id
  void DeleteGroup(web::Context& c) const;
  // GET /my-exam-assignments
  void ListMyAssignments(web::Context& c) const;
  // GET /exam-tasks/:id/dispatch
  void GetDispatch(web::Context& c) const;
  // POST /exam-webhook/events
  void ReceiveWebhook(web::Context& c) const;

  // ---- Slots and schedule readiness (slots.cpp) ----

  // ---- Candidates (candidates.cpp) ----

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

  // ---- Candidate CSV and photos (candidate_csv.cpp, candidate_photos.cpp) ----

  // ---- Candidate schedules (schedules.cpp) ----

  // ---- Seat plans (seat_plans.cpp) ----

  // ---- Proctors and draw staff (staff.cpp) ----

  // ---- Papers, paper draw and task clone (papers.cpp, clone.cpp) ----
};

// Reply forms, keys in the records' order.
web::ojson ToJSON(const repository::ExamTask& t);
web::ojson ToJSON(const repository::ExamGroup& g);
web::ojson ToJSON(const repository::ExamSlot& s);
web::ojson ToJSON(const repository::ExamTaskPaper& p);
web::ojson ToJSON(const repository::ExamTaskDetail& d);
web::ojson ToJSON(const repository::ExamTaskAssignment& a);
web::ojson ToJSON(const repository::ExamTaskDispatch& d);
web::ojson ToJSON(const repository::ExamTaskDispatchSummary& s);

}  // namespace orvella::examhandler
