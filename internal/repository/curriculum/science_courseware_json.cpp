/*
 * Builds the JSON replies for library resources, own coursewares and shares. Keys come out in the
 * order they are added, since ordered_json keeps insertion order, and stored content is embedded
 * as a JSON value so that clients need not parse a string inside the reply.
 */
#include "internal/repository/curriculum/science_courseware_json.h"

#include "internal/repository/curriculum/science_courseware.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::repository {
namespace {

using web::ojson;

// Stored JSON text as a reply value (texts that do not parse as JSON go out as text).
ojson Embedded(const std::string& text) {
  // A stored [1] goes out as an array, while abc, which does not parse, goes out as the string
  // "abc". Catching the exception here keeps one bad row from failing a whole list.
  try {
    return ojson::parse(text);
  } catch (const nlohmann::json::exception&) {
    return text;
  }
}

}  // namespace

ojson ToJSON(const ScienceResource& r) {
  return ojson{{"id", r.id},
               {"code", r.code},
               {"title", r.title},
               {"resource_type", r.resource_type},
               {"domain", r.domain},
               {"grade", r.grade},
               {"unit_name", r.unit_name},
               {"keywords", r.keywords},
               {"summary", r.summary},
               {"content_json", Embedded(r.content_json)},
               {"media_url", r.media_url},
               {"embed_url", r.embed_url},
               {"is_game", r.is_game},
               {"sort_order", r.sort_order},
               {"status", r.status},
               {"created_at", text::FormatRFC3339Nano(r.created_at)},
               {"updated_at", text::FormatRFC3339Nano(r.updated_at)}};
}

ojson ToJSON(const MyCourseware& m) {
  // Built in steps because the optional source belongs between title and domain; appending it
  // later would move the key to the end.
  ojson j{{"id", m.id}, {"user_id", m.user_id}, {"title", m.title}};
  web::PutOpt(j, "source_resource_id", m.source_resource_id);
  j["domain"] = m.domain;
  j["grade"] = m.grade;
  j["unit_name"] = m.unit_name;
  j["content_json"] = Embedded(m.content_json);
  j["status"] = m.status;
  j["created_at"] = text::FormatRFC3339Nano(m.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(m.updated_at);
  return j;
}

ojson ToJSON(const CoursewareShare& s) {
  ojson j{{"id", s.id}, {"my_courseware_id", s.my_courseware_id}, {"token", s.token}};
  // A share without expiry has no such key at all, not a null.
  if (s.expires_at) j["expires_at"] = text::FormatRFC3339Nano(*s.expires_at);
  web::PutOpt(j, "created_by", s.created_by);
  j["created_at"] = text::FormatRFC3339Nano(s.created_at);
  web::PutNonEmpty(j, "share_url", s.share_url);
  return j;
}

}  // namespace orvella::repository
