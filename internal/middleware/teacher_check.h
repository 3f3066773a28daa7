// Teacher credentials typed in at a terminal (teacher desktop publishing, experiments and
// practice papers authored at a terminal). Wrong attempts are counted per user name and per
// terminal in sliding windows shared by every endpoint that checks them; a full window refuses
// further attempts with 429 {"error": "rate_limited"} before the password is looked at. The
// composition root makes one TeacherCheck; the endpoints take it by reference.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/runtime/ratelimit/ratelimit.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::middleware {

struct TeacherAccount {
  int64_t user_id = 0;
  std::string display_name;
  std::string role;  // "teacher" or "admin"
};

class TeacherCheck {
 public:
  // Wrong attempts for one user name, from any terminal.
  static constexpr int kPerName = 20;
  // Wrong attempts from one terminal, for any user name.
  static constexpr int kPerDevice = 10;
  static constexpr std::chrono::minutes kWindow{5};

  explicit TeacherCheck(repository::Store& store) : store_(store) {}

  // A teacher's (or administrator's) user name and password typed in at the terminal
  // `device_id`. Refuses by throwing web::HttpError: 400 "请输入教师用户名和密码" when either is
  // empty (the name trimmed), 429 "rate_limited" while too many wrong attempts were made for
  // the name or from the terminal, 401 "教师账号或密码不正确" for an unknown, inactive or wrong
  // account (every refusal costs one password comparison), 403 "需要教师或管理员账号才能提交落库"
  // for another role. A failed read of the account is no wrong attempt: it propagates as it is.
  TeacherAccount Verify(std::string_view device_id, std::string_view username,
                        std::string_view password);

 private:
  repository::Store& store_;
  ratelimit::WindowLimiter by_name_{kPerName, kWindow};
  ratelimit::WindowLimiter by_device_{kPerDevice, kWindow};
};

}  // namespace orvella::middleware
