// The reply forms of an experiment record and its equipment links, shared by every handler that
// shows an experiment (the staff API, the question banks and the terminals).
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct Experiment;
struct EquipmentLink;

// The plain experiment record: stored JSON documents embedded as JSON (null when empty or
// unreadable), optional keys left out when absent or empty, times RFC 3339 with fractions.
nlohmann::ordered_json ToJSON(const Experiment& e);
nlohmann::ordered_json ToJSON(const EquipmentLink& l);

}  // namespace orvella::repository
