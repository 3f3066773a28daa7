// The reply form of a submission's step marker, shared by the student's and the staff's views.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct StepMarker;

nlohmann::ordered_json ToJSON(const StepMarker& m);

}  // namespace orvella::repository
