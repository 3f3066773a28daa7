// Route groups shared by the route block files (routes_*.cpp). Each block file registers the rows
// of one domain on the groups its rows belong to; a guard always comes from the group.
#pragma once

#include <vector>

#include "internal/server/handlers.h"
#include "internal/server/server.h"
#include "platform/web/web.h"

namespace orvella::server {

// Binds a const handler method of a record that lives as long as the server.
template <class H>
web::Handler Bind(const H& h, void (H::*method)(web::Context&) const) {
  return [&h, method](web::Context& c) { (h.*method)(c); };
}

// The authenticated chain: the token, the account as it is now, the forced password change.
std::vector<web::Handler> TokenChain(const Routes& r);

// The groups of both modes.
struct CommonGroups {
  web::Group engine;  // no prefix, engine-wide chain only
  web::Group pub;     // "/api/v1", no guard
  web::Group authed;  // "/api/v1", the authenticated chain
};

// The guard groups of the school-mode block (all "/api/v1" below the authenticated chain).
struct SchoolGroups {
  web::Group student;              // RequireStudent
  web::Group lesson_readers;       // RequireLessonRead
  web::Group exam_people;          // admin, teacher, exam_staff, draw_staff, proctor, grader
  web::Group lesson_reviewers;     // RequireLessonReview
  web::Group experiment_readers;   // RequireExperimentRead
  web::Group question_readers;     // admin, teacher, exam_staff, grader
  web::Group catalogue_readers;    // admin, teacher, viewer
  web::Group teachers;             // RequireTeacher
  web::Group exam_staff;           // RequireExamStaff
  web::Group draw_staff;           // RequireDrawStaff
  web::Group checkin_staff;        // admin, exam_staff, draw_staff, proctor
  web::Group graders;              // RequireGraderRole
  web::Group proctors;             // RequireProctorRole
  web::Group exam_managers;        // RequireExamManager
  web::Group teaching_staff;       // admin, teacher
  web::Group admin;                // RequireAdmin
};

// The guard groups of the upper-mode block.
struct UpperGroups {
  web::Group viewer;  // RequireUpperViewer
  web::Group admin;   // RequireAdmin
};

// Block registrations, one source file each.
void RegisterCoreRows(CommonGroups& g, const Routes& r);
void RegisterIdentityRows(CommonGroups& g, const Routes& r);
// The media server's proxy row on the engine, in both modes, for staff tokens only.
void RegisterMediaRows(CommonGroups& g, const Routes& r);
// The teachers' media rows of school mode: snapshot frame and media status.
void RegisterSchoolMediaRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
// Terminal uploads and the submission finish, in both modes.
void RegisterUploadRows(CommonGroups& g, const Routes& r);
// Practice papers at terminals, in both modes.
void RegisterPracticePaperRows(CommonGroups& g, const Routes& r);
void RegisterIdentityAdminRows(web::Group& admin, const Routes& r);
void RegisterSchoolRosterRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterUpperRosterRows(CommonGroups& g, UpperGroups& u, const Routes& r);
void RegisterAssignRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterStagesRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterSubjectRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterSchoolOrgRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterUpperOrgRows(CommonGroups& g, UpperGroups& u, const Routes& r);
void RegisterStudentRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterLabRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterDeviceRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
// The terminals' websocket and the push statistics.
void RegisterPushRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterExperimentRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
// The teacher console's lesson API.
void RegisterLessonRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
// Question banks (papers) of the staff API.
void RegisterQuestionBankRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
// The question pool and its pictures.
void RegisterQuestionPoolRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
// Automatic composition of papers from the question pool.
void RegisterComposeRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
void RegisterUpperExperimentRows(CommonGroups& g, UpperGroups& u, const Routes& r);
// The question banks' exchange files: JSON, ZIP bundle, import template.
void RegisterQuestionBankExchangeRows(CommonGroups& g, SchoolGroups& s, const Routes& r);
// Template downlinks: the node-facing rows of both modes with the manual pull on `admin`, and
// the upper node's own rows.
void RegisterSyncRows(CommonGroups& g, web::Group& admin, const Routes& r);
void RegisterUpperSyncRows(CommonGroups& g, UpperGroups& u, const Routes& r);

}  // namespace orvella::server
