#include "internal/lessonhandler/common.h"

#include <ctime>
#include <exception>

#include "internal/lessonhandler/lessonhandler.h"
#include "internal/online/online.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler::detail {

repository::Session ReadSession(repository::Store& store, web::Context& c, const char* fail_text) {
  c.SetFailText(fail_text);
  return repository::GetSession(store, web::PathInt(c));
}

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

std::map<std::string, bool> Presence(online::Tracker* tracker, const std::vector<std::string>& ids) {
  std::map<std::string, bool> out;
  if (tracker == nullptr) return out;
  std::vector<std::string> asked;
  for (const auto& id : ids) {
    if (!id.empty()) asked.push_back(id);
  }
  if (asked.empty()) return out;
  try {
    std::vector<bool> flags = tracker->AreOnline(asked);
    for (size_t i = 0; i < asked.size() && i < flags.size(); ++i) out[asked[i]] = flags[i];
  } catch (const std::exception& e) {
    log::Warn("presence lookup failed", {{"error", std::string(e.what())}});
  }
  return out;
}

bool IsOnline(const std::map<std::string, bool>& presence, const std::string& id) {
  auto it = presence.find(id);
  return it != presence.end() && it->second;
}

std::string OptTime(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? text::FormatRFC3339(*t) : std::string();
}

void SendCSV(web::Context& c, const std::string& file_name, std::string body) {
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(file_name));
  c.Data(200, csv::kContentType, std::move(body));
}

int LocalOffset(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

void FollowUp(std::string_view step, int64_t session_id, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log::Warn("session follow-up step failed", {{"step", std::string(step)},
                                                {"session_id", session_id},
                                                {"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace orvella::lessonhandler::detail

namespace orvella::lessonhandler {

repository::Session Handler::RequireRunningLesson(web::Context& c) const {
  repository::Session s = detail::ReadSession(store, c, "get session failed");
  if (s.status != repository::kSessionRunning || s.session_type != repository::kSessionLesson) {
    throw web::HttpError(409, "session is not a running lesson");
  }
  return s;
}

}  // namespace orvella::lessonhandler
