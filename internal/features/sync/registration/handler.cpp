#include "internal/features/sync/registration/handler.h"

#include <exception>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/runtime/auth/auth.h"
#include "internal/services/sync/downlink/synckit.h"
#include "internal/services/sync/nodesync/upper_calls.h"
#include "pkg/callbackurl/callbackurl.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/seal.h"
#include "platform/httpclient/httpclient.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::sync::registration {
namespace {

// The join code children must present; empty when none is set.
std::string JoinCode(repository::Store& store) {
  try {
    return text::TrimSpace(repository::GetConfig(store, "sync_join_code"));
  } catch (const repository::NoRows&) {
    return "";
  }
}

// Whether a callback address leads only where a child may be: none of its host's addresses on
// this machine or its link. A name that does not resolve now is checked again at each fetch.
bool CallbackReachable(const std::string& url) {
  for (const std::string& ip : httpclient::ResolveHost(callbackurl::Host(url))) {
    if (callbackurl::RefusedAddress(ip)) return false;
  }
  return true;
}

}  // namespace

bool UsableSchoolCode(std::string_view sent) {
  // Controls beyond ASCII (C1) and blanks beyond ASCII, anywhere: trimming would hide them.
  for (std::string_view rest = sent; !rest.empty();) {
    const text::DecodedRune d = text::DecodeRune(rest);
    if (d.rune == text::kRuneError && d.width == 1) return false;  // not UTF-8
    if (d.rune >= 0x80 && (d.rune <= 0x9F || text::IsSpace(d.rune))) return false;
    rest.remove_prefix(d.width);
  }
  const std::string code = text::TrimSpace(sent);
  if (code.empty() || code == "." || code == "..") return false;
  for (unsigned char ch : code) {
    if (ch <= 0x20 || ch == 0x7f || ch == '/' || ch == '\\') return false;
  }
  return true;
}

std::optional<std::string> NodeKind(std::string_view sent) {
  const std::string kind = text::ToLower(text::TrimSpace(sent));
  if (kind.empty()) return "school";
  if (kind == "school" || kind == "upper") return kind;
  return std::nullopt;
}

void Handler::RegisterSchool(web::Context& c) const {
  std::string address = text::TrimSpace(c.ClientIP());
  if (address.empty()) address = "unknown";
  if (!limits->per_minute.Allow(address) || !limits->per_hour.Allow("h:" + address)) {
    throw web::HttpError(429, "rate_limited");
  }

  repository::ChildRegistration in;
  std::string join_code;
  web::Binder b(c);
  b.Text("school_code", in.code).Required().MinLen(3).MaxLen(64);
  b.Text("name", in.name).MaxLen(256);
  b.Text("join_code", join_code);
  b.Text("node_kind", in.node_kind);
  b.Text("node_level", in.node_level);
  b.Text("callback_url", in.callback_url);
  if (!b.Ok()) return b.Fail();
  if (!UsableSchoolCode(in.code)) throw web::HttpError(400, "invalid school_code");
  const std::optional<std::string> kind = NodeKind(in.node_kind);
  if (!kind) throw web::HttpError(400, "invalid node_kind");
  for (std::string* v : {&in.code, &in.name, &join_code, &in.node_level, &in.callback_url}) {
    *v = text::TrimSpace(*v);
  }
  in.node_kind = *kind;
  if (!in.callback_url.empty()) {
    if (std::string problem = callbackurl::Problem(in.callback_url); !problem.empty()) {
      throw web::HttpError(400, problem);
    }
  }

  c.SetFailText("register school failed");
  // Without a join code nobody registers: an open upper node would take any child.
  const std::string expected = JoinCode(store);
  if (expected.empty() || !crypto::ConstantTimeEquals(join_code, expected)) {
    throw web::HttpError(403, "invalid_join_code");
  }
  if (!in.callback_url.empty() && !allow_local_callbacks && !CallbackReachable(in.callback_url)) {
    throw web::HttpError(400, callbackurl::kProblem);
  }

  c.SetFailText("generate sync token");
  const auth::DeviceToken sync_token = auth::GenerateDeviceToken();
  c.SetFailText("generate pull token");
  const auth::DeviceToken pull_token = auth::GenerateDeviceToken();
  in.key_hash = sync_token.hash;
  in.sealed_pull_token = crypto::SealWithSecret(seal_secret, pull_token.token);

  c.SetFailText("register school failed");
  // A child that holds a token registers again only with it: the join code alone would let any
  // holder of it take over the child's name.
  const std::string bearer = synckit::BearerFrom(c);
  repository::RegisteredSchool stored;
  try {
    stored = repository::RegisterChildNode(store, in, [&bearer](const std::string& held) {
      if (held.empty()) return true;
      return !bearer.empty() &&
             crypto::ConstantTimeEquals(crypto::Sha256Hex(bearer), text::ToLower(held));
    });
  } catch (const repository::RegistrationRefused& e) {
    throw web::HttpError(401, e.what());
  }
  ops_refresh.Request();
  c.JSON(200, web::ojson{{"message", "registered"},
                         {"school_code", stored.school_code},
                         {"name", stored.name},
                         {"sync_token", sync_token.token},
                         {"pull_token", pull_token.token}});
}

}  // namespace orvella::features::sync::registration
