/*
 * Holds the account rules that the single create and the CSV import both apply, so an account is
 * judged alike on either way in. The checks return an error text or nothing and leave the HTTP
 * status to their callers.
 */
#include <re2/re2.h>

#include <array>

#include "internal/features/identity/users/handler.h"
#include "pkg/text/text.h"

namespace orvella::features::identity::users {

bool IsValidRole(std::string_view role) {
  static constexpr std::array<std::string_view, 7> kRoles = {
      "admin", "teacher", "exam_staff", "viewer", "draw_staff", "proctor", "grader"};
  for (std::string_view r : kRoles) {
    if (r == role) return true;
  }
  return false;
}

namespace {

// The length test comes first, so the indexing after it stays in range. 13800138001 passes, while
// 12800138001 fails on its second digit.
bool IsTeacherUsername(std::string_view s) {
  if (s.size() != 11 || s[0] != '1' || s[1] < '3' || s[1] > '9') return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ValidateUsernameForRole(std::string_view username,
                                                   std::string_view role) {
  std::string name = text::TrimSpace(username);
  if (name.size() < 3) return "username too short";
  if (role == "teacher" && !IsTeacherUsername(name)) {
    return "teacher username must be a valid 11-digit mobile number";
  }
  return std::nullopt;
}

EmailResult NormalizeEmail(std::string_view email) {
  static const RE2 kPattern(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
  std::string e = text::TrimSpace(email);
  if (e.empty()) return {};
  if (e.size() > 128) return {"", "email too long"};
  if (!RE2::FullMatch(e, kPattern)) return {"", "invalid email format"};
  return {text::ToLower(e), std::nullopt};
}

}  // namespace orvella::features::identity::users
