// Class quizzes of a lesson: the teacher writes a draft, edits it, publishes it to the targeted
// seats (the seats given, or a teaching group's), closes it and reads its statistics as JSON or as
// a CSV file; terminals read the active quiz aimed at their seat, save draft answers and submit
// them once. Publishing and closing are pushed to the room's terminals ("lesson.class_quiz").
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/learning/evidence/learning.h"
#include "internal/services/media/push/pusher.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::classroom {

struct ClassQuizDeps {
  repository::Store& store;
  push::Pusher& push;                     // publish and close to the room's terminals
  orvella::learning::Recorder& learning;  // evidence of a submitted quiz
};

// The teacher rows under /lessons/:id/class-quizzes and the terminal rows under
// /device/class-quiz.
void RegisterClassQuizRows(middleware::RouteGroups& g, ClassQuizDeps deps);

}  // namespace orvella::features::classroom
