// Below a textbook: its chapters (table curriculum_units; "units" in the API, "chapter" in the
// tree and in chapter_id), the sections of a chapter (curriculum_sections), the knowledge points
// of a chapter, each optionally in one of its sections (curriculum_knowledge_points), the
// experiments linked to a knowledge point (curriculum_kp_experiments, at most four, sort orders
// 10 to 40) and the textbook's whole tree.
//
// As for series and textbooks: input checks throw CatalogRefused, a missing row NotFound,
// database errors pass up unchanged; a write returns the row as its get reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/curriculum/catalog_errors.h"

namespace orvella::repository {

struct CurriculumUnitInput {
  int64_t textbook_id = 0;
  std::string code;
  int seq = 0;
  std::string title;
  std::string summary;
  std::string content_json;  // raw JSON text; empty becomes "{}"
  int sort_order = 0;
  bool enabled = true;
};

// A stored chapter; its content_json reads "{}" when NULL or empty.
struct CurriculumUnit : CurriculumUnitInput {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  TimePoint created_at;
  TimePoint updated_at;
};

struct CurriculumSectionInput {
  int64_t chapter_id = 0;  // create only; a section never changes its chapter
  std::string code;
  int seq = 0;
  std::string title;
  std::string summary;
  int sort_order = 0;
  bool enabled = true;
};

struct CurriculumSection : CurriculumSectionInput {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  TimePoint created_at;
  TimePoint updated_at;
};

struct CurriculumKnowledgePointInput {
  int64_t chapter_id = 0;  // create only
  std::optional<int64_t> section_id;
  std::string code;
  std::string title;
  int seq = 0;
  std::string summary;
  bool experiment_bindable = false;
  bool enabled = true;
  int sort_order = 0;
};

struct CurriculumKnowledgePoint : CurriculumKnowledgePointInput {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t experiment_count = 0;  // its link rows
  TimePoint created_at;
  TimePoint updated_at;
};

struct CurriculumKPExperiment {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t knowledge_point_id = 0;
  int64_t experiment_id = 0;
  int sort_order = 0;
  std::string experiment_name;
  std::string experiment_subject;
  TimePoint created_at;
};

// One node of a textbook's tree: a "chapter" (with its summary), a "section" or a
// "knowledge_point" (with its bindable flag and link count).
struct CurriculumCatalogNode {
  std::string type;
  int64_t id = 0;
  std::string code;
  std::string title;
  int seq = 0;
  bool enabled = true;
  std::string summary;               // chapters
  bool experiment_bindable = false;  // knowledge points
  int64_t experiment_count = 0;      // knowledge points
  std::vector<CurriculumCatalogNode> children;
};

inline constexpr size_t kMaxKnowledgePointExperiments = 4;

// The chapter rules in place: code, title, summary trimmed; "textbook_id required", "code
// required" (when `require_code`), "title required", "content_json invalid" (not JSON) in this
// order; an empty content is "{}".
void NormalizeUnitInput(CurriculumUnitInput& in, bool require_code);

// Lists are ordered by sort order, seq, ID and hold enabled rows only unless `include_disabled`;
// a parent that does not exist has an empty list.
std::vector<CurriculumUnit> ListCurriculumUnits(Store& store, int64_t textbook_id,
                                                bool include_disabled);
CurriculumUnit GetCurriculumUnit(Store& store, int64_t id);
CurriculumUnit CreateCurriculumUnit(Store& store, CurriculumUnitInput in);
// Keeps the stored textbook, and the stored code when the input's is blank; CatalogNotFound
// "unit not found: <id>" when the row went away between its read and the write.
CurriculumUnit UpdateCurriculumUnit(Store& store, int64_t id, CurriculumUnitInput in);
void DeleteCurriculumUnit(Store& store, int64_t id);

std::vector<CurriculumSection> ListCurriculumSections(Store& store, int64_t chapter_id,
                                                      bool include_disabled);
CurriculumSection GetCurriculumSection(Store& store, int64_t id);
// "chapter_id, code, title required"; a chapter that does not exist is the database's
// foreign-key violation.
CurriculumSection CreateCurriculumSection(Store& store, CurriculumSectionInput in);
// "title required"; a blank code keeps the stored one.
CurriculumSection UpdateCurriculumSection(Store& store, int64_t id, CurriculumSectionInput in);
void DeleteCurriculumSection(Store& store, int64_t id);

// A chapter's knowledge points, only those of `section_id` when given.
std::vector<CurriculumKnowledgePoint> ListCurriculumKnowledgePoints(
    Store& store, int64_t chapter_id, std::optional<int64_t> section_id, bool include_disabled);
CurriculumKnowledgePoint GetCurriculumKnowledgePoint(Store& store, int64_t id);
// "chapter_id, code, title required". The section is not checked against the chapter.
CurriculumKnowledgePoint CreateCurriculumKnowledgePoint(Store& store,
                                                        CurriculumKnowledgePointInput in);
// "title required"; a blank code keeps the stored one; the section and the bindable flag are
// written as given (no section takes it out of its section).
CurriculumKnowledgePoint UpdateCurriculumKnowledgePoint(Store& store, int64_t id,
                                                        CurriculumKnowledgePointInput in);
void DeleteCurriculumKnowledgePoint(Store& store, int64_t id);

// The links of a knowledge point whose experiment still exists, with its name and subject, by
// sort order then ID; empty for a knowledge point that does not exist.
std::vector<CurriculumKPExperiment> ListCurriculumKPExperiments(Store& store,
                                                                int64_t knowledge_point_id);
// Replaces the links by `experiment_ids` in their order, all or nothing: NotFound for a missing
// knowledge point; "at most 4 experiments per knowledge point"; "this knowledge point is not
// experiment_bindable" for a non-empty list; "invalid experiment_id at <i>" (0-based) for an ID
// not above 0. A repeated experiment is the database's unique violation.
void SetCurriculumKPExperiments(Store& store, int64_t knowledge_point_id,
                                const std::vector<int64_t>& experiment_ids);

// Every chapter of the textbook with its sections and knowledge points, disabled ones included,
// in list order: three statements whatever the size of the book. Empty for a textbook without
// chapters (or none).
std::vector<CurriculumCatalogNode> GetCurriculumTextbookTree(Store& store, int64_t textbook_id);

}  // namespace orvella::repository
