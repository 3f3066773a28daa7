/*
 * Runs the re-initialisation as a single savepoint transaction whose steps must keep their order:
 * lock, detach, delete users, reset settings, optional wipe. The detach and the wipe each hand a
 * statement list to RunTolerant with their own options and error texts. An error that is not
 * tolerated leaves the lambda and undoes the earlier steps too.
 */
#include "internal/repository/reinit/reinit.h"

#include <string>
#include <vector>

#include "internal/repository/ai/nl_audit.h"
#include "internal/repository/core/savepoints.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/identity/setup.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/omranswer/omr_answer.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/submissions/session_seat_flag.h"
#include "internal/repository/upper/factory_wipe.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

void TruncateUpperData(pg::SavepointTx& tx) {
  TolerantOptions options;
  options.prefix = "wipe";
  // The wipe labels a failure with the table name, whereas the detach below uses the SQL text.
  options.failed = [](const std::string& table, const std::string& cause) {
    return "truncate " + table + ": " + cause;
  };
  options.rollback_failed = [](const std::string& table, const std::string& rollback,
                               const std::string& cause) {
    return "truncate rollback " + table + ": " + rollback + " (original: " + cause + ")";
  };
  RunTolerant(tx, UpperDataWipe(), options);
}

}  // namespace

void DetachUserReferences(pg::SavepointTx& tx) {
  // Built once and reused, as the statements depend on no argument.
  static const std::vector<TolerantStatement> statements = {
      DetachSessionEventActors(),  DetachUploadPrioritySetters(),
      DetachExamTaskDispatchers(), DetachExamTaskDispatchSenders(),
      DetachOmrReviewers(),        DeleteExamTaskDispatches(),
      DeleteQueryAudits(),
  };
  TolerantOptions options;
  options.prefix = "detach_users";
  // These statements name single columns, so an older table may exist and still lack the one to be
  // nulled.
  options.tolerate_missing_column = true;
  options.failed = [](const std::string& sql, const std::string& cause) {
    return "detach users (" + sql + "): " + cause;
  };
  options.rollback_failed = [](const std::string& sql, const std::string& rollback,
                               const std::string& cause) {
    return "detach users rollback (" + sql + "): " + rollback + " (original: " + cause + ")";
  };
  RunTolerant(tx, statements, options);
}

void ReinitSetup(Store& store, const std::string& mode, bool clear_business) {
  store.pool.WithSavepointTx([&](pg::SavepointTx& tx) {
    try {
      // Taken before the first change, so that all the steps below run under the lock.
      TakeSetupLock(tx);
    } catch (...) {
      pg::ThrowWrapped("setup lock");
    }
    // Needs no wrapper, since its options already put "detach users" in front of the error. It
    // must precede the deletion, while the references still stand.
    DetachUserReferences(tx);
    try {
      DeleteEveryUser(tx);
    } catch (...) {
      pg::ThrowWrapped("delete users");
    }
    try {
      SetConfig(tx, "setup_completed", "false");
      if (clear_business) SetConfig(tx, "site_name", "");
    } catch (...) {
      pg::ThrowWrapped("reset setup state");
    }
    // Both conditions must hold: mode "school" with clear_business empties the site name but
    // truncates nothing.
    if (clear_business && mode == "upper") TruncateUpperData(tx);
  });
}

}  // namespace orvella::repository
