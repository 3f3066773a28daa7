/*
 * Starts content pack exports and imports as background jobs and reports on them. ParseExportBody
 * turns the export's JSON into options, checking the kinds of members before reading them, and
 * Export fills in a missing site name before handing the options to the service. Export and Import
 * answer 202 with the job, which a client then follows by ID through Job. A folder that the
 * service refuses arrives as a PathError and becomes a 400.
 */
#include "internal/features/ops/contentpack/handler.h"

#include <stdexcept>

#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/services/curriculum/contentpack/paths.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"

namespace orvella::features::ops::contentpack {
namespace cp = orvella::contentpack;
using web::ojson;

namespace {

// A member that must be absent, null or of the given kind.
bool Kind(const ojson& body, const char* key, ojson::value_t kind) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  // Integers need their own test: the parser gives a non-negative number such as 5 the separate
  // type number_unsigned, which the plain comparison below would refuse.
  if (kind == ojson::value_t::number_integer) return it->is_number_integer();
  return it->type() == kind;
}

}  // namespace

// Absent and null members keep the defaults of ExportOptions, and members not named here are
// ignored.
cp::ExportOptions ParseExportBody(std::string_view raw) {
  ojson body;
  try {
    body = ojson::parse(raw);
  } catch (const std::exception&) {
    throw std::invalid_argument("invalid body");
  }
  if (!body.is_object()) throw std::invalid_argument("invalid body");
  cp::ExportOptions o;
  // Kinds are checked before the values are read, because the readers below would quietly take a
  // member of the wrong kind as absent.
  for (const char* k :
       {"output_dir", "subject", "site_name", "experiment_keyword", "question_bank_keyword"}) {
    if (!Kind(body, k, ojson::value_t::string)) throw std::invalid_argument("invalid body");
  }
  for (const char* k : {"max_experiments", "max_question_banks"}) {
    if (!Kind(body, k, ojson::value_t::number_integer)) throw std::invalid_argument("invalid body");
  }
  auto text = [&](const char* k) {
    return body.contains(k) && body[k].is_string() ? body[k].get<std::string>() : std::string();
  };
  o.output_dir = text("output_dir");
  o.subject = text("subject");
  o.site_name = text("site_name");
  // Trimmed so that a keyword of spaces alone counts as empty, which the default for linked papers
  // below relies on for the paper keyword.
  o.experiment_keyword = orvella::text::TrimSpace(text("experiment_keyword"));
  o.question_bank_keyword = orvella::text::TrimSpace(text("question_bank_keyword"));
  auto flag = [&](const char* k, bool& out) {
    if (!Kind(body, k, ojson::value_t::boolean)) throw std::invalid_argument("invalid body");
    // `out` is written only for a real boolean, so null leaves the flag at its default.
    if (body.contains(k) && body[k].is_boolean()) out = body[k].get<bool>();
  };
  flag("include_experiments", o.include_experiments);
  flag("include_question_banks", o.include_question_banks);
  flag("include_review_templates", o.include_review_templates);
  flag("include_lesson_plans", o.include_lesson_plans);
  flag("include_question_pool", o.include_question_pool);
  flag("include_question_tags", o.include_question_tags);
  flag("include_semesters", o.include_semesters);
  flag("include_exam_bundles", o.include_exam_bundles);
  flag("include_equipment", o.include_equipment);
  // Null has passed the kind check above, so the type is tested again before the value is taken.
  if (body.contains("max_experiments") && body["max_experiments"].is_number_integer()) {
    o.max_experiments = body["max_experiments"].get<int64_t>();
  }
  if (body.contains("max_question_banks") && body["max_question_banks"].is_number_integer()) {
    o.max_question_banks = body["max_question_banks"].get<int64_t>();
  }
  auto ids = [&](const char* k, std::vector<int64_t>& out) {
    if (!body.contains(k)) return;
    try {
      // The value goes back to JSON text for ParseIDList, which takes both arrays and strings: "5,
      // 7;7\n9 x" gives 5, 7 and 9. Its refusal gets the member's name in front, so the client can
      // tell which of the two lists was wrong.
      out = cp::ParseIDList(body[k].dump());
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(std::string(k) + ": " + e.what());
    }
  };
  ids("experiment_ids", o.experiment_ids);
  ids("question_bank_ids", o.question_bank_ids);
  const auto linked = body.find("include_linked_question_banks");
  if (!Kind(body, "include_linked_question_banks", ojson::value_t::boolean)) {
    throw std::invalid_argument("invalid body");
  }
  if (linked != body.end() && linked->is_boolean()) {
    o.include_linked_question_banks = linked->get<bool>();
  } else {
    // Without an explicit choice, linked papers come along when the export is narrowed, papers are
    // included and none are picked by ID or keyword. {"max_experiments":5} gives true; adding
    // "question_bank_ids":[7] gives false. This reads the options set above, so it has to stay
    // after them.
    o.include_linked_question_banks = o.Narrowed() && o.include_question_banks &&
                                      o.question_bank_ids.empty() &&
                                      o.question_bank_keyword.empty();
  }
  return o;
}

void Handler::Export(web::Context& c) const {
  cp::ExportOptions o;
  try {
    o = ParseExportBody(c.req().body);
  } catch (const std::invalid_argument& e) {
    return c.Error(400, e.what());
  }
  // A name in the request wins over the stored one. Neither a missing nor an unreadable stored
  // name stops the export.
  if (o.site_name.empty()) {
    try {
      o.site_name = repository::GetConfig(store, "site_name");
    } catch (const repository::NoRows&) {
      // no site name set: the pack goes without one
    } catch (const std::exception& e) {
      log::Warn("content pack: read site name failed", {{"error", std::string(e.what())}});
    }
  }
  try {
    // 202, because the job has only been started; how it ends is read through Job.
    c.JSON(202, ojson{{"ok", true}, {"job", cp::ToJSON(packs.StartExport(std::move(o)))}});
  } catch (const cp::PathError& e) {
    c.Error(400, e.what());
  }
}

void Handler::Import(web::Context& c) const {
  ojson body;
  try {
    body = ojson::parse(c.req().body);
  } catch (const std::exception&) {
    return c.Error(400, "invalid body");
  }
  if (!body.is_object() || !Kind(body, "pack_dir", ojson::value_t::string)) {
    return c.Error(400, "invalid body");
  }
  // An absent or null pack_dir becomes an empty string, and StartImport is left to judge it.
  const std::string dir = body.value("pack_dir", ojson()).is_string()
                              ? body["pack_dir"].get<std::string>()
                              : std::string();
  const auto user = middleware::CallerID(c);
  try {
    // A caller without an ID is passed on as user 0.
    c.JSON(202, ojson{{"ok", true}, {"job", cp::ToJSON(packs.StartImport(dir, user.value_or(0)))}});
  } catch (const cp::PathError& e) {
    c.Error(400, e.what());
  }
}

void Handler::Job(web::Context& c) const {
  // The ID is handed over as text, without parsing; an empty result is answered as 404.
  const auto job = packs.GetJob(c.Param("id"));
  if (!job) return c.Error(404, "job not found");
  c.JSON(200, ojson{{"ok", true}, {"job", cp::ToJSON(*job)}});
}

}  // namespace orvella::features::ops::contentpack
