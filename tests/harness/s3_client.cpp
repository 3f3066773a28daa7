/*
 * Gives suites their access to the test object store: client settings from the environment,
 * helpers that even out races around buckets and fresh objects, and a proxy process in front of
 * the store. The proxy runs as a child whose first output line, read through a pipe, tells the
 * port it took. The owning object keeps the child's process ID and ends it on destruction.
 */
#include "tests/harness/s3_client.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/httpclient/httpclient.h"
#include "tests/harness/testserver.h"

namespace orvella::testing {

s3::Config TestS3Config() {
  s3::Config c;
  c.endpoint = EnvOr("ORVELLA_TEST_S3_ENDPOINT", "127.0.0.1:9010");
  c.access_key = EnvOr("ORVELLA_TEST_S3_ACCESS_KEY", "S3RVER");
  c.secret_key = EnvOr("ORVELLA_TEST_S3_SECRET_KEY", "S3RVER");
  return c;
}

bool EnsureBucket(const s3::Client& client, const std::string& bucket) {
  try {
    if (!client.BucketExists(bucket)) client.MakeBucket(bucket);
    return true;
  } catch (const s3::Error&) {
    // Another suite may have made the bucket between the check and the make, so the second look
    // decides. An error from this call goes to the caller.
    return client.BucketExists(bucket);
  }
}

bool PutSigned(const s3::Client& client, const std::string& url, const std::string& bucket,
               const std::string& key, const std::string& content_type, const std::string& bytes) {
  httpclient::Request put;
  put.method = "PUT";
  put.url = url;
  put.headers = {{"Content-Type", content_type}};
  put.body = bytes;
  // The wait is skipped when the upload was not answered with 200.
  return httpclient::Do(put).status == 200 && AwaitObject(client, bucket, key);
}

bool AwaitObject(const s3::Client& client, const std::string& bucket, const std::string& key) {
  // 250 tries, 20 ms apart, make up the five seconds, plus the time the requests take.
  for (int i = 0; i < 250; ++i) {
    try {
      client.StatObject(bucket, key);
      return true;
    } catch (const s3::Error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

ObjectStoreFront::ObjectStoreFront(const std::string& region) {
  const std::string script = EnvOr("ORVELLA_TEST_S3_PROXY", "");
  const std::string upstream = EnvOr("ORVELLA_TEST_S3_UPSTREAM", "");
  if (script.empty() || upstream.empty()) {
    throw std::runtime_error(
        "ORVELLA_TEST_S3_PROXY and ORVELLA_TEST_S3_UPSTREAM unset: start the test stack with "
        "scripts/services.sh and take its env");
  }
  const s3::Config keys = TestS3Config();
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  // Taken before the fork so that the child can compare it with its own parent.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never come; a changed
    // parent ID shows that case.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("ORVELLA_S3_ACCESS_KEY", keys.access_key.c_str(), 1);
    ::setenv("ORVELLA_S3_SECRET_KEY", keys.secret_key.c_str(), 1);
    ::execl("/usr/bin/python3", "python3", script.c_str(), "--listen", "127.0.0.1:0", "--upstream",
            upstream.c_str(), "--region", region.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The parent gives up its write end of the pipe next; while it held that end, a child that exits
  // early would not show as end of file in the loop below.
  pid_ = pid;
  ::close(out[1]);
  // It tells its port on its first line: "listening on <port>".
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    // The short poll brings the loop back to its 15 second deadline even when the child prints
    // nothing.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[128];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  constexpr std::string_view kTold = "listening on ";
  // rfind from position 0 is a prefix test. The destructor does not run when a constructor throws,
  // so the child is killed and reaped here.
  if (line.rfind(kTold, 0) != 0 || line.find('\n') == std::string::npos) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("object store front did not start: " + line);
  }
  endpoint_ = "127.0.0.1:" + line.substr(kTold.size(), line.find('\n') - kTold.size());
}

ObjectStoreFront::~ObjectStoreFront() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace orvella::testing
