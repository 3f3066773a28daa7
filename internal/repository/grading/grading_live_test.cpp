/*
 * Checks the name SlotSeatCandidateName gives for seats of slot 7, from one fixed listing built in
 * memory, with no store involved.
 */
#include "internal/repository/grading/grading_live.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/examplanning/exam_candidate.h"

namespace orvella::repository {
namespace {

ExamCandidateRecord Cand(std::optional<int64_t> slot, const std::string& seat,
                         const std::string& name) {
  ExamCandidateRecord c;
  c.exam_slot_id = slot;
  c.seat_no = seat;
  c.name = name;
  return c;
}

TEST(LiveSeatCandidate, TheSlotsOwnOrUnplannedCandidateSitsAtTheSeat) {
  const std::vector<ExamCandidateRecord> listing = {
      Cand(7, "01", "本场甲"),
      Cand(8, "02", "别场乙"),
      Cand(std::nullopt, "03", "未排场丙"),
      Cand(7, "04", "本场丁"),
      Cand(std::nullopt, "04", "未排场戊"),  // later in the listing: wins
      Cand(7, "05", ""),                     // a nameless row is nobody
      Cand(7, "", "无座位"),
  };
  struct Case {
    const char* seat;
    const char* want;
  };
  // Seat "04" has two fitting rows, and the unplanned one wins only by standing later, so the
  // order of the listing matters here. "1" finds nobody although "01" is taken, and "" finds
  // nobody despite the candidate without a seat.
  for (const Case& c : {Case{"01", "本场甲"}, Case{"02", ""}, Case{"03", "未排场丙"},
                        Case{"04", "未排场戊"}, Case{"05", ""}, Case{"1", ""}, Case{"", ""}}) {
    EXPECT_EQ(SlotSeatCandidateName(listing, 7, c.seat), c.want) << "seat " << c.seat;
  }
}

}  // namespace
}  // namespace orvella::repository
