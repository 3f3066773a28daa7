#include "internal/repository/roster/semesters.h"

#include <cstdio>
#include <exception>
#include <initializer_list>

#include "internal/repository/core/query_builder.h"
#include "internal/repository/core/skipped_step.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

// A day is read as midnight UTC of the calendar day: the date taken as a timestamp without time
// zone, so nothing depends on the connection's time zone.
const std::string kColumns = "id, name, " + pg::Micros("start_date::timestamp") + ", " +
                             pg::Micros("end_date::timestamp") + ", is_current";

// Writers that move the current mark take this lock first. It conflicts with itself and with
// every other write of the table, so two moves run one after the other and the second clears the
// mark the first has set; reads are not blocked.
constexpr const char* kLockTable = "LOCK TABLE school_semesters IN SHARE ROW EXCLUSIVE MODE";

SchoolSemester Scan(const pg::Row& r) {
  SchoolSemester s;
  s.id = r[0].as<int64_t>();
  s.name = r[1].as<std::string>();
  s.start_date = pg::Time(r[2]);
  s.end_date = pg::Time(r[3]);
  s.is_current = r[4].as<bool>();
  return s;
}

// The whole years that a system_clock instant can hold.
constexpr int kMinYear = 1678;
constexpr int kMaxYear = 2261;

bool AllDigits(std::string_view s) {
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<TimePoint> ParseCalendarDay(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return std::nullopt;
  auto num = [](std::string_view v) {
    int n = 0;
    for (char ch : v) n = n * 10 + (ch - '0');
    return n;
  };
  std::chrono::year_month_day ymd{std::chrono::year(num(y)),
                                  std::chrono::month(static_cast<unsigned>(num(m))),
                                  std::chrono::day(static_cast<unsigned>(num(d)))};
  // Days outside the range of the clock's instants (about 1678 to 2261) are refused too.
  if (num(y) < kMinYear || num(y) > kMaxYear || !ymd.ok()) return std::nullopt;
  return TimePoint(std::chrono::sys_days(ymd));
}

std::string FormatCalendarDay(TimePoint t) {
  std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

SchoolSemester GetSchoolSemester(Store& store, int64_t id) {
  pg::Result rows =
      store.pool.Query(Cat({"SELECT ", kColumns, " FROM school_semesters WHERE id = $1"}), id);
  if (rows.empty()) throw NotFound();
  return Scan(rows[0]);
}

std::vector<SchoolSemester> ListSchoolSemesters(Store& store) {
  pg::Result rows = store.pool.Query(
      Cat({"SELECT ", kColumns, " FROM school_semesters ORDER BY start_date DESC"}));
  std::vector<SchoolSemester> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(Scan(r));
  return out;
}

SchoolSemester CreateSchoolSemester(Store& store, const std::string& name, TimePoint start_date,
                                    TimePoint end_date, bool current) {
  return store.pool.WithTx([&](pg::Work& tx) {
    if (current) {
      tx.exec(kLockTable);
      tx.exec(
          "UPDATE school_semesters SET is_current = FALSE, updated_at = now()"
          " WHERE is_current");
    }
    pg::Result rows =
        tx.exec_params(Cat({"INSERT INTO school_semesters (name, start_date, end_date, is_current)"
                            " VALUES ($1, $2::date, $3::date, $4) RETURNING ",
                            kColumns}),
                       name, FormatCalendarDay(start_date), FormatCalendarDay(end_date), current);
    return Scan(rows.at(0));
  });
}

SchoolSemester UpdateSchoolSemester(Store& store, int64_t id, const std::string& name,
                                    TimePoint start_date, TimePoint end_date) {
  pg::Result rows =
      store.pool.Query(Cat({"UPDATE school_semesters SET name = $2, start_date = $3::date,"
                            " end_date = $4::date, updated_at = now() WHERE id = $1 RETURNING ",
                            kColumns}),
                       id, name, FormatCalendarDay(start_date), FormatCalendarDay(end_date));
  if (rows.empty()) throw NotFound();
  return Scan(rows[0]);
}

SchoolSemester SetCurrentSchoolSemester(Store& store, int64_t id) {
  return store.pool.WithTx([&](pg::Work& tx) {
    tx.exec(kLockTable);
    tx.exec(
        "UPDATE school_semesters SET is_current = FALSE, updated_at = now()"
        " WHERE is_current");
    pg::Result rows =
        tx.exec_params(Cat({"UPDATE school_semesters SET is_current = TRUE, updated_at = now()"
                            " WHERE id = $1 RETURNING ",
                            kColumns}),
                       id);
    if (rows.empty()) throw NotFound();  // rolls back: the old mark stays
    return Scan(rows[0]);
  });
}

void DeleteSchoolSemester(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM school_semesters WHERE id = $1", id) == 0) throw NotFound();
}

std::string GetCurrentSemesterName(Store& store) {
  try {
    pg::Result rows =
        store.pool.Query("SELECT name FROM school_semesters WHERE is_current LIMIT 1");
    return rows.empty() ? std::string() : rows[0][0].as<std::string>();
  } catch (const std::exception& e) {
    SkipStep("read current semester name", e);
    // The report goes up without a semester name.
    return "";
  }
}

}  // namespace orvella::repository
