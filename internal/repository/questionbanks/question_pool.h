// The question pool: the school's shared stock of single questions (item bodies with a subject,
// school level, grade, term volume, textbook, preset difficulty and tags) from which papers are
// composed and to which bank items are appended as copies. Pool writes take no lock and no
// transaction: the row and its tag links are separate statements.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct QuestionPoolItem {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string subject;
  std::string question_type;
  std::string title;
  std::string body_json;  // raw JSON; "" for a stored null body
  std::string status;
  std::string grade_level;
  std::string grade;
  std::string term_volume;
  std::optional<int64_t> textbook_id;
  std::optional<double> difficulty_preset;
  std::optional<double> difficulty_auto;
  std::optional<int64_t> created_by;
  TimePoint created_at;
  TimePoint updated_at;
  std::vector<int64_t> tag_ids;
};

struct QuestionPoolItemListPage {
  std::vector<QuestionPoolItem> items;  // never null
  int64_t total = 0;
  int page = 0;
  int page_size = 0;
};

// What create and update write.
struct QuestionPoolItemInput {
  std::string subject;
  std::string question_type;
  std::string title;
  std::string status;
  std::optional<std::string> body_json;         // raw JSON; nullopt when the request had none
  std::optional<std::vector<int64_t>> tag_ids;  // nullopt: the request had no list
  std::optional<double> difficulty_preset;
  std::string grade_level;
  std::string grade;
  std::string term_volume;
  std::optional<int64_t> textbook_id;
};

// The filters of the pool list; empty texts (and textbook 0) apply no condition. The keyword is a
// case-insensitive part of the title.
struct QuestionPoolFilter {
  std::string subject;
  std::string status;
  std::string keyword;
  std::string grade_level;
  std::string grade;
  std::string term_volume;
  int64_t textbook_id = 0;
};

// Newest first, each item with its tag IDs. Paged when page or page size is above 0 (page below
// 1 reads 1, size below 1 reads 20, above 200 reads 200); otherwise every row, reported as page 1
// with the number of rows as page size (20 for none).
QuestionPoolItemListPage ListQuestionPoolItemsPaged(Store& store, int page, int page_size,
                                                    const QuestionPoolFilter& filter);
// Every item matching subject, status and keyword.
std::vector<QuestionPoolItem> ListQuestionPoolItems(Store& store, const std::string& subject,
                                                    const std::string& status,
                                                    const std::string& keyword);
// With its tag IDs. Throws NotFound.
QuestionPoolItem GetQuestionPoolItem(Store& store, int64_t id);
// Inserts the item (the status column's default applies; "{}" for a missing body), then its tag
// links (a failure there is not reported), and reads it back.
QuestionPoolItem CreateQuestionPoolItem(Store& store, int64_t created_by,
                                        const QuestionPoolItemInput& in);
// Replaces the editable fields (status "draft" when empty; preset difficulty and textbook cleared
// when absent; the body as given), then the tag links when the input carries a list (a failure
// there is not reported), and reads it back. Throws NotFound.
QuestionPoolItem UpdateQuestionPoolItem(Store& store, int64_t id, const QuestionPoolItemInput& in);
// Throws NotFound. The item's tag links go with it.
void DeleteQuestionPoolItem(Store& store, int64_t id);

// The item's tag IDs, ascending.
std::vector<int64_t> ListQuestionPoolTagIDs(Store& store, int64_t item_id);
// Deletes the item's links (its failure is thrown), then links each tag ID above 0 that names a
// tag; an existing pair stays. A failure of the insert is not reported.
void ReplaceQuestionPoolTags(Store& store, int64_t item_id, const std::vector<int64_t>& tag_ids);

}  // namespace orvella::repository
