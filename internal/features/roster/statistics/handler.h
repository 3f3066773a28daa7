// The statistics endpoints (statistics.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "internal/features/roster/statistics/statistics.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct SchoolStatsDetail;
}

namespace orvella::features::roster::statistics {

struct Handler : StatisticsDeps {
  // GET /api/v1/stats/detail (query "days", "semester_id")
  void Detail(web::Context& c) const;
  // GET /api/v1/stats/export.csv (query "days", "semester_id")
  void ExportCSV(web::Context& c) const;
};

// The report: every section in the record's order, each list written ([] when empty), a
// teacher row without a teacher lacking "teacher_user_id".
web::ojson ToJSON(const repository::SchoolStatsDetail& d);

// The report as the export writes it: four columns (section, key, value, extra), a header row,
// line feeds, no byte-order mark.
std::string StatsCSV(const repository::SchoolStatsDetail& d);
// "school_stats_all.csv" for days below 1, else "school_stats_<days>d.csv".
std::string StatsFileName(int64_t days);

}  // namespace orvella::features::roster::statistics
