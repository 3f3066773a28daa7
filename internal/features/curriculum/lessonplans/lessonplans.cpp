/*
 * Turns lesson plan requests into store calls. Create and update share one body binder, changes to
 * an existing plan carry a check built from the caller, and replies with a single plan go through
 * one helper that has the media service enrich it. Opening a lesson reads the plan, requires it to
 * be published and to have an experiment, then creates a session from it. Failures mostly leave as
 * exceptions, so a handler working in steps sets the fail text before each step.
 */
#include "internal/features/curriculum/lessonplans/handler.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/curriculum/creator_check.h"
#include "internal/repository/curriculum/lesson_plan.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/planmedia/service.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::curriculum::lessonplans {

namespace {

// The body of create and update; every key is replaced by an update.
repository::LessonPlanInput BindPlan(web::Context& c) {
  repository::LessonPlanInput in;
  std::optional<int64_t> experiment_id;
  web::json sections;
  web::Binder b(c);
  b.Text("name", in.name).Required().MaxLen(256);
  b.Text("subject", in.subject).MaxLen(32);
  b.Text("grade_level", in.grade_level).MaxLen(32);
  b.Text("summary", in.summary);
  b.Text("design_type", in.design_type).MaxLen(16);
  b.Int("experiment_id", experiment_id);
  b.Ints("experiment_ids", in.experiment_ids);
  b.Raw("sections_json", sections);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  in.name = text::TrimSpace(in.name);
  // The single id counts only when the list is empty: 7 without a list gives {7}, 7 beside {3, 4}
  // is ignored, and 0 or a negative id links nothing.
  if (in.experiment_ids.empty() && experiment_id && *experiment_id > 0) {
    in.experiment_ids = {*experiment_id};
  }
  // A missing or null value leaves sections_json as the input's default.
  if (!sections.is_null()) {
    // This text has its keys sorted, {"b":1,"a":2} becoming {"a":2,"b":1}; it stands only if the
    // second parse below does not yield the sections.
    in.sections_json = sections.dump();
    // The sections keep the keys in the order the client wrote them.
    const web::ojson raw = web::ojson::parse(c.req().body, nullptr, false);
    // With exceptions turned off, a failed parse gives a discarded value, which is not an object,
    // so the text set above is kept.
    if (raw.is_object()) {
      if (auto it = raw.find("sections_json"); it != raw.end() && !it->is_null()) {
        in.sections_json = it->dump();
      }
    }
  }
  return in;
}

// Carries the caller's id and role to the store or media call that changes a plan; the handlers
// themselves do not decide who may.
repository::CreatorCheck Editor(const web::Context& c) {
  const auth::Claims& me = middleware::StaffCaller(c);
  return repository::CreatorCheckFor(me.user_id, me.role);
}

// Shared by the replies that hold one plan; the status is 201 where a plan was made, by create or
// copy, and 200 otherwise.
void ReplyPlan(web::Context& c, const lessonplanmedia::PlanMedia& media, int status,
               const repository::LessonPlan& p) {
  c.JSON(status, lessonplanmedia::ToJSON(media.Enrich(p)));
}

}  // namespace

void Handler::List(web::Context& c) const {
  repository::LessonPlanFilter f;
  f.status = c.Query("status");
  f.subject = c.Query("subject");
  f.design_type = c.Query("design_type");
  f.keyword = text::TrimSpace(c.Query("q"));
  f.sample = c.Query("is_sample");
  const repository::LessonPlanListPage p =
      repository::ListLessonPlansPaged(store, middleware::Page(c), f);
  web::ojson items = web::ojson::array();
  // Items are written without Enrich, unlike the single plans sent by ReplyPlan.
  for (const auto& plan : p.items) items.push_back(lessonplanmedia::ToJSON(plan));
  // The page values are those the store reports, not the ones in the query.
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"total", p.total},
                         {"page", p.page},
                         {"page_size", p.page_size}});
}

void Handler::Create(web::Context& c) const {
  const repository::LessonPlanInput in = BindPlan(c);
  ReplyPlan(c, media, 201,
            repository::CreateLessonPlan(store, in, middleware::StaffCaller(c).user_id));
}

void Handler::Get(web::Context& c) const {
  ReplyPlan(c, media, 200, repository::GetLessonPlan(store, web::PathInt(c)));
}

void Handler::Update(web::Context& c) const {
  // Bound first, so an invalid body answers 400 before the plan is looked up or the caller
  // checked.
  const repository::LessonPlanInput in = BindPlan(c);
  // A refusal for the plan's status answers 409, for a plan without experiments 400 (its kind).
  ReplyPlan(c, media, 200, repository::UpdateLessonPlan(store, web::PathInt(c), in, Editor(c)));
}

void Handler::Delete(web::Context& c) const {
  repository::DeleteLessonPlan(store, web::PathInt(c), Editor(c));
  c.JSON(200, web::ojson{{"message", "deleted"}});
}

void Handler::Publish(web::Context& c) const {
  ReplyPlan(c, media, 200, repository::PublishLessonPlan(store, web::PathInt(c), Editor(c)));
}

void Handler::Copy(web::Context& c) const {
  // No Editor here: copying is not limited to the creator, and the caller's own id goes along for
  // the new plan.
  ReplyPlan(c, media, 201,
            repository::CopyLessonPlan(store, web::PathInt(c), middleware::StaffCaller(c).user_id));
}

void Handler::InitSectionVideoUpload(web::Context& c) const {
  std::string content_type;
  std::string file_name;
  web::Binder b(c);
  b.Text("content_type", content_type);
  b.Text("file_name", file_name);
  if (!b.Ok()) return b.Fail();
  try {
    c.JSON(200, lessonplanmedia::ToJSON(media.InitSectionVideoUpload(web::PathInt(c), content_type,
                                                                     file_name, Editor(c))));
  } catch (const lessonplanmedia::Error& e) {
    // Only the media service's own error becomes a 400 with its text; other exceptions leave this
    // handler unchanged.
    throw web::HttpError(400, e.what());
  }
}

void Handler::CreateSession(web::Context& c) const {
  repository::CreateSessionInput in;
  web::Binder b(c);
  b.Int("lab_id", in.lab_id).Required();
  b.Text("grade", in.grade).MaxLen(32);
  b.Text("class_name", in.class_name).MaxLen(64);
  b.Text("title", in.title).MaxLen(256);
  if (!b.Ok()) return b.Fail();

  // Names the failure of the plan's read alone; it is set again below before the session is
  // created.
  c.SetFailText("get plan failed");
  const repository::LessonPlan plan = repository::GetLessonPlan(store, web::PathInt(c));
  if (plan.status != repository::kPlanPublished) {
    throw web::HttpError(409, "lesson plan must be published");
  }
  // GetLessonPlan puts the first linked experiment in experiment_id, else the row's own.
  if (!plan.experiment_id) throw web::HttpError(400, "lesson plan has no linked experiment");

  c.SetFailText("create session failed");
  in.title = text::TrimSpace(in.title);
  // A title of blanks is empty after trimming, so it too is replaced by the plan's name.
  if (in.title.empty()) in.title = plan.name;
  // From here on nothing is taken from the body: the experiment and plan id come from the stored
  // plan and the teacher from the caller, so a client cannot choose them.
  in.experiment_id = plan.experiment_id;
  in.session_type = repository::kSessionLesson;
  in.teacher_user_id = middleware::StaffCaller(c).user_id;
  in.lesson_plan_id = plan.id;
  in.runtime_mode = "experimental";
  in.recording_enabled = true;
  // Declared outside the try block because the reply after it needs the session.
  repository::Session s;
  try {
    s = repository::CreateSession(store, in);
  } catch (const repository::InvalidSessionInput&) {
    throw web::HttpError(500, "create session failed");
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "create session failed");  // the room or the experiment is gone
  }
  c.JSON(201, web::ojson{{"session", repository::ToJSON(s)}, {"lesson_plan_id", plan.id}});
}

}  // namespace orvella::features::curriculum::lessonplans
