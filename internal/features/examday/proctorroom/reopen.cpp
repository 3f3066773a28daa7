// The reopen of one room's exam for a slot, confirmed by a system administrator's name and
// password typed in by the proctor.
#include <chrono>
#include <optional>
#include <string>

#include "internal/features/examday/proctorroom/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/user_login.h"
#include "internal/repository/examday/exam_reopen.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/runtime/ratelimit/ratelimit.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::examday::proctorroom {

// Wrong confirmations are counted per caller (any account name) and per account name (any
// caller); a full window refuses further attempts before the password is looked at.
struct AdminConfirmLimits {
  static constexpr int kPerCaller = 5;
  static constexpr int kPerAccount = 10;
  static constexpr std::chrono::minutes kWindow{15};
  ratelimit::WindowLimiter by_caller{kPerCaller, kWindow};
  ratelimit::WindowLimiter by_account{kPerAccount, kWindow};
};

std::shared_ptr<AdminConfirmLimits> MakeAdminConfirmLimits() {
  return std::make_shared<AdminConfirmLimits>();
}

namespace {

constexpr char kConfirmPhrase[] = "确认作废并重开";
constexpr char kWrongAdminText[] = "管理员账号或密码不正确";

// A bcrypt hash of nothing anyone types, compared against for unknown and inactive accounts so
// that every refusal costs one comparison.
const std::string& ReopenDummyHash() {
  static const std::string hash = crypto::HashPassword("orvella: no such administrator");
  return hash;
}

struct ReopenBody {
  int64_t exam_group_id = 0;
  std::string admin_username;
  std::string admin_password;
  std::string confirm;
};

// The administrator whose credentials confirm the reopen: the password is checked first, then
// the role, so an account's role is told only to one who knows its password. Refusals: 403 with
// their texts, 429 "rate_limited" while the caller or the account name has too many wrong tries.
int64_t VerifySystemAdminPassword(repository::Store& store, AdminConfirmLimits& limits,
                                  int64_t caller_id, const std::string& username,
                                  const std::string& password) {
  const std::string name = text::TrimSpace(username);
  if (name.empty() || password.empty()) {
    throw web::HttpError(403, "请输入系统管理员用户名和密码");
  }
  const std::string caller = std::to_string(caller_id);
  if (!limits.by_caller.Peek(caller) || !limits.by_account.Peek(name)) {
    throw web::HttpError(429, "rate_limited");
  }
  const auto refuse = [&](const char* text) {
    limits.by_caller.Record(caller);
    limits.by_account.Record(name);
    return web::HttpError(403, text);
  };
  repository::UserLogin account;
  try {
    account = repository::GetUserByUsername(store, name);
  } catch (const repository::NoRows&) {
    crypto::CheckPassword(password, ReopenDummyHash());
    throw refuse(kWrongAdminText);
  }
  if (!account.is_active) {
    crypto::CheckPassword(password, ReopenDummyHash());
    throw refuse(kWrongAdminText);
  }
  if (!crypto::CheckPassword(password, account.password_hash)) throw refuse(kWrongAdminText);
  if (account.role != "admin") throw refuse("必须使用系统管理员账号确认");
  return account.id;
}

}  // namespace

int64_t Handler::ProctorGroupOf(web::Context& c, int64_t task_id, int64_t given,
                                const char* refusal) const {
  const auth::Claims& me = middleware::Caller(c);
  const std::string route_fail_text = c.FailText();
  int64_t group_id = given;
  if (given > 0) {
    c.SetFailText("authorize failed");
    if (!repository::UserMayProctorGroup(store, me.user_id, me.role, task_id, given)) {
      throw web::HttpError(403, refusal);
    }
  } else {
    c.SetFailText("resolve proctor group failed");
    try {
      group_id = repository::ResolveProctorGroupID(store, me.user_id, task_id);
    } catch (const repository::PermissionDenied&) {
      throw web::HttpError(403, "未分配监考分组");
    }
  }
  c.SetFailText(route_fail_text);
  return group_id;
}

void Handler::ReopenSlotExam(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t slot_id = web::PathInt(c, "slotId");
  const auth::Claims& me = middleware::Caller(c);
  ReopenBody body;
  web::Binder b(c);
  b.Int("exam_group_id", body.exam_group_id);
  b.Text("admin_username", body.admin_username);
  b.Text("admin_password", body.admin_password);
  b.Text("confirm", body.confirm);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  if (text::TrimSpace(body.confirm) != kConfirmPhrase) {
    throw web::HttpError(400, std::string("请输入确认语：") + kConfirmPhrase);
  }
  const int64_t admin_id = VerifySystemAdminPassword(store, *admin_confirm_limits, me.user_id,
                                                     body.admin_username, body.admin_password);

  const int64_t group_id = ProctorGroupOf(c, task_id, body.exam_group_id, "无权重开该考场");

  repository::ReopenSlotExamResult r;
  try {
    r = repository::ReopenSlotExamForGroup(store, task_id, slot_id, group_id, me.user_id, admin_id);
  } catch (const repository::ReopenRefused& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "not found");
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(400, e.what());
  }
  web::ojson out;
  out["ok"] = true;
  out["old_session_id"] = r.old_session_id;
  out["session_id"] = r.new_session_id;
  out["slot_id"] = r.slot_id;
  out["exam_group_id"] = r.exam_group_id;
  out["voided_submissions"] = r.voided_subs;
  out["voided_answers"] = r.voided_ans;
  c.JSON(200, out);
}

}  // namespace orvella::features::examday::proctorroom
