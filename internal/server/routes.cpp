// The route table: the guard groups by name, then the modules of the running mode, each made once
// from the services with designated initialisers (a service left out does not compile) and bound
// to its rows. The rows themselves sit in one source file per block (routes_*.cpp).
#include "internal/server/routes.h"

#include "internal/adminstatic/adminstatic.h"
#include "internal/features/core/health/health.h"
#include "internal/features/identity/login/login.h"
#include "internal/features/identity/rolegroups/rolegroups.h"
#include "internal/features/identity/users/users.h"
#include "internal/features/identity/workspace/workspace.h"
#include "internal/features/screens/desktopcontrols/desktopcontrols.h"
#include "internal/features/screens/liveshare/liveshare.h"
#include "internal/features/sync/templates/templates.h"
#include "internal/features/upper/templates/templates.h"
#include "internal/features/screens/teacherscreen/teacherscreen.h"
#include "internal/features/screens/teachingassets/teachingassets.h"
#include "internal/features/examday/answersheets/answersheets.h"
#include "internal/features/examday/controls/controls.h"
#include "internal/features/lessons/plansection/plansection.h"
#include "internal/features/lessons/report/report.h"
#include "internal/features/lessons/review/review.h"
#include "internal/features/lessons/seatflags/seatflags.h"
#include "internal/features/lessons/sessionlookups/sessionlookups.h"
#include "internal/features/lessons/sessions/sessions.h"
#include "internal/features/lessons/sessionviews/sessionviews.h"
#include "internal/features/classroom/teachinggroups/teachinggroups.h"
#include "internal/features/screens/whiteboard/whiteboard.h"
#include "internal/features/examresults/wrongbook/wrongbook.h"
#include "internal/features/classroom/classquiz/classquiz.h"
#include "internal/features/classroom/interaction/interaction.h"
#include "internal/features/classroom/peerreview/peerreview.h"
#include "internal/features/classroom/reviewbroadcast/reviewbroadcast.h"
#include "internal/features/filedispatch/filedispatch.h"
#include "internal/features/classroom/practice/practice.h"
#include "internal/features/classroom/practicepapers/practicepapers.h"
#include "internal/features/lessons/stepevents/stepevents.h"
#include "internal/features/terminalcatalogue/terminalcatalogue.h"
#include "internal/features/terminalmedia/terminalmedia.h"
#include "internal/middleware/access.h"
#include "internal/middleware/middleware.h"
#include "internal/middleware/role.h"
#include "internal/middleware/terminal.h"
#include "internal/setup/setup.h"
#include "internal/storage/clients.h"

namespace orvella::server {

std::vector<web::Handler> TokenChain(const Root& r) {
  return {middleware::JWTAuth(r.cfg.auth.jwt_secret), middleware::LoadUserAccess(r.store),
          middleware::RequirePasswordChanged(r.store)};
}

middleware::RouteGroups MakeRouteGroups(web::Router& router, const Root& r) {
  using middleware::RefusalForm;
  using middleware::RequireRoles;
  using middleware::RequireTerminal;
  web::Group engine = router.Root();
  web::Group pub = engine.Sub("/api/v1");
  web::Group authed = pub.Sub("", TokenChain(r));
  return middleware::RouteGroups{
      .engine = engine,
      .pub = pub,
      .authed = authed,
      .terminal = pub.Sub("", {RequireTerminal(r.store, RefusalForm::kUsual)}),
      .terminal_strict = pub.Sub("", {RequireTerminal(r.store, RefusalForm::kStrict)}),
      .terminal_token = pub.Sub("", {RequireTerminal(r.store, RefusalForm::kToken)}),
      .terminal_upload = pub.Sub("", {RequireTerminal(r.store, RefusalForm::kUpload)}),
      .terminal_open = pub,
      .student = authed.Sub("", {middleware::RequireStudent()}),
      .staff = authed.Sub("", {middleware::RequireStaff()}),
      .lesson_readers = authed.Sub("", {middleware::RequireLessonRead()}),
      .exam_people = authed.Sub("", {RequireRoles({"admin", "teacher", "exam_staff", "draw_staff",
                                                    "proctor", "grader"})}),
      .lesson_reviewers = authed.Sub("", {middleware::RequireLessonReview()}),
      .experiment_readers = authed.Sub("", {middleware::RequireExperimentRead()}),
      .question_readers =
          authed.Sub("", {RequireRoles({"admin", "teacher", "exam_staff", "grader"})}),
      .catalogue_readers = authed.Sub("", {RequireRoles({"admin", "teacher", "viewer"})}),
      .teachers = authed.Sub("", {middleware::RequireTeacher()}),
      .exam_staff = authed.Sub("", {middleware::RequireExamStaff()}),
      .draw_staff = authed.Sub("", {middleware::RequireDrawStaff()}),
      .checkin_staff =
          authed.Sub("", {RequireRoles({"admin", "exam_staff", "draw_staff", "proctor"})}),
      .graders = authed.Sub("", {middleware::RequireGraderRole()}),
      .proctors = authed.Sub("", {middleware::RequireProctorRole()}),
      .exam_managers = authed.Sub("", {middleware::RequireExamManager()}),
      .teaching_staff = authed.Sub("", {RequireRoles({"admin", "teacher"})}),
      .upper_viewers = authed.Sub("", {middleware::RequireUpperViewer()}),
      .admin = authed.Sub("", {middleware::RequireAdmin()}),
  };
}

void RegisterRoutes(web::Router& router, const Root& r) {
  const config::Config& cfg = r.cfg;
  repository::Store& store = r.store;
  Services& s = r.services;
  middleware::RouteGroups g = MakeRouteGroups(router, r);

  // ---- Modules of both modes
  const auto org = Make(orghandler::Handler{
      .store = store, .minio = r.clients.minio(), .rewrite_url = r.public_url});
  const auto experiments =
      Make(experimenthandler::Handler{.store = store, .media = s.experiment_media});
  const auto uploads = Make(uploadhandler::Handler{.upload = s.upload,
                                                   .store = store,
                                                   .recorder = s.recorder,
                                                   .sync = s.sync_reports,
                                                   .ai_grading = s.ai_grading,
                                                   .omr = s.answer_cards,
                                                   .learning = s.learning});
  const auto devices = Make(devicehandler::Handler{.store = store,
                                                   .online = s.online,
                                                   .sync = s.sync_reports,
                                                   .exp_media = s.experiment_media,
                                                   .plan_media = s.lesson_plan_media,
                                                   .media = s.streams,
                                                   .upload = s.upload,
                                                   .cfg = cfg,
                                                   .push = s.push,
                                                   .minio = r.clients.minio(),
                                                   .qb_media = s.question_media,
                                                   .candidate_media = s.candidate_photos,
                                                   .exam_timer = s.exam_timer,
                                                   .exam_papers = s.exam_papers,
                                                   .pool_draw = s.pool_draw,
                                                   .teacher_check = s.teacher_check,
                                                   .face = s.face_verify,
                                                   .seat_login_limit = s.seat_login_limit});
  features::core::RegisterHealthRows(g, {.clients = r.clients,
                                          .mode = cfg.mode,
                                          .public_url = cfg.server.public_url,
                                          .media = s.streams});
  setup::RegisterStatic(g.engine, !cfg.server.admin_static.empty());
  adminstatic::Register(g.engine, cfg.server.admin_static);
  setup::Register(g.pub,
                  Make(setup::Handler{.cfg = cfg, .store = store, .setup_state = r.setup_state}));
  RegisterMediaRows(g, r);
  RegisterUploadRows(g, uploads);
  features::identity::RegisterLoginRows(
      g, {.cfg = cfg, .store = store, .setup_state = r.setup_state});
  features::identity::RegisterWorkspaceRows(g, {.store = store});
  features::classroom::RegisterPracticePapersRows(g, {.store = store,
                                                      .question_media = s.question_media,
                                                      .pool_draw = s.pool_draw,
                                                      .teacher_check = s.teacher_check});
  features::identity::RegisterRoleGroupsRows(g, {.store = store});
  features::identity::RegisterUsersRows(
      g, {.store = store, .initial_password = cfg.auth.initial_password});
  features::sync::RegisterTemplatesRows(g, {.store = store, .sync = s.node_sync});
  const auto science =
      Make(sciencehandler::Handler{.store = store, .media = s.science_media});
  RegisterSciencePublicRows(g, science);
  const auto exams = Make(examhandler::Handler{
      .store = store, .photos = s.candidate_photos,
      .csv_max_bytes = static_cast<std::size_t>(cfg.upload.csv_max_bytes),
      .online = s.online, .streams = s.streams, .recordings = s.recorder,
      .sync = s.sync_reports, .live_grading = s.live_grading,
      .ai_grading = s.ai_grading, .upload = s.upload, .question_media = s.question_media});

  if (cfg.mode == "upper") {
    RegisterUpperOrgRows(g, org);
    RegisterUpperExperimentRows(g, experiments);
    features::upper::RegisterTemplatesRows(
        g, {.store = store,
            .minio = r.clients.minio(),
            .max_media_bytes = cfg.sync.max_recording_bytes > 0 ? cfg.sync.max_recording_bytes
                                                                : nodesync::kDefaultMaxSyncBytes});
    RegisterUpperLearningDashboardRows(g, org);
    RegisterUpperExamTaskRows(g, exams);
    RegisterUpperLearningRollupRows(
        g, org,
        Make(orghandler::LearningPullHandler{.store = store, .seal_secret = cfg.auth.jwt_secret}));
    return;
  }

  // ---- Modules of a school
  const auto school_grades = Make(schoolgradehandler::Handler{.store = store});
  const auto stats = Make(statshandler::Handler{.store = store});
  const auto subjects = Make(subjecthandler::Handler{.store = store});
  const auto students = Make(
      studentauthhandler::Handler{.cfg = cfg,
                                  .store = store,
                                  .setup_state = r.setup_state,
                                  .media = s.experiment_media,
                                  .upload = s.upload,
                                  .qb_media = s.question_media,
                                  .learning = s.student_learning,
                                  .wrong_questions = s.student_wrong_questions});
  const auto labs = Make(labhandler::Handler{
      .store = store, .online = s.online, .media = s.streams, .push = s.push});
  const auto push =
      Make(push::Handler{.hub = s.push_hub, .push = s.push, .store = store, .online = s.online});
  const auto equipment = Make(equipmenthandler::Handler{.store = store});
  const auto question_banks =
      Make(questionbankhandler::Handler{.store = store, .media = s.question_media});
  const auto question_pool =
      Make(questionpoolhandler::Handler{.store = store, .media = s.question_media});
  const auto compose = Make(composehandler::Handler{.store = store});
  const auto bundles = Make(bundlehandler::Handler{.store = store});
  const auto curriculum = Make(curriculumhandler::Handler{.store = store});
  RegisterSchoolOrgRows(g, org);
  RegisterAssignRows(g, org);
  RegisterLearningRows(g, org);
  RegisterLearningDashboardRows(g, org);
  RegisterLearningRemediationRows(g, org);
  RegisterLearningLRSRows(
      g, Make(orghandler::LearningLRSHandler{.store = store, .lrs = s.learning_lrs}));
  RegisterLearningRollupRows(
      g, org,
      Make(orghandler::LearningPullHandler{.store = store, .seal_secret = cfg.auth.jwt_secret}));
  RegisterStagesRows(g, school_grades, stats);
  RegisterLearningCarryOverRows(g, stats);
  RegisterSubjectRows(g, subjects);
  RegisterExamTaskRows(g, exams);
  RegisterAIGradingRows(g, exams);
  RegisterGradeRows(g, exams);
  RegisterOmrReviewRows(g, exams);
  RegisterGradingRows(
      g, Make(examhandler::GradingHandler{.store = store, .learning = s.learning}));
  RegisterExamAnalyticsRows(g, exams);
  RegisterExamScoreRows(g, exams);
  RegisterGradingRoomRows(
      g, Make(examhandler::GradingHandler{.store = store, .learning = s.learning}));
  RegisterExamWrongBookRows(g, exams);
  RegisterBundleRows(g, bundles);
  RegisterCurriculumRows(g, curriculum);
  RegisterStudentRows(g, students);
  RegisterLabRows(g, labs);
  RegisterDeviceRows(g, devices);
  RegisterDeviceExamRows(g, devices);
  features::RegisterTerminalMediaRows(g, {.store = store,
                                          .minio = r.clients.minio(),
                                          .media = s.streams,
                                          .push = s.push,
                                          .recorder = s.recorder,
                                          .cfg = cfg,
                                          .teacher_check = s.teacher_check});
  features::RegisterTerminalCatalogueRows(
      g, {.store = store, .exp_media = s.experiment_media, .teacher_check = s.teacher_check});
  RegisterPushRows(g, push);
  RegisterSchoolMediaRows(g, r);
  RegisterExperimentRows(g, equipment, experiments);
  features::lessons::RegisterSessionsRows(g, {.store = store,
                                              .media = s.streams,
                                              .recorder = s.recorder,
                                              .push = s.push,
                                              .sync = s.sync_reports,
                                              .exam_timer = s.exam_timer,
                                              .plan_media = s.lesson_plan_media});
  features::lessons::RegisterSessionViewsRows(
      g, {.store = store, .online = s.online, .upload = s.upload, .media = s.streams});
  features::lessons::RegisterSeatFlagsRows(g, {.store = store});
  features::lessons::RegisterReviewRows(g, {.store = store, .upload = s.upload});
  features::lessons::RegisterSessionLookupsRows(
      g, {.store = store, .question_media = s.question_media});
  features::screens::RegisterLiveShareRows(g, {.store = store,
                                               .media = s.streams,
                                               .push = s.push,
                                               .upload = s.upload,
                                               .plan_media = s.lesson_plan_media,
                                               .experiment_media = s.experiment_media});
  features::screens::RegisterTeacherScreenRows(g, {.store = store,
                                                   .media = s.streams,
                                                   .push = s.push,
                                                   .recorder = s.recorder,
                                                   .lesson_media = s.lesson_media,
                                                   .plan_media = s.lesson_plan_media,
                                                   .experiment_media = s.experiment_media});
  features::screens::RegisterDesktopControlsRows(
      g, {.store = store, .push = s.push, .upload = s.upload, .minio = r.clients.minio()});
  features::screens::RegisterTeachingAssetsRows(
      g, {.store = store, .lesson_media = s.lesson_media});
  features::examday::RegisterControlsRows(g, {.store = store,
                                             .media = s.streams,
                                             .recorder = s.recorder,
                                             .push = s.push,
                                             .sync = s.sync_reports,
                                             .exam_timer = s.exam_timer,
                                             .plan_media = s.lesson_plan_media});
  features::examday::RegisterAnswerSheetsRows(g, {.store = store,
                                                 .push = s.push,
                                                 .upload = s.upload,
                                                 .question_media = s.question_media,
                                                 .exam_papers = s.exam_papers,
                                                 .exam_timer = s.exam_timer,
                                                 .wrong_book = s.wrong_book});
  features::examresults::RegisterWrongBookRows(
      g, {.store = store, .question_media = s.question_media});
  features::lessons::RegisterPlanSectionRows(g, {.store = store,
                                                 .push = s.push,
                                                 .plan_media = s.lesson_plan_media,
                                                 .media = s.streams,
                                                 .experiment_media = s.experiment_media});
  features::lessons::RegisterReportRows(g, {.store = store, .online = s.online});
  features::classroom::RegisterTeachingGroupsRows(g, {.store = store,
                                                       .push = s.push,
                                                       .media = s.streams,
                                                       .lesson_media = s.lesson_media});
  features::screens::RegisterWhiteboardRows(g, {.store = store, .push = s.push});
  features::classroom::RegisterInteractionRows(g, {.store = store, .push = s.push});
  features::classroom::RegisterClassQuizRows(
      g, {.store = store, .push = s.push, .learning = s.learning});
  features::classroom::RegisterPeerReviewRows(
      g, {.store = store, .push = s.push, .upload = s.upload});
  features::classroom::RegisterReviewBroadcastRows(
      g, {.store = store, .push = s.push, .upload = s.upload});
  features::RegisterFileDispatchRows(g, {.store = store,
                                        .online = s.online,
                                        .push = s.push,
                                        .media = s.dispatch_media,
                                        .upload = s.upload});
  features::classroom::RegisterPracticeRows(g, {.store = store, .push = s.push});
  features::lessons::RegisterStepEventsRows(g, {.store = store});
  RegisterQuestionBankRows(g, question_banks);
  RegisterQuestionBankExchangeRows(g, question_banks);
  RegisterQuestionPoolRows(g, question_pool, question_banks);
  RegisterComposeRows(g, compose);
  RegisterScienceRows(g, science);
  RegisterScenarioRows(
      g, {.assessment = Make(assessmenthandler::Handler{.store = store}),
          .process_eval = Make(processevalhandler::Handler{.store = store}),
          .material = Make(materialhandler::Handler{.store = store}),
          .scenarios = Make(scenariohandler::Handler{.store = store}),
          .questions = Make(scenarioquestionhandler::Handler{.store = store})});
  RegisterLessonPlanApiRows(
      g, Make(lessonplanhandler::Handler{.store = store, .media = s.lesson_plan_media}));
  RegisterReviewTemplateRows(g, Make(reviewtemplatehandler::Handler{.store = store}));
}

}  // namespace orvella::server
