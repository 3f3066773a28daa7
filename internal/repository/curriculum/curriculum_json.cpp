/*
 * Turns the catalogue's records into JSON objects, one ToJSON overload per record type, reading
 * nothing but the record it is given. The object type keeps keys in the order they are assigned,
 * so moving a line here moves a key in the reply. Columns that hold JSON as text pass through
 * RawJSON, so a client gets nested values and not a quoted string. The tree node's overload calls
 * itself for its children.
 */
#include "internal/repository/curriculum/curriculum_json.h"

#include "internal/repository/curriculum/curriculum.h"
#include "internal/repository/curriculum/curriculum_catalog.h"
#include "internal/repository/curriculum/interdisciplinary.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::repository {
namespace {

// A raw JSON column into a reply: its parsed value (the text itself should it not parse).
web::ojson RawJSON(const std::string& text) {
  // The last argument turns exceptions off: text that is not JSON gives a discarded value instead
  // of a throw, so one malformed column cannot fail the whole reply. Empty text does not parse
  // either and comes out as an empty JSON string.
  web::ojson parsed = web::ojson::parse(text, nullptr, false);
  if (parsed.is_discarded()) return text;
  // For example, the text [1,2] is returned as an array of two numbers, while [1, is returned as a
  // string of those three characters.
  return parsed;
}

}  // namespace

web::ojson ToJSON(const CurriculumEditionSeries& s) {
  web::ojson j;
  j["id"] = s.id;
  j["code"] = s.code;
  j["subject_code"] = s.subject_code;
  j["school_segment"] = s.school_segment;
  j["publisher"] = s.publisher;
  j["series_name"] = s.series_name;
  j["region_scope"] = s.region_scope;
  web::PutOpt(j, "edition_year", s.edition_year);
  j["sort_order"] = s.sort_order;
  j["enabled"] = s.enabled;
  j["remark"] = s.remark;
  // A count of 0 writes no key, so whoever reads the reply has to take a missing textbook_count as
  // 0.
  if (s.textbook_count != 0) j["textbook_count"] = s.textbook_count;
  j["created_at"] = text::FormatRFC3339Nano(s.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(s.updated_at);
  return j;
}

web::ojson ToJSON(const CurriculumTextbook& b) {
  web::ojson j;
  j["id"] = b.id;
  j["code"] = b.code;
  j["subject_code"] = b.subject_code;
  j["name"] = b.name;
  j["publisher"] = b.publisher;
  j["grade"] = b.grade;
  j["volume"] = b.volume;
  web::PutOpt(j, "edition_year", b.edition_year);
  j["isbn"] = b.isbn;
  j["edition_label"] = b.edition_label;
  web::PutOpt(j, "print_year", b.print_year);
  web::PutOpt(j, "print_seq", b.print_seq);
  web::PutOpt(j, "standard_year", b.standard_year);
  j["full_title"] = b.full_title;
  j["editors"] = b.editors;
  j["cover_url"] = b.cover_url;
  j["adopted_regions"] = b.adopted_regions;
  j["stage"] = b.stage;
  j["school_segment"] = b.school_segment;
  web::PutOpt(j, "series_id", b.series_id);
  j["sort_order"] = b.sort_order;
  j["enabled"] = b.enabled;
  j["remark"] = b.remark;
  // Left out at 0 in the same way as a series' textbook_count.
  if (b.unit_count != 0) j["unit_count"] = b.unit_count;
  j["created_at"] = text::FormatRFC3339Nano(b.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(b.updated_at);
  return j;
}

web::ojson ToJSON(const CurriculumUnit& u) {
  web::ojson j;
  j["id"] = u.id;
  j["textbook_id"] = u.textbook_id;
  j["code"] = u.code;
  j["seq"] = u.seq;
  j["title"] = u.title;
  j["summary"] = u.summary;
  j["content_json"] = RawJSON(u.content_json);
  j["sort_order"] = u.sort_order;
  j["enabled"] = u.enabled;
  j["created_at"] = text::FormatRFC3339Nano(u.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(u.updated_at);
  return j;
}

web::ojson ToJSON(const CurriculumSection& s) {
  web::ojson j;
  j["id"] = s.id;
  j["chapter_id"] = s.chapter_id;
  j["code"] = s.code;
  j["seq"] = s.seq;
  j["title"] = s.title;
  j["summary"] = s.summary;
  j["sort_order"] = s.sort_order;
  j["enabled"] = s.enabled;
  j["created_at"] = text::FormatRFC3339Nano(s.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(s.updated_at);
  return j;
}

web::ojson ToJSON(const CurriculumKnowledgePoint& k) {
  web::ojson j;
  j["id"] = k.id;
  j["chapter_id"] = k.chapter_id;
  // A point that belongs to no section has no section_id key, while chapter_id is written for each
  // point.
  web::PutOpt(j, "section_id", k.section_id);
  j["code"] = k.code;
  j["title"] = k.title;
  j["seq"] = k.seq;
  j["summary"] = k.summary;
  j["experiment_bindable"] = k.experiment_bindable;
  j["sort_order"] = k.sort_order;
  j["enabled"] = k.enabled;
  if (k.experiment_count != 0) j["experiment_count"] = k.experiment_count;
  j["created_at"] = text::FormatRFC3339Nano(k.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(k.updated_at);
  return j;
}

web::ojson ToJSON(const CurriculumKPExperiment& l) {
  web::ojson j;
  j["id"] = l.id;
  j["knowledge_point_id"] = l.knowledge_point_id;
  j["experiment_id"] = l.experiment_id;
  j["sort_order"] = l.sort_order;
  web::PutNonEmpty(j, "experiment_name", l.experiment_name);
  web::PutNonEmpty(j, "experiment_subject", l.experiment_subject);
  j["created_at"] = text::FormatRFC3339Nano(l.created_at);
  return j;
}

web::ojson ToJSON(const CurriculumCatalogNode& n) {
  web::ojson j;
  j["type"] = n.type;
  j["id"] = n.id;
  j["code"] = n.code;
  j["title"] = n.title;
  j["seq"] = n.seq;
  j["enabled"] = n.enabled;
  // The type text alone decides whether "extra" exists; a node of another type gets no such key.
  if (n.type == "chapter") {
    // nlohmann reads a braced list made up of pairs that start with a text as an object, so the
    // doubled braces give {"summary": ...} and not an array.
    j["extra"] = web::ojson{{"summary", n.summary}};
  } else if (n.type == "knowledge_point") {
    // Unlike in the knowledge point's own reply, experiment_count is written here even when it is
    // 0.
    j["extra"] = web::ojson{{"experiment_bindable", n.experiment_bindable},
                            {"experiment_count", n.experiment_count}};
  }
  // A leaf has no "children" key at all, not an empty array.
  if (!n.children.empty()) {
    web::ojson children = web::ojson::array();
    for (const CurriculumCatalogNode& child : n.children) {
      // Recursion goes one call deeper per level of the tree and keeps the children in their
      // stored order.
      children.push_back(ToJSON(child));
    }
    j["children"] = std::move(children);
  }
  return j;
}

web::ojson ToJSON(const CurriculumCoverage& c) {
  web::ojson j;
  j["subject_code"] = c.subject_code;
  j["subject_name"] = c.subject_name;
  j["stages"] = c.stages;
  // Both counts are written even at 0, so a subject without any material still shows its numbers.
  j["textbook_count"] = c.textbook_count;
  j["unit_count"] = c.unit_count;
  j["has_curriculum"] = c.has_curriculum;
  return j;
}

web::ojson ToJSON(const InterdisciplinaryActivity& a) {
  web::ojson j;
  j["id"] = a.id;
  j["code"] = a.code;
  j["title"] = a.title;
  // The four JSON columns are parsed one by one: if steps_json does not parse, it alone falls back
  // to text and the others remain arrays.
  j["subjects_json"] = RawJSON(a.subjects_json);
  j["stage"] = a.stage;
  j["grade"] = a.grade;
  j["goal"] = a.goal;
  j["description"] = a.description;
  j["steps_json"] = RawJSON(a.steps_json);
  j["equipment_json"] = RawJSON(a.equipment_json);
  j["unit_codes_json"] = RawJSON(a.unit_codes_json);
  j["duration_minutes"] = a.duration_minutes;
  j["review_status"] = a.review_status;
  j["sort_order"] = a.sort_order;
  j["enabled"] = a.enabled;
  j["remark"] = a.remark;
  j["created_at"] = text::FormatRFC3339Nano(a.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(a.updated_at);
  return j;
}

}  // namespace orvella::repository
