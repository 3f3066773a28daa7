// Exam bundles under /api/v1/exam-bundles: joint exams that group several exam tasks. List and
// read them with their tasks, create, change and delete them, and link and unlink tasks.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examplanning {

struct BundlesDeps {
  repository::Store& store;
};

// Exam staff read, exam managers write (school mode).
void RegisterBundlesRows(middleware::RouteGroups& g, BundlesDeps deps);

}  // namespace orvella::features::examplanning
