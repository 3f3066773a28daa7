// The route table: the guard groups by name (middleware::RouteGroups), the modules made once
// from the services (RegisterRoutes, routes.cpp), and one block of rows per domain
// (routes_*.cpp), each registering its rows on the groups they belong to; a guard always comes
// from the group.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "internal/assessmenthandler/assessmenthandler.h"
#include "internal/authhandler/authhandler.h"
#include "internal/composehandler/handler.h"
#include "internal/curriculumhandler/handler.h"
#include "internal/devicehandler/devicehandler.h"
#include "internal/equipmenthandler/equipmenthandler.h"
#include "internal/experimenthandler/experimenthandler.h"
#include "internal/health/health.h"
#include "internal/labhandler/labhandler.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/materialhandler/materialhandler.h"
#include "internal/lessonplanhandler/handler.h"
#include "internal/middleware/route_groups.h"
#include "internal/orghandler/learning_child_pull.h"
#include "internal/orghandler/learning_lrs.h"
#include "internal/orghandler/orghandler.h"
#include "internal/processevalhandler/processevalhandler.h"
#include "internal/push/ws.h"
#include "internal/questionbankhandler/handler.h"
#include "internal/questionpoolhandler/questionpoolhandler.h"
#include "internal/reviewtemplatehandler/handler.h"
#include "internal/rbachandler/rbachandler.h"
#include "internal/scenariohandler/scenariohandler.h"
#include "internal/scenarioquestionhandler/scenarioquestionhandler.h"
#include "internal/schoolgradehandler/schoolgradehandler.h"
#include "internal/sciencehandler/handler.h"
#include "internal/server/server.h"
#include "internal/server/services.h"
#include "internal/setup/setup.h"
#include "internal/statshandler/statshandler.h"
#include "internal/studentauthhandler/studentauthhandler.h"
#include "internal/subjecthandler/subjecthandler.h"
#include "internal/synchandler/synchandler.h"
#include "internal/uploadhandler/handler.h"
#include "internal/upperhandler/upperhandler.h"
#include "internal/userhandler/userhandler.h"
#include "internal/workspacehandler/workspacehandler.h"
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
void RegisterCoreRows(middleware::RouteGroups& g, const Root& r, const Module<health::Handler>& h,
                      const Module<setup::Handler>& setup);
// Login, own profile and workspace.
void RegisterIdentityRows(middleware::RouteGroups& g, const Module<authhandler::Handler>& auth,
                          const Module<workspacehandler::Handler>& workspace);
// User administration and role groups.
void RegisterIdentityAdminRows(middleware::RouteGroups& g, const Module<rbachandler::Handler>& rbac,
                               const Module<userhandler::Handler>& users);
// The media server's proxy on the engine, for staff tokens only; stored objects for staff.
void RegisterMediaRows(middleware::RouteGroups& g, const Root& r);
// Terminal uploads and the submission finish.
void RegisterUploadRows(middleware::RouteGroups& g, const Module<uploadhandler::Handler>& h);
// Template downlinks: the node-facing rows and the manual pull.
void RegisterSyncRows(middleware::RouteGroups& g, const Module<upperhandler::Handler>& upper,
                      const Module<synchandler::Handler>& sync);
// The public read of a shared science courseware.
void RegisterSciencePublicRows(middleware::RouteGroups& g,
                               const Module<sciencehandler::Handler>& h);

// ---- Blocks of the upper node
void RegisterUpperOrgRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h);
void RegisterUpperExperimentRows(middleware::RouteGroups& g,
                                 const Module<experimenthandler::Handler>& h);
void RegisterUpperSyncRows(middleware::RouteGroups& g, const Module<upperhandler::Handler>& h);
void RegisterUpperLearningDashboardRows(middleware::RouteGroups& g,
                                        const Module<orghandler::Handler>& h);

// ---- Blocks of a school
void RegisterSchoolOrgRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h);
// The learning record store: xAPI download, LRS settings, push and the queued pushes.
void RegisterLearningLRSRows(middleware::RouteGroups& g,
                             const Module<orghandler::LearningLRSHandler>& h);
void RegisterAssignRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h);
void RegisterLearningRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h);
// The learning rollup and the pull of a child's learning dashboard, in a school and in an upper
// node.
void RegisterLearningRollupRows(middleware::RouteGroups& g, const Module<orghandler::Handler>& h,
                                const Module<orghandler::LearningPullHandler>& pull);
void RegisterUpperLearningRollupRows(middleware::RouteGroups& g,
                                     const Module<orghandler::Handler>& h,
                                     const Module<orghandler::LearningPullHandler>& pull);
// The learning dashboard, suggestions, analytics, overlay, evidence spreadsheet, report page.
void RegisterLearningDashboardRows(middleware::RouteGroups& g,
                                   const Module<orghandler::Handler>& h);
// Remediation of a weak curriculum node.
void RegisterLearningRemediationRows(middleware::RouteGroups& g,
                                     const Module<orghandler::Handler>& h);
void RegisterStagesRows(middleware::RouteGroups& g,
                        const Module<schoolgradehandler::Handler>& grades,
                        const Module<statshandler::Handler>& stats);
// The carry-over of a semester's learning states and evidence into another semester.
void RegisterLearningCarryOverRows(middleware::RouteGroups& g,
                                   const Module<statshandler::Handler>& stats);
void RegisterSubjectRows(middleware::RouteGroups& g, const Module<subjecthandler::Handler>& h);
void RegisterCurriculumRows(middleware::RouteGroups& g,
                            const Module<curriculumhandler::Handler>& h);
void RegisterStudentRows(middleware::RouteGroups& g,
                         const Module<studentauthhandler::Handler>& h);
void RegisterLabRows(middleware::RouteGroups& g, const Module<labhandler::Handler>& h);
// The terminal API and the staff's terminal administration.
void RegisterDeviceRows(middleware::RouteGroups& g, const Module<devicehandler::Handler>& h);
// The terminal's exam candidate rows: seat login, logout and face verification (school mode).
void RegisterDeviceExamRows(middleware::RouteGroups& g, const Module<devicehandler::Handler>& h);
// The terminals' websocket and the push statistics.
void RegisterPushRows(middleware::RouteGroups& g, const Module<push::Handler>& h);
// The teachers' snapshot frame and media status.
void RegisterSchoolMediaRows(middleware::RouteGroups& g, const Root& r);
void RegisterExperimentRows(middleware::RouteGroups& g,
                            const Module<equipmenthandler::Handler>& equipment,
                            const Module<experimenthandler::Handler>& experiments);
// The teacher console's lesson API.
void RegisterLessonRows(middleware::RouteGroups& g, const Module<lessonhandler::Handler>& h);
// Question banks (papers) of the staff API, and their exchange files.
void RegisterQuestionBankRows(middleware::RouteGroups& g,
                              const Module<questionbankhandler::Handler>& h);
void RegisterQuestionBankExchangeRows(middleware::RouteGroups& g,
                                      const Module<questionbankhandler::Handler>& h);
// The question pool, its pictures and question tags.
void RegisterQuestionPoolRows(middleware::RouteGroups& g,
                              const Module<questionpoolhandler::Handler>& pool,
                              const Module<questionbankhandler::Handler>& banks);
// Automatic composition of papers from the question pool.
void RegisterComposeRows(middleware::RouteGroups& g, const Module<composehandler::Handler>& h);
// The science library and teachers' own coursewares with their media.
void RegisterScienceRows(middleware::RouteGroups& g, const Module<sciencehandler::Handler>& h);

// Teaching scenarios with their materials and questions, and the evaluation dimension
// catalogues.
struct ScenarioModules {
  Module<assessmenthandler::Handler> assessment;
  Module<processevalhandler::Handler> process_eval;
  Module<materialhandler::Handler> material;
  Module<scenariohandler::Handler> scenarios;
  Module<scenarioquestionhandler::Handler> questions;
};
void RegisterScenarioRows(middleware::RouteGroups& g, const ScenarioModules& m);
// Lesson plans with their section videos, and review templates.
void RegisterLessonPlanApiRows(middleware::RouteGroups& g,
                               const Module<lessonplanhandler::Handler>& h);
void RegisterReviewTemplateRows(middleware::RouteGroups& g,
                                const Module<reviewtemplatehandler::Handler>& h);

}  // namespace orvella::server
