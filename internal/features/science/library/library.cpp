/*
 * Turns requests about science resources and teachers' own coursewares into calls of the
 * repository or the media service, and their results into JSON. The handlers for own coursewares
 * take the caller's account ID first and hand it on with the call, which ties the work to that
 * account. Create and update share one body binding, which keeps content_json in the client's key
 * order. Some refusals are turned into HttpError here; other exceptions leave the handler and end
 * in the route's failure text.
 */
#include "internal/features/science/library/handler.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/middleware/caller.h"
#include "internal/repository/curriculum/science_courseware.h"
#include "internal/repository/curriculum/science_courseware_json.h"
#include "internal/services/science/coursewaremedia/service.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::science::library {

namespace {

using web::ojson;

constexpr int kDefaultShareDays = 30;

// The path ID: 400 "invalid id" unless it is a decimal integer above 0.
int64_t OwnID(const web::Context& c) { return web::PathID(c, {.above_zero = true}); }

// The caller's account ID; 401 "unauthorized" without one.
int64_t Owner(const web::Context& c) { return middleware::StaffCaller(c).user_id; }

// A body member as the client wrote it (keys in their order), matched exactly, else without
// regard to ASCII case like the binder; none when absent or null.
std::optional<std::string> RawMember(const std::string& body, std::string_view key) {
  // With false as the third argument a malformed body gives a discarded value instead of an
  // exception; that is no object, so the next line returns none.
  const ojson doc = ojson::parse(body, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const ojson* found = nullptr;
  // The exact key wins even when another spelling stands before it: with both "Content_JSON" and
  // "content_json" in the body, the second is taken. The loop below runs just without an exact
  // match and stops at the first spelling that fits.
  if (auto it = doc.find(key); it != doc.end()) {
    found = &*it;
  } else {
    for (auto it2 = doc.begin(); it2 != doc.end(); ++it2) {
      if (text::EqualFold(it2.key(), key)) {
        found = &it2.value();
        break;
      }
    }
  }
  if (found == nullptr || found->is_null()) return std::nullopt;
  // The member is written out again, not cut from the body: key order stays, spacing between
  // tokens goes, so {"b": 1, "a": 2} becomes {"b":1,"a":2}. A string member keeps its quotes.
  return found->dump();
}

// The create and update body; 400 with the binder's message.
repository::MyCoursewareInput BindCourseware(web::Context& c) {
  repository::MyCoursewareInput in;
  nlohmann::json content;
  web::Binder b(c);
  b.Text("title", in.title);
  b.Int("source_resource_id", in.source_resource_id);
  b.Text("domain", in.domain);
  b.Text("grade", in.grade);
  b.Text("unit_name", in.unit_name);
  b.Raw("content_json", content);
  b.Text("status", in.status);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // The bound value just tells whether there is content. nlohmann::json sorts object keys, so
  // storing its dump would turn {"b":1,"a":2} into {"a":2,"b":1}; the text is therefore taken from
  // the body again. Absent or null content leaves in.content_json as it was constructed.
  if (!content.is_null()) in.content_json = RawMember(c.req().body, "content_json");
  return in;
}

// The link base: the request's Origin without trailing "/" when it holds "://", else the
// forwarded protocol ("http" when none) and the request's host.
std::string ShareBase(const web::Context& c) {
  std::string origin = c.req().Header("Origin");
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  // Browsers send the Origin "null" for opaque origins; it holds no "://" and so falls through to
  // the forwarded protocol and the Host header.
  if (!origin.empty() && origin.find("://") != std::string::npos) return origin;
  std::string proto = text::TrimSpace(c.req().Header("X-Forwarded-Proto"));
  if (proto.empty()) proto = "http";
  return proto + "://" + c.req().Header("Host");
}

// Enriches a copy, so the play addresses go into the reply alone and the record passed in stays as
// the store gave it.
ojson WithContent(const repository::MyCourseware& m, const sciencemedia::Media& media) {
  repository::MyCourseware shown = m;
  shown.content_json = media.EnrichContentJSON(m.content_json);
  return ToJSON(shown);
}

}  // namespace

ojson ToJSON(const repository::ScienceResourceStats& s) {
  // An empty list becomes [] and not null. A bucket without a label has no "label" key, so clients
  // must be ready to fall back on "key".
  auto buckets = [](const std::vector<repository::ScienceStatBucket>& list) {
    ojson out = ojson::array();
    for (const auto& b : list) {
      ojson j{{"key", b.key}};
      web::PutNonEmpty(j, "label", b.label);
      j["count"] = b.count;
      out.push_back(std::move(j));
    }
    return out;
  };
  return ojson{{"courseware", s.courseware},
               {"observe_lab", s.observe_lab},
               {"hands_on_lab", s.hands_on_lab},
               {"game", s.game},
               {"total", s.total},
               {"by_grade", buckets(s.by_grade)},
               {"by_domain", buckets(s.by_domain)}};
}

// The expiry goes out as RFC 3339 text, in the same form as in the play address reply below.
ojson ToJSON(const sciencemedia::InitResponse& r) {
  return ojson{{"upload_id", r.upload_id},
               {"bucket", r.bucket},
               {"object_key", r.object_key},
               {"upload_url", r.upload_url},
               {"expires_at", text::FormatRFC3339Nano(r.expires_at)},
               {"content_type", r.content_type}};
}

ojson ToJSON(const sciencemedia::PlayURLResponse& r) {
  return ojson{{"object_key", r.object_key},
               {"play_url", r.play_url},
               {"expires_at", text::FormatRFC3339Nano(r.expires_at)}};
}

void Handler::Stats(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetScienceResourceStats(store)));
}

void Handler::ListResources(web::Context& c) const {
  const int page = web::QueryInt(c, "page", 1);
  const int page_size = web::QueryInt(c, "page_size", 20);
  const std::string only_game = c.Query("only_game");
  // Just "1" and "true" switch the games filter on; other values, "TRUE" among them, leave it off
  // without an error.
  const repository::ScienceResourcePage listed = repository::ListScienceResources(
      store, {.resource_type = c.Query("resource_type"),
              .domain = c.Query("domain"),
              .grade = c.Query("grade"),
              .unit_name = c.Query("unit_name"),
              .q = c.Query("q"),
              .only_games = only_game == "1" || only_game == "true",
              .page = page,
              .page_size = page_size});
  ojson items = ojson::array();
  for (const auto& r : listed.items) items.push_back(ToJSON(r));
  // The page number is echoed from the query, while page_size is the one the store's result
  // reports.
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"total", listed.total},
                    {"page", page},
                    {"page_size", listed.page_size}});
}

void Handler::GetResource(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetScienceResource(store, OwnID(c))));
}

void Handler::ImportToMine(web::Context& c) const {
  // The account is asked for before the path ID, so a request lacking both answers 401 and not
  // 400.
  const int64_t user = Owner(c);
  const int64_t id = OwnID(c);
  try {
    // User first, then ID, while the calls for an existing courseware below take the ID first.
    // Both values are int64_t, so the compiler would not notice a swap.
    c.JSON(200, ToJSON(repository::ImportScienceResourceToMyCourseware(store, user, id)));
  } catch (const repository::ScienceResourceNotFound&) {
    throw web::HttpError(404, "resource not found");
  }
}

void Handler::ListMine(web::Context& c) const {
  const int64_t user = Owner(c);
  ojson items = ojson::array();
  for (const auto& m : repository::ListMyCoursewares(store, user, c.Query("q"))) {
    items.push_back(ToJSON(m));
  }
  c.JSON(200, ojson{{"items", std::move(items)}});
}

void Handler::CreateMine(web::Context& c) const {
  const int64_t user = Owner(c);
  const repository::MyCoursewareInput in = BindCourseware(c);
  // A title left empty is the store's 400 "title required"; a failed write the route's text.
  c.JSON(200, ToJSON(repository::CreateMyCourseware(store, user, in)));
}

void Handler::GetMine(web::Context& c) const {
  const int64_t user = Owner(c);
  const int64_t id = OwnID(c);
  c.JSON(200, WithContent(repository::GetMyCourseware(store, id, user), media));
}

void Handler::UpdateMine(web::Context& c) const {
  const int64_t user = Owner(c);
  const int64_t id = OwnID(c);
  // The body is bound after the path ID, so a bad ID is refused before the body is looked at.
  const repository::MyCoursewareInput in = BindCourseware(c);
  c.JSON(200, ToJSON(repository::UpdateMyCourseware(store, id, user, in)));
}

void Handler::DeleteMine(web::Context& c) const {
  const int64_t user = Owner(c);
  repository::DeleteMyCourseware(store, OwnID(c), user);
  c.JSON(200, ojson{{"ok", true}});
}

void Handler::CopyMine(web::Context& c) const {
  const int64_t user = Owner(c);
  c.JSON(200, ToJSON(repository::CopyMyCourseware(store, OwnID(c), user)));
}

void Handler::ShareMine(web::Context& c) const {
  const int64_t user = Owner(c);
  const int64_t id = OwnID(c);
  const int days = web::QueryInt(c, "days", kDefaultShareDays);
  repository::CoursewareShare share = repository::CreateCoursewareShare(store, id, user, days);
  // The link is added after the share is created, since it needs the token: "abc" gives the base
  // followed by "/share/courseware/abc".
  share.share_url = ShareBase(c) + "/share/courseware/" + share.token;
  c.JSON(200, ToJSON(share));
}

void Handler::InitMediaUpload(web::Context& c) const {
  const int64_t user = Owner(c);
  const int64_t id = OwnID(c);
  std::string content_type, file_name;
  web::Binder b(c);
  b.Text("content_type", content_type);
  b.Text("file_name", file_name);
  // A fixed text, unlike create and update, which pass on the binder's message. Fields left out
  // don't fail here; they reach InitUpload empty.
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  try {
    c.JSON(200, ToJSON(media.InitUpload(user, id, content_type, file_name)));
  } catch (const sciencemedia::Refused& e) {
    // A refusal by the media service answers with its own text; other exceptions keep the route's.
    throw web::HttpError(400, e.what());
  }
}

void Handler::MediaPlayURL(web::Context& c) const {
  try {
    c.JSON(200, ToJSON(media.PlayURL(c.Query("object_key"))));
  } catch (const sciencemedia::Refused& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace orvella::features::science::library
