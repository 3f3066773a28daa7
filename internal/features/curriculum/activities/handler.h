// The endpoints of interdisciplinary activities (activities.cpp), with the conventions of
// curriculumkit/request.h; the reply form in repository/curriculum/curriculum_json.h.
#pragma once

#include "internal/features/curriculum/activities/activities.h"
#include "platform/web/web.h"

namespace orvella::features::curriculum::activities {

struct Handler : ActivitiesDeps {
  void ListActivities(web::Context& c) const;
  void GetActivity(web::Context& c) const;
  void CreateActivity(web::Context& c) const;
  void UpdateActivity(web::Context& c) const;
  void DeleteActivity(web::Context& c) const;
};

}  // namespace orvella::features::curriculum::activities
