/*
 * Seeds a class with its students and the curriculum it studies, using SQL from the top of each
 * hierarchy down because each row carries its parent's ID. The class and the textbook are joined
 * by an assignment row. SeedKnowledgePoint takes the returned rows and adds knowledge points to
 * their unit, so it runs after SeedLearningRows.
 */
#include "tests/harness/learning_rows.h"

#include <optional>

namespace orvella::testing {

LearningRows SeedLearningRows(pg::Pool& db, int students) {
  static int serial = 0;
  // The counter tells calls within one process apart, and the database clock in microseconds tells
  // apart runs on the same database. The tag goes into the names, card numbers, student numbers
  // and textbook code below, for example "2-1700000000000000".
  const std::string tag =
      std::to_string(++serial) + "-" +
      std::to_string(
          db.QueryRow("SELECT (extract(epoch FROM clock_timestamp()) * 1000000)::bigint")[0]
              .as<int64_t>());
  LearningRows r;
  const int64_t college =
      db.QueryRow("INSERT INTO colleges (name) VALUES ($1) RETURNING id", "学院" + tag)[0]
          .as<int64_t>();
  const int64_t major =
      db.QueryRow("INSERT INTO majors (college_id, name) VALUES ($1, '专业') RETURNING id",
                  college)[0]
          .as<int64_t>();
  r.klass = db.QueryRow("INSERT INTO org_classes (major_id, name) VALUES ($1, $2) RETURNING id",
                        major, "班级" + tag)[0]
                .as<int64_t>();
  for (int i = 1; i <= students; ++i) {
    // The identity comes first because the student row refers to it. Both lists grow once per
    // pass, so identities[i] and students[i] are the same person; with 0 students both stay empty.
    const int64_t identity =
        db.QueryRow(
              "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
              " VALUES ($1, $1, $2) RETURNING id",
              "ID" + tag + "-" + std::to_string(i), "学生" + std::to_string(i))[0]
            .as<int64_t>();
    r.identities.push_back(identity);
    r.students.push_back(
        db.QueryRow("INSERT INTO org_students (org_class_id, name, student_no,"
                    " student_identity_id, is_active) VALUES ($1, $2, $3, $4, true) RETURNING id",
                    r.klass, "学生" + std::to_string(i), "S" + tag + "-" + std::to_string(i),
                    identity)[0]
            .as<int64_t>());
  }
  r.textbook = db.QueryRow(
                     "INSERT INTO curriculum_textbooks (code, name, subject_code)"
                     " VALUES ($1, '物理九年级', 'physics') RETURNING id",
                     "TB" + tag)[0]
                   .as<int64_t>();
  db.Exec("INSERT INTO class_textbook_assignments (org_class_id, textbook_id) VALUES ($1, $2)",
          r.klass, r.textbook);
  // The unit's code needs no tag, as its textbook is new on each call.
  r.unit = db.QueryRow(
                 "INSERT INTO curriculum_units (textbook_id, code, seq, title)"
                 " VALUES ($1, 'U18', 18, '第十八章 电功率') RETURNING id",
                 r.textbook)[0]
               .as<int64_t>();
  int seq = 0;
  for (const char* title : {"电功率", "测量小灯泡的电功率", "焦耳定律"}) {
    ++seq;
    // The third parameter fills both seq and sort_order, so the sections sort as listed:
    // sections[0] is "S1", "电功率".
    r.sections.push_back(
        db.QueryRow("INSERT INTO curriculum_sections (chapter_id, code, seq, title, sort_order)"
                    " VALUES ($1, $2, $3, $4, $3) RETURNING id",
                    r.unit, "S" + std::to_string(seq), seq, std::string(title))[0]
            .as<int64_t>());
  }
  return r;
}

int64_t SeedKnowledgePoint(pg::Pool& db, const LearningRows& rows, const std::string& title,
                           int64_t section_id, int64_t experiment_id) {
  // A section ID of 0 is stored as NULL, leaving the point attached to the unit alone. The code
  // comes from the title, so two points with one title in a unit would share it.
  const int64_t kp =
      db.QueryRow(
            "INSERT INTO curriculum_knowledge_points (chapter_id, section_id, code, title,"
            " experiment_bindable) VALUES ($1, $2, $3, $4, true) RETURNING id",
            rows.unit, section_id > 0 ? std::optional<int64_t>(section_id) : std::nullopt,
            "KP-" + title, title)[0]
          .as<int64_t>();
  // An experiment ID of 0 adds no link, though the point is still marked as bindable.
  if (experiment_id > 0) {
    db.Exec(
        "INSERT INTO curriculum_kp_experiments (knowledge_point_id, experiment_id)"
        " VALUES ($1, $2)",
        kp, experiment_id);
  }
  return kp;
}

}  // namespace orvella::testing
