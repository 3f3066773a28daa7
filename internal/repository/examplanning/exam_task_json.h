// The reply form of an exam task, shared by every handler that shows tasks (the exam task API,
// the tasks of an exam bundle). Keys in the record's order; optional keys left out when empty;
// times RFC 3339 to the second.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "internal/repository/core/paging.h"

namespace orvella::repository {

struct ExamTask;

nlohmann::ordered_json ToJSON(const ExamTask& t);
// The list reply {"items": [...], "total", "page", "page_size"} of a page of tasks, written.
std::string ExamTaskPageJSON(const PageOf<ExamTask>& page);

}  // namespace orvella::repository
