/*
 * Holds the steps that session handlers share: finding a session by path or by terminal, refusing
 * it when a rule is not met, recording events, and working out which terminals are online or
 * addressed. Lookups and rule checks throw to stop the request, and they set the context's fail
 * text before reading so that it is in place if the read throws. Event recording, follow-up steps
 * and presence catch standard exceptions and log them, so their failure does not undo work the
 * handler has already done.
 */
#include "internal/services/lessons/sessioncontext/lessonkit.h"

#include <algorithm>
#include <ctime>
#include <exception>

#include <nlohmann/json.hpp>

#include "internal/middleware/caller.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_seat_login.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/services/media/presence/online.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonkit {

repository::Session ReadSession(repository::Store& store, web::Context& c, const char* fail_text) {
  c.SetFailText(fail_text);
  return repository::GetSession(store, web::PathInt(c));
}

// Separates a session that does not exist from one that could not be read: the first still throws,
// the second is logged and returned as nullopt, so the caller can carry on without the row.
std::optional<repository::Session> ReadSessionLenient(repository::Store& store, web::Context& c) {
  try {
    return repository::GetSession(store, web::PathInt(c));
  } catch (const repository::NotFound&) {
    throw;
  } catch (const std::exception& e) {
    log::Warn("read session failed",
              {{"session_id", web::PathInt(c)}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
}

// An empty rule.type accepts every type, and the status is checked only when rule.running is set.
// Both refusals carry the same status and text, so the client cannot tell which condition failed.
// A missing session throws from the read before either check.
repository::Session RequireSession(repository::Store& store, web::Context& c,
                                   const SessionRule& rule) {
  repository::Session s = ReadSession(store, c, rule.fail_text);
  if (!rule.type.empty() && s.session_type != rule.type) {
    throw web::HttpError(rule.status, rule.refusal);
  }
  if (rule.running && s.status != repository::kSessionRunning) {
    throw web::HttpError(rule.status, rule.refusal);
  }
  return s;
}

// Only NotFound means "no session" here; other failures pass through, so a database error is not
// mistaken for an idle terminal.
std::optional<repository::SessionWithDevice> FindActiveSession(repository::Store& store,
                                                               web::Context& c,
                                                               const std::string& device_id) {
  c.SetFailText("lookup session failed");
  try {
    return repository::GetActiveSessionForDevice(store, device_id);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
}

namespace {

// The terminal's running session and its row; with `ended_exam`, a terminal without one has its
// last exam session at its seat once that exam has ended.
repository::SessionWithDevice ResolveSessionDevice(repository::Store& store, web::Context& c,
                                                   bool ended_exam) {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  // The route's own text is kept aside and put back only after the lookups succeed. If one of them
  // fails unexpectedly, the lookup text is still set when the exception leaves.
  const std::string fail_text = c.FailText();
  c.SetFailText("lookup session failed");
  repository::SessionWithDevice found;
  try {
    found = repository::GetActiveSessionForDevice(store, dev.device_id);
  } catch (const repository::NotFound&) {
    if (!ended_exam) throw web::HttpError(404, "no active session");
    try {
      found = repository::GetLastExamSessionForDeviceSeat(store, dev.device_id);
    } catch (const repository::NotFound&) {
      throw web::HttpError(404, "no active session");
    }
    // The last exam session counts only once it is finished. In any other state the terminal gets
    // the same 404 as if it had no session at all.
    if (found.session.status != repository::kSessionFinished) {
      throw web::HttpError(404, "no active session");
    }
  }
  c.SetFailText(fail_text);
  // Checked for running and ended sessions alike, so callers can rely on seat_id being set in the
  // result.
  if (!found.device.seat_id) throw web::HttpError(400, "device not bound to seat");
  return found;
}

}  // namespace

repository::SessionWithDevice ResolveActiveSessionDevice(repository::Store& store,
                                                         web::Context& c) {
  return ResolveSessionDevice(store, c, false);
}

// A running session still comes first; the ended exam is looked up only when there is none.
repository::SessionWithDevice ResolveReviewedSessionDevice(repository::Store& store,
                                                           web::Context& c) {
  return ResolveSessionDevice(store, c, true);
}

void RequireVerifiedCandidate(repository::Store& store, web::Context& c,
                              const repository::SessionWithDevice& active) {
  const std::string route_text = c.FailText();
  c.SetFailText("verify check failed");
  const bool verified = repository::IsSessionDeviceCandidateVerified(
      store, active.session.session_type, active.session.id, &active.device);
  // Restored before the refusal is thrown, so only an exception from the check itself leaves with
  // "verify check failed" in place.
  c.SetFailText(route_text);
  if (!verified) throw web::HttpError(403, "candidate verification required");
}

// Writing the payload and appending the event are guarded separately: a payload that cannot be
// written costs only its details, while a failed append loses the event but leaves the caller
// running.
void AppendEvent(repository::Store& store, int64_t session_id, std::string_view type,
                 std::optional<int64_t> actor, const web::ojson& payload) {
  std::string body;
  try {
    body = payload.dump();
  } catch (const std::exception& e) {
    log::Warn("session event payload not written",
              {{"session_id", session_id}, {"error", std::string(e.what())}});
    body = "{}";  // a payload that cannot be written (invalid UTF-8) still records the event
  }
  try {
    repository::AppendSessionEvent(store, session_id, type, actor, body);
  } catch (const std::exception& e) {
    log::Warn("append session event failed", {{"session_id", session_id},
                                              {"event_type", std::string(type)},
                                              {"error", pg::ErrorMessage(e)}});
  }
}

void AppendEventFromRequest(repository::Store& store, const web::Context& c, int64_t session_id,
                            std::string_view type, const web::ojson& payload) {
  AppendEvent(store, session_id, type, middleware::CallerID(c), payload);
}

// An empty function is covered too, since calling it throws std::bad_function_call, which is
// logged like other standard exceptions.
void FollowUp(std::string_view step, int64_t session_id, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log::Warn(
        "session follow-up step failed",
        {{"step", std::string(step)}, {"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
  }
}

// Empty IDs are dropped before asking, and the answers are matched by index to the IDs that
// remain. For "a", "", "b" the tracker sees "a", "b", and flags true, false give a online and b
// offline. With nothing left to ask, the tracker is not called. If the lookup throws, the map
// stays empty.
std::map<std::string, bool> Presence(online::Tracker& tracker,
                                     const std::vector<std::string>& ids) {
  std::map<std::string, bool> out;
  std::vector<std::string> asked;
  for (const auto& id : ids) {
    if (!id.empty()) asked.push_back(id);
  }
  if (asked.empty()) return out;
  try {
    std::vector<bool> flags = tracker.AreOnline(asked);
    for (size_t i = 0; i < asked.size() && i < flags.size(); ++i) out[asked[i]] = flags[i];
  } catch (const std::exception& e) {
    log::Warn("presence lookup failed", {{"error", std::string(e.what())}});
  }
  return out;
}

// An ID missing from the map reads as offline, which is also how every terminal appears after a
// failed presence lookup.
bool IsOnline(const std::map<std::string, bool>& presence, const std::string& id) {
  auto it = presence.find(id);
  return it != presence.end() && it->second;
}

// No targets means every terminal in the rows; otherwise the trimmed seat number must equal a
// target, so " A1 " matches "A1". The targets themselves are compared untrimmed. Rows without a
// device ID are skipped even when their seat is named, and the order of the rows is kept.
std::vector<repository::SessionDevice> AddressedTerminals(
    const std::vector<repository::SessionDevice>& rows, const std::vector<std::string>& targets) {
  std::vector<repository::SessionDevice> out;
  for (const repository::SessionDevice& d : rows) {
    if (d.device_id.empty()) continue;
    if (!targets.empty() &&
        std::find(targets.begin(), targets.end(), text::TrimSpace(d.seat_no)) == targets.end()) {
      continue;
    }
    out.push_back(d);
  }
  return out;
}

std::string OptTime(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? text::FormatRFC3339(*t) : std::string();
}

void SendCSV(web::Context& c, const std::string& file_name, std::string body) {
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(file_name));
  c.Data(200, csv::kContentType, std::move(body));
}

// Seconds east of UTC in the process's time zone at the moment t, so the result can change with
// daylight saving; a zone at UTC+8 gives 28800. localtime_r fills the local tm, whereas localtime
// would use a buffer shared between threads.
int LocalOffset(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

}  // namespace orvella::lessonkit
