/*
 * Supplies the oversight routes with role guards, a uniform refusal, request parsing, the node's
 * origin code, start-time arithmetic and the three-openings rates. The guards and Refuse settle
 * the HTTP answer, so handlers stop after them. A sent time goes through ParseSentTime and then
 * WeekTimeOf, which needs the offset kept by the first. RatesOfCatalogue reads the figures and
 * leaves the arithmetic to Rates, which touches no store.
 */
#include "internal/services/gov/rules/gov.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/gov/gov.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"

namespace orvella::gov {

bool SchoolOnly(web::Context& c, const std::string& mode) {
  // Any mode other than "upper", an empty one included, counts as a school node, so exactly one of
  // the two guards passes for a given mode.
  if (mode != "upper") return true;
  c.AbortWithError(404, "这项业务只写在学校节点");
  return false;
}

bool UpperOnly(web::Context& c, const std::string& mode) {
  if (mode == "upper") return true;
  // The answer is already written at this point; a handler that gets false must return without
  // writing another.
  c.AbortWithError(404, "这项业务只在上级节点");
  return false;
}

void Refuse(const std::exception& e, int status, std::string_view refusal, std::string_view what) {
  // A missing record is an expected outcome and is not logged; the client sees the same refusal
  // either way.
  if (dynamic_cast<const repository::NotFound*>(&e) == nullptr) {
    log::Error(std::string(what), {{"error", pg::ErrorMessage(e)}});
  }
  throw web::HttpError(status, refusal);
}

std::string RawMember(const web::Context& c, const char* key) {
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(c.req().body, nullptr, false);
  // A body that is not JSON, or is an array or a bare value, is treated like one without the
  // member.
  if (doc.is_discarded() || !doc.is_object()) return "{}";
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return "{}";
  // Serialised again, not cut from the body: spacing is lost, and a string member keeps its
  // quotes.
  return it->dump();
}

std::string OriginCode(repository::Store& store, const std::string& node_id) {
  std::string code;
  try {
    code = text::TrimSpace(repository::GetConfig(store, "sync_school_code"));
  } catch (const std::exception& e) {
    repository::SkipStep("read sync school code", e);
    // A failed read counts as no code.
  }
  // A setting of blanks only is trimmed to nothing and falls through to the node identifier.
  if (!code.empty()) return code;
  const std::string id = text::TrimSpace(node_id);
  return id.empty() ? "local" : id;
}

std::optional<SentTime> ParseSentTime(std::string_view s) {
  std::optional<std::chrono::system_clock::time_point> at = text::TryParseRFC3339(s);
  if (!at) return std::nullopt;
  SentTime out{.at = *at};
  // UTC times keep the default offset of 0.
  if (s.empty() || s.back() == 'Z' || s.back() == 'z') return out;
  if (s.size() < 6) return std::nullopt;
  const std::string_view off = s.substr(s.size() - 6);
  int h = 0;
  int m = 0;
  if ((off[0] != '+' && off[0] != '-') || off[3] != ':' ||
      std::sscanf(std::string(off.substr(1)).c_str(), "%2d:%2d", &h, &m) != 2) {
    return std::nullopt;
  }
  // The sign covers hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
  out.offset_seconds = (off[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
  return out;
}

WeekTime WeekTimeOf(const SentTime& t) {
  using namespace std::chrono;
  // Shifts the instant to the sender's clock before the day is taken, as the weekday may differ
  // from UTC. 18:01:30-05:30 is 23:31:30 UTC, cut to 23:31 and moved back to 18:01.
  const auto local = floor<minutes>(t.at) + seconds(t.offset_seconds);
  const sys_days day = floor<days>(local);
  const hh_mm_ss<minutes> hm{duration_cast<minutes>(local - day)};
  return {.weekday = static_cast<int>(weekday(day).c_encoding()),
          .time_of_day = fmt::format("{:02}:{:02}", hm.hours().count(), hm.minutes().count())};
}

SankaiRates Rates(const std::vector<ItemStat>& items) {
  // Avoids dividing by zero below.
  if (items.empty()) return {};
  double opened = 0;
  double enough = 0;
  double good = 0;
  for (const ItemStat& s : items) {
    if (s.approved > 0) ++opened;
    // A requirement of 0 is raised to 1, so an item never opened cannot count as opened often
    // enough.
    if (s.approved >= std::max<int64_t>(s.times_required, 1)) ++enough;
    if (s.good_reports > 0) ++good;
  }
  const double n = static_cast<double>(items.size());
  SankaiRates r{.opened = 100 * opened / n, .enough = 100 * enough / n, .good = 100 * good / n};
  r.average = (r.opened + r.enough + r.good) / 3;
  return r;
}

CatalogueRates RatesOfCatalogue(repository::Store& store) {
  std::vector<ItemStat> items;
  try {
    for (const repository::GovItemFigures& f : repository::SankaiItems(store)) {
      items.push_back({f.times_required, f.approved, f.good_reports});
    }
  } catch (const std::exception& e) {
    log::Warn("catalogue figures unavailable", {{"error", pg::ErrorMessage(e)}});
    // Discards figures gathered before the failure, so the rates and the item count both come out
    // as 0.
    items.clear();
  }
  return {.rates = Rates(items), .required = static_cast<int64_t>(items.size())};
}

}  // namespace orvella::gov
