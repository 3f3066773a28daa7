// Stock, stock moves, after-class rules and reservations with stock holds over HTTP on a school
// node.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Drives stock and reservations as a teacher through HTTP and reads the database directly just for
// row counts. NewItem and Reserve create rows and return the ids that Move, Review and Item then
// take. An item's `held` figure follows from its reservations: pending and approved ones add to
// it, while rejected ones and approved ones whose time is over do not. Stock itself changes
// through moves, not through reviews or a second save.
class GovStock : public ServerSuite {
 protected:
  // Starts each test from empty tables, so that exact list sizes and row counts hold. Holds and
  // moves are listed ahead of the reservations and items they point to.
  void SetUp() override {
    DeleteRows({"gov_reservation_holds", "gov_reservations", "gov_stock_moves", "gov_stock_items",
                "gov_after_class_rules"});
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns an id. If the save fails, reading the missing id as a number throws,
  // which ends the test after the status has been reported.
  static int64_t NewItem(const std::string& name, int64_t quantity, int64_t alert_below = 0) {
    HttpResult r = Post("/api/v1/gov/stock",
                        {{"name", name},
                         {"kind", "equipment"},
                         {"unit", "个"},
                         {"quantity", quantity},
                         {"alert_below", alert_below}},
                        teacher_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json()["id"].get<int64_t>();
  }
  // Finds one item by searching the whole stock list. An id that is not listed gives JSON null, so
  // a comparison on the result fails instead of matching by chance.
  static json Item(int64_t id) {
    HttpResult r = Get("/api/v1/gov/stock", teacher_);
    EXPECT_EQ(r.status, 200) << r.body;
    // Kept in a named value because the loop walks a part of it, which has to live until the loop
    // ends.
    const json list = r.Json();
    for (const json& it : list["items"]) {
      if (it["id"] == id) return it;
    }
    return nullptr;
  }
  // Checks no status itself, since callers send refused moves as well as accepted ones.
  static HttpResult Move(int64_t id, const json& body) {
    return Post("/api/v1/gov/stock/" + std::to_string(id) + "/move", body, teacher_);
  }
  // A pending reservation in 2030 holding `holds` ([[item, quantity], ...]); its id.
  static int64_t Reserve(const json& holds, const std::string& start = "2030-03-04T09:00:00Z",
                         const std::string& end = "2030-03-04T10:00:00Z") {
    // Starts as an explicit array: a default json value is null, so a reservation without holds
    // would send null in place of [].
    json hs = json::array();
    // Turns each pair into an object: [[7, 3], [7, 0]] becomes two holds on item 7 with quantities
    // 3 and 0. Repeated items and zero quantities are passed on as they are, for the server to
    // deal with.
    for (const json& h : holds) hs.push_back({{"item_id", h[0]}, {"quantity", h[1]}});
    HttpResult r = Post("/api/v1/gov/reservations",
                        {{"title", "酸碱滴定"},
                         {"lab_name", "化学一室"},
                         {"start_at", start},
                         {"end_at", end},
                         {"holds", hs}},
                        teacher_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json()["id"].get<int64_t>();
  }
  // Returns the raw reply, so that a test can check either an approval or the text of a refusal.
  static HttpResult Review(int64_t id, const json& body) {
    return Post("/api/v1/gov/reservations/" + std::to_string(id) + "/review", body, teacher_);
  }
};

TEST_F(GovStock, ItemsKeepTheirQuantityOnSaveAndListHazmatAsSent) {
  const int64_t id = NewItem("烧杯", 5);
  // Posting with an existing id updates that item. The sent quantity of 99 is ignored and the
  // stock stays at 5, the unknown kind "glass" falls back to "consumable", and the fields left out
  // are reset: the unit to "" and the alert level to 0.
  HttpResult again = Post("/api/v1/gov/stock",
                          {{"id", id},
                           {"name", "烧杯 250ml"},
                           {"kind", "glass"},
                           {"quantity", 99},
                           {"hazmat", {{"max_hold", "20"}}}},
                          teacher_);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.Json()["kind"], "consumable");
  const json item = Item(id);
  // Compares dumped text rather than values, which is stricter: 5 and 5.0 are equal as json but
  // dump differently. Key order does not matter here, because nlohmann::json sorts object keys on
  // both sides.
  EXPECT_EQ(item.dump(), json({{"id", id},
                               {"name", "烧杯 250ml"},
                               {"kind", "consumable"},
                               {"unit", ""},
                               {"quantity", 5},
                               {"alert_below", 0},
                               {"hazmat", {{"max_hold", "20"}}},
                               {"held", 0}})
                             .dump());
  // An item saved without hazmat facts reads back as an empty object, not as null or a missing
  // key.
  EXPECT_EQ(Item(NewItem("试管", 1))["hazmat"], json::object());
  // The facts keep the order they were sent in.
  HttpResult ordered =
      SendRaw("POST", "/api/v1/gov/stock",
              R"({"name":"硝酸","kind":"hazmat","hazmat":{"un":"2031","max_hold":3}})",
              "application/json", teacher_);
  ASSERT_EQ(ordered.status, 200) << ordered.body;
  // Both the request and this check use raw text. Built or parsed as json, the keys would be
  // sorted and "max_hold" would come before "un", so a change of order would go unseen.
  EXPECT_NE(Get("/api/v1/gov/stock", teacher_).body.find(R"("hazmat":{"un":"2031","max_hold":3})"),
            std::string::npos);

  // A save under an id that no item has fails; it does not create an item with that id.
  HttpResult unknown = Post("/api/v1/gov/stock", {{"id", id + 1000}, {"name", "x"}}, teacher_);
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(Err(unknown), "保存失败");
  // A name made of spaces counts as missing.
  HttpResult blank = Post("/api/v1/gov/stock", {{"name", "  "}}, teacher_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(Err(blank), "请填写物资名称");
}

TEST_F(GovStock, MovesBookOnlyExactDirectionsAndNeverGoBelowZero) {
  const int64_t id = NewItem("酒精灯", 5);
  struct Case {
    json body;
    int status;
    const char* error;
    int64_t after;
  };
  // The rows run in order on one item, and `after` is its stock once the row is done. The five
  // refusals leave 5, taking out exactly 5 is allowed and leaves 0, and 3 coming in gives 3.
  // Reordering the rows changes the expected figures. Directions are case-sensitive, and a zero or
  // negative quantity is refused with the same text as taking out too much.
  const Case cases[] = {
      {{{"direction", "OUT"}, {"quantity", 1}}, 400, "请填写数量", 5},
      {{{"quantity", 1}}, 400, "请填写数量", 5},
      {{{"direction", "out"}, {"quantity", 6}}, 400, "出库数量超过库存", 5},
      {{{"direction", "in"}, {"quantity", 0}}, 400, "出库数量超过库存", 5},
      {{{"direction", "out"}, {"quantity", -1}}, 400, "出库数量超过库存", 5},
      {{{"direction", "out"}, {"quantity", 5}, {"note", "领用"}}, 200, "", 0},
      {{{"direction", "in"}, {"quantity", 3}}, 200, "", 3},
  };
  for (const Case& c : cases) {
    HttpResult r = Move(id, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    // The accepted rows carry an empty error as a filler, so the text is compared for refusals
    // alone.
    if (c.status != 200) {
      EXPECT_EQ(Err(r), c.error) << c.body.dump();
    }
    EXPECT_EQ(Item(id)["quantity"], c.after) << c.body.dump();
  }
  // Just the two accepted moves are on record; a refused move leaves no row behind.
  EXPECT_EQ(
      Db().QueryRow("SELECT count(*) FROM gov_stock_moves WHERE item_id = $1", id)[0].as<int64_t>(),
      2);
  // Direction and quantity are valid here, so the failure comes from the unknown item, and it has
  // its own status and text.
  HttpResult unknown = Move(id + 1000, {{"direction", "in"}, {"quantity", 1}});
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(Err(unknown), "出入库失败");
}

TEST_F(GovStock, AfterClassReservationsFollowTheRulesAtTheSentOffset) {
  // Opens Mondays from 16:00 to 18:00, which the cases below are measured against. The rule is
  // sent without "enabled" and comes back switched on.
  HttpResult rule =
      Post("/api/v1/gov/rules", {{"weekday", 1}, {"start_time", "16:00"}, {"end_time", "18:00"}},
           teacher_);
  ASSERT_EQ(rule.status, 200) << rule.body;
  EXPECT_EQ(rule.Json()["enabled"], true);
  // A rule needs both ends of its window; one without an end time is refused.
  HttpResult no_time =
      Post("/api/v1/gov/rules", {{"weekday", 1}, {"start_time", "16:00"}}, teacher_);
  EXPECT_EQ(no_time.status, 400);
  EXPECT_EQ(Err(no_time), "请填写课后时段");

  struct Case {
    const char* start;
    bool after_class;
    bool admitted;
  };
  // Weekday and clock time are read as written in the sent text, without converting the offset. So
  // 08:30Z is tested as Monday 08:30 and misses the 16:00 to 18:00 window, although it is the same
  // instant as 16:30+08:00.
  const Case cases[] = {
      {"2030-03-04T16:00:00+08:00", true, true},   // Monday, the window's start
      {"2030-03-04T18:00:00+08:00", true, true},   // its end, included
      {"2030-03-04T18:01:00+08:00", true, false},  // a minute late
      {"2030-03-05T17:00:00+08:00", true, false},  // Tuesday
      {"2030-03-04T08:30:00Z", true, false},       // 16:30 in +08:00, but sent in UTC
      {"2030-03-04T16:30:00-06:00", true, true},   // Monday at its own offset, Tuesday in UTC
      {"2030-03-05T17:00:00+08:00", false, true},  // not after class: no rule asked
  };
  for (const Case& c : cases) {
    // The end lies on Wednesday at 20:00 in each case, outside the window, and yet some are
    // admitted: the start alone is held against the rule.
    HttpResult r = Post("/api/v1/gov/reservations",
                        {{"title", "课后兴趣"},
                         {"lab_name", "物理室"},
                         {"start_at", c.start},
                         {"end_at", "2030-03-06T20:00:00+08:00"},
                         {"after_class", c.after_class}},
                        teacher_);
    if (c.admitted) {
      EXPECT_EQ(r.status, 200) << c.start << " " << r.body;
      // The reply to the creation repeats the start with its own offset, unlike the list read
      // further down, which gives it in UTC.
      EXPECT_EQ(r.Json()["start_at"], c.start);
      EXPECT_EQ(r.Json()["status"], "pending");
    } else {
      EXPECT_EQ(r.status, 400) << c.start;
      EXPECT_EQ(Err(r), "不在课后预约规则允许的时段") << c.start;
    }
  }
  // The first body has a start without seconds or offset, the second a blank title. Both get the
  // same general refusal.
  for (const json& bad :
       {json{{"title", "x"}, {"start_at", "2030-03-04 16:00"}, {"end_at", "2030-03-04T17:00:00Z"}},
        json{{"title", " "},
             {"start_at", "2030-03-04T16:00:00Z"},
             {"end_at", "2030-03-04T17:00:00Z"}}}) {
    HttpResult r = Post("/api/v1/gov/reservations", bad, teacher_);
    EXPECT_EQ(r.status, 400) << bad.dump();
    EXPECT_EQ(Err(r), "请填写预约");
  }
  // Latest start first.
  json list = Get("/api/v1/gov/reservations", teacher_).Json()["items"];
  // Four of the seven cases were admitted; the refused ones and the two bad bodies stored nothing.
  // In UTC the latest start, 17:00+08:00 on the 5th, reads 09:00Z, and the earliest, 16:00+08:00
  // on the 4th, reads 08:00Z.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["start_at"], "2030-03-05T09:00:00Z");
  EXPECT_EQ(list[3]["start_at"], "2030-03-04T08:00:00Z");
}

TEST_F(GovStock, ApprovalsAreBoundedByTheStockLessWhatOthersHold) {
  const int64_t item = NewItem("浓硫酸", 5);
  const int64_t a = Reserve(json::array({{item, 3}, {item, 0}}));
  const int64_t b = Reserve(json::array({{item, 3}}));
  EXPECT_EQ(
      Db().QueryRow("SELECT count(*) FROM gov_reservation_holds WHERE reservation_id = $1", a)[0]
          .as<int64_t>(),
      1);  // the hold of 0 is dropped
  // Two pending reservations of 3 hold 6 of a stock of 5. Creating a reservation is therefore not
  // bounded by what others hold; that test comes with the approval.
  EXPECT_EQ(Item(item)["held"], 6);
  EXPECT_EQ(Item(item)["quantity"], 5);

  // None of these bodies may change the reservation, because the approval that follows needs it to
  // be still pending.
  for (const json& bad : {json::object(), json{{"status", "Approved"}}, json{{"status", "ok"}}}) {
    HttpResult r = Review(a, bad);
    EXPECT_EQ(r.status, 400) << bad.dump();
    EXPECT_EQ(Err(r), "请填写审核结果") << bad.dump();
  }
  // The status is trimmed but its case is not folded. The approval passes although b is pending
  // with 3: had b counted, just 5 - 3 = 2 would be left for a's 3. Pending holds of others do not
  // block an approval.
  EXPECT_EQ(Review(a, {{"status", " approved "}, {"note", "同意"}}).status, 200);
  // Now a's approved 3 leave 2, too few for b's 3. The refusal leaves b pending, which is why it
  // can still be rejected next.
  HttpResult over = Review(b, {{"status", "approved"}});
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(Err(over), "预占数量超过可用库存");
  EXPECT_EQ(Review(b, {{"status", "rejected"}}).status, 200);
  EXPECT_EQ(Item(item)["held"], 3);
  HttpResult again = Review(a, {{"status", "approved"}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(Err(again), "只能审核待处理的预约");
  // An unknown reservation gets the same text as one that has already been reviewed.
  EXPECT_EQ(Err(Review(a + 1000, {{"status", "rejected"}})), "只能审核待处理的预约");

  // Two holds on one item are tested together: 2 + 2 do not fit in the 2 left.
  const int64_t c = Reserve(json::array({{item, 2}, {item, 2}}));
  EXPECT_EQ(Err(Review(c, {{"status", "approved"}})), "预占数量超过可用库存");
  // A hold on an unknown item holds more than its stock (none) and keeps nothing, beside a hold
  // that fits too.
  const int64_t before = Db().QueryRow("SELECT count(*) FROM gov_reservations")[0].as<int64_t>();
  // The three bodies are an unknown item, a fitting hold beside an unknown item, and a hold that
  // names no item. The row count taken before must still be the same afterwards, so a refusal may
  // not leave a reservation without its holds.
  for (const json& holds :
       {json{{{"item_id", item + 1000}, {"quantity", 1}}},
        json{{{"item_id", item}, {"quantity", 1}}, {{"item_id", item + 1000}, {"quantity", 1}}},
        json{{{"quantity", 1}}}}) {
    HttpResult ghost = Post("/api/v1/gov/reservations",
                            {{"title", "x"},
                             {"start_at", "2030-03-04T09:00:00Z"},
                             {"end_at", "2030-03-04T10:00:00Z"},
                             {"holds", holds}},
                            teacher_);
    EXPECT_EQ(ghost.status, 400) << holds.dump();
    EXPECT_EQ(Err(ghost), "预占数量超过可用库存") << holds.dump();
  }
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM gov_reservations")[0].as<int64_t>(), before);
  // A reservation without holds passes.
  EXPECT_EQ(Review(Reserve(json::array()), {{"status", "approved"}}).status, 200);
}

TEST_F(GovStock, EndedReservationsGiveTheirStockBack) {
  const int64_t item = NewItem("天平", 4);
  // Takes the whole stock of 4, in 2020. Once approved it counts as ended, so `held` is 0 and the
  // next reservation can be approved for the full 4 again.
  const int64_t past =
      Reserve(json::array({{item, 4}}), "2020-01-06T09:00:00Z", "2020-01-06T10:00:00Z");
  ASSERT_EQ(Review(past, {{"status", "approved"}}).status, 200);
  EXPECT_EQ(Item(item)["held"], 0);
  const int64_t next = Reserve(json::array({{item, 4}}));
  EXPECT_EQ(Item(item)["held"], 4);
  EXPECT_EQ(Review(next, {{"status", "approved"}}).status, 200);
}

TEST_F(GovStock, OfTwoConcurrentApprovalsOverOneItemExactlyOneWins) {
  // A race shows up in some interleavings and not in others, hence several rounds, each with a
  // fresh item. Since 3 + 3 is more than 5, whichever approval comes first must shut out the
  // other.
  for (int round = 0; round < 5; ++round) {
    const int64_t item = NewItem("量筒", 5);
    const int64_t a = Reserve(json::array({{item, 3}}));
    const int64_t b = Reserve(json::array({{item, 3}}));
    // std::launch::async gives each review its own thread. With the default policy a review could
    // be put off until get(), and the two would then run one after the other.
    auto first = std::async(std::launch::async, [&] {
      return Review(a, {{"status", "approved"}});
    });
    auto second = std::async(std::launch::async, [&] {
      return Review(b, {{"status", "approved"}});
    });
    HttpResult ra = first.get();
    HttpResult rb = second.get();
    // Adds the two outcomes as 0 or 1, so that both passing and both failing are reported.
    EXPECT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.body << " " << rb.body;
    const HttpResult& lost = ra.status == 200 ? rb : ra;
    EXPECT_EQ(lost.status, 400);
    EXPECT_EQ(Err(lost), "预占数量超过可用库存");
  }
}

}  // namespace
}  // namespace orvella::testing
