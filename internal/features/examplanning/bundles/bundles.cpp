/*
 * Turns path, paging and body values into repository calls and the returned records into JSON.
 * Create and change share one body reader, and lists, single reads and writes share one bundle
 * shape. The handlers keep no state beyond the store reference. A refusal leaves as an exception,
 * so each handler writes its reply last, once its repository calls are done.
 */
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/features/examplanning/bundles/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_bundle.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_json.h"
#include "internal/services/exams/forms/request.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::bundles {

namespace {

// The body of a create or change.
repository::ExamBundleInput BindBundle(web::Context& c) {
  repository::ExamBundleInput in;
  std::optional<std::string> start, end;
  web::Binder b(c);
  b.Text("name", in.name).Required().MaxLen(256);
  b.Text("organizer", in.organizer).MaxLen(256);
  b.Text("remark", in.remark);
  b.Text("plan_start_at", start);
  b.Text("plan_end_at", end);
  // The times are parsed only after the binder has accepted the body, so a missing name is
  // answered before a bad time. With both times malformed, the refusal names plan_start_at, which
  // is parsed first.
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  in.plan_start_at = examkit::ParseTimePtr(start, "plan_start_at");
  in.plan_end_at = examkit::ParseTimePtr(end, "plan_end_at");
  return in;
}

}  // namespace

web::ojson ToJSON(const repository::ExamBundle& b) {
  web::ojson j;
  j["id"] = b.id;
  j["name"] = b.name;
  j["organizer"] = b.organizer;
  web::PutTime(j, "plan_start_at", b.plan_start_at);
  web::PutTime(j, "plan_end_at", b.plan_end_at);
  j["remark"] = b.remark;
  // A bundle with 3 tasks carries "task_count": 3; with a count of 0 the key is absent, so clients
  // must not count on it.
  if (b.task_count != 0) j["task_count"] = b.task_count;
  web::PutOpt(j, "created_by", b.created_by);
  j["created_at"] = text::FormatRFC3339(b.created_at);
  j["updated_at"] = text::FormatRFC3339(b.updated_at);
  return j;
}

void Handler::List(web::Context& c) const {
  const repository::PageReq page = middleware::Page(c);
  const auto listed = repository::ListExamBundlesPaged(store, page.page, page.page_size);
  web::ojson items = web::ojson::array();
  for (const auto& b : listed.items) items.push_back(ToJSON(b));
  // The page values come from the repository's result, not from the request.
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"total", listed.total},
                         {"page", listed.page},
                         {"page_size", listed.page_size}});
}

void Handler::Get(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // Read outside the try block, so a missing bundle ends the request; only a failure of the task
  // list is tolerated.
  const repository::ExamBundle bundle = repository::GetExamBundle(store, id);
  web::ojson tasks = web::ojson::array();
  try {
    for (const auto& t : repository::ListExamTasksByBundle(store, id)) tasks.push_back(ToJSON(t));
  } catch (const std::exception& e) {
    // The bundle is answered without its tasks.
    log::Warn("list bundle tasks failed", {{"bundle_id", id}, {"error", pg::ErrorMessage(e)}});
    // Drops a partial list: if the third task throws after two were added, the reply has no tasks
    // rather than two.
    tasks = web::ojson::array();
  }
  c.JSON(200, web::ojson{{"bundle", ToJSON(bundle)}, {"tasks", std::move(tasks)}});
}

void Handler::Create(web::Context& c) const {
  const repository::ExamBundleInput in = BindBundle(c);
  c.JSON(201, ToJSON(repository::CreateExamBundle(store, in, middleware::CallerID(c))));
}

void Handler::Update(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // Nothing is merged from the stored bundle: the repository gets just what this body held, so
  // clients must send the fields they want kept.
  const repository::ExamBundleInput in = BindBundle(c);
  c.JSON(200, ToJSON(repository::UpdateExamBundle(store, id, in)));
}

void Handler::Delete(web::Context& c) const {
  repository::DeleteExamBundle(store, web::PathInt(c));
  c.JSON(200, web::ojson{{"message", "deleted"}});
}

void Handler::LinkTask(web::Context& c) const {
  const int64_t bundle_id = web::PathInt(c);
  int64_t task_id = 0;
  web::Binder b(c);
  b.Int("exam_task_id", task_id).Required();
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  try {
    // The record itself is not used. Both calls report a missing record as NotFound, so separate
    // try blocks are what tell a missing bundle from a missing task.
    repository::GetExamBundle(store, bundle_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "bundle not found");
  }
  try {
    // The task ID comes first; both are int64_t, so swapped arguments would still compile.
    repository::LinkExamTaskToBundle(store, task_id, bundle_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "exam task not found");
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::UnlinkTask(web::Context& c) const {
  // Only taskId is read from the path; the bundle's :id plays no part.
  repository::UnlinkExamTaskFromBundle(store, web::PathInt(c, "taskId"));
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::examplanning::bundles
