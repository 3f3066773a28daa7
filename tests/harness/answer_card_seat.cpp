/*
 * Builds the room and its running exam through BuildClassroom, saves a card paper through the
 * question-bank store functions, then ties both to a new exam task with direct SQL. Each step uses
 * IDs returned by earlier ones, so the session and the bank must exist before the last updates
 * point at them.
 */
#include "tests/harness/answer_card_seat.h"

#include "internal/repository/questionbanks/question_bank.h"
#include "tests/harness/classroom.h"
#include "tests/harness/exam_schedule_rows.h"

namespace orvella::testing {

AnswerCardSeat SeedAnswerCardSeat(repository::Store& store, const std::string& prefix) {
  AnswerCardSeat s;
  // One seat number with terminals left on gives one entry in both seats and devices, so index 0
  // is valid for each. The status keeps its default "running".
  const Classroom room = BuildClassroom(
      store, {.name = "答题卡考场", .seat_nos = {"01"}, .prefix = prefix, .type = "exam"});
  s.session = room.session;
  s.seat = room.seats[0];
  s.device_id = room.devices[0];
  const repository::QuestionBank bank =
      repository::CreateQuestionBank(store, {.name = "答题卡试卷", .subject = "physics"}, 0);
  s.bank = bank.id;
  repository::QuestionBankItem item;
  item.question_type = "card";
  item.title = "第一题";
  item.body_json =
      R"({"card_questions":[)"
      R"({"id":"q1","type":"single_choice","options":[{"id":"o1"},{"id":"o2"},{"id":""}],)"
      R"("standard_answer":"o2"},)"
      R"({"id":"q2","type":"single_choice","options":[{"id":"o1"},{"id":"o2"}],)"
      R"("standard_answer":"o1"},)"
      R"({"id":"q3","type":"single_choice","options":[{"id":"o1"},{"id":"o2"}],)"
      R"("standard_answer":"o2"},)"
      R"({"id":"q4","type":"essay"}]})";
  repository::ReplaceQuestionBankItems(store, s.bank, {item});
  // The item's ID is read back from the saved bank because Key() builds answer keys from it: item
  // 7 gives "7:q1".
  s.item = repository::GetQuestionBank(store, s.bank).items.at(0).id;
  repository::UpdateQuestionBankOmrSettings(store, s.bank, true,
                                            R"({"layout_id":" L1 ","cols":2})");
  // Exam planning in the state exam day leaves it in: the task with recognition on, its slot
  // holding the running session, the session's own paper (no single store function writes these).
  pg::Pool& db = store.pool;
  s.task = SeedExamTask(db, "active");
  db.Exec("UPDATE exam_tasks SET omr_enabled = true WHERE id = $1", s.task);
  const int64_t group = SeedExamGroup(db, s.task, "一组", room.lab);
  s.slot = SeedExamSlot(db, s.task, group, 1);
  // SeedExamSlot writes no session, so the link is added here.
  db.Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", s.slot, s.session);
  db.Exec("UPDATE sessions SET question_bank_id = $2 WHERE id = $1", s.session, s.bank);
  return s;
}

}  // namespace orvella::testing
