// The running server: composition root, lifecycle and route table.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/runtime/config/config.h"

namespace orvella::web {
class Router;
class Server;
struct RouteRow;
}  // namespace orvella::web
namespace orvella::storage {
class Clients;
}
namespace orvella::repository {
struct Store;
class SetupState;
}  // namespace orvella::repository
namespace orvella::aigradingworker {
class Task;
}
namespace orvella::jobticker {
class ThreadClock;
class Ticker;
class ThreadTicker;
}  // namespace orvella::jobticker

namespace orvella::server {

class Services;

class Server {
 public:
  ~Server();
  // Pings the stores, logs "storage ready" and "server listening", serves until Shutdown.
  // Throws when the web server fails (for example when the address is taken).
  void Run();
  // Stops the web server gracefully within the deadline, then the exam timers and the exam
  // auto-start worker, then the recorder (its running recordings are stopped and stored), then
  // the background tasks, then closes the storage clients.
  // Throws std::runtime_error("context deadline exceeded") when requests were still running.
  void Shutdown(std::chrono::steady_clock::time_point deadline);
  // Bound port once listening (for tests that start on port 0).
  uint16_t Port() const;
  // Every row of the route table, in the order of registration (the -routes dump).
  std::vector<web::RouteRow> Routes() const;

 private:
  // Stops the background workers and their clock threads (they use the services): the exam
  // auto-start and timers, the job queues, AI scoring, the score summaries. Idempotent.
  void StopWorkers();
  friend std::unique_ptr<Server> New(const config::Config& cfg);
  Server() = default;

  const config::Config* cfg_ = nullptr;
  std::unique_ptr<storage::Clients> clients_;
  std::unique_ptr<repository::Store> store_;
  std::unique_ptr<repository::SetupState> setup_state_;
  // The thread of the exam timers: it outlives the timer service (whose sweep it runs) and is
  // shut down before the services go, in Shutdown and in the destructor.
  std::unique_ptr<jobticker::ThreadClock> exam_timer_clock_;
  // The services the handlers hold by reference (the recorder's children and uploads end in
  // Shutdown, before the storage clients close).
  std::unique_ptr<Services> services_;
  std::shared_ptr<web::Router> engine_;
  std::unique_ptr<web::Server> http_;
  // Background tasks; declared last so that they stop before the store and clients go.
  std::unique_ptr<jobticker::ThreadTicker> recording_cleanup_task_;
  std::unique_ptr<jobticker::ThreadTicker> bank_publish_task_;
  // The thread of the exam auto-start worker (its ticks use the services: shut down first, in
  // Shutdown and in the destructor), and the worker's ticks.
  std::unique_ptr<jobticker::ThreadClock> exam_start_clock_;
  std::unique_ptr<jobticker::Ticker> exam_start_task_;
  // The AI scoring worker (its job under way is cut when it stops).
  std::unique_ptr<aigradingworker::Task> ai_grading_task_;
  // The job queues' workers (answer-card recognition, report transcription) on their own clock
  // thread, shut down before the services go.
  std::unique_ptr<jobticker::ThreadClock> job_clock_;
  std::unique_ptr<jobticker::Ticker> omr_task_;
  std::unique_ptr<jobticker::Ticker> report_ocr_task_;
  // The thread of the score summaries worker and its ticks (stopped with the exam workers).
  std::unique_ptr<jobticker::ThreadClock> score_summary_clock_;
  std::unique_ptr<jobticker::Ticker> score_summary_task_;
  // The sync workers, each on a thread of its own: the outbox, the exam heartbeat, the device
  // figures, the operations summary, the pulls from the upper node and (upper mode) the
  // organisation pull from the maker's cloud.
  std::unique_ptr<jobticker::ThreadTicker> sync_outbox_task_;
  std::unique_ptr<jobticker::ThreadTicker> exam_progress_task_;
  std::unique_ptr<jobticker::ThreadTicker> device_stats_task_;
  std::unique_ptr<jobticker::ThreadTicker> ops_summary_task_;
  std::unique_ptr<jobticker::ThreadTicker> cascade_down_task_;
  std::unique_ptr<jobticker::ThreadTicker> org_pull_task_;
};

// Builds the whole server within the start-up deadline; throws with the failing step's message.
std::unique_ptr<Server> New(const config::Config& cfg);

// The migration folder: absolute as given; else under the working folder when it exists there;
// else beside the program; else the working-folder form.
std::string ResolveMigrationsDir(const std::string& dir);

// What the route table makes its modules of.
struct Root {
  const config::Config& cfg;
  repository::Store& store;
  repository::SetupState& setup_state;
  storage::Clients& clients;
  // Presigned addresses as they leave the server (the object store's public host).
  const std::function<std::string(const std::string&)>& public_url;
  Services& services;
};

// The guard groups, then the modules of the running mode, each made once from the services and
// bound to its rows.
void RegisterRoutes(web::Router& engine, const Root& r);

}  // namespace orvella::server
