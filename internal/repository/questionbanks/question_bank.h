// Question banks (papers) and their items: the list with its filters, one bank with its
// experiment's name, item count and total score and its items in order, and every change of a
// bank (meta data, composition meta, status, items, deletion) plus the scheduled publishing of
// drafts. Item bodies and scoring points travel as their raw JSON text.
//
// A bank changes only while "draft" or "disabled", checked in the changing statement itself or
// under the bank's row lock (LockEditableQuestionBank), so a bank enabled between a client's read
// and its save refuses the save with QuestionBankNotEditable.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

#include "internal/repository/core/errors.h"
#include "internal/repository/core/paging.h"
#include "internal/repository/core/question_bank_errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

// Bank statuses: editable while "draft" or "disabled"; "enabled" banks are in use.
inline constexpr char kQuestionBankDraft[] = "draft";
inline constexpr char kQuestionBankEnabled[] = "enabled";
inline constexpr char kQuestionBankDisabled[] = "disabled";

struct QuestionBankItem {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t bank_id = 0;
  std::string question_type;
  std::string title;
  std::string body_json;  // raw JSON, "{}" when empty
  std::string answer_card_type;
  std::string scoring_points;  // raw JSON array of scoring points, "[]" when empty
  int sort_order = 0;
  TimePoint created_at;
  TimePoint updated_at;  // always equal to created_at
};

struct QuestionBank {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string paper_no;
  std::string subject;
  std::string grade_level;
  std::string summary;
  int record_duration_minutes = 15;
  int pass_score = 60;  // NULL reads as 60
  std::optional<double> target_difficulty;
  int exam_duration_minutes = 90;  // NULL reads as 90
  std::optional<TimePoint> publish_at;
  std::string compose_rules = "{}";  // raw JSON; NULL reads as {}
  std::string status;
  bool eyepiece_enabled = false;
  std::optional<TimePoint> enabled_at;
  std::optional<TimePoint> disabled_at;
  std::optional<int64_t> experiment_id;
  std::string experiment_name;  // "" when none
  int64_t item_count = 0;
  int64_t total_score = 0;  // sum of max_score over every scoring point of every item, rounded
  std::optional<int64_t> created_by;
  TimePoint created_at;
  TimePoint updated_at;
  // Ordered by sort order, then item ID. Empty for a bank without items (written as null).
  std::vector<QuestionBankItem> items;
};

// "cannot enable bank in status <status>" / "cannot disable bank in status <status>": a status
// transition the bank's present status does not allow.
class QuestionBankStatusError : public Refusal {
 public:
  explicit QuestionBankStatusError(const std::string& text) : Refusal(kConflict, text) {}
};

// Whether a bank in this status may change.
inline bool QuestionBankEditable(const std::string& status) {
  return status == kQuestionBankDraft || status == kQuestionBankDisabled;
}

// The filters of the bank list; empty (after trimming) or absent means no filter.
struct QuestionBankFilter {
  std::string keyword;  // name, paper number or summary, case-insensitive substring
  std::string subject;  // equal
  std::string status;   // equal, any text
  // Banks with a card tag link to any of these tags.
  std::vector<int64_t> tag_ids;
  // Banks with one measured card question (difficulty_auto not null) within both bounds
  // (inclusive, on the same statistics row).
  std::optional<double> difficulty_min;
  std::optional<double> difficulty_max;
  // Leave out the papers of exam tasks that are not "finished" yet (the task's papers, its own
  // bank, its candidates' drawn papers, its seat-plan papers): terminals must not see them.
  bool exclude_open_exam_papers = false;
};

struct QuestionBankListPage {
  std::vector<QuestionBank> items;  // without their items; never null
  int64_t total = 0;
  int page = 0;
  int page_size = 0;
};

// The meta data a create or an update writes.
struct QuestionBankMeta {
  std::string name;
  std::string paper_no;
  std::string subject;
  std::string grade_level;
  std::string summary;
  int record_duration_minutes = 0;  // 15 when below 1
  std::optional<int64_t> experiment_id;
  bool eyepiece_enabled = false;  // stored only for the subject "biology"
  // Update only.
  int pass_score = 0;             // 60 when below 1
  int exam_duration_minutes = 0;  // 90 when below 1
  std::optional<std::chrono::system_clock::time_point> publish_at;
};

// Newest change first. Pages when page > 0 or page size > 0 (normalised by the paging rule);
// otherwise every row with page 1 and page size the number of rows (20 when none). Two
// statements.
QuestionBankListPage ListQuestionBanksPaged(Store& store, const QuestionBankFilter& f, int page,
                                            int page_size);
// Every matching bank, newest change first.
std::vector<QuestionBank> ListQuestionBanks(Store& store, const QuestionBankFilter& f);

// The bank with its items: two statements. Throws QuestionBankNotFound.
QuestionBank GetQuestionBank(Store& store, int64_t bank_id);

// The bank's header without its items, item count or total score: one statement. Throws
// QuestionBankNotFound.
QuestionBank GetQuestionBankHeader(Store& store, int64_t bank_id);
// Whether the bank is a paper of an exam task that is not "finished" yet (see
// QuestionBankFilter::exclude_open_exam_papers).
bool IsOpenExamPaper(Store& store, int64_t bank_id);

// The marks an exam paper is out of, the bound of every mark given to a sheet or a submission
// that answers it: the paper's total score when above 0; without a paper, for a missing one, or
// for one whose scoring points give no total, the 100 marks exam results are reported on
// (kDefaultFullMarks). One statement with a paper, none without.
inline constexpr int64_t kDefaultFullMarks = 100;
int64_t PaperFullMarks(Store& store, std::optional<int64_t> bank_id);

// A new "draft" bank with pass score, exam duration, publish time, composition rules and target
// difficulty unset (read as 60, 90, none, {} and none); `created_by` 0 stores none. Returns the
// bank as GetQuestionBank reads it. `pass_score`, `exam_duration_minutes` and `publish_at` of the
// meta are not used.
QuestionBank CreateQuestionBank(Store& store, const QuestionBankMeta& meta, int64_t created_by);
// Rewrites the meta data of an editable bank in one statement; status, composition rules and
// target difficulty stay. Throws QuestionBankNotFound, QuestionBankNotEditable.
void UpdateQuestionBank(Store& store, int64_t bank_id, const QuestionBankMeta& meta);
// Composition rules (raw JSON, "" stored as {}) and target difficulty of an editable bank.
// Throws QuestionBankNotEditable when no row changed, whether or not the bank exists.
void UpdateQuestionBankPackMeta(Store& store, int64_t bank_id, const std::string& compose_rules,
                                std::optional<double> target_difficulty);

// "draft"/"disabled" → "enabled" (enabled_at now, disabled_at cleared). Throws
// QuestionBankNotFound, QuestionBankStatusError.
void EnableQuestionBank(Store& store, int64_t bank_id);
// "enabled" → "disabled" (disabled_at now). Throws QuestionBankNotFound, QuestionBankStatusError.
void DisableQuestionBank(Store& store, int64_t bank_id);

// Inside a transaction: locks the bank's row (SELECT ... FOR UPDATE) and returns its status.
// Throws QuestionBankNotFound, QuestionBankNotEditable.
std::string LockEditableQuestionBank(pg::Tx& tx, int64_t bank_id);
// Inside a transaction that holds the bank's lock: appends the items in list order (new IDs;
// "{}" for an empty body, "[]" for empty scoring points), one statement for the whole list.
void InsertQuestionBankItems(pg::Tx& tx, int64_t bank_id,
                             const std::vector<QuestionBankItem>& items);
// Replaces every item of an editable bank in one transaction under the bank's row lock and sets
// its updated_at. Throws QuestionBankNotFound, QuestionBankNotEditable; any failure keeps the old
// items.
void ReplaceQuestionBankItems(Store& store, int64_t bank_id,
                              const std::vector<QuestionBankItem>& items);

// Deletes an editable bank with its items, equipment, card tag links and statistics. Throws
// QuestionBankReferenced when rows of other tables point at it, QuestionBankNotFound,
// QuestionBankNotEditable.
void DeleteQuestionBank(Store& store, int64_t bank_id);

// IDs of drafts whose publish time has come (database time), oldest publish time first, then
// ID; at most `limit` (50 when below 1).
std::vector<int64_t> ListQuestionBanksDueForPublish(Store& store, int limit);
// Enables the first 50 due drafts one by one; a bank that fails is skipped. Returns how many
// were enabled. Throws when the listing fails.
int PublishDueQuestionBanks(Store& store);

// The answer-sheet layout of a paper for answer-card recognition.
struct QuestionBankOmrSettings {
  int64_t bank_id = 0;
  bool omr_enabled = false;
  std::string omr_layout_json = "null";  // raw JSON; "null" when none is stored
};

// Throws QuestionBankNotFound.
QuestionBankOmrSettings GetQuestionBankOmrSettings(Store& store, int64_t bank_id);
// Sets the flag and the layout ("" stored as none) of a "draft" or "disabled" bank in one
// statement. Throws QuestionBankNotEditable when no row changed (another status or no bank).
void UpdateQuestionBankOmrSettings(Store& store, int64_t bank_id, bool omr_enabled,
                                   const std::string& omr_layout_json);

}  // namespace orvella::repository
