// The question tags' endpoints (tags.cpp); their reply form is questionbankkit's.
#pragma once

#include "internal/features/questionbanks/tags/tags.h"
#include "platform/web/web.h"

namespace orvella::features::questionbanks::tags {

struct Handler : TagsDeps {
  // Question tags: GET (staff readers), POST, PUT and DELETE /api/v1/question-tags[/:id].
  void ListTags(web::Context& c) const;
  void CreateTag(web::Context& c) const;
  void UpdateTag(web::Context& c) const;
  void DeleteTag(web::Context& c) const;
};

}  // namespace orvella::features::questionbanks::tags
