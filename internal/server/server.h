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
namespace orvella::jobticker {
class WorkerSet;
}

namespace orvella::server {

class Services;

class Server {
 public:
  ~Server();
  // Pings the stores, logs "storage ready" and "server listening", serves until Shutdown.
  // Throws when the web server fails (for example when the address is taken).
  void Run();
  // Stops the web server gracefully within the deadline, then the background workers (once, in
  // the reverse order of their start), then the recorder (its running recordings are stopped and
  // stored), then closes the storage clients.
  // Throws std::runtime_error("context deadline exceeded") when requests were still running.
  void Shutdown(std::chrono::steady_clock::time_point deadline);
  // Bound port once listening (for tests that start on port 0).
  uint16_t Port() const;
  // Every row of the route table, in the order of registration (the -routes dump).
  std::vector<web::RouteRow> Routes() const;

 private:
  friend std::unique_ptr<Server> New(const config::Config& cfg);
  Server() = default;

  const config::Config* cfg_ = nullptr;
  std::unique_ptr<storage::Clients> clients_;
  std::unique_ptr<repository::Store> store_;
  std::unique_ptr<repository::SetupState> setup_state_;
  // Every background worker with its clock thread (the exam timers' one among them), in the
  // order of their start (server.cpp). They use the services, so they stop once, before the
  // services do, on every way out: Shutdown, the destructor, a start that fails. Declared before
  // the services, which hold the exam timers' clock: the set's objects outlive them.
  std::unique_ptr<jobticker::WorkerSet> workers_;
  // The services the handlers hold by reference (the recorder's children and uploads end in
  // Shutdown, before the storage clients close).
  std::unique_ptr<Services> services_;
  std::shared_ptr<web::Router> engine_;
  std::unique_ptr<web::Server> http_;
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
