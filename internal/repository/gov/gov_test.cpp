/*
 * Runs reservations and approvals against a database-backed store and checks that a refused change
 * leaves the stored rows as they were. The fixture's helpers create the stock item and child rows
 * that the tests refer to by id. Each test then makes its calls in sequence, reading the rows back
 * between them, so later expectations depend on the earlier steps.
 */
#include "internal/repository/gov/gov.h"

#include <gtest/gtest.h>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class GovStore : public testing::StoreSuite {
 protected:
  GovStore()
      : StoreSuite({"gov_reservation_holds", "gov_reservations", "gov_stock_moves",
                    "gov_stock_items", "gov_approvals", "registered_schools"}) {}

  int64_t Item(int64_t quantity) {
    // The id is left at 0, which makes the save an insert; an update would not store the quantity.
    return SaveGovStockItem(store(), {.name = "烧杯", .kind = "equipment", .quantity = quantity})
        .id;
  }
  // The code serves as the name too.
  int64_t Child(const std::string& code) {
    return pool()
        .QueryRow("INSERT INTO registered_schools (school_code, name) VALUES ($1, $1) RETURNING id",
                  code)[0]
        .as<int64_t>();
  }
};

TEST_F(GovStore, AHoldOnAnItemThatIsGoneFailsTheApprovalAsAConflict) {
  const int64_t item = Item(5);
  // The end lies 25 hours ahead, so the reservation is still live when it is reviewed.
  const GovReservation r =
      CreateGovReservation(store(), {{item, 1}}, std::nullopt,
                           {.title = "r",
                            .start_at = std::chrono::system_clock::now() + std::chrono::hours(24),
                            .end_at = std::chrono::system_clock::now() + std::chrono::hours(25)});
  // A hold whose item no longer exists (the schema would not let one be written otherwise).
  pool().WithTx([&](pg::Work& tx) {
    // In the replica role Postgres does not fire ordinary triggers, foreign key checks among them,
    // so the next INSERT can name a missing item. LOCAL ends the setting with this transaction,
    // which is why both statements share one.
    pg::Exec(tx, "SET LOCAL session_replication_role = replica");
    pg::Exec(tx,
             "INSERT INTO gov_reservation_holds (reservation_id, item_id, quantity)"
             " VALUES ($1, $2, 1)",
             r.id, item + 1000);
  });
  // The first hold takes 1 of 5 and would fit, so the conflict must come from the missing item.
  EXPECT_THROW(ReviewGovReservation(store(), r.id, "approved", ""), GovConflict);
  std::vector<GovHold> holds;
  // This call also fills `holds`, so it has to run before the size check. The two are the hold
  // made with the reservation and the one inserted by hand.
  EXPECT_EQ(GetGovReservation(store(), r.id, &holds).status, "pending");
  EXPECT_EQ(holds.size(), 2u);
}

TEST_F(GovStore, AChildsCopyIsReplacedOnlyByThatChildWhilePending) {
  const int64_t a = Child("A01");
  const int64_t b = Child("B01");
  UpsertGovApprovalFromChild(store(), a,
                             {.kind = "hazmat",
                              .title = "第一版",
                              .escalate_level = "city",
                              .origin_code = "S9",
                              .origin_id = 4});
  // Another child naming the same origin changes nothing.
  UpsertGovApprovalFromChild(store(), b,
                             {.kind = "hazmat",
                              .title = "冒名",
                              .escalate_level = "city",
                              .origin_code = "S9",
                              .origin_id = 4});
  // One row shows that the second child's call neither inserted a copy nor took over the first.
  std::vector<GovApproval> all = ListGovApprovals(store());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].title, "第一版");
  EXPECT_EQ(all[0].child_id, a);
  UpsertGovApprovalFromChild(store(), a,
                             {.kind = "hazmat",
                              .title = "第二版",
                              .escalate_level = "city",
                              .origin_code = "S9",
                              .origin_id = 4});
  EXPECT_EQ(ListGovApprovals(store())[0].title, "第二版");
  // The id read before the second version still serves, since a replacement updates the row in
  // place.
  DecideGovApproval(store(), all[0].id, "approved", "");
  UpsertGovApprovalFromChild(store(), a,
                             {.kind = "hazmat",
                              .title = "第三版",
                              .escalate_level = "city",
                              .origin_code = "S9",
                              .origin_id = 4});
  // The third version was sent after the decision, so the title stays at the second.
  EXPECT_EQ(ListGovApprovals(store())[0].title, "第二版");
  // Both ways to decide again are tried: by id it throws, by origin it answers false.
  EXPECT_THROW(DecideGovApproval(store(), all[0].id, "rejected", ""), NotFound);
  EXPECT_FALSE(ApplyGovDecision(store(), "S9", 4, "rejected", ""));
}

}  // namespace
}  // namespace orvella::repository
