/*
 * Binds the JSON report and its CSV export to one shared handler, both in the catalogue readers'
 * group.
 */
#include <memory>

#include "internal/features/roster/statistics/handler.h"
#include "internal/features/roster/statistics/statistics.h"

namespace orvella::features::roster {

void RegisterStatisticsRows(middleware::RouteGroups& g, StatisticsDeps deps) {
  using H = statistics::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.catalogue_readers.GET("/stats/detail", Bind(h, &H::Detail), "stats failed");
  // An unknown semester ends in this text too, as the handler rethrows it as a plain failure.
  g.catalogue_readers.GET("/stats/export.csv", Bind(h, &H::ExportCSV), "export failed");
}

}  // namespace orvella::features::roster
