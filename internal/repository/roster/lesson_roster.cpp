/*
 * Builds the SQL condition that matches a lesson to roster classes, and uses it to find the one
 * student a hand-in's answer sheet names and put that student's identity on the submission.
 */
#include "internal/repository/roster/lesson_roster.h"

#include <fmt/format.h>

#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::string LessonHeldForClassSQL(std::string_view lesson, std::string_view grade,
                                  std::string_view name) {
  // The arguments are pasted in as SQL text, not bound, so they must be aliases or expressions and
  // never values.
  return fmt::format(
      "(({1} = '' OR {0}.grade = {1} OR strpos(lower({0}.grade), lower({1})) > 0)"
      " AND ({0}.class_name = {2} OR strpos(lower({0}.class_name), lower({2})) > 0))",
      lesson, grade, name);
}

std::optional<int64_t> LinkLessonHandInToStudent(Store& store, int64_t submission_id) {
  // LIMIT 2 is enough to tell a single match from an ambiguous one without reading more rows.
  static const std::string kSql =
      "SELECT os.student_identity_id FROM submissions b"
      " JOIN sessions s ON s.id = b.session_id AND s.session_type = 'lesson'"
      "  AND btrim(s.class_name) <> ''"
      " JOIN seats st ON st.lab_id = s.lab_id AND st.seat_no = b.seat_no"
      " JOIN session_exam_answers a ON a.session_id = b.session_id AND a.seat_id = st.id"
      "  AND a.status <> 'voided'"
      " JOIN org_classes oc ON " +
      LessonHeldForClassSQL("s", "oc.grade", "oc.name") +
      " JOIN org_students os ON os.org_class_id = oc.id AND os.is_active"
      "  AND os.student_no = btrim(a.student_no)"
      " WHERE b.id = $1 AND b.student_identity_id IS NULL"
      "  AND btrim(COALESCE(a.student_no, '')) <> ''"
      " LIMIT 2";
  const pg::Result rows = store.pool.Query(kSql, submission_id);
  if (rows.size() != 1) return std::nullopt;  // no student, or the number is not one student's
  const std::optional<int64_t> identity = pg::OptInt(rows[0][0]);
  if (!identity || *identity <= 0) return std::nullopt;
  // A result of 0 counts as not linked, so the identity found is not reported.
  if (LinkSubmissionStudentIdentity(store, submission_id, *identity) == 0) return std::nullopt;
  return identity;
}

}  // namespace orvella::repository
