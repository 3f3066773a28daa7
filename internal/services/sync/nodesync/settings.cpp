// The service's settings: the start-up resolution, the node identity, the snapshot and its
// predicates, the node settings of the sync family and the status map.
#include <cstdlib>
#include <fstream>
#include <utility>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/nodesync/file_logs.h"
#include "internal/repository/nodesync/outbound_log.h"
#include "internal/repository/upper/synced_sessions.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/settings.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/seal.h"
#include "platform/log/log.h"

namespace orvella::nodesync {

// The blank test works on a trimmed copy, but the value goes back as stored. A setting of " abc "
// therefore comes back with its spaces, and a caller that compares or sends it has to trim it
// first.
std::optional<std::string> NodeSetting(repository::Store& store, const std::string& key) {
  try {
    std::string v = repository::GetConfig(store, key);
    if (!text::TrimSpace(v).empty()) return v;
  } catch (const std::exception& e) {
    repository::SkipStep("read node setting", e, {{"key", key}});
    // A missing key or a failed read counts as not set.
  }
  return std::nullopt;
}

std::string NodeSettingOr(repository::Store& store, const std::string& key,
                          const std::string& fallback) {
  std::optional<std::string> v = NodeSetting(store, key);
  return v ? *v : fallback;
}

// Three cases end in no token: nothing stored, a seal that another secret made, and text that does
// not parse as a seal. The last two leave a warning, so the log tells a lost token from one that
// was not set. The secret is the one the constructor takes from the auth section; changing it
// makes the stored token unreadable until the node registers again.
std::optional<std::string> StoredSyncToken(repository::Store& store, const std::string& secret) {
  std::optional<std::string> sealed = NodeSetting(store, kSyncTokenKey);
  if (!sealed) return std::nullopt;
  try {
    return crypto::OpenWithSecret(secret, text::TrimSpace(*sealed));
  } catch (const crypto::SealBroken&) {
    // Not sealed under this node's secret: no token (it is never shown).
    log::Warn("stored sync token cannot be opened; register again", {});
    return std::nullopt;
  } catch (const std::invalid_argument& e) {
    log::Warn("stored sync token does not read", {{"error", std::string(e.what())}});
    return std::nullopt;
  }
}

std::string SealSyncToken(const std::string& secret, const std::string& token) {
  return crypto::SealWithSecret(secret, token);
}

// Two blank addresses do not match. Without the empty check, a node with no upper address and no
// recorded token address would count as the same node and a token would be handed out for it.
bool SameUpper(std::string_view a, std::string_view b) {
  const std::string x = syncclient::BaseURL(a);
  return !x.empty() && x == syncclient::BaseURL(b);
}

// Reads the store directly and not the snapshot, so it shows what is saved now, without the
// configuration file's values. The token is opened only after the address check passes; otherwise
// sync_token keeps its default.
syncclient::Options StoredLink(repository::Store& store, const std::string& secret) {
  syncclient::Options o;
  o.upper_url = text::TrimSpace(NodeSettingOr(store, "sync_upper_url", ""));
  o.school_code = text::TrimSpace(NodeSettingOr(store, "sync_school_code", ""));
  if (SameUpper(o.upper_url, NodeSettingOr(store, kSyncTokenURLKey, ""))) {
    o.sync_token = text::TrimSpace(StoredSyncToken(store, secret).value_or(""));
  }
  return o;
}

namespace {

constexpr char kNodeIDKey[] = "sync_node_id";

// Order of choice: the configured identifier, the stored one, then a new one. If reading the
// stored value fails, NodeSetting reports none and the code goes on to the insert, which leaves an
// existing row as it is. A store failure there gives an empty identifier and a warning instead of
// stopping start-up.
std::string ResolveNodeID(repository::Store& store, const config::SyncConfig& cfg) {
  const std::string configured = text::TrimSpace(cfg.node_id);
  if (!configured.empty()) return configured;
  try {
    if (std::optional<std::string> stored = NodeSetting(store, kNodeIDKey)) {
      return text::TrimSpace(*stored);
    }
    // Made once: of several processes starting together, the first one's stays.
    repository::InsertConfigIfAbsent(store, kNodeIDKey, "node-" + crypto::Uuid4());
    // The value is read back instead of returning the one just generated, because another process
    // may have inserted first. Returning the local one would give two processes of one node
    // different identifiers.
    return text::TrimSpace(repository::GetConfig(store, kNodeIDKey));
  } catch (const std::exception& e) {
    log::Warn("node identifier unavailable", {{"error", std::string(e.what())}});
    return "";
  }
}

// The first non-blank value wins: the configured one, then the first line of either machine-id
// file. An unreadable or blank file just moves the search on, and a host with neither file gets an
// empty fingerprint.
std::string ResolveFingerprint(const config::SyncConfig& cfg) {
  const std::string configured = text::TrimSpace(cfg.host_fingerprint);
  if (!configured.empty()) return configured;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    if (in && std::getline(in, id)) {
      id = text::TrimSpace(id);
      if (!id.empty()) return id;
    }
  }
  return "";
}

// The configuration's sync section overlaid by the node settings, and the token held with its
// address: the stored one, else the file's with the file's address.
struct Resolved {
  config::SyncConfig cfg;
  HeldToken held;
};

// Starts from the file's values and replaces those that have a non-blank node setting. The token
// and its address move as a pair, so a stored token is not matched against the file's address. If
// the stored token cannot be opened, the file's pair stays in place.
Resolved Resolve(const config::SyncConfig& file, repository::Store& store,
                 const std::string& secret) {
  Resolved out{.cfg = file, .held = {.token = file.sync_token, .upper_url = file.upper_url}};
  config::SyncConfig& c = out.cfg;
  if (auto v = NodeSetting(store, "sync_upper_url")) c.upper_url = *v;
  if (auto v = NodeSetting(store, "sync_school_code")) c.school_code = *v;
  if (auto v = StoredSyncToken(store, secret)) {
    out.held.token = *v;
    if (auto url = NodeSetting(store, kSyncTokenURLKey)) {
      out.held.upper_url = *url;
    } else {
      // A token stored before its address was kept beside it belongs to the address of now.
      out.held.upper_url = syncclient::BaseURL(c.upper_url);
      if (!out.held.upper_url.empty()) {
        try {
          repository::InsertConfigIfAbsent(store, kSyncTokenURLKey, out.held.upper_url);
        } catch (const std::exception& e) {
          log::Warn("sync token address not kept", {{"error", std::string(e.what())}});
        }
      }
    }
  }
  if (auto v = NodeSetting(store, "sync_cloud_base_url")) c.cloud_base_url = *v;
  // The switches compare with the exact text "true", which is what SaveConfig writes. Other stored
  // text, such as "1" or "True", turns the switch off, while a blank or missing setting leaves the
  // file's value.
  if (auto v = NodeSetting(store, "sync_enabled")) c.enabled = *v == "true";
  if (auto v = NodeSetting(store, "sync_recording_sync")) c.recording_sync = *v == "true";
  if (auto v = NodeSetting(store, "sync_submission_file_sync")) {
    c.submission_file_sync = *v == "true";
  }
  return out;
}

// Derives the effective token again from the held pair, so whatever sync_token the caller passes
// in cfg is overwritten. The pair itself is kept whole even when the address differs: moving from
// address A to B empties the effective token, and moving back to A restores it without a new
// registration.
std::shared_ptr<const Snapshot> Build(config::SyncConfig cfg, HeldToken held) {
  cfg.sync_token = SameUpper(cfg.upper_url, held.upper_url) ? held.token : "";
  syncclient::Options o;
  o.upper_url = cfg.upper_url;
  o.school_code = cfg.school_code;
  o.sync_token = cfg.sync_token;
  // Zero or negative timeouts fall back to 30 seconds for ordinary calls and 600 for uploads, so
  // an unset field does not become a zero timeout.
  o.timeout = std::chrono::seconds(cfg.timeout_sec > 0 ? cfg.timeout_sec : 30);
  o.upload_timeout =
      std::chrono::seconds(cfg.recording_timeout_sec > 0 ? cfg.recording_timeout_sec : 600);
  auto snap = std::make_shared<Snapshot>();
  snap->client = std::make_shared<const syncclient::Client>(std::move(o));
  snap->cfg = std::move(cfg);
  snap->held = std::move(held);
  return snap;
}

// Unknown text counts as on: "maybe" is not falsy, while " OFF " is. This suits a setting that is
// on by default, unlike the sync switches, which need an exact "true".
bool Falsy(const std::string& v) {
  const std::string t = text::ToLower(text::TrimSpace(v));
  return t == "0" || t == "no" || t == "off" || t == "false";
}

// A positive whole number of seconds, raised to 60; else 300.
int IntervalOf(const std::optional<std::string>& stored) {
  if (!stored) return 300;
  std::optional<int64_t> n = text::ParseInt64(text::TrimSpace(*stored));
  if (!n || *n <= 0) return 300;
  return *n < 60 ? 60 : static_cast<int>(*n > 86400 * 365 ? 86400 * 365 : *n);
}

}  // namespace

Service::Service(const config::Config& cfg, repository::Store& store, const s3::Client& minio,
                 online::Tracker& online, GovPublications& gov)
    : mode_(cfg.mode),
      store_(store),
      minio_(minio),
      online_(online),
      gov_(gov),
      secret_(cfg.auth.jwt_secret),
      node_id_(ResolveNodeID(store, cfg.sync)),
      fingerprint_(ResolveFingerprint(cfg.sync)),
      snap_([&] {
        Resolved r = Resolve(cfg.sync, store, cfg.auth.jwt_secret);
        return Build(std::move(r.cfg), std::move(r.held));
      }()),
      notifications_(std::make_unique<jobticker::ThreadClock>()),
      uploads_(std::make_unique<jobticker::ThreadClock>()) {}

// Stops both clocks before the members go away, since queued tasks may use the store, the object
// store client and the clocks' owner.
Service::~Service() { Shutdown(); }

void Service::Shutdown() {
  notifications_->Shutdown();
  uploads_->Shutdown();
}

// The caller gets no result and no error: a std::exception from fn ends in the log. Anything fn
// uses must stay valid until the task runs, because this returns without waiting for it.
void Service::Post(std::function<void()> fn) {
  notifications_->After(std::chrono::milliseconds(0), [fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      log::Warn("sync notification failed", {{"error", std::string(e.what())}});
    }
  });
}

// Same contract as Post, but on the clock that OnUploadTask also uses, which keeps file transfers
// apart from the notifications.
void Service::PostUpload(std::function<void()> fn) {
  uploads_->After(std::chrono::milliseconds(0), [fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      log::Warn("sync upload failed", {{"error", std::string(e.what())}});
    }
  });
}

// The lock covers just the copy of the pointer. The caller then owns a share of an unchanging
// snapshot, so its settings and client stay consistent with each other, and alive, even if Swap
// installs another one meanwhile. Take it once per operation; two calls may return different
// snapshots.
std::shared_ptr<const Snapshot> Service::snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return snap_;
}

// The new snapshot is built before the lock is taken, so readers wait for a pointer assignment and
// not for the construction of a client.
void Service::Swap(config::SyncConfig cfg, HeldToken held) {
  std::shared_ptr<const Snapshot> next = Build(std::move(cfg), std::move(held));
  std::lock_guard<std::mutex> lock(mu_);
  snap_ = std::move(next);
}

bool Service::Outbound(const Snapshot& s) const {
  return s.cfg.enabled && s.ClientReady() && (mode_ == "school" || mode_ == "upper");
}

// The upload mode comes from the store on each call and not from the snapshot. Saving a new mode
// therefore takes effect without a Swap, and the answer can change while one snapshot is in use.
bool Service::FullOutbound(const Snapshot& s) const {
  return Outbound(s) && UploadMode() != "summary";
}

// Stricter than Outbound: pulling also needs the effective token and the school code. The token is
// empty when it was issued by another address, so changing the upper address closes this gate
// until a matching token is held.
bool Service::PullGate(const Snapshot& s) const {
  return Outbound(s) && !s.cfg.sync_token.empty() && !s.cfg.school_code.empty();
}

bool Service::OutboundEnabled() const { return Outbound(*snapshot()); }
bool Service::FullOutboundEnabled() const { return FullOutbound(*snapshot()); }
bool Service::InboundPullEnabled() const { return PullGate(*snapshot()); }

int64_t Service::MaxBytes(const Snapshot& s) const {
  return s.cfg.max_recording_bytes > 0 ? s.cfg.max_recording_bytes : kDefaultMaxSyncBytes;
}

// Unrecognised text becomes "summary", so a mistyped mode sends less and not more: " FULL " gives
// "full", "ful" gives "summary".
std::string Service::ParseUploadMode(std::string_view text) {
  return text::ToLower(text::TrimSpace(text)) == "full" ? "full" : "summary";
}

// A missing setting and an unrecognised one differ. With nothing stored, the mode decides: "upper"
// gets "summary" and other modes "full". Stored text that is not "full" gives "summary" in every
// mode.
std::string Service::UploadMode() const {
  if (auto v = NodeSetting(store_, "sync_upload_mode")) return ParseUploadMode(*v);
  return mode_ == "upper" ? "summary" : "full";
}

void Service::SaveUploadMode(const std::string& text) const {
  repository::SetConfig(store_, "sync_upload_mode", ParseUploadMode(text));
}

// Case matters here, unlike in ParseCascadeScope: " videos " is accepted after trimming, but
// "Videos" falls to "all". Blank text also gives "all", which is why DefaultUploadScope can pass
// "" for a missing setting.
std::string Service::ParseUploadScope(std::string_view text) {
  const std::string t = text::TrimSpace(text);
  return t == "videos" || t == "answer_cards" || t == "metadata_only" ? t : "all";
}

std::string Service::DefaultUploadScope() const {
  return ParseUploadScope(NodeSettingOr(store_, "sync_default_upload_scope", ""));
}

void Service::SaveDefaultUploadScope(const std::string& scope) const {
  repository::SetConfig(store_, "sync_default_upload_scope", ParseUploadScope(scope));
}

// Each setting is written to the store first and the snapshot is replaced last, so a write that
// throws leaves the running snapshot as it was, though earlier writes stay. An empty upper_url
// means keep the current address, whereas an empty join_code is written as given.
void Service::SaveConfig(const std::string& upper_url, const std::string& join_code, bool enabled,
                         bool recording_sync, bool submission_file_sync) {
  const std::shared_ptr<const Snapshot> now = snapshot();
  config::SyncConfig next = now->cfg;
  if (!upper_url.empty()) {
    repository::SetConfig(store_, "sync_upper_url", upper_url);
    next.upper_url = upper_url;
  }
  repository::SetConfig(store_, "sync_upper_join_code", text::TrimSpace(join_code));
  repository::SetConfig(store_, "sync_enabled", enabled ? "true" : "false");
  repository::SetConfig(store_, "sync_recording_sync", recording_sync ? "true" : "false");
  repository::SetConfig(store_, "sync_submission_file_sync",
                        submission_file_sync ? "true" : "false");
  next.enabled = enabled;
  next.recording_sync = recording_sync;
  next.submission_file_sync = submission_file_sync;
  // Another address gets no token until this node registers there.
  Swap(std::move(next), now->held);
}

int Service::OpsSummaryIntervalSec() const {
  return IntervalOf(NodeSetting(store_, "sync_ops_summary_interval_sec"));
}

// Stores the corrected number, so 0 becomes 300, 20 becomes 60 and 600 stays. The upper cap is not
// applied here but on reading, in IntervalOf.
void Service::SaveOpsSummaryIntervalSec(int64_t seconds) const {
  const int64_t v = seconds < 1 ? 300 : (seconds < 60 ? 60 : seconds);
  repository::SetConfig(store_, "sync_ops_summary_interval_sec", std::to_string(v));
}

// On unless switched off: with no setting an "upper" node cascades. Other modes get false whatever
// is stored.
bool Service::CascadeAutoEnabled() const {
  if (mode_ != "upper") return false;
  std::optional<std::string> v = NodeSetting(store_, "sync_cascade_auto");
  return !v || !Falsy(*v);
}

void Service::SaveCascadeAuto(bool on) const {
  repository::SetConfig(store_, "sync_cascade_auto", on ? "true" : "false");
}

std::string Service::ParseCascadeScope(std::string_view text) {
  const std::string t = text::ToLower(text::TrimSpace(text));
  return t == "uppers" || t == "schools" ? t : "all";
}

std::string Service::CascadeScope() const {
  return ParseCascadeScope(NodeSettingOr(store_, "sync_cascade_scope", ""));
}

void Service::SaveCascadeScope(const std::string& text) const {
  repository::SetConfig(store_, "sync_cascade_scope", ParseCascadeScope(text));
}

int Service::OrgPullIntervalSec() const {
  return IntervalOf(NodeSetting(store_, "sync_org_pull_interval_sec"));
}

// The stored setting is looked up on each call and goes before the snapshot's value, so a newly
// saved address counts without a Swap.
std::string Service::CloudBaseURL() const {
  if (auto v = NodeSetting(store_, "sync_cloud_base_url")) return text::TrimSpace(*v);
  return text::TrimSpace(snapshot()->cfg.cloud_base_url);
}

// Builds the map from one snapshot plus settings read live from the store. Sections guard their
// own reads, so a failed count costs its own key and not the whole answer; a reader of the map
// must accept missing keys.
web::ojson Service::Status() const {
  const std::shared_ptr<const Snapshot> s = snapshot();
  const config::SyncConfig& c = s->cfg;
  // This is the effective state: the switch can be on and still show as false when the client is
  // not ready.
  const bool enabled = c.enabled && s->ClientReady();
  const std::string upload_mode = UploadMode();
  const bool token_ready = !c.sync_token.empty() && !c.school_code.empty();
  web::ojson j = {
      {"enabled", enabled},
      {"mode", mode_},
      {"upload_mode", upload_mode},
      {"upper_url", c.upper_url},
      {"school_code", c.school_code},
      {"join_code", text::TrimSpace(NodeSettingOr(store_, "sync_upper_join_code", ""))},
      {"cloud_base_url", c.cloud_base_url},
      {"cloud_token_ready", token_ready},
      {"sync_token_ready", token_ready},
      {"recording_sync", c.recording_sync},
      {"submission_file_sync", c.submission_file_sync},
      {"recording_sync_effective", c.recording_sync && upload_mode == "full"},
      {"submission_file_sync_effective", c.submission_file_sync && upload_mode == "full"},
      {"default_upload_scope", DefaultUploadScope()},
      {"ops_summary_interval_sec", OpsSummaryIntervalSec()},
      {"cascade_auto", CascadeAutoEnabled()},
      {"cascade_scope", CascadeScope()}};
  // These two are requests to the upper node made while the status is being built, so they run
  // only when the link could work. They are tried separately, so templates can be shown when exam
  // tasks fail.
  if (enabled && (mode_ == "school" || mode_ == "upper") && token_ready) {
    try {
      j["pending_templates"] = s->client->GetPendingTemplates().size();
    } catch (const std::exception& e) {
      log::Warn("pending templates not read", {{"error", std::string(e.what())}});
      // left out
    }
    try {
      j["pending_exam_tasks"] = s->client->GetPendingExamTasks().size();
    } catch (const std::exception& e) {
      log::Warn("pending exam tasks not read", {{"error", std::string(e.what())}});
      // left out
    }
  }
  // pending_count depends on the mode: on a school it counts finished sessions not yet sent, on
  // other nodes it counts sessions already synced. A failed count gives 0 on a school and no key
  // elsewhere.
  if (enabled && upload_mode == "full") {
    if (mode_ == "school") {
      try {
        j["pending_count"] = repository::CountUnsyncedFinishedSessions(store_);
      } catch (const std::exception& e) {
        repository::SkipStep("count unsynced sessions", e);
        j["pending_count"] = 0;
      }
      const bool store_ok = true;  // the object store's client is always there
      if (c.recording_sync && store_ok) {
        try {
          j["pending_recordings"] = repository::CountPendingRecordingSync(store_);
        } catch (const std::exception& e) {
          repository::SkipStep("count pending recording sync", e);
          // left out
        }
      }
      if (c.submission_file_sync && store_ok) {
        try {
          j["pending_submission_files"] = repository::CountPendingSubmissionFileSync(store_);
        } catch (const std::exception& e) {
          repository::SkipStep("count pending submission file sync", e);
          // left out
        }
      }
    } else {
      try {
        j["pending_count"] = repository::CountSyncedSessions(store_);
      } catch (const std::exception& e) {
        repository::SkipStep("count synced sessions", e);
        // left out
      }
    }
  }
  try {
    web::ojson recent = web::ojson::array();
    for (const auto& l : repository::ListSyncOutboundLogs(store_, 10)) {
      recent.push_back(repository::ToJSON(l));
    }
    // An empty list is shown as null and not as [], and a failed read leaves the key out, so the
    // two can be told apart.
    j["recent"] = recent.empty() ? web::ojson(nullptr) : recent;
  } catch (const std::exception& e) {
    repository::SkipStep("list sync outbound logs", e);
    // left out
  }
  return j;
}

}  // namespace orvella::nodesync
