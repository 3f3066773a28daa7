/*
 * Answers callers on the same machine: an overview of schools or devices, the disabling of a child
 * school, and the link from a school to its upper server. Every handler first refuses callers that
 * are not local; the link handlers then require school mode, and DeleteSchool requires "upper".
 * The link writes save through the sync service, and AnswerLink reads the service's status back,
 * so reads and writes answer in the same shape. AnswerLink shows the join code masked, which is
 * why SentJoinCode has to recognise the mask when a client sends it back.
 */
#include "internal/features/ops/local/handler.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/core/user_login.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/runtime/ratelimit/login_guard.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/hub.h"
#include "internal/services/sync/client/syncclient.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/upper_calls.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"
#include "platform/redis/redis.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::ops::local {
namespace {

using Clock = std::chrono::system_clock;

// A device counts as online up to and including 120 seconds after it was last seen.
constexpr auto kOnlineWindow = std::chrono::seconds(120);
// A school counts as recently synced for 15 minutes after its last sync.
constexpr auto kRecentSyncWindow = std::chrono::seconds(900);
// Keeps the caller from waiting long on an address that does not answer.
constexpr auto kProbeTimeout = std::chrono::seconds(3);
// Bounds the wait for the presence count; when it fails, the overview goes on with the count taken
// from last_seen_at.
constexpr auto kPresenceDeadline = std::chrono::seconds(2);

constexpr char kLoopbackOnly[] = "loopback_only";
constexpr char kAdminCredentialsRequired[] = "需要管理员用户名与密码";
constexpr char kAdminCredentialsWrong[] = "管理员账号或密码错误";
constexpr char kJoinCodeKey[] = "sync_upper_join_code";

// The loopback rule; false when the refusal has been answered.
bool Local(web::Context& c) {
  if (web::IsLocalRequest(c.req())) return true;
  c.Error(403, kLoopbackOnly);
  return false;
}

// Only the exact value "true" counts as done. A failed read is not passed on, so the overview
// still answers without it.
bool SetupDone(repository::Store& store) {
  try {
    return repository::GetConfig(store, "setup_completed") == "true";
  } catch (const repository::NoRows&) {
    return false;  // not set: not done
  } catch (const std::exception& e) {
    log::Warn("local api: read setup state failed", {{"error", std::string(e.what())}});
    return false;  // not readable: not done
  }
}

// The request body of the three upper-link writes; fields not read stay empty.
struct UpperLinkRequest {
  std::string upper_url;
  std::string join_code;
  // Stays empty when not sent, in which case PutUpperLink keeps the current setting.
  std::optional<bool> enabled;
};

// Binds the body; false with the binding failure in `error` when it cannot be read.
bool ReadUpperLink(web::Context& c, UpperLinkRequest& req, std::string* error = nullptr) {
  web::Binder b(c);
  b.Text("upper_url", req.upper_url);
  b.Text("join_code", req.join_code);
  b.Bool("enabled", req.enabled);
  if (b.Ok()) return true;
  if (error) *error = b.Message();
  // Drops what was bound before the failure, so a caller that goes on regardless sees an empty
  // request and not half of one.
  req = {};
  return false;
}

// The stored join code, trimmed; "" when none is stored, and with `strict` false also when it
// cannot be read (logged). With `strict` a failed read is thrown.
std::string StoredJoinCode(repository::Store& store, bool strict = false) {
  try {
    return text::TrimSpace(repository::GetConfig(store, kJoinCodeKey));
  } catch (const repository::NoRows&) {
    return "";  // none stored
  } catch (const std::exception& e) {
    // A strict caller has to tell a failed read from a code that was never stored.
    if (strict) throw;
    log::Warn("local api: read join code failed", {{"error", std::string(e.what())}});
    return "";
  }
}

// The join code a write saves: the one sent, trimmed, unless it is the masked form the reads
// show, which stands for the stored code (the shell sends back what it was shown). A stored code
// that cannot be read fails the write: the mask is never saved in its place.
std::string SentJoinCode(repository::Store& store, const std::string& sent) {
  const std::string code = text::TrimSpace(sent);
  // An empty code, or one without an asterisk, cannot be the mask and is returned without reading
  // the stored one.
  if (code.empty() || code.find('*') == std::string::npos) return code;
  const std::string stored = StoredJoinCode(store, true);
  // With "ABCDEF" stored, "A****F" gives back "ABCDEF", while "B****F" does not match the mask and
  // is taken as a new code.
  return !stored.empty() && code == MaskedJoinCode(stored) ? stored : code;
}

// Lets a path be appended without a double slash: "host/school//" becomes "host/school". Text made
// of slashes alone becomes empty.
std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Works on characters and not bytes, so a multi-byte first or last character stays whole. "ABCDEF"
// gives "A****F"; a code of one to five characters gives "****" alone, since two shown characters
// would be a large part of it. The number of asterisks does not follow the code's length.
// SentJoinCode compares against this form, so a change here also changes which codes it
// recognises.
std::string MaskedJoinCode(std::string_view code) {
  const std::u32string runes = text::ToRunes(code);
  if (runes.empty()) return "";
  if (runes.size() < 6) return "****";
  return text::FromRunes(runes.substr(0, 1)) + "****" +
         text::FromRunes(runes.substr(runes.size() - 1));
}

// A list that cannot be read still gives a 200, with zero figures and a `warning` naming the
// failed step. A client has to look at `warning` to tell that from a site with no schools or
// devices.
void Handler::Overview(web::Context& c) const {
  // Written out instead of calling Local, so the body carries "ok" false along with the error.
  if (!web::IsLocalRequest(c.req())) {
    return c.JSON(403, web::ojson{{"ok", false}, {"error", kLoopbackOnly}});
  }
  const bool setup_done = SetupDone(store);
  // One reading of the clock serves all rows, so they are judged against the same moment.
  const Clock::time_point now = Clock::now();

  if (mode == "upper") {
    std::vector<repository::RegisteredSchool> children;
    try {
      children = repository::ListRegisteredSchools(store);
    } catch (const std::exception& e) {
      log::Warn("local overview: list schools failed", {{"error", std::string(e.what())}});
      return c.JSON(200, web::ojson{{"ok", true},
                                    {"mode", mode},
                                    {"setup_done", setup_done},
                                    {"school_count", 0},
                                    {"active_count", 0},
                                    {"recent_sync_count", 0},
                                    {"schools", web::ojson::array()},
                                    {"warning", "list_schools_failed"}});
    }
    web::ojson schools = web::ojson::array();
    int64_t recent = 0;
    for (const repository::RegisteredSchool& s : children) {
      // Schools that are not active are left out altogether, which is why school_count and
      // active_count below are the same number.
      if (s.status != "active") continue;
      // A school without a last_sync_at is not recent, and the test for it must come before the
      // value is read.
      const bool recently = s.last_sync_at && *s.last_sync_at >= now - kRecentSyncWindow;
      if (recently) ++recent;
      web::ojson item = {
          {"id", s.id}, {"school_code", s.school_code}, {"name", s.name}, {"status", s.status}};
      if (s.last_sync_at) item["last_sync_at"] = text::FormatRFC3339(*s.last_sync_at);
      item["recently_synced"] = recently;
      schools.push_back(std::move(item));
    }
    const auto count = static_cast<int64_t>(schools.size());
    return c.JSON(200, web::ojson{{"ok", true},
                                  {"mode", mode},
                                  {"setup_done", setup_done},
                                  {"school_count", count},
                                  {"active_count", count},
                                  {"recent_sync_count", recent},
                                  {"schools", std::move(schools)}});
  }

  std::vector<repository::ClientDevice> devices;
  try {
    devices = repository::ListDevices(store);
  } catch (const std::exception& e) {
    log::Warn("local overview: list devices failed", {{"error", std::string(e.what())}});
    return c.JSON(200, web::ojson{{"ok", true},
                                  {"mode", mode},
                                  {"setup_done", setup_done},
                                  {"device_count", 0},
                                  {"online_count", 0},
                                  {"active_count", 0},
                                  {"ws_connected", 0},
                                  {"ws_by_lab", web::ojson::array()},
                                  {"devices", web::ojson::array()},
                                  {"warning", "list_devices_failed"}});
  }
  web::ojson items = web::ojson::array();
  int64_t online_count = 0, active_count = 0;
  for (const repository::ClientDevice& d : devices) {
    // A device that was never seen has no last_seen_at and counts as offline.
    const bool online = d.last_seen_at && *d.last_seen_at >= now - kOnlineWindow;
    if (online) ++online_count;
    if (d.status == repository::kDeviceActive) ++active_count;
    web::ojson item = {{"id", d.id}, {"device_id", d.device_id}, {"device_name", d.device_name}};
    if (!d.seat_no.empty()) item["seat_no"] = d.seat_no;
    if (!d.lab_name.empty()) item["lab_name"] = d.lab_name;
    item["status"] = d.status;
    item["online"] = online;
    // Comes from the hub's connections and not from last_seen_at, so `ws` and `online` can differ
    // for one device.
    item["ws"] = hub.IsConnected(d.device_id);
    if (d.last_seen_at) item["last_seen_at"] = text::FormatRFC3339(*d.last_seen_at);
    if (!d.app_version.empty()) item["app_version"] = d.app_version;
    items.push_back(std::move(item));
  }
  try {
    // `online` is the handler's presence member here; the flag of that name exists only inside the
    // loop above. The presence count can raise the figure but not lower it: with 3 devices seen
    // lately, 5 present gives 5 and 2 present leaves 3. The rows are already built, so
    // online_count can exceed the number of devices marked online.
    const int64_t present = online.OnlineCount(redis::DeadlineIn(kPresenceDeadline));
    if (present > online_count) online_count = present;
  } catch (const std::exception& e) {
    log::Warn("local overview: count online devices failed", {{"error", std::string(e.what())}});
  }

  web::ojson by_lab = web::ojson::array();
  const std::map<int64_t, int> lab_counts = hub.LabCounts();
  // Lab names are read only when the hub reports at least one lab.
  if (!lab_counts.empty()) {
    std::map<int64_t, std::string> names;
    try {
      for (const repository::Lab& l : repository::ListLabs(store)) names[l.id] = l.name;
    } catch (const std::exception& e) {
      log::Warn("local overview: list labs failed", {{"error", std::string(e.what())}});
    }
    for (const auto& [lab_id, count] : lab_counts) {
      // A lab that is not in the list or has an empty name is shown by its number, so lab 7
      // becomes "实验室 #7". The same happens to all labs when the list could not be read.
      auto it = names.find(lab_id);
      std::string name = it == names.end() ? std::string() : it->second;
      if (name.empty()) name = "实验室 #" + std::to_string(lab_id);
      by_lab.push_back(web::ojson{{"lab_id", lab_id}, {"lab_name", name}, {"count", count}});
    }
  }
  c.JSON(200, web::ojson{{"ok", true},
                         {"mode", mode},
                         {"setup_done", setup_done},
                         {"device_count", static_cast<int64_t>(devices.size())},
                         {"online_count", online_count},
                         {"active_count", active_count},
                         {"ws_connected", hub.ConnectedCount()},
                         {"ws_by_lab", std::move(by_lab)},
                         {"devices", std::move(items)}});
}

// Disables a child school. Being local is not enough: each call must also carry the name and
// password of an active administrator. The request's own form is checked first, then the attempt
// limit, and only then the account, so a malformed request takes no attempt.
void Handler::DeleteSchool(web::Context& c) const {
  if (!Local(c)) return;
  if (mode != "upper") return c.Error(400, "upper_mode_only");
  const std::string raw_id = c.Param("id");
  const std::optional<int64_t> id = text::ParseInt64(raw_id);
  // The test of the first character also refuses a leading sign, such as "+5", whatever the parser
  // makes of it.
  if (!id || *id <= 0 || raw_id.empty() || raw_id.front() < '0' || raw_id.front() > '9') {
    return c.Error(400, "invalid id");
  }

  std::string username, password;
  {
    web::Binder b(c);
    b.Text("username", username).Required().MinLen(3).MaxLen(64);
    b.Text("password", password).Required().MinLen(1).MaxLen(128);
    if (!b.Ok()) return c.Error(400, kAdminCredentialsRequired);
  }
  // The attempt limit and the account lookup both use the trimmed name, so extra spaces around it
  // still count against the same name.
  const std::string name = text::TrimSpace(username);
  // The staff login's wrong-attempt limits: refused before any password is checked; the place
  // taken is given back when the password is right.
  std::optional<ratelimit::LoginGuard::Attempt> attempt = login_guard.Reserve(c.ClientIP(), name);
  if (!attempt) return c.Error(429, "rate_limited");
  repository::UserLogin user;
  try {
    user = repository::GetUserByUsername(store, name);
  } catch (const repository::NoRows&) {
    return c.Error(401, kAdminCredentialsWrong);
  }
  if (!user.is_active || user.role != "admin" ||
      !crypto::CheckPassword(password, user.password_hash)) {
    // An inactive account, another role and a wrong password get the same message as an unknown
    // name. All of them return before Succeeded, so the attempt taken above is not given back.
    return c.Error(401, kAdminCredentialsWrong);
  }
  attempt->Succeeded();

  try {
    // NotFound alone becomes a 404. Any other failure leaves the method, so the log line and the
    // refresh below follow only a call that succeeded.
    repository::DisableRegisteredSchool(store, *id);
  } catch (const repository::NotFound&) {
    return c.Error(404, "school not found");
  }
  log::Info("local api: child school disabled", {{"school_id", *id}});
  // The new figures travel upward off this request, coalesced with other refreshes.
  ops_refresh.Request();
  c.JSON(200, web::ojson{{"ok", true}, {"id", *id}, {"status", "disabled"}});
}

void Handler::GetUpperLink(web::Context& c) const {
  // Each check has already answered when it returns false, so nothing more may be written. The
  // loopback rule goes first, so a remote caller gets the same refusal in either mode.
  if (!Local(c) || !SchoolMode(c)) return;
  AnswerLink(c);
}

// Saves the link but, unlike RegisterUpperLink, does not call RegisterToUpper. The address is
// required here, with no fallback to the current one.
void Handler::PutUpperLink(web::Context& c) const {
  if (!Local(c) || !SchoolMode(c)) return;
  UpperLinkRequest req;
  std::string error;
  if (!ReadUpperLink(c, req, &error)) return c.Error(400, error);
  const std::string url = text::TrimSpace(req.upper_url);
  if (url.empty()) return c.Error(400, "upper_url required");
  // SaveConfig also takes the recording and submission-file settings, which the body does not
  // carry; the current values are passed back to leave them as they are.
  const config::SyncConfig now = sync.snapshot()->cfg;
  try {
    // SentJoinCode belongs inside the try: it throws when a mask was sent and the stored code
    // cannot be read, and that is then answered as a failed save.
    sync.SaveConfig(url, SentJoinCode(store, req.join_code), req.enabled.value_or(now.enabled),
                    now.recording_sync, now.submission_file_sync);
  } catch (const std::exception& e) {
    log::Error("local api: save upper link failed", {{"error", std::string(e.what())}});
    return c.Error(500, "save failed");
  }
  AnswerLink(c);
}

// Saves the link with sync switched on and then registers with the upper server. The save is not
// undone here when registering fails, so a 502 does not mean that the settings are unchanged.
void Handler::RegisterUpperLink(web::Context& c) const {
  if (!Local(c) || !SchoolMode(c)) return;
  UpperLinkRequest req;
  ReadUpperLink(c, req);  // an unreadable body counts as an empty one
  const config::SyncConfig now = sync.snapshot()->cfg;
  std::string url = text::TrimSpace(req.upper_url);
  // Without an address in the body the current one is used, so registering can be repeated with an
  // empty request.
  if (url.empty()) url = text::TrimSpace(now.upper_url);
  if (url.empty()) return c.Error(400, "请先填写上级地址");
  std::string join_code = SentJoinCode(store, req.join_code);
  if (join_code.empty()) join_code = StoredJoinCode(store);
  try {
    sync.SaveConfig(url, join_code, true, now.recording_sync, now.submission_file_sync);
  } catch (const std::exception& e) {
    log::Error("local api: save upper link failed", {{"error", std::string(e.what())}});
    return c.Error(500, "save failed");
  }
  try {
    // Takes neither address nor code as an argument, so the save above has to come first.
    sync.RegisterToUpper();
  } catch (const nodesync::SyncError& e) {
    // Both kinds of sync failure are answered as 502 with their own text, which sets them apart
    // from the 500 of a failed save.
    return c.Error(502, e.what());
  } catch (const syncclient::Error& e) {
    return c.Error(502, e.what());
  }
  AnswerLink(c);
}

// Tries the upper server's health address and saves nothing, so an address can be tested before it
// is stored. A failed connection is still answered with 200, as "ok" false and the error; a reply
// of 503 gives "ok" false with "status" 503.
void Handler::ProbeUpperLink(web::Context& c) const {
  if (!Local(c) || !SchoolMode(c)) return;
  UpperLinkRequest req;
  ReadUpperLink(c, req);  // an unreadable body counts as an empty one
  // Slashes are removed before the test for empty, so an address of "/" alone counts as none and
  // the current one is used.
  std::string url = TrimTrailingSlashes(text::TrimSpace(req.upper_url));
  if (url.empty()) url = TrimTrailingSlashes(text::TrimSpace(sync.snapshot()->cfg.upper_url));
  if (url.empty()) return c.JSON(400, web::ojson{{"ok", false}, {"error", "upper_url required"}});

  httpclient::Request probe;
  probe.url = url + "/health";
  probe.timeout = kProbeTimeout;
  probe.sink = [](std::string_view) { return true; };  // read to the end, kept nowhere
  httpclient::Response res;
  try {
    res = httpclient::Do(probe);
  } catch (const std::exception& e) {
    return c.JSON(200, web::ojson{{"ok", false}, {"upper_url", url}, {"error", e.what()}});
  }
  c.JSON(200, web::ojson{{"ok", res.status == 200}, {"upper_url", url}, {"status", res.status}});
}

// Sends the refusal itself when it returns false, so the caller must return without answering
// again.
bool Handler::SchoolMode(web::Context& c) const {
  if (mode == "upper") {
    c.Error(400, "school_mode_only");
    return false;
  }
  return true;
}

void Handler::AnswerLink(web::Context& c) const {
  const web::ojson s = sync.Status();
  auto key = [&s](const char* k, web::ojson fallback) {
    // The fallback covers only a missing member, so the answer has the same five members each
    // time; a null in the status is passed through as it is.
    auto it = s.find(k);
    return it == s.end() ? fallback : *it;
  };
  // Read as JSON first because a status value that is not a string, such as null, would make
  // get<std::string> throw; it is masked as an empty code instead.
  const web::ojson join_code = key("join_code", "");
  c.JSON(200, web::ojson{
                  {"upper_url", key("upper_url", "")},
                  {"join_code", MaskedJoinCode(join_code.is_string() ? join_code.get<std::string>()
                                                                     : std::string())},
                  {"school_code", key("school_code", "")},
                  {"sync_token_ready", key("sync_token_ready", false)},
                  {"enabled", key("enabled", false)}});
}

}  // namespace orvella::features::ops::local
