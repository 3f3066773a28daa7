// The statistics endpoints (handler.cpp) and their reply forms.
#pragma once

#include <string>

#include "internal/features/upper/stats/stats.h"
#include "internal/repository/upperstats/upper_stats.h"
#include "platform/web/web.h"

namespace orvella::features::upper::stats {

struct Handler : StatsDeps {
  // GET /api/v1/upper/stats
  void Stats(web::Context& c) const;
  // GET /api/v1/upper/stats/detail
  void StatsDetail(web::Context& c) const;
  // GET /api/v1/upper/stats/export.csv
  void ExportStatsCSV(web::Context& c) const;

  // The filter of a detail request: "days" and "school_id" (checked against the user's
  // jurisdiction), over the admitted children.
  repository::UpperStatsFilter DetailFilter(const web::Context& c) const;
};

web::ojson ToJSON(const repository::UpperStats& s);
web::ojson ToJSON(const repository::UpperStatsDetail& d);
// The detail as section, key and value rows.
std::string StatsCSV(const repository::UpperStatsDetail& d);
// "upper_stats_<days>d.csv", or "upper_stats_all.csv" without a window.
std::string StatsCSVName(int64_t days);

}  // namespace orvella::features::upper::stats
