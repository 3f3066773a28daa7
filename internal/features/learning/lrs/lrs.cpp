// The LRS settings, the push of a class now or through the outbox, and the queued pushes.
#include <optional>
#include <string>

#include "internal/features/learning/lrs/handler.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "internal/repository/syncoutbox/sync_outbox_json.h"
#include "internal/services/learning/classrequests/learningkit.h"
#include "internal/services/learning/xapi/lrs.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::learning::lrs {
namespace {

// Number of rows the outbox route shows.
constexpr int kLRSOutboxRows = 30;

// Reports has_auth instead of the credential itself, so the stored secret does not leave through
// this route. The save reply leaves out last_push_at.
web::ojson LRSSettingsJSON(const learninglrs::LRSSettings& s, bool with_last_push) {
  web::ojson j = {{"enabled", s.enabled}, {"endpoint", s.endpoint}, {"has_auth", s.has_auth}};
  if (with_last_push) j["last_push_at"] = s.last_push_at;
  j["statement_host"] = s.statement_host;
  return j;
}

}  // namespace

void Handler::GetLearningLRSConfig(web::Context& c) const {
  c.JSON(200, LRSSettingsJSON(lrs.GetLearningLRSConfig(), true));
}

void Handler::SaveLearningLRSConfig(web::Context& c) const {
  learninglrs::LRSSettingsInput in;
  web::Binder b(c);
  b.Bool("enabled", in.enabled);
  b.Text("endpoint", in.endpoint);
  b.Text("auth", in.auth);
  b.Text("statement_host", in.statement_host);
  if (!b.Ok()) return b.Fail();
  try {
    lrs.SaveLearningLRSConfig(in);
  } catch (const learninglrs::InvalidStatementHost& e) {
    throw web::HttpError(400, e.what());
  }
  // Reads the settings back instead of echoing the input, so the reply shows what is now in force.
  c.JSON(200, LRSSettingsJSON(lrs.GetLearningLRSConfig(), false));
}

void Handler::PushLearningXAPI(web::Context& c) const {
  // The class is mandatory, so a missing, malformed or non-positive id stops the request before
  // the semester is resolved.
  const std::optional<int64_t> class_id = text::ParseInt64(c.Query("org_class_id"));
  if (!class_id || *class_id <= 0) throw web::HttpError(400, "org_class_id required");
  const std::optional<int64_t> semester = learningkit::LearningSemester(c, store);
  const int limit = web::QueryInt(c, "limit", 0);
  // Queuing is the default: only the exact value "0" pushes within the request, and "async=false"
  // still queues.
  if (c.Query("async") != "0") {
    c.SetFailText("queue failed");
    // The reply confirms that the push was queued, not that it arrived; its later outcome is seen
    // in the outbox list.
    repository::EnqueueLearningXAPIPush(store, *class_id, semester, limit);
    c.JSON(200, web::ojson{{"ok", true}, {"queued", true}});
    return;
  }
  int pushed = 0;
  // A push the record store did not take and a missing statement host both answer 400 with their
  // own text; other exceptions go on to the route's failure.
  try {
    pushed = lrs.PushLearningXAPIToLRS(*class_id, semester, limit);
  } catch (const learninglrs::LRSPushFailed& e) {
    throw web::HttpError(400, e.what());
  } catch (const learninglrs::XAPIHostMissing& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, web::ojson{{"ok", true}, {"pushed", pushed}, {"queued", false}});
}

void Handler::ListLearningLRSOutbox(web::Context& c) const {
  web::ojson items = web::ojson::array();
  // Shows at most kLRSOutboxRows entries and takes no paging parameters, so a longer queue is seen
  // only in part.
  for (const auto& e : repository::ListLearningLRSOutbox(store, kLRSOutboxRows)) {
    items.push_back(repository::ToJSON(e));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::RetryLearningLRSOutbox(web::Context& c) const {
  // Re-arms failed pushes without sending them here; "retried" counts the rows returned by the
  // store.
  const int64_t n = repository::RetryFailedLearningLRSOutbox(store);
  c.JSON(200, web::ojson{{"ok", true}, {"retried", n}});
}

}  // namespace orvella::features::learning::lrs
