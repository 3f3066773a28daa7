// Rows of a task's admission mode and its school participations (exam managers).
#include <memory>

#include "internal/features/examday/admission/admission.h"
#include "internal/features/examday/admission/handler.h"

namespace orvella::features::examday {

void RegisterAdmissionRows(middleware::RouteGroups& g, AdmissionDeps deps) {
  using H = admission::Handler;
  using middleware::Bind;
  // One const handler serves all three rows. It copies `deps`, but that holds only a reference, so
  // the store must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  // The last argument is the row's failure text; these handlers never replace it with SetFailText.
  g.exam_managers.PUT("/exam-tasks/:id/admission-mode", Bind(h, &H::UpdateAdmissionMode),
                      "update failed");
  g.exam_managers.GET("/exam-tasks/:id/school-participations",
                      Bind(h, &H::ListSchoolParticipations), "list failed");
  g.exam_managers.POST("/exam-tasks/:id/school-participations",
                       Bind(h, &H::UpsertSchoolParticipation), "upsert failed");
}

}  // namespace orvella::features::examday
