#include "internal/services/exams/paper/seat_paper_cache.h"

#include <gtest/gtest.h>

#include <chrono>

#include "internal/repository/sessions/session.h"
#include "internal/services/exams/paper/seat_paper.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "platform/web/json_writer.h"
#include "tests/harness/suites.h"

namespace orvella::exampaper {
namespace {

using nlohmann::ordered_json;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

SeatPaperKey Key(std::string version, int64_t seat = 1) {
  return {.bank_id = 7, .session_id = 3, .seat_id = seat, .version = std::move(version)};
}

TEST(SeatPaperCache, HitsOnlyItsOwnVersionWhileItsLinksAreFresh) {
  SeatPaperCache cache(8, 1 << 20);
  const auto t0 = Clock::now();
  cache.Put(Key("v1"), {ordered_json{{"question_items", 1}}, "1"}, 100, t0 + seconds(10), t0);
  auto hit = cache.Find(Key("v1"), t0 + seconds(9));
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->keys["question_items"], 1);
  // Another practice start, another version: dropped.
  SeatPaperKey other = Key("v1");
  other.practice_started = "2026-01-01T00:00:00Z";
  EXPECT_EQ(cache.Find(other, t0), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  cache.Put(Key("v1"), {}, 100, t0 + seconds(10), t0);
  EXPECT_EQ(cache.Find(Key("v2"), t0), nullptr);
  EXPECT_EQ(cache.Find(Key("v1"), t0), nullptr);
  // Links due for signing anew: not used, and a block already due is not stored.
  cache.Put(Key("v1"), {}, 100, t0 + seconds(10), t0);
  EXPECT_EQ(cache.Find(Key("v1"), t0 + seconds(10)), nullptr);
  cache.Put(Key("v1"), {}, 100, t0, t0);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(SeatPaperCache, BoundedInEntriesAndBytesLeastRecentlyUsedFirst) {
  SeatPaperCache cache(2, 1000);
  const auto t0 = Clock::now();
  const auto until = t0 + seconds(60);
  cache.Put(Key("v", 1), {}, 100, until, t0);
  cache.Put(Key("v", 2), {}, 100, until, t0);
  ASSERT_NE(cache.Find(Key("v", 1), t0), nullptr);  // seat 2 is now the oldest
  cache.Put(Key("v", 3), {}, 100, until, t0);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.Find(Key("v", 2), t0), nullptr);
  EXPECT_NE(cache.Find(Key("v", 1), t0), nullptr);
  // Bytes: 100 + 100 + 900 pass 1000, so the least recently used goes.
  SeatPaperCache small(10, 1000);
  small.Put(Key("v", 1), {}, 100, until, t0);
  small.Put(Key("v", 2), {}, 100, until, t0);
  small.Put(Key("v", 3), {}, 900, until, t0);
  EXPECT_EQ(small.size(), 2u);
  EXPECT_EQ(small.bytes(), 1000u);
  EXPECT_EQ(small.Find(Key("v", 1), t0), nullptr);
  EXPECT_NE(small.Find(Key("v", 2), t0), nullptr);
  small.Put(Key("v", 4), {}, 1001, until, t0);  // larger than the whole bound: not stored
  EXPECT_EQ(small.Find(Key("v", 4), t0), nullptr);
  EXPECT_EQ(small.size(), 2u);
}

// An object store never reached: the bodies here hold no stored pictures to sign.
const s3::Client& NoStore() {
  static const s3::Client client(s3::Config{.endpoint = "127.0.0.1:1"});
  return client;
}

// Question media whose links are fresh for 100 s on a test clock; counts bodies.
class CountingMedia : public questionbankmedia::Service {
 public:
  CountingMedia() : Service(NoStore(), nullptr) {}
  void EnrichBody(questionbankmedia::Body& body, Clock::time_point& fresh_until) const override {
    ++bodies;
    fresh_until = std::min(fresh_until, now + seconds(100));
    Service::EnrichBody(body);
  }
  Clock::time_point Now() const override { return now; }
  mutable int bodies = 0;
  Clock::time_point now = Clock::now();
};

class NoPool : public PoolDraw {
 public:
  std::vector<repository::QuestionBankItem> Draw(const repository::QuestionBank&,
                                                 int64_t) override {
    return {};
  }
};

class SeatPaperCached : public testing::StoreSuite {
 protected:
  SeatPaperCached()
      : StoreSuite({"session_exam_answers", "sessions", "seats", "labs", "question_bank_items",
                    "question_bank_equipment", "lab_equipment", "question_banks"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    const int64_t lab = Id("INSERT INTO labs (name) VALUES ('R') RETURNING id");
    session_.id = Id("INSERT INTO sessions (lab_id, session_type, status) VALUES (" +
                     std::to_string(lab) + ", 'lesson', 'running') RETURNING id");
    row_.seat_id = Id("INSERT INTO seats (lab_id, seat_no) VALUES (" + std::to_string(lab) +
                      ", '01') RETURNING id");
    row_.device_id = "dev-1";
    bank_ = Id("INSERT INTO question_banks (name, status) VALUES ('卷', 'enabled') RETURNING id");
    for (int i = 1; i <= 3; ++i) {
      pool().Exec(
          "INSERT INTO question_bank_items (bank_id, title, sort_order) VALUES ($1, $2, $3)", bank_,
          "题" + std::to_string(i), i);
    }
  }
  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  // One poll's block, and whether it was rendered anew.
  std::pair<ordered_json, bool> Poll() {
    const int before = media_.bodies;
    ordered_json out = ordered_json::object();
    AttachSeatPaper({.store = store(), .media = media_, .pool_draw = pool_draw_, .cache = &cache_},
                    out, bank_, &session_, &row_);
    return {out, media_.bodies != before};
  }
  // One poll's reply text as the terminal's session writes it: the kept items spliced in.
  std::pair<std::string, bool> SplicedPoll() {
    const int before = media_.bodies;
    ordered_json out = ordered_json::object();
    std::shared_ptr<const SeatPaperBlock> items;
    AttachSeatPaper({.store = store(), .media = media_, .pool_draw = pool_draw_, .cache = &cache_},
                    out, bank_, &session_, &row_, &items);
    std::string reply = web::DumpJSON(out);
    if (items != nullptr) {
      EXPECT_TRUE(SpliceItems(reply, *items));
    }
    return {reply, media_.bodies != before};
  }
  CountingMedia media_;
  NoPool pool_draw_;
  SeatPaperCache cache_{16, 1 << 20};
  repository::Session session_;
  repository::SessionDevice row_;
  int64_t bank_ = 0;
};

TEST_F(SeatPaperCached, ReusedUntilWhatItShowsChanges) {
  const auto first = Poll();  // delivers and stores: not kept
  ASSERT_TRUE(first.second);
  ASSERT_EQ(first.first["question_items"].size(), 3u);
  auto p = Poll();
  EXPECT_TRUE(p.second);
  EXPECT_EQ(p.first.dump(), first.first.dump());
  p = Poll();
  EXPECT_FALSE(p.second);
  EXPECT_EQ(p.first.dump(), first.first.dump());

  // The paper's row.
  pool().Exec("UPDATE question_banks SET name = '新卷' WHERE id = $1", bank_);
  p = Poll();
  EXPECT_TRUE(p.second);
  EXPECT_EQ(p.first["question_bank"]["name"], "新卷");
  EXPECT_FALSE(Poll().second);
  // Its items (the total score).
  pool().Exec(
      "UPDATE question_bank_items SET scoring_points = '[{\"max_score\": 5}]'"
      " WHERE bank_id = $1 AND sort_order = 1",
      bank_);
  p = Poll();
  EXPECT_TRUE(p.second);
  EXPECT_EQ(p.first["question_bank"]["total_score"], 5);
  EXPECT_FALSE(Poll().second);
  // Its equipment, and the equipment's own row.
  const int64_t eq = Id("INSERT INTO lab_equipment (name) VALUES ('烧杯') RETURNING id");
  pool().Exec("INSERT INTO question_bank_equipment (bank_id, equipment_id) VALUES ($1, $2)", bank_,
              eq);
  p = Poll();
  EXPECT_TRUE(p.second);
  ASSERT_EQ(p.first["question_bank_equipment"].size(), 1u);
  EXPECT_FALSE(Poll().second);
  pool().Exec("UPDATE lab_equipment SET name = '量筒' WHERE id = $1", eq);
  p = Poll();
  EXPECT_TRUE(p.second);
  EXPECT_NE(p.first["question_bank_equipment"].dump().find("量筒"), std::string::npos);
  // The seat's stored delivery.
  pool().Exec(
      "UPDATE session_exam_answers SET delivered_items_json ="
      " '[{\"id\": 99, \"title\": \"换\"}]'");
  p = Poll();
  EXPECT_TRUE(p.second);
  ASSERT_EQ(p.first["question_items"].size(), 1u);
  EXPECT_EQ(p.first["question_items"][0]["title"], "换");
  EXPECT_FALSE(Poll().second);
  // The session's practice start.
  session_.classroom_practice_started_at = std::chrono::system_clock::now();
  p = Poll();
  EXPECT_TRUE(p.second);
  EXPECT_TRUE(p.first.contains("classroom_practice_started_at"));
  EXPECT_FALSE(Poll().second);
  // Another seat has its own block.
  const auto seat = row_.seat_id;
  row_.seat_id = 0;
  EXPECT_TRUE(Poll().second);
  EXPECT_TRUE(Poll().second);  // no stored delivery without a seat: never kept
  row_.seat_id = seat;
  EXPECT_FALSE(Poll().second);
  // Links due for signing anew.
  media_.now += seconds(100);
  EXPECT_TRUE(Poll().second);
  EXPECT_FALSE(Poll().second);
}

// The reply that stores a block and the replies that reuse it carry the very text of a reply
// written from the rendered tree.
TEST_F(SeatPaperCached, SplicedRepliesEqualTheRenderedOne) {
  Poll();  // delivers and stores
  ordered_json plain = ordered_json::object();
  AttachSeatPaper({.store = store(), .media = media_, .pool_draw = pool_draw_}, plain, bank_,
                  &session_, &row_);
  const std::string rendered = web::DumpJSON(plain);
  const auto stored = SplicedPoll();  // reads the stored delivery and keeps the block
  EXPECT_TRUE(stored.second);
  EXPECT_EQ(stored.first, rendered);
  const auto reused = SplicedPoll();
  EXPECT_FALSE(reused.second);
  EXPECT_EQ(reused.first, rendered);
  EXPECT_EQ(reused.first.find(SplicedItemsMark()), std::string::npos);
}

}  // namespace
}  // namespace orvella::exampaper
