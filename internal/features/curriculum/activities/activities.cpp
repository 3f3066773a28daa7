// Interdisciplinary activities.
#include <optional>
#include <utility>

#include "internal/features/curriculum/activities/handler.h"
#include "internal/repository/curriculum/curriculum_json.h"
#include "internal/repository/curriculum/interdisciplinary.h"
#include "internal/services/curriculum/requests/request.h"
#include "internal/services/curriculum/requests/store_errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::curriculum::activities {
namespace {

// Reads the body for create and update alike. The enabled flag comes back apart from the input,
// because a missing key means something different to each of them.
repository::InterdisciplinaryActivityInput BindActivity(web::Context& c,
                                                        std::optional<bool>& enabled) {
  repository::InterdisciplinaryActivityInput in;
  nlohmann::json subjects, steps, equipment, unit_codes;
  web::Binder b(c);
  b.Text("code", in.code);
  b.Text("title", in.title);
  b.Raw("subjects_json", subjects);
  b.Text("stage", in.stage);
  b.Text("grade", in.grade);
  b.Text("goal", in.goal);
  b.Text("description", in.description);
  b.Raw("steps_json", steps);
  b.Raw("equipment_json", equipment);
  b.Raw("unit_codes_json", unit_codes);
  b.Int("duration_minutes", in.duration_minutes);
  b.Text("review_status", in.review_status);
  b.Int("sort_order", in.sort_order);
  b.Bool("enabled", enabled);
  b.Text("remark", in.remark);
  // Checked before the raw values are turned into text, so a body that failed to bind never
  // reaches the store.
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  in.subjects_json = curriculumkit::RawText(subjects);
  in.steps_json = curriculumkit::RawText(steps);
  in.equipment_json = curriculumkit::RawText(equipment);
  in.unit_codes_json = curriculumkit::RawText(unit_codes);
  return in;
}

}  // namespace

void Handler::ListActivities(web::Context& c) const {
  curriculumkit::Items(c, repository::ListInterdisciplinaryActivities(store, c.Query("stage"),
                                                                      curriculumkit::AllFlag(c)));
}

void Handler::GetActivity(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetInterdisciplinaryActivity(store, web::PathID(c))));
}

void Handler::CreateActivity(web::Context& c) const {
  std::optional<bool> enabled;
  repository::InterdisciplinaryActivityInput in = BindActivity(c, enabled);
  // A new activity is enabled unless the body says otherwise: no key gives true, an explicit false
  // stays false.
  in.enabled = enabled.value_or(true);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::CreateInterdisciplinaryActivity(store, std::move(in)); });
  c.JSON(201, ToJSON(saved));
}

void Handler::UpdateActivity(web::Context& c) const {
  int64_t id = web::PathID(c);
  // The row is registered with "save failed"; this renames the failure for the read that follows.
  c.SetFailText("load failed");
  // Read before the body is bound, so an unknown id is refused first even if the body is invalid
  // too.
  auto current = repository::GetInterdisciplinaryActivity(store, id);
  std::optional<bool> enabled;
  repository::InterdisciplinaryActivityInput in = BindActivity(c, enabled);
  // Only this flag falls back on the stored row: with false stored and no key sent, it stays
  // false. The other fields come from the body alone, so a key left out is not filled from
  // current.
  in.enabled = enabled.value_or(current.enabled);
  // An activity deleted since its read answers 404, as a missing one does.
  auto saved = curriculumkit::Save(c, {.missing_is_not_found = true}, [&] {
    // The input is moved out here, so the lambda can pass it on only once, and nothing after Save
    // may read it.
    return repository::UpdateInterdisciplinaryActivity(store, id, std::move(in));
  });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteActivity(web::Context& c) const {
  // A refusal leaves as an exception, so the OK reply is reached only once the delete has
  // returned.
  repository::DeleteInterdisciplinaryActivity(store, web::PathID(c));
  curriculumkit::OK(c);
}

}  // namespace orvella::features::curriculum::activities
