/*
 * Keeps the media server's streams in step with the stored cameras and sessions. Server-owned
 * cameras become pulls, counted in active_ under mu_ and limited by a cap; cameras that a terminal
 * publishes get push slots, which are not counted. Sessions start and end pulls on demand, while
 * in always-on mode a background ticker goes over every room that has video sources. A pull
 * refused by the cap does not stop the rest of the work: its name is collected and reported in one
 * StreamLimitError at the end. The ticker's state has its own lock, task_mu_.
 */
#include "internal/services/media/mediaserver/orchestrator.h"

#include <time.h>

#include <charconv>
#include <exception>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/camera_setup.h"
#include "internal/repository/labs/media_source.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/streams/stream_source.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"

namespace orvella::media {
namespace {

constexpr int64_t kDefaultCap = 64;
constexpr int kDefaultPublishPort = 18585;

// Stored owners and types may differ in case or carry blanks, so they pass through here before
// being compared with the lower-case constants.
std::string Lower(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

// Compares exactly, so the caller has to pass the type through Lower first.
bool PushSourceType(const std::string& type) {
  return type == seatcamera::kSourceUSB || type == seatcamera::kSourceRTSP ||
         type == seatcamera::kSourceDesktop || type == seatcamera::kSourceNVRChannel;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// A value of a key=value field, quoted when it would not read back as one word.
std::string FieldValue(const std::string& v) {
  // An empty value is quoted too, so that the field reads k="" and does not appear to lack a
  // value.
  bool quote = v.empty();
  for (char ch : v) {
    // Without the cast, bytes of 0x80 and above could be negative where char is signed and would
    // be taken for control characters.
    if (ch == ' ' || ch == '=' || ch == '"' || static_cast<unsigned char>(ch) < 0x20) quote = true;
  }
  if (!quote) return v;
  std::string out = "\"";
  for (char ch : v) {
    // A backslash does not cause quoting by itself, but inside quotes it has to be escaped or it
    // would alter the character after it.
    if (ch == '"' || ch == '\\') out += '\\';
    // Written as the two characters \n, so that a message with a line break stays one log line.
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

// The pulls a reconcile or start left out because of the cap.
using Skipped = std::vector<std::string>;

}  // namespace

// A value below 1 means the default of 120 seconds, and 1 to 29 are raised to 30: a setting of 10
// gives 30, a setting of 45 stays 45.
std::chrono::seconds IngestReconcileInterval(const config::TerminalStreamConfig& cfg) {
  int64_t sec = cfg.ingest_reconcile_sec < 1 ? 120 : cfg.ingest_reconcile_sec;
  if (sec < 30) sec = 30;
  return std::chrono::seconds(sec);
}

// Every form that cannot be read falls back to the default port, so callers always get a positive
// number. "[::1]:8554" and ":8554" give 8554, while "host", "host:" and "::1" give the default.
int Go2RTCRtspPublishPort(std::string_view host) {
  const std::string h = text::TrimSpace(host);
  // Host and port as "host:port", "[v6]:port" or ":port" (an empty host): exactly one ":"
  // outside brackets, so "rtsp://host:8554" does not split and "rtsp://host" has no numeric port.
  size_t colon = std::string::npos;
  // In a bracketed address only the colon directly after "]" separates the port; those inside
  // belong to the address.
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close == std::string::npos || close + 1 >= h.size() || h[close + 1] != ':') {
      return kDefaultPublishPort;
    }
    colon = close + 1;
  } else {
    colon = h.find(':');
    if (colon == std::string::npos || h.find(':', colon + 1) != std::string::npos) {
      return kDefaultPublishPort;
    }
    const std::string_view hostpart(h.data(), colon);
    if (hostpart.find_first_of("[]") != std::string_view::npos) return kDefaultPublishPort;
  }
  if (colon + 1 >= h.size()) return kDefaultPublishPort;
  int port = 0;
  const char* first = h.data() + colon + 1;
  const char* last = h.data() + h.size();
  auto [ptr, ec] = std::from_chars(first, last, port);
  // The whole rest must be a number: "8554/" stops early at the slash, and a value too large for
  // int sets an error code. Both give the default.
  if (ec != std::errc() || ptr != last || port <= 0) return kDefaultPublishPort;
  return port;
}

// The base class is initialised first, so the message reads `names` before the list is moved into
// names_.
StreamLimitError::StreamLimitError(std::vector<std::string> names, int64_t cap)
    : Error("stream limit reached (max_concurrent_streams " + std::to_string(cap) +
            "): not pulled: " + JoinNames(names)),
      names_(std::move(names)) {}

Orchestrator::Orchestrator(const Gateway& gateway, repository::Store& store,
                           config::TerminalStreamConfig cfg)
    : gateway_(gateway), store_(store), cfg_(std::move(cfg)) {}

// The ticker's task calls back into this object, so it has to end before the members are
// destroyed.
Orchestrator::~Orchestrator() { StopIngestReconciler(); }

bool Orchestrator::AlwaysOn() const { return cfg_.AlwaysOn(); }

// A cap below 1 means the default of 64, not "unlimited" and not "none".
int64_t Orchestrator::MaxConcurrentStreams() const {
  return cfg_.max_concurrent_streams < 1 ? kDefaultCap : cfg_.max_concurrent_streams;
}

// ---- Tracked pulls

bool Orchestrator::TrackedPullLocked(const std::string& name, const std::string& url,
                                     const CancelCheck& cancelled) {
  // Runs with mu_ held by the caller. A name already tracked passes even at the cap, because it
  // takes no new place: with a cap of 2 and "a" and "b" active, "a" may be ensured again while "c"
  // is refused.
  const int64_t cap = MaxConcurrentStreams();
  if (!active_.contains(name) && cap > 0 && static_cast<int64_t>(active_.size()) >= cap) {
    log::Warn("media stream not pulled: concurrency cap reached",
              {{"stream", name}, {"max_concurrent_streams", cap}});
    return false;
  }
  try {
    gateway_.EnsureStream(name, url, cancelled);
  } catch (...) {
    // A failed pull gives up its place, including one tracked from an earlier success, so it
    // cannot block other streams under the cap.
    active_.erase(name);
    throw;
  }
  // Recorded only once the gateway call has succeeded.
  active_[name] = url;
  return true;
}

bool Orchestrator::EnsureTerminalStream(std::string_view name, std::string_view pull_url,
                                        const CancelCheck& cancelled) {
  // Held through the gateway call, so that two callers cannot both see the last free place and
  // take it. The price is that other pulls, and readers of the active list, wait meanwhile.
  std::lock_guard lock(mu_);
  const std::string n = text::TrimSpace(name);
  const std::string u = text::TrimSpace(pull_url);
  // False is reserved for a refusal by the cap; with nothing to pull, the answer is true.
  if (n.empty() || u.empty()) return true;
  return TrackedPullLocked(n, u, cancelled);
}

void Orchestrator::EnsureSeatPushStream(std::string_view name, const CancelCheck& cancelled) {
  gateway_.EnsurePushStream(name, cancelled);
}

void Orchestrator::EnsureTeacherPushStream(std::string_view name, const CancelCheck& cancelled) {
  gateway_.EnsurePushStream(name, cancelled);
}

std::map<std::string, std::string> Orchestrator::ActiveStreams() const {
  // The lock covers the copy, so the caller gets a snapshot that later pulls do not change.
  std::lock_guard lock(mu_);
  return active_;
}

// ---- Reconciling seats and rooms

void Orchestrator::ReconcileSource(int64_t lab_id, int64_t seat_id,
                                   const repository::SeatVideoSource& s,
                                   const CancelCheck& cancelled) {
  if (!repository::IsConfiguredVideoSource(s)) return;
  const std::string name = repository::StreamNameForSeat(lab_id, seat_id, s.role);
  const std::string owner = Lower(s.record_owner);
  // The owner decides who brings the video: the server pulls a playable source itself, while for a
  // terminal only a slot to publish into is prepared. Any other combination is left alone without
  // an error.
  if (owner == seatcamera::kOwnerServer && repository::IsPlayableVideoSource(s)) {
    if (!EnsureTerminalStream(name, s.rtsp_url, cancelled)) {
      // Turned into an exception so that CollectLimit can gather the name and go on with the next
      // source.
      throw StreamLimitError({name}, MaxConcurrentStreams());
    }
  } else if (owner == seatcamera::kOwnerTerminal && PushSourceType(Lower(s.source_type))) {
    EnsureSeatPushStream(name, cancelled);
  }
}

namespace {

// Runs `f`; a StreamLimitError's names are collected and the work goes on, anything else ends it.
template <class F>
void CollectLimit(Skipped& skipped, F&& f) {
  try {
    f();
  } catch (const StreamLimitError& e) {
    skipped.insert(skipped.end(), e.Names().begin(), e.Names().end());
  }
}

}  // namespace

void Orchestrator::ReconcileSeatSources(int64_t lab_id, int64_t seat_id,
                                        const std::vector<repository::SeatVideoSource>& sources,
                                        const CancelCheck& cancelled) {
  Skipped skipped;
  for (const auto& s : sources) {
    CollectLimit(skipped, [&] { ReconcileSource(lab_id, seat_id, s, cancelled); });
  }
  // Thrown only after every source has had its turn, so a full cap does not keep later push slots
  // from being made.
  if (!skipped.empty()) throw StreamLimitError(std::move(skipped), MaxConcurrentStreams());
}

void Orchestrator::ReconcileSeat(int64_t lab_id, int64_t seat_id, const CancelCheck& cancelled) {
  if (!cfg_.enabled) return;
  ReconcileSeatSources(lab_id, seat_id, repository::ListSeatVideoSourcesBySeat(store_, seat_id),
                       cancelled);
}

void Orchestrator::ReconcileLab(int64_t lab_id, const CancelCheck& cancelled) {
  if (!cfg_.enabled || lab_id <= 0) return;
  // The room's cameras in one read, seat by seat in seat order (a seat without cameras has
  // nothing to reconcile), each seat as ReconcileSeat does it.
  const std::vector<repository::SeatVideoSource> all =
      repository::ListSeatVideoSourcesByLabInSeatOrder(store_, lab_id);
  Skipped skipped;
  // Groups neighbouring rows by seat, which relies on the read being in seat order. Seat ids 4, 4,
  // 7 give the ranges [0, 2) and [2, 3).
  for (size_t i = 0; i < all.size();) {
    size_t end = i;
    while (end < all.size() && all[end].seat_id == all[i].seat_id) ++end;
    const std::vector<repository::SeatVideoSource> seat(
        all.begin() + static_cast<std::ptrdiff_t>(i),
        all.begin() + static_cast<std::ptrdiff_t>(end));
    // One seat's error may carry several names, and all of them join the room's list.
    CollectLimit(skipped, [&] { ReconcileSeatSources(lab_id, all[i].seat_id, seat, cancelled); });
    i = end;
  }
  if (!skipped.empty()) throw StreamLimitError(std::move(skipped), MaxConcurrentStreams());
}

// ---- Sessions

void Orchestrator::OnSessionStart(int64_t session_id, const CancelCheck& cancelled) {
  if (AlwaysOn()) {
    // In always-on mode the session's whole room is reconciled, push slots included; otherwise
    // only the pulls of this session are started.
    ReconcileLab(repository::GetSessionLabID(store_, session_id), cancelled);
    return;
  }
  Skipped skipped;
  for (const repository::PullSource& p : repository::RTSPSourcesForSession(store_, session_id)) {
    if (!EnsureTerminalStream(p.stream_name, p.rtsp_url, cancelled)) {
      skipped.push_back(p.stream_name);
    }
  }
  if (!skipped.empty()) throw StreamLimitError(std::move(skipped), MaxConcurrentStreams());
}

void Orchestrator::EnsurePracticalPreviewIngest(int64_t session_id, const CancelCheck& cancelled) {
  if (!cfg_.enabled || AlwaysOn() || session_id <= 0) return;
  const repository::Session s = repository::GetSession(store_, session_id);
  // A preview makes sense only before or during a session; in any other state no pull is started.
  if (s.status != repository::kSessionPending && s.status != repository::kSessionRunning) return;
  std::exception_ptr first;
  Skipped skipped;
  for (const repository::PullSource& p :
       repository::RTSPSourcesForSessionPreview(store_, session_id)) {
    try {
      if (!EnsureTerminalStream(p.stream_name, p.rtsp_url, cancelled)) {
        skipped.push_back(p.stream_name);
      }
    } catch (...) {
      // Unlike OnSessionStart, one failing camera does not keep the others from being tried. The
      // first failure is kept and takes precedence over a cap refusal when both occur.
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  if (!skipped.empty()) throw StreamLimitError(std::move(skipped), MaxConcurrentStreams());
}

// Being noexcept, it would end the program if an exception got out, so failures of the read and of
// each delete are logged here and not passed on.
void Orchestrator::OnSessionEnd(int64_t session_id, const CancelCheck& cancelled) noexcept {
  std::vector<std::string> names;
  if (AlwaysOn()) {
    // Camera pulls outlive the session in always-on mode; only the teacher's two streams belong to
    // it and are removed.
    names = {repository::TeacherStreamNameForSession(session_id),
             repository::TeacherVoiceStreamNameForSession(session_id)};
  } else {
    try {
      names = repository::StreamNamesForSession(store_, session_id);
    } catch (const std::exception& e) {
      repository::SkipStep("read session stream names", e, {{"session_id", session_id}});
      return;
    }
  }
  // Held over the deletes as well, so that no pull of the same name can slip in between the delete
  // and the erase below.
  std::lock_guard lock(mu_);
  for (const std::string& name : names) {
    try {
      gateway_.DeleteStream(name, cancelled);
    } catch (const std::exception& e) {
      // The ingest reconciler removes it later; the session's end goes on.
      log::Warn("delete stream failed", {{"stream", name}, {"error", std::string(e.what())}});
    }
    // Also reached after a failed delete, so the name stops counting towards the cap either way.
    active_.erase(name);
  }
}

// ---- Media server

void Orchestrator::Ping(const CancelCheck& cancelled) const { gateway_.Ping(cancelled); }

std::set<std::string> Orchestrator::ListRegisteredStreams(const CancelCheck& cancelled) const {
  std::set<std::string> out;
  try {
    for (const auto& [name, info] : gateway_.ListStreams(cancelled)) out.insert(name);
  } catch (const std::exception& e) {
    log::Warn("stream list not read", {{"error", std::string(e.what())}});
    // A failed read gives an empty set, which a caller cannot tell from a media server without
    // streams; only the log shows the difference.
    out.clear();
  }
  return out;
}

Frame Orchestrator::FetchFrameJPEG(std::string_view name, const CancelCheck& cancelled) const {
  return gateway_.FetchFrameJPEG(name, cancelled);
}

// ---- The ingest reconciler

void Orchestrator::Warn(const std::string& msg,
                        const std::vector<std::pair<std::string, std::string>>& fields) const {
  const auto now = std::chrono::system_clock::now();
  const time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm tm {};
  // The reentrant form fills the local struct; plain localtime shares one buffer between threads.
  localtime_r(&t, &tm);
  char stamp[40], zone[8], frac[8];
  strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  strftime(zone, sizeof zone, "%z", &tm);
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
  std::string z = zone;
  // strftime writes the zone without a colon: "+0200" becomes "+02:00".
  if (z.size() == 5) z = z.substr(0, 3) + ":" + z.substr(3);
  std::string line = "time=" + std::string(stamp) + frac + z + " level=WARN msg=" + FieldValue(msg);
  for (const auto& [k, v] : fields) line += " " + k + "=" + FieldValue(v);
  line += "\n";
  if (sink_) {
    sink_(line);
  } else {
    log::WriteStderr(line);
  }
}

void Orchestrator::ReconcilePass() {
  std::vector<int64_t> labs;
  try {
    labs = repository::ListLabIDsWithVideoSources(store_);
  } catch (const std::exception& e) {
    Warn("ingest reconcile: list labs failed", {{"err", e.what()}});
    // Only this pass is given up; the ticker runs the next one as usual.
    return;
  }
  for (int64_t lab : labs) {
    {
      // The flag is read in a scope of its own, so that task_mu_ is free during the room's slow
      // work and a stop can set the flag meanwhile.
      std::lock_guard lock(task_mu_);
      if (task_stop_) return;
    }
    try {
      ReconcileLab(lab);
    } catch (const std::exception& e) {
      // A room that fails, or that hits the cap, is logged and the pass goes on to the next one.
      Warn("ingest reconcile lab failed", {{"lab_id", std::to_string(lab)}, {"err", e.what()}});
    }
  }
}

void Orchestrator::StartIngestReconciler(std::optional<std::chrono::milliseconds> interval) {
  if (!AlwaysOn()) return;
  std::lock_guard lock(task_mu_);
  // A second start while the ticker exists changes nothing, not even its interval.
  if (task_) return;
  // Cleared so that a start after an earlier stop does not end its passes at the first room.
  task_stop_ = false;
  const auto every = interval.value_or(
      std::chrono::duration_cast<std::chrono::milliseconds>(IngestReconcileInterval(cfg_)));
  task_ = std::make_unique<jobticker::ThreadTicker>(
      "ingest reconciler",
      jobticker::Schedule{
          .interval = every, .pace = jobticker::Schedule::Pace::kOnGrid, .first_at_start = true},
      [this] { ReconcilePass(); });
}

void Orchestrator::StopIngestReconciler() {
  std::unique_ptr<jobticker::ThreadTicker> task;
  {
    std::lock_guard lock(task_mu_);
    task_stop_ = true;
    // Moved out under the lock but destroyed after it is released: a pass takes task_mu_ before
    // each room, so waiting for it with the lock held would never end.
    task = std::move(task_);
  }
  task.reset();  // waits for a pass under way, which ends at its next room
}

bool Orchestrator::IngestReconcilerRunning() const {
  std::lock_guard lock(task_mu_);
  // Turns false as soon as a stop begins, even if the last pass is still finishing its room.
  return task_ && !task_stop_;
}

}  // namespace orvella::media
