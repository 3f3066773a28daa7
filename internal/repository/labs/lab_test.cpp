#include "internal/repository/labs/lab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/labs/seat.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class LabStore : public testing::StoreSuite {
 protected:
  LabStore() : StoreSuite({"client_devices", "seats", "labs"}) {}

  static int64_t AddLab(const std::string& name) {
    return CreateLab(store(), {name, "", "lab", "", ""}).id;
  }
  static int64_t AddSeat(int64_t lab, const std::string& no) {
    return UpsertSeat(store(), lab, no, "", "").seat.id;
  }
  static void AddDevice(const std::string& device_id, int64_t seat, const std::string& status) {
    pool().Exec("INSERT INTO client_devices (device_id, seat_id, status) VALUES ($1, $2, $3)",
                device_id, seat, status);
  }
  // (row, col) of every seat of a room by seat number; -1 for an unplaced coordinate.
  static std::vector<std::string> Places(int64_t lab) {
    std::vector<std::string> out;
    for (const Seat& s : ListSeatsByLab(store(), lab)) {
      out.push_back(s.seat_no + "@" + (s.layout_row ? std::to_string(*s.layout_row) : "-") + "," +
                    (s.layout_col ? std::to_string(*s.layout_col) : "-"));
    }
    return out;
  }
};

TEST_F(LabStore, CreateReadUpdateDelete) {
  Lab a = CreateLab(store(), {"物理实验室", "physics", "lab", "A楼201", "备注"});
  EXPECT_GT(a.id, 0);
  EXPECT_EQ(a.name, "物理实验室");
  EXPECT_EQ(a.subject, "physics");
  EXPECT_EQ(a.room_type, "lab");
  EXPECT_EQ(a.location, "A楼201");
  EXPECT_EQ(a.remark, "备注");
  EXPECT_EQ(a.layout_rows, 0);
  EXPECT_EQ(a.seat_count, 0);
  EXPECT_EQ(a.device_count, 0);
  EXPECT_EQ(a.created_at, a.updated_at);

  Lab u = UpdateLab(store(), a.id, {"机房", "", "computer_room", "", ""});
  EXPECT_EQ(u.name, "机房");
  EXPECT_EQ(u.subject, "");
  EXPECT_EQ(u.room_type, "computer_room");
  EXPECT_EQ(u.remark, "");
  EXPECT_EQ(u.created_at, a.created_at);
  EXPECT_GE(u.updated_at, a.updated_at);
  EXPECT_EQ(GetLab(store(), a.id).name, "机房");

  const int64_t b = AddLab("B");
  std::vector<Lab> all = ListLabs(store());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, a.id);
  EXPECT_EQ(all[1].id, b);

  EXPECT_THROW(GetLab(store(), 999999), NotFound);
  EXPECT_THROW(UpdateLab(store(), 999999, {"x", "", "lab", "", ""}), NotFound);
  EXPECT_THROW(DeleteLab(store(), 999999), NotFound);
  DeleteLab(store(), b);
  EXPECT_THROW(GetLab(store(), b), NotFound);
}

TEST_F(LabStore, OldRowsWithoutTypeOrGridReadAsLabAndZero) {
  const int64_t id = pool()
                         .QueryRow(
                             "INSERT INTO labs (name, room_type, layout_rows, layout_cols)"
                             " VALUES ('old', NULL, NULL, NULL) RETURNING id")[0]
                         .as<int64_t>();
  Lab l = GetLab(store(), id);
  EXPECT_EQ(l.room_type, "lab");
  EXPECT_EQ(l.layout_rows, 0);
  EXPECT_EQ(l.layout_cols, 0);
}

TEST_F(LabStore, CountsSeatsAndActiveTerminalsOnThem) {
  const int64_t a = AddLab("A"), b = AddLab("B");
  const int64_t s1 = AddSeat(a, "1"), s2 = AddSeat(a, "2");
  AddSeat(a, "3");
  const int64_t other = AddSeat(b, "1");
  AddDevice("dev-1", s1, "active");
  AddDevice("dev-2", s2, "active");
  AddDevice("dev-3", s2, "disabled");
  AddDevice("dev-4", other, "active");
  pool().Exec("INSERT INTO client_devices (device_id, status) VALUES ('unseated', 'active')");

  Lab la = GetLab(store(), a);
  EXPECT_EQ(la.seat_count, 3);
  EXPECT_EQ(la.device_count, 2);
  std::vector<Lab> all = ListLabs(store());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].device_count, 2);
  EXPECT_EQ(all[1].seat_count, 1);
  EXPECT_EQ(all[1].device_count, 1);

  // A room whose only terminal is displaced or disabled counts none.
  pool().Exec("UPDATE client_devices SET status = 'displaced' WHERE device_id = 'dev-4'");
  EXPECT_EQ(GetLab(store(), b).device_count, 0);
}

TEST_F(LabStore, DeletingARoomTakesItsSeatsAndUnbindsTheirTerminals) {
  const int64_t a = AddLab("A");
  const int64_t seat = AddSeat(a, "1");
  AddDevice("dev-1", seat, "active");
  DeleteLab(store(), a);
  EXPECT_EQ(Count("seats"), 0);
  EXPECT_TRUE(pool().QueryRow("SELECT seat_id FROM client_devices")[0].is_null());
}

TEST_F(LabStore, LayoutSizesAreCheckedFirst) {
  const int64_t a = AddLab("A");
  const struct {
    int64_t rows, cols;
    const char* want;
  } cases[] = {
      {-1, 0, "layout size must be >= 0"},
      {0, -1, "layout size must be >= 0"},
      {41, 0, "layout size too large"},
      {0, 41, "layout size too large"},
  };
  for (const auto& c : cases) {
    for (int64_t lab : {a, int64_t{999999}}) {  // a missing room loses to the size checks
      try {
        SaveLabSeatLayout(store(), lab, c.rows, c.cols, {});
        ADD_FAILURE() << c.rows << "x" << c.cols;
      } catch (const LayoutError& e) {
        EXPECT_STREQ(e.what(), c.want);
      }
    }
  }
  EXPECT_THROW(SaveLabSeatLayout(store(), 999999, 40, 40, {}), NotFound);
  Lab l = SaveLabSeatLayout(store(), a, 40, 40, {});
  EXPECT_EQ(l.layout_rows, 40);
  EXPECT_EQ(l.layout_cols, 40);
}

TEST_F(LabStore, LayoutPlacesSeatsAndUnplacesTheRest) {
  const int64_t a = AddLab("A");
  const int64_t s1 = AddSeat(a, "1"), s2 = AddSeat(a, "2"), s3 = AddSeat(a, "3");
  Lab l = SaveLabSeatLayout(store(), a, 2, 3,
                            {{s1, 0, 0},
                             {s2, 1, 2},
                             {s3, 0, 1},
                             {s3, 1, 1},               // named twice: the last place wins
                             {0, 0, 0},                // no seat: skipped
                             {s2, std::nullopt, 0}});  // no row: skipped, s2 keeps (1,2)
  EXPECT_EQ(l.layout_rows, 2);
  EXPECT_EQ(l.layout_cols, 3);
  EXPECT_EQ(l.seat_count, 3);
  EXPECT_EQ(Places(a), (std::vector<std::string>{"01@0,0", "02@1,2", "03@1,1"}));

  // Seats that no placement names are unplaced; an empty list unplaces every seat.
  SaveLabSeatLayout(store(), a, 2, 3, {{s1, 1, 0}});
  EXPECT_EQ(Places(a), (std::vector<std::string>{"01@1,0", "02@-,-", "03@-,-"}));
  SaveLabSeatLayout(store(), a, 2, 3, {});
  EXPECT_EQ(Places(a), (std::vector<std::string>{"01@-,-", "02@-,-", "03@-,-"}));

  // A dimension of 0 bounds nothing in it.
  SaveLabSeatLayout(store(), a, 0, 3, {{s1, 35, 2}});
  EXPECT_EQ(Places(a)[0], "01@35,2");
}

TEST_F(LabStore, AFailedLayoutChangesNothing) {
  const int64_t a = AddLab("A"), b = AddLab("B");
  const int64_t s1 = AddSeat(a, "1"), s2 = AddSeat(a, "2");
  const int64_t foreign = AddSeat(b, "1");
  SaveLabSeatLayout(store(), a, 2, 2, {{s1, 0, 0}, {s2, 0, 1}});
  const std::vector<std::string> before = Places(a);

  // A seat of another room, as the last placement.
  EXPECT_THROW(SaveLabSeatLayout(store(), a, 5, 5, {{s1, 4, 4}, {foreign, 0, 0}}), NotFound);
  // A seat that does not exist.
  EXPECT_THROW(SaveLabSeatLayout(store(), a, 5, 5, {{999999, 0, 0}}), NotFound);
  // Out of the grid: the row equals the row count; a negative column.
  for (const SeatLayoutPlacement& bad :
       {SeatLayoutPlacement{s1, 3, 0}, SeatLayoutPlacement{s1, 0, 3},
        SeatLayoutPlacement{s1, 0, -1}}) {
    try {
      SaveLabSeatLayout(store(), a, 3, 3, {{s2, 2, 2}, bad});
      ADD_FAILURE();
    } catch (const LayoutError& e) {
      EXPECT_STREQ(e.what(), "seat placement out of range");
    }
  }
  // The first failure in the walk is reported: a foreign seat before an out-of-range place.
  EXPECT_THROW(SaveLabSeatLayout(store(), a, 3, 3, {{foreign, 0, 0}, {s1, 9, 9}}), NotFound);
  EXPECT_THROW(SaveLabSeatLayout(store(), a, 3, 3, {{s1, 9, 9}, {foreign, 0, 0}}), LayoutError);

  EXPECT_EQ(Places(a), before);
  Lab l = GetLab(store(), a);
  EXPECT_EQ(l.layout_rows, 2);
  EXPECT_EQ(l.layout_cols, 2);
  EXPECT_EQ(Places(b), (std::vector<std::string>{"01@-,-"}));
}

}  // namespace
}  // namespace orvella::repository
