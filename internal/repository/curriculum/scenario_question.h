// Scenario questions: exam-style questions that carry their own scenario text, tagged by subject,
// school stage, grade, exam scope, question type and difficulty, with options and answer as raw
// JSON; and the composition of a small set of sample questions by difficulty. The code is stored
// trimmed and upper-cased and never changes after the insert. Refusals of the input are
// CatalogRefused with the text the endpoints answer with; database errors (a duplicate code, 23505;
// a subject the catalogue lacks, 23503) pass up unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ScenarioQuestionItem {
  int64_t id = 0;
  std::string code;
  std::string title;
  std::string subject_code;
  std::string stage;  // "compulsory", "senior" or "both"
  std::string grade;
  std::string exam_scope;     // "zhongkao", "gaokao" or "both"
  std::string question_type;  // "choice", "multi_choice", "fill", "calc",
                              // "short", "essay", "experiment"
  std::string difficulty;     // "easy", "medium" or "hard"
  std::string scenario_text;
  std::string stem;
  std::string options_json = "[]";  // raw JSON
  std::string answer_json = "{}";   // raw JSON
  std::string analysis;
  bool is_sample = true;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
  std::string created_at;  // UTC to the second, "…Z"
  std::string updated_at;
};

// The values of a create or an update (an update ignores the code); the JSON values are raw text,
// empty for none.
struct ScenarioQuestionInput {
  std::string code;
  std::string title;
  std::string subject_code;
  std::string stage;
  std::string grade;
  std::string exam_scope;
  std::string question_type;
  std::string difficulty;
  std::string scenario_text;
  std::string stem;
  std::string options_json;
  std::string answer_json;
  std::string analysis;
  bool is_sample = true;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
};

// Questions of the exact subject, difficulty and exam scope (each ignored when empty), samples only
// when asked, enabled ones only unless include_disabled; by sort order, then ID.
std::vector<ScenarioQuestionItem> ListScenarioQuestions(Store& store,
                                                        const std::string& subject_code,
                                                        const std::string& difficulty,
                                                        const std::string& exam_scope,
                                                        bool samples_only, bool include_disabled);
// Throws NotFound.
ScenarioQuestionItem GetScenarioQuestion(Store& store, int64_t id);
// Throws CatalogRefused ("code required", "title, subject_code and stem required", "invalid stage",
// "invalid exam_scope", "invalid difficulty", "invalid question_type", "invalid options_json",
// "invalid answer_json").
ScenarioQuestionItem CreateScenarioQuestion(Store& store, ScenarioQuestionInput in);
// Writes everything but the code; the code is not required. Throws CatalogRefused, NotFound.
ScenarioQuestionItem UpdateScenarioQuestion(Store& store, int64_t id, ScenarioQuestionInput in);
// Throws NotFound when no row was deleted.
void DeleteScenarioQuestion(Store& store, int64_t id);

// Enabled sample questions of the subject (every subject when empty), in list order. With a
// difficulty: the first `count` of that difficulty (count 3 when 0 or less, at most 20). Without
// one: the first of "easy", "medium" and "hard", in that order, whatever the count; when none of
// them has a question, every one of the subject. One statement; the same data give the same
// questions.
std::vector<ScenarioQuestionItem> ComposeScenarioQuestions(Store& store,
                                                           const std::string& subject_code,
                                                           const std::string& difficulty,
                                                           int count);

}  // namespace orvella::repository
