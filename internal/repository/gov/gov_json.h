// The reply forms of the oversight records, shared by the staff routes and the node-facing
// reads: keys in their documented order, optional keys left out when absent.
#pragma once

#include <nlohmann/json.hpp>

#include "internal/repository/gov/gov.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const GovProfile& v);
nlohmann::ordered_json ToJSON(const GovPublication& v);
nlohmann::ordered_json ToJSON(const GovPlan& v);
nlohmann::ordered_json ToJSON(const GovStockItem& v);
nlohmann::ordered_json ToJSON(const GovRule& v);
nlohmann::ordered_json ToJSON(const GovReservation& v);
nlohmann::ordered_json ToJSON(const GovHold& v);
nlohmann::ordered_json ToJSON(const GovProject& v);
nlohmann::ordered_json ToJSON(const GovKGNode& v);
nlohmann::ordered_json ToJSON(const GovKGEdge& v);
nlohmann::ordered_json ToJSON(const GovApproval& v);
nlohmann::ordered_json ToJSON(const GovSummary& v);
// Without its pull token.
nlohmann::ordered_json ToJSON(const GovChild& v);
// Keys in alphabetical order.
nlohmann::ordered_json ToJSON(const GovRecordingEntry& v);

// {"items": [...]} of any list of records above.
template <class T>
nlohmann::ordered_json ItemsJSON(const std::vector<T>& rows) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const T& v : rows) items.push_back(ToJSON(v));
  return nlohmann::ordered_json{{"items", std::move(items)}};
}

}  // namespace orvella::repository
