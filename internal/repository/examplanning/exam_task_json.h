// The reply form of an exam task, shared by every handler that shows tasks (the exam task API,
// the tasks of an exam bundle). Keys in the record's order; optional keys left out when empty;
// times RFC 3339 to the second.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct ExamTask;

nlohmann::ordered_json ToJSON(const ExamTask& t);

}  // namespace orvella::repository
