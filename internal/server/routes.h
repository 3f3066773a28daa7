// The route table: the guard groups by name (middleware::RouteGroups), the modules made once
// from the services (RegisterRoutes, routes.cpp), and one block of rows per domain
// (routes_*.cpp), each registering its rows on the groups they belong to; a guard always comes
// from the group.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "internal/bundlehandler/handler.h"
#include "internal/examhandler/grading.h"
#include "internal/examhandler/handler.h"
#include "internal/middleware/route_groups.h"
#include "internal/server/server.h"
#include "internal/server/services.h"
#include "platform/web/web.h"

namespace orvella::server {

// A handler record made once; the rows bound to it keep it alive.
template <class H>
using Module = std::shared_ptr<const H>;

template <class H>
Module<H> Make(H handler) {
  return std::make_shared<const H>(std::move(handler));
}

// Binds a const handler method of a module.
using middleware::Bind;

// The authenticated chain: the token, the account as it is now, the forced password change.
std::vector<web::Handler> TokenChain(const Root& r);

// The guard groups of both modes, built with their chains.
middleware::RouteGroups MakeRouteGroups(web::Router& router, const Root& r);

// ---- Blocks of both modes
// ---- Blocks of the upper node

// ---- Blocks of a school
void RegisterExamTaskRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterUpperExamTaskRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterExamStaffRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
// Grading staff, settings, rounds, claims, disputes, alerts and step markers.
void RegisterGradingRows(middleware::RouteGroups& g,
                         const Module<examhandler::GradingHandler>& h);
// The grading room and the graders' seat choice.
void RegisterGradingRoomRows(middleware::RouteGroups& g,
                             const Module<examhandler::GradingHandler>& h);
void RegisterExamSeatPlanRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
// A task's papers, the paper draw and the task copy (the upper node: the copy only).
void RegisterExamPaperRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterUpperExamPaperRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
// Exam bundles.
void RegisterBundleRows(middleware::RouteGroups& g, const Module<bundlehandler::Handler>& h);
void RegisterExamScheduleRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterExamSlotRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterExamCandidateRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterExamConfirmRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterUpperExamCandidateRows(middleware::RouteGroups& g,
                                    const Module<examhandler::Handler>& h);
void RegisterExamCandidateCsvRows(middleware::RouteGroups& g,
                                  const Module<examhandler::Handler>& h);
void RegisterUpperExamCandidateCsvRows(middleware::RouteGroups& g,
                                       const Module<examhandler::Handler>& h);
void RegisterExamAdmissionRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterExamDrawRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterExamCheckinRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterExamProctorRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
// AI scoring: a task's job counts and the re-queueing of a submission (school mode).
void RegisterAIGradingRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
void RegisterGradeRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
// The answer-card review of an exam task's seats.
void RegisterOmrReviewRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
// An exam task's analytics: the report, its CSV and the push upward (school mode).
void RegisterExamAnalyticsRows(middleware::RouteGroups& g,
                               const Module<examhandler::Handler>& h);
// An exam task's score report and its CSV (school mode).
void RegisterExamScoreRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);
// The wrong-question reports of an exam task.
void RegisterExamWrongBookRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h);

}  // namespace orvella::server
