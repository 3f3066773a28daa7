// Node synchronisation, the one sync service of a node: the resolved sync settings (the
// configuration's sync section overlaid at start by the node settings that registration and the
// sync settings API store) and the upper-node client built from them, held as one snapshot that
// every operation takes once; registration with the upper node; the pushes of finished sessions,
// exam progress, terminal figures, analytics and the operations summary, with their retries
// through the outbox; the pulls of templates, exam tasks and oversight publications with their
// media and photos; the cascade to this node's children; the file uploads; and, on an upper
// node, the organisation pull from the maker's cloud.
//
// Notifications from other subsystems return at once: their work runs on the service's own
// task, one after the other, each request bounded by the client's deadlines; file uploads run
// on a second task of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/runtime/config/config.h"
#include "internal/services/exams/timer/reports.h"
#include "internal/services/sync/client/syncclient.h"
#include "internal/services/sync/nodesync/gov_publications.h"
#include "internal/services/sync/nodesync/upper_calls.h"
#include "pkg/syncproto/syncproto.h"
#include "platform/web/web.h"

namespace orvella::s3 {
class Client;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::jobticker {
class ThreadClock;
}

namespace orvella::nodesync {

inline constexpr int64_t kDefaultMaxSyncBytes = 524288000;
inline constexpr int64_t kMaxPhotoBytes = int64_t{10} << 20;

// Outbox event types the service writes and handles.
inline constexpr char kOutboxSessionFinished[] = "session.finished";
inline constexpr char kOutboxExamProgress[] = "exam.execution.progress";
inline constexpr char kOutboxRecordings[] = "recordings.sync";
inline constexpr char kOutboxSubmissionFiles[] = "submission_files.sync";
inline constexpr char kOutboxRelay[] = "session.finished.relay";

// A refusal of an operation; what() is the text to answer with ("sync not enabled", "sync not
// enabled or not registered to upper", "upper_url not configured", "download <key>: …", …).
class SyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A session that cannot be pushed as it is: missing ("not found", the load's refusal) or not
// finished ("session is not finished").
class SessionNotPushable : public SyncError {
 public:
  using SyncError::SyncError;
};

// The sync token this node holds and the upper address that issued it: it goes to that address
// only.
struct HeldToken {
  std::string token;
  std::string upper_url;
};

// The settings and the client of one moment, replaced as a whole. `cfg.sync_token` is the held
// token while `cfg.upper_url` is the address that issued it, else empty.
struct Snapshot {
  config::SyncConfig cfg;
  HeldToken held;
  std::shared_ptr<const syncclient::Client> client;
  // The client has an upper address, a school code and a sync token.
  bool ClientReady() const { return client && client->Enabled(); }
};

// The exam-task pull's outcome.
struct PullExamTaskFailure {
  int64_t publication_id = 0;
  std::string name;
  std::string error;
};
struct PullExamTasksResult {
  int imported = 0;
  int failed = 0;
  std::vector<PullExamTaskFailure> errors;
};
// {"imported", "failed", "errors" (left out when empty)}.
web::ojson ToJSON(const PullExamTasksResult& r);

// The organisation pull's outcome.
struct OrgPullResult {
  int upserted = 0;
  int created = 0;
  int updated = 0;
  int unchanged = 0;
  int64_t missing_marked = 0;
  std::string children_etag;
  bool skipped_etag = false;
  std::vector<std::string> conflicts;
  std::vector<std::string> hints;
};
// {"ok": true, "upserted", "created", "updated", "unchanged", "missing_marked",
// "children_etag" (left out when empty), "skipped_etag" (left out when false), "conflicts",
// "hints" (each left out when empty)}.
web::ojson ToJSON(const OrgPullResult& r);

// What the outbox worker needs to hand learning rows back.
using LearningPush = std::function<void(const nlohmann::json& payload)>;

class Service : public Reports, public UpperSync {
 public:
  // Resolves the settings, the node identity and builds the client; starts the two tasks.
  Service(const config::Config& cfg, repository::Store& store, const s3::Client& minio,
          online::Tracker& online, GovPublications& gov);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  // Drops the notifications still queued and waits for the running ones (also the destructor).
  void Shutdown();

  // ---- settings and state ----
  const std::string& mode() const { return mode_; }
  // This node's stable identifier (configuration, else the node setting made once at random)
  // and its host's fingerprint (configuration, else the machine ID); "" when unavailable.
  const std::string& NodeIdentifier() const { return node_id_; }
  const std::string& HostFingerprint() const { return fingerprint_; }
  // The settings and client of this moment; take it once per operation.
  std::shared_ptr<const Snapshot> snapshot() const;

  bool OutboundEnabled() const;
  bool FullOutboundEnabled() const;
  bool InboundPullEnabled() const;
  bool Enabled() const { return FullOutboundEnabled(); }
  std::string UploadMode() const;
  static std::string ParseUploadMode(std::string_view text);
  void SaveUploadMode(const std::string& text) const;
  std::string DefaultUploadScope() const;
  static std::string ParseUploadScope(std::string_view text);
  void SaveDefaultUploadScope(const std::string& scope) const;
  // Stores the address (when not empty), the join code (trimmed, also when empty) and the three
  // switches, then swaps in settings and a client built with them.
  void SaveConfig(const std::string& upper_url, const std::string& join_code, bool enabled,
                  bool recording_sync, bool submission_file_sync);
  int OpsSummaryIntervalSec() const;
  void SaveOpsSummaryIntervalSec(int64_t seconds) const;
  bool CascadeAutoEnabled() const;
  void SaveCascadeAuto(bool on) const;
  std::string CascadeScope() const;
  static std::string ParseCascadeScope(std::string_view text);
  void SaveCascadeScope(const std::string& text) const;
  int OrgPullIntervalSec() const;
  std::string CloudBaseURL() const;
  // The status map of the sync administration (never fails; figures that cannot be read are
  // left out). No secret is in it.
  web::ojson Status() const;

  // ---- registration ----
  // Registers with the upper node (its address from the settings) and keeps the credentials.
  void RegisterToUpper();

  // ---- pushes ----
  void NotifySessionFinished(int64_t session_id) override;
  void NotifyExamExecutionProgress(int64_t exam_task_id, std::string_view milestone) override;
  void NotifySessionExamProgress(int64_t session_id, std::string_view milestone) override;
  // Coalesced: one push of the figures running, at most one waiting.
  void NotifyDeviceStatsChanged() override;
  void NotifyExamAnalytics(int64_t exam_task_id) override;
  void PushExamAnalytics(int64_t exam_task_id) override;

  // One session on demand: "sync not enabled" unless a school with full outbound; an empty
  // scope is the default; the switches may only turn the uploads off.
  void PushSession(int64_t session_id, const std::string& scope, std::optional<bool> recording_sync,
                   std::optional<bool> submission_file_sync);
  // Every unsynced session (a school) or every stored child session (an upper node).
  int PushPending();
  int PushPendingSyncedSessions();
  // An upper node relays a child's session upward (full mode only); "not registered to upper"
  // without credentials; a failed push leaves a "session.finished.relay" record and throws.
  void ForwardSessionNow(const repository::RegisteredSchool& child,
                         syncproto::SessionFinishedPayload payload);
  // The same for the upper node's push receiver: returns at once, the relay runs on the
  // service's task.
  void ForwardSessionFinished(const repository::RegisteredSchool& child,
                              syncproto::SessionFinishedPayload payload) override;
  void PushExamExecutionProgress(int64_t exam_task_id, const std::string& milestone);
  int PushActiveExamExecutions();
  void PushDeviceStats();
  // Builds this node's operations summary, sends it, and gives back what was sent; "sync not
  // enabled", "not registered to upper" and the upper node's refusals throw.
  syncproto::NodeOpsSummaryPayload PushOpsSummary();
  // PushOpsSummary for the upper node's endpoints and the worker: failures are logged.
  void BuildAndPushOpsSummary() override;

  // ---- uploads (school) ----
  int PushSessionRecordings(int64_t session_id);
  int PushPendingRecordings();
  int PushSessionSubmissionFiles(int64_t session_id, const std::string& scope);
  int PushPendingSubmissionFilesWithScope(const std::string& scope);
  int PushPendingSubmissionFiles() {
    return PushPendingSubmissionFilesWithScope(DefaultUploadScope());
  }

  // ---- pulls ----
  int PullTemplates(int64_t actor_id);
  PullExamTasksResult PullExamTasks(int64_t actor_id);
  int PullGovPublications();
  // Copies the media of an imported template into this node's store and rewrites its keys.
  void SyncTemplateMedia(const repository::Experiment& local,
                         const syncproto::TemplateItem& item) const;
  // Copies the photos of this node's candidates of an imported task.
  void SyncExamTaskCandidatePhotos(int64_t local_task_id, const syncproto::ExamTaskItem& item,
                                   const std::string& local_site) const;

  // ---- cascade (an upper node that pulls) ----
  int CascadePublishTemplate(int64_t experiment_id, bool auto_enable);
  int CascadePublishExamTask(int64_t exam_task_id);

  // ---- the maker's cloud (upper node) ----
  OrgPullResult PullOrgFromCloud();
  // The cloud's address and this node's identity for the organisation tree; none without them.
  std::optional<CloudTreeRequest> CloudTree() const override;

  // ---- the outbox ----
  // Runs the row's action; throws its failure (the worker then backs off).
  void ProcessOutboxEntry(const repository::SyncOutboxEntry& entry, const LearningPush& learning);

 private:
  struct Work;

  // Runs on the service's own tasks.
  void Post(std::function<void()> fn);
  void PostUpload(std::function<void()> fn);
  // Runs `fn` on the upload task and waits for it (the caller's fiber yields).
  template <typename F>
  auto OnUploadTask(F&& fn) -> decltype(fn());

  bool FullOutbound(const Snapshot& s) const;
  bool Outbound(const Snapshot& s) const;
  bool PullGate(const Snapshot& s) const;
  void Swap(config::SyncConfig cfg, HeldToken held);
  int64_t MaxBytes(const Snapshot& s) const;

  void PushSessionNow(const Snapshot& s, int64_t session_id);
  void PushSessionAttachments(int64_t session_id, const std::string& scope,
                              std::optional<bool> recording_sync,
                              std::optional<bool> submission_file_sync);
  void PushExamExecutionProgressNow(const Snapshot& s, int64_t exam_task_id,
                                    const std::string& milestone);
  void NotifyExamExecutionProgressNow(int64_t exam_task_id, const std::string& milestone);
  int UploadSessionRecordings(const Snapshot& s, int64_t session_id);
  int UploadSessionSubmissionFiles(const Snapshot& s, int64_t session_id, const std::string& scope);
  std::vector<repository::RegisteredSchool> ListCascadeTargets() const;

  const std::string mode_;
  repository::Store& store_;
  const s3::Client& minio_;
  online::Tracker& online_;
  GovPublications& gov_;
  const std::string secret_;  // seals the sync token at rest
  std::string node_id_;
  std::string fingerprint_;

  mutable std::mutex mu_;
  std::shared_ptr<const Snapshot> snap_;
  // A device-figures push is queued and has not begun (NotifyDeviceStatsChanged).
  std::atomic<bool> device_stats_queued_{false};

  std::unique_ptr<jobticker::ThreadClock> notifications_;
  std::unique_ptr<jobticker::ThreadClock> uploads_;
};

}  // namespace orvella::nodesync
