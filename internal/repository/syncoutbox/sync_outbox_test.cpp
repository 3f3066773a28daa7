/*
 * Tests the outbox's writers and the learning push listing against a database table. Most checks
 * read the rows back with plain SQL, so what was stored is tested apart from the store's own
 * readers. Claims and completions are imitated by setting the status directly, which keeps these
 * tests independent of the lease functions.
 */
#include "internal/repository/syncoutbox/sync_outbox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The tests compare row counts and whole listings of sync_outbox, so each one relies on the table
// being empty when it starts.
class SyncOutboxStore : public testing::StoreSuite {
 protected:
  SyncOutboxStore() : StoreSuite({"sync_outbox"}) {}
};

TEST_F(SyncOutboxStore, EnqueueWritesAPendingRowDueAtOnce) {
  // Two different classes are used because a second request for class 12 would be merged into the
  // first row.
  EnqueueLearningXAPIPush(store(), 12, 3, 50);
  EnqueueLearningXAPIPush(store(), 13, std::nullopt, 0);
  pg::Result r = pool().Query(
      "SELECT event_type, payload_json::text, status, retry_count, next_retry_at <= now(),"
      " last_error IS NULL FROM sync_outbox ORDER BY id");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][0].as<std::string>(), "learning.xapi.push");
  // The exact text also fixes the key order, and the next line shows that semester_id is left out
  // entirely when none is given.
  EXPECT_EQ(r[0][1].as<std::string>(), R"({"org_class_id":12,"limit":50,"semester_id":3})");
  EXPECT_EQ(r[1][1].as<std::string>(), R"({"org_class_id":13,"limit":0})");
  for (const pg::Row& row : r) {
    EXPECT_EQ(row[2].as<std::string>(), "pending");
    EXPECT_EQ(row[3].as<int64_t>(), 0);
    EXPECT_TRUE(row[4].as<bool>());
    EXPECT_TRUE(row[5].as<bool>());
  }
}

// A class has one queued push: asked the same it stays, asked otherwise it becomes the push of
// the whole class; a push claimed or done leaves room for the next.
TEST_F(SyncOutboxStore, AClassHasOneQueuedPush) {
  // Joins status and payload into one string per row in ID order, so a single comparison checks
  // the number of rows, their order and both values.
  const auto payloads = [&] {
    std::vector<std::string> out;
    for (const pg::Row& row :
         pool().Query("SELECT status || ' ' || payload_json::text FROM sync_outbox ORDER BY id")) {
      out.push_back(row[0].as<std::string>());
    }
    return out;
  };
  EnqueueLearningXAPIPush(store(), 4, 7, 5);
  EnqueueLearningXAPIPush(store(), 4, 7, 5);
  EnqueueLearningXAPIPush(store(), 5, std::nullopt, 0);
  EXPECT_EQ(payloads(),
            (std::vector<std::string>{R"(pending {"org_class_id":4,"limit":5,"semester_id":7})",
                                      R"(pending {"org_class_id":5,"limit":0})"}));
  // Leaving out the semester is a different request, so the row widens to limit 0. The repeat of
  // the original request after it must not narrow the row again.
  EnqueueLearningXAPIPush(store(), 4, std::nullopt, 5);
  EnqueueLearningXAPIPush(store(), 4, 7, 5);
  EXPECT_EQ(payloads()[0], R"(pending {"org_class_id":4,"limit":0})");
  // Once its row is processing, class 4 has nothing pending to merge with, so the next request
  // adds a third row even though the payload is identical. The done row of class 5 leads to the
  // fourth in the same way.
  pool().Exec(
      "UPDATE sync_outbox SET status = 'processing' WHERE payload_json->>'org_class_id' = '4'");
  EnqueueLearningXAPIPush(store(), 4, std::nullopt, 0);
  pool().Exec("UPDATE sync_outbox SET status = 'done' WHERE payload_json->>'org_class_id' = '5'");
  EnqueueLearningXAPIPush(store(), 5, std::nullopt, 0);
  EXPECT_EQ(payloads(), (std::vector<std::string>{R"(processing {"org_class_id":4,"limit":0})",
                                                  R"(done {"org_class_id":5,"limit":0})",
                                                  R"(pending {"org_class_id":4,"limit":0})",
                                                  R"(pending {"org_class_id":5,"limit":0})"}));
}

TEST_F(SyncOutboxStore, EnqueueRefusesAPayloadThatIsNoObject) {
  // Covers JSON that is valid but not an object as well as text that does not parse, the empty
  // string included.
  for (const char* payload : {"[1]", "7", "not json", "", R"("text")"}) {
    EXPECT_THROW(EnqueueSyncOutbox(store(), "session.finished", payload), std::invalid_argument)
        << payload;
  }
  EXPECT_EQ(Count("sync_outbox"), 0);
}

TEST_F(SyncOutboxStore, ListingKeepsToLearningPushesNewestFirst) {
  // One queued push per class: 23 classes.
  for (int i = 0; i < 23; ++i) EnqueueLearningXAPIPush(store(), 1 + i, std::nullopt, i);
  // This row has the highest ID, so it would come first in every listing if the event type were
  // not filtered.
  EnqueueSyncOutbox(store(), "session.finished", R"({"session_id":9})");
  struct Case {
    int limit;
    size_t rows;
  };
  // The limits 0 and -1 fall back to 20, 5 cuts the list short, and 100 is more than the 23 rows
  // there are.
  for (const Case& c : {Case{0, 20}, Case{-1, 20}, Case{5, 5}, Case{100, 23}}) {
    const auto rows = ListLearningLRSOutbox(store(), c.limit);
    ASSERT_EQ(rows.size(), c.rows) << c.limit;
    // The newest push comes from the last loop pass, i = 22, hence class 23 with limit 22.
    EXPECT_EQ(rows.front().payload_json, R"({"org_class_id":23,"limit":22})") << c.limit;
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i - 1].id, rows[i].id);
    for (const auto& e : rows) EXPECT_EQ(e.event_type, kLearningXAPIPushEvent);
  }
  // last_error is null in a fresh row and has to arrive as an empty string.
  EXPECT_EQ(ListLearningLRSOutbox(store(), 1).front().last_error, "");
}

}  // namespace
}  // namespace orvella::repository
