/*
 * Stores and reads the scenario questions and puts small sets of sample questions together. Input
 * is normalised before a write: texts are trimmed, the choice fields get a default or are checked
 * against fixed words, and the JSON texts are checked. Creates and updates return the row from the
 * same statement that wrote it, through the column list and scan function the reads use. The
 * composed sets are chosen in memory from an ordinary listing.
 */
#include "internal/repository/curriculum/scenario_question.h"

#include <initializer_list>
#include <string_view>

#include "internal/repository/core/query_builder.h"
#include "internal/repository/curriculum/catalog_errors.h"
#include "internal/repository/curriculum/catalog_json_text.h"
#include "internal/repository/curriculum/catalog_rows.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Has no FROM and no table prefix, so the same text works after SELECT and after RETURNING.
// Missing options read as "[]" and a missing answer as "{}", the defaults a write fills in too.
const std::string& QuestionColumns() {
  static const std::string kColumns =
      "id, code, title, subject_code, stage, grade, exam_scope, question_type, "
      "difficulty,"
      " scenario_text, stem, COALESCE(NULLIF(options_json::text, ''), '[]'),"
      " COALESCE(NULLIF(answer_json::text, ''), '{}'), analysis, is_sample, "
      "sort_order, enabled,"
      " remark, " +
      SqlRFC3339("created_at") + ", " + SqlRFC3339("updated_at");
  return kColumns;
}

// The indexes 0 to 19 follow the order of QuestionColumns; the two must change together.
ScenarioQuestionItem ScanQuestion(const pg::Row& r) {
  ScenarioQuestionItem q;
  q.id = r[0].as<int64_t>();
  q.code = r[1].as<std::string>();
  q.title = r[2].as<std::string>();
  q.subject_code = r[3].as<std::string>();
  q.stage = r[4].as<std::string>();
  q.grade = r[5].as<std::string>();
  q.exam_scope = r[6].as<std::string>();
  q.question_type = r[7].as<std::string>();
  q.difficulty = r[8].as<std::string>();
  q.scenario_text = r[9].as<std::string>();
  q.stem = r[10].as<std::string>();
  q.options_json = r[11].as<std::string>();
  q.answer_json = r[12].as<std::string>();
  q.analysis = r[13].as<std::string>();
  q.is_sample = r[14].as<bool>();
  q.sort_order = r[15].as<int>();
  q.enabled = r[16].as<bool>();
  q.remark = r[17].as<std::string>();
  q.created_at = r[18].as<std::string>();
  q.updated_at = r[19].as<std::string>();
  return q;
}

// An empty value takes its default; another must be one of `allowed`, else the refusal.
void QuestionValueOneOf(std::string& value, std::string_view fallback,
                        std::initializer_list<std::string_view> allowed, const char* refusal) {
  // The default goes through the check below as well, so it has to be one of the allowed words.
  // The comparison is exact, so the caller must trim and lower-case first.
  if (value.empty()) value = std::string(fallback);
  for (std::string_view a : allowed) {
    if (value == a) return;
  }
  throw CatalogRefused(refusal);
}

// Creates and updates share this, defaults included: an update with an empty stage sets
// "compulsory" and does not keep the stored one. Only the code is treated differently, since an
// update does not write it.
void normalizeScenarioQuestionInput(ScenarioQuestionInput& in, bool creating) {
  in.code = text::ToUpper(text::TrimSpace(in.code));
  in.title = text::TrimSpace(in.title);
  in.grade = text::TrimSpace(in.grade);
  in.scenario_text = text::TrimSpace(in.scenario_text);
  in.stem = text::TrimSpace(in.stem);
  in.analysis = text::TrimSpace(in.analysis);
  in.remark = text::TrimSpace(in.remark);
  // The subject and the choice fields are lower-cased, while the code is upper-cased: " Hard "
  // becomes "hard" and "q1" becomes "Q1".
  in.subject_code = text::ToLower(text::TrimSpace(in.subject_code));
  in.stage = text::ToLower(text::TrimSpace(in.stage));
  in.exam_scope = text::ToLower(text::TrimSpace(in.exam_scope));
  in.question_type = text::ToLower(text::TrimSpace(in.question_type));
  in.difficulty = text::ToLower(text::TrimSpace(in.difficulty));
  if (creating && in.code.empty()) throw CatalogRefused("code required");
  // One text answers for all three fields. That the subject exists is not checked here; an unknown
  // one fails on its foreign key.
  if (in.title.empty() || in.subject_code.empty() || in.stem.empty()) {
    throw CatalogRefused("title, subject_code and stem required");
  }
  QuestionValueOneOf(in.stage, "compulsory", {"both", "senior", "compulsory"}, "invalid stage");
  QuestionValueOneOf(in.exam_scope, "zhongkao", {"both", "gaokao", "zhongkao"},
                     "invalid exam_scope");
  QuestionValueOneOf(in.difficulty, "medium", {"easy", "medium", "hard"}, "invalid difficulty");
  QuestionValueOneOf(in.question_type, "choice",
                     {"calc", "fill", "essay", "short", "choice", "experiment", "multi_choice"},
                     "invalid question_type");
  // Last of the checks, so a question with a bad stage and bad JSON is refused for the stage.
  NormalizeJSONText(in.options_json, "[]", "invalid options_json");
  NormalizeJSONText(in.answer_json, "{}", "invalid answer_json");
}

}  // namespace

std::vector<ScenarioQuestionItem> ListScenarioQuestions(Store& store,
                                                        const std::string& subject_code,
                                                        const std::string& difficulty,
                                                        const std::string& exam_scope,
                                                        bool samples_only, bool include_disabled) {
  // Each condition is added only when asked for; an empty text means no filter. The texts are used
  // as given, without the trimming and lower-casing of a write, while stored values are
  // lower-case.
  Filters f;
  if (!include_disabled) f.Equal("enabled", true);
  if (samples_only) f.Equal("is_sample", true);
  if (!subject_code.empty()) f.Equal("subject_code", subject_code);
  if (!difficulty.empty()) f.Equal("difficulty", difficulty);
  if (!exam_scope.empty()) f.Equal("exam_scope", exam_scope);
  // The ID settles equal sort orders, so the order is the same on every call.
  // ComposeScenarioQuestions depends on that when it takes the first questions.
  pg::Result rows =
      store.pool.Query("SELECT " + QuestionColumns() + " FROM scenario_question_items" + f.Where() +
                           " ORDER BY sort_order, id",
                       f.args());
  return ScanCatalogRows(rows, &ScanQuestion);
}

ScenarioQuestionItem GetScenarioQuestion(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + QuestionColumns() + " FROM scenario_question_items WHERE id = $1", id);
  return ScanCatalogRow(rows, &ScanQuestion);
}

ScenarioQuestionItem CreateScenarioQuestion(Store& store, ScenarioQuestionInput in) {
  normalizeScenarioQuestionInput(in, true);
  // A question shows no columns of another table, so RETURNING gives the whole result and no
  // second read is needed. The values must be passed in the order of the column list, $1 to $17.
  return ScanQuestion(store.pool.QueryRow(
      "INSERT INTO scenario_question_items (code, title, subject_code, stage, "
      "grade, exam_scope,"
      " question_type, difficulty, scenario_text, stem, options_json, "
      "answer_json, analysis,"
      " is_sample, sort_order, enabled, remark) VALUES ($1, $2, $3, $4, $5, "
      "$6, $7, $8, $9, $10,"
      " $11::json, $12::json, $13, $14, $15, $16, $17) RETURNING " +
          QuestionColumns(),
      in.code, in.title, in.subject_code, in.stage, in.grade, in.exam_scope, in.question_type,
      in.difficulty, in.scenario_text, in.stem, in.options_json, in.answer_json, in.analysis,
      in.is_sample, in.sort_order, in.enabled, in.remark));
}

// The code in the input is ignored and the stored one comes back in the result. A refusal comes
// before the lookup of the row.
ScenarioQuestionItem UpdateScenarioQuestion(Store& store, int64_t id, ScenarioQuestionInput in) {
  normalizeScenarioQuestionInput(in, false);
  pg::Result rows = store.pool.Query(
      "UPDATE scenario_question_items SET title = $2, subject_code = $3, stage "
      "= $4, grade = $5,"
      " exam_scope = $6, question_type = $7, difficulty = $8, scenario_text = "
      "$9, stem = $10,"
      " options_json = $11::json, answer_json = $12::json, analysis = $13, "
      "is_sample = $14,"
      " sort_order = $15, enabled = $16, remark = $17, updated_at = now() "
      "WHERE id = $1"
      " RETURNING " +
          QuestionColumns(),
      id, in.title, in.subject_code, in.stage, in.grade, in.exam_scope, in.question_type,
      in.difficulty, in.scenario_text, in.stem, in.options_json, in.answer_json, in.analysis,
      in.is_sample, in.sort_order, in.enabled, in.remark);
  // An ID that matches no row returns nothing, which ends in NotFound; there is no separate count
  // to check.
  return ScanCatalogRow(rows, &ScanQuestion);
}

void DeleteScenarioQuestion(Store& store, int64_t id) {
  DeleteCatalogRow(store, "scenario_question_items", id);
}

std::vector<ScenarioQuestionItem> ComposeScenarioQuestions(Store& store,
                                                           const std::string& subject_code,
                                                           const std::string& difficulty,
                                                           int count) {
  // 0 or a negative count becomes 3, and 50 becomes 20. After this the count is positive, so the
  // casts to size_t below keep its value.
  if (count <= 0) count = 3;
  if (count > 20) count = 20;
  // Takes enabled samples of any exam scope, already sorted by sort_order and ID.
  std::vector<ScenarioQuestionItem> pool =
      ListScenarioQuestions(store, subject_code, difficulty, "", true, false);
  // For a fixed difficulty the first questions of the list are taken: of five with a count of 3,
  // the first three. A shorter list comes back whole.
  if (!difficulty.empty()) {
    if (pool.size() > static_cast<size_t>(count)) pool.resize(static_cast<size_t>(count));
    return pool;
  }
  std::vector<ScenarioQuestionItem> picked;
  // The levels set the order of the result, whatever the sort orders say. With a hard question
  // first, then two medium ones, the result is the first medium and then the hard one; easy is
  // skipped without a gap.
  for (std::string_view level : {"easy", "medium", "hard"}) {
    for (const ScenarioQuestionItem& q : pool) {
      if (q.difficulty == level) {
        picked.push_back(q);
        // The pool is sorted, so the first match is the one with the lowest sort_order, and one
        // question is enough for a level.
        break;
      }
    }
  }
  // The pool itself is returned when no question has one of the three levels; an empty pool gives
  // an empty result.
  return picked.empty() ? pool : picked;
}

}  // namespace orvella::repository
