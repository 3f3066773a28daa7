// The school's semesters: the list, create and update, the current semester and delete.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/features/roster/semesters/handler.h"
#include "internal/repository/roster/semesters.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::roster::semesters {
namespace {

using repository::SchoolSemester;
using TimePoint = std::chrono::system_clock::time_point;

// The body of create and update, bound and checked; a refusal is thrown as its 400 reply.
struct SemesterRequest {
  std::string name;
  TimePoint start_date;
  TimePoint end_date;
  bool is_current = false;
};

// Checks run in order and the first failure ends the request: the form, then the start day, the
// end day and their order. A returned request therefore has two parsed days with the end not
// before the start.
SemesterRequest BindSemester(web::Context& c) {
  std::string name, start, end;
  bool is_current = false;
  web::Binder b(c);
  b.Text("name", name).Required();
  b.Text("start_date", start).Required();
  b.Text("end_date", end).Required();
  b.Bool("is_current", is_current);
  // Thrown rather than sent with Fail, so callers need no empty result to test for.
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  std::optional<TimePoint> start_day = repository::ParseCalendarDay(start);
  if (!start_day) throw web::HttpError(400, "invalid start_date");
  std::optional<TimePoint> end_day = repository::ParseCalendarDay(end);
  if (!end_day) throw web::HttpError(400, "invalid end_date");
  // Only an earlier end is refused. Equal days pass, so a semester may last a single day.
  if (*end_day < *start_day) throw web::HttpError(400, "end_date before start_date");
  return SemesterRequest{std::move(name), *start_day, *end_day, is_current};
}

}  // namespace

// Outside the unnamed namespace because handler.h declares it for use elsewhere. Both days are
// written as full times, although requests send calendar days.
web::ojson ToJSON(const SchoolSemester& s) {
  return web::ojson{{"id", s.id},
                    {"name", s.name},
                    {"start_date", text::FormatRFC3339(s.start_date)},
                    {"end_date", text::FormatRFC3339(s.end_date)},
                    {"is_current", s.is_current}};
}

void Handler::ListSemesters(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const auto& s : repository::ListSchoolSemesters(store)) items.push_back(ToJSON(s));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// BindSemester throws on a bad body, so the store sees checked values only. The new semester may
// be made current in the same request.
void Handler::CreateSemester(web::Context& c) const {
  SemesterRequest req = BindSemester(c);
  c.JSON(200, ToJSON(repository::CreateSchoolSemester(store, req.name, req.start_date, req.end_date,
                                                      req.is_current)));
}

void Handler::UpdateSemester(web::Context& c) const {
  SemesterRequest req = BindSemester(c);
  // An update hands over the name and the two days. Whether the semester is current is not passed
  // on; SetCurrentSemester handles that.
  c.JSON(200, ToJSON(repository::UpdateSchoolSemester(store, web::PathInt(c), req.name,
                                                      req.start_date, req.end_date)));
}

void Handler::SetCurrentSemester(web::Context& c) const {
  // Replies with the semester as the store returns it, in the same shape as create and update.
  c.JSON(200, ToJSON(repository::SetCurrentSchoolSemester(store, web::PathInt(c))));
}

void Handler::DeleteSemester(web::Context& c) const {
  // The success reply follows only if the delete did not throw.
  repository::DeleteSchoolSemester(store, web::PathInt(c));
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::roster::semesters
