/*
 * Clears the chosen kinds of content in one savepoint transaction. ClearSiteContent first lists
 * the IDs of what will go, then gathers the statements of the chosen kinds in order, and only then
 * runs them. Each goes through Run, which turns a failure into StepFailed, and Record files its
 * row count under deleted or detached. The order of the gathered steps is the order of execution,
 * so moving a line there changes the clear.
 */
#include "internal/repository/siteclear/siteclear.h"

#include <exception>
#include <stdexcept>

#include "internal/repository/answersheets/site_clear.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/savepoints.h"
#include "internal/repository/curriculum/site_clear.h"
#include "internal/repository/examplanning/site_clear.h"
#include "internal/repository/experiments/site_clear.h"
#include "internal/repository/questionbanks/site_clear.h"
#include "internal/repository/roster/site_clear.h"
#include "internal/repository/sessions/site_clear.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// A step that failed: the client reads which; the cause stays nested and in what().
class StepFailed : public Refusal {
 public:
  StepFailed(const std::string& step, const std::string& detail)
      : Refusal(kInvalid, step + ": clear failed", detail) {}
};

// The options keep the pointer to the caller's vector, so that vector has to outlive the run that
// uses them.
TolerantOptions ClearOptions(std::vector<pg::Result>* results) {
  TolerantOptions o;
  o.prefix = "csc";
  o.use_counter = true;
  o.tolerate_missing_column = true;
  o.results = results;
  // Builds the text that ends up as the detail of StepFailed, with the label in front of the
  // cause.
  o.failed = [](const std::string& label, const std::string& cause) {
    return label + ": " + cause;
  };
  o.rollback_failed = [](const std::string& label, const std::string& rollback,
                         const std::string& cause) {
    return label + ": rollback: " + rollback + " (original: " + cause + ")";
  };
  return o;
}

// Runs one statement as a step; its result (empty when it was passed over).
pg::Result Run(pg::SavepointTx& tx, const TolerantStatement& st) {
  std::vector<pg::Result> results;
  try {
    // A list of one statement, so the front of results below is this statement's own result.
    RunTolerant(tx, {st}, ClearOptions(&results));
  } catch (const std::exception& e) {
    // Has to be called inside the handler: throw_with_nested captures the exception being handled
    // at that moment.
    std::throw_with_nested(StepFailed(st.label, e.what()));
  }
  return results.empty() ? pg::Result() : std::move(results.front());
}

// The table name is joined into the SQL, so it must be a fixed name from the code, never input;
// the subject goes in as a parameter. A statement that was passed over yields an empty list.
std::vector<int64_t> ListIDs(pg::SavepointTx& tx, const std::string& what, const std::string& table,
                             const std::string& subject) {
  TolerantStatement st =
      SubjectStatement("list " + what, "SELECT id FROM " + table + " ORDER BY id",
                       "SELECT id FROM " + table + " WHERE subject = $1 ORDER BY id", subject);
  std::vector<int64_t> ids;
  for (const auto& row : Run(tx, st)) ids.push_back(row[0].as<int64_t>());
  return ids;
}

void Record(ClearSiteContentResult& out, const std::string& label, const pg::Result& r) {
  const auto n = static_cast<int64_t>(r.affected_rows());
  // Steps that touched nothing get no entry, so a missing key means zero rows.
  if (n <= 0) return;
  constexpr std::string_view kDetach = "detach:";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The label "detach:sessions.experiment_id" with 3 rows becomes
  // detached["sessions.experiment_id"] = 3; a label without the prefix goes to deleted whole.
  if (label.rfind(kDetach, 0) == 0) {
    out.detached[label.substr(kDetach.size())] = n;
  } else {
    out.deleted[label] = n;
  }
}

}  // namespace

ClearSiteContentResult ClearSiteContent(Store& store, const ClearSiteContentOptions& o,
                                        const std::string& raw_subject) {
  // Refused before a transaction is opened. A new kind has to be added to this condition too, or
  // choosing it alone would be refused.
  if (!o.experiments && !o.question_banks && !o.review_templates && !o.lesson_plans &&
      !o.question_pool && !o.question_tags && !o.semesters && !o.exam_bundles && !o.equipment) {
    throw Refusal(Refusal::kInvalid, kNothingToClear);
  }
  // A subject of blanks only becomes empty and therefore means every subject.
  const std::string subject = text::TrimSpace(raw_subject);
  return store.pool.WithSavepointTx([&](pg::SavepointTx& tx) {
    ClearSiteContentResult out;
    // The IDs are read in the same transaction and before any step runs, since afterwards the rows
    // are gone.
    if (o.experiments) out.experiment_ids = ListIDs(tx, "experiments", "experiments", subject);
    if (o.question_banks)
      out.question_bank_ids = ListIDs(tx, "question_banks", "question_banks", subject);
    if (o.question_pool) {
      out.question_pool_ids = ListIDs(tx, "question_pool_items", "question_pool_items", subject);
    }
    if (o.lesson_plans) out.lesson_plan_ids = ListIDs(tx, "lesson_plans", "lesson_plans", subject);

    std::vector<TolerantStatement> steps;
    if (o.review_templates) steps.push_back(ClearReviewTemplates(subject));
    if (o.lesson_plans) steps.push_back(ClearLessonPlans(subject));
    if (o.question_pool) {
      steps.push_back(ClearPoolItemTagLinks(subject));
      steps.push_back(ClearPoolItems(subject));
    }
    // References are released before the papers go. DetachSessionPapers picks a subject's papers
    // through question_banks, so after ClearQuestionBanks it would match no row.
    if (o.question_banks) {
      steps.push_back(DetachSessionPapers(subject));
      steps.push_back(DetachExamTaskPapers(subject));
      steps.push_back(DetachAnswerSheetPapers(subject));
      steps.push_back(DetachCandidatePapers(subject));
      steps.push_back(DetachSeatPlanPapers(subject));
      steps.push_back(DetachWrongQuestionPapers(subject));
      steps.push_back(ClearExamTaskPapers(subject));
      steps.push_back(ClearQuestionBanks(subject));
    }
    if (o.question_tags) {
      steps.push_back(ClearTagLinks(subject));
      steps.push_back(ClearPoolTagLinksOfTags(subject));
      steps.push_back(ClearQuestionTags(subject));
    }
    if (o.exam_bundles) {
      steps.push_back(DetachExamTaskBundles());
      steps.push_back(ClearExamBundles());
    }
    if (o.semesters) {
      steps.push_back(DetachExperimentSemesters());
      steps.push_back(ClearSchoolSemesters());
    }
    if (o.equipment) {
      steps.push_back(ClearExperimentEquipment(subject));
      steps.push_back(ClearPaperEquipment(subject));
      steps.push_back(ClearLabEquipment(subject));
    }
    // The same order as for papers: DetachSessionExperiments selects from the experiments table,
    // which the next step empties.
    if (o.experiments) {
      steps.push_back(DetachSessionExperiments(subject));
      steps.push_back(ClearExperiments(subject));
    }
    // An exception from Run leaves the lambda at once, so the later steps do not run and the
    // counts gathered so far are dropped.
    for (const TolerantStatement& st : steps) Record(out, st.label, Run(tx, st));
    // The minio fields still hold their defaults here; this function fills only the IDs and the
    // counts.
    return out;
  });
}

}  // namespace orvella::repository
