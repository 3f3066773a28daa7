// The endpoints of exam bundles (bundles.cpp). They follow the exam API's conventions: path IDs
// that are not numbers answer as missing records, bodies answer 400 with the binder's message,
// plan times are RFC 3339 texts (400 "invalid plan_start_at" / "invalid plan_end_at").
#pragma once

#include "internal/features/examplanning/bundles/bundles.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct ExamBundle;
}  // namespace orvella::repository

namespace orvella::features::examplanning::bundles {

struct Handler : BundlesDeps {
  // GET /exam-bundles: paged {"items","total","page","page_size"}, newest first.
  void List(web::Context& c) const;
  // GET /exam-bundles/:id: {"bundle", "tasks"}.
  void Get(web::Context& c) const;
  // POST /exam-bundles: 201 with the bundle.
  void Create(web::Context& c) const;
  // PUT /exam-bundles/:id: an absent plan time clears it.
  void Update(web::Context& c) const;
  // DELETE /exam-bundles/:id: its tasks stay, without a bundle.
  void Delete(web::Context& c) const;
  // POST /exam-bundles/:id/link-task: {"exam_task_id"}; moves the task from any other bundle.
  void LinkTask(web::Context& c) const;
  // DELETE /exam-bundles/:id/tasks/:taskId: takes the task out of whatever bundle it is in.
  void UnlinkTask(web::Context& c) const;
};

// Keys in the record's order; "plan_start_at", "plan_end_at", "task_count" and "created_by" left
// out when empty.
web::ojson ToJSON(const repository::ExamBundle& b);

}  // namespace orvella::features::examplanning::bundles
