/*
 * Pins down the rules that turn plain seat, slot and session values into progress counts, status
 * names and a chosen slot. The inputs are literals and no Store is opened, so a failure points at
 * a rule and not at data. The first two tests walk tables of cases and print the inputs on a
 * mismatch; the others state their expectations one by one. Many cases differ in a single input,
 * which is how the precedence between rules is fixed.
 */
#include "internal/repository/examday/exam_proctor_room.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvella::repository {
namespace {

TEST(ProctorRoomRules, AnswerProgress) {
  struct Case {
    const char* answers;
    const char* delivered;
    int answered, total;
  };
  // An empty delivered "card_questions" list still counts its item as one. "version" and "cursor"
  // are not answers, nor are blank strings, empty lists, empty objects or the text "null". With a
  // filled "answers" map the keys beside it are ignored: "a" and "e" count, "q9" does not. The
  // total never falls below the answered count, so two answers against "[]" give 2 of 2.
  const std::vector<Case> cases = {
      {"", "", 0, 0},
      {"null", "null", 0, 0},
      // The second body holds four card questions: 1 + 4 + 1.
      {"{}", R"([{}, {"body_json": "{\"card_questions\": [1, 2, 3, 4]}"}, {}])", 0, 6},
      {"{}", R"([{"body_json": {"card_questions": []}}])", 0, 1},
      {R"({"version": 2, "cursor": 3, "q1": "A", "q2": ""})", "[{}, {}]", 1, 2},
      {R"({"answers": {"a": "x", "b": [], "c": {}, "d": " null ", "e": ["B"]}, "q9": "z"})", "[]",
       2, 2},
      // An empty "answers" map: the other keys count.
      {R"({"answers": {}, "q1": "A", "q2": "B"})", "not json", 2, 2},
      {"not json", "[{}]", 0, 1},
  };
  for (const Case& c : cases) {
    const AnswerProgress p = SeatAnswerProgress(c.answers, c.delivered);
    EXPECT_EQ(p.answered, c.answered) << c.answers;
    EXPECT_EQ(p.total, c.total) << c.answers << " / " << c.delivered;
  }
}

TEST(ProctorRoomRules, Occupancy) {
  struct Case {
    bool in, online, submitted;
    const char* session;
    const char* seat;
    bool practical;
    const char* want;
  };
  // Submission wins over the rest, whether it comes from the flag or the seat status. For a
  // practical exam the check-in decides and being online does not: online without check-in is
  // "empty". Otherwise, in a running session, a checked-in candidate who is not online is
  // "offline" if the seat was "running", but still "checked_in" if it was "idle".
  const std::vector<Case> cases = {
      {true, true, true, "running", "running", false, "submitted"},
      {false, false, false, "running", "submitted", true, "submitted"},
      {true, false, false, "running", "idle", true, "testing"},
      {false, true, false, "running", "running", true, "empty"},
      {true, true, false, "pending", "idle", true, "checked_in"},
      {false, true, false, "pending", "idle", false, "waiting"},
      {true, false, false, "pending", "idle", false, "checked_in"},
      {false, false, false, "pending", "idle", false, "empty"},
      {false, true, false, "running", "idle", false, "testing"},
      {true, false, false, "running", "running", false, "offline"},
      {true, false, false, "running", "idle", false, "checked_in"},
      {false, true, false, "", "idle", false, "logged_in"},
      {true, false, false, "finished", "idle", false, "checked_in"},
      {false, false, false, "", "idle", false, "empty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeriveProctorOccupancy(c.in, c.online, c.submitted, c.session, c.seat, c.practical),
              c.want)
        << c.in << c.online << c.submitted << " " << c.session << " " << c.seat << " "
        << c.practical;
  }
}

TEST(ProctorRoomRules, RecordingStatusAndPhase) {
  using M = std::map<std::string, std::string>;
  // An active recording outranks a failed one, and a failed one outranks a completed one. Statuses
  // that fit none of these, such as "queued" with "x", give "partial", and both roles are still
  // returned.
  EXPECT_EQ(DeriveSeatRecordingStatus(M{}).status, "none");
  EXPECT_EQ(DeriveSeatRecordingStatus(M{{"top", "completed"}, {"side", "failed"}}).status,
            "failed");
  EXPECT_EQ(DeriveSeatRecordingStatus(M{{"top", "recording"}, {"side", "failed"}}).status,
            "recording");
  EXPECT_EQ(DeriveSeatRecordingStatus(M{{"top", "completed"}}).status, "completed");
  const SeatRecordingStatus partial =
      DeriveSeatRecordingStatus(M{{"top", "queued"}, {"side", "x"}});
  EXPECT_EQ(partial.status, "partial");
  EXPECT_EQ(partial.roles.size(), 2u);

  ExamSlot open;
  open.checkin_status = "open";
  ExamSlot closed;
  closed.checkin_status = "closed";
  ExamSlot not_open;
  not_open.checkin_status = "not_open";
  Session pending;
  pending.status = "pending";
  Session odd;
  odd.status = "paused";
  // A session status the phase knows outranks the slot's check-in. "paused" is not such a status,
  // so the slot decides; with no slot it gives "not_open", while "idle" needs both pointers to be
  // null.
  EXPECT_EQ(ProctorPhase(&open, &pending), "pending");
  EXPECT_EQ(ProctorPhase(&open, nullptr), "checkin_open");
  EXPECT_EQ(ProctorPhase(&closed, &odd), "checkin_closed");
  EXPECT_EQ(ProctorPhase(&not_open, nullptr), "not_open");
  EXPECT_EQ(ProctorPhase(nullptr, &odd), "not_open");
  EXPECT_EQ(ProctorPhase(nullptr, nullptr), "idle");
  EXPECT_EQ(ProctorPhaseLabel("idle"), "未开始");
  EXPECT_EQ(ProctorPhaseLabel("checkin_closed"), "已关签");
  // An unknown phase comes back unchanged as its own label.
  EXPECT_EQ(ProctorPhaseLabel("odd"), "odd");
}

TEST(ProctorRoomRules, SlotPick) {
  auto slot = [](int64_t id, int64_t group, int no, const char* session, const char* checkin,
                 bool pool = false) {
    ExamSlot s;
    s.id = id;
    s.exam_group_id = group;
    s.slot_no = no;
    s.session_status = session;
    s.checkin_status = checkin;
    s.venue_pool = pool;
    // A slot without a session status keeps an empty session ID; otherwise the ID is ten times the
    // slot's, so session 30 belongs to slot 3.
    if (*session) s.session_id = id * 10;
    return s;
  };
  const std::vector<ExamSlot> slots = {
      slot(1, 1, 1, "finished", "closed"), slot(2, 1, 3, "pending", "not_open"),
      slot(3, 1, 2, "pending", "not_open"), slot(4, 2, 4, "running", "open"),
      slot(5, 9, 5, "", "open", true)};
  EXPECT_EQ(PickActiveSlotForGroup(slots, 1)->id, 3);  // the lowest pending number
  EXPECT_EQ(PickActiveSlotForGroup(slots, 2)->id, 4);  // running first
  EXPECT_EQ(PickActiveSlotForGroup(slots, 7)->id, 5);  // only the venue pool's open check-in
  // A finished slot is still picked when the group has nothing else, but not for a different
  // group, as the next case shows.
  EXPECT_EQ(PickActiveSlotForGroup({slots[0]}, 1)->id, 1);
  EXPECT_EQ(PickActiveSlotForGroup({slots[0]}, 2), nullptr);
  EXPECT_EQ(PickSlotForGroup(slots, 1, 40, 0, 4), nullptr);  // mapped to another room's slot
  EXPECT_EQ(PickSlotForGroup(slots, 1, 20, 0, 2)->id, 2);
  EXPECT_EQ(PickSlotForGroup(slots, 1, 0, 1, 0)->id, 1);
  EXPECT_EQ(PickSlotForGroup(slots, 1, 0, 4, 0), nullptr);
  // With no mapped slot given, the session ID alone finds the slot that owns it.
  EXPECT_EQ(PickSlotForGroup(slots, 1, 30, 0, 0)->id, 3);
}

}  // namespace
}  // namespace orvella::repository
