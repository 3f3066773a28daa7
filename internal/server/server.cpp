#include "internal/server/server.h"

#include <stdexcept>

#include "internal/bankpublish/worker.h"
#include "internal/health/health.h"
#include "internal/middleware/caller.h"
#include "internal/repository/identity/rbac.h"
#include "internal/server/handlers.h"
#include "internal/middleware/middleware.h"
#include "internal/migrate/migrate.h"
#include "internal/repository/core/store.h"
#include "internal/media/orchestrator.h"
#include "internal/recorder/recorder.h"
#include "internal/retention/recording_cleanup.h"
#include "internal/storage/clients.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/web.h"

namespace orvella::server {

Server::~Server() = default;  // the tasks stop first (declared last)

std::unique_ptr<Server> New(const config::Config& cfg) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);

  auto srv = std::unique_ptr<Server>(new Server());
  srv->cfg_ = &cfg;
  srv->clients_ = storage::Clients::New(deadline, cfg);
  storage::Clients& clients = *srv->clients_;

  web::ServerOptions options;
  try {
    std::string dir = ResolveMigrationsDir(cfg.migrations.dir);
    try {
      migrate::Up(deadline, clients.postgres(), dir);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("migrations: ") + e.what());
    }
    srv->store_ = std::make_unique<repository::Store>(repository::Store{clients.postgres()});
    try {
      repository::EnsureRBACSeed(*srv->store_, deadline);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("rbac seed: ") + e.what());
    }

    try {
      options.trusted_proxies = web::TrustedProxies(cfg.server.trusted_proxies);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("trusted proxies: ") + e.what());
    }
  } catch (...) {
    clients.Close();
    throw;
  }

  auto engine = std::make_shared<web::Router>();
  engine->OnPanic([](const web::Request& req, std::string_view what) {
    log::Error("request panic", {{"method", req.method}, {"path", req.path}, {"error", std::string(what)}});
  });
  // The domain's error types and their replies; a route-specific text stays with its handler.
  // A record that does not exist answers 404 "not found" whatever its kind; a route whose Part
  // names the kind ("user not found") catches it itself.
  engine->MapErrors([](const std::exception& e, web::Context& c) {
    if (dynamic_cast<const repository::NotFound*>(&e) == nullptr) return false;
    c.Error(404, "not found");
    return true;
  });
  engine->MapError<repository::PermissionDenied>(403);
  // No pool connection came free in time: the store is busy, not broken.
  engine->MapErrors([](const std::exception& e, web::Context& c) {
    if (dynamic_cast<const pg::PoolBusy*>(&e) == nullptr) return false;
    c.Error(503, "database busy");
    return true;
  });
  // The object store could not be reached: no client is told the store's own text.
  engine->MapErrors([](const std::exception& e, web::Context& c) {
    if (dynamic_cast<const s3::Unavailable*>(&e) == nullptr) return false;
    c.Error(503, "storage unavailable");
    return true;
  });
  // Everything else a route answers with its own 500 text, logged here once.
  engine->OnError([](const web::Context& c, const std::exception& cause) {
    const auth::Claims* caller = middleware::FindCaller(c);
    log::Error("request failed", {{"method", c.req().method},
                                  {"route", c.RoutePattern()},
                                  {"reply", c.FailText()},
                                  {"caller", caller ? caller->username : std::string()},
                                  {"caller_id", caller ? caller->user_id : 0},
                                  {"error", pg::ErrorMessage(cause)}});
  });
  engine->Use(middleware::SecureHeaders());
  engine->Use(middleware::CORS());
  srv->setup_state_ = std::make_unique<repository::SetupState>(*srv->store_);
  engine->Use(middleware::SetupRequired(*srv->setup_state_));

  repository::Store& store = *srv->store_;
  srv->handlers_ = std::make_unique<Handlers>();
  Handlers& h = *srv->handlers_;
  h.health.clients = &clients;
  h.health.mode = cfg.mode;
  h.health.public_url = cfg.server.public_url;
  h.auth.cfg = &cfg;
  h.auth.store = &store;
  h.auth.setup_state = srv->setup_state_.get();
  h.users.store = &store;
  h.users.initial_password = cfg.auth.initial_password;
  h.rbac.store = &store;
  h.workspace.store = &store;
  h.setup.cfg = &cfg;
  h.setup.store = &store;
  h.setup.setup_state = srv->setup_state_.get();
  h.org.store = &store;
  h.org.minio = &clients.minio();
  h.org.rewrite_url = [&clients](const std::string& url) { return clients.RewritePresignedURL(url); };
  h.school_grades.store = &store;
  h.stats.store = &store;
  h.subjects.store = &store;
  h.students.cfg = &cfg;
  h.students.store = &store;
  h.students.setup_state = srv->setup_state_.get();
  h.student_learning = std::make_unique<studentauthhandler::StoreLearningViews>(store);
  h.students.learning = h.student_learning.get();
  h.student_wrong_questions = std::make_unique<studentauthhandler::StoreWrongQuestionBook>(store);
  h.students.wrong_questions = h.student_wrong_questions.get();
  // Terminal presence lives 60 seconds after each mark.
  h.lab_online = std::make_unique<online::Tracker>(clients.redis(), std::chrono::seconds(60));
  h.device_online = std::make_unique<online::Tracker>(clients.redis(), std::chrono::seconds(60));
  h.labs.store = &store;
  h.labs.online = h.lab_online.get();
  // The media server's client and the stream orchestrator: the health check, the lab and
  // terminal handlers and the media rows use it.
  h.media_gateway = std::make_unique<media::Gateway>(cfg.media.go2rtc_api, cfg.media.go2rtc_public,
                                                     cfg.media.enabled);
  h.orchestrator = std::make_unique<media::Orchestrator>(h.media_gateway.get(), &store,
                                                         cfg.media.terminal_stream);
  h.media_services = std::make_unique<MediaServices>(*h.orchestrator, cfg.media.terminal_stream);
  h.health.media = h.media_services.get();
  h.labs.media = h.media_services.get();
  h.push_hub = std::make_unique<push::Hub>();
  h.push_notifier =
      std::make_unique<push::Notifier>(h.push_hub.get(), &store, h.media_services.get());
  h.device_push = std::make_unique<DevicePushNotifier>(h.push_notifier.get());
  h.labs.push = h.device_push.get();
  h.push.hub = h.push_hub.get();
  h.push.store = &store;
  h.push.online = h.device_online.get();
  h.devices.store = &store;
  h.devices.media = h.media_services.get();
  h.devices.push = h.device_push.get();
  h.equipment.store = &store;
  h.devices.online = h.device_online.get();
  h.devices.cfg = &cfg;
  h.devices.minio = &clients.minio();
  h.experiment_media = std::make_unique<experimentmedia::Service>(
      &clients.minio(), store,
      [&clients](const std::string& url) { return clients.RewritePresignedURL(url); });
  h.experiments.store = &store;
  h.experiments.media = h.experiment_media.get();
  h.student_experiment_media =
      std::make_unique<studentauthhandler::ServiceExperimentMedia>(store, *h.experiment_media);
  h.students.media = h.student_experiment_media.get();
  h.device_experiment_media =
      std::make_unique<devicehandler::ServiceExperimentMedia>(store, *h.experiment_media);
  h.devices.exp_media = h.device_experiment_media.get();
  h.node_sync = std::make_unique<nodesync::Service>(cfg, store, &clients.minio());
  h.sync.sync = h.node_sync.get();
  h.upper.store = &store;
  h.upper.minio = &clients.minio();
  h.upper.max_media_bytes = cfg.sync.max_recording_bytes > 0 ? cfg.sync.max_recording_bytes
                                                             : nodesync::kDefaultMaxSyncBytes;

  // Terminal uploads: one service for the upload routes, the terminal payload's upload policy
  // and the student portal's download addresses.
  h.upload_records = std::make_unique<upload::StoreRecords>(store);
  h.upload = std::make_unique<upload::Service>(
      &clients.minio(), h.upload_records.get(),
      [&clients](const std::string& url) { return clients.RewritePresignedURL(url); },
      cfg.upload.max_concurrent, cfg.upload.global_max_concurrent, cfg.upload.priority_roles,
      upload::DeriveFFprobePath(cfg.media.recording.ffmpeg_path));
  h.device_upload = std::make_unique<DeviceUploadService>(*h.upload);
  h.devices.upload = h.device_upload.get();
  h.student_downloads = std::make_unique<UploadDownloadSigner>(*h.upload);
  h.students.upload = h.student_downloads.get();
  h.upload_submissions = std::make_unique<UploadSubmissions>(*h.upload_records);
  h.uploads.upload = h.upload.get();
  h.uploads.store = &store;
  h.uploads.submissions = h.upload_submissions.get();
  h.upload_recordings = std::make_unique<uploadhandler::StoreRecordings>(store);
  h.uploads.recordings = h.upload_recordings.get();

  // One recorder of camera streams. It reads the streams under the names the orchestrator gives
  // them (TerminalStreamConfig::AlwaysOn). Recordings a previous process left open are failed at once.
  srv->recorder_ = std::make_unique<recorder::Recorder>(
      &store, &clients.minio(), cfg.media.terminal_stream.AlwaysOn(), cfg.media.recording);
  srv->recorder_->RecoverInterrupted();
  h.device_recorder = std::make_unique<DeviceRecorder>(*srv->recorder_);
  h.devices.recorder = h.device_recorder.get();
  h.uploads.recorder = h.device_recorder.get();

  // The teacher console's lesson API.
  h.lesson_online = std::make_unique<online::Tracker>(clients.redis(), std::chrono::seconds(60));
  h.lessons.store = &store;
  h.lessons.online = h.lesson_online.get();
  h.lesson_presigner = std::make_unique<LessonPresigner>(*h.upload);
  h.lessons.upload = h.lesson_presigner.get();
  h.lesson_push = std::make_unique<LessonNotifier>(*h.push_notifier);
  h.lessons.push = h.lesson_push.get();
  h.lesson_media = std::make_unique<LessonMedia>(*h.orchestrator);
  h.lessons.media = h.lesson_media.get();
  h.lesson_recorder = std::make_unique<LessonRecorder>(*srv->recorder_);
  h.lessons.recorder = h.lesson_recorder.get();
  // Lesson file dispatch: uploads into "videos", links through the public host.
  h.dispatch_media = std::make_unique<filedispatchmedia::Service>(
      &clients.minio(), store,
      [&clients](const std::string& url) { return clients.RewritePresignedURL(url); });
  h.lesson_dispatch_media = std::make_unique<LessonDispatchMedia>(*h.dispatch_media);
  h.lessons.dispatch_media = h.lesson_dispatch_media.get();
  h.lesson_plan_media = std::make_unique<lessonplanmedia::Service>(
      &clients.minio(), store, h.experiment_media.get(),
      [&clients](const std::string& url) { return clients.RewritePresignedURL(url); });
  h.lesson_plan_view = std::make_unique<LessonPlanMediaAdapter>(store, *h.lesson_plan_media);
  h.lessons.plan_media = h.lesson_plan_view.get();
  h.device_lesson_plan_view = std::make_unique<DeviceLessonPlanMedia>(*h.lesson_plan_media);
  h.devices.plan_media = h.device_lesson_plan_view.get();
  // Question item pictures: fresh download URLs whenever an item body leaves the server.
  h.question_media = std::make_unique<questionbankmedia::Service>(
      &clients.minio(),
      [&clients](const std::string& url) { return clients.RewritePresignedURL(url); });
  h.lesson_question_media = std::make_unique<LessonQuestionMedia>(*h.question_media);
  h.lessons.question_media = h.lesson_question_media.get();
  h.device_question_media = std::make_unique<DeviceQuestionMedia>(*h.question_media);
  h.devices.qb_media = h.device_question_media.get();
  h.device_exam_papers = std::make_unique<DeviceExamPapers>(store);
  h.devices.exam_papers = h.device_exam_papers.get();
  h.device_pool_draw = std::make_unique<DevicePoolDraw>(store);
  h.devices.pool_draw = h.device_pool_draw.get();
  h.question_banks.store = &store;
  h.question_banks.media = h.question_media.get();
  h.question_pool.store = &store;
  h.question_pool.media = h.question_media.get();
  h.lesson_media_service = lessonmedia::NewService(
      &clients.minio(), &store,
      [&clients](const std::string& url) { return clients.RewritePresignedURL(url); });
  h.lesson_media_objects = std::make_unique<LessonMediaObjects>(*h.lesson_media_service);
  h.lessons.lesson_media = h.lesson_media_objects.get();
  h.compose.store = &store;
  h.lesson_experiment_media = std::make_unique<LessonExperimentMedia>(store, *h.experiment_media);
  h.lessons.experiment_media = h.lesson_experiment_media.get();

  RegisterRoutes(*engine, Routes{cfg, store, clients, h});
  srv->engine_ = engine;

  options.addr = cfg.server.addr;
  options.io_threads = static_cast<int>(cfg.server.io_threads);
  options.worker_threads = static_cast<int>(cfg.server.worker_threads);
  options.header_timeout = std::chrono::seconds(10);
  options.read_timeout = std::chrono::seconds(30);
  options.body_limit = static_cast<uint64_t>(cfg.server.body_limit_mb) << 20;
  srv->http_ = std::make_unique<web::Server>(options, engine);

  // Completed recordings older than media.recording.retention_days go, object and row, once at
  // start and then every cleanup_interval_hours.
  srv->recording_cleanup_ = std::make_unique<retention::RecordingCleanup>();
  srv->recording_cleanup_->store = &store;
  srv->recording_cleanup_->minio = &clients.minio();
  srv->recording_cleanup_->bucket = cfg.media.recording.bucket;
  srv->recording_cleanup_->retention_days = cfg.media.recording.retention_days;
  srv->recording_cleanup_task_ = retention::StartRecordingCleanup(
      srv->recording_cleanup_.get(), std::chrono::hours(cfg.media.recording.cleanup_interval_hours));
  // Always on: the media server's seat streams are kept in line with the cameras, a pass at once
  // and then every media.terminal_stream.ingest_reconcile_sec (at least 30 s).
  h.orchestrator->StartIngestReconciler();
  // Draft question banks whose publish time has passed are enabled once a minute, in both modes.
  srv->bank_publish_task_ = bankpublish::Start(bankpublish::Worker{&store}, bankpublish::kDefaultInterval);
  return srv;
}

void Server::Run() {
  health::CheckMap checks = clients_->Ping();
  log::Info("storage ready", {{"summary", health::Summary(checks)}});
  log::Info("server listening", {{"addr", cfg_->server.addr}, {"mode", cfg_->mode}});
  http_->ListenAndServe();
}

uint16_t Server::Port() const { return http_->Port(); }

void Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  bool finished = http_->Shutdown(deadline);
  if (handlers_ && handlers_->orchestrator) handlers_->orchestrator->StopIngestReconciler();
  if (recorder_) recorder_->Shutdown();
  if (recording_cleanup_task_) recording_cleanup_task_->Stop();
  if (bank_publish_task_) bank_publish_task_->Stop();
  clients_->Close();
  if (!finished) throw std::runtime_error("context deadline exceeded");
}

}  // namespace orvella::server
