// Rows of the curriculum catalogue's edition series and textbooks (school mode): every signed-in
// staff user reads (a student token does not), the administrators write.
#include <memory>

#include "internal/features/curriculum/textbooks/handler.h"
#include "internal/features/curriculum/textbooks/textbooks.h"

namespace orvella::features::curriculum {

void RegisterTextbooksRows(middleware::RouteGroups& g, TextbooksDeps deps) {
  using H = textbooks::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/curriculum/series", Bind(h, &H::ListSeries), "list failed");
  g.staff.GET("/curriculum/series/:id", Bind(h, &H::GetSeries), "load failed");
  g.staff.GET("/curriculum/textbooks", Bind(h, &H::ListTextbooks), "list failed");
  g.staff.GET("/curriculum/textbooks/:id", Bind(h, &H::GetTextbook), "load failed");
  g.staff.GET("/curriculum/textbooks/:id/tree", Bind(h, &H::GetTextbookTree), "tree failed");

  // Writes name their load step themselves ("load failed"); deletes answer "load failed" for
  // any refusal, as their reads do.
  g.admin.POST("/curriculum/series", Bind(h, &H::CreateSeries), "save failed");
  g.admin.PUT("/curriculum/series/:id", Bind(h, &H::UpdateSeries), "save failed");
  g.admin.DELETE_("/curriculum/series/:id", Bind(h, &H::DeleteSeries), "load failed");
  g.admin.POST("/curriculum/textbooks", Bind(h, &H::CreateTextbook), "save failed");
  g.admin.PUT("/curriculum/textbooks/:id", Bind(h, &H::UpdateTextbook), "save failed");
  g.admin.DELETE_("/curriculum/textbooks/:id", Bind(h, &H::DeleteTextbook), "load failed");
}

}  // namespace orvella::features::curriculum
