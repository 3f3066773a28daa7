// The replies of the manual analytics push, over a stand-in of the upward reports.
#include "internal/features/examresults/analytics/analytics_push.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/services/exams/timer/testing_reports.h"
#include "platform/web/errors.h"

namespace orvella::features::examresults::analytics {
namespace {

class PushingReports : public nodesync::StubReports {
 public:
  PushingReports(bool available, std::optional<std::string> failure)
      : available_(available), failure_(std::move(failure)) {}
  void PushExamAnalytics(int64_t task_id) override {
    // Recorded before the throw, so a push that fails still leaves its task id behind: the "sync
    // switched off" case expects {42}, not an empty list.
    pushed.push_back(task_id);
    if (failure_) throw std::runtime_error(*failure_);
  }
  bool Available() const override { return available_; }
  std::vector<int64_t> pushed;

 private:
  bool available_;
  std::optional<std::string> failure_;
};

TEST(AnalyticsPush, RepliesOfEachOutcome) {
  struct Case {
    const char* name;
    bool available;
    std::optional<std::string> failure;
    int status;
    std::string body;
    std::vector<int64_t> pushed;
  };
  const std::vector<Case> cases = {
      {"no sync service", false, std::nullopt, 400, R"({"error":"sync not available"})", {}},
      {"sync switched off", true, "sync not enabled", 400, R"({"error":"sync not enabled"})", {42}},
      {"upper node unreachable",
       true,
       "push exam analytics: connection refused",
       400,
       R"({"error":"push exam analytics: connection refused"})",
       {42}},
      {"pushed", true, std::nullopt, 200, R"({"message":"pushed"})", {42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PushingReports sync(c.available, c.failure);
    web::Request req;
    web::Response res;
    web::Context ctx(req, res);
    // Stays 0 unless the reply is written or an HttpError is caught, so a leftover 0 matches no
    // case.
    int status = 0;
    std::string body;
    // A refusal may arrive as a thrown HttpError instead of a written response; both paths fill
    // the same two variables, so the checks below hold for either.
    try {
      ReplyPushExamAnalytics(ctx, sync, 42);
      status = res.status;
      body = res.body;
    } catch (const web::HttpError& e) {
      status = e.status();
      body = e.body();
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body);
    // Tells apart the 400 replies: without a sync service the push must not be attempted at all
    // ({}), while a failed push was attempted exactly once.
    EXPECT_EQ(sync.pushed, c.pushed);
  }
}

}  // namespace
}  // namespace orvella::features::examresults::analytics
