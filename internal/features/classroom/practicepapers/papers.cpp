// Practice papers at terminals: the list of enabled papers (papers of exam tasks not finished
// stay hidden) and one paper with its question-bank block as a seat receives it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/classroom/practicepapers/handler.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/services/exams/paper/seat_paper.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::practicepapers {

namespace {

using repository::QuestionBank;
using web::ojson;

constexpr int kDefaultPracticePageSize = 12;
constexpr int kMaxPracticePageSize = 48;

// The short form of a paper for the list. GetPracticePaper builds its own, longer object, so a
// field added here does not appear there.
ojson PracticePaperCard(const QuestionBank& b) {
  ojson j = ojson::object();
  j["id"] = b.id;
  j["name"] = b.name;
  j["paper_no"] = b.paper_no;
  j["subject"] = b.subject;
  j["grade_level"] = b.grade_level;
  j["summary"] = b.summary;
  j["item_count"] = b.item_count;
  j["total_score"] = b.total_score;
  j["record_duration_minutes"] = b.record_duration_minutes;
  web::PutOpt(j, "experiment_id", b.experiment_id);
  web::PutNonEmpty(j, "experiment_name", b.experiment_name);
  j["eyepiece_enabled"] = b.eyepiece_enabled;
  j["updated_at"] = text::FormatRFC3339(b.updated_at);
  return j;
}

}  // namespace

// The store filters by keyword, subject and status; the grade level and the page are applied here,
// on the full list it returns. The reply carries the page and page size actually used, which may
// differ from those asked for.
void Handler::ListPracticePapers(web::Context& c) const {
  int page = web::QueryInt(c, "page", 1);
  if (page < 1) page = 1;
  int page_size = web::QueryInt(c, "page_size", kDefaultPracticePageSize);
  // Sizes below 1 fall back to the default and large ones are cut: 0 becomes 12 and 100 becomes
  // 48.
  if (page_size < 1) page_size = kDefaultPracticePageSize;
  if (page_size > kMaxPracticePageSize) page_size = kMaxPracticePageSize;
  repository::QuestionBankFilter f;
  f.keyword = text::TrimSpace(c.req().Query("q"));
  f.subject = text::TrimSpace(c.req().Query("subject"));
  f.status = repository::kQuestionBankEnabled;
  f.exclude_open_exam_papers = true;
  const std::string grade_level = text::TrimSpace(c.req().Query("grade_level"));

  std::vector<QuestionBank> banks = repository::ListQuestionBanks(store, f);
  // Keeps exact matches of the grade level only. It has to run before total is taken, or the count
  // would include papers that no page shows.
  if (!grade_level.empty()) {
    std::erase_if(banks, [&](const QuestionBank& b) { return b.grade_level != grade_level; });
  }
  const auto total = static_cast<int64_t>(banks.size());
  ojson items = ojson::array();
  // Widened before multiplying so that a huge page number cannot overflow int. With 20 papers and
  // 12 a page, page 2 starts at index 12 and holds 8; a page past the end gives an empty list with
  // the true total.
  const int64_t start = static_cast<int64_t>(page - 1) * page_size;
  for (int64_t i = start; i < total && i < start + page_size; ++i) {
    items.push_back(PracticePaperCard(banks[static_cast<size_t>(i)]));
  }
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"total", total},
                    {"page", page},
                    {"page_size", page_size}});
}

// An unknown paper, one that is not enabled and one of an open exam all give the same 404, so the
// terminal cannot tell from the reply that a hidden paper exists.
void Handler::GetPracticePaper(web::Context& c) const {
  const int64_t id = web::PathID(c, {.above_zero = true});
  QuestionBank b;
  try {
    b = repository::GetQuestionBank(store, id);
  } catch (const repository::QuestionBankNotFound&) {
    throw web::HttpError(404, "not found");
  }
  // The status is tested first, so the exam lookup is made only for enabled papers.
  if (b.status != repository::kQuestionBankEnabled || repository::IsOpenExamPaper(store, b.id)) {
    throw web::HttpError(404, "not found");
  }
  ojson out = ojson::object();
  out["id"] = b.id;
  out["name"] = b.name;
  out["paper_no"] = b.paper_no;
  out["subject"] = b.subject;
  out["grade_level"] = b.grade_level;
  out["summary"] = b.summary;
  out["record_duration_minutes"] = b.record_duration_minutes;
  out["eyepiece_enabled"] = b.eyepiece_enabled;
  out["item_count"] = b.item_count;
  out["total_score"] = b.total_score;
  out["experiment_id"] = b.experiment_id ? ojson(*b.experiment_id) : ojson(nullptr);
  out["experiment_name"] = b.experiment_name;
  out["status"] = b.status;
  // Adds the question-bank block to the fields already in out, so it has to come before the reply
  // is sent.
  exampaper::AttachSeatPaper({.store = store, .media = question_media, .pool_draw = pool_draw}, out,
                             b.id, nullptr, nullptr);
  c.JSON(200, out);
}

}  // namespace orvella::features::classroom::practicepapers
