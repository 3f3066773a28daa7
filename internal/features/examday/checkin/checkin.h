// Exam-day admission of a school's exam task: on-site slots, check-in and seat confirmation at
// the draw desk, the seated check-ins and their cancel, the proctor's seat confirmation, unseat
// and transfer, and the continuous slot.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::media {
class Streams;
}
namespace orvella::recorder {
class Recordings;
}

namespace orvella::features::examday {

struct CheckinDeps {
  repository::Store& store;
  // A confirmed seat joins its session's streams and recordings; a seat given up in a practical
  // exam has its recording aborted.
  media::Streams& streams;
  recorder::Recordings& recordings;
};

// Draw staff run the desk, check-in staff list and cancel check-ins, proctors confirm, unseat and
// move seats, exam managers open the continuous slot.
void RegisterCheckinRows(middleware::RouteGroups& g, CheckinDeps deps);

}  // namespace orvella::features::examday
