// orvella-server: reads its configuration, builds the server, serves until SIGINT or SIGTERM and
// shuts down within ten seconds.
#include <malloc.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "internal/runtime/config/config.h"
#include "internal/server/server.h"
#include "platform/log/log.h"
#include "platform/web/web.h"

namespace {

constexpr const char* kUsage =
    "Usage of orvella-server:\n"
    "  -config string\n"
    "    \tpath to config file (default \"config.yaml\")\n"
    "  -routes\n"
    "    \tprint the route table (mode, method, path, guard group, feature folder) and exit\n";

// Go-style flags: -config x, --config x, -config=x, --config=x; -h/-help/--help.
// Returns the exit code to end with, or -1 to go on.
int ParseFlags(int argc, char** argv, std::string& config_path, bool& routes) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-flag ends flag parsing
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    std::string value;
    bool has_value = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "h" || name == "help") {
      std::fputs(kUsage, stderr);
      return 0;
    }
    if (name == "routes" && !has_value) {
      routes = true;
      continue;
    }
    if (name != "config") {
      std::fprintf(stderr, "flag provided but not defined: -%s\n%s", name.c_str(), kUsage);
      return 2;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "flag needs an argument: -%s\n%s", name.c_str(), kUsage);
        return 2;
      }
      value = argv[++i];
    }
    config_path = value;
  }
  return -1;
}

// The folder that registered a row: "<area>/<name>" of a feature, else the file's own folder.
std::string RowFolder(std::string_view file) {
  if (auto at = file.find("internal/"); at != std::string_view::npos) file.remove_prefix(at);
  constexpr std::string_view kFeatures = "internal/features/";
  if (file.starts_with(kFeatures)) file.remove_prefix(kFeatures.size());
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file = file.substr(0, slash);
  return std::string(file);
}

// One line per row, tab-separated: mode ("school", "school+media", "upper"), method, path, guard
// group, feature folder.
void PrintRoutes(const orvella::config::Config& cfg, const orvella::server::Server& srv) {
  const std::string mode = cfg.mode + (cfg.mode == "school" && cfg.media.enabled ? "+media" : "");
  std::string out;
  for (const orvella::web::RouteRow& row : srv.Routes()) {
    out += mode + '\t' + row.method + '\t' + row.pattern + '\t' + row.group + '\t' +
           RowFolder(row.file) + '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path = "config.yaml";
  bool routes = false;
  if (int rc = ParseFlags(argc, argv, config_path, routes); rc >= 0) return rc;

  // A few malloc arenas instead of one per worker thread: a big reply built on one worker does
  // not leave its peak behind in an arena of its own (the engine trims after big replies).
  mallopt(M_ARENA_MAX, 4);

  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  orvella::config::Config cfg;
  try {
    cfg = orvella::config::Load(config_path);
  } catch (const std::exception& e) {
    orvella::log::Fatal("load config", {{"error", e.what()}});
  }

  for (const std::string& key : cfg.unknown_keys) {
    orvella::log::Warn("unknown config key", {{"key", key}});
  }

  std::unique_ptr<orvella::server::Server> srv;
  try {
    srv = orvella::server::New(cfg);
  } catch (const std::exception& e) {
    orvella::log::Fatal("create server", {{"error", e.what()}});
  }

  if (routes) {
    PrintRoutes(cfg, *srv);
    std::_Exit(0);
  }

  std::thread runner([&srv] {
    try {
      srv->Run();
    } catch (const std::exception& e) {
      orvella::log::Fatal("server run", {{"error", e.what()}});
    }
  });

  int sig = 0;
  sigwait(&stop_signals, &sig);
  orvella::log::Info("shutting down");
  try {
    srv->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  } catch (const std::exception& e) {
    orvella::log::Error("shutdown", {{"error", e.what()}});
  }
  runner.join();
  orvella::log::Sync();
  // Workers and other background threads end with the process.
  std::_Exit(0);
}
