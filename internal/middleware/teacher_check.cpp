/*
 * Checks a teacher's typed credentials in a fixed order: empty input, the two attempt limits, the
 * account, the password, and last the role. Only the 401 refusals are recorded against the name
 * and the terminal.
 */
#include "internal/middleware/teacher_check.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/core/user_login.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/web/errors.h"

namespace orvella::middleware {

namespace {

// A bcrypt hash of nothing anyone types, compared against when the account is unknown or
// inactive so that every refusal costs one comparison at the usual cost.
const std::string& TeacherCheckDummyHash() {
  // Hashed once, on first use, and reused for the life of the process.
  static const std::string hash = crypto::HashPassword("orvella: no such teacher account");
  return hash;
}

}  // namespace

TeacherAccount TeacherCheck::Verify(std::string_view device_id, std::string_view username,
                                    std::string_view password) {
  const std::string name = text::TrimSpace(username);
  if (name.empty() || password.empty()) throw web::HttpError(400, "请输入教师用户名和密码");
  // Peek only looks; attempts are added in refuse, so a successful login uses up nothing.
  if (!by_name_.Peek(name) || !by_device_.Peek(device_id)) {
    throw web::HttpError(429, "rate_limited");
  }
  auto refuse = [&]() {
    by_name_.Record(name);
    by_device_.Record(device_id);
    return web::HttpError(401, "教师账号或密码不正确");
  };
  repository::UserLogin account;
  // Only a missing row is caught here; other store errors leave without being recorded.
  try {
    account = repository::GetUserByUsername(store_, name);
  } catch (const repository::NoRows&) {
    crypto::CheckPassword(password, TeacherCheckDummyHash());
    throw refuse();
  }
  if (!account.is_active) {
    crypto::CheckPassword(password, TeacherCheckDummyHash());
    throw refuse();
  }
  if (!crypto::CheckPassword(password, account.password_hash)) throw refuse();
  // Reached only with the right password, so a student's correct login gets 403 and is not
  // counted.
  if (account.role != "teacher" && account.role != "admin") {
    throw web::HttpError(403, "需要教师或管理员账号才能提交落库");
  }
  return TeacherAccount{account.id, account.display_name, account.role};
}

}  // namespace orvella::middleware
