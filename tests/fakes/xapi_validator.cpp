/*
 * Checks batches of statements by handing them to a Node script that runs as a child process for
 * the life of the object. Both directions share one socket pair: Check sends a batch as one JSON
 * line and ReadLine returns the one line that answers it. A mutex lets one exchange run at a time,
 * which keeps answers matched to batches. When sending or reading fails, Stop ends the child and
 * later checks throw.
 */
#include "tests/fakes/xapi_validator.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/harness/testdb.h"

extern char** environ;

namespace orvella::testing {
namespace fs = std::filesystem;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kCheckLimit = std::chrono::seconds(10);
constexpr auto kExitLimit = std::chrono::seconds(5);

// The checkout the tests run from: the parent of the migrations' deploy/ folder.
fs::path CheckoutRoot() {
  // Two steps up: /src/deploy/migrations gives /src.
  return fs::path(TestDatabase::MigrationsDir()).parent_path().parent_path();
}

}  // namespace

XAPIValidator::XAPIValidator() {
  const fs::path root = CheckoutRoot();
  const fs::path script = root / "tests" / "fakes" / "xapi_validate.js";
  const fs::path package = root / "tools" / "node_modules" / "xapi-validation";
  if (!fs::exists(package / "package.json")) {
    throw std::runtime_error("xapi-validation is not installed at " + package.string() +
                             " (scripts/deps.sh installs it)");
  }
  // A socket rather than a pipe, so that Check can send with MSG_NOSIGNAL and get an error instead
  // of SIGPIPE when the child has gone.
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sv[1], STDOUT_FILENO);
  // The child keeps only its standard streams. Stderr is shared with the test, so what node
  // reports there stays visible.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const std::string script_arg = script.string(), package_arg = package.string();
  char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script_arg.c_str()),
                  const_cast<char*>(package_arg.c_str()), nullptr};
  const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sv[1]);
  // With the parent's copy of the child's end closed, node's exit shows up as the end of the
  // stream in ReadLine.
  fd_ = sv[0];
  if (rc != 0) {
    // No child exists, so Stop must only close the socket. It is called by hand because the
    // destructor does not run when a constructor throws.
    pid_ = -1;
    Stop();
    throw std::runtime_error(std::string("node cannot be started: ") + std::strerror(rc));
  }
  try {
    const std::string first = ReadLine(std::chrono::steady_clock::now() + kStartLimit);
    if (first != "ready") throw std::runtime_error("unexpected first line: " + first);
  } catch (const std::runtime_error& e) {
    Stop();
    throw std::runtime_error(std::string("xapi validator did not start: ") + e.what());
  }
}

XAPIValidator::~XAPIValidator() { Stop(); }

std::vector<std::string> XAPIValidator::Check(const nlohmann::json& batch) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ < 0) throw std::runtime_error("xapi validator has stopped");
  const auto deadline = std::chrono::steady_clock::now() + kCheckLimit;
  // Without indentation the dump is a single line, as newlines inside strings are escaped. Invalid
  // UTF-8 is replaced rather than making dump throw.
  const std::string line =
      batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Stop();
      throw std::runtime_error(std::string("xapi validator: write: ") + std::strerror(errno));
    }
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  try {
    answer = ReadLine(deadline);
  } catch (const std::runtime_error&) {
    // After a timeout the answer could still arrive and be taken for that of the next batch, so
    // the child is not used again.
    Stop();
    throw;
  }
  const nlohmann::json warnings = nlohmann::json::parse(answer, nullptr, false);
  if (!warnings.is_array()) throw std::runtime_error("xapi validator answered: " + answer);
  return warnings.get<std::vector<std::string>>();
}

std::string XAPIValidator::ReadLine(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (const size_t eol = buffered_.find('\n'); eol != std::string::npos) {
      std::string line = buffered_.substr(0, eol);
      // Bytes after the newline stay buffered for the next call.
      buffered_.erase(0, eol + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("xapi validator gave no answer in time");
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;  // the deadline is checked above
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("xapi validator ended");
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

// Closing comes first, as the end of input is what lets the script finish; only after five seconds
// is it killed. Both members are reset, so a second call, as from the destructor, does nothing.
void XAPIValidator::Stop() {
  if (fd_ >= 0) {
    ::close(fd_);  // the script ends with its input
    fd_ = -1;
  }
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kExitLimit;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

}  // namespace orvella::testing
