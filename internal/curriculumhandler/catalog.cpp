// Series, textbooks, chapters, sections, knowledge points and the textbook tree.
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "internal/curriculumhandler/handler.h"
#include "internal/curriculumhandler/request.h"
#include "internal/curriculumkit/store_errors.h"
#include "internal/repository/curriculum/curriculum.h"
#include "internal/repository/curriculum/curriculum_catalog.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::curriculumhandler {
namespace {

using detail::AllFlag;
using detail::Items;
using detail::PathID;

// An optional year or number of a body, which must fit its integer column as the body's other
// integers do.
std::optional<int> NarrowYear(const std::optional<int64_t>& v) {
  // An absent number stays absent and is not turned into 0.
  if (!v) return std::nullopt;
  // The range is tested before the cast, which would otherwise change the value silently: with a
  // 32-bit int, 2147483647 passes and 3000000000 is answered with 400.
  if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
    throw web::HttpError(400, "invalid body");
  }
  return static_cast<int>(*v);
}

// Turns any failed field into one exception, so a Bind function either returns a fully read input
// or does not return at all.
void RequireBound(const web::Binder& b) {
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
}

// The series body; `enabled` stays open for the caller to settle.
repository::CurriculumEditionSeriesInput BindSeries(web::Context& c, std::optional<bool>& enabled) {
  repository::CurriculumEditionSeriesInput in;
  std::optional<int64_t> year;
  web::Binder b(c);
  b.Text("code", in.code);
  b.Text("subject_code", in.subject_code);
  b.Text("school_segment", in.school_segment);
  b.Text("publisher", in.publisher);
  b.Text("series_name", in.series_name);
  b.Text("region_scope", in.region_scope);
  // Read into a 64-bit local first, because the input's own field is a plain int; NarrowYear moves
  // it over once the body is known to be well formed.
  b.Int("edition_year", year);
  b.Int("sort_order", in.sort_order);
  b.Bool("enabled", enabled);
  b.Text("remark", in.remark);
  RequireBound(b);
  in.edition_year = NarrowYear(year);
  return in;
}

// Works like BindSeries, with four numbers taking the way through 64-bit locals.
repository::CurriculumTextbookInput BindTextbook(web::Context& c, std::optional<bool>& enabled) {
  repository::CurriculumTextbookInput in;
  std::optional<int64_t> edition_year, print_year, print_seq, standard_year;
  web::Binder b(c);
  b.Text("code", in.code);
  b.Text("subject_code", in.subject_code);
  b.Text("name", in.name);
  b.Text("publisher", in.publisher);
  b.Text("grade", in.grade);
  b.Text("volume", in.volume);
  b.Int("edition_year", edition_year);
  b.Text("isbn", in.isbn);
  b.Text("edition_label", in.edition_label);
  b.Int("print_year", print_year);
  b.Int("print_seq", print_seq);
  b.Int("standard_year", standard_year);
  b.Text("full_title", in.full_title);
  b.Text("editors", in.editors);
  b.Text("cover_url", in.cover_url);
  b.Text("adopted_regions", in.adopted_regions);
  b.Text("stage", in.stage);
  b.Text("school_segment", in.school_segment);
  b.Int("series_id", in.series_id);
  b.Int("sort_order", in.sort_order);
  b.Bool("enabled", enabled);
  b.Text("remark", in.remark);
  RequireBound(b);
  in.edition_year = NarrowYear(edition_year);
  in.print_year = NarrowYear(print_year);
  // Not a year, but NarrowYear checks nothing except the limits of int, so it fits here too.
  in.print_seq = NarrowYear(print_seq);
  in.standard_year = NarrowYear(standard_year);
  return in;
}

// The textbook id is not read from the body; the caller must set it, from the path on create and
// from the stored row on update.
repository::CurriculumUnitInput BindUnit(web::Context& c, std::optional<bool>& enabled) {
  repository::CurriculumUnitInput in;
  nlohmann::json content;
  web::Binder b(c);
  b.Text("code", in.code);
  b.Int("seq", in.seq);
  b.Text("title", in.title);
  b.Text("summary", in.summary);
  b.Raw("content_json", content);
  b.Int("sort_order", in.sort_order);
  b.Bool("enabled", enabled);
  RequireBound(b);
  // The content is bound as a JSON value and handed to the store as text, converted only after the
  // body has passed RequireBound.
  in.content_json = detail::RawText(content);
  return in;
}

// Leaves chapter_id unset, for the caller to fill in before saving.
repository::CurriculumSectionInput BindSection(web::Context& c, std::optional<bool>& enabled) {
  repository::CurriculumSectionInput in;
  web::Binder b(c);
  b.Text("code", in.code);
  b.Int("seq", in.seq);
  b.Text("title", in.title);
  b.Text("summary", in.summary);
  b.Int("sort_order", in.sort_order);
  b.Bool("enabled", enabled);
  RequireBound(b);
  return in;
}

// Two flags stay open here because their defaults differ: a new point is enabled but not bindable
// to experiments unless the body says so. The section id does come from the body, while the
// chapter id is left to the caller.
repository::CurriculumKnowledgePointInput BindKnowledgePoint(web::Context& c,
                                                             std::optional<bool>& bindable,
                                                             std::optional<bool>& enabled) {
  repository::CurriculumKnowledgePointInput in;
  web::Binder b(c);
  b.Text("code", in.code);
  b.Int("section_id", in.section_id);
  b.Int("seq", in.seq);
  b.Text("title", in.title);
  b.Text("summary", in.summary);
  b.Bool("experiment_bindable", bindable);
  b.Int("sort_order", in.sort_order);
  b.Bool("enabled", enabled);
  RequireBound(b);
  return in;
}

}  // namespace

// ---- Edition series

void Handler::ListSeries(web::Context& c) const {
  Items(c, repository::ListCurriculumEditionSeries(store, c.Query("subject"), c.Query("segment"),
                                                   AllFlag(c)));
}

void Handler::GetSeries(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetCurriculumEditionSeries(store, PathID(c))));
}

void Handler::CreateSeries(web::Context& c) const {
  std::optional<bool> enabled;
  repository::CurriculumEditionSeriesInput in = BindSeries(c, enabled);
  // A body without the flag creates an enabled series.
  in.enabled = enabled.value_or(true);
  // The callback moves the input away, so it is good for a single call and the input must not be
  // read afterwards. The other saves in these handlers follow the same pattern.
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::CreateCurriculumEditionSeries(store, std::move(in)); });
  c.JSON(201, ToJSON(saved));
}

void Handler::UpdateSeries(web::Context& c) const {
  int64_t id = PathID(c);
  c.SetFailText("load failed");
  // Read before the body is bound, so a missing series is reported ahead of a malformed body, and
  // its enabled flag is at hand for the fallback.
  auto current = repository::GetCurriculumEditionSeries(store, id);
  std::optional<bool> enabled;
  repository::CurriculumEditionSeriesInput in = BindSeries(c, enabled);
  // Only this flag falls back to the stored row. Other fields left out of the body reach the store
  // as the binder left them, so clients should send the whole record.
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumEditionSeries(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteSeries(web::Context& c) const {
  // An exception from the store leaves the handler here, so the success reply is written only
  // after the delete has returned.
  repository::DeleteCurriculumEditionSeries(store, PathID(c));
  detail::OK(c);
}

// ---- Textbooks

void Handler::ListTextbooks(web::Context& c) const {
  // An absent series_id is passed on as 0, whereas ListKnowledgePoints hands its optional section
  // id to the store as it is.
  std::optional<int64_t> series = detail::OptionalQueryID(c, "series_id", "invalid series_id");
  Items(c, repository::ListCurriculumTextbooks(store, c.Query("subject"), c.Query("segment"),
                                               series.value_or(0), AllFlag(c)));
}

void Handler::GetTextbook(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetCurriculumTextbook(store, PathID(c))));
}

void Handler::CreateTextbook(web::Context& c) const {
  std::optional<bool> enabled;
  repository::CurriculumTextbookInput in = BindTextbook(c, enabled);
  in.enabled = enabled.value_or(true);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::CreateCurriculumTextbook(store, std::move(in)); });
  c.JSON(201, ToJSON(saved));
}

void Handler::UpdateTextbook(web::Context& c) const {
  int64_t id = PathID(c);
  c.SetFailText("load failed");
  auto current = repository::GetCurriculumTextbook(store, id);
  std::optional<bool> enabled;
  repository::CurriculumTextbookInput in = BindTextbook(c, enabled);
  // An update that omits the flag must not switch a disabled textbook back on, hence the stored
  // value and not the default of true used on create.
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumTextbook(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteTextbook(web::Context& c) const {
  repository::DeleteCurriculumTextbook(store, PathID(c));
  detail::OK(c);
}

// The fail text is changed between the two reads, so that it fits the step under way: first the
// textbook, then its tree.
void Handler::GetTextbookTree(web::Context& c) const {
  int64_t id = PathID(c);
  c.SetFailText("load failed");
  repository::GetCurriculumTextbook(store, id);  // a missing textbook answers 404
  c.SetFailText("tree failed");
  Items(c, repository::GetCurriculumTextbookTree(store, id));
}

// ---- Chapters

void Handler::ListUnits(web::Context& c) const {
  // The path id is the textbook's here and in CreateUnit; the handlers for a single chapter take
  // the chapter's own id from it.
  Items(c, repository::ListCurriculumUnits(store, PathID(c), AllFlag(c)));
}

void Handler::CreateUnit(web::Context& c) const {
  int64_t textbook_id = PathID(c);
  c.SetFailText("load failed");
  // Called only for its exception when the textbook cannot be loaded; the result is dropped. It
  // runs before the body is bound, so that failure comes ahead of "invalid body".
  repository::GetCurriculumTextbook(store, textbook_id);
  std::optional<bool> enabled;
  repository::CurriculumUnitInput in = BindUnit(c, enabled);
  in.textbook_id = textbook_id;
  in.enabled = enabled.value_or(true);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::CreateCurriculumUnit(store, std::move(in)); });
  c.JSON(201, ToJSON(saved));
}

void Handler::GetUnit(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetCurriculumUnit(store, PathID(c))));
}

void Handler::UpdateUnit(web::Context& c) const {
  int64_t id = PathID(c);
  c.SetFailText("load failed");
  repository::CurriculumUnit current = repository::GetCurriculumUnit(store, id);
  std::optional<bool> enabled;
  repository::CurriculumUnitInput in = BindUnit(c, enabled);
  // The parent is copied from the stored chapter, so an update cannot move a chapter to another
  // textbook.
  in.textbook_id = current.textbook_id;
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumUnit(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteUnit(web::Context& c) const {
  repository::DeleteCurriculumUnit(store, PathID(c));
  detail::OK(c);
}

// ---- Sections

void Handler::ListSections(web::Context& c) const {
  // The path id names the chapter, whereas UpdateSection and DeleteSection read the section's own
  // id from it.
  Items(c, repository::ListCurriculumSections(store, PathID(c), AllFlag(c)));
}

// Unlike CreateUnit, this does not load the parent first: the chapter id goes from the path
// straight into the input for the store.
void Handler::CreateSection(web::Context& c) const {
  int64_t chapter_id = PathID(c);
  std::optional<bool> enabled;
  repository::CurriculumSectionInput in = BindSection(c, enabled);
  in.chapter_id = chapter_id;
  in.enabled = enabled.value_or(true);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::CreateCurriculumSection(store, std::move(in)); });
  c.JSON(201, ToJSON(saved));
}

void Handler::UpdateSection(web::Context& c) const {
  int64_t id = PathID(c);
  c.SetFailText("load failed");
  repository::CurriculumSection current = repository::GetCurriculumSection(store, id);
  std::optional<bool> enabled;
  repository::CurriculumSectionInput in = BindSection(c, enabled);
  // Keeps the section in its chapter; the body has no field that could change it.
  in.chapter_id = current.chapter_id;
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumSection(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteSection(web::Context& c) const {
  repository::DeleteCurriculumSection(store, PathID(c));
  detail::OK(c);
}

// ---- Knowledge points

void Handler::ListKnowledgePoints(web::Context& c) const {
  // Parsed before the query, so a bad path id is reported ahead of a bad section_id.
  int64_t chapter_id = PathID(c);
  std::optional<int64_t> section = detail::OptionalQueryID(c, "section_id", "invalid section_id");
  Items(c, repository::ListCurriculumKnowledgePoints(store, chapter_id, section, AllFlag(c)));
}

void Handler::CreateKnowledgePoint(web::Context& c) const {
  int64_t chapter_id = PathID(c);
  std::optional<bool> bindable, enabled;
  repository::CurriculumKnowledgePointInput in = BindKnowledgePoint(c, bindable, enabled);
  in.chapter_id = chapter_id;
  // Binding to experiments has to be asked for: {"title": "x"} creates a point with
  // experiment_bindable false and enabled true.
  in.experiment_bindable = bindable.value_or(false);
  in.enabled = enabled.value_or(true);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::CreateCurriculumKnowledgePoint(store, std::move(in)); });
  c.JSON(201, ToJSON(saved));
}

void Handler::GetKnowledgePoint(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetCurriculumKnowledgePoint(store, PathID(c))));
}

void Handler::UpdateKnowledgePoint(web::Context& c) const {
  int64_t id = PathID(c);
  c.SetFailText("load failed");
  repository::CurriculumKnowledgePoint current = repository::GetCurriculumKnowledgePoint(store, id);
  std::optional<bool> bindable, enabled;
  repository::CurriculumKnowledgePointInput in = BindKnowledgePoint(c, bindable, enabled);
  // The chapter is fixed by the stored row, but section_id was taken from the body, so an update
  // can change the section and must repeat the id to keep it.
  in.chapter_id = current.chapter_id;
  // Both flags keep their stored values when omitted; using the create defaults here would clear
  // experiment_bindable on every update that leaves it out.
  in.experiment_bindable = bindable.value_or(current.experiment_bindable);
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(c, {}, [&] {
    return repository::UpdateCurriculumKnowledgePoint(store, id, std::move(in));
  });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteKnowledgePoint(web::Context& c) const {
  repository::DeleteCurriculumKnowledgePoint(store, PathID(c));
  detail::OK(c);
}

}  // namespace orvella::curriculumhandler
