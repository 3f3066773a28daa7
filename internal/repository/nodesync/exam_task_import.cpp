/*
 * Turns one delivered exam-task item into local rows in two phases. The first resolves upper
 * references to local ones (experiment, question banks, draw staff) and filters candidates by exam
 * site, collecting the results in a fields struct and a content struct. The second opens one
 * transaction, locks the local task by its upper ID and decides from version and status whether to
 * insert, rebuild, leave alone or refuse. Optional lookups that fail are logged or skipped, while
 * a missing experiment ends the import before anything is written.
 */
#include "internal/repository/nodesync/exam_task_import.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/repository/examplanning/exam_task_upper.h"
#include "internal/repository/experiments/template_import.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The match is exact, with no trimming or case folding, so "Face" becomes "none" just as an empty
// or unknown mode does.
std::string IdentityMode(const std::string& v) {
  return v == "face" || v == "account" || v == "face_assist" ? v : "none";
}

// An unknown or empty type falls back to "experimental", the same default the publishing query
// uses for an empty exam_type.
std::string ExamType(const std::string& v) {
  return v == "mock" || v == "school" || v == "unified" || v == "experimental" ? v : "experimental";
}

// Blank text and a JSON null both become an empty object. Other text is returned trimmed but not
// parsed, so malformed JSON passes through here.
std::string PolicyDoc(const std::string& raw) {
  const std::string t = text::TrimSpace(raw);
  return t.empty() || t == "null" ? "{}" : t;
}

// The local bank of a paper: among the enabled banks of its subject (newest change first) the
// first of the task's experiment, else the first without experiment, else the experiment's
// newest bank. Banks are listed once per subject.
class BankChooser {
 public:
  // The store is held by reference and must outlive the chooser.
  BankChooser(Store& store, int64_t experiment_id, std::optional<int64_t> default_bank)
      : store_(store), experiment_id_(experiment_id), default_bank_(default_bank) {}

  // An empty choice is cached too, so a subject without a bank is not listed again. A lookup that
  // throws caches nothing, and the next paper of that subject tries again.
  std::optional<int64_t> For(const std::string& subject_code) {
    auto cached = chosen_.find(subject_code);
    if (cached != chosen_.end()) return cached->second;
    QuestionBankFilter f;
    f.subject = subject_code;
    f.status = "enabled";
    std::optional<int64_t> mine, free;
    for (const QuestionBank& b : ListQuestionBanks(store_, f)) {
      // The !mine and !free guards keep the first match, so the order of the list decides. For
      // experiment 5 and the listed banks 9 (no experiment), 8 (experiment 6) and 7 (experiment
      // 5), the pick is 7; without bank 7 it is 9, and with bank 8 alone it is default_bank_.
      if (!mine && b.experiment_id && *b.experiment_id == experiment_id_) mine = b.id;
      if (!free && !b.experiment_id) free = b.id;
    }
    std::optional<int64_t> pick = mine ? mine : free ? free : default_bank_;
    chosen_[subject_code] = pick;
    return pick;
  }

 private:
  Store& store_;
  int64_t experiment_id_;
  std::optional<int64_t> default_bank_;
  std::map<std::string, std::optional<int64_t>> chosen_;
};

// Active users by exact user name, the lowest ID of each name; one statement.
std::map<std::string, int64_t> ActiveUsersByName(Store& store,
                                                 const std::vector<std::string>& names) {
  std::map<std::string, int64_t> out;
  // No names means no query. DISTINCT ON keeps the first row per username, so the sort by username
  // and then id is what selects the lowest ID; names without an active user are absent from the
  // map.
  if (names.empty()) return out;
  for (const pg::Row& r :
       store.pool.Query("SELECT DISTINCT ON (username) username, id FROM users"
                        " WHERE is_active AND username = ANY($1::text[]) ORDER BY username, id",
                        pg::ArrayLiteral(names))) {
    out[r[0].as<std::string>()] = r[1].as<int64_t>();
  }
  return out;
}

}  // namespace

bool CandidateBelongsToLocalExamSite(const std::string& candidate_site,
                                     const std::string& local_site) {
  const std::string local = text::TrimSpace(local_site);
  const std::string own = text::TrimSpace(candidate_site);
  // A node without a site name takes every candidate, and a candidate without a site belongs to
  // every node. Otherwise the trimmed names must match exactly: " Hall A " matches "Hall A", but
  // "hall a" does not.
  return local.empty() || own.empty() || own == local;
}

ExamTask ImportExamTaskFromUpper(Store& store, int64_t actor_id,
                                 const syncproto::ExamTaskItem& item) {
  int64_t experiment_id = 0;
  try {
    // A missing template alone is translated into LinkedExperimentNotImported; other storage
    // errors pass through unchanged.
    experiment_id = GetExperimentByUpperTemplateID(store, item.upper_template_id).id;
  } catch (const NotFound&) {
    throw LinkedExperimentNotImported(item.upper_template_id);
  }
  std::optional<int64_t> default_bank;
  try {
    default_bank = FindDefaultQuestionBankForExperiment(store, experiment_id);
  } catch (const std::exception& e) {
    SkipStep("find default question bank", e, {{"experiment_id", experiment_id}});
    // counts as none
  }
  const std::string local_site = DefaultExamSiteName(store);

  // The same fields serve both the insert and the update, so modes, type and policy are normalised
  // once here.
  UpperExamTaskFields fields{.name = item.name,
                             .subject = item.subject,
                             .grade_level = item.grade_level,
                             .experiment_id = experiment_id,
                             .question_bank_id = default_bank,
                             .duration_minutes = static_cast<int>(item.duration_minutes),
                             .remark = item.remark,
                             .plan_start_at = item.plan_start_at,
                             .plan_end_at = item.plan_end_at,
                             .identity_auth_mode = IdentityMode(item.identity_auth_mode),
                             .organizer = item.organizer,
                             .exam_type = ExamType(item.exam_type),
                             .created_by = actor_id,
                             .upper_exam_task_id = item.upper_exam_task_id,
                             .upper_publication_id = item.publication_id,
                             .upper_publication_version = item.version,
                             .admission_mode = NormalizeAdmissionMode(item.admission_mode),
                             .schedule_policy_json = PolicyDoc(item.schedule_policy_json)};

  // Groups that have candidates of this node, their draw staff, and those candidates.
  UpperExamTaskContent content;
  // These values describe the whole item before the site filter. An item whose candidates all sit
  // elsewhere still sets item_has_rows and lists its group IDs and names, while content.groups
  // stays empty.
  content.item_has_rows = !item.groups.empty() || !item.candidates.empty();
  std::map<int64_t, int> local_count;
  // Counting comes first because a group is created only if it has a local candidate, and the
  // count becomes its student_count. With 30 candidates in a group and 12 at this site, the group
  // is made with 12.
  for (const auto& c : item.candidates) {
    if (CandidateBelongsToLocalExamSite(c.exam_site_name, local_site)) {
      ++local_count[c.external_group_id];
    }
  }
  std::vector<std::string> staff_names;
  for (const auto& g : item.groups) {
    content.item_group_ids.push_back(g.external_group_id);
    content.item_group_names.push_back(g.name);
    if (local_count[g.external_group_id] > 0 && !g.draw_staff_username.empty()) {
      staff_names.push_back(g.draw_staff_username);
    }
  }
  const std::map<std::string, int64_t> staff = ActiveUsersByName(store, staff_names);
  std::set<int64_t> created;
  for (const auto& g : item.groups) {
    const int n = local_count[g.external_group_id];
    if (n == 0) continue;
    // An empty, unknown or inactive user name is not in the map and gives staff ID 0; the group is
    // still created.
    auto user = staff.find(g.draw_staff_username);
    created.insert(g.external_group_id);
    content.groups.push_back(
        UpperExamGroup{.upper_group_id = g.external_group_id,
                       .name = g.name,
                       .grade = g.grade,
                       .class_name = g.class_name,
                       .paper_subject = g.paper_subject,
                       .plan_start_at = g.plan_start_at,
                       .plan_end_at = g.plan_end_at,
                       .sort_order = static_cast<int>(g.sort_order),
                       .remark = g.remark,
                       .student_count = n,
                       .draw_staff_user_id = user == staff.end() ? 0 : user->second});
  }
  for (const auto& c : item.candidates) {
    if (!CandidateBelongsToLocalExamSite(c.exam_site_name, local_site)) continue;
    // Drops a candidate whose group is not in the item, such as group ID 0, which the publishing
    // query sends for a candidate without a group.
    if (!created.count(c.external_group_id)) continue;
    const std::string own_site = text::TrimSpace(c.exam_site_name);
    content.candidates.push_back(UpperExamCandidate{
        .upper_group_id = c.external_group_id,
        .student_no = c.student_no,
        .name = c.name,
        .grade = c.grade,
        .class_name = c.class_name,
        .exam_site_name = own_site.empty() ? text::TrimSpace(local_site) : own_site,
        .home_school_name = text::TrimSpace(c.home_school_name),
        .id_card_no = text::TrimSpace(c.id_card_no),
        .registration_no = text::TrimSpace(c.registration_no),
        .admission_ticket_no = text::TrimSpace(c.admission_ticket_no),
        .student_record_no = text::TrimSpace(c.student_record_no),
        .gender = text::TrimSpace(c.gender),
        .ethnicity = text::TrimSpace(c.ethnicity),
        .exam_subject = subjects::NormalizeCode(c.exam_subject),
        .remark = c.remark});
  }

  // Papers on this node's banks; seat plans on the banks chosen for their papers.
  BankChooser banks(store, experiment_id, default_bank);
  std::vector<ExamTaskPaperInput> papers;
  std::map<int64_t, int64_t> bank_of_upper;
  for (const auto& p : item.papers) {
    const std::string code = subjects::NormalizeCode(p.paper_subject);
    std::optional<int64_t> bank;
    try {
      bank = banks.For(code);
    } catch (const std::exception& e) {
      SkipStep("find paper bank", e, {{"subject", code}});
      // a paper whose lookup fails is dropped
    }
    // A paper without a bank also leaves no entry in bank_of_upper, so seat plans that refer to
    // its upper bank get no bank below.
    if (!bank) continue;
    papers.push_back({.paper_subject = code,
                      .question_bank_id = *bank,
                      .sort_order = static_cast<int>(p.sort_order)});
    bank_of_upper[p.upper_question_bank_id] = *bank;
  }
  // Fallback when no paper found a bank: a single paper on the default bank, with the subject
  // taken from that bank. It adds nothing to bank_of_upper, so seat plans stay without a bank in
  // this case.
  if (papers.empty() && item.upper_question_bank_id > 0 && default_bank) {
    try {
      const QuestionBank header = GetQuestionBankHeader(store, *default_bank);
      papers.push_back({.paper_subject = subjects::NormalizeCode(header.subject),
                        .question_bank_id = *default_bank,
                        .sort_order = 1});
    } catch (const std::exception& e) {
      SkipStep("read default bank", e, {{"question_bank_id", *default_bank}});
      // no readable default bank: the task's papers stay
    }
  }
  if (!papers.empty()) {
    try {
      // Only a planning refusal is absorbed. Another error ends the import here, before the
      // transaction starts.
      content.papers = CheckExamTaskPapers(store, item.subject, papers);
    } catch (const ExamPlanningRefusal& e) {
      // Papers the planning rules refuse leave the task's papers as they are.
      log::Warn("upper exam task papers kept", {{"upper_exam_task_id", item.upper_exam_task_id},
                                                {"error", std::string(e.what())}});
    }
  }
  for (const auto& s : item.seat_plans) {
    std::optional<int64_t> bank;
    // An upper bank ID of 0 or less means that the plan names no bank. Plans are not filtered by
    // site, so those of groups left out above are passed on as well.
    if (s.upper_question_bank_id > 0) {
      auto b = bank_of_upper.find(s.upper_question_bank_id);
      if (b != bank_of_upper.end()) bank = b->second;
    }
    content.seat_plans.push_back({.upper_group_id = s.external_group_id,
                                  .seat_no = s.seat_no,
                                  .question_bank_id = bank,
                                  .remark = s.remark});
  }

  std::optional<std::string> refused_status;
  // The lookups above run before the transaction, so the row lock is held just for the decision
  // and the writes.
  const int64_t task_id = store.pool.WithTx([&](pg::Work& tx) -> int64_t {
    std::optional<LockedUpperExamTask> local = LockExamTaskByUpperID(tx, item.upper_exam_task_id);
    if (!local) {
      // An empty result means the row already exists. The second lock then picks up that row, and
      // the version check below applies to it as to any existing task.
      if (std::optional<int64_t> id = InsertUpperExamTask(tx, fields)) {
        ReplaceUpperExamTaskContent(tx, *id, content);
        return *id;
      }
      // Another import made the task meanwhile: go on with its row.
      local = LockExamTaskByUpperID(tx, item.upper_exam_task_id);
      if (!local) throw std::runtime_error("upper exam task vanished during import");
    }
    // This test comes before the status test, so a repeated delivery is harmless even for a
    // scheduled task. With version 3 applied, a delivered 3 returns the task unchanged; a
    // delivered 4 rebuilds it in "grouping" and is refused in a later status.
    if (item.version <= local->applied_version) return local->id;
    if ((local->status == "draft" || local->status == "grouping") &&
        UpdateUpperExamTask(tx, local->id, fields)) {
      ReplaceUpperExamTaskContent(tx, local->id, content);
      return local->id;
    }
    // The refusal is carried out of the transaction in a variable, because the exception needs the
    // full task that GetExamTask reads afterwards. Nothing has been written on this path.
    refused_status = local->status;
    return local->id;
  });
  ExamTask task = GetExamTask(store, task_id);
  if (refused_status) throw LocalExamAlreadyScheduled(std::move(task));
  return task;
}

}  // namespace orvella::repository
