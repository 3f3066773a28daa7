/*
 * Serves the setup routes of a node, the setup page and the root redirect. Completion checks the
 * setup flag, binds the body, hashes the password and hands the new account to the repository,
 * whose exceptions settle what the earlier checks could not. Re-initialisation and factory wipe
 * share one path: local caller and completed setup, then body, confirmation word and credential,
 * and last RunReinit, which resets the store and makes the shared setup state forget its value.
 * Before a step that may throw, a handler sets the text that a 500 answer will carry.
 */
#include "internal/server/setup/setup.h"

#include <exception>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/core/user_login.h"
#include "internal/repository/identity/setup.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/reinit/reinit.h"
#include "internal/runtime/config/config.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/web/bind.h"
#include "platform/web/html_page.h"

namespace orvella::setup {
namespace {

struct CompleteRequest {
  std::string username;
  std::string password;
  std::string display_name;
  std::string site_name;
};

struct ReinitRequest {
  std::string username;
  std::string password;
  std::string confirm;
  bool clear_business = false;
};

struct FactoryWipeRequest {
  std::string confirm;
  std::string password;
};

// The limits apply to the text as sent, before Complete trims it: "  ab " counts five characters
// and passes the minimum of three, though the stored name has two. On failure the binder writes
// the answer, so the caller must return without adding another.
bool BindComplete(web::Context& c, CompleteRequest& req) {
  web::Binder b(c);
  b.Text("username", req.username).Required().MinLen(3).MaxLen(64);
  b.Text("password", req.password).Required().MinLen(6).MaxLen(128);
  b.Text("display_name", req.display_name).Required().MinLen(1).MaxLen(128);
  b.Text("site_name", req.site_name).MaxLen(256);
  if (b.Ok()) return true;
  b.Fail();
  return false;
}

// The password is checked against a stored hash here, not chosen, so one character is enough to
// bind and a wrong one ends in 401 rather than 400.
bool BindReinit(web::Context& c, ReinitRequest& req) {
  web::Binder b(c);
  b.Text("username", req.username).Required().MinLen(3).MaxLen(64);
  b.Text("password", req.password).Required().MinLen(1).MaxLen(128);
  b.Text("confirm", req.confirm).Required();
  // Optional: a body without it leaves the member false, and the business data is not asked to be
  // cleared.
  b.Bool("clear_business", req.clear_business);
  if (b.Ok()) return true;
  b.Fail();
  return false;
}

bool BindFactoryWipe(web::Context& c, FactoryWipeRequest& req) {
  web::Binder b(c);
  b.Text("confirm", req.confirm).Required();
  b.Text("password", req.password).Required();
  if (b.Ok()) return true;
  b.Fail();
  return false;
}

// The checks that open both re-initialisation and factory wipe: the caller is this machine and
// the node is set up.
void CheckLocalAndCompleted(repository::Store& store, const web::Context& c) {
  // The address comes first, so another machine gets 403 whatever the state of the setup. Both
  // refusals are thrown, so the handlers need no result to test.
  if (!web::IsLocalRequest(c.req())) throw web::HttpError(403, "loopback_only");
  if (!repository::IsSetupCompleted(store)) throw web::HttpError(400, "setup not completed yet");
}

// Whether the credentials belong to an active account with the legacy role "admin". An unknown
// name is no administrator; a failed read is the route's failure.
bool IsAdminCredentials(repository::Store& store, const std::string& username,
                        const std::string& password) {
  repository::UserLogin user;
  try {
    user = repository::GetUserByUsername(store, username);
  } catch (const repository::NoRows&) {
    return false;
  }
  // The password is compared untrimmed, so "rootpass " does not match a hash of "rootpass". The
  // hash is computed only once the account has passed the other tests.
  return user.id != 0 && user.is_active && user.role == "admin" &&
         crypto::CheckPassword(password, user.password_hash);
}

// Runs the re-initialisation and answers; `message` is the success text. A failure answers 500
// "reinit setup" (the step's text; its cause goes to the log, never to the caller); a busy or
// gone store answers 503 like every other request.
void RunReinit(repository::Store& store, repository::SetupState& setup_state,
               const config::Config& cfg, web::Context& c, bool clear_business,
               const char* message) {
  c.SetFailText("reinit setup");
  try {
    repository::ReinitSetup(store, cfg.mode, clear_business);
  } catch (...) {
    setup_state.Forget();  // whatever became of the flag, the next request reads it again
    throw;
  }
  // The flag is forgotten after the store has changed. Forgotten earlier, it could be read again
  // by a request in between, which would keep the old "completed" value.
  setup_state.Forget();
  c.JSON(200,
         web::ojson{{"message", message}, {"clear_business", clear_business}, {"mode", cfg.mode}});
}

// The 500 text of a failed step of the completion.
const char* StepText(repository::SetupStep step) {
  switch (step) {
    case repository::SetupStep::kReadStatus:
      return "read setup status";
    case repository::SetupStep::kCreateAdmin:
      return "create admin";
    case repository::SetupStep::kCompleteSetup:
      return "complete setup";
  }
  // Reached only by a value outside the enumerators above.
  return "complete setup";
}

}  // namespace

void Handler::Status(web::Context& c) const {
  // Stands outside the try blocks because the flag is required: when its row is missing, the
  // exception leaves the handler and the route answers 500 "read setup status".
  const bool completed = repository::IsSetupCompleted(store);
  // The site name and the profile are optional: missing ones read as empty.
  std::string site_name;
  try {
    site_name = repository::GetConfig(store, "site_name");
  } catch (const repository::NoRows&) {
    site_name.clear();
  }
  repository::GovProfile profile;
  try {
    profile = repository::GetGovProfile(store);
  } catch (const repository::NoRows&) {
    profile = {};
  }
  // The members are sent in the order written here. The site name goes out as stored, while the
  // profile texts are trimmed: a level of " city " is sent as "city".
  c.JSON(200, web::ojson{
                  {"setup_completed", completed},
                  {"mode", cfg.mode},
                  {"site_name", site_name},
                  {"upper_level", text::TrimSpace(profile.level)},
                  {"node_name", text::TrimSpace(profile.node_name)},
                  {"reinit_allowed", true},
                  {"factory_wipe_allowed", true},
                  {"teach_buddy_enabled", cfg.teach_buddy.enabled},
                  {"report_ocr_enabled", cfg.report_ocr.enabled},
              });
}

void Handler::Complete(web::Context& c) const {
  // Two requests may both pass this check before either has finished; the SetupAlreadyCompleted
  // catch below gives the later one the same 409.
  if (repository::IsSetupCompleted(store)) return c.Error(409, "setup already completed");

  CompleteRequest req;
  if (!BindComplete(c, req)) return;

  const std::string username = text::TrimSpace(req.username);
  c.SetFailText("check user");
  // Uses the trimmed name, the one that will be stored, and comes before the costly hash. A name
  // taken after this point is caught below as UsernameExists.
  if (repository::UserExists(store, username)) return c.Error(409, "username already exists");

  repository::NewAdmin admin;
  admin.username = username;
  // The display name and the password keep their blanks, unlike the username and the site name.
  admin.display_name = req.display_name;
  c.SetFailText("hash password");
  admin.password_hash = crypto::HashPassword(req.password, crypto::kDefaultBcryptCost);

  c.SetFailText("complete setup");
  try {
    repository::CompleteSetupWithAdmin(store, admin, text::TrimSpace(req.site_name));
  } catch (const repository::SetupAlreadyCompleted&) {
    return c.Error(409, "setup already completed");
  } catch (const repository::UsernameExists&) {
    return c.Error(409, "username already exists");
  } catch (const repository::SetupFailed& e) {
    // Replaces the general text with that of the step that failed; the bare throw then passes on
    // the same exception.
    c.SetFailText(StepText(e.step()));
    throw;
  }
  c.JSON(200, web::ojson{{"message", "setup completed"}, {"username", username}});
}

void Handler::Reinit(web::Context& c) const {
  CheckLocalAndCompleted(store, c);
  ReinitRequest req;
  if (!BindReinit(c, req)) return;
  // Blanks around the word are dropped but case counts: " REINIT " passes, "reinit" does not.
  if (text::TrimSpace(req.confirm) != "REINIT") {
    return c.Error(400, "confirm must be REINIT");
  }
  if (!IsAdminCredentials(store, text::TrimSpace(req.username), req.password)) {
    return c.Error(401, "invalid admin credentials");
  }
  RunReinit(store, setup_state, cfg, c, req.clear_business, "setup unlocked");
}

void Handler::FactoryWipe(web::Context& c) const {
  CheckLocalAndCompleted(store, c);
  FactoryWipeRequest req;
  if (!BindFactoryWipe(c, req)) return;
  if (text::TrimSpace(req.confirm) != "WIPE_ALL") {
    return c.Error(400, "confirm must be WIPE_ALL");
  }
  const std::string& ops_password = cfg.auth.ops_password;
  // With no operations password configured, the route refuses every request. The given password is
  // compared as sent, blanks included.
  if (ops_password.empty() || !crypto::ConstantTimeEquals(req.password, ops_password)) {
    return c.Error(401, "invalid ops password");
  }
  RunReinit(store, setup_state, cfg, c, true, "factory wipe done; setup unlocked");
}

// Each lambda holds its own copy of the shared pointer, so the routes keep the Handler alive. The
// config, store and setup state inside it are plain references and must outlive the routes by
// themselves.
void Register(web::Group& public_group, std::shared_ptr<const Handler> handler) {
  web::Group g = public_group.Sub("/setup");
  // Each row starts by reading the setup flag: its 500 text names that step.
  constexpr std::string_view kReadStatus = "read setup status";
  g.GET(
      "/status", [handler](web::Context& c) { handler->Status(c); }, kReadStatus);
  g.POST(
      "/complete", [handler](web::Context& c) { handler->Complete(c); }, kReadStatus);
  g.POST(
      "/reinit", [handler](web::Context& c) { handler->Reinit(c); }, kReadStatus);
  g.POST(
      "/factory-wipe", [handler](web::Context& c) { handler->FactoryWipe(c); }, kReadStatus);
}

void RegisterStatic(web::Group& engine, bool admin_static) {
  engine.GET("/setup", [](web::Context& c) {
    const std::string_view page = PageHTML();
    if (page.empty()) return c.String(500, "setup page missing");
    web::SendHTMLPage(c, 200, std::string(page), PagePolicy());
  });
  // Both targets are string literals, so the pointer the lambda copies stays valid after this
  // function returns.
  const char* root_target = admin_static ? "/admin/" : "/setup";
  engine.GET("/", [root_target](web::Context& c) { c.Redirect(302, root_target); });
}

}  // namespace orvella::setup
