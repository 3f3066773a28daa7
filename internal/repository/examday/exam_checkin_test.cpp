/*
 * Runs the check-in store against a real database and pins the exact text of its JSON replies. The
 * fixture builds one task with two rooms that share seat numbers, so the cases can tell a seat of
 * one room from the same number in the other. Most cases seat candidates through Seat, cancel or
 * list them, and then read the rows back to see what was stored. The last two tests need no
 * database and stand outside the fixture.
 */
#include "internal/repository/examday/exam_checkin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_checkin_json.h"
#include "internal/repository/examday/exam_seat_event.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Two rooms of one task, both with seats "05" and "07", and a slot shared by both rooms (a venue
// pool) plus a second slot.
class ExamCheckinStore : public testing::StoreSuite {
 protected:
  // The tables run from dependent rows to the rows they point at: check-ins before candidates and
  // slots, groups before tasks and labs.
  ExamCheckinStore()
      : StoreSuite({"exam_seat_events", "exam_checkins", "exam_candidates", "exam_slots",
                    "exam_groups", "exam_tasks", "seats", "labs", "users"}) {}

  // The order matters: Room reads task_, and both slot inserts need the group IDs that Room
  // returns.
  void SetUp() override {
    StoreSuite::SetUp();
    task_ = Id("INSERT INTO exam_tasks (name) VALUES ('T') RETURNING id");
    other_task_ = Id("INSERT INTO exam_tasks (name) VALUES ('U') RETURNING id");
    group_a_ = Room("化学一室");
    group_b_ = Room("化学二室");
    // The slot belongs to room A's group, but as a venue pool it may seat candidates of room B
    // too.
    slot_ =
        Id("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, venue_pool)"
           " VALUES (" +
           std::to_string(task_) + ", " + std::to_string(group_a_) + ", 1, true) RETURNING id");
    slot2_ =
        Id("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no)"
           " VALUES (" +
           std::to_string(task_) + ", " + std::to_string(group_a_) + ", 2) RETURNING id");
  }
  // Takes the finished SQL text, with any IDs already joined in, and reads the first column as the
  // new row's ID.
  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  // Adds a lab with three seats and its group, and returns the group's ID, not the lab's. The
  // group is named after the lab plus "组", which lets a test tell group_name from lab_name.
  int64_t Room(const std::string& name) const {
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ($1) RETURNING id", name)[0].as<int64_t>();
    pool().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '05'), ($1, '07'), ($1, 'A1')",
                lab);
    return pool()
        .QueryRow(
            "INSERT INTO exam_groups (exam_task_id, lab_id, name) VALUES ($1, $2, $3)"
            " RETURNING id",
            task_, lab, name + "组")[0]
        .as<int64_t>();
  }
  // The student number follows from the name: "甲" gets "S-甲". Without a seat argument the roster
  // seat is stored as an empty string, not NULL.
  int64_t Candidate(const std::string& name, const std::string& seat = "") const {
    return pool()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, name, student_no, seat_no)"
            " VALUES ($1, $2, $3, $4) RETURNING id",
            task_, name, "S-" + name, seat)[0]
        .as<int64_t>();
  }
  // Seats the candidate in one transaction, as the confirmation does.
  InsertedCheckin Seat(int64_t candidate, int64_t slot, int64_t group, const std::string& seat,
                       const std::string& channel = "draw_desk") const {
    // An exception from the insert leaves through WithTx, so callers can expect the refusal types
    // directly.
    return pool().WithTx([&](pg::Work& tx) {
      return InsertExamCheckin(tx, {.exam_task_id = task_,
                                    .exam_slot_id = slot,
                                    .exam_group_id = group,
                                    .exam_candidate_id = candidate,
                                    .seat_no = seat,
                                    .channel = channel});
    });
  }
  static std::string Text(const std::string& sql) {
    pg::Result r = pool().Query(sql);
    return r.empty() ? "<none>" : r[0][0].as<std::string>();
  }
  template <typename F>
  static std::string RefusalOf(F&& f) {
    try {
      f();
    } catch (const ExamCheckinRefused& e) {
      return e.what();
    }
    return "<none>";
  }

  int64_t task_ = 0, other_task_ = 0, group_a_ = 0, group_b_ = 0, slot_ = 0, slot2_ = 0;
};

// A number is matched to a seat of the room in spite of blanks and leading zeros, and the room's
// own spelling is stored: "7" and "007" both become "07". Letters are matched by case, so "a1"
// does not become "A1".
TEST_F(ExamCheckinStore, StoresTheRoomSeatsOwnNumber) {
  const struct {
    std::string asked;
    std::string stored;
  } cases[] = {
      {"07", "07"}, {"7", "07"},  {" 7 ", "07"}, {"007", "07"},
      {"5", "05"},  {"A1", "A1"}, {"a1", "a1"},  // no such seat: kept as asked (trimmed)
      {"99", "99"},
  };
  for (const auto& tc : cases) {
    // Four of the inputs end up as "07" in the same slot and room, so the previous check-in has to
    // go before the next one is seated.
    pool().Exec("DELETE FROM exam_checkins");
    const InsertedCheckin ci = Seat(Candidate("甲" + tc.asked), slot_, group_a_, tc.asked);
    EXPECT_EQ(ci.seat_no, tc.stored) << tc.asked;
    // Read back as well, so that the returned number and the stored row are known to agree.
    EXPECT_EQ(GetExamCheckin(store(), ci.id).seat_no, tc.stored) << tc.asked;
  }
  EXPECT_EQ(RefusalOf([&] { Seat(Candidate("乙"), slot_, group_a_, "  "); }), "seat_no required");
}

// A seat is taken per slot, room and stored number, and only while its check-in is seated.
TEST_F(ExamCheckinStore, OneSeatedCandidatePerSlotRoomAndSeat) {
  const InsertedCheckin first = Seat(Candidate("甲"), slot_, group_a_, "07");
  // The same seat of the same room and slot, however the number is written.
  for (const char* seat : {"07", "7", " 07"}) {
    EXPECT_THROW(Seat(Candidate(std::string("乙") + seat), slot_, group_a_, seat), ExamSeatOccupied)
        << seat;
  }
  // The other room of the venue pool has its own "07"; another slot too.
  EXPECT_EQ(Seat(Candidate("丙"), slot_, group_b_, "7").seat_no, "07");
  // Slot 2 holds this one, so it stays out of both counts for the first slot below.
  EXPECT_EQ(Seat(Candidate("丁"), slot2_, group_a_, "07").seat_no, "07");
  // Group 0 counts every room of the slot: 甲 in room A and 丙 in room B make 2. Naming room B
  // leaves 1.
  EXPECT_EQ(CountSeatedCheckinsForSlot(store(), task_, slot_, 0), 2);
  EXPECT_EQ(CountSeatedCheckinsForSlot(store(), task_, slot_, group_b_), 1);

  // Racing inserts past the check meet the database's rule.
  EXPECT_THROW(pool().Exec("INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
                           " exam_candidate_id, seat_no) VALUES ($1, $2, $3, $4, '07')",
                           task_, slot_, group_a_, Candidate("戊")),
               pg::UniqueViolation);

  // A cancelled seat takes a new admission.
  CancelExamCandidateCheckin(store(), task_, first.id, false);
  // The same seat that was refused to three candidates above is free again, because the cancelled
  // row no longer holds it.
  EXPECT_EQ(Seat(Candidate("己"), slot_, group_a_, "7").seat_no, "07");
}

// Follows one check-in through cancelling: the wrong task and an unknown ID change nothing, the
// first proper cancel undoes the seating, and a second one is refused.
TEST_F(ExamCheckinStore, CancelGivesTheSeatBackOnce) {
  // The roster seat equals the number that "7" will be stored as, which is the condition for the
  // cancel to clear it.
  const int64_t cand = Candidate("甲", "07");
  const int64_t id = Seat(cand, slot_, group_a_, "7", "proctor_manual").id;
  // The names are not given to Seat; they come from the candidate, group and lab rows when the
  // check-in is read.
  const ExamCheckin before = GetExamCheckin(store(), id);
  EXPECT_EQ(before.candidate_name, "甲");
  EXPECT_EQ(before.student_no, "S-甲");
  EXPECT_EQ(before.group_name, "化学一室组");
  EXPECT_EQ(before.lab_name, "化学一室");
  EXPECT_TRUE(CandidateHasActiveCheckin(store(), cand));

  EXPECT_EQ(RefusalOf([&] { CancelExamCandidateCheckin(store(), other_task_, id, true); }),
            "checkin does not belong to task");
  EXPECT_THROW(CancelExamCandidateCheckin(store(), task_, 999999, true), NotFound);

  const ExamCheckin after = CancelExamCandidateCheckin(store(), task_, id, true);
  EXPECT_EQ(after.status, "cancelled");
  EXPECT_FALSE(CandidateHasActiveCheckin(store(), cand));
  EXPECT_EQ(Text("SELECT seat_no FROM exam_candidates WHERE id = " + std::to_string(cand)), "");
  // The event takes over the channel and stored seat of the check-in. The operator is coalesced
  // because joining a NULL with || would make the whole text NULL.
  EXPECT_EQ(Text("SELECT event_type || '|' || channel || '|' || seat_no || '|' || remark || '|'"
                 " || COALESCE(operator_id::text, 'none') || '|' || exam_group_id::text"
                 " FROM exam_seat_events"),
            "unseat|proctor_manual|07|cancel checkin|none|" + std::to_string(group_a_));

  EXPECT_EQ(RefusalOf([&] { CancelExamCandidateCheckin(store(), task_, id, true); }),
            "未找到就位记录");
  // Still one event, so neither the refused calls nor the second cancel added a row.
  EXPECT_EQ(Count("exam_seat_events"), 1);
}

// The roster says "05" while the check-in holds "07". The cancel clears a roster seat only when it
// is the one being given up, so "05" stays.
TEST_F(ExamCheckinStore, CancelKeepsARosterSeatWrittenMeanwhile) {
  const int64_t cand = Candidate("甲", "05");
  const int64_t id = Seat(cand, slot_, group_a_, "07").id;
  CancelExamCandidateCheckin(store(), task_, id, true);
  EXPECT_EQ(Text("SELECT seat_no FROM exam_candidates WHERE id = " + std::to_string(cand)), "05");
}

// Both rooms have a seated "05" in the same slot, so the number alone does not name one check-in
// and the group has to decide.
TEST_F(ExamCheckinStore, CancelBySeatTakesTheRoomsOwnSeat) {
  const int64_t in_a = Seat(Candidate("甲"), slot_, group_a_, "05").id;
  const int64_t in_b = Seat(Candidate("乙"), slot_, group_b_, "05").id;
  EXPECT_EQ(
      RefusalOf([&] { CancelExamCandidateCheckinBySeat(store(), task_, slot_, 0, " ", false); }),
      "seat_no required");
  // Seat "07" exists in room A but nobody sits there. The next call has the right room and seat
  // but the wrong slot; both get the same answer.
  EXPECT_EQ(RefusalOf([&] {
              CancelExamCandidateCheckinBySeat(store(), task_, slot_, group_a_, "07", false);
            }),
            "未找到就位记录");
  EXPECT_EQ(RefusalOf([&] {
              CancelExamCandidateCheckinBySeat(store(), task_, slot2_, group_a_, "05", false);
            }),
            "未找到就位记录");
  // Room A's "5" is room A's "05", not the newer one of room B.
  EXPECT_EQ(CancelExamCandidateCheckinBySeat(store(), task_, slot_, group_a_, "5", false).id, in_a);
  // Room B's check-in with the same number is untouched by the cancel in room A.
  EXPECT_EQ(GetExamCheckin(store(), in_b).status, "seated");
  // Without a room, the newest seated check-in of the number.
  EXPECT_EQ(CancelExamCandidateCheckinBySeat(store(), task_, slot_, 0, "05", false).id, in_b);
}

// By index: ids[0], ids[1] and ids[2] are room A's "05", "07" and "A1", ids[3] is room B's "05",
// and later sits in slot 2. With ids[1] cancelled, four remain.
TEST_F(ExamCheckinStore, ListsSeatedCheckinsOldestFirstWithPaging) {
  std::vector<int64_t> ids;
  for (const char* seat : {"05", "07", "A1"}) {
    ids.push_back(Seat(Candidate(std::string("A") + seat), slot_, group_a_, seat).id);
  }
  ids.push_back(Seat(Candidate("B05"), slot_, group_b_, "05").id);
  const int64_t later = Seat(Candidate("C"), slot2_, group_a_, "05").id;
  CancelExamCandidateCheckin(store(), task_, ids[1], false);
  // Check-in times decide before IDs.
  pool().Exec("UPDATE exam_checkins SET checked_in_at = now() - interval '1 hour' WHERE id = $1",
              ids[3]);

  auto ids_of = [](const ExamCheckinListPage& p) {
    std::vector<int64_t> out;
    for (const auto& ci : p.items) out.push_back(ci.id);
    return out;
  };
  // Slot or group 0 means no filter. A default page returns everything and reports the total as
  // its size. Otherwise page 0 becomes 1, size 0 becomes 20 and 500 is cut to 200. Page 2 of size
  // 3 skips three of the four rows and leaves only later.
  const struct {
    int64_t slot, group;
    PageReq page;
    std::vector<int64_t> want;
    int64_t total;
    int page_no, page_size;
  } cases[] = {
      {0, 0, {}, {ids[3], ids[0], ids[2], later}, 4, 1, 4},
      {slot_, 0, {}, {ids[3], ids[0], ids[2]}, 3, 1, 3},
      {slot_, group_a_, {}, {ids[0], ids[2]}, 2, 1, 2},
      {0, 0, {.page = 2, .page_size = 3}, {later}, 4, 2, 3},
      {0, 0, {.page = 0, .page_size = 500}, {ids[3], ids[0], ids[2], later}, 4, 1, 200},
      {0, 0, {.page = 1, .page_size = 0}, {ids[3], ids[0], ids[2], later}, 4, 1, 20},
      {999999, 0, {}, {}, 0, 1, 20},
  };
  for (const auto& tc : cases) {
    const ExamCheckinListPage p = ListExamCheckinsPaged(store(), task_, tc.slot, tc.group, tc.page);
    EXPECT_EQ(ids_of(p), tc.want) << tc.slot << "/" << tc.group << "/" << tc.page.page_size;
    EXPECT_EQ(p.total, tc.total);
    EXPECT_EQ(p.page, tc.page_no);
    EXPECT_EQ(p.page_size, tc.page_size);
  }
}

// An event with a blank type is dropped without an error; otherwise the text fields are trimmed
// before they are stored.
TEST_F(ExamCheckinStore, SeatEventsTrimAndSkipBlankTypes) {
  InsertExamSeatEvent(store(), {.exam_task_id = task_, .seat_no = "05", .event_type = "  "});
  EXPECT_EQ(Count("exam_seat_events"), 0);
  InsertExamSeatEvent(store(), {.exam_task_id = task_,
                                .exam_slot_id = slot_,
                                .seat_no = " 07 ",
                                .from_seat_no = " 05",
                                .event_type = " transfer ",
                                .channel = "draw_desk ",
                                .remark = " r "});
  // The group and candidate were not set and must be stored as NULL. They are tested with IS NULL,
  // as joining them directly would turn the whole text NULL.
  EXPECT_EQ(Text("SELECT seat_no || '|' || from_seat_no || '|' || event_type || '|' || channel"
                 " || '|' || remark || '|' || (exam_group_id IS NULL)::text"
                 " || '|' || (exam_candidate_id IS NULL)::text FROM exam_seat_events"),
            "07|05|transfer|draw_desk|r|true|true");
}

// The match is exact: a capital letter or a leading blank is enough to fall back to "draw_desk".
TEST(ExamCheckinChannel, UnknownChannelsAreTheDrawDesk) {
  EXPECT_EQ(NormalizeCheckinChannel("proctor_manual"), "proctor_manual");
  EXPECT_EQ(NormalizeCheckinChannel("seat_terminal"), "seat_terminal");
  for (const char* c : {"", "draw_desk", "Proctor_manual", " seat_terminal", "other"}) {
    EXPECT_EQ(NormalizeCheckinChannel(c), "draw_desk") << c;
  }
}

// Compares the dumped text, not parsed values, so a change in key order fails too.
TEST(ExamCheckinJSON, KeysInOrderWithEmptyOnesLeftOut) {
  ExamCheckin full;
  full.id = 3;
  full.exam_task_id = 1;
  full.exam_slot_id = 2;
  full.exam_group_id = 4;
  full.exam_candidate_id = 5;
  full.candidate_name = "甲";
  full.student_no = "S1";
  full.seat_no = "07";
  full.channel = "draw_desk";
  full.status = "seated";
  full.checked_in_at = text::ParseRFC3339("2025-06-01T08:00:00Z");
  full.group_name = "A组";
  full.lab_name = "一室";
  EXPECT_EQ(ToJSON(full).dump(),
            R"({"id":3,"exam_task_id":1,"exam_slot_id":2,"exam_group_id":4,"exam_candidate_id":5,)"
            R"("candidate_name":"甲","student_no":"S1","seat_no":"07","channel":"draw_desk",)"
            R"("status":"seated","checked_in_at":"2025-06-01T08:00:00Z","group_name":"A组",)"
            R"("lab_name":"一室"})");

  // The same check-in without slot, group and names.
  ExamCheckin bare = full;
  // The optional IDs must be reset and the names emptied, as those are the two conditions under
  // which a key is left out.
  bare.exam_slot_id.reset();
  bare.exam_group_id.reset();
  bare.candidate_name.clear();
  bare.student_no.clear();
  bare.group_name.clear();
  bare.lab_name.clear();
  bare.channel = "seat_terminal";
  bare.status = "cancelled";
  // The fields remaining and auto_closed appear under other keys: "remaining_seats" and
  // "auto_closed_checkin".
  const CheckinAssignResult r{.checkin = bare, .assigned = 1, .remaining = 4, .auto_closed = true};
  EXPECT_EQ(
      ToJSON(r).dump(),
      R"({"checkin":{"id":3,"exam_task_id":1,"exam_candidate_id":5,"seat_no":"07",)"
      R"("channel":"seat_terminal","status":"cancelled","checked_in_at":"2025-06-01T08:00:00Z"},)"
      R"("assigned":1,"remaining_seats":4,"auto_closed_checkin":true})");
  EXPECT_EQ(ToJSON(ExamCheckinListPage{.total = 0, .page = 1, .page_size = 20}).dump(),
            R"({"items":[],"total":0,"page":1,"page_size":20})");
}

}  // namespace
}  // namespace orvella::repository
