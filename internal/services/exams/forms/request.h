// What the exam endpoints share: the optional times of a body, the task's normalisation and the
// answers of staff-post changes.
//
// Conventions every exam endpoint follows:
// - path IDs are decimal integers; one that is not a number is 0, which no record has, so it
//   answers as a missing record (404 "not found");
// - bodies are bound with the shared binder; a body that cannot be read or fails a check
//   answers 400 with the binder's message;
// - times are RFC 3339 texts; empty or absent means unset; one that does not parse answers
//   400 "invalid <key>" (the first failing key of the body);
// - the planning guard ("exam task cannot be modified in current status") answers 409 (the
//   refusal's own kind); other refusals of the planning store answer 400 with their texts; a
//   failed statement is the route's own 500 text, never the database's words;
// - one record is the whole reply (201 after a create), lists are {"items": [...]} (paged lists
//   add "total", "page", "page_size"), deletes answer 204.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/identity/users.h"
#include "platform/web/errors.h"
#include "platform/web/web.h"

namespace orvella::examkit {

using TimePoint = std::chrono::system_clock::time_point;

// An optional RFC 3339 text as an optional time: empty or absent is no time; a text that does not
// parse answers 400 "invalid <key>".
std::optional<TimePoint> ParseTimePtr(const std::optional<std::string>& value,
                                      std::string_view key);

// Whether seats record: a given flag wins; without one, recording is on unless the runtime mode
// text (as received) normalises to "computer".
bool ResolveRecordingEnabled(const std::optional<bool>& flag, std::string_view runtime_mode);

// The stored forms of a task's value sets.
std::string NormalizeIdentityAuthMode(const std::string& v);
std::string NormalizeExamType(const std::string& v);
std::string NormalizeTaskRuntimeMode(const std::string& v);

// Runs a change of papers or seats and answers its refusals: every planning refusal 400 with its
// text; the guard (409), a missing task (404) and a failed statement (the route's text) are the
// engine's.
template <typename F>
auto AnswerPlanningChange(F&& f) {
  try {
    return f();
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.text());
  }
}

// A manual assignment: a missing task or group answers 400 "task, group or user not found", a
// missing account 400 "user not found", a planning refusal 400 with its text; the guard's 409 and
// "group does not belong to task" (400) are the refusals' own.
template <typename F>
void StaffAssign(F&& assign) {
  try {
    assign();
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "task, group or user not found");
  } catch (const repository::UserNotFound& e) {
    throw web::HttpError(400, e.text());
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.text());
  }
}

// An automatic run or a removal: a planning refusal 400 with its text; a missing record (404)
// and the guard (409) are the refusals' own.
template <typename F>
void StaffChange(F&& change) {
  try {
    change();
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.text());
  }
}

}  // namespace orvella::examkit
