#include "internal/server/server.h"

#include <stdexcept>

#include "internal/middleware/errors.h"
#include "internal/middleware/middleware.h"
#include "internal/repository/core/store.h"
#include "internal/repository/identity/rbac.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/runtime/jobticker/ticker.h"
#include "internal/runtime/storage/clients.h"
#include "internal/server/migrate/migrate.h"
#include "internal/server/routes.h"
#include "internal/server/services.h"
#include "internal/services/exams/autostart/worker.h"
#include "internal/services/exams/scoresummaries/worker.h"
#include "internal/services/grading/aiscoring/worker.h"
#include "internal/services/grading/answercardworker/worker.h"
#include "internal/services/grading/labreportworker/worker.h"
#include "internal/services/ops/retention/recording_cleanup.h"
#include "internal/services/questionbanks/publishing/worker.h"
#include "internal/services/sync/cascadedown/worker.h"
#include "internal/services/sync/devicestats/worker.h"
#include "internal/services/sync/examprogress/worker.h"
#include "internal/services/sync/opssummary/worker.h"
#include "internal/services/sync/orgpull/worker.h"
#include "internal/services/sync/outbox/worker.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/web.h"

namespace orvella::server {

Server::~Server() {
  // Timer actions and worker ticks use the services: their threads end before anything goes.
  StopWorkers();
}  // then the tasks stop (declared last)

void Server::StopWorkers() {
  if (exam_start_task_) exam_start_task_->Stop();
  if (exam_start_clock_) exam_start_clock_->Shutdown();
  if (exam_timer_clock_) exam_timer_clock_->Shutdown();
  if (omr_task_) omr_task_->Stop();
  if (report_ocr_task_) report_ocr_task_->Stop();
  if (job_clock_) job_clock_->Shutdown();
  if (score_summary_task_) score_summary_task_->Stop();
  if (score_summary_clock_) score_summary_clock_->Shutdown();
  if (ai_grading_task_) ai_grading_task_->Stop();
  for (auto* task : {&sync_outbox_task_, &exam_progress_task_, &device_stats_task_,
                     &ops_summary_task_, &cascade_down_task_, &org_pull_task_}) {
    if (*task) (*task)->Stop();
  }
  // The sync service's own tasks (notifications and uploads) end with the workers.
  if (services_) services_->node_sync.Shutdown();
}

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
    log::Error("request panic",
               {{"method", req.method}, {"path", req.path}, {"error", std::string(what)}});
  });
  // Refusals by their kind, a busy or gone database 503, anything else the route's 500 text.
  middleware::AnswerErrors(*engine);
  // The object store could not be reached: no client is told the store's own text.
  engine->MapErrors([](const std::exception& e, web::Context& c) {
    if (dynamic_cast<const s3::Unavailable*>(&e) == nullptr) return false;
    c.Error(503, "storage unavailable");
    return true;
  });
  engine->Use(middleware::SecureHeaders());
  engine->Use(middleware::CORS());
  srv->setup_state_ = std::make_unique<repository::SetupState>(*srv->store_);
  engine->Use(middleware::SetupRequired(*srv->setup_state_));

  repository::Store& store = *srv->store_;
  // Presigned addresses leave the server with the object store's public host.
  const std::function<std::string(const std::string&)> public_url =
      [&clients](const std::string& url) { return clients.RewritePresignedURL(url); };
  s3::Client& minio = clients.minio();

  // ---- Services
  srv->exam_timer_clock_ = std::make_unique<jobticker::ThreadClock>();
  srv->services_ =
      std::make_unique<Services>(cfg, store, clients, public_url, *srv->exam_timer_clock_);
  Services& s = *srv->services_;
  // Recordings a previous process left open are failed at once.
  s.recorder.RecoverInterrupted();

  // ---- Modules
  RegisterRoutes(*engine, Root{cfg, store, *srv->setup_state_, clients, public_url, s});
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
  srv->recording_cleanup_task_ = retention::StartRecordingCleanup(
      retention::RecordingCleanup{.store = store,
                                  .minio = minio,
                                  .bucket = cfg.media.recording.bucket,
                                  .retention_days = cfg.media.recording.retention_days},
      std::chrono::hours(cfg.media.recording.cleanup_interval_hours));
  // Always on: the media server's seat streams are kept in line with the cameras, a pass at once
  // and then every media.terminal_stream.ingest_reconcile_sec (at least 30 s).
  s.streams.StartIngestReconciler();
  // Draft question banks whose publish time has passed are enabled once a minute, in both modes.
  srv->bank_publish_task_ =
      bankpublish::Start(bankpublish::Worker{.store = store}, bankpublish::kDefaultInterval);
  // Timed exams that were running when the server stopped are armed again (those whose time ran
  // out meanwhile are dealt with at once); pending exam sessions start at their slot's planned
  // start.
  s.exam_timer.ArmRunningSessions();
  srv->exam_start_clock_ = std::make_unique<jobticker::ThreadClock>();
  srv->exam_start_task_ = examscheduler::Start(
      examscheduler::Worker{.store = store,
                            .push = s.push,
                            .exam_timer = s.exam_timer,
                            .media = s.streams,
                            .recorder = s.recorder,
                            .sync = s.node_sync,
                            .batch = static_cast<int>(cfg.exam.auto_start_batch)},
      *srv->exam_start_clock_, std::chrono::seconds(cfg.exam.auto_start_interval_sec));
  // AI scoring jobs, one a tick every ai_grading.worker_interval_sec, in both modes, when enabled
  // with a base URL, on a thread of their own (a job may take many minutes).
  srv->ai_grading_task_ = aigradingworker::Start(
      aigradingworker::Worker{.store = store, .minio = minio, .cfg = cfg.ai_grading},
      std::chrono::seconds(cfg.ai_grading.worker_interval_sec));
  // The job queues: answer cards every omr.worker_interval_sec, lab-report scans every
  // report_ocr.interval_sec, each when switched on, in both modes.
  srv->job_clock_ = std::make_unique<jobticker::ThreadClock>();
  srv->omr_task_ = omranswerworker::Start(
      omranswerworker::Worker{
          .store = store, .presigner = s.upload, .wrong_book = s.wrong_book, .cfg = cfg.omr},
      *srv->job_clock_, std::chrono::seconds(cfg.omr.worker_interval_sec));
  srv->report_ocr_task_ = reportocrworker::Start(
      reportocrworker::Worker{.store = store, .minio = minio, .cfg = cfg.report_ocr},
      *srv->job_clock_, std::chrono::seconds(cfg.report_ocr.interval_sec));
  // Exam tasks marked for a refresh get their score summaries and cached analytics rebuilt, in
  // both modes.
  srv->score_summary_clock_ = std::make_unique<jobticker::ThreadClock>();
  srv->score_summary_task_ =
      summaryworker::Start(summaryworker::Worker{.store = store}, *srv->score_summary_clock_,
                           std::chrono::seconds(cfg.exam.score_summary_interval_sec));
  // Node synchronisation: the outbox, the exam heartbeat and the device figures on the
  // configured intervals, the operations summary and the pulls from the upper node; an upper
  // node also pulls its children from the maker's cloud.
  srv->sync_outbox_task_ = outboxworker::Start(
      outboxworker::Worker{.store = store, .sync = s.node_sync, .lrs = s.learning_lrs},
      std::chrono::seconds(cfg.sync.outbox_interval_sec));
  srv->exam_progress_task_ =
      examprogress::Start(examprogress::Worker{.sync = s.node_sync},
                          std::chrono::seconds(cfg.sync.exam_progress_interval_sec));
  srv->device_stats_task_ =
      devicestatsworker::Start(devicestatsworker::Worker{.sync = s.node_sync},
                               std::chrono::seconds(cfg.sync.device_stats_interval_sec));
  srv->ops_summary_task_ = opssummaryworker::Start(opssummaryworker::Worker{.sync = s.node_sync});
  srv->cascade_down_task_ =
      cascadedownworker::Start(cascadedownworker::Worker{.sync = s.node_sync},
                               std::chrono::seconds(cfg.sync.cascade_interval_sec));
  srv->org_pull_task_ = orgpullworker::Start(orgpullworker::Worker{.sync = s.node_sync});
  return srv;
}

void Server::Run() {
  log::Info("storage ready", {{"summary", storage::PingSummary(clients_->Ping())}});
  log::Info("server listening", {{"addr", cfg_->server.addr}, {"mode", cfg_->mode}});
  http_->ListenAndServe();
}

uint16_t Server::Port() const { return http_->Port(); }

std::vector<web::RouteRow> Server::Routes() const { return engine_->Rows(); }

void Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  bool finished = http_->Shutdown(deadline);
  StopWorkers();
  services_->streams.StopIngestReconciler();
  services_->recorder.Shutdown();
  if (recording_cleanup_task_) recording_cleanup_task_->Stop();
  if (bank_publish_task_) bank_publish_task_->Stop();
  clients_->Close();
  if (!finished) throw std::runtime_error("context deadline exceeded");
}

}  // namespace orvella::server
