// The top of the curriculum tree: textbook edition series (table curriculum_edition_series) and
// textbooks (table curriculum_textbooks), each of which may belong to a series.
//
// Texts are stored trimmed and subject codes lower-cased. Input checks throw CatalogRefused with
// the text the client is shown; a missing row is NotFound; database errors (a duplicate code,
// SQLSTATE 23505) pass up as they are. A create or update returns the row as its get reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/curriculum/catalog_errors.h"

namespace orvella::repository {

// What a create or update writes; `enabled` is settled by the caller.
struct CurriculumEditionSeriesInput {
  std::string code;
  std::string subject_code;
  std::string school_segment;
  std::string publisher;
  std::string series_name;
  std::string region_scope;
  std::optional<int> edition_year;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
};

// A stored series: its fields as written, with its key, textbook count and times.
struct CurriculumEditionSeries : CurriculumEditionSeriesInput {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t textbook_count = 0;  // enabled textbooks only in a list without disabled rows
  TimePoint created_at;
  TimePoint updated_at;
};

struct CurriculumTextbookInput {
  std::string code;
  std::string subject_code;
  std::string name;
  std::string publisher;
  std::string grade;
  std::string volume;
  std::optional<int> edition_year;
  std::string isbn;
  std::string edition_label;
  std::optional<int> print_year;
  std::optional<int> print_seq;
  std::optional<int> standard_year;
  std::string full_title;
  std::string editors;
  std::string cover_url;
  std::string adopted_regions;
  std::string stage;
  std::string school_segment;
  std::optional<int64_t> series_id;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
};

// A stored textbook. Nullable texts read as "", a NULL or empty segment as "junior"; the stage
// is "compulsory" or "senior".
struct CurriculumTextbook : CurriculumTextbookInput {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t unit_count = 0;  // its chapters; enabled ones only in a list without disabled rows
  TimePoint created_at;
  TimePoint updated_at;
};

// The school segment of a text: trimmed and lower-cased, "senior" and "primary" stay, anything
// else (the empty text too) is "junior".
std::string NormalizeSchoolSegment(std::string_view segment);
// The same, except that an empty (or blank) text stays empty: the "any segment" of a filter.
std::string NormalizeSchoolSegmentOrEmpty(std::string_view segment);

// The textbook rules applied in place, the code checked only when `require_code`: texts trimmed,
// the subject code lower-cased; "code required", "subject_code required", "name required" in
// this order; a stage other than exactly "senior" is "compulsory"; an empty segment follows the
// stage, then goes through NormalizeSchoolSegment.
void NormalizeTextbookInput(CurriculumTextbookInput& in, bool require_code);

// Series of a subject (trimmed, exact; empty: any) and segment (NormalizeSchoolSegmentOrEmpty;
// empty: any), enabled ones only unless `include_disabled`, by sort order then ID.
std::vector<CurriculumEditionSeries> ListCurriculumEditionSeries(Store& store,
                                                                 std::string_view subject,
                                                                 std::string_view segment,
                                                                 bool include_disabled);
// One series with all its textbooks counted; NotFound when missing.
CurriculumEditionSeries GetCurriculumEditionSeries(Store& store, int64_t id);
// "code, subject_code, series_name required" when one of them is empty.
CurriculumEditionSeries CreateCurriculumEditionSeries(Store& store,
                                                      CurriculumEditionSeriesInput in);
// Writes every field but the code; "subject_code, series_name required"; NotFound when missing.
CurriculumEditionSeries UpdateCurriculumEditionSeries(Store& store, int64_t id,
                                                      CurriculumEditionSeriesInput in);
// NotFound when nothing was deleted. The series' textbooks leave it (the schema's SET NULL).
void DeleteCurriculumEditionSeries(Store& store, int64_t id);

// Textbooks filtered as the series are, and by series when `series_id` is not 0.
std::vector<CurriculumTextbook> ListCurriculumTextbooks(Store& store, std::string_view subject,
                                                        std::string_view segment, int64_t series_id,
                                                        bool include_disabled);
// One textbook with all its chapters counted; NotFound when missing.
CurriculumTextbook GetCurriculumTextbook(Store& store, int64_t id);
CurriculumTextbook CreateCurriculumTextbook(Store& store, CurriculumTextbookInput in);
// Writes every field but the code; CatalogNotFound "textbook not found: <id>" when missing.
CurriculumTextbook UpdateCurriculumTextbook(Store& store, int64_t id, CurriculumTextbookInput in);
// CatalogNotFound "textbook not found: <id>" when nothing was deleted; the chapters below go
// with it.
void DeleteCurriculumTextbook(Store& store, int64_t id);

}  // namespace orvella::repository
