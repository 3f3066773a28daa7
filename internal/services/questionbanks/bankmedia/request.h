// The body of a paper's create and update as the teacher console sends it: the paper's header
// keys, bound in one order wherever a body carries them.
#pragma once

#include "internal/services/questionbanks/bankmedia/bundle_document.h"
#include "platform/web/bind.h"

namespace orvella::questionbankmedia {

// "name", "paper_no", "subject", "grade_level", "summary", "record_duration_minutes",
// "pass_score", "exam_duration_minutes", without checks (a wrong type fails the binding).
void BindPaperFields(web::Binder& b, PaperFields& f);

}  // namespace orvella::questionbankmedia
