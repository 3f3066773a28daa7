/*
 * Reads and writes an exam task's admission mode and the participations of its schools. The two
 * writing handlers bind the whole body and check it before they call the repository, so a
 * malformed request changes nothing. The schedule policy travels in two ways: with the mode it is
 * bound field by field into a struct, with a participation it is kept as JSON text and parsed
 * again for the reply. Handlers hold no state of their own beyond the store reference.
 */
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/features/examday/admission/handler.h"
#include "internal/repository/examday/exam_admission.h"
#include "internal/repository/examplanning/exam_admission.h"
#include "internal/repository/examplanning/exam_task_json.h"
#include "internal/services/exams/forms/request.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examday::admission {

namespace {

using nlohmann::json;

// The body's "schedule_policy" object; absent or null is the all-zero policy. A key of the wrong
// type answers 400 with the binder's message.
repository::SchedulePolicy BindPolicy(const json& raw) {
  repository::SchedulePolicy p;
  // Set by hand so that a policy without this key really carries 0, whatever initial value the
  // struct gives the field.
  p.lunch_after_hour = 0;
  // Has to come before the object check, which would otherwise treat null as a wrong type.
  if (raw.is_null()) return p;
  if (!raw.is_object()) web::ListTypeError("schedule_policy", raw, "SchedulePolicy");
  // The nested object is written back to text so that it gets a binder of its own, with the same
  // type checks and messages as a whole body.
  web::Binder b(raw.dump());
  json rules = nullptr;
  b.Int("interval_minutes", p.interval_minutes);
  b.Int("lunch_break_minutes", p.lunch_break_minutes);
  b.Int("lunch_after_hour", p.lunch_after_hour);
  b.Bool("same_home_school", p.same_home_school);
  b.Raw("school_date_rules", rules);
  b.Int("duration_minutes", p.duration_minutes);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // Missing and null rules both end here, with the other policy fields filled and the rule list
  // empty.
  if (rules.is_null()) return p;
  if (!rules.is_array()) web::ListTypeError("school_date_rules", rules, "[]SchoolDateRule");
  // Rules are kept in the order sent. One bad item refuses the request, even if the items before
  // it were well formed.
  for (const json& item : rules) {
    if (!item.is_object()) web::ListTypeError("school_date_rules", item, "SchoolDateRule");
    repository::SchoolDateRule r;
    web::Binder rb(item.dump());
    rb.Text("home_school_name", r.home_school_name);
    rb.Text("date", r.date);
    if (!rb.Ok()) throw web::HttpError(400, rb.Message());
    p.school_date_rules.push_back(std::move(r));
  }
  return p;
}

web::ojson ParticipationJSON(const repository::ExamSchoolParticipation& p) {
  web::ojson j = web::ojson::object();
  j["id"] = p.id;
  j["exam_task_id"] = p.exam_task_id;
  j["school_id"] = p.school_id;
  web::PutNonEmpty(j, "school_code", p.school_code);
  web::PutNonEmpty(j, "school_name", p.school_name);
  j["admission_mode"] = p.admission_mode;
  web::PutTime(j, "schedule_window_start", p.schedule_window_start);
  web::PutTime(j, "schedule_window_end", p.schedule_window_end);
  j["venue_hint"] = p.venue_hint;
  if (!p.policy_json.empty()) {
    // Parsed with exceptions off: stored text that is no JSON gives a discarded value, shown as {}
    // so that one bad row cannot fail the whole list. Empty text leaves the key out altogether.
    web::ojson policy = web::ojson::parse(p.policy_json, nullptr, false);
    j["policy_json"] = policy.is_discarded() ? web::ojson::object() : std::move(policy);
  }
  return j;
}

// A window bound of the body: absent or "" is none; a text that is no RFC 3339 time answers 400
// "invalid <key>".
std::optional<examkit::TimePoint> WindowTime(const std::optional<std::string>& v, const char* key) {
  if (!v || v->empty()) return std::nullopt;
  std::optional<examkit::TimePoint> t = text::TryParseRFC3339(*v);
  if (!t) throw web::HttpError(400, std::string("invalid ") + key);
  return t;
}

}  // namespace

void Handler::UpdateAdmissionMode(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  std::string mode;
  json policy = nullptr;
  web::Binder b(c);
  b.Text("admission_mode", mode);
  b.Raw("schedule_policy", policy);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // Bound ahead of the write, so a wrong policy answers 400 before the mode is touched.
  const repository::SchedulePolicy p = BindPolicy(policy);
  // A mode locked by the upper node is the refusal's 403; a failed write the route's text.
  c.JSON(200, repository::ToJSON(repository::SetExamTaskAdmissionMode(store, task_id, mode, p)));
}

void Handler::ListSchoolParticipations(web::Context& c) const {
  // Starts as an array, so a task without participations answers {"items": []} and not null.
  web::ojson items = web::ojson::array();
  for (const auto& p : repository::ListExamSchoolParticipations(store, web::PathInt(c))) {
    items.push_back(ParticipationJSON(p));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::UpsertSchoolParticipation(web::Context& c) const {
  repository::ExamSchoolParticipationInput in;
  in.exam_task_id = web::PathInt(c);
  std::optional<std::string> start;
  std::optional<std::string> end;
  json policy = nullptr;
  web::Binder b(c);
  // The one key marked as required; the others may be left out.
  b.Int("school_id", in.school_id).Required();
  b.Text("admission_mode", in.admission_mode);
  b.Text("schedule_window_start", start);
  b.Text("schedule_window_end", end);
  b.Text("venue_hint", in.venue_hint);
  b.Raw("policy_json", policy);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // The start is parsed first, so when both bounds are malformed the answer names
  // schedule_window_start.
  in.schedule_window_start = WindowTime(start, "schedule_window_start");
  in.schedule_window_end = WindowTime(end, "schedule_window_end");
  // Any JSON value but null is stored as its text, without the field checks of BindPolicy. A
  // missing or null policy leaves the input's initial value.
  if (!policy.is_null()) in.policy_json = policy.dump();
  // A task or school the database does not know fails the write: the route's text, as every
  // failed write.
  c.JSON(200, ParticipationJSON(repository::UpsertExamSchoolParticipation(store, in)));
}

}  // namespace orvella::features::examday::admission
