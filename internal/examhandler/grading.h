// The staff grading of an exam task under /api/v1: its grading staff (graders.cpp), its
// settings, round-1 work, marks, claims and releases (grading.cpp), and disputes, integrity
// alerts and step markers (disputes.cpp).
//
// A manager is a caller whose role is "admin" or "exam_staff". Grading refusals answer with
// their texts as they stand; storage failures reach the route's 500 text.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::learning {
class Recorder;
}

namespace orvella::examhandler {

struct GradingHandler {
  repository::Store& store;
  // A final score's write-back to the student's learning record.
  learning::Recorder& learning;

  // ---- Grading staff (graders.cpp)
  // GET /exam-tasks/:id/graders
  void ListGraders(web::Context& c) const;
  // GET /exam-tasks/:id/eligible-graders (the path's ID is not read)
  void ListEligibleGraders(web::Context& c) const;
  // POST /exam-tasks/:id/graders: 201; a missing task or group 400 "task, group or user not
  // found", the other refusals 400 with their texts.
  void AssignGrader(web::Context& c) const;
  // POST /exam-tasks/:id/graders/auto-assign {"assigned": n}
  void AutoAssignGraders(web::Context& c) const;
  // PUT /exam-group-graders/:id/seats {"seat_nos": [...]}
  void UpdateGraderSeats(web::Context& c) const;
  // DELETE /exam-group-graders/:id: 204
  void DeleteGrader(web::Context& c) const;

  // ---- Settings, rounds, claims (grading.cpp)
  // PUT /exam-tasks/:id/grading-config: the task as saved, after the open rounds are resolved
  // again under the new settings.
  void UpdateGradingConfig(web::Context& c) const;
  // POST /exam-tasks/:id/grading/assign-round1 {"assigned": n}: the caller's room group.
  void AssignGradingRound1(web::Context& c) const;
  // POST /grading-assignments/:assignmentId/submit: the assignment as saved.
  void SubmitGradingScore(web::Context& c) const;
  // POST /submissions/:id/grading-claim
  void ClaimGrading(web::Context& c) const;
  // POST /exam-tasks/:id/grading-claim-random
  void ClaimGradingRandom(web::Context& c) const;
  // POST /grading-assignments/:assignmentId/release {"ok": true}
  void ReleaseGrading(web::Context& c) const;

  // ---- The grading room (grading_room.cpp)
  // GET /exam-tasks/:id/grading-room: the caller's room of the task; a caller without a
  // grading post 403 "未分配阅卷分组".
  void GradingRoom(web::Context& c) const;
  // PUT /exam-tasks/:id/grading-seat-watch: graders' seats are set by the exam administration
  // only, so this always answers 403.
  void SaveGradingSeatWatch(web::Context& c) const;

  // ---- Disputes, alerts, step markers (disputes.cpp)
  // POST /submissions/:id/grading-disputes: 201 with the dispute.
  void CreateGradingDispute(web::Context& c) const;
  // GET /exam-tasks/:id/grading-disputes?mine=true
  void ListTaskGradingDisputes(web::Context& c) const;
  // GET /exam-tasks/:id/grading-alerts?open=false
  void ListTaskGradingAlerts(web::Context& c) const;
  // POST /grading-alerts/:alertId/acknowledge {"ok": true}
  void AcknowledgeGradingAlert(web::Context& c) const;
  // GET /submissions/:id/step-markers
  void ListStepMarkers(web::Context& c) const;
  // PUT /submissions/:id/step-markers {"items": [...]} -> {"ok": true}
  void SaveStepMarkers(web::Context& c) const;
};

}  // namespace orvella::examhandler
