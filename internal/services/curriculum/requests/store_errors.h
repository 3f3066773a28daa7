// One answer to the failed writes of every curriculum catalogue handler (curriculum, activities,
// scenarios, materials, questions, dimensions):
//
//   input refused (repository::CatalogRefused)  -> 400 {"error": the text} (the engine's, by kind)
//   a rule of the links (CatalogRuleBroken)     -> 500 {"error": fallback}
//   unique violation (SQLSTATE 23505)           -> 409 {"error": "编码已存在"}
//   foreign-key violation (SQLSTATE 23503)      -> 400 {"error": foreign_key}
//   record gone (repository::NotFound)          -> 500 fallback, or 404 "not found" when asked
//   anything else                               -> 500 fallback (the route's fail text, logged)
//
// The errors are those of internal/repository/curriculum/catalog_errors.h. No database message
// reaches the client. Reads and deletes need nothing of this: a missing record
// is repository::NotFound (404 "not found" by the composition root) and every other failure
// is the step's fail text.
//
//   c.SetFailText("load failed");
//   auto current = repository::GetCurriculumUnit(store, id);
//   auto saved = curriculumkit::Save(c, {}, [&] { return repository::UpdateCurriculumUnit(...); });
#pragma once

#include <string_view>
#include <utility>

#include "platform/web/web.h"

namespace orvella::curriculumkit {

inline constexpr std::string_view kDuplicateCode = "编码已存在";
inline constexpr std::string_view kUnknownSubject = "学科不存在或不可用";

struct SaveReplies {
  // The 400 text of a reference the database refused; catalogues name what the key refers to.
  std::string_view foreign_key = kUnknownSubject;
  // The 500 text of every other failure.
  std::string_view fallback = "save failed";
  // A record that vanished before the write answers 404 "not found" instead of the fallback.
  bool missing_is_not_found = false;
};

// Call inside a catch block: answers the error being handled by the table above, by throwing the
// reply as web::HttpError, or rethrows it (wrapped when it would otherwise be answered by its
// type) so that the route's fail text, set to `r.fallback` here, answers and logs it.
[[noreturn]] void RethrowSaveError(web::Context& c, const SaveReplies& r);

// Runs a catalogue write with its failures answered by RethrowSaveError.
template <class Write>
decltype(auto) Save(web::Context& c, const SaveReplies& r, Write&& write) {
  c.SetFailText(r.fallback);
  try {
    return std::forward<Write>(write)();
  } catch (...) {
    RethrowSaveError(c, r);
  }
}

}  // namespace orvella::curriculumkit
