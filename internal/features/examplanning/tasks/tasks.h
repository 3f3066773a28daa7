// Exam tasks and their room groups: list, read, create, change and delete them, the caller's own
// exam assignments, a task's dispatch summary and the inbound exam webhook that only acknowledges
// what it receives. A school and an upper node both plan tasks; the upper node for its
// administrators only.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examplanning {

struct TasksDeps {
  repository::Store& store;
};

// A school: exam staff read tasks, their assignments and dispatch, exam managers write tasks and
// groups and receive the webhook.
void RegisterTasksRows(middleware::RouteGroups& g, TasksDeps deps);
// An upper node: the reads and writes of tasks and groups, for administrators.
void RegisterUpperTasksRows(middleware::RouteGroups& g, TasksDeps deps);

}  // namespace orvella::features::examplanning
