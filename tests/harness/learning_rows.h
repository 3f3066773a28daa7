// A roster class with students and a textbook with its curriculum, the rows the class learning
// tests stand on. Colleges, classes, students and curriculum nodes are written by other
// subsystems' imports and editors; these are the rows their tables hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pg/pg.h"

namespace orvella::testing {

struct LearningRows {
  int64_t klass = 0;                // the roster class
  std::vector<int64_t> students;    // active rostered students, "学生1", "学生2", …
  std::vector<int64_t> identities;  // each student's identity, in the same order
  int64_t textbook = 0;             // subject "physics", assigned to the class
  int64_t unit = 0;                 // "第十八章 电功率"
  std::vector<int64_t> sections;  // "电功率", "测量小灯泡的电功率", "焦耳定律", in order
};

// A class of `students` students in a new college and major, and a textbook tracked at sections.
LearningRows SeedLearningRows(pg::Pool& db, int students);

// A knowledge point under the unit (and a section when above 0), linked to the experiment when
// above 0; the textbook is then tracked at knowledge points.
int64_t SeedKnowledgePoint(pg::Pool& db, const LearningRows& rows, const std::string& title,
                           int64_t section_id, int64_t experiment_id);

}  // namespace orvella::testing
