// The school's semesters and its teaching statistics (JSON and a CSV file).
#pragma once

#include <cstdint>
#include <string>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct SchoolSemester;
struct SchoolStatsDetail;
struct SemesterCarryResult;
}  // namespace orvella::repository

namespace orvella::statshandler {

struct Handler {
  repository::Store& store;

  // GET /api/v1/semesters
  void ListSemesters(web::Context& c) const;
  // POST /api/v1/semesters
  void CreateSemester(web::Context& c) const;
  // PUT /api/v1/semesters/:id
  void UpdateSemester(web::Context& c) const;
  // POST /api/v1/semesters/:id/set-current
  void SetCurrentSemester(web::Context& c) const;
  // DELETE /api/v1/semesters/:id
  void DeleteSemester(web::Context& c) const;
  // GET /api/v1/stats/detail (query "days", "semester_id")
  void Detail(web::Context& c) const;
  // GET /api/v1/stats/export.csv (query "days", "semester_id")
  void ExportCSV(web::Context& c) const;
  // POST /api/v1/semesters/:id/learning-carry-over
  void CarryOverSemesterLearning(web::Context& c) const;
};

// {"id", "name", "start_date", "end_date", "is_current"}, the days as RFC 3339 times.
web::ojson ToJSON(const repository::SchoolSemester& s);
// The report: every section in the record's order, each list written ([] when empty), a
// teacher row without a teacher lacking "teacher_user_id".
web::ojson ToJSON(const repository::SchoolStatsDetail& d);

// The report as the export writes it: four columns (section, key, value, extra), a header row,
// line feeds, no byte-order mark.
std::string StatsCSV(const repository::SchoolStatsDetail& d);
// "school_stats_all.csv" for days below 1, else "school_stats_<days>d.csv".
std::string StatsFileName(int64_t days);

// {"from_semester_id", "to_semester_id", "states_copied", "evidence_copied"}.
web::ojson ToJSON(const repository::SemesterCarryResult& r);

}  // namespace orvella::statshandler
