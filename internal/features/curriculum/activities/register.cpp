// Rows of the interdisciplinary activities (school mode): every signed-in staff user reads (a
// student token does not), the administrators write.
#include <memory>

#include "internal/features/curriculum/activities/activities.h"
#include "internal/features/curriculum/activities/handler.h"

namespace orvella::features::curriculum {

void RegisterActivitiesRows(middleware::RouteGroups& g, ActivitiesDeps deps) {
  using H = activities::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/curriculum/activities", Bind(h, &H::ListActivities), "list failed");
  g.staff.GET("/curriculum/activities/:id", Bind(h, &H::GetActivity), "load failed");

  // The write names its load step itself ("load failed"); the delete answers "load failed" for
  // any refusal, as the reads do.
  g.admin.POST("/curriculum/activities", Bind(h, &H::CreateActivity), "save failed");
  g.admin.PUT("/curriculum/activities/:id", Bind(h, &H::UpdateActivity), "save failed");
  g.admin.DELETE_("/curriculum/activities/:id", Bind(h, &H::DeleteActivity), "load failed");
}

}  // namespace orvella::features::curriculum
