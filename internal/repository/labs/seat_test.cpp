#include "internal/repository/labs/seat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/labs/lab.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class SeatStore : public testing::StoreSuite {
 protected:
  SeatStore() : StoreSuite({"client_devices", "seats", "labs"}) {}

  static int64_t AddLab(const std::string& name) {
    return CreateLab(store(), {name, "", "lab", "", ""}).id;
  }
  // A seat stored with its number exactly as given (as older rows may be).
  static int64_t RawSeat(int64_t lab, const std::string& no, const std::string& sn = "") {
    return pool()
        .QueryRow("INSERT INTO seats (lab_id, seat_no, device_sn) VALUES ($1, $2, $3) RETURNING id",
                  lab, no, sn)[0]
        .as<int64_t>();
  }
  // A terminal on a seat; `seen` is the age of its last contact in seconds, or < 0 for none.
  static void AddDevice(const std::string& device_id, int64_t seat, const std::string& status,
                        int seen, const std::string& hardware = "") {
    pool().Exec(
        "INSERT INTO client_devices (device_id, device_name, seat_id, status, last_seen_at,"
        " hardware_status_json)"
        " VALUES ($1, $1 || '-name', $2, $3,"
        " CASE WHEN $4::int >= 0 THEN now() - make_interval(secs => $4::int) END,"
        " NULLIF($5, '')::json)",
        device_id, seat, status, seen, hardware);
  }
  static std::vector<std::string> Numbers(const std::vector<Seat>& seats) {
    std::vector<std::string> out;
    for (const Seat& s : seats) out.push_back(s.seat_no);
    return out;
  }
};

TEST_F(SeatStore, ListsInTextOrderOfNumbers) {
  const int64_t a = AddLab("A"), b = AddLab("B");
  for (const char* no : {"11", "100", "2", "10", "A1"}) UpsertSeat(store(), a, no, "", "");
  UpsertSeat(store(), b, "1", "", "");
  EXPECT_EQ(Numbers(ListSeatsByLab(store(), a)),
            (std::vector<std::string>{"02", "10", "100", "11", "A1"}));
  EXPECT_TRUE(ListSeatsByLab(store(), 999999).empty());
}

TEST_F(SeatStore, UpsertCreatesNewNumbersAndRewritesKnownOnes) {
  const int64_t a = AddLab("A");
  SeatUpsert first = UpsertSeat(store(), a, " 7 ", "SN-1", "窗边");
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.seat.seat_no, "07");
  EXPECT_EQ(first.seat.device_sn, "SN-1");
  EXPECT_EQ(first.seat.remark, "窗边");
  EXPECT_FALSE(first.seat.layout_row.has_value());

  // "7" again: the same seat; an empty remark keeps the stored one, an empty serial is written.
  SeatUpsert again = UpsertSeat(store(), a, "7", "", "");
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.seat.id, first.seat.id);
  EXPECT_EQ(again.seat.remark, "窗边");
  EXPECT_EQ(again.seat.device_sn, "");
  SeatUpsert remark = UpsertSeat(store(), a, "007", "SN-2", "门口");
  EXPECT_FALSE(remark.created);
  EXPECT_EQ(remark.seat.remark, "门口");
  EXPECT_EQ(remark.seat.device_sn, "SN-2");
  EXPECT_EQ(Count("seats"), 1);

  // A legacy "7" takes the normalised number when it is created again.
  const int64_t legacy = RawSeat(a, "8");
  SeatUpsert l = UpsertSeat(store(), a, "08", "", "");
  EXPECT_FALSE(l.created);
  EXPECT_EQ(l.seat.id, legacy);
  EXPECT_EQ(l.seat.seat_no, "08");

  // A serial another seat has is refused by the database.
  try {
    UpsertSeat(store(), a, "9", "SN-2", "");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_TRUE(pg::IsUniqueViolation(e)) << e.what();
  }
  EXPECT_EQ(Count("seats"), 2);
}

TEST_F(SeatStore, FindsASeatByNumberExactlyFirstThenByValue) {
  const int64_t a = AddLab("A"), b = AddLab("B");
  const int64_t legacy7 = RawSeat(a, "7");
  const int64_t padded7 = RawSeat(a, "07");
  const int64_t one = RawSeat(a, "001");
  const int64_t ones = RawSeat(a, "0001");
  const int64_t letters = RawSeat(a, "A1");
  const int64_t dash = RawSeat(a, "1-2");
  RawSeat(b, "05");
  ASSERT_LT(one, ones);

  const struct {
    const char* no;
    int64_t want;  // 0: not found
  } cases[] = {
      {"7", padded7},                                 // normalised to "07", which exists exactly
      {" 07 ", padded7}, {"1", one},                  // by value, the lowest ID of "001" and "0001"
      {"01", one},       {"A1", letters}, {"a1", 0},  // letters compare exactly
      {"1-2", dash},                                  // not a number: exact match only
      {"5", 0},                                       // another room's seat
      {"2", 0},          {"", 0},
  };
  for (const auto& c : cases) {
    if (c.want == 0) {
      EXPECT_THROW(FindSeatByLabAndSeatNo(store(), a, c.no), NotFound) << c.no;
    } else {
      EXPECT_EQ(FindSeatByLabAndSeatNo(store(), a, c.no).id, c.want) << c.no;
    }
  }
  // Only a legacy "7": found by value.
  pool().Exec("DELETE FROM seats WHERE id = $1", padded7);
  EXPECT_EQ(FindSeatByLabAndSeatNo(store(), a, "7").id, legacy7);
  EXPECT_THROW(FindSeatByLabAndSeatNo(store(), 999999, "7"), NotFound);
}

TEST_F(SeatStore, FindsASeatBySerial) {
  const int64_t a = AddLab("A");
  const int64_t with = RawSeat(a, "01", "SN-A");
  RawSeat(a, "02");
  EXPECT_EQ(FindSeatBySN(store(), "SN-A").id, with);
  for (const char* sn : {"sn-a", "SN-A ", "", "SN"}) {
    try {
      FindSeatBySN(store(), sn);
      ADD_FAILURE() << sn;
    } catch (const SeatSNNotBound& e) {
      EXPECT_STREQ(e.what(), "device_sn not bound to any seat");
    }
  }
}

TEST_F(SeatStore, UpdateRenumbersTheSeatAndItsTerminals) {
  const int64_t a = AddLab("A");
  const int64_t s1 = UpsertSeat(store(), a, "1", "SN-1", "r").seat.id;
  const int64_t s2 = UpsertSeat(store(), a, "2", "SN-2", "").seat.id;
  AddDevice("dev-1", s1, "active", 0);
  AddDevice("dev-old", s1, "displaced", 10);

  Seat u = UpdateSeat(store(), s1, "5", "SN-5", "");
  EXPECT_EQ(u.seat_no, "05");
  EXPECT_EQ(u.device_sn, "SN-5");
  EXPECT_EQ(u.remark, "");
  EXPECT_EQ(GetSeat(store(), s1).seat_no, "05");
  pg::Result copies = pool().Query("SELECT DISTINCT seat_no FROM client_devices");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0][0].as<std::string>(), "05");

  // The number or the serial of another seat: refused, nothing changed.
  EXPECT_THROW(UpdateSeat(store(), s1, "02", "", ""), std::exception);
  EXPECT_THROW(UpdateSeat(store(), s1, "9", "SN-2", ""), std::exception);
  EXPECT_EQ(GetSeat(store(), s1).seat_no, "05");
  EXPECT_EQ(GetSeat(store(), s2).device_sn, "SN-2");

  EXPECT_THROW(UpdateSeat(store(), 999999, "1", "", ""), NotFound);
  EXPECT_THROW(GetSeat(store(), 999999), NotFound);
}

TEST_F(SeatStore, PlaceholderSerialsMayRepeatAcrossRooms) {
  const int64_t a = AddLab("A"), b = AddLab("B");
  UpsertSeat(store(), a, "1", "SEAT-01", "");
  EXPECT_NO_THROW(UpsertSeat(store(), b, "1", "SEAT-01", ""));
}

TEST_F(SeatStore, DeleteTakesTheSeatAndUnbindsItsTerminals) {
  const int64_t a = AddLab("A");
  const int64_t s = RawSeat(a, "01");
  AddDevice("dev-1", s, "active", 0);
  DeleteSeat(store(), s);
  EXPECT_THROW(GetSeat(store(), s), NotFound);
  EXPECT_TRUE(pool().QueryRow("SELECT seat_id FROM client_devices")[0].is_null());
  EXPECT_THROW(DeleteSeat(store(), s), NotFound);
}

TEST_F(SeatStore, ListsSeatsWithTheirNewestActiveTerminal) {
  const int64_t a = AddLab("A");
  const int64_t s1 = RawSeat(a, "01", "SN-ab");
  const int64_t s2 = RawSeat(a, "02");
  const int64_t s3 = RawSeat(a, "03");
  const int64_t s4 = RawSeat(a, "04");
  AddDevice("old", s1, "active", 60);
  AddDevice("new", s1, "active", 5, R"({"cpu": 12})");
  AddDevice("never", s1, "active", -1);   // no contact yet: after every timed row
  AddDevice("gone", s2, "displaced", 0);  // not active: the seat shows no terminal
  AddDevice("first", s3, "active", -1);
  AddDevice("second", s3, "active", -1);  // both without a time: the higher row ID
  AddDevice("off", s4, "disabled", 0);

  std::vector<SeatWithDevice> rows = ListSeatsWithDevicesByLab(store(), a, "");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].seat.id, s1);
  EXPECT_EQ(rows[0].device_id, "new");
  EXPECT_EQ(rows[0].device_name, "new-name");
  EXPECT_EQ(rows[0].hardware_status, R"({"cpu": 12})");
  EXPECT_EQ(rows[0].bandwidth_json, "");
  EXPECT_TRUE(rows[0].last_seen_at.has_value());
  EXPECT_FALSE(rows[0].online);
  EXPECT_EQ(rows[1].seat.id, s2);
  EXPECT_EQ(rows[1].device_id, "");
  EXPECT_FALSE(rows[1].last_seen_at.has_value());
  EXPECT_EQ(rows[2].seat.id, s3);
  EXPECT_EQ(rows[2].device_id, "second");
  EXPECT_EQ(rows[3].seat.id, s4);
  EXPECT_EQ(rows[3].device_id, "");

  // The filter looks at the seat's number and serial only, case-insensitively, as a pattern.
  const struct {
    const char* q;
    std::vector<std::string> want;
  } cases[] = {
      {"sn-AB", {"01"}},
      {"2", {"02"}},
      {"0", {"01", "02", "03", "04"}},
      {"new", {}},  // a terminal's field
      {"%", {"01", "02", "03", "04"}},
      {"0_", {"01", "02", "03", "04"}},
      {"S_-", {"01"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const SeatWithDevice& r : ListSeatsWithDevicesByLab(store(), a, c.q)) {
      got.push_back(r.seat.seat_no);
    }
    EXPECT_EQ(got, c.want) << c.q;
  }
}

}  // namespace
}  // namespace orvella::repository
