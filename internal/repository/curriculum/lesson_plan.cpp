/*
 * Keeps lesson plans from draft to publication, copies and deletes them, and moves a session to a
 * section of its plan. A plan lives in two tables: its row, which has an experiment of its own,
 * and its links to experiments. Reads go from PlanSelect through RowToPlan to
 * AttachLessonPlanExperiments, where the first link replaces the row's experiment. Update and
 * publish check the row under LockPlan's lock and write in the same transaction, then read the
 * plan back. Delete puts its conditions into the statement and looks for the reason only when
 * nothing was deleted.
 */
#include "internal/repository/curriculum/lesson_plan.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "internal/repository/core/query_builder.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_columns.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a reason is added. The last return covers a value outside the enum.
const char* RefusalText(LessonPlanRefused::Reason kind) {
  switch (kind) {
    case LessonPlanRefused::kNotDraft:
      return kErrPlanNotEditable;
    case LessonPlanRefused::kNeedsExperiment:
      return kErrPlanNeedsExperiment;
    case LessonPlanRefused::kDeleteNotDraft:
      return kErrPlanDeleteNotDraft;
  }
  return kErrPlanNotEditable;
}

// The plan row with its experiment's and creator's names, read by RowToPlan.
std::string PlanSelect() {
  // Gives 16 columns, read by position 0 to 15, so change both functions together. The LEFT JOINs
  // keep a plan whose experiment or creator row is gone, with an empty name; inner joins would
  // drop it from lists and reads.
  return "SELECT lp.id, lp.name, lp.subject, lp.grade_level, lp.status, lp.summary,"
         " COALESCE(lp.is_sample, FALSE), COALESCE(NULLIF(lp.design_type, ''), 'subject'),"
         " lp.experiment_id, COALESCE(e.name, ''),"
         " COALESCE(NULLIF(lp.sections_json::text, ''), '[]'),"
         " lp.created_by, COALESCE(NULLIF(u.display_name, ''), NULLIF(u.username, ''), ''), " +
         pg::Micros("lp.published_at") + ", " + pg::Micros("lp.created_at") + ", " +
         pg::Micros("lp.updated_at") +
         " FROM lesson_plans lp"
         " LEFT JOIN experiments e ON e.id = lp.experiment_id"
         " LEFT JOIN users u ON u.id = lp.created_by";
}

LessonPlan RowToPlan(const pg::Row& r) {
  LessonPlan p;
  p.id = r[0].as<int64_t>();
  p.name = r[1].as<std::string>();
  p.subject = r[2].as<std::string>();
  p.grade_level = r[3].as<std::string>();
  p.status = r[4].as<std::string>();
  p.summary = r[5].as<std::string>();
  p.is_sample = r[6].as<bool>();
  p.design_type = r[7].as<std::string>();
  // The experiment, the creator and the publication time can be NULL and need the optional
  // readers; the names beside them are already '' in that case.
  p.experiment_id = pg::OptInt(r[8]);
  p.experiment_name = r[9].as<std::string>();
  p.sections_json = r[10].as<std::string>();
  p.created_by = pg::OptInt(r[11]);
  p.creator_name = r[12].as<std::string>();
  p.published_at = pg::OptTime(r[13]);
  p.created_at = pg::Time(r[14]);
  p.updated_at = pg::Time(r[15]);
  return p;
}

// Turns the IDs into one array literal, which the statements cast to bigint[]; a list of any
// length thus takes a single parameter.
std::string PlanIDArray(const std::vector<int64_t>& ids) {
  std::vector<std::string> items;
  items.reserve(ids.size());
  for (int64_t id : ids) items.push_back(std::to_string(id));
  return pg::ArrayLiteral(items);
}

// The linked experiments of every plan in one statement; the first link of a plan stands for
// its experiment.
void AttachLessonPlanExperiments(Store& store, std::vector<LessonPlan>& plans) {
  // Without plans there is nothing to look up, so the statement is skipped.
  if (plans.empty()) return;
  std::vector<int64_t> ids;
  std::map<int64_t, LessonPlan*> by_id;
  for (LessonPlan& p : plans) {
    ids.push_back(p.id);
    // These pointers lead into the caller's vector and hold only while it is not resized, so this
    // runs once the list is complete.
    by_id[p.id] = &p;
    // The lists are appended to below; clearing them keeps a plan that already carries links from
    // getting them twice.
    p.experiment_ids.clear();
    p.experiment_names.clear();
  }
  // The LEFT JOIN keeps a link whose experiment is gone, with an empty name, so IDs and names stay
  // equal in length and match by index. The experiment ID breaks ties in sort_order, which fixes
  // the link that comes first.
  pg::Result links = store.pool.Query(
      "SELECT l.lesson_plan_id, l.experiment_id, COALESCE(e.name, '')"
      " FROM lesson_plan_experiments l LEFT JOIN experiments e ON e.id = l.experiment_id"
      " WHERE l.lesson_plan_id = ANY($1::bigint[])"
      " ORDER BY l.lesson_plan_id, l.sort_order, l.experiment_id",
      PlanIDArray(ids));
  for (const auto& l : links) {
    // The lookup finds its plan every time, because the statement returns links of the collected
    // IDs only.
    LessonPlan& p = *by_id.at(l[0].as<int64_t>());
    p.experiment_ids.push_back(l[1].as<int64_t>());
    p.experiment_names.push_back(l[2].as<std::string>());
  }
  for (LessonPlan& p : plans) {
    // A plan without links keeps the experiment read from its own row. With links 7 at position 0
    // and 9 at position 1, the plan shows 7, whatever the row holds.
    if (p.experiment_ids.empty()) continue;
    p.experiment_id = p.experiment_ids.front();
    p.experiment_name = p.experiment_names.front();
  }
}

// The match is exact: "Project" becomes "subject" as well.
std::string NormalDesignType(const std::string& t) { return t == "project" ? t : "subject"; }
// Only empty text is replaced; other text goes on unchanged, and the ::json cast makes PostgreSQL
// reject it if it is malformed.
std::string NormalSections(const std::string& s) { return s.empty() ? "[]" : s; }
// Looks at the first entry only. For {0, 5} the row gets no experiment, yet InsertLinks still
// links 5, and a read then shows 5 as the plan's experiment.
std::optional<int64_t> FirstExperiment(const std::vector<int64_t>& ids) {
  if (ids.empty() || ids.front() <= 0) return std::nullopt;
  return ids.front();
}

// Inserts the plan's links: each positive entry at its position in the list, a repeated ID at
// its first position. The plan has no links when this runs.
void InsertLinks(pg::Tx& tx, int64_t plan_id, const std::vector<int64_t>& ids) {
  if (ids.empty()) return;
  // Ordinality counts from 1, hence pos - 1. The list {7, 0, 9, 7} stores 7 at 0 and 9 at 2: the 0
  // is dropped, the second 7 is folded into the first by MIN, and the gap at 1 does no harm
  // because positions serve only for sorting.
  pg::Exec(tx,
           "INSERT INTO lesson_plan_experiments (lesson_plan_id, experiment_id, sort_order)"
           " SELECT $1, x.id, MIN(x.pos - 1)::int"
           " FROM unnest($2::bigint[]) WITH ORDINALITY AS x(id, pos) WHERE x.id > 0"
           " GROUP BY x.id ON CONFLICT (lesson_plan_id, experiment_id) DO NOTHING",
           plan_id, PlanIDArray(ids));
}

// The plan's row locked for a change, with what the change checks; throws LessonPlanNotFound
// and, for an editor who may not change it, PermissionDenied.
struct LockedPlan {
  std::string status;
  bool publishable = false;  // a sample, or a plan with a link or its own experiment
};
LockedPlan LockPlan(pg::Tx& tx, int64_t id, const std::optional<CreatorCheck>& editor) {
  // FOR UPDATE holds the row until the caller's transaction ends, so the status checked here is
  // still true when the caller writes. The caller has to write through the same tx.
  pg::Result r = pg::Exec(
      tx,
      "SELECT status, created_by, COALESCE(is_sample, FALSE) OR experiment_id IS NOT NULL OR"
      " EXISTS (SELECT 1 FROM lesson_plan_experiments l WHERE l.lesson_plan_id = lp.id)"
      " FROM lesson_plans lp WHERE id = $1 FOR UPDATE",
      id);
  if (r.empty()) throw LessonPlanNotFound();
  // Without an editor the check is skipped. It comes before any look at the status, so an editor
  // who may not change the plan gets PermissionDenied for a published one too.
  if (editor && !editor->Allows(pg::OptInt(r[0][1]))) throw PermissionDenied();
  return LockedPlan{r[0][0].as<std::string>(), r[0][2].as<bool>()};
}

}  // namespace

// The base is built before reason_, so both the kind and the text are taken from the parameter.
LessonPlanRefused::LessonPlanRefused(Reason reason)
    : Refusal(reason == kNeedsExperiment ? kInvalid : kConflict, RefusalText(reason)),
      reason_(reason) {}

LessonPlanListPage ListLessonPlansPaged(Store& store, PageReq page, const LessonPlanFilter& f) {
  Filters where;
  if (!f.status.empty()) where.Equal("lp.status", f.status);
  if (!f.subject.empty()) where.Equal("lp.subject", f.subject);
  if (!f.design_type.empty()) where.Equal("lp.design_type", f.design_type);
  if (!f.keyword.empty()) where.Search({"lp.name"}, f.keyword);
  // Text other than "1" or "0" adds a condition that starts with FALSE AND, which gives an empty
  // list and a total of 0 instead of an ignored filter.
  if (f.sample == "1") {
    where.Condition("COALESCE(lp.is_sample, FALSE) = ", true);
  } else if (f.sample == "0") {
    where.Condition("COALESCE(lp.is_sample, FALSE) = ", false);
  } else if (!f.sample.empty()) {
    where.Condition("FALSE AND ", true);
  }
  const PageReq req = Normalize(page);
  std::string sql = PlanSelect() + where.Where() +
                    " ORDER BY COALESCE(lp.is_sample, FALSE) DESC, lp.subject, lp.id DESC";
  // Takes a copy, because the limit and offset belong to the row statement alone; the count below
  // uses the filter's own arguments.
  pg::Args args = where.args();
  AppendLimitOffset(sql, args, req);
  // Both statements are sent before the first Get, so the rows need not wait until the count has
  // been read. They share the same WHERE, so the total covers all matches and not just the page.
  pg::Pending count =
      store.pool.Send("SELECT count(*) FROM lesson_plans lp" + where.Where(), where.args());
  pg::Pending rows = store.pool.Send(sql, args);

  LessonPlanListPage out;
  out.total = count.Get()[0][0].as<int64_t>();
  for (const auto& r : rows.Get()) out.items.push_back(RowToPlan(r));
  // Runs after the last push_back, as it keeps pointers into the list while it works.
  AttachLessonPlanExperiments(store, out.items);
  const PageReq shown = ReportedPage(req, out.items.size());
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

std::vector<LessonPlan> ListLessonPlans(Store& store, const LessonPlanFilter& f) {
  return ListLessonPlansPaged(store, PageReq{}, f).items;
}

LessonPlan GetLessonPlan(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(PlanSelect() + " WHERE lp.id = $1", id);
  if (rows.empty()) throw LessonPlanNotFound();
  // A list of one lets the single read share the link code of the lists.
  std::vector<LessonPlan> one{RowToPlan(rows[0])};
  AttachLessonPlanExperiments(store, one);
  return std::move(one.front());
}

LessonPlan CreateLessonPlan(Store& store, const LessonPlanInput& in, int64_t created_by) {
  // The row comes first because the links need its ID. One transaction covers both, so links that
  // fail to insert leave no plan behind.
  const int64_t id = store.pool.WithTx([&](pg::Work& tx) {
    const int64_t new_id =
        pg::Exec(tx,
                 "INSERT INTO lesson_plans (name, subject, grade_level, summary, experiment_id,"
                 " sections_json, created_by, status, is_sample, design_type)"
                 " VALUES ($1, $2, $3, $4, $5, $6::json, $7, 'draft', FALSE, $8) RETURNING id",
                 in.name, in.subject, in.grade_level, in.summary,
                 FirstExperiment(in.experiment_ids), NormalSections(in.sections_json),
                 pg::NullIfZero(created_by), NormalDesignType(in.design_type))[0][0]
            .as<int64_t>();
    InsertLinks(tx, new_id, in.experiment_ids);
    return new_id;
  });
  return GetLessonPlan(store, id);
}

LessonPlan UpdateLessonPlan(Store& store, int64_t id, const LessonPlanInput& in,
                            const std::optional<CreatorCheck>& editor) {
  store.pool.WithTx([&](pg::Work& tx) {
    // The lock and the status check must precede the DELETE below, or a published plan could lose
    // its links.
    if (LockPlan(tx, id, editor).status != kPlanDraft) {
      throw LessonPlanRefused(LessonPlanRefused::kNotDraft);
    }
    // Links are replaced, not merged. InsertLinks skips a pair that exists, so without this step a
    // 7 stored at position 0 would stay there when the new list is {9, 7}, which wants it at 1.
    pg::Exec(tx, "DELETE FROM lesson_plan_experiments WHERE lesson_plan_id = $1", id);
    InsertLinks(tx, id, in.experiment_ids);
    // The row's own experiment comes from the same list as the links, so an empty list clears
    // both. The creator, the status and the sample flag are not written.
    pg::Exec(tx,
             "UPDATE lesson_plans SET name = $2, subject = $3, grade_level = $4, summary = $5,"
             " experiment_id = $6, sections_json = $7::json, design_type = $8, updated_at = now()"
             " WHERE id = $1",
             id, in.name, in.subject, in.grade_level, in.summary,
             FirstExperiment(in.experiment_ids), NormalSections(in.sections_json),
             NormalDesignType(in.design_type));
  });
  return GetLessonPlan(store, id);
}

LessonPlan PublishLessonPlan(Store& store, int64_t id, const std::optional<CreatorCheck>& editor) {
  store.pool.WithTx([&](pg::Work& tx) {
    // Status is not looked at, so publishing a published plan again succeeds and moves
    // published_at to now.
    if (!LockPlan(tx, id, editor).publishable) {
      throw LessonPlanRefused(LessonPlanRefused::kNeedsExperiment);
    }
    pg::Exec(tx,
             "UPDATE lesson_plans SET status = 'published', published_at = now(),"
             " updated_at = now() WHERE id = $1",
             id);
  });
  return GetLessonPlan(store, id);
}

LessonPlan CopyLessonPlan(Store& store, int64_t id, int64_t user_id) {
  // FOR SHARE lets several copies of one plan run side by side, while an update of it waits until
  // the copy is done.
  const int64_t copy = store.pool.WithTx([&](pg::Work& tx) {
    // The source is read whole by the statements below, after any change of it has committed.
    if (pg::Exec(tx, "SELECT 1 FROM lesson_plans WHERE id = $1 FOR SHARE", id).empty()) {
      throw LessonPlanNotFound();
    }
    // The database copies the row itself, so the sections are not parsed here. The subquery takes
    // the first link in the same order as AttachLessonPlanExperiments, so the copy's own
    // experiment agrees with its first link.
    const int64_t new_id =
        pg::Exec(tx,
                 "INSERT INTO lesson_plans (name, subject, grade_level, summary, experiment_id,"
                 " sections_json, created_by, status, is_sample, design_type)"
                 " SELECT lp.name || CASE WHEN COALESCE(lp.is_sample, FALSE) THEN '（我的教案）'"
                 " ELSE '（副本）' END, lp.subject, lp.grade_level, lp.summary,"
                 " (SELECT l.experiment_id FROM lesson_plan_experiments l"
                 "  WHERE l.lesson_plan_id = lp.id ORDER BY l.sort_order, l.experiment_id LIMIT 1),"
                 " COALESCE(NULLIF(lp.sections_json::text, ''), '[]')::json, $2, 'draft', FALSE,"
                 " CASE WHEN lp.design_type = 'project' THEN 'project' ELSE 'subject' END"
                 " FROM lesson_plans lp WHERE lp.id = $1 RETURNING id",
                 id, pg::NullIfZero(user_id))[0][0]
            .as<int64_t>();
    // row_number starts at 1, hence the - 1. Positions are renumbered without gaps: 0, 2, 5 in the
    // source become 0, 1, 2 in the copy.
    pg::Exec(tx,
             "INSERT INTO lesson_plan_experiments (lesson_plan_id, experiment_id, sort_order)"
             " SELECT $2, experiment_id,"
             " (row_number() OVER (ORDER BY sort_order, experiment_id) - 1)::int"
             " FROM lesson_plan_experiments WHERE lesson_plan_id = $1",
             id, new_id);
    return new_id;
  });
  return GetLessonPlan(store, copy);
}

void DeleteLessonPlan(Store& store, int64_t id, const std::optional<CreatorCheck>& editor) {
  pg::Args args;
  // The ID has to be added first to be $1; CreatorCondition is given the same arguments for
  // whatever its condition needs.
  args.Add(id);
  const std::string mine = CreatorCondition(args, editor);
  // Status and creator are tested in the DELETE itself, so there is no moment between check and
  // delete in which the plan could be published.
  if (store.pool.Exec("DELETE FROM lesson_plans WHERE id = $1 AND status = 'draft' AND " + mine,
                      args) > 0) {
    return;
  }
  // Nothing was deleted, and this read only finds out which error fits: no such plan, then not the
  // editor's to change; what remains is a plan that is not a draft.
  pg::Result r = store.pool.Query("SELECT created_by FROM lesson_plans WHERE id = $1", id);
  if (r.empty()) throw LessonPlanNotFound();
  if (editor && !editor->Allows(pg::OptInt(r[0][0]))) throw PermissionDenied();
  throw LessonPlanRefused(LessonPlanRefused::kDeleteNotDraft);
}

Session SetSessionLessonPlanSection(Store& store, int64_t session_id, int order) {
  const Session s = GetSession(store, session_id);
  // Comes before the look at the order, so even clearing the section with 0 needs a session that
  // has a plan.
  if (!s.lesson_plan_id) throw LessonPlanSectionError("session has no lesson plan");
  if (order < 0) throw LessonPlanSectionError("invalid section_order");
  // Order 0 means no section and skips the plan read, so it works even when the plan's row is
  // gone.
  if (order > 0) {
    pg::Result rows = store.pool.Query(
        "SELECT COALESCE(NULLIF(sections_json::text, ''), '[]') FROM lesson_plans WHERE id = $1",
        *s.lesson_plan_id);
    if (rows.empty()) throw LessonPlanNotFound();
    const nlohmann::json sections = nlohmann::json::parse(rows[0][0].as<std::string>());
    if (!sections.is_array()) throw LessonPlanSectionError("lesson plan sections are not a list");
    // Positions count from 1: with 3 sections, 1 to 3 are accepted and 4 is refused. The cast
    // keeps the value because the order is positive here; an empty list refuses every positive
    // order.
    if (sections.size() < static_cast<size_t>(order)) {
      throw LessonPlanSectionError("section_order out of range");
    }
  }
  WriteSessionLessonPlanSection(store, session_id, order);
  return GetSession(store, session_id);
}

}  // namespace orvella::repository
