// What the exam-day stories over HTTP share: a suite on a server whose exam timer sweeps and
// auto-start worker tick every second, the terminals' exam endpoints, reads of single values,
// the exam office's paths, and a one-question paper.
//
//   class ExamDayFlow : public ExamDaySuite {};
//   const int64_t task = Created(Post("/api/v1/exam-tasks", {{"name", "期末"}}));
//   AsTerminal("PUT", kAnswers, device, {{"answers", paper.Answer("o1")}});
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/harness/suites.h"

namespace orvella::testing {

// A paper of one item whose one card question "q1" is a single choice keyed "o1", with an
// explanation.
struct OneQuestionPaper {
  int64_t bank = 0;
  int64_t item = 0;
  // The sheet's answers choosing `choice` for the question.
  nlohmann::json Answer(const std::string& choice) const {
    return {{std::to_string(item) + ":q1", choice}};
  }
};

class ExamDaySuite : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.extra_yaml = "exam:\n  timer_sweep_sec: 1\n  auto_start_interval_sec: 1\n"});
  }

 protected:
  static constexpr char kSession[] = "/api/v1/device/session";
  static constexpr char kLogin[] = "/api/v1/device/exam-candidate/verify";
  static constexpr char kAnswers[] = "/api/v1/device/exam-answers";
  static constexpr char kSubmit[] = "/api/v1/device/exam-answers/submit";
  static constexpr char kFinish[] = "/api/v1/device/submissions/finish";

  // The first value of the query on the parameter, as text; "<none>" for no row or NULL.
  static std::string Text(const std::string& sql, int64_t id);
  static std::string SessionStatus(int64_t session);
  // The "id" of a 201 reply (0, and a failure, otherwise).
  static int64_t Created(const HttpResult& r);
  static std::string TaskPath(int64_t task, const std::string& rest) {
    return ItemPath("exam-tasks", task, rest);
  }
  static std::string ProctorLesson(int64_t session, const std::string& rest) {
    return "/api/v1/proctor/lessons/" + std::to_string(session) + rest;
  }
  // A call as the registered terminal (no body when null).
  static HttpResult AsTerminal(const std::string& method, const std::string& path,
                               const std::string& device, const nlohmann::json& body = nullptr);
  // A new enabled paper "期末考卷" of physics.
  static OneQuestionPaper Paper();
};

}  // namespace orvella::testing
