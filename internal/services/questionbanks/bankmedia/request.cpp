/*
 * Binds the eight header keys shared by a paper's create and update bodies into PaperFields;
 * BankDocumentBank derives from it and can be passed too.
 */
#include "internal/services/questionbanks/bankmedia/request.h"

namespace orvella::questionbankmedia {

void BindPaperFields(web::Binder& b, PaperFields& f) {
  b.Text("name", f.name);
  b.Text("paper_no", f.paper_no);
  b.Text("subject", f.subject);
  b.Text("grade_level", f.grade_level);
  b.Text("summary", f.summary);
  b.Int("record_duration_minutes", f.record_duration_minutes);
  b.Int("pass_score", f.pass_score);
  b.Int("exam_duration_minutes", f.exam_duration_minutes);
}

}  // namespace orvella::questionbankmedia
