// Rows of question tags (school mode): staff readers list them, teachers and administrators keep
// them.
#include <memory>

#include "internal/features/questionbanks/tags/handler.h"
#include "internal/features/questionbanks/tags/tags.h"

namespace orvella::features::questionbanks {

void RegisterTagsRows(middleware::RouteGroups& g, TagsDeps deps) {
  using H = tags::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.question_readers.GET("/question-tags", Bind(h, &H::ListTags), "list failed");
  g.teachers.POST("/question-tags", Bind(h, &H::CreateTag), "create failed");
  g.teachers.PUT("/question-tags/:id", Bind(h, &H::UpdateTag), "update failed");
  g.teachers.DELETE_("/question-tags/:id", Bind(h, &H::DeleteTag), "delete failed");
}

}  // namespace orvella::features::questionbanks
