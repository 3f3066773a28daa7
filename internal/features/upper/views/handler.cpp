/*
 * Answers read requests about synced data by querying the repository, shaping the rows as JSON and
 * replying with status 200. List endpoints first work out which children the user may see and pass
 * that to the query, or filter the built tree by it. Endpoints for one session go through
 * SessionOfPath, which must load the session before it can check access, because the child is
 * known only from the row. Play links are written into the fetched rows before Items converts
 * them, so a link added later would not reach the reply.
 */
#include "internal/features/upper/views/handler.h"

#include <algorithm>
#include <exception>

#include "internal/repository/core/errors.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/synced_recordings.h"
#include "internal/repository/upper/synced_reports.h"
#include "internal/repository/upper/upper_json.h"
#include "internal/services/media/uploads/service.h"
#include "internal/services/upper/jurisdiction/jurisdiction.h"
#include "internal/services/upper/scope/upperkit.h"
#include "platform/log/log.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::upper::views {
namespace {

// Works for any row type that has a repository::ToJSON overload. No rows give {"items": []} rather
// than null, because the array is created before the loop.
template <typename T>
web::ojson Items(const std::vector<T>& rows) {
  web::ojson items = web::ojson::array();
  for (const T& r : rows) items.push_back(repository::ToJSON(r));
  return web::ojson{{"items", std::move(items)}};
}

// The synced session of the path, inside the user's jurisdiction.
repository::SyncedSession SessionOfPath(repository::Store& store, web::Context& c) {
  // The fail text follows the step under way: "lookup failed" up to the access check, then "list
  // failed" for the queries the caller runs next.
  c.SetFailText("lookup failed");
  repository::SyncedSession s;
  try {
    s = repository::GetSyncedSession(store, web::PathInt(c));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "not found");
  }
  upperkit::RequireChildAccess(store, c, s.school_id);
  c.SetFailText("list failed");
  return s;
}

// The admitted children of a list: the one child asked for (once the rule admits it), or the
// user's scope.
struct ListScope {
  int64_t child = 0;
  std::vector<int64_t> admitted;
};
// Fills one side only: a request for child 7 gives child = 7 with admitted left empty, and a value
// below 1 gives the user's admitted list instead.
ListScope ScopeOf(repository::Store& store, const web::Context& c) {
  ListScope scope;
  scope.child = upperkit::SchoolIDQuery(c);
  if (scope.child >= 1) {
    upperkit::RequireChildAccess(store, c, scope.child);
  } else {
    scope.admitted = upperkit::AdmittedChildIDs(store, c);
  }
  return scope;
}

}  // namespace

void Handler::ListSchools(web::Context& c) const {
  c.JSON(200,
         Items(repository::ListRegisteredSchoolsIn(store, upperkit::AdmittedChildIDs(store, c))));
}

void Handler::ListSessions(web::Context& c) const {
  const ListScope scope = ScopeOf(store, c);
  c.JSON(200, Items(repository::ListSyncedSessions(store, scope.child, scope.admitted)));
}

void Handler::ListExamExecutions(web::Context& c) const {
  const ListScope scope = ScopeOf(store, c);
  c.JSON(200, Items(repository::ListSyncedExamExecutions(store, scope.child, scope.admitted)));
}

void Handler::ListJurisdictionTree(web::Context& c) const {
  jurisdiction::Tree tree = trees.Build();
  // An empty list filters nothing out below. With {3, 5}, a top-level node with id 4 is skipped.
  const std::vector<int64_t> admitted = upperkit::AdmittedChildIDs(store, c);
  web::ojson items = web::ojson::array();
  int64_t stale = 0;
  for (const repository::JurisdictionNode& n : tree.nodes) {
    // The scope names top-level children; a kept node keeps its whole subtree.
    if (!admitted.empty() && std::find(admitted.begin(), admitted.end(), n.id) == admitted.end()) {
      continue;
    }
    // Counted after the filter, so stale_count covers only the nodes in this reply.
    stale += n.is_stale;
    items.push_back(repository::ToJSON(n));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"stale_count", stale},
                         {"structure_source", tree.source}});
}

void Handler::PresignSubmissionFiles(std::vector<repository::SyncedSubmission>& subs) const {
  for (repository::SyncedSubmission& s : subs) {
    for (repository::SyncedSubmissionFile& f : s.files) {
      if (!f.file_synced || f.object_key.empty()) continue;
      // The try sits inside the loop so that one failure costs a single file its link and the rest
      // are still signed.
      try {
        f.play_url = upload.PresignedGetURL(f.bucket, f.object_key);
      } catch (const std::exception& e) {
        log::Warn("presign synced file failed",
                  {{"key", f.object_key}, {"error", std::string(e.what())}});
      }
    }
  }
}

void Handler::ListSessionSubmissions(web::Context& c) const {
  const repository::SyncedSession s = SessionOfPath(store, c);
  std::vector<repository::SyncedSubmission> subs = repository::ListSyncedSubmissions(store, s.id);
  PresignSubmissionFiles(subs);
  c.JSON(200, Items(subs));
}

void Handler::ListSessionRecordings(web::Context& c) const {
  const repository::SyncedSession s = SessionOfPath(store, c);
  std::vector<repository::SyncedSessionRecording> recs =
      repository::ListSyncedSessionRecordings(store, s.id);
  for (repository::SyncedSessionRecording& r : recs) {
    // A recording without an object key stays in the list, just without a link.
    if (r.object_key.empty()) continue;
    try {
      r.play_url = upload.PresignedGetURL(r.bucket, r.object_key);
    } catch (const std::exception& e) {
      log::Warn("presign recording failed",
                {{"key", r.object_key}, {"error", std::string(e.what())}});
    }
  }
  c.JSON(200, Items(recs));
}

}  // namespace orvella::features::upper::views
