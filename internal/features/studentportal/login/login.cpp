// The student portal's login with the ID-card number and the name.
#include <optional>
#include <string>

#include "internal/features/studentportal/login/handler.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/examplanning/student_login.h"
#include "internal/repository/roster/student_identities.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/config/config.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::features::studentportal::login {

using web::ojson;

void Handler::Login(web::Context& c) const {
  // Answered before the body is read, so an unfinished setup gives 503 even when the fields are
  // bad.
  if (!setup_state.CompletedOrFalse()) return c.Error(503, "setup not completed");

  std::string id_card_no, name;
  web::Binder b(c);
  b.Text("id_card_no", id_card_no).Required().MaxLen(32);
  b.Text("name", name).Required().MaxLen(128);
  if (!b.Ok()) return b.Fail();

  // Checked before anything is looked up; the attempt holds its place until it succeeds.
  const std::string norm = repository::NormalizeIDCardNo(id_card_no);
  // Counted under the normalized number, so spellings that normalize alike share one count, while
  // the lookup below gets the number as it was typed.
  std::optional<ratelimit::LoginGuard::Attempt> attempt = login_guard->Reserve(c.ClientIP(), norm);
  if (!attempt) return c.Error(429, "rate_limited");

  repository::StudentIdentity identity;
  try {
    identity = repository::AuthenticateStudent(store, id_card_no, name);
  } catch (const repository::InvalidIDCardOrName& e) {
    // Succeeded is not reached on this path, so the failed attempt stays counted.
    return c.Error(401, e.what());
  }
  // Comes before the token is issued, so a failure while signing is not counted as a wrong login.
  attempt->Succeeded();

  c.SetFailText("issue token");
  auth::IssuedToken token =
      auth::IssueStudentToken(identity.id, identity.name, cfg.auth.jwt_secret, kStudentTokenTTL);

  // The ID-card number leaves only in its masked form, and the expiry is the one the issued token
  // reports.
  c.JSON(200, ojson{{"token", token.token},
                    {"expires_at", text::FormatRFC3339Nano(token.expires_at)},
                    {"role", "student"},
                    {"display_name", identity.name},
                    {"student_identity_id", identity.id},
                    {"id_card_no_masked", repository::MaskIDCard(identity.id_card_no)}});
}

}  // namespace orvella::features::studentportal::login
