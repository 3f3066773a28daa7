// The route table: the guard groups by name, the setup and admin mounts, then the features area
// by area in the order of internal/features/ (the feature list of docs/architecture.md), each
// area's rows of both modes first, then those of one mode. Each feature is given its services
// with designated initialisers (a service left out does not compile) and registers its own rows.
#include "internal/server/routes.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>
#include "internal/features/ai/questions/questions.h"
#include "internal/features/ai/teaching/teaching.h"
#include "internal/features/classroom/classquiz/classquiz.h"
#include "internal/features/classroom/interaction/interaction.h"
#include "internal/features/classroom/peerreview/peerreview.h"
#include "internal/features/classroom/practice/practice.h"
#include "internal/features/classroom/practicepapers/practicepapers.h"
#include "internal/features/classroom/reviewbroadcast/reviewbroadcast.h"
#include "internal/features/classroom/teachinggroups/teachinggroups.h"
#include "internal/features/core/health/health.h"
#include "internal/features/curriculum/activities/activities.h"
#include "internal/features/curriculum/assessment/assessment.h"
#include "internal/features/curriculum/experimentlinks/experimentlinks.h"
#include "internal/features/curriculum/lessonplans/lessonplans.h"
#include "internal/features/curriculum/materials/materials.h"
#include "internal/features/curriculum/processeval/processeval.h"
#include "internal/features/curriculum/reviewtemplates/reviewtemplates.h"
#include "internal/features/curriculum/scenarioquestions/scenarioquestions.h"
#include "internal/features/curriculum/scenarios/scenarios.h"
#include "internal/features/curriculum/textbooks/textbooks.h"
#include "internal/features/curriculum/units/units.h"
#include "internal/features/examday/admission/admission.h"
#include "internal/features/examday/answersheets/answersheets.h"
#include "internal/features/examday/checkin/checkin.h"
#include "internal/features/examday/confirm/confirm.h"
#include "internal/features/examday/controls/controls.h"
#include "internal/features/examday/draw/draw.h"
#include "internal/features/examday/proctorroom/proctorroom.h"
#include "internal/features/examday/supervision/supervision.h"
#include "internal/features/examday/verify/verify.h"
#include "internal/features/examplanning/bundles/bundles.h"
#include "internal/features/examplanning/candidates/candidates.h"
#include "internal/features/examplanning/papers/papers.h"
#include "internal/features/examplanning/schedules/schedules.h"
#include "internal/features/examplanning/seatplans/seatplans.h"
#include "internal/features/examplanning/slots/slots.h"
#include "internal/features/examplanning/staff/staff.h"
#include "internal/features/examplanning/tasks/tasks.h"
#include "internal/features/examresults/analytics/analytics.h"
#include "internal/features/examresults/scorereport/scorereport.h"
#include "internal/features/examresults/wrongbook/wrongbook.h"
#include "internal/features/examresults/wrongquestions/wrongquestions.h"
#include "internal/features/experiments/catalogue/catalogue.h"
#include "internal/features/experiments/equipment/equipment.h"
#include "internal/features/experiments/library/library.h"
#include "internal/features/experiments/lifecycle/lifecycle.h"
#include "internal/features/experiments/mediafiles/mediafiles.h"
#include "internal/features/experiments/transfer/transfer.h"
#include "internal/features/gov/approvals/approvals.h"
#include "internal/features/gov/catalogue/catalogue.h"
#include "internal/features/gov/frame/frame.h"
#include "internal/features/gov/reports/reports.h"
#include "internal/features/gov/stock/stock.h"
#include "internal/features/gov/syncapi/syncapi.h"
#include "internal/features/grading/aiscoring/aiscoring.h"
#include "internal/features/grading/answercards/answercards.h"
#include "internal/features/grading/disputes/disputes.h"
#include "internal/features/grading/grades/grades.h"
#include "internal/features/grading/room/room.h"
#include "internal/features/grading/rounds/rounds.h"
#include "internal/features/grading/staff/staff.h"
#include "internal/features/identity/login/login.h"
#include "internal/features/identity/rolegroups/rolegroups.h"
#include "internal/features/identity/users/users.h"
#include "internal/features/identity/workspace/workspace.h"
#include "internal/features/labs/cameras/cameras.h"
#include "internal/features/labs/rooms/rooms.h"
#include "internal/features/labs/terminaladmin/terminaladmin.h"
#include "internal/features/learning/carryover/carryover.h"
#include "internal/features/learning/dashboard/dashboard.h"
#include "internal/features/learning/evidence/evidence.h"
#include "internal/features/learning/lrs/lrs.h"
#include "internal/features/learning/masteryrules/masteryrules.h"
#include "internal/features/learning/notemedia/notemedia.h"
#include "internal/features/learning/remediation/remediation.h"
#include "internal/features/learning/rollup/rollup.h"
#include "internal/features/learning/states/states.h"
#include "internal/features/lessons/plansection/plansection.h"
#include "internal/features/lessons/report/report.h"
#include "internal/features/lessons/review/review.h"
#include "internal/features/lessons/seatflags/seatflags.h"
#include "internal/features/lessons/sessionlookups/sessionlookups.h"
#include "internal/features/lessons/sessions/sessions.h"
#include "internal/features/lessons/sessionviews/sessionviews.h"
#include "internal/features/lessons/stepevents/stepevents.h"
#include "internal/features/media/filedispatch/filedispatch.h"
#include "internal/features/media/mediaserver/mediaserver.h"
#include "internal/features/media/objects/objects.h"
#include "internal/features/media/uploads/uploads.h"
#include "internal/features/ops/clientinstall/clientinstall.h"
#include "internal/features/ops/console/console.h"
#include "internal/features/ops/contentclear/contentclear.h"
#include "internal/features/ops/contentpack/contentpack.h"
#include "internal/features/ops/local/local.h"
#include "internal/features/ops/metrics/metrics.h"
#include "internal/features/ops/ota/ota.h"
#include "internal/features/questionbanks/banks/banks.h"
#include "internal/features/questionbanks/compose/compose.h"
#include "internal/features/questionbanks/exchange/exchange.h"
#include "internal/features/questionbanks/pool/pool.h"
#include "internal/features/questionbanks/tags/tags.h"
#include "internal/features/roster/classassignments/classassignments.h"
#include "internal/features/roster/gradesummary/gradesummary.h"
#include "internal/features/roster/orgstructure/orgstructure.h"
#include "internal/features/roster/semesters/semesters.h"
#include "internal/features/roster/stages/stages.h"
#include "internal/features/roster/statistics/statistics.h"
#include "internal/features/roster/students/students.h"
#include "internal/features/roster/subjects/subjects.h"
#include "internal/features/roster/teacherassignments/teacherassignments.h"
#include "internal/features/roster/teachingscope/teachingscope.h"
#include "internal/features/science/library/library.h"
#include "internal/features/science/shares/shares.h"
#include "internal/features/screens/desktopcontrols/desktopcontrols.h"
#include "internal/features/screens/liveshare/liveshare.h"
#include "internal/features/screens/teacherscreen/teacherscreen.h"
#include "internal/features/screens/teachingassets/teachingassets.h"
#include "internal/features/screens/whiteboard/whiteboard.h"
#include "internal/features/studentportal/login/login.h"
#include "internal/features/studentportal/pages/pages.h"
#include "internal/features/sync/downlinks/downlinks.h"
#include "internal/features/sync/examtasks/examtasks.h"
#include "internal/features/sync/pulls/pulls.h"
#include "internal/features/sync/push/push.h"
#include "internal/features/sync/pushes/pushes.h"
#include "internal/features/sync/registration/registration.h"
#include "internal/features/sync/settings/settings.h"
#include "internal/features/sync/templates/templates.h"
#include "internal/features/terminals/aiassistant/aiassistant.h"
#include "internal/features/terminals/examlogin/examlogin.h"
#include "internal/features/terminals/heartbeat/heartbeat.h"
#include "internal/features/terminals/pushchannel/pushchannel.h"
#include "internal/features/terminals/registration/registration.h"
#include "internal/features/terminals/seatmedia/seatmedia.h"
#include "internal/features/terminals/session/session.h"
#include "internal/features/upper/analytics/analytics.h"
#include "internal/features/upper/examtasks/examtasks.h"
#include "internal/features/upper/registry/registry.h"
#include "internal/features/upper/stats/stats.h"
#include "internal/features/upper/templates/templates.h"
#include "internal/features/upper/uploads/uploads.h"
#include "internal/features/upper/views/views.h"
#include "internal/middleware/access.h"
#include "internal/middleware/caller.h"
#include "internal/middleware/middleware.h"
#include "internal/middleware/role.h"
#include "internal/middleware/terminal.h"
#include "internal/runtime/storage/clients.h"
#include "internal/server/adminstatic/adminstatic.h"
#include "internal/server/setup/setup.h"
#include "internal/services/media/mediaserver/go2rtc_proxy.h"

namespace orvella::server {

// Builds the login guard in list order: the token is checked first, then come the two handlers
// that need the store. Each call makes a new list. MakeRouteGroups hangs one on the authed group,
// and MountMediaServerProxy builds a second, because the proxy sits on the engine, outside
// /api/v1, and inherits nothing from authed. A handler added here therefore guards both.
std::vector<web::Handler> TokenChain(const Root& r) {
  return {middleware::JWTAuth(r.cfg.auth.jwt_secret), middleware::LoadUserAccess(r.store),
          middleware::RequirePasswordChanged(r.store)};
}

// Builds the groups as a tree: the engine without a prefix, pub under /api/v1, and authed, which
// adds the token chain. The remaining groups hang from pub or authed with an empty path, so they
// differ in guards and names, not in prefix: a row /x in staff and a row /x in teachers would both
// be /api/v1/x. The group a row is put in decides who may call it, not where it is found.
middleware::RouteGroups MakeRouteGroups(web::Router& router, const Root& r) {
  using middleware::RefusalForm;
  using middleware::RequireRoles;
  using middleware::RequireTerminal;
  // Has neither prefix nor guard. The setup page, the admin app and the media server's player are
  // mounted on it.
  web::Group engine = router.Root();
  web::Group pub = engine.Sub("/api/v1");
  // The empty path adds handlers alone. Whatever is derived from authed has the token chain and
  // then its own role guard, so a new group for logged-in users belongs under authed, not under
  // pub.
  web::Group authed = pub.Sub("", TokenChain(r));
  // The same secret goes to the four terminal guards here and to the experiment catalogue, push
  // channel and terminal registration rows further down, so a change of the setting reaches all of
  // them together.
  const std::string& key = r.cfg.auth.cloud_token_secret;  // cloud-issued terminal tokens
  // C++ wants designators in the order of the struct's members, so a new group takes the same
  // place here as in RouteGroups. The terminal groups hang from pub, not authed: RequireTerminal
  // checks the terminal without the user token chain, and the four guarded ones differ only in
  // their RefusalForm. terminal_open adds no guard to pub, so its rows get no terminal check from
  // the group. Where a guard is a written list of roles, the list is the whole rule: exam_people
  // admits six roles, question_readers four, catalogue_readers three.
  return middleware::RouteGroups{
      .engine = engine.Named("engine"),
      .pub = pub.Named("pub"),
      .authed = authed.Named("authed"),
      .terminal =
          pub.Sub("", {RequireTerminal(r.store, RefusalForm::kUsual, key)}).Named("terminal"),
      .terminal_strict = pub.Sub("", {RequireTerminal(r.store, RefusalForm::kStrict, key)})
                             .Named("terminal_strict"),
      .terminal_token =
          pub.Sub("", {RequireTerminal(r.store, RefusalForm::kToken, key)}).Named("terminal_token"),
      .terminal_upload = pub.Sub("", {RequireTerminal(r.store, RefusalForm::kUpload, key)})
                             .Named("terminal_upload"),
      .terminal_open = pub.Named("terminal_open"),
      .student = authed.Sub("", {middleware::RequireStudent()}).Named("student"),
      .staff = authed.Sub("", {middleware::RequireStaff()}).Named("staff"),
      .lesson_readers = authed.Sub("", {middleware::RequireLessonRead()}).Named("lesson_readers"),
      .exam_people = authed
                         .Sub("", {RequireRoles({"admin", "teacher", "exam_staff", "draw_staff",
                                                 "proctor", "grader"})})
                         .Named("exam_people"),
      .lesson_reviewers =
          authed.Sub("", {middleware::RequireLessonReview()}).Named("lesson_reviewers"),
      .experiment_readers =
          authed.Sub("", {middleware::RequireExperimentRead()}).Named("experiment_readers"),
      .question_readers =
          authed.Sub("", {RequireRoles({"admin", "teacher", "exam_staff", "grader"})})
              .Named("question_readers"),
      .catalogue_readers =
          authed.Sub("", {RequireRoles({"admin", "teacher", "viewer"})}).Named("catalogue_readers"),
      .teachers = authed.Sub("", {middleware::RequireTeacher()}).Named("teachers"),
      .exam_staff = authed.Sub("", {middleware::RequireExamStaff()}).Named("exam_staff"),
      .draw_staff = authed.Sub("", {middleware::RequireDrawStaff()}).Named("draw_staff"),
      .checkin_staff =
          authed.Sub("", {RequireRoles({"admin", "exam_staff", "draw_staff", "proctor"})})
              .Named("checkin_staff"),
      .graders = authed.Sub("", {middleware::RequireGraderRole()}).Named("graders"),
      .proctors = authed.Sub("", {middleware::RequireProctorRole()}).Named("proctors"),
      .exam_managers = authed.Sub("", {middleware::RequireExamManager()}).Named("exam_managers"),
      .teaching_staff =
          authed.Sub("", {RequireRoles({"admin", "teacher"})}).Named("teaching_staff"),
      .upper_viewers = authed.Sub("", {middleware::RequireUpperViewer()}).Named("upper_viewers"),
      .admin = authed.Sub("", {middleware::RequireAdmin()}).Named("admin"),
      .gov = authed.Sub("", {middleware::RequireGov()}).Named("gov"),
  };
}

namespace {

// The media server's player under "/go2rtc/" when media is on: the proxy of
// internal/services/media/mediaserver on the engine, behind the token chain and for staff only.
void MountMediaServerProxy(middleware::RouteGroups& g, const Root& r) {
  // With media off no route is registered, so nothing from here answers under /go2rtc/.
  if (!r.cfg.media.enabled) return;
  // Starts from the login guard; the staff check is appended after it because it looks at the
  // caller whom the chain has established. The lambda keeps nothing that StaffCaller may give
  // back: it is there for the refusal.
  std::vector<web::Handler> staff = TokenChain(r);
  // A student token passes the chain; the media server's player is for staff only.
  staff.emplace_back([](web::Context& c) { middleware::StaffCaller(c); });
  // The guards travel as an argument, since the engine group has none of its own. Both time limits
  // stand in the configuration as milliseconds, so a setting of 5000 means five seconds.
  media::RegisterGo2rtcProxy(
      &g.engine, r.cfg.media.go2rtc_api, std::move(staff),
      {.first_byte = std::chrono::milliseconds(r.cfg.media.proxy_first_byte_timeout_ms),
       .idle = std::chrono::milliseconds(r.cfg.media.proxy_idle_timeout_ms)});
}

}  // namespace

// Fills the router once, with the mode fixed at that moment: rows of the other mode are not
// registered at all. Store, configuration and services come from one Root, so features given the
// same member of Services work with the same service, often under different field names; the
// comments below point out where that matters. Where an area has an upper and an ordinary form, if
// and else see to it that just one of the two sets is in the router.
void RegisterRoutes(web::Router& router, const Root& r) {
  const config::Config& cfg = r.cfg;
  repository::Store& store = r.store;
  Services& s = r.services;
  // An exact, case-sensitive match. Any other value, an empty string or Upper included, gives the
  // ordinary set of rows.
  const bool upper = cfg.mode == "upper";
  // The setting must not be negative: converting -1 to an unsigned size would give the largest
  // limit there is.
  const auto csv_max_bytes = static_cast<std::size_t>(cfg.upload.csv_max_bytes);
  // Zero or less selects the default, so 0 means neither unlimited nor nothing allowed; a setting
  // of 1048576 is taken as it is. The value is used in upper mode alone, by the template and
  // upload rows at the end.
  const int64_t max_sync_bytes = cfg.sync.max_recording_bytes > 0 ? cfg.sync.max_recording_bytes
                                                                  : nodesync::kDefaultMaxSyncBytes;
  // A local object: a feature may use it while registering its rows but must not keep a pointer or
  // reference to it.
  middleware::RouteGroups g = MakeRouteGroups(router, r);

  // ---- The mounts beside the features: the setup page and API, the admin app.
  setup::RegisterStatic(g.engine, !cfg.server.admin_static.empty());
  // The setup page above is told only whether this setting is filled, as a yes or no; here the
  // value itself is passed, empty or not. Both mounts go on the engine, so neither gets the
  // /api/v1 prefix or a guard from its group.
  adminstatic::Register(g.engine, cfg.server.admin_static);
  // Registered on pub, so the group asks for no token. The same r.setup_state is handed to the
  // staff login and to the student portal's login below, so all three work from one member of
  // Root.
  setup::Register(g.pub,
                  Make(setup::Handler{.cfg = cfg, .store = store, .setup_state = r.setup_state}));

  // ---- ai/
  features::ai::RegisterQuestionsRows(g, {.cfg = cfg, .store = store, .service = s.nl_query});
  // The question rows above exist in both modes, so s.nl_query is needed in both. The teaching
  // rows take the MinIO client instead and belong to the ordinary mode.
  if (!upper) {
    features::ai::RegisterTeachingRows(g, {.cfg = cfg, .store = store, .minio = r.clients.minio()});
  }

  // ---- classroom/
  features::classroom::RegisterPracticePapersRows(g, {.store = store,
                                                      .question_media = s.question_media,
                                                      .pool_draw = s.pool_draw,
                                                      .teacher_check = s.teacher_check});
  // Practice papers serve both modes; the six features that follow belong to the ordinary mode.
  // All six get s.push, so their messages leave through one notifier. In the teaching groups
  // .media is s.streams, while .lesson_media is a service of its own.
  if (!upper) {
    // s.learning is also given to the grading rounds and to the upload rows, so the three share
    // one learning service.
    features::classroom::RegisterClassQuizRows(
        g, {.store = store, .push = s.push, .learning = s.learning});
    features::classroom::RegisterInteractionRows(g, {.store = store, .push = s.push});
    features::classroom::RegisterPeerReviewRows(
        g, {.store = store, .push = s.push, .upload = s.upload});
    features::classroom::RegisterPracticeRows(g, {.store = store, .push = s.push});
    features::classroom::RegisterReviewBroadcastRows(
        g, {.store = store, .push = s.push, .upload = s.upload});
    features::classroom::RegisterTeachingGroupsRows(
        g, {.store = store, .push = s.push, .media = s.streams, .lesson_media = s.lesson_media});
  }

  // ---- core/
  features::core::RegisterHealthRows(g, {.clients = r.clients,
                                         .mode = cfg.mode,
                                         .public_url = cfg.server.public_url,
                                         .media = s.streams});

  // ---- curriculum/
  if (!upper) {
    // Ten of the eleven features here work from the store alone; the lesson plans also need a
    // media service.
    features::curriculum::RegisterActivitiesRows(g, {.store = store});
    features::curriculum::RegisterAssessmentRows(g, {.store = store});
    features::curriculum::RegisterExperimentLinksRows(g, {.store = store});
    // .media is s.lesson_plan_media here. The exam controls, lesson sessions, plan section, live
    // share and teacher screen get the same service as .plan_media, because their .media is
    // s.streams. When copying an initialiser from one call to another, go by the service behind
    // the field, not by the field's name.
    features::curriculum::RegisterLessonPlansRows(g,
                                                  {.store = store, .media = s.lesson_plan_media});
    features::curriculum::RegisterMaterialsRows(g, {.store = store});
    features::curriculum::RegisterProcessEvalRows(g, {.store = store});
    features::curriculum::RegisterReviewTemplatesRows(g, {.store = store});
    features::curriculum::RegisterScenarioQuestionsRows(g, {.store = store});
    features::curriculum::RegisterScenariosRows(g, {.store = store});
    features::curriculum::RegisterTextbooksRows(g, {.store = store});
    features::curriculum::RegisterUnitsRows(g, {.store = store});
  }

  // ---- examday/
  if (!upper) {
    features::examday::RegisterAdmissionRows(g, {.store = store});
    // s.exam_timer and s.hand_ins are shared by the answer sheets, the confirmation, the controls
    // and, under lessons, the sessions; the terminals' exam login gets the timer too. Keep the
    // instances common: whatever state they hold is one state for all these features.
    // s.exam_papers, in contrast, goes to the answer sheets alone.
    features::examday::RegisterAnswerSheetsRows(g, {.store = store,
                                                    .push = s.push,
                                                    .upload = s.upload,
                                                    .question_media = s.question_media,
                                                    .exam_papers = s.exam_papers,
                                                    .exam_timer = s.exam_timer,
                                                    .hand_ins = s.hand_ins});
    // The recorder is called .recordings here and in the proctor room and .recorder in the other
    // calls; it is s.recorder each time.
    features::examday::RegisterCheckinRows(
        g, {.store = store, .streams = s.streams, .recordings = s.recorder});
    features::examday::RegisterConfirmRows(g, {.store = store,
                                               .sync = s.node_sync,
                                               .media = s.streams,
                                               .recorder = s.recorder,
                                               .push = s.push,
                                               .exam_timer = s.exam_timer,
                                               .hand_ins = s.hand_ins});
    // These are the same eight members, in the same order, as the lesson sessions get further
    // down. If one of the two comes to need another service, look at the other as well.
    features::examday::RegisterControlsRows(g, {.store = store,
                                                .media = s.streams,
                                                .recorder = s.recorder,
                                                .push = s.push,
                                                .sync = s.node_sync,
                                                .exam_timer = s.exam_timer,
                                                .plan_media = s.lesson_plan_media,
                                                .hand_ins = s.hand_ins});
    features::examday::RegisterDrawRows(g, {.store = store});
    // s.online is also given to the heartbeat, push channel and terminal registration rows, so the
    // proctors' view and the terminals' own rows meet in one object. s.live_grading is passed to
    // no other feature.
    features::examday::RegisterProctorRoomRows(g, {.store = store,
                                                   .photos = s.candidate_photos,
                                                   .online = s.online,
                                                   .streams = s.streams,
                                                   .recordings = s.recorder,
                                                   .live_grading = s.live_grading});
    features::examday::RegisterSupervisionRows(
        g, {.store = store, .online = s.online, .streams = s.streams});
    features::examday::RegisterVerifyRows(g, {.store = store});
  }

  // ---- examplanning/
  if (upper) {
    // Three features of this area have an upper form: candidates, papers and tasks. Both forms of
    // the candidates take the same photo service and the same CSV limit, so a change of either
    // applies in both modes.
    features::examplanning::RegisterUpperCandidatesRows(
        g, {.store = store, .photos = s.candidate_photos, .csv_max_bytes = csv_max_bytes});
    features::examplanning::RegisterUpperPapersRows(g, {.store = store});
    features::examplanning::RegisterUpperTasksRows(g, {.store = store});
  } else {
    // The ordinary mode has eight features, those three among them under names without Upper. Four
    // take the CSV limit: candidates, schedules, seat plans and slots.
    features::examplanning::RegisterBundlesRows(g, {.store = store});
    features::examplanning::RegisterCandidatesRows(
        g, {.store = store, .photos = s.candidate_photos, .csv_max_bytes = csv_max_bytes});
    features::examplanning::RegisterPapersRows(g, {.store = store});
    features::examplanning::RegisterSchedulesRows(g,
                                                  {.store = store, .csv_max_bytes = csv_max_bytes});
    features::examplanning::RegisterSeatPlansRows(g,
                                                  {.store = store, .csv_max_bytes = csv_max_bytes});
    features::examplanning::RegisterSlotsRows(g, {.store = store, .csv_max_bytes = csv_max_bytes});
    // Grading has a function of the same name, and the namespace decides which staff rows are
    // meant. RegisterRegistrationRows, RegisterAnalyticsRows, RegisterTemplatesRows and
    // RegisterLoginRows, among others, also occur in two areas. Keep the namespaces written out: a
    // using directive for two areas could make such calls ambiguous.
    features::examplanning::RegisterStaffRows(g, {.store = store});
    features::examplanning::RegisterTasksRows(g, {.store = store});
  }

  // ---- examresults/
  if (!upper) {
    features::examresults::RegisterAnalyticsRows(g, {.store = store, .sync = s.node_sync});
    features::examresults::RegisterScoreReportRows(g, {.store = store});
    // Both wrong-answer features take s.question_media, the service that the answer sheets,
    // grades, session lookups and practice papers also get, so question media is handled by one
    // service throughout.
    features::examresults::RegisterWrongBookRows(
        g, {.store = store, .question_media = s.question_media});
    features::examresults::RegisterWrongQuestionsRows(
        g, {.store = store, .question_media = s.question_media});
  }

  // ---- experiments/
  if (upper) {
    // Upper mode has the library, the lifecycle and the media files, each with the same two
    // services as its ordinary form.
    features::experiments::RegisterUpperLibraryRows(g,
                                                    {.store = store, .media = s.experiment_media});
    features::experiments::RegisterUpperLifecycleRows(
        g, {.store = store, .media = s.experiment_media});
    features::experiments::RegisterUpperMediaFilesRows(
        g, {.store = store, .media = s.experiment_media});
  } else {
    // s.experiment_media is called .exp_media here and in the terminal session rows, but .media in
    // the neighbouring calls. The secret is the one MakeRouteGroups gives to the terminal guards,
    // so the catalogue and the guards work from one key.
    features::experiments::RegisterCatalogueRows(
        g, {.store = store,
            .exp_media = s.experiment_media,
            .teacher_check = s.teacher_check,
            .cloud_token_secret = cfg.auth.cloud_token_secret});
    features::experiments::RegisterEquipmentRows(g, {.store = store});
    features::experiments::RegisterLibraryRows(g, {.store = store, .media = s.experiment_media});
    features::experiments::RegisterLifecycleRows(g, {.store = store, .media = s.experiment_media});
    features::experiments::RegisterMediaFilesRows(g, {.store = store, .media = s.experiment_media});
    features::experiments::RegisterTransferRows(g, {.store = store, .media = s.experiment_media});
  }

  // ---- gov/
  // The oversight module: the same rows in both modes, each writing row guarding its own mode.
  features::gov::RegisterApprovalsRows(
      g, {.store = store,
          .mode = cfg.mode,
          .node_id = s.node_sync.NodeIdentifier(),
          .seal_secret = cfg.auth.jwt_secret,
          .allow_local_callbacks = cfg.sync.allow_loopback_callbacks});
  // The JWT secret serves as the seal secret too: here, in the approvals, in the sync push rows
  // and in the sync registration rows. Changing it therefore touches more than user tokens.
  // NodeIdentifier() is called while the rows are being registered, so the node sync service must
  // be able to name its node before RegisterRoutes runs.
  features::gov::RegisterCatalogueRows(g, {.store = store,
                                           .mode = cfg.mode,
                                           .node_id = s.node_sync.NodeIdentifier(),
                                           .seal_secret = cfg.auth.jwt_secret});
  features::gov::RegisterFrameRows(g, {.store = store});
  // The mode is passed on as the configured text, since these rows exist in both modes and the
  // upper flag of this function does not reach them. The frame and sync API rows get no mode.
  features::gov::RegisterReportsRows(
      g, {.store = store, .mode = cfg.mode, .minio = r.clients.minio()});
  features::gov::RegisterStockRows(g, {.store = store, .mode = cfg.mode});
  features::gov::RegisterSyncAPIRows(g, {.store = store});

  // ---- grading/
  if (!upper) {
    // The upload rows, which exist in both modes, get the same s.ai_grading, so the service is
    // needed even where these scoring rows are not registered.
    features::grading::RegisterAIScoringRows(g, {.store = store, .ai_grading = s.ai_grading});
    features::grading::RegisterAnswerCardsRows(g, {.store = store});
    features::grading::RegisterDisputesRows(g, {.store = store});
    features::grading::RegisterGradesRows(g, {.store = store,
                                              .streams = s.streams,
                                              .upload = s.upload,
                                              .question_media = s.question_media});
    features::grading::RegisterRoomRows(g, {.store = store});
    features::grading::RegisterRoundsRows(g, {.store = store, .learning = s.learning});
    features::grading::RegisterStaffRows(g, {.store = store});
  }

  // ---- identity/
  features::identity::RegisterLoginRows(g, {.cfg = cfg,
                                            .store = store,
                                            .setup_state = r.setup_state,
                                            .login_guard = s.staff_login_guard});
  // There is no mode test in this area: login, role groups, users and workspace have the same rows
  // and services in both modes.
  features::identity::RegisterRoleGroupsRows(g, {.store = store});
  features::identity::RegisterUsersRows(
      g, {.store = store, .initial_password = cfg.auth.initial_password});
  features::identity::RegisterWorkspaceRows(g, {.store = store});

  // ---- labs/
  if (!upper) {
    // Cameras, rooms and terminal administration each take s.online together with s.push; the
    // cameras also need the stream service, passed as .media.
    features::labs::RegisterCamerasRows(
        g, {.store = store, .online = s.online, .media = s.streams, .push = s.push});
    features::labs::RegisterRoomsRows(g, {.store = store, .online = s.online, .push = s.push});
    features::labs::RegisterTerminalAdminRows(g,
                                              {.store = store, .online = s.online, .push = s.push});
  }

  // ---- learning/
  if (upper) {
    features::learning::RegisterUpperDashboardRows(g, {.store = store});
    // s.learning_pull goes to the rollup in either mode, here and in the else branch, so it must
    // be there in both.
    features::learning::RegisterUpperRollupRows(g, {.store = store, .pull = s.learning_pull});
  } else {
    features::learning::RegisterCarryOverRows(g, {.store = store});
    features::learning::RegisterDashboardRows(g, {.store = store});
    features::learning::RegisterEvidenceRows(g, {.store = store});
    features::learning::RegisterLRSRows(g, {.store = store, .lrs = s.learning_lrs});
    features::learning::RegisterMasteryRulesRows(g, {.store = store});
    // Takes no store. r.public_url is a member of Root, passed on as .rewrite_url; it is not the
    // setting cfg.server.public_url that the health rows get.
    features::learning::RegisterNoteMediaRows(
        g, {.minio = r.clients.minio(), .rewrite_url = r.public_url});
    features::learning::RegisterRemediationRows(g, {.store = store});
    features::learning::RegisterRollupRows(g, {.store = store, .pull = s.learning_pull});
    features::learning::RegisterStatesRows(g, {.store = store});
  }

  // ---- lessons/
  if (!upper) {
    // Three media services meet in this call: lesson plan media, streams and experiment media.
    // Live share and the teacher screen take the same three under the same field names.
    features::lessons::RegisterPlanSectionRows(g, {.store = store,
                                                   .push = s.push,
                                                   .plan_media = s.lesson_plan_media,
                                                   .media = s.streams,
                                                   .experiment_media = s.experiment_media});
    features::lessons::RegisterReportRows(g, {.store = store, .online = s.online});
    features::lessons::RegisterReviewRows(g, {.store = store, .upload = s.upload});
    features::lessons::RegisterSeatFlagsRows(g, {.store = store});
    features::lessons::RegisterSessionLookupsRows(
        g, {.store = store, .question_media = s.question_media});
    // The exam timer and the hand-ins are passed here too, so these session rows work with the
    // same instances as the exam-day features.
    features::lessons::RegisterSessionsRows(g, {.store = store,
                                                .media = s.streams,
                                                .recorder = s.recorder,
                                                .push = s.push,
                                                .sync = s.node_sync,
                                                .exam_timer = s.exam_timer,
                                                .plan_media = s.lesson_plan_media,
                                                .hand_ins = s.hand_ins});
    features::lessons::RegisterSessionViewsRows(
        g, {.store = store, .online = s.online, .upload = s.upload, .media = s.streams});
    features::lessons::RegisterStepEventsRows(g, {.store = store});
  }

  // ---- media/
  features::mediaarea::RegisterObjectsRows(g, {.minio = r.clients.minio()});
  // Registered in both modes with seven members, so all seven must exist in both, even the AI
  // scoring service, whose own rows belong to the ordinary mode. s.answer_cards is passed as .omr,
  // and to this feature alone.
  features::mediaarea::RegisterUploadsRows(g, {.upload = s.upload,
                                               .store = store,
                                               .recorder = s.recorder,
                                               .sync = s.node_sync,
                                               .ai_grading = s.ai_grading,
                                               .omr = s.answer_cards,
                                               .learning = s.learning});
  // Depends on cfg.media.enabled and not on the mode, hence its place outside the mode test below.
  MountMediaServerProxy(g, r);
  if (!upper) {
    features::mediaarea::RegisterFileDispatchRows(g, {.store = store,
                                                      .online = s.online,
                                                      .push = s.push,
                                                      .media = s.dispatch_media,
                                                      .upload = s.upload});
    // Unlike the player above, these rows are registered even when media is off; they get the
    // whole configuration next to the streams.
    features::mediaarea::RegisterMediaServerRows(g, {.streams = s.streams, .cfg = cfg});
  }

  // ---- ops/
  features::ops::RegisterConsoleRows(g, {.clients = r.clients,
                                         .store = store,
                                         .mode = cfg.mode,
                                         .upload_global_limit = cfg.upload.global_max_concurrent});
  // The staff login guard is the one that the identity login rows get, so these rows and the login
  // act on one guard. s.push_hub is likewise the hub of the terminals' push channel.
  features::ops::RegisterLocalRows(g, {.store = store,
                                       .mode = cfg.mode,
                                       .online = s.online,
                                       .hub = s.push_hub,
                                       .sync = s.node_sync,
                                       .ops_refresh = s.ops_refresh,
                                       .login_guard = s.staff_login_guard});
  // The console token is a setting of its own, separate from the JWT secret and from the cloud
  // token secret.
  features::ops::RegisterMetricsRows(g, {.store = store,
                                         .mode = cfg.mode,
                                         .clients = r.clients,
                                         .media = s.streams,
                                         .online = s.online,
                                         .console_token = cfg.auth.console_metrics_token});
  if (!upper) {
    features::ops::RegisterClientInstallRows(g, {.store = store, .sync = s.node_sync});
    features::ops::RegisterContentClearRows(g, {.store = store, .minio = r.clients.minio()});
    features::ops::RegisterContentPackRows(g, {.store = store, .packs = s.content_packs});
    // Gets the whole client set, as the health, console and metrics rows do, where the content
    // clearing above gets the MinIO client alone.
    features::ops::RegisterOtaRows(g, {.store = store, .clients = r.clients});
  }

  // ---- questionbanks/
  if (!upper) {
    // s.question_media is named .media in this area and .qb_media in the student portal's pages,
    // but it is the service that other areas take as .question_media. Compose and tags need the
    // store alone.
    features::questionbanks::RegisterBanksRows(g, {.store = store, .media = s.question_media});
    features::questionbanks::RegisterComposeRows(g, {.store = store});
    features::questionbanks::RegisterExchangeRows(g, {.store = store, .media = s.question_media});
    features::questionbanks::RegisterPoolRows(g, {.store = store, .media = s.question_media});
    features::questionbanks::RegisterTagsRows(g, {.store = store});
  }

  // ---- roster/
  if (upper) {
    // Of the roster only the organisation structure exists in upper mode, in a form of its own.
    features::roster::RegisterUpperOrgStructureRows(g, {.store = store});
  } else {
    // All ten features work from the store alone, and no call uses the result of another.
    features::roster::RegisterClassAssignmentsRows(g, {.store = store});
    features::roster::RegisterGradeSummaryRows(g, {.store = store});
    features::roster::RegisterOrgStructureRows(g, {.store = store});
    features::roster::RegisterSemestersRows(g, {.store = store});
    features::roster::RegisterStagesRows(g, {.store = store});
    features::roster::RegisterStatisticsRows(g, {.store = store});
    features::roster::RegisterStudentsRows(g, {.store = store});
    features::roster::RegisterSubjectsRows(g, {.store = store});
    features::roster::RegisterTeacherAssignmentsRows(g, {.store = store});
    features::roster::RegisterTeachingScopeRows(g, {.store = store});
  }

  // ---- science/
  features::science::RegisterSharesRows(g, {.store = store, .media = s.science_media});
  // Shares are registered in both modes, the library in the ordinary mode only; both get the same
  // s.science_media.
  if (!upper) {
    features::science::RegisterLibraryRows(g, {.store = store, .media = s.science_media});
  }

  // ---- screens/
  if (!upper) {
    features::screens::RegisterDesktopControlsRows(
        g, {.store = store, .push = s.push, .upload = s.upload, .minio = r.clients.minio()});
    // Uses the plan, stream and experiment media together, as the lessons' plan section does.
    // .media is the stream service here, so the other two carry names of their own.
    features::screens::RegisterLiveShareRows(g, {.store = store,
                                                 .media = s.streams,
                                                 .push = s.push,
                                                 .upload = s.upload,
                                                 .plan_media = s.lesson_plan_media,
                                                 .experiment_media = s.experiment_media});
    // s.lesson_media is shared with the teaching assets below and with the teaching groups of the
    // classroom area.
    features::screens::RegisterTeacherScreenRows(g, {.store = store,
                                                     .media = s.streams,
                                                     .push = s.push,
                                                     .recorder = s.recorder,
                                                     .lesson_media = s.lesson_media,
                                                     .plan_media = s.lesson_plan_media,
                                                     .experiment_media = s.experiment_media});
    features::screens::RegisterTeachingAssetsRows(g,
                                                  {.store = store, .lesson_media = s.lesson_media});
    features::screens::RegisterWhiteboardRows(g, {.store = store, .push = s.push});
  }

  // ---- studentportal/
  if (!upper) {
    features::studentportal::RegisterLoginRows(
        g, {.cfg = cfg, .store = store, .setup_state = r.setup_state});
    features::studentportal::RegisterPagesRows(g, {.store = store,
                                                   .media = s.experiment_media,
                                                   .upload = s.upload,
                                                   .qb_media = s.question_media});
  }

  // ---- sync/
  features::sync::RegisterDownlinksRows(g, {.store = store});
  // s.exam_task_publications is also given to the exam task rows of the upper area. Those exist in
  // upper mode only, these in both, so the service is needed in both.
  features::sync::RegisterExamTasksRows(g,
                                        {.store = store, .publications = s.exam_task_publications});
  features::sync::RegisterPullsRows(g, {.sync = s.node_sync});
  // s.node_sync is named .upper_sync here and .sync in the calls around it. The node ID and the
  // seal secret come from the same two sources as in the gov approvals and catalogue, so the three
  // features seal with one secret under one node ID.
  features::sync::RegisterPushRows(g, {.store = store,
                                       .upper_sync = s.node_sync,
                                       .ops_refresh = s.ops_refresh,
                                       .node_id = s.node_sync.NodeIdentifier(),
                                       .seal_secret = cfg.auth.jwt_secret});
  features::sync::RegisterPushesRows(g, {.sync = s.node_sync});
  // The setting allow_loopback_callbacks governs this registration and the gov approvals alike, in
  // both places under the field name allow_local_callbacks; one switch opens or closes both.
  features::sync::RegisterRegistrationRows(
      g, {.store = store,
          .ops_refresh = s.ops_refresh,
          .seal_secret = cfg.auth.jwt_secret,
          .allow_local_callbacks = cfg.sync.allow_loopback_callbacks});
  features::sync::RegisterSettingsRows(g, {.sync = s.node_sync});
  features::sync::RegisterTemplatesRows(g, {.store = store, .sync = s.node_sync});
  // Adds to the push rows above and does not replace them: the ordinary mode has both sets.
  if (!upper) {
    features::sync::RegisterSchoolPushesRows(g, {.sync = s.node_sync});
  }

  // ---- terminals/
  if (!upper) {
    // Gets only its own section of the configuration, where the exam login and seat media rows get
    // all of it.
    features::terminals::RegisterAIAssistantRows(g, {.cfg = cfg.ai_assistant, .store = store});
    // s.seat_login_limit and s.face_verify are passed to no other feature. s.candidate_photos is
    // called .candidate_media here, where exam planning and the proctor room say .photos.
    features::terminals::RegisterExamLoginRows(g, {.store = store,
                                                   .candidate_media = s.candidate_photos,
                                                   .exam_timer = s.exam_timer,
                                                   .seat_login_limit = s.seat_login_limit,
                                                   .cfg = cfg,
                                                   .minio = r.clients.minio(),
                                                   .upload = s.upload,
                                                   .face = s.face_verify});
    // s.session_payload is shared with the session rows below, so the heartbeat and the session
    // rows rely on one source for that payload.
    features::terminals::RegisterHeartbeatRows(g, {.store = store,
                                                   .online = s.online,
                                                   .upload = s.upload,
                                                   .session_payload = s.session_payload});
    // Both the hub and the notifier are passed. s.push is the notifier that the classroom, lesson
    // and exam-day features get, and s.push_hub also goes to the local ops rows, so neither may be
    // replaced for this feature alone.
    features::terminals::RegisterPushChannelRows(
        g, {.hub = s.push_hub,
            .push = s.push,
            .store = store,
            .online = s.online,
            .cloud_token_secret = cfg.auth.cloud_token_secret});
    // s.teacher_check is shared with the seat media below, the experiment catalogue and the
    // practice papers. The last are registered in upper mode as well, so the service is needed in
    // both modes.
    features::terminals::RegisterRegistrationRows(
        g, {.store = store,
            .online = s.online,
            .sync = s.node_sync,
            .push = s.push,
            .teacher_check = s.teacher_check,
            .cloud_token_secret = cfg.auth.cloud_token_secret});
    features::terminals::RegisterSeatMediaRows(g, {.store = store,
                                                   .minio = r.clients.minio(),
                                                   .media = s.streams,
                                                   .push = s.push,
                                                   .recorder = s.recorder,
                                                   .cfg = cfg,
                                                   .teacher_check = s.teacher_check});
    features::terminals::RegisterSessionRows(
        g, {.store = store, .exp_media = s.experiment_media, .session_payload = s.session_payload});
  }

  // ---- upper/
  if (upper) {
    // This area has no ordinary form, so in the other mode nothing of it is registered. The upper
    // forms of features that exist in both modes stand in their own areas above.
    features::upper::RegisterAnalyticsRows(g, {.store = store});
    features::upper::RegisterExamTasksRows(
        g, {.store = store, .publications = s.exam_task_publications, .minio = r.clients.minio()});
    features::upper::RegisterRegistryRows(g, {.store = store});
    features::upper::RegisterStatsRows(g, {.store = store});
    // max_sync_bytes was settled at the top of the function, default included, and goes to this
    // call and the next, so template media and uploads have the same ceiling.
    features::upper::RegisterTemplatesRows(
        g, {.store = store, .minio = r.clients.minio(), .max_media_bytes = max_sync_bytes});
    features::upper::RegisterUploadsRows(
        g, {.store = store, .minio = r.clients.minio(), .max_bytes = max_sync_bytes});
    // s.jurisdiction_trees goes to this feature alone; the upload service is the one that the
    // media area's upload rows use.
    features::upper::RegisterViewsRows(
        g, {.store = store, .upload = s.upload, .trees = s.jurisdiction_trees});
  }
}

}  // namespace orvella::server
