// Edition series, textbooks and a textbook's tree.
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "internal/features/curriculum/textbooks/handler.h"
#include "internal/repository/curriculum/curriculum.h"
#include "internal/repository/curriculum/curriculum_catalog.h"
#include "internal/repository/curriculum/curriculum_json.h"
#include "internal/services/curriculum/requests/request.h"
#include "internal/services/curriculum/requests/store_errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::curriculum::textbooks {
namespace {

using curriculumkit::AllFlag;
using curriculumkit::Items;
using curriculumkit::RequireBound;
using web::PathID;

// An optional year or number of a body, which must fit its integer column as the body's other
// integers do.
std::optional<int> NarrowYear(const std::optional<int64_t>& v) {
  // A year left out of the body, or sent as null, stays empty and is not turned into 0.
  if (!v) return std::nullopt;
  // The comparison is made in 64 bits, before the cast. With a 32-bit int, 2147483647 still passes
  // and 2147483648 answers 400, where the bare cast would yield a different number.
  if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
    throw web::HttpError(400, "invalid body");
  }
  return static_cast<int>(*v);
}

// The series body; `enabled` stays open for the caller to settle.
repository::CurriculumEditionSeriesInput BindSeries(web::Context& c, std::optional<bool>& enabled) {
  // The year is read into a 64-bit local because the input's own field is narrower. `enabled` goes
  // to the caller's optional because a missing key means true on create but the stored value on
  // update.
  repository::CurriculumEditionSeriesInput in;
  std::optional<int64_t> year;
  web::Binder b(c);
  b.Text("code", in.code);
  b.Text("subject_code", in.subject_code);
  b.Text("school_segment", in.school_segment);
  b.Text("publisher", in.publisher);
  b.Text("series_name", in.series_name);
  b.Text("region_scope", in.region_scope);
  b.Int("edition_year", year);
  b.Int("sort_order", in.sort_order);
  b.Bool("enabled", enabled);
  b.Text("remark", in.remark);
  RequireBound(b);
  in.edition_year = NarrowYear(year);
  return in;
}

// Works like BindSeries, with four optional integers to narrow. print_seq is no year but has to
// fit an int too, so it takes the same check. series_id is bound straight into the input and is
// not narrowed.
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
  in.print_seq = NarrowYear(print_seq);
  in.standard_year = NarrowYear(standard_year);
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
  // A body without `enabled` creates an enabled series; only an explicit false creates a disabled
  // one.
  in.enabled = enabled.value_or(true);
  // The callback hands `in` over with std::move, so nothing after this call may read it; the reply
  // is built from the saved row instead.
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::CreateCurriculumEditionSeries(store, std::move(in)); });
  c.JSON(201, ToJSON(saved));
}

void Handler::UpdateSeries(web::Context& c) const {
  int64_t id = PathID(c);
  // Replaces the row's "save failed" while the stored series is fetched, so that a failed read is
  // not reported as a failed write.
  c.SetFailText("load failed");
  auto current = repository::GetCurriculumEditionSeries(store, id);
  std::optional<bool> enabled;
  repository::CurriculumEditionSeriesInput in = BindSeries(c, enabled);
  // The stored row supplies `enabled` alone: a disabled series stays disabled when the key is
  // missing. The other fields are not merged from `current`, so a client has to send the whole
  // series; a missing edition_year, for example, goes to the update as empty.
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumEditionSeries(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteSeries(web::Context& c) const {
  repository::DeleteCurriculumEditionSeries(store, PathID(c));
  curriculumkit::OK(c);
}

// ---- Textbooks

void Handler::ListTextbooks(web::Context& c) const {
  // The id is optional; without it the repository call below receives 0 in its place, so 0 has to
  // keep meaning "no series chosen" there.
  std::optional<int64_t> series =
      curriculumkit::OptionalQueryID(c, "series_id", "invalid series_id");
  Items(c, repository::ListCurriculumTextbooks(store, c.Query("subject"), c.Query("segment"),
                                               series.value_or(0), AllFlag(c)));
}

void Handler::GetTextbook(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetCurriculumTextbook(store, PathID(c))));
}

void Handler::CreateTextbook(web::Context& c) const {
  std::optional<bool> enabled;
  repository::CurriculumTextbookInput in = BindTextbook(c, enabled);
  // As for a series, a textbook is enabled unless the body says otherwise.
  in.enabled = enabled.value_or(true);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::CreateCurriculumTextbook(store, std::move(in)); });
  c.JSON(201, ToJSON(saved));
}

void Handler::UpdateTextbook(web::Context& c) const {
  int64_t id = PathID(c);
  c.SetFailText("load failed");
  // Loaded before the body is bound, so an unknown id ends the request with its 404 whatever the
  // body holds.
  auto current = repository::GetCurriculumTextbook(store, id);
  std::optional<bool> enabled;
  repository::CurriculumTextbookInput in = BindTextbook(c, enabled);
  // As in UpdateSeries, `enabled` is the one field that falls back to the stored row; the rest of
  // the textbook is replaced by what the body bound.
  in.enabled = enabled.value_or(current.enabled);
  auto saved = curriculumkit::Save(
      c, {}, [&] { return repository::UpdateCurriculumTextbook(store, id, std::move(in)); });
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteTextbook(web::Context& c) const {
  repository::DeleteCurriculumTextbook(store, PathID(c));
  curriculumkit::OK(c);
}

void Handler::GetTextbookTree(web::Context& c) const {
  int64_t id = PathID(c);
  c.SetFailText("load failed");
  // The result is dropped: the call is made only for its refusal, which tells an unknown textbook
  // from one whose tree is empty.
  repository::GetCurriculumTextbook(store, id);  // a missing textbook answers 404
  // Puts back the text the route was registered with, since from here on a failure belongs to the
  // tree query and no longer to the check.
  c.SetFailText("tree failed");
  Items(c, repository::GetCurriculumTextbookTree(store, id));
}

}  // namespace orvella::features::curriculum::textbooks
