/*
 * Answers the status, library, document and slice requests of the teaching assistant and holds the
 * gate that the upload and quiz handlers share. A request passes Gate first, which yields the
 * caller's user ID; that ID then goes to the store to decide which records the caller may see. The
 * two lists below a parent record check its visibility before they read its rows. A refused or
 * failed check ends in RecordNotThere, so the caller gets a 404 in either case.
 */
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "internal/features/ai/teaching/handler.h"
#include "internal/middleware/access.h"
#include "internal/middleware/caller.h"
#include "internal/repository/ai/teach_buddy.h"
#include "internal/repository/core/errors.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/config/config.h"
#include "internal/runtime/rbac/rbac.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::ai::teaching {
namespace {

using web::ojson;

// Starts from an explicit array, so a list without rows is sent as {"items": []} and not as null.
template <typename T>
ojson Items(const std::vector<T>& rows) {
  ojson items = ojson::array();
  for (const T& r : rows) items.push_back(repository::ToJSON(r));
  return ojson{{"items", std::move(items)}};
}

}  // namespace

// Handlers call this from a catch of std::exception by reference, which keeps the dynamic type
// that the cast below tests.
void RecordNotThere(const std::exception& cause, std::string_view refusal, std::string_view record,
                    int64_t id) {
  // A refusal is an ordinary outcome and stays out of the log; any other exception is logged here,
  // because the 404 hides it from the caller.
  if (dynamic_cast<const repository::Refusal*>(&cause) == nullptr) {
    log::Warn("teach buddy record read failed",
              {{"record", std::string(record)}, {"id", id}, {"error", pg::ErrorMessage(cause)}});
  }
  throw web::HttpError(404, std::string(refusal));
}

// Uses the permissions already resolved for the request when there are some, else those of the
// caller's role; without a caller the role is looked up as an empty name.
bool Handler::Can(const web::Context& c, bool manage) const {
  const middleware::UserAccessContext* access = middleware::CurrentUserAccess(c);
  const auth::Claims* me = middleware::FindCaller(c);
  const std::vector<std::string>& codes =
      access != nullptr ? access->permissions
                        : rbac::PermissionsForRole(me != nullptr ? me->role : "");
  auto has = [&](std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  // Managing includes viewing: a caller with only the manage code passes both checks, one with
  // only the view code passes just the read check.
  return manage ? has(kManagePermission) : has(kViewPermission) || has(kManagePermission);
}

int64_t Handler::Gate(web::Context& c, bool manage) const {
  // Tested before the caller, so an upper node answers 404 whatever the caller's permissions are.
  if (cfg.mode == "upper") throw web::HttpError(404, "教学 Buddy 只在校级节点提供");
  const auth::Claims* me = middleware::FindCaller(c);
  if (me == nullptr) throw web::HttpError(401, "unauthorized");
  if (!Can(c, manage)) throw web::HttpError(403, "permission denied");
  return me->user_id;
}

// Gate has already required the view right, so can_view is true in a 200 reply; can_manage is the
// flag that varies.
void Handler::Status(web::Context& c) const {
  Gate(c, false);
  c.JSON(200, ojson{{"model_enabled", cfg.teach_buddy.enabled},
                    {"can_manage", Can(c, true)},
                    {"can_view", Can(c, false)}});
}

void Handler::ListLibraries(web::Context& c) const {
  const int64_t me = Gate(c, false);
  c.JSON(200, Items(repository::ListTeachLibraries(store, me)));
}

void Handler::CreateLibrary(web::Context& c) const {
  const int64_t me = Gate(c, true);
  std::string name, scope;
  web::Binder b(c);
  b.Text("name", name);
  b.Text("scope", scope);
  // Trimmed before the test, so a name of spaces alone is refused.
  name = text::TrimSpace(name);
  if (!b.Ok() || name.empty()) throw web::HttpError(400, "请填写知识库名称");
  // Only the exact text "personal" makes a personal library, owned by the caller. Any other scope,
  // or none, makes a school library without an owner.
  const bool personal = scope == "personal";
  c.JSON(200, repository::ToJSON(repository::CreateTeachLibrary(
                  store, name, personal ? "personal" : "school",
                  personal ? std::optional<int64_t>(me) : std::nullopt)));
}

void Handler::ListDocuments(web::Context& c) const {
  const int64_t me = Gate(c, false);
  const int64_t id = web::PathInt(c);
  try {
    // The listing below takes just the library's ID, so this check is what keeps another person's
    // library from being listed.
    repository::TeachLibraryVisible(store, id, me);
  } catch (const std::exception& e) {
    // Missing, invisible or unreadable: the library is not there for the caller.
    RecordNotThere(e, "知识库不存在", "library", id);
  }
  c.JSON(200, Items(repository::ListTeachDocuments(store, id)));
}

void Handler::ListSlices(web::Context& c) const {
  const int64_t me = Gate(c, false);
  const int64_t id = web::PathInt(c);
  try {
    repository::TeachDocumentVisible(store, id, me);
  } catch (const std::exception& e) {
    RecordNotThere(e, "文档不存在", "document", id);
  }
  c.JSON(200, Items(repository::ListTeachSlices(store, id, text::TrimSpace(c.Query("q")))));
}

void Handler::UpdateSlice(web::Context& c) const {
  const int64_t me = Gate(c, true);
  std::string content;
  web::Binder b(c);
  b.Text("content", content);
  content = text::TrimSpace(content);
  if (!b.Ok() || content.empty()) throw web::HttpError(400, "切片内容不能为空");
  try {
    // The caller's ID goes into the update itself, so there is no separate visibility check as in
    // the lists.
    repository::UpdateTeachSlice(store, web::PathInt(c), me, content);
  } catch (const std::exception& e) {
    RecordNotThere(e, "切片不存在", "slice", web::PathInt(c));
  }
  c.JSON(200, ojson{{"ok", true}});
}

}  // namespace orvella::features::ai::teaching
