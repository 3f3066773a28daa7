// What the lesson features share about the session of a request: reading and checking the
// route's session, the session event log, best-effort follow-up steps, terminal presence, the
// terminals a direct control addresses, and CSV replies. Teacher and terminal endpoints of every
// lesson feature use these; none of them answers differently from feature to feature.
//
//   const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});
//   lessonkit::FollowUp("push whiteboard", s.id, [&] { push.LessonWhiteboard(s.lab_id, board); });
//   lessonkit::AppendEventFromRequest(store, c, s.id, session_event::kWhiteboardUpdated, payload);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/sessions/session.h"
#include "platform/web/web.h"

namespace orvella::online {
class Tracker;
}

namespace orvella::lessonkit {

// ---- The route's session

// The session of the route's ":id"; NotFound answers 404, any other failure `fail_text` (500).
repository::Session ReadSession(repository::Store& store, web::Context& c,
                                const char* fail_text = "get session failed");
// The session when it can be read; NotFound still answers 404, other failures give none (logged).
std::optional<repository::Session> ReadSessionLenient(repository::Store& store, web::Context& c);

// What a route asks of its session. The checks run in this order: the type, then the status;
// the first that fails answers `status` with `refusal`.
struct SessionRule {
  bool running = false;   // status "running"
  std::string_view type;  // repository::kSessionLesson or kSessionExam; "": any
  int status = 409;       // the refusal's status
  const char* refusal = "session is not running";
  const char* fail_text = "get session failed";  // the 500 text of a failed read
};
// ReadSession, then the rule's checks (throws web::HttpError).
repository::Session RequireSession(repository::Store& store, web::Context& c,
                                   const SessionRule& rule = {});

// ---- The terminal's session

// The session-bound guard of terminal endpoints that need a running session and a seat: the
// terminal the middleware accepted (middleware::Terminal), then 404 "no active session", 500
// "lookup session failed" for a failed read, and 400 "device not bound to seat". Returns the
// terminal's running session and its row; the route's 500 text holds again afterwards.
repository::SessionWithDevice ResolveActiveSessionDevice(repository::Store& store, web::Context& c);
// The same for the review of a seat's answer sheet: a terminal without a running session has
// its last exam session at the seat it holds now, once that exam has ended (a later exam still
// pending is "no active session" as well).
repository::SessionWithDevice ResolveReviewedSessionDevice(repository::Store& store,
                                                           web::Context& c);
// The hand-in gate of an exam seat: an exam session with an exam context takes work from a seat
// only while a verified candidate is logged in at it (403 "candidate verification required";
// a failed check 500 "verify check failed"); lessons and exam sessions without an exam context
// pass. The route's 500 text holds again afterwards.
void RequireVerifiedCandidate(repository::Store& store, web::Context& c,
                              const repository::SessionWithDevice& active);
// The terminal's running session and its row (repository::GetActiveSessionForDevice), none
// without one; a failed lookup answers 500 "lookup session failed" (set as the fail text, which
// a later step sets again).
std::optional<repository::SessionWithDevice> FindActiveSession(repository::Store& store,
                                                               web::Context& c,
                                                               const std::string& device_id);

// ---- The session event log

// Appends an event; a failure is logged and never changes the reply. `payload` null is stored
// as JSON null.
void AppendEvent(repository::Store& store, int64_t session_id, std::string_view type,
                 std::optional<int64_t> actor, const web::ojson& payload);
// The same with the request's signed-in account as actor (none without one).
void AppendEventFromRequest(repository::Store& store, const web::Context& c, int64_t session_id,
                            std::string_view type, const web::ojson& payload);

// ---- Best-effort steps

// Runs a follow-up step whose failure must not change the reply: the failure is logged with the
// step's name and the session.
void FollowUp(std::string_view step, int64_t session_id, const std::function<void()>& f);

// ---- Terminal presence

// Presence of each terminal in one round trip; an empty ID or a failed lookup reads as offline.
std::map<std::string, bool> Presence(online::Tracker& tracker, const std::vector<std::string>& ids);
bool IsOnline(const std::map<std::string, bool>& presence, const std::string& id);

// ---- Addressed terminals

// The session's terminal rows, in their order, that have a terminal ID and, when the target list
// cleaned by text::NormalizeSeatNos is not empty, whose trimmed seat number is in it (exact
// comparison). `targets` is the cleaned list.
std::vector<repository::SessionDevice> AddressedTerminals(
    const std::vector<repository::SessionDevice>& rows, const std::vector<std::string>& targets);

// ---- Replies

// RFC 3339 to the second; "" for none.
std::string OptTime(const std::optional<std::chrono::system_clock::time_point>& t);
// A number's CSV cell; "" for none.
template <class T>
std::string OptNumber(const std::optional<T>& v) {
  return v ? std::to_string(*v) : std::string();
}
// A CSV reply as an attachment named `file_name`.
void SendCSV(web::Context& c, const std::string& file_name, std::string body);
// The server's local offset from UTC at `t`, in seconds.
int LocalOffset(std::chrono::system_clock::time_point t);

}  // namespace orvella::lessonkit
