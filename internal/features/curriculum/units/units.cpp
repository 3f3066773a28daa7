// Chapters of a textbook ("units"), their sections and knowledge points.
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/features/curriculum/units/handler.h"
#include "internal/repository/curriculum/curriculum.h"
#include "internal/repository/curriculum/curriculum_catalog.h"
#include "internal/repository/curriculum/curriculum_json.h"
#include "internal/services/curriculum/requests/request.h"
#include "internal/services/curriculum/requests/store_errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::curriculum::units {
namespace {

using curriculumkit::AllFlag;
using curriculumkit::Items;
using curriculumkit::RequireBound;
using web::PathID;

// The input's textbook_id is not read from the body. Both callers must set it after this returns,
// from the path on create and from the stored chapter on update.
repository::CurriculumUnitInput BindUnit(web::Context& c, std::optional<bool>& enabled) {
  repository::CurriculumUnitInput in;
  // content_json may be any JSON value, so it is taken raw and turned into text for the input only
  // after RequireBound has looked at the binder.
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
  in.content_json = curriculumkit::RawText(content);
  return in;
}

// Leaves chapter_id and `enabled` for the caller to fill in, as BindUnit does with textbook_id; a
// chapter_id sent in the body is not bound.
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

// Two flags stay open here because create and update settle them differently. section_id does come
// from the body, so an update can change a point's section, while its chapter is set by the
// caller.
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

// ---- Chapters

void Handler::ListUnits(web::Context& c) const {
  // The path id is the textbook's. The listing is asked directly, without the lookup that
  // GetTextbookTree makes first.
  Items(c, repository::ListCurriculumUnits(store, PathID(c), AllFlag(c)));
}

void Handler::CreateUnit(web::Context& c) const {
  int64_t textbook_id = PathID(c);
  c.SetFailText("load failed");
  // Called only to refuse an unknown textbook before the body is read; the loaded row is not used.
  repository::GetCurriculumTextbook(store, textbook_id);
  std::optional<bool> enabled;
  repository::CurriculumUnitInput in = BindUnit(c, enabled);
  in.textbook_id = textbook_id;
  // A new chapter is enabled unless the body sends false.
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
  // Carried over from the stored row, so a PUT cannot move a chapter to another textbook. Without
  // this line the update would get the input's initial textbook_id.
  in.textbook_id = current.textbook_id;
  // Only a missing `enabled` is filled from the stored chapter. Title, summary, content and order
  // are passed on as bound, so a client sends them all with each PUT.
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumUnit(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteUnit(web::Context& c) const {
  repository::DeleteCurriculumUnit(store, PathID(c));
  curriculumkit::OK(c);
}

// ---- Sections

void Handler::ListSections(web::Context& c) const {
  Items(c, repository::ListCurriculumSections(store, PathID(c), AllFlag(c)));
}

void Handler::CreateSection(web::Context& c) const {
  // The path id is the chapter's. Unlike CreateUnit, nothing loads the parent first, so an unknown
  // chapter is met only in the create call itself.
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
  // The stored section is needed for two values the body may not settle: the chapter it belongs to
  // and its current `enabled`.
  repository::CurriculumSection current = repository::GetCurriculumSection(store, id);
  std::optional<bool> enabled;
  repository::CurriculumSectionInput in = BindSection(c, enabled);
  // Keeps the section in its chapter; the body has no say in it.
  in.chapter_id = current.chapter_id;
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumSection(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteSection(web::Context& c) const {
  repository::DeleteCurriculumSection(store, PathID(c));
  curriculumkit::OK(c);
}

// ---- Knowledge points

void Handler::ListKnowledgePoints(web::Context& c) const {
  int64_t chapter_id = PathID(c);
  // Handed on as an optional, so "no section given" reaches the repository as an empty value,
  // where ListTextbooks passes 0 for a missing series.
  std::optional<int64_t> section =
      curriculumkit::OptionalQueryID(c, "section_id", "invalid section_id");
  Items(c, repository::ListCurriculumKnowledgePoints(store, chapter_id, section, AllFlag(c)));
}

void Handler::CreateKnowledgePoint(web::Context& c) const {
  int64_t chapter_id = PathID(c);
  std::optional<bool> bindable, enabled;
  repository::CurriculumKnowledgePointInput in = BindKnowledgePoint(c, bindable, enabled);
  in.chapter_id = chapter_id;
  // The two flags have opposite defaults: a body with neither key creates a point that is enabled
  // but not bindable to experiments.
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
  // Read before binding, because the chapter and both flags may have to come from the stored
  // point.
  repository::CurriculumKnowledgePoint current = repository::GetCurriculumKnowledgePoint(store, id);
  std::optional<bool> bindable, enabled;
  repository::CurriculumKnowledgePointInput in = BindKnowledgePoint(c, bindable, enabled);
  // The chapter stays that of the stored point, but section_id is whatever the body bound; this
  // handler does not compare the two.
  in.chapter_id = current.chapter_id;
  // Each flag falls back on its own. For a stored point that is disabled and not bindable, a body
  // with only experiment_bindable true makes it bindable and leaves it disabled.
  in.experiment_bindable = bindable.value_or(current.experiment_bindable);
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumKnowledgePoint(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteKnowledgePoint(web::Context& c) const {
  repository::DeleteCurriculumKnowledgePoint(store, PathID(c));
  curriculumkit::OK(c);
}

}  // namespace orvella::features::curriculum::units
