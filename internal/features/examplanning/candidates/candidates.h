// An exam task's candidates: the list, single writes, photos, seat numbering, roster-class
// imports, the candidate CSV (template, import, export, the import into a bundle's tasks) and the
// exam-day changes (late add, field correction). A school and an upper node both prepare
// candidates; the upper node for its administrators only.
#pragma once

#include <cstddef>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::candidatemedia {
class Photos;
}

namespace orvella::features::examplanning {

struct CandidatesDeps {
  repository::Store& store;
  candidatemedia::Photos& photos;  // candidates' photos: upload slots and download addresses
  std::size_t csv_max_bytes;       // the largest CSV upload of an import (upload.csv_max_bytes)
};

// A school: exam staff read the list and export it; exam managers write candidates and their
// photos, number seats, import roster classes and files, and make the exam-day changes.
void RegisterCandidatesRows(middleware::RouteGroups& g, CandidatesDeps deps);
// An upper node: the list, writes, photos and the task's CSV, for administrators.
void RegisterUpperCandidatesRows(middleware::RouteGroups& g, CandidatesDeps deps);

}  // namespace orvella::features::examplanning
