// The personal workspace of staff users and the records kept beside it: login attempts, messages
// of the system to one user, security actions, failures of background business work, and the
// access and exception reports of the system monitor.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Column widths of the cut texts, in bytes; cuts never split a UTF-8 character.
inline constexpr std::size_t kLoginIPMaxBytes = 64;
inline constexpr std::size_t kUserAgentMaxBytes = 512;
inline constexpr std::size_t kFailureSummaryMaxBytes = 512;

// The limit of a message list when none in 1..200 is given.
inline constexpr int kDefaultMessageLimit = 100;
inline constexpr int kMaxMessageLimit = 200;

struct UserMessage {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string category;
  std::string title;
  std::string body;
  std::string link;
  bool is_read = false;
  std::chrono::system_clock::time_point created_at;
};

struct LoginEvent {
  int64_t id = 0;
  std::optional<int64_t> user_id;  // absent when no account had the name
  std::string username;
  bool success = false;
  std::string ip;
  std::string user_agent;
  std::chrono::system_clock::time_point created_at;
};

struct TrendPoint {
  std::string date;  // "YYYY-MM-DD"
  int64_t count = 0;
};

struct AccessStats {
  int64_t active_users_7d = 0;
  int64_t active_users_30d = 0;
  int64_t logins_today = 0;
  std::map<std::string, int64_t> role_active_share;  // role code ("unknown" for gone users)
  // Absent when the trend could not be read.
  std::optional<std::vector<TrendPoint>> daily_active_trend_7d;
  std::optional<std::vector<TrendPoint>> daily_active_trend_30d;
};

struct BusinessFailureRow {
  int64_t id = 0;
  std::string kind;
  std::string summary;
  std::string detail;
  std::chrono::system_clock::time_point created_at;
};

struct ExceptionReport {
  int64_t failed_logins_7d = 0;
  int64_t failed_logins_today = 0;
  int64_t disabled_users = 0;
  std::vector<BusinessFailureRow> business_failures_7d;  // newest first, at most 50
  std::vector<LoginEvent> recent_failed_logins;          // newest first, at most 20
};

// ---- writes ----

// Records one login attempt; `user_id` is empty when no account had the name. The address is cut
// to 64 bytes and the user agent to 512.
void InsertLoginEvent(Store& store, std::optional<int64_t> user_id, const std::string& username,
                      bool success, const std::string& ip, const std::string& user_agent);

// Leaves a message for a user (unread); returns its ID.
int64_t CreateUserMessage(Store& store, int64_t user_id, const std::string& category,
                          const std::string& title, const std::string& body,
                          const std::string& link);

// Records a security action of a user; the address is cut to 64 bytes.
void InsertSecurityAudit(Store& store, std::optional<int64_t> user_id, const std::string& username,
                         const std::string& action, const std::string& detail,
                         const std::string& ip);

// Records a failure of background business work; the summary is cut to 512 bytes, the detail is
// kept whole.
void InsertBusinessFailure(Store& store, const std::string& kind, const std::string& summary,
                           const std::string& detail);

// The login figures of a successful login, in one statement: login_count + 1, previous_login_at
// the old last_login_at, last_login_at and updated_at now. Throws UserNotFound for no such user.
void RecordSuccessfulLogin(Store& store, int64_t user_id);

// ---- messages ----

// The user's messages, newest first. An empty category means every category; `unread_only`
// keeps the unread ones. A limit outside 1..200 means 100.
std::vector<UserMessage> ListUserMessages(Store& store, int64_t user_id,
                                          const std::string& category, bool unread_only, int limit);

int64_t CountUnreadMessages(Store& store, int64_t user_id);

// Marks one of the user's messages read (also when it already is). Throws UserNotFound ("user
// not found", internal/repository/identity/users.h) when the user has no message with that ID.
void MarkMessageRead(Store& store, int64_t user_id, int64_t message_id);

// Marks every unread message of the user read; nothing unread is not an error.
void MarkAllMessagesRead(Store& store, int64_t user_id);

// Deletes one of the user's messages; throws UserNotFound when the user has none with that ID.
void DeleteUserMessage(Store& store, int64_t user_id, int64_t message_id);

// ---- reports (never fail: a figure that cannot be read stays 0 or empty) ----

AccessStats GetAccessStats(Store& store) noexcept;
ExceptionReport GetExceptionReport(Store& store) noexcept;

// Approvals of this node waiting for a decision; 0 when they cannot be counted.
int64_t PendingApprovalCount(Store& store) noexcept;

}  // namespace orvella::repository
