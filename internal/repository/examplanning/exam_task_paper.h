// The papers of an exam task (exam_task_papers): their list and replacement, the draw that gives
// every candidate one paper of the task, the paper of a seat terminal in an exam session, and the
// task detail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

struct SessionDevice;

struct ExamTaskPaper {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::string paper_subject;
  int64_t question_bank_id = 0;
  std::string question_bank_name;  // "" when the bank is missing
  std::string paper_no;            // "" when the bank is missing
  int sort_order = 0;
};

// The task's papers by paper subject, sort order, id.
std::vector<ExamTaskPaper> ListExamTaskPapers(Store& store, int64_t exam_task_id);

// One requested paper of a replacement.
struct ExamTaskPaperInput {
  std::string paper_subject;  // any spelling the subject normaliser accepts
  int64_t question_bank_id = 0;
  int sort_order = 0;  // 0 or less: the row's position in the request, from 1
};

// Papers that passed the checks of a replacement, in request order: canonical subject codes,
// banks and sort orders (a row's position from 1 where it gave none).
struct CheckedExamTaskPapers {
  std::vector<std::string> subject_codes;
  std::vector<int64_t> bank_ids;
  std::vector<int> sort_orders;
};
// The checks of ReplaceExamTaskPapers for a task of `task_subject`, reading the banks;
// ExamPlanningRefusal for an empty list or the first row that fails.
CheckedExamTaskPapers CheckExamTaskPapers(Store& store, const std::string& task_subject,
                                          const std::vector<ExamTaskPaperInput>& papers);
// Replaces the task's papers with checked ones inside the caller's transaction and makes the
// first one's bank the task's own; an empty set writes nothing.
void WriteExamTaskPapers(pg::Tx& tx, int64_t exam_task_id, const CheckedExamTaskPapers& papers);

// Replaces the task's papers in one transaction and returns the list as read after it; the
// task's own bank becomes the first requested row's. NotFound for the task; ExamTaskNotEditable
// for an "active" or "finished" task; ExamPlanningRefusal, before anything is written, for an
// empty list or the first row that fails its checks (subject allowed for the task's subject,
// bank given, named once, readable, enabled and of the row's subject). Rows are stored with
// canonical subject codes. Candidates' drawn papers and seat-plan banks are not touched.
std::vector<ExamTaskPaper> ReplaceExamTaskPapers(Store& store, int64_t exam_task_id,
                                                 const std::vector<ExamTaskPaperInput>& papers);

// The paper subject a candidate of a task of `task_subject` is drawn for: for "physchem" the
// candidate's own "physics" or "chemistry"; otherwise the task's code, which an exam subject
// must match when given. ExamPlanningRefusal names the candidate, or "invalid task subject".
std::string CandidatePaperSubject(const std::string& task_subject,
                                  const std::string& candidate_name,
                                  const std::string& exam_subject);

// Draws one paper of the task for each candidate in group order (group sort order, group, seat
// number, student number, ID), restricted to the room groups given (IDs above 0; none: all).
// Without reshuffle a candidate with a paper keeps it. A seat-plan bank of the candidate's group
// and seat wins over the draw; several papers of the candidate's subject are chosen among
// uniformly with the cryptographic random source (the first when it fails). A task without paper
// rows first gets its own bank's (SyncExamTaskPapersFromLegacyBank). Returns the number of
// candidates given a paper. NotFound; ExamTaskNotEditable for "active" and "finished";
// ExamPlanningRefusal "no exam papers configured", "no papers for subject <s>", the subject
// rule's refusals and "no candidates need paper assignment". The candidates drawn before a
// refusal keep their new papers (no transaction spans the draw).
int AssignExamCandidatePapers(Store& store, int64_t exam_task_id, bool reshuffle,
                              const std::vector<int64_t>& group_ids);
// The same draw inside the caller's transaction, over the candidates as it sees them (the task
// and its papers are read before, on the pool); a refusal leaves the transaction to the caller.
int AssignExamCandidatePapers(Store& store, pg::Tx& tx, int64_t exam_task_id, bool reshuffle,
                              const std::vector<int64_t>& group_ids);

// The draw found every candidate concerned with a paper already ("no candidates need paper
// assignment").
class NoCandidatesNeedPapers : public ExamPlanningRefusal {
 public:
  NoCandidatesNeedPapers() : ExamPlanningRefusal("no candidates need paper assignment") {}
};

// The paper of a terminal's seat in an exam session: the drawn paper of the terminal's verified
// candidate, else that of the candidate on its seat (a seated check-in of the session's slot and
// group, else the candidate planned there), else the session's own paper (which may be none).
// One statement; NotFound for a missing session. A blank seat number finds no candidate.
std::optional<int64_t> ResolveExamQuestionBankForDevice(Store& store, int64_t session_id,
                                                        const SessionDevice* device);

// For a task without paper rows whose own question bank can be read: one paper row for that bank
// (sort order 1) under the bank's normalised subject, else the task's; nothing when that code is
// empty or "physchem". An existing row of the task and bank stays. NotFound for the task.
void SyncExamTaskPapersFromLegacyBank(Store& store, int64_t exam_task_id);

struct ExamTaskDetail {
  ExamTask task;
  std::vector<ExamGroup> groups;
  std::vector<ExamSlot> slots;
  std::vector<ExamTaskPaper> papers;
};

// The task, its groups, slots and papers; a task without papers first derives one from its own
// bank (failures there leave the paper list empty).
ExamTaskDetail GetExamTaskDetail(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
