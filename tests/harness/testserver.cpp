/*
 * Runs an orvella-server child process on a database of its own and talks to it over HTTP. The
 * constructor clones the database, makes a temporary folder, picks a port, a token secret and a
 * bucket prefix, and writes them to a YAML file; Start then forks, executes the binary and polls
 * until that process listens and answers. Setup, accounts and tokens bypass the API: rows go
 * straight into the database and tokens are signed with the configured secret. The process methods
 * share pid_, which Wait sets to -1 once it has collected the child, and a failed bind can change
 * port_ during Start.
 */
#include "tests/harness/testserver.h"

#include <gtest/gtest.h>

#include "internal/runtime/auth/auth.h"
#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvella::testing {
namespace fs = std::filesystem;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname reads the choice back. Closing the socket
  // releases the port again, so the result is only likely to be free; Start deals with losing it.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Whether process `pid` holds a listening TCP socket on `port`: the port FreePort gave may be taken
// by another test's server before this one binds it, and that server answers /info just as well.
bool ListensOn(pid_t pid, uint16_t port) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  std::error_code ec;
  // With an error code, a process that is already gone yields no entries instead of an exception,
  // and the answer becomes false.
  for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
    // Kept apart from ec because a descriptor may close between the listing and this read; such an
    // entry is skipped.
    std::error_code link_ec;
    const std::string target = fs::read_symlink(e.path(), link_ec).string();
    if (!link_ec && target.rfind("socket:[", 0) == 0 && target.back() == ']') {
      // Keeps the inode number: "socket:[12345]" has 14 characters, so 5 are taken from position
      // 8, which leaves out the closing bracket.
      inodes.insert(target.substr(8, target.size() - 9));
    }
  }
  // Lines of "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...".
  std::ifstream tcp(proc + "/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(in >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const size_t colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
    // The port is in hexadecimal, so "1F90" is 8080. The table covers the process's whole network
    // namespace, not just its own sockets, which is why the inode has to be among its descriptors
    // too.
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && inodes.count(inode) != 0) {
      return true;
    }
  }
  return false;
}

std::string ServerBinary() {
  std::string bin = EnvOr("ORVELLA_SERVER_BIN", "");
  if (!bin.empty()) return bin;
  // Three steps up from tests/harness/testserver.cpp lead to the repository root.
  fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  return (root / "build" / "orvella-server").string();
}

nlohmann::json HttpResult::Json() const { return nlohmann::json::parse(body); }

namespace {

std::string RandomHex(size_t n) {
  // One generator per thread, so calls need no lock. The argument n counts hex characters, not
  // bytes.
  static thread_local std::mt19937_64 rng(std::random_device{}());
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += digits[rng() % 16];
  return s;
}

// The extra sections with sync.allow_loopback_callbacks set: its line goes first into their
// "sync:" section, or a section of its own when they have none.
std::string WithLoopbackCallbacks(const std::string& extra, bool allow) {
  if (!allow) return extra;
  constexpr char kLine[] = "  allow_loopback_callbacks: true\n";
  for (size_t at = 0; at < extra.size();) {
    const size_t end = extra.find('\n', at);
    const std::string line = extra.substr(at, end == std::string::npos ? end : end - at);
    // Only an unindented line with nothing after the colon matches; "sync: {}" or an indented
    // "sync:" is passed over.
    if (line == "sync:") {
      const size_t next = end == std::string::npos ? extra.size() : end + 1;
      // "sync:\n  enabled: true\n" becomes "sync:\n  allow_loopback_callbacks: true\n  enabled:
      // true\n". When "sync:" ends the text without a newline, one is added so that the key does
      // not land on the same line.
      return extra.substr(0, next) + (end == std::string::npos ? "\n" : "") + kLine +
             extra.substr(next);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // No section was found, so one is appended, after a newline if the last line lacks its own.
  return extra + (extra.empty() || extra.back() == '\n' ? "" : "\n") + "sync:\n" + kLine;
}

// A server of a checking build (ORVELLA_SANITIZE) that meets a sanitizer finding writes its
// report to standard error, which is the log, and stops; one met while it stops would go unseen
// by the requests, so the log is read for reports when the server goes.
void ExpectNoSanitizerReport(const std::string& log) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    const size_t at = log.find(mark);
    if (at == std::string::npos) continue;
    // Shows up to 4000 characters before the mark: a mark at 10000 is shown from 6000, one at 1500
    // from the start. The return below limits this to one failure per server.
    const size_t from = at > 4000 ? at - 4000 : 0;
    ADD_FAILURE() << "orvella-server reported a sanitizer finding:\n" << log.substr(from, 30000);
    return;
  }
}

}  // namespace

TestServer::TestServer(TestServerOptions options) : options_(std::move(options)) {
  db_ = std::make_unique<TestDatabase>();
  static std::atomic<int> counter{0};
  // Pid, counter and random digits, such as "4242-0-9f3a1c", keep folders and buckets of parallel
  // test processes apart.
  std::string tag =
      std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + RandomHex(6);
  dir_ = (fs::temp_directory_path() / ("orvella-it-" + tag)).string();
  fs::create_directories(dir_);
  config_path_ = dir_ + "/config.yaml";
  log_path_ = dir_ + "/server.log";
  jwt_secret_ = RandomHex(48);
  bucket_prefix_ = "t" + tag;
  port_ = FreePort();
  // The file takes in the port, secret, bucket prefix and database URL, so all of them have to be
  // set before this call.
  WriteConfig();
  if (options_.start) Start();
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // A negative result means the server outlived its 15 seconds. SIGKILL cannot be caught, and
    // the second Wait collects the dead child.
    if (Wait(std::chrono::seconds(15)) < 0) {
      ::kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(5));
    }
  }
  // Read after the process was told to stop, so that reports written during shutdown are included,
  // and before the folder holding the log is removed.
  ExpectNoSanitizerReport(Log());
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void TestServer::WriteConfig() {
  const std::string redis = options_.redis_addr.empty()
                                ? EnvOr("ORVELLA_TEST_REDIS_ADDR", "127.0.0.1:6381")
                                : options_.redis_addr;
  std::ostringstream y;
  y << "mode: \"" << options_.mode << "\"\n"
    << "server:\n"
    << "  addr: \"" << options_.listen_host << ":" << port_ << "\"\n"
    << "  worker_threads: 8\n";
  if (!options_.admin_static.empty()) y << "  admin_static: \"" << options_.admin_static << "\"\n";
  // Each *_yaml option continues the section just opened, so its lines need that section's
  // indentation and a final newline; otherwise the next section's heading would run into them.
  // extra_yaml comes last and may open sections of its own.
  y << options_.server_yaml;
  // The optional function changes only the URL the server gets; db_ itself keeps connecting with
  // the original one.
  const std::string pg_url = options_.postgres_url ? options_.postgres_url(db_->Url()) : db_->Url();
  y << "postgres:\n  url: \"" << pg_url << "\"\n"
    << options_.postgres_yaml << "redis:\n  addr: \"" << redis << "\"\n"
    << options_.redis_yaml << "minio:\n"
    << "  endpoint: \"" << EnvOr("ORVELLA_TEST_S3_ENDPOINT", "127.0.0.1:9010") << "\"\n"
    << "  access_key: \"${ORVELLA_TEST_S3_ACCESS_KEY}\"\n"
    << "  secret_key: \"${ORVELLA_TEST_S3_SECRET_KEY}\"\n"
    << options_.minio_yaml << "  buckets: [\"" << bucket_prefix_ << "-videos\", \""
    << bucket_prefix_ << "-uploads\"]\n"
    << "migrations:\n  dir: \"" << TestDatabase::MigrationsDir() << "\"\n"
    << "auth:\n  jwt_secret: \"" << jwt_secret_ << "\"\n"
    << WithLoopbackCallbacks(options_.extra_yaml, options_.allow_loopback_callbacks) << "\n";
  std::ofstream(config_path_) << y.str();
}

void TestServer::Start() {
  // Calling this while a child is still uncollected does nothing.
  if (pid_ > 0) return;
  const std::string bin = ServerBinary();
  // The configuration refers to these variables as ${...}, so the child gets them set explicitly,
  // defaults included.
  const std::string access = EnvOr("ORVELLA_TEST_S3_ACCESS_KEY", "S3RVER");
  const std::string secret = EnvOr("ORVELLA_TEST_S3_SECRET_KEY", "S3RVER");
  // What this start writes to the log (a restarted server appends to the same file).
  const size_t log_from = [this] {
    std::error_code ec;
    const auto size = fs::file_size(log_path_, ec);
    // Before the first start there is no log file, and the search begins at 0.
    return ec ? size_t{0} : static_cast<size_t>(size);
  }();
  // A server started from the main thread ends with the test process, also when a suite never
  // destroys its server (a prctl death signal follows the thread that forked, so only there).
  const pid_t parent = ::getpid();
  const bool from_main_thread = ::gettid() == parent;
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (from_main_thread) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The parent may have died between fork and prctl, in which case no death signal would ever
      // come. A changed parent pid shows this, and the child leaves.
      if (::getppid() != parent) ::_exit(127);
    }
    // Appending keeps the output of earlier starts, which log_from relies on to tell them apart.
    int fd = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 2);
      ::dup2(fd, 1);
      ::close(fd);
    }
    ::setenv("ORVELLA_TEST_S3_ACCESS_KEY", access.c_str(), 1);
    ::setenv("ORVELLA_TEST_S3_SECRET_KEY", secret.c_str(), 1);
    sigset_t none;
    // The signal mask survives fork and exec. If the forking thread had SIGTERM blocked, the
    // server would inherit that and not react to Stop.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl(bin.c_str(), bin.c_str(), "-config", config_path_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < until) {
    // A wait of zero polls once. A result of 0 or more means the child has ended, which includes
    // the 127 it exits with when exec fails.
    if (Wait(std::chrono::milliseconds(0)) >= 0) {
      const std::string log = Log();
      // Searching from log_from ignores the same message left by an earlier start. The retry
      // counter grows only when the message is found and is never reset here, so the object moves
      // to a new port at most five times.
      if (log.find("address already in use", std::min(log_from, log.size())) != std::string::npos &&
          ++port_retries_ <= 5) {
        // Another process took the port between FreePort and the bind: start on a new one.
        port_ = FreePort();
        WriteConfig();
        // Wait has already set pid_ to -1; otherwise this nested call would return at once without
        // starting anything.
        Start();
        return;
      }
      throw std::runtime_error("orvella-server exited during start:\n" + log);
    }
    // Only once the process itself listens on the port is /info asked: until then the port may
    // be another test's listener (a fake service counting the requests it gets).
    try {
      if (ListensOn(pid_, port_) && Get("/api/v1/info").status == 200) return;
    } catch (const std::exception&) {
      // not listening yet: look again
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("orvella-server did not start in time:\n" + Log());
}

void TestServer::Signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Gives the exit code, or 128 plus the signal number for a killed child, so SIGKILL (9) gives 137.
// It returns -1 when there is no child or it still runs at the deadline; in the latter case pid_
// stays set and Wait can be called again.
int TestServer::Wait(std::chrono::milliseconds wait) {
  if (pid_ <= 0) return -1;
  const auto until = std::chrono::steady_clock::now() + wait;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once collected, the pid may be given to another process, so it is forgotten before Signal
      // or Stop could use it.
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    // Checked after waitpid, so even a zero wait looks at the child once.
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int TestServer::Stop(std::chrono::seconds wait) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  // Does not force the end: on a timeout it returns -1 and the child keeps running until a later
  // call or the destructor deals with it.
  return Wait(wait);
}

// Requests go to the loopback address whatever listen_host says, so the server has to be reachable
// there.
std::string TestServer::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Reads the whole file anew at each call; a file that cannot be opened gives an empty string.
std::string TestServer::Log() const {
  std::ifstream in(log_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void TestServer::CompleteSetup() {
  // An upsert, so it works whether or not the key exists and can be repeated.
  db_->Pool().Exec(
      "INSERT INTO system_config (key, value, updated_at) VALUES ('setup_completed', 'true', "
      "now()) "
      "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = now()");
}

int64_t TestServer::SeedUser(const std::string& username, const std::string& password,
                             const std::string& role, bool must_change_password) {
  // The username also serves as the display name, and the account is active from the start. The
  // password is stored only as a hash.
  auto row = db_->Pool().QueryRow(
      "INSERT INTO users (username, password_hash, display_name, role, is_active, "
      "must_change_password) VALUES ($1, $2, $3, $4, TRUE, $5) RETURNING id",
      username, crypto::HashPassword(password, 4), username, role, must_change_password);
  return row[0].as<int64_t>();
}

std::string TestServer::TokenFor(int64_t user_id, const std::string& username,
                                 const std::string& role) {
  // Signed with the secret WriteConfig gave the server and valid for one hour. Nothing here looks
  // the user up, so a test can make a token for any id and role.
  return auth::IssueToken(user_id, username, role, jwt_secret_, std::chrono::hours(1)).token;
}

httpclient::Headers TestServer::Bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

HttpResult TestServer::Do(const std::string& method, const std::string& path,
                          const std::string& body, const httpclient::Headers& headers) {
  httpclient::Request req;
  req.method = method;
  // The path is appended as it is and has to begin with a slash, because BaseURL ends with the
  // port number.
  req.url = BaseURL() + path;
  req.body = body;
  req.headers = headers;
  req.timeout = std::chrono::seconds(30);
  auto resp = httpclient::Do(req);
  return HttpResult{resp.status, std::move(resp.headers), std::move(resp.body)};
}

HttpResult TestServer::PostJSON(const std::string& path, const nlohmann::json& body,
                                const httpclient::Headers& headers) {
  // Works on a copy, so headers shared between calls do not collect content types.
  httpclient::Headers h = headers;
  h.emplace_back("Content-Type", "application/json");
  return Do("POST", path, body.dump(), h);
}

}  // namespace orvella::testing
