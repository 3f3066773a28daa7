// Exam slots over HTTP: single slots, generation by the task's schedule policy, the bulk
// deletion, the schedule readiness report, and the slot CSV (template, import, export).
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/examplanning/slots/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_import.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_slot_generation.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "internal/services/exams/forms/request.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::slots {

namespace {

// The body of a slot's create and change.
struct SlotRequest {
  // Required for a change as well, since both requests share BindSlot, but UpdateSlot does not
  // pass it to the store.
  int64_t exam_group_id = 0;
  int slot_no = 0;  // 0 or less: 1
  std::string title;
  std::optional<examkit::TimePoint> scheduled_start_at;
};

// Binds and checks the body for CreateSlot and UpdateSlot. The start is first taken as text and
// parsed only once the other fields have bound, so a binding error is reported ahead of a bad
// time.
SlotRequest BindSlot(web::Context& c) {
  SlotRequest r;
  std::optional<std::string> start;
  web::Binder b(c);
  b.Int("exam_group_id", r.exam_group_id).Required();
  b.Int("slot_no", r.slot_no);
  b.Text("title", r.title).MaxLen(256);
  b.Text("scheduled_start_at", start);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  r.scheduled_start_at = examkit::ParseTimePtr(start, "scheduled_start_at");
  // Covers a missing number as well, as the field starts at 0. A change that leaves slot_no out
  // therefore sends 1 to the store, not the slot's present number.
  if (r.slot_no <= 0) r.slot_no = 1;
  return r;
}

// Answers the planning store's refusals of a slot write: the guard 409, a planning rule 400 with
// its text, a missing record 400 `missing` when given (else the route's 404). Storage failures are
// the route's failure.
template <typename F>
void AnswerSlotRefusals(F&& write, const char* missing = nullptr) {
  // The callers build their reply inside write or after this function returns, so a refused write
  // never sends a success first.
  try {
    write();
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::ExamGroupNotInTask& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound&) {
    if (missing != nullptr) throw web::HttpError(400, missing);
    // Rethrown unchanged, for calls where the missing record is the one named in the path.
    throw;
  }
}

// The offset east of UTC an RFC 3339 text that parsed was written with.
int WrittenOffset(std::string_view rfc3339) {
  // The text must have been parsed before: back() needs a non-empty string, and the digits below
  // are not checked again.
  const char last = rfc3339.back();
  if (last == 'Z' || last == 'z') return 0;
  // A numeric offset is the last six characters. "+08:00" gives 8 * 3600 = 28800, and "-03:30"
  // gives -(3 * 3600 + 30 * 60) = -12600.
  const std::string_view zone = rfc3339.substr(rfc3339.size() - 6);
  const int seconds = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 +
                      ((zone[4] - '0') * 10 + (zone[5] - '0')) * 60;
  return zone[0] == '-' ? -seconds : seconds;
}

web::ojson ReadinessGroupJSON(const repository::ExamScheduleGroupReadiness& g) {
  web::ojson j;
  j["group_id"] = g.group_id;
  j["group_name"] = g.group_name;
  web::PutNonEmpty(j, "lab_name", g.lab_name);
  j["candidate_count"] = g.candidate_count;
  j["seat_capacity"] = g.seat_capacity;
  j["seat_plan_count"] = g.seat_plan_count;
  j["required_sessions"] = g.required_sessions;
  j["existing_sessions"] = g.existing_sessions;
  // The key is left out when there is nothing to report, here and in the task's own report below.
  if (!g.issues.empty()) j["issues"] = g.issues;
  return j;
}

web::ojson ReadinessJSON(const repository::ExamScheduleReadiness& r) {
  web::ojson j;
  j["task_id"] = r.task_id;
  j["total_groups"] = r.total_groups;
  j["total_rooms"] = r.total_rooms;
  j["total_candidates"] = r.total_candidates;
  j["configured_seats"] = r.configured_seats;
  j["total_seat_capacity"] = r.total_seat_capacity;
  j["required_sessions"] = r.required_sessions;
  j["existing_sessions"] = r.existing_sessions;
  j["is_ready"] = r.is_ready;
  if (!r.issues.empty()) j["issues"] = r.issues;
  // Made as an array so that a task without groups answers [] and not null.
  web::ojson groups = web::ojson::array();
  for (const auto& g : r.groups) groups.push_back(ReadinessGroupJSON(g));
  j["groups"] = std::move(groups);
  return j;
}

// ---- The slot CSV

enum SlotColumn { kGroupName, kSlotNo, kTitle, kStart, kRemark, kSlotColumns };

// The entries must stay in the order of SlotColumn, because ParseSlotCSV picks cells by that enum
// and the header, template and export rows follow it. A new column needs an enumerator before
// kSlotColumns, which serves as the count.
const std::vector<examkit::CsvColumn>& SlotCSVColumns() {
  static const std::vector<examkit::CsvColumn> columns = {
      {.key = "group_name", .aliases = {"分组", "组名"}, .marks_header = true},
      {.key = "slot_no", .aliases = {"场次", "场次号"}, .marks_header = true},
      {.key = "title", .aliases = {"标题"}},
      {.key = "scheduled_start_at", .aliases = {"开始时间", "计划开始"}, .marks_header = true},
      {.key = "remark", .aliases = {"备注"}},
  };
  return columns;
}

std::vector<std::string> SlotCSVHeader() {
  std::vector<std::string> header;
  for (const examkit::CsvColumn& col : SlotCSVColumns()) header.emplace_back(col.key);
  return header;
}

// The import rows of a slot file; rows without a group name are dropped.
std::vector<repository::ExamSlotImportRow> ParseSlotCSV(std::string_view data) {
  // A CsvFileError is not caught here; ImportSlotsCSV turns it into a 400.
  const examkit::ParsedCSV parsed = examkit::ParseExamCSV(data, SlotCSVColumns());
  std::vector<repository::ExamSlotImportRow> rows;
  for (const examkit::ParsedRow& record : parsed.rows) {
    // Without a header line the cells are taken by position and matched to the column count, so
    // that the enum indexes below apply.
    const std::vector<std::string> cells =
        parsed.has_header ? record.cells : examkit::Positional(record.cells, kSlotColumns);
    if (cells[kGroupName].empty()) continue;
    // A slot number that does not parse becomes 0 and does not stop the file: "2" gives 2, "abc"
    // gives 0. The start is handed on as text, unparsed, and the line number stays that of the
    // file.
    rows.push_back({.group_name = cells[kGroupName],
                    .slot_no = text::ParseInt64(cells[kSlotNo]).value_or(0),
                    .title = cells[kTitle],
                    .scheduled_start_at = cells[kStart],
                    .remark = cells[kRemark],
                    .line = record.line});
  }
  return rows;
}

}  // namespace

void Handler::CreateSlot(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const SlotRequest r = BindSlot(c);
  // The group id comes from the body, so a missing record is answered as a bad request and not as
  // a missing page.
  AnswerSlotRefusals(
      [&] {
        c.JSON(201, ToJSON(repository::CreateExamSlot(store, task_id, r.exam_group_id, r.slot_no,
                                                      r.title, r.scheduled_start_at)));
      },
      "task or group not found");
}

// Picks the start in this order: start_at of the request, the task's planned start, the present
// minute. The store then creates the slots from that start, the clock zone, the interval and the
// task's policy.
void Handler::GenerateSlots(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  std::optional<std::string> start_at;
  int interval_minutes = 0;
  {
    // The body is optional: what does not bind is left out.
    web::Binder b(c);
    b.Text("start_at", start_at);
    b.Int("interval_minutes", interval_minutes);
  }
  // The last fallback, with the seconds cut off: 10:15:42 becomes 10:15:00.
  examkit::TimePoint start =
      std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
  repository::SlotClockZone zone;  // the server's local zone
  // An empty start_at counts as not given, so it falls back and is not refused as invalid.
  const bool start_given = start_at && !start_at->empty();
  if (start_given) {
    std::optional<examkit::TimePoint> t = text::TryParseRFC3339(*start_at);
    if (!t) throw web::HttpError(400, "invalid start_at");
    start = *t;
    // A given start also sets the zone, so "2025-06-01T09:00:00+08:00" is planned with an offset
    // of 28800 seconds whatever the server's own zone is.
    zone.offset_seconds = WrittenOffset(*start_at);
  }
  std::optional<repository::ExamTask> task;
  try {
    task = repository::GetExamTask(store, task_id);
  } catch (const repository::NotFound&) {
    // The generation below answers 404.
  } catch (const std::exception& e) {
    // Without the task the start stays as it is and the policy empty.
    log::Warn("read exam task for slot generation failed",
              {{"exam_task_id", task_id}, {"error", pg::ErrorMessage(e)}});
  }
  // Set up before the task is looked at, so the generation has a policy to work with even when the
  // task could not be read.
  repository::SchedulePolicy policy = repository::ParseSchedulePolicy("");
  if (task) {
    policy = repository::ParseSchedulePolicy(task->schedule_policy_json.value_or(""));
    // The planned start never overrides one from the request. The zone stays the server's in this
    // case.
    if (!start_given && task->plan_start_at) start = *task->plan_start_at;
  }
  // No text for a missing record is passed, so NotFound goes on to the route.
  AnswerSlotRefusals([&] {
    web::ojson items = web::ojson::array();
    // A negative interval is passed on as 0, the same as one that was left out.
    for (const auto& s : repository::GenerateExamSlotsWithPolicy(
             store, task_id, start, zone, interval_minutes > 0 ? interval_minutes : 0, policy)) {
      items.push_back(ToJSON(s));
    }
    c.JSON(201, web::ojson{{"items", std::move(items)}});
  });
}

void Handler::UpdateSlot(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const SlotRequest r = BindSlot(c);
  AnswerSlotRefusals([&] {
    c.JSON(200,
           ToJSON(repository::UpdateExamSlot(store, id, r.title, r.scheduled_start_at, r.slot_no)));
  });
}

void Handler::DeleteSlot(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // Read before the deletion, because the task id is needed for the refresh and cannot be looked
  // up once the slot is gone.
  const repository::ExamSlot slot = repository::GetExamSlot(store, id);
  AnswerSlotRefusals([&] { repository::DeleteExamSlot(store, id); });
  // Kept apart from the deletion: a failed refresh is only logged, and the client still gets 204
  // for a slot that was deleted.
  try {
    repository::RefreshExamTaskStatus(store, slot.exam_task_id);
  } catch (const std::exception& e) {
    // The slot is gone; the task keeps its stored status until its next read.
    log::Warn("refresh exam task status failed",
              {{"exam_task_id", slot.exam_task_id}, {"error", pg::ErrorMessage(e)}});
  }
  c.Status(204);
}

void Handler::DeleteAllSlots(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  AnswerSlotRefusals([&] {
    // The store returns how many slots went, and the client gets that number.
    const int deleted = repository::DeleteAllExamSlots(store, task_id);
    c.JSON(200, web::ojson{{"deleted", deleted}});
  });
}

void Handler::ScheduleReadiness(web::Context& c) const {
  c.JSON(200, ReadinessJSON(repository::GetExamScheduleReadiness(store, web::PathInt(c))));
}

void Handler::SlotImportTemplate(web::Context& c) const {
  // The two samples share a group and differ in slot_no, showing how a second session of one room
  // is written. Their times carry an offset.
  examkit::SendCSV(c, "exam_slots_template.csv",
                   {SlotCSVHeader(),
                    {"A组-化学实验室", "1", "2025化学实验-A组", "2025-06-01T09:00:00+08:00", ""},
                    {"A组-化学实验室", "2", "2025化学实验-A组-第2场", "2025-06-01T11:00:00+08:00",
                     "考生超座位时第二场"}});
}

void Handler::ImportSlotsCSV(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const bool replace = examkit::ReplaceRequested(c);
  std::vector<repository::ExamSlotImportRow> rows;
  try {
    rows = ParseSlotCSV(examkit::ReadUploadCSV(c.req(), csv_max_bytes));
  } catch (const examkit::CsvFileError& e) {
    throw web::HttpError(400, e.what());
  }
  // Checked ahead of the store call, so a file without usable rows cannot start a replacing
  // import.
  if (rows.empty()) throw web::HttpError(400, "no data rows");
  // Declared outside the lambda so that the reply is sent only when the import returned without a
  // refusal.
  repository::ExamImportResult result;
  AnswerSlotRefusals(
      [&] { result = repository::ImportExamTaskSlots(store, task_id, rows, replace); });
  examkit::ReplyImportResult(c, result);
}

void Handler::ExportSlotsCSV(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // Throws for a missing task, so no header-only file is sent for it.
  const repository::ExamTask task = repository::GetExamTask(store, task_id);
  std::vector<std::vector<std::string>> rows = {SlotCSVHeader()};
  // Default-built, this is the server's local zone.
  const repository::SlotClockZone local;
  for (const auto& s : repository::ListExamSlots(store, task.id)) {
    std::string start;
    if (s.scheduled_start_at) {
      // The offset is asked for at the slot's own time and not once for the file, since a zone
      // with summer time has different offsets in June and December. A slot without a start gets
      // an empty cell.
      start = text::FormatRFC3339(*s.scheduled_start_at, local.OffsetAt(*s.scheduled_start_at));
    }
    // The empty last cell stands for remark and keeps the row as wide as the header.
    rows.push_back({s.group_name, std::to_string(s.slot_no), s.title, start, ""});
  }
  examkit::SendCSV(c, "exam_slots_" + std::to_string(task.id) + ".csv", rows);
}

}  // namespace orvella::features::examplanning::slots
