// The oversight workflows' shared rules: the node-role guards of the writing routes, the origin
// code a node stamps its records with, and the after-class test's reading of a sent start time.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "platform/web/web.h"

namespace orvella::gov {

// Business of school nodes: on an upper node answers 404 "这项业务只写在学校节点" and says no.
bool SchoolOnly(web::Context& c, const std::string& mode);
// Business of upper nodes: on any other node answers 404 "这项业务只在上级节点" and says no.
bool UpperOnly(web::Context& c, const std::string& mode);

// The one refusal of a step whose record is missing or whose statement failed: throws
// web::HttpError(status, refusal), having logged a failure other than NotFound under `what`.
[[noreturn]] void Refuse(const std::exception& e, int status, std::string_view refusal,
                         std::string_view what);

// The JSON text of a member of the request's JSON body, its keys in the order sent; "{}" when
// the body has no such member or it is null.
std::string RawMember(const web::Context& c, const char* key);

// What this node stamps the records it creates for other nodes with: the setting
// sync_school_code trimmed, else the node identifier, else "local". Read afresh on every call.
std::string OriginCode(repository::Store& store, const std::string& node_id);

// A time as the client sent it: the instant and the offset it was written with.
struct SentTime {
  std::chrono::system_clock::time_point at{};
  int offset_seconds = 0;
};
// RFC 3339 with "Z" or a numeric offset; none for anything else.
std::optional<SentTime> ParseSentTime(std::string_view text);

// The after-class rules' view of a start: weekday (0 = Sunday) and "HH:MM" at its own offset.
struct WeekTime {
  int weekday = 0;
  std::string time_of_day;
};
WeekTime WeekTimeOf(const SentTime& t);

// The figures of one required catalogue item: T, A and G.
struct ItemStat {
  int64_t times_required = 0;
  int64_t approved = 0;
  int64_t good_reports = 0;
};

// The three-openings rates in percent, unrounded; all 0 without items.
struct SankaiRates {
  double opened = 0;   // items opened at all
  double enough = 0;   // items opened as often as required (at least once)
  double good = 0;     // items with a good report
  double average = 0;  // of the three
};
SankaiRates Rates(const std::vector<ItemStat>& items);

// The rates over this node's required, adopted catalogue items and their number; a failed read
// of the figures counts as no items (logged).
struct CatalogueRates {
  SankaiRates rates;
  int64_t required = 0;
};
CatalogueRates RatesOfCatalogue(repository::Store& store);

}  // namespace orvella::gov
