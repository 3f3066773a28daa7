/*
 * Builds the delete statements for question banks, pool items, tags and their links, without
 * running them. Each function gives SubjectStatement the table name, a delete over every row and a
 * delete bound to one subject. The link tables are filtered through a subselect on the parent
 * table, so a subject's links must be cleared before its items or tags, or the subselect finds no
 * parents.
 */
#include "internal/repository/questionbanks/site_clear.h"

namespace orvella::repository {

TolerantStatement ClearPoolItemTagLinks(const std::string& subject) {
  return SubjectStatement("question_pool_tag_links", "DELETE FROM question_pool_tag_links",
                          "DELETE FROM question_pool_tag_links WHERE item_id IN (SELECT id FROM "
                          "question_pool_items WHERE subject = $1)",
                          subject, true);
}

TolerantStatement ClearPoolItems(const std::string& subject) {
  return SubjectStatement("question_pool_items", "DELETE FROM question_pool_items",
                          "DELETE FROM question_pool_items WHERE subject = $1", subject);
}

TolerantStatement ClearQuestionBanks(const std::string& subject) {
  return SubjectStatement("question_banks", "DELETE FROM question_banks",
                          "DELETE FROM question_banks WHERE subject = $1", subject);
}

// Goes by the subject of the tag, not of the bank, so a bank of another subject loses its links to
// these tags as well.
TolerantStatement ClearTagLinks(const std::string& subject) {
  return SubjectStatement("question_tag_links", "DELETE FROM question_tag_links",
                          "DELETE FROM question_tag_links WHERE tag_id IN (SELECT id FROM "
                          "question_tags WHERE subject = $1)",
                          subject, true);
}

// Same table as ClearPoolItemTagLinks, but chosen by the tag's subject: a link from a chemistry
// item to a physics tag falls to this statement when physics is cleared, and to the other when
// chemistry is.
TolerantStatement ClearPoolTagLinksOfTags(const std::string& subject) {
  return SubjectStatement("question_pool_tag_links", "DELETE FROM question_pool_tag_links",
                          "DELETE FROM question_pool_tag_links WHERE tag_id IN (SELECT id FROM "
                          "question_tags WHERE subject = $1)",
                          subject, true);
}

TolerantStatement ClearQuestionTags(const std::string& subject) {
  return SubjectStatement("question_tags", "DELETE FROM question_tags",
                          "DELETE FROM question_tags WHERE subject = $1", subject);
}

}  // namespace orvella::repository
