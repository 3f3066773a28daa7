// Helpers shared by the lesson endpoints of this package.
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

namespace orvella::lessonhandler::detail {

// The session of the route's ":id"; NotFound answers 404, any other failure `fail_text` (500).
repository::Session ReadSession(repository::Store& store, web::Context& c, const char* fail_text);
// The session when it can be read; NotFound still answers 404, other failures give none.
std::optional<repository::Session> ReadSessionLenient(repository::Store& store, web::Context& c);

// Presence of each terminal in one round trip; an empty ID, no tracker or a failed lookup reads
// as offline.
std::map<std::string, bool> Presence(online::Tracker* tracker, const std::vector<std::string>& ids);
bool IsOnline(const std::map<std::string, bool>& presence, const std::string& id);

// RFC 3339 to the second; "" for none.
std::string OptTime(const std::optional<std::chrono::system_clock::time_point>& t);

// A CSV reply as an attachment named `file_name`.
void SendCSV(web::Context& c, const std::string& file_name, std::string body);

// The server's local offset from UTC at `t`, in seconds.
int LocalOffset(std::chrono::system_clock::time_point t);

// Runs a follow-up step whose failure must not change the reply: the failure is logged.
void FollowUp(std::string_view step, int64_t session_id, const std::function<void()>& f);

}  // namespace orvella::lessonhandler::detail
