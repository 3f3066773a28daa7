// The statement check a real learning record store makes, for the tests' fake LRS: one node
// process per validator runs tests/fakes/xapi_validate.js over the npm package xapi-validation
// (installed under tools/ by scripts/deps.sh) and answers one batch at a time.
//
//   orvella::testing::XAPIValidator v;              // throws when node or the package is missing
//   std::vector<std::string> w = v.Check(batch);    // [] when every statement is valid
//
// Safe from any thread (one batch at a time). Every exchange has a deadline; destroying the
// validator ends its process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orvella::testing {

class XAPIValidator {
 public:
  // Starts the process and waits (at most 20 s) until the package is loaded; throws
  // std::runtime_error with the reason otherwise.
  XAPIValidator();
  ~XAPIValidator();
  XAPIValidator(const XAPIValidator&) = delete;
  XAPIValidator& operator=(const XAPIValidator&) = delete;

  // The warnings for a batch (a JSON array of statements, or one statement), each
  // "<index>: <path>: <warning>"; empty when all are valid. Throws std::runtime_error when the
  // process gives no answer within 10 s (it is then ended, and later calls throw at once).
  std::vector<std::string> Check(const nlohmann::json& batch);

 private:
  // One line from the process before `deadline`; throws when none comes.
  std::string ReadLine(std::chrono::steady_clock::time_point deadline);
  void Stop();

  std::mutex mu_;
  pid_t pid_ = -1;
  int fd_ = -1;  // our end of the socket pair that is the process's input and output
  std::string buffered_;
};

}  // namespace orvella::testing
