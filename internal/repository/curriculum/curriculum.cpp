/*
 * Reads and writes both tables through one pattern: a select builder fixes the column order, a
 * scan function reads those columns by position, and a create or update normalises its input, runs
 * one statement and returns the row through the matching get. In both selects $1 is the flag that
 * lets disabled children into the count, so the key of a get is $2. The lists bind
 * include_disabled there, which also filters the rows themselves. The write and the read after it
 * are separate statements, so a row deleted between them ends in NotFound.
 */
#include "internal/repository/curriculum/curriculum.h"

#include <string>
#include <utility>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Keeps NULL apart from 0: a NULL year comes back as nullopt, while a stored value is narrowed to
// the int that the records use.
std::optional<int> OptInt32(const pg::Field& f) {
  std::optional<int64_t> v = pg::OptInt(f);
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

// The series columns in the order ScanSeries reads them; $1 counts disabled textbooks too.
std::string SeriesSelect() {
  // The count is a correlated subquery, so a series without textbooks still gives a row, with 0.
  // Callers append their WHERE after the final FROM and use the alias s.
  return "SELECT s.id, s.code, s.subject_code, s.school_segment, s.publisher, s.series_name,"
         " s.region_scope, s.edition_year, s.sort_order, s.enabled, s.remark,"
         " (SELECT count(*) FROM curriculum_textbooks t WHERE t.series_id = s.id"
         " AND ($1 OR t.enabled)), " +
         pg::Micros("s.created_at") + ", " + pg::Micros("s.updated_at") +
         " FROM curriculum_edition_series s";
}

// The indexes are positions in SeriesSelect: 11 is the textbook count, 12 and 13 are the times
// that pg::Micros selects and pg::Time reads. A column put into the middle of the select shifts
// every index after it.
CurriculumEditionSeries ScanSeries(const pg::Row& r) {
  CurriculumEditionSeries s;
  s.id = r[0].as<int64_t>();
  s.code = r[1].as<std::string>();
  s.subject_code = r[2].as<std::string>();
  s.school_segment = r[3].as<std::string>();
  s.publisher = r[4].as<std::string>();
  s.series_name = r[5].as<std::string>();
  s.region_scope = r[6].as<std::string>();
  s.edition_year = OptInt32(r[7]);
  s.sort_order = r[8].as<int>();
  s.enabled = r[9].as<bool>();
  s.remark = r[10].as<std::string>();
  s.textbook_count = r[11].as<int64_t>();
  s.created_at = pg::Time(r[12]);
  s.updated_at = pg::Time(r[13]);
  return s;
}

// The textbook columns in the order ScanTextbook reads them; $1 counts disabled chapters too.
std::string TextbookSelect() {
  // COALESCE turns NULL texts into '' because they are read as plain strings; the years, print_seq
  // and series_id may stay NULL and go through the optional readers. NULLIF makes an empty segment
  // NULL first, so '' and NULL both end as 'junior'.
  return "SELECT b.id, b.code, b.subject_code, b.name, b.publisher, b.grade, b.volume,"
         " b.edition_year, COALESCE(b.isbn, ''), COALESCE(b.edition_label, ''), b.print_year,"
         " b.print_seq, b.standard_year, COALESCE(b.full_title, ''), COALESCE(b.editors, ''),"
         " COALESCE(b.cover_url, ''), COALESCE(b.adopted_regions, ''), b.stage,"
         " COALESCE(NULLIF(b.school_segment, ''), 'junior'), b.series_id, b.sort_order,"
         " b.enabled, b.remark,"
         " (SELECT count(*) FROM curriculum_units u WHERE u.textbook_id = b.id"
         " AND ($1 OR u.enabled)), " +
         pg::Micros("b.created_at") + ", " + pg::Micros("b.updated_at") +
         " FROM curriculum_textbooks b";
}

// Bound to TextbookSelect by position, as ScanSeries is to its select: 10 to 12 are print_year,
// print_seq and standard_year, 23 is the chapter count.
CurriculumTextbook ScanTextbook(const pg::Row& r) {
  CurriculumTextbook b;
  b.id = r[0].as<int64_t>();
  b.code = r[1].as<std::string>();
  b.subject_code = r[2].as<std::string>();
  b.name = r[3].as<std::string>();
  b.publisher = r[4].as<std::string>();
  b.grade = r[5].as<std::string>();
  b.volume = r[6].as<std::string>();
  b.edition_year = OptInt32(r[7]);
  b.isbn = r[8].as<std::string>();
  b.edition_label = r[9].as<std::string>();
  b.print_year = OptInt32(r[10]);
  b.print_seq = OptInt32(r[11]);
  b.standard_year = OptInt32(r[12]);
  b.full_title = r[13].as<std::string>();
  b.editors = r[14].as<std::string>();
  b.cover_url = r[15].as<std::string>();
  b.adopted_regions = r[16].as<std::string>();
  b.stage = r[17].as<std::string>();
  b.school_segment = r[18].as<std::string>();
  b.series_id = pg::OptInt(r[19]);
  b.sort_order = r[20].as<int>();
  b.enabled = r[21].as<bool>();
  b.remark = r[22].as<std::string>();
  b.unit_count = r[23].as<int64_t>();
  b.created_at = pg::Time(r[24]);
  b.updated_at = pg::Time(r[25]);
  return b;
}

// The series rules shared by create and update; the code is checked by create only.
void NormalizeSeriesInput(CurriculumEditionSeriesInput& in) {
  in.code = text::TrimSpace(in.code);
  in.subject_code = text::ToLower(text::TrimSpace(in.subject_code));
  in.school_segment = NormalizeSchoolSegment(in.school_segment);
  in.publisher = text::TrimSpace(in.publisher);
  in.series_name = text::TrimSpace(in.series_name);
  in.region_scope = text::TrimSpace(in.region_scope);
  in.remark = text::TrimSpace(in.remark);
  // Tested after the trim, so a scope of blanks becomes "national" too.
  if (in.region_scope.empty()) in.region_scope = "national";
}

// The type derives from NotFound, so a handler for missing records catches it as well. Update and
// delete throw it; the get throws the plain NotFound.
CatalogNotFound TextbookNotFound(int64_t id) {
  return CatalogNotFound("textbook not found: " + std::to_string(id));
}

}  // namespace

// " Senior " gives "senior" and "middle" gives "junior": an unknown segment is folded, not
// refused.
std::string NormalizeSchoolSegment(std::string_view segment) {
  std::string s = text::ToLower(text::TrimSpace(segment));
  if (s == "senior" || s == "primary") return s;
  return "junior";
}

// The list filters need this form, because NormalizeSchoolSegment alone would turn a blank filter
// into "junior" and hide the other segments.
std::string NormalizeSchoolSegmentOrEmpty(std::string_view segment) {
  if (text::TrimSpace(segment).empty()) return "";
  return NormalizeSchoolSegment(segment);
}

void NormalizeTextbookInput(CurriculumTextbookInput& in, bool require_code) {
  for (std::string* s :
       {&in.code, &in.name, &in.publisher, &in.grade, &in.volume, &in.stage, &in.remark, &in.isbn,
        &in.edition_label, &in.full_title, &in.editors, &in.cover_url, &in.adopted_regions}) {
    *s = text::TrimSpace(*s);
  }
  // The trims come before the checks, so a subject code or name of blanks is refused like an empty
  // one.
  in.subject_code = text::ToLower(text::TrimSpace(in.subject_code));
  if (require_code && in.code.empty()) throw CatalogRefused("code required");
  if (in.subject_code.empty()) throw CatalogRefused("subject_code required");
  if (in.name.empty()) throw CatalogRefused("name required");
  // The comparison is case-sensitive and must run before the segment is derived from the stage.
  // "Senior" without a segment becomes "compulsory" and then "junior", while "senior" gives the
  // segment "senior". A segment that was given is not matched against the stage: "senior" with
  // "primary" keeps "primary".
  if (in.stage != "senior") in.stage = "compulsory";
  if (text::TrimSpace(in.school_segment).empty()) {
    in.school_segment = in.stage == "senior" ? "senior" : "junior";
  }
  in.school_segment = NormalizeSchoolSegment(in.school_segment);
}

std::vector<CurriculumEditionSeries> ListCurriculumEditionSeries(Store& store,
                                                                 std::string_view subject,
                                                                 std::string_view segment,
                                                                 bool include_disabled) {
  // Each text filter is switched off by its empty value. The segment filter is folded as the
  // stored values are, so "middle" lists the junior series.
  pg::Result rows = store.pool.Query(
      SeriesSelect() +
          " WHERE ($1 OR s.enabled) AND ($2 = '' OR s.subject_code = $2)"
          " AND ($3 = '' OR s.school_segment = $3) ORDER BY s.sort_order, s.id",
      include_disabled, text::TrimSpace(subject), NormalizeSchoolSegmentOrEmpty(segment));
  std::vector<CurriculumEditionSeries> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(ScanSeries(r));
  return out;
}

CurriculumEditionSeries GetCurriculumEditionSeries(Store& store, int64_t id) {
  // Here $1 only widens the textbook count. The condition does not test s.enabled, so a disabled
  // series is found too.
  pg::Result rows = store.pool.Query(SeriesSelect() + " WHERE s.id = $2", true, id);
  if (rows.empty()) throw NotFound();
  return ScanSeries(rows[0]);
}

CurriculumEditionSeries CreateCurriculumEditionSeries(Store& store,
                                                      CurriculumEditionSeriesInput in) {
  NormalizeSeriesInput(in);
  if (in.code.empty() || in.subject_code.empty() || in.series_name.empty()) {
    throw CatalogRefused("code, subject_code, series_name required");
  }
  // RETURNING hands back only the key; the count and the times come from the get.
  pg::Row r = store.pool.QueryRow(
      "INSERT INTO curriculum_edition_series (code, subject_code, school_segment, publisher,"
      " series_name, region_scope, edition_year, sort_order, enabled, remark)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
      in.code, in.subject_code, in.school_segment, in.publisher, in.series_name, in.region_scope,
      in.edition_year, in.sort_order, in.enabled, in.remark);
  return GetCurriculumEditionSeries(store, r[0].as<int64_t>());
}

CurriculumEditionSeries UpdateCurriculumEditionSeries(Store& store, int64_t id,
                                                      CurriculumEditionSeriesInput in) {
  NormalizeSeriesInput(in);
  if (in.subject_code.empty() || in.series_name.empty()) {
    throw CatalogRefused("subject_code, series_name required");
  }
  // $1 is the row ID here and the code is not bound, so a code in the input has no effect. Every
  // other input field is overwritten, so the caller must also pass the values it wants to keep.
  uint64_t changed = store.pool.Exec(
      "UPDATE curriculum_edition_series SET subject_code = $2, school_segment = $3,"
      " publisher = $4, series_name = $5, region_scope = $6, edition_year = $7,"
      " sort_order = $8, enabled = $9, remark = $10, updated_at = now() WHERE id = $1",
      id, in.subject_code, in.school_segment, in.publisher, in.series_name, in.region_scope,
      in.edition_year, in.sort_order, in.enabled, in.remark);
  if (changed == 0) throw NotFound();
  return GetCurriculumEditionSeries(store, id);
}

void DeleteCurriculumEditionSeries(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM curriculum_edition_series WHERE id = $1", id) == 0) {
    throw NotFound();
  }
}

std::vector<CurriculumTextbook> ListCurriculumTextbooks(Store& store, std::string_view subject,
                                                        std::string_view segment, int64_t series_id,
                                                        bool include_disabled) {
  // The stored segment is folded to 'junior' just as in TextbookSelect, so the filter agrees with
  // the segment the row shows. The casts fix the type of $4, which an untyped parameter would
  // otherwise take from the literal 0 as integer. A series filter also drops textbooks without a
  // series, since NULL equals nothing.
  pg::Result rows = store.pool.Query(
      TextbookSelect() +
          " WHERE ($1 OR b.enabled) AND ($2 = '' OR b.subject_code = $2)"
          " AND ($3 = '' OR COALESCE(NULLIF(b.school_segment, ''), 'junior') = $3)"
          " AND ($4::bigint = 0 OR b.series_id = $4::bigint) ORDER BY b.sort_order, b.id",
      include_disabled, text::TrimSpace(subject), NormalizeSchoolSegmentOrEmpty(segment),
      series_id);
  std::vector<CurriculumTextbook> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(ScanTextbook(r));
  return out;
}

CurriculumTextbook GetCurriculumTextbook(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(TextbookSelect() + " WHERE b.id = $2", true, id);
  if (rows.empty()) throw NotFound();
  return ScanTextbook(rows[0]);
}

CurriculumTextbook CreateCurriculumTextbook(Store& store, CurriculumTextbookInput in) {
  NormalizeTextbookInput(in, true);
  // The arguments must follow the column list exactly. Neighbours such as editors and cover_url
  // are both texts, so swapping them would raise no type error.
  pg::Row r = store.pool.QueryRow(
      "INSERT INTO curriculum_textbooks (code, subject_code, name, publisher, grade, volume,"
      " edition_year, isbn, edition_label, print_year, print_seq, standard_year, full_title,"
      " editors, cover_url, adopted_regions, stage, school_segment, series_id, sort_order,"
      " enabled, remark) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14,"
      " $15, $16, $17, $18, $19, $20, $21, $22) RETURNING id",
      in.code, in.subject_code, in.name, in.publisher, in.grade, in.volume, in.edition_year,
      in.isbn, in.edition_label, in.print_year, in.print_seq, in.standard_year, in.full_title,
      in.editors, in.cover_url, in.adopted_regions, in.stage, in.school_segment, in.series_id,
      in.sort_order, in.enabled, in.remark);
  return GetCurriculumTextbook(store, r[0].as<int64_t>());
}

CurriculumTextbook UpdateCurriculumTextbook(Store& store, int64_t id, CurriculumTextbookInput in) {
  // The code is not required because the statement below does not write it.
  NormalizeTextbookInput(in, false);
  uint64_t changed = store.pool.Exec(
      "UPDATE curriculum_textbooks SET subject_code = $2, name = $3, publisher = $4, grade = $5,"
      " volume = $6, edition_year = $7, isbn = $8, edition_label = $9, print_year = $10,"
      " print_seq = $11, standard_year = $12, full_title = $13, editors = $14, cover_url = $15,"
      " adopted_regions = $16, stage = $17, school_segment = $18, series_id = $19,"
      " sort_order = $20, enabled = $21, remark = $22, updated_at = now() WHERE id = $1",
      id, in.subject_code, in.name, in.publisher, in.grade, in.volume, in.edition_year, in.isbn,
      in.edition_label, in.print_year, in.print_seq, in.standard_year, in.full_title, in.editors,
      in.cover_url, in.adopted_regions, in.stage, in.school_segment, in.series_id, in.sort_order,
      in.enabled, in.remark);
  // PostgreSQL counts matched rows even when their values stay the same, so zero means that no row
  // has this ID.
  if (changed == 0) throw TextbookNotFound(id);
  return GetCurriculumTextbook(store, id);
}

void DeleteCurriculumTextbook(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM curriculum_textbooks WHERE id = $1", id) == 0) {
    throw TextbookNotFound(id);
  }
}

}  // namespace orvella::repository
