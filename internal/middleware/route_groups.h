// The route table's guard groups by name. internal/server builds one RouteGroups with
// designated initialisers, each member with its guard chain, and every block of rows registers on
// the groups its rows belong to, so the table shows who may call what. Groups cost nothing until
// a row is registered on them; the running mode decides which blocks are registered.
#pragma once

#include <memory>

#include "platform/web/web.h"

namespace orvella::middleware {

struct RouteGroups {
  // ---- Both modes
  web::Group engine;  // no prefix, the engine-wide chain only
  web::Group pub;     // "/api/v1", no guard
  web::Group authed;  // "/api/v1", the authenticated chain (token, account, password change)

  // ---- Terminals: "/api/v1" without the staff chain, the terminal guard (terminal.h) in front
  web::Group terminal;         // RequireTerminal, usual refusal form
  web::Group terminal_strict;  // RequireTerminal, strict refusal form
  web::Group terminal_token;   // RequireTerminal, token refusal form
  web::Group terminal_upload;  // RequireTerminal, the upload routes' own form
  // No credentials asked (registration lists, registration, the bandwidth payload, the run
  // whitelist), or rows that check the terminal themselves after an earlier step (documented
  // at their endpoint).
  web::Group terminal_open;

  // ---- School mode, below the authenticated chain
  web::Group student;             // RequireStudent
  web::Group staff;               // RequireStaff: any staff account, no student token
  web::Group lesson_readers;      // RequireLessonRead
  web::Group exam_people;         // admin, teacher, exam_staff, draw_staff, proctor, grader
  web::Group lesson_reviewers;    // RequireLessonReview
  web::Group experiment_readers;  // RequireExperimentRead
  web::Group question_readers;    // admin, teacher, exam_staff, grader
  web::Group catalogue_readers;   // admin, teacher, viewer
  web::Group teachers;            // RequireTeacher
  web::Group exam_staff;          // RequireExamStaff
  web::Group draw_staff;          // RequireDrawStaff
  web::Group checkin_staff;       // admin, exam_staff, draw_staff, proctor
  web::Group graders;             // RequireGraderRole
  web::Group proctors;            // RequireProctorRole
  web::Group exam_managers;       // RequireExamManager
  web::Group teaching_staff;      // admin, teacher

  // ---- Upper mode, below the authenticated chain
  web::Group upper_viewers;  // RequireUpperViewer

  // ---- Both modes, below the authenticated chain
  web::Group admin;  // RequireAdmin
  web::Group gov;    // RequireGov: the oversight codes, a ".manage" one to write
};

// Binds a const endpoint method of a handler made once; the rows bound to it keep it alive.
//
//   auto h = std::make_shared<const Whiteboard>(deps);
//   g.teachers.PUT("/lessons/:id/whiteboard", middleware::Bind(h, &Whiteboard::Put), "save
//   failed");
template <class H>
web::Handler Bind(const std::shared_ptr<const H>& h, void (H::*method)(web::Context&) const) {
  return [h, method](web::Context& c) { (h.get()->*method)(c); };
}

}  // namespace orvella::middleware
