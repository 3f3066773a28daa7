// The route table: the guard groups by name, then the modules of the running mode, each made once
// from the services with designated initialisers (a service left out does not compile) and bound
// to its rows. The rows themselves sit in one source file per block (routes_*.cpp).
#include "internal/server/routes.h"

#include "internal/features/liveshare/liveshare.h"
#include "internal/features/teacherscreen/teacherscreen.h"
#include "internal/features/teachingassets/teachingassets.h"
#include "internal/features/answersheets/answersheets.h"
#include "internal/features/examcontrols/examcontrols.h"
#include "internal/features/examday/admission/admission.h"
#include "internal/features/examday/checkin/checkin.h"
#include "internal/features/examday/confirm/confirm.h"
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
#include "internal/features/examresults/wrongquestions/wrongquestions.h"
#include "internal/features/grading/aiscoring/aiscoring.h"
#include "internal/features/grading/answercards/answercards.h"
#include "internal/features/grading/disputes/disputes.h"
#include "internal/features/grading/grades/grades.h"
#include "internal/features/grading/room/room.h"
#include "internal/features/grading/rounds/rounds.h"
#include "internal/features/grading/staff/staff.h"
#include "internal/features/lessonplan/lessonplan.h"
#include "internal/features/lessonreport/lessonreport.h"
#include "internal/features/teachinggroups/teachinggroups.h"
#include "internal/features/whiteboard/whiteboard.h"
#include "internal/features/wrongbook/wrongbook.h"
#include "internal/features/classquiz/classquiz.h"
#include "internal/features/interaction/interaction.h"
#include "internal/features/peerreview/peerreview.h"
#include "internal/features/reviewbroadcast/reviewbroadcast.h"
#include "internal/features/filedispatch/filedispatch.h"
#include "internal/features/practice/practice.h"
#include "internal/features/stepevents/stepevents.h"
#include "internal/features/terminalcatalogue/terminalcatalogue.h"
#include "internal/features/terminalmedia/terminalmedia.h"
#include "internal/middleware/access.h"
#include "internal/middleware/middleware.h"
#include "internal/middleware/role.h"
#include "internal/middleware/terminal.h"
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
  const auto health = Make(health::Handler{.clients = r.clients,
                                           .mode = cfg.mode,
                                           .public_url = cfg.server.public_url,
                                           .media = s.streams});
  const auto setup = Make(setup::Handler{.cfg = cfg, .store = store, .setup_state = r.setup_state});
  const auto auth =
      Make(authhandler::Handler{.cfg = cfg, .store = store, .setup_state = r.setup_state});
  const auto workspace = Make(workspacehandler::Handler{.store = store});
  const auto rbac = Make(rbachandler::Handler{.store = store});
  const auto users =
      Make(userhandler::Handler{.store = store, .initial_password = cfg.auth.initial_password});
  const auto org = Make(orghandler::Handler{
      .store = store, .minio = r.clients.minio(), .rewrite_url = r.public_url});
  const auto experiments =
      Make(experimenthandler::Handler{.store = store, .media = s.experiment_media});
  const auto upper = Make(upperhandler::Handler{
      .store = store,
      .minio = r.clients.minio(),
      .max_media_bytes = cfg.sync.max_recording_bytes > 0 ? cfg.sync.max_recording_bytes
                                                          : nodesync::kDefaultMaxSyncBytes});
  const auto sync = Make(synchandler::Handler{.sync = s.node_sync});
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
  RegisterCoreRows(g, r, health, setup);
  RegisterMediaRows(g, r);
  RegisterUploadRows(g, uploads);
  RegisterIdentityRows(g, auth, workspace);
  features::RegisterPracticePaperRows(g, {.store = store,
                                          .push = s.push,
                                          .question_media = s.question_media,
                                          .pool_draw = s.pool_draw,
                                          .teacher_check = s.teacher_check});
  RegisterIdentityAdminRows(g, rbac, users);
  RegisterSyncRows(g, upper, sync);
  const auto science =
      Make(sciencehandler::Handler{.store = store, .media = s.science_media});
  RegisterSciencePublicRows(g, science);
  const auto csv_max_bytes = static_cast<std::size_t>(cfg.upload.csv_max_bytes);

  if (cfg.mode == "upper") {
    RegisterUpperOrgRows(g, org);
    RegisterUpperExperimentRows(g, experiments);
    RegisterUpperSyncRows(g, upper);
    RegisterUpperLearningDashboardRows(g, org);
    features::examplanning::RegisterUpperTasksRows(g, {.store = store});
    features::examplanning::RegisterUpperPapersRows(g, {.store = store});
    features::examplanning::RegisterUpperCandidatesRows(
        g, {.store = store, .photos = s.candidate_photos, .csv_max_bytes = csv_max_bytes});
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
  const auto lessons = Make(lessonhandler::Handler{.store = store,
                                                   .online = s.online,
                                                   .upload = s.upload,
                                                   .media = s.streams,
                                                   .recorder = s.recorder,
                                                   .push = s.push,
                                                   .sync = s.sync_reports,
                                                   .exam_timer = s.exam_timer,
                                                   .plan_media = s.lesson_plan_media,
                                                   .question_media = s.question_media,
                                                   .lesson_media = s.lesson_media,
                                                   .experiment_media = s.experiment_media});
  const auto question_banks =
      Make(questionbankhandler::Handler{.store = store, .media = s.question_media});
  const auto question_pool =
      Make(questionpoolhandler::Handler{.store = store, .media = s.question_media});
  const auto compose = Make(composehandler::Handler{.store = store});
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
  features::examplanning::RegisterTasksRows(g, {.store = store});
  features::examplanning::RegisterStaffRows(g, {.store = store});
  features::examplanning::RegisterSeatPlansRows(g,
                                                {.store = store, .csv_max_bytes = csv_max_bytes});
  features::examplanning::RegisterPapersRows(g, {.store = store});
  features::examplanning::RegisterSchedulesRows(g,
                                                {.store = store, .csv_max_bytes = csv_max_bytes});
  features::examplanning::RegisterSlotsRows(g, {.store = store, .csv_max_bytes = csv_max_bytes});
  features::examplanning::RegisterCandidatesRows(
      g, {.store = store, .photos = s.candidate_photos, .csv_max_bytes = csv_max_bytes});
  features::examday::RegisterConfirmRows(g, {.store = store, .sync = s.sync_reports});
  features::examday::RegisterAdmissionRows(g, {.store = store});
  features::examday::RegisterSupervisionRows(
      g, {.store = store, .online = s.online, .streams = s.streams});
  features::examday::RegisterDrawRows(g, {.store = store});
  features::examday::RegisterVerifyRows(g, {.store = store});
  features::examday::RegisterCheckinRows(
      g, {.store = store, .streams = s.streams, .recordings = s.recorder});
  features::examday::RegisterProctorRoomRows(g, {.store = store,
                                                 .photos = s.candidate_photos,
                                                 .online = s.online,
                                                 .streams = s.streams,
                                                 .recordings = s.recorder,
                                                 .live_grading = s.live_grading});
  features::grading::RegisterStaffRows(g, {.store = store});
  features::grading::RegisterRoundsRows(g, {.store = store, .learning = s.learning});
  features::grading::RegisterDisputesRows(g, {.store = store});
  features::grading::RegisterRoomRows(g, {.store = store});
  features::grading::RegisterGradesRows(g, {.store = store,
                                            .streams = s.streams,
                                            .upload = s.upload,
                                            .question_media = s.question_media});
  features::grading::RegisterAIScoringRows(g, {.store = store, .ai_grading = s.ai_grading});
  features::grading::RegisterAnswerCardsRows(g, {.store = store});
  features::examresults::RegisterAnalyticsRows(g, {.store = store, .sync = s.sync_reports});
  features::examresults::RegisterScoreReportRows(g, {.store = store});
  features::examresults::RegisterWrongQuestionsRows(
      g, {.store = store, .question_media = s.question_media});
  features::examplanning::RegisterBundlesRows(g, {.store = store});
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
  RegisterLessonRows(g, lessons);
  features::RegisterLiveShareRows(g, {.store = store,
                                      .media = s.streams,
                                      .push = s.push,
                                      .upload = s.upload,
                                      .plan_media = s.lesson_plan_media,
                                      .experiment_media = s.experiment_media});
  features::RegisterTeacherScreenRows(g, {.store = store,
                                          .media = s.streams,
                                          .push = s.push,
                                          .recorder = s.recorder,
                                          .upload = s.upload,
                                          .lesson_media = s.lesson_media,
                                          .plan_media = s.lesson_plan_media,
                                          .experiment_media = s.experiment_media,
                                          .minio = r.clients.minio()});
  features::RegisterTeachingAssetsRows(g, {.store = store, .lesson_media = s.lesson_media});
  features::RegisterExamControlsRows(g, {.store = store,
                                         .media = s.streams,
                                         .recorder = s.recorder,
                                         .push = s.push,
                                         .sync = s.sync_reports,
                                         .exam_timer = s.exam_timer,
                                         .plan_media = s.lesson_plan_media});
  features::RegisterAnswerSheetsRows(g, {.store = store,
                                         .push = s.push,
                                         .upload = s.upload,
                                         .question_media = s.question_media,
                                         .exam_papers = s.exam_papers,
                                         .exam_timer = s.exam_timer,
                                         .wrong_book = s.wrong_book});
  features::RegisterWrongBookRows(g, {.store = store, .question_media = s.question_media});
  features::RegisterLessonPlanRows(g, {.store = store,
                                       .push = s.push,
                                       .plan_media = s.lesson_plan_media,
                                       .media = s.streams,
                                       .experiment_media = s.experiment_media});
  features::RegisterLessonReportRows(g, {.store = store, .online = s.online});
  features::RegisterTeachingGroupsRows(g, {.store = store,
                                            .push = s.push,
                                            .media = s.streams,
                                            .lesson_media = s.lesson_media});
  features::RegisterWhiteboardRows(g, {.store = store, .push = s.push});
  features::RegisterInteractionRows(g, {.store = store, .push = s.push});
  features::RegisterClassQuizRows(g, {.store = store, .push = s.push, .learning = s.learning});
  features::RegisterPeerReviewRows(g, {.store = store, .push = s.push, .upload = s.upload});
  features::RegisterReviewBroadcastRows(g, {.store = store, .push = s.push, .upload = s.upload});
  features::RegisterFileDispatchRows(g, {.store = store,
                                        .online = s.online,
                                        .push = s.push,
                                        .media = s.dispatch_media,
                                        .upload = s.upload});
  features::RegisterPracticeRows(g, {.store = store,
                                    .push = s.push,
                                    .question_media = s.question_media,
                                    .pool_draw = s.pool_draw,
                                    .teacher_check = s.teacher_check});
  features::RegisterStepEventRows(g, {.store = store});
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
