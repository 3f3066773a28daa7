#include "internal/server/server.h"

#include <stdexcept>

#include "internal/middleware/errors.h"
#include "internal/middleware/middleware.h"
#include "internal/repository/core/store.h"
#include "internal/repository/identity/rbac.h"
#include "internal/runtime/jobticker/worker_set.h"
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
  // Timer actions and worker ticks use the services: they end before anything goes (a second
  // stop after Shutdown does nothing).
  if (workers_) workers_->Stop();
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
  srv->workers_ = std::make_unique<jobticker::WorkerSet>();
  jobticker::WorkerSet& workers = *srv->workers_;
  auto exam_timer_clock = std::make_unique<jobticker::ClockThread>();
  srv->services_ =
      std::make_unique<Services>(cfg, store, clients, public_url, exam_timer_clock->clock());
  Services& s = *srv->services_;
  // Both run from here on: the sync service's own tasks (notifications and uploads), stopped
  // after every worker that reports through it, and the thread of the exam timers (whose
  // actions report through it too).
  workers.AddRunning("sync tasks", std::make_unique<jobticker::Calls>(
                                       [] {}, [sync = &s.node_sync] { sync->Shutdown(); }));
  workers.AddRunning("exam timers", std::move(exam_timer_clock));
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

  // ---- Background workers, in the order they start (they stop in the reverse one). Their start
  // functions run in workers.Start() below, once the services exist.
  //
  // Completed recordings older than media.recording.retention_days go, object and row, once at
  // start and then every cleanup_interval_hours.
  workers.Add(
      "recording cleanup", jobticker::Launched([&] {
        return retention::StartRecordingCleanup(
            retention::RecordingCleanup{.store = store,
                                        .minio = minio,
                                        .bucket = cfg.media.recording.bucket,
                                        .retention_days = cfg.media.recording.retention_days},
            std::chrono::hours(cfg.media.recording.cleanup_interval_hours));
      }));
  // Always on: the media server's seat streams are kept in line with the cameras, a pass at once
  // and then every media.terminal_stream.ingest_reconcile_sec (at least 30 s).
  workers.Add("ingest reconciler",
              std::make_unique<jobticker::Calls>(
                  [streams = &s.streams] { streams->StartIngestReconciler(); },
                  [streams = &s.streams] { streams->StopIngestReconciler(); }));
  // Draft question banks whose publish time has passed are enabled once a minute, in both modes.
  workers.Add("bank publish", jobticker::Launched([&] {
                return bankpublish::Start(bankpublish::Worker{.store = store},
                                          bankpublish::kDefaultInterval);
              }));
  // Pending exam sessions start at their slot's planned start, on a clock thread of their own.
  jobticker::ThreadClock& exam_start_clock =
      workers.Add("exam auto-start clock", std::make_unique<jobticker::ClockThread>()).clock();
  workers.Add("exam auto-start", jobticker::Launched([&] {
                return examscheduler::Start(
                    examscheduler::Worker{.store = store,
                                          .push = s.push,
                                          .exam_timer = s.exam_timer,
                                          .media = s.streams,
                                          .recorder = s.recorder,
                                          .sync = s.node_sync,
                                          .batch = static_cast<int>(cfg.exam.auto_start_batch)},
                    exam_start_clock, std::chrono::seconds(cfg.exam.auto_start_interval_sec));
              }));
  // AI scoring jobs, one a tick every ai_grading.worker_interval_sec, in both modes, when enabled
  // with a base URL, on a thread of their own (a job may take many minutes).
  workers.Add("ai scoring", jobticker::Launched([&] {
                return aigradingworker::Start(
                    aigradingworker::Worker{.store = store, .minio = minio, .cfg = cfg.ai_grading},
                    std::chrono::seconds(cfg.ai_grading.worker_interval_sec));
              }));
  // The job queues on one clock thread: answer cards every omr.worker_interval_sec, lab-report
  // scans every report_ocr.interval_sec, each when switched on, in both modes.
  jobticker::ThreadClock& job_clock =
      workers.Add("job queue clock", std::make_unique<jobticker::ClockThread>()).clock();
  workers.Add("answer cards", jobticker::Launched([&] {
                return omranswerworker::Start(omranswerworker::Worker{.store = store,
                                                                      .presigner = s.upload,
                                                                      .wrong_book = s.wrong_book,
                                                                      .cfg = cfg.omr},
                                              job_clock,
                                              std::chrono::seconds(cfg.omr.worker_interval_sec));
              }));
  workers.Add("report ocr", jobticker::Launched([&] {
                return reportocrworker::Start(
                    reportocrworker::Worker{.store = store, .minio = minio, .cfg = cfg.report_ocr},
                    job_clock, std::chrono::seconds(cfg.report_ocr.interval_sec));
              }));
  // Exam tasks marked for a refresh get their score summaries and cached analytics rebuilt, in
  // both modes.
  jobticker::ThreadClock& score_summary_clock =
      workers.Add("score summary clock", std::make_unique<jobticker::ClockThread>()).clock();
  workers.Add("score summaries", jobticker::Launched([&] {
                return summaryworker::Start(
                    summaryworker::Worker{.store = store}, score_summary_clock,
                    std::chrono::seconds(cfg.exam.score_summary_interval_sec));
              }));
  // Node synchronisation: the outbox, the exam heartbeat and the device figures on the
  // configured intervals, the operations summary and the pulls from the upper node; an upper
  // node also pulls its children from the maker's cloud.
  workers.Add("sync outbox", jobticker::Launched([&] {
                return outboxworker::Start(outboxworker::Worker{.store = store,
                                                                .sync = s.node_sync,
                                                                .lrs = s.learning_lrs},
                                           std::chrono::seconds(cfg.sync.outbox_interval_sec));
              }));
  workers.Add("exam progress", jobticker::Launched([&] {
                return examprogress::Start(
                    examprogress::Worker{.sync = s.node_sync},
                    std::chrono::seconds(cfg.sync.exam_progress_interval_sec));
              }));
  workers.Add("device stats", jobticker::Launched([&] {
                return devicestatsworker::Start(
                    devicestatsworker::Worker{.sync = s.node_sync},
                    std::chrono::seconds(cfg.sync.device_stats_interval_sec));
              }));
  workers.Add("ops summary", jobticker::Launched([&] {
                return opssummaryworker::Start(opssummaryworker::Worker{.sync = s.node_sync});
              }));
  workers.Add("cascade down", jobticker::Launched([&] {
                return cascadedownworker::Start(
                    cascadedownworker::Worker{.sync = s.node_sync},
                    std::chrono::seconds(cfg.sync.cascade_interval_sec));
              }));
  workers.Add("org pull", jobticker::Launched([&] {
                return orgpullworker::Start(orgpullworker::Worker{.sync = s.node_sync});
              }));

  // Timed exams that were running when the server stopped are armed again (those whose time ran
  // out meanwhile are dealt with at once), then every worker starts. A worker that fails to
  // start stops every one running before it, and its error ends the start.
  s.exam_timer.ArmRunningSessions();
  workers.Start();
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
  workers_->Stop();
  services_->recorder.Shutdown();
  clients_->Close();
  if (!finished) throw std::runtime_error("context deadline exceeded");
}

}  // namespace orvella::server
