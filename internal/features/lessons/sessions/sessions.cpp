// Sessions: list, create, read, start and end (the session lifecycle's, shared with the
// proctor's rows), and the helpers every lesson endpoint shares (event appends).
#include <exception>
#include <string>

#include "internal/features/lessons/sessions/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/paging.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_json.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/exams/sessionlifecycle/lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::lessons::sessions {

using repository::Session;

// ---- List, create, get

void Handler::List(web::Context& c) const {
  // Paging only when "page" or "page_size" has a value.
  repository::PageReq page;
  // One of the two is enough to go through middleware::Page: "?page=2" alone does. With neither,
  // the default PageReq goes to the query unchanged.
  if (!c.Query("page").empty() || !c.Query("page_size").empty()) page = middleware::Page(c);
  repository::SessionListPage p = repository::ListSessionsPaged(
      store, c.Query("status"), c.Query("session_type"), page.page, page.page_size);
  web::ojson items = web::ojson::array();
  for (const auto& s : p.items) items.push_back(repository::ToJSON(s));
  // The page and page size are those of the result, not of the request.
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"total", p.total},
                         {"page", p.page},
                         {"page_size", p.page_size}});
}

void Handler::Create(web::Context& c) const {
  repository::CreateSessionInput in;
  // Bound to a local and copied into the input only once the whole body has passed.
  int64_t experiment_id = 0;
  web::Binder b(c);
  b.Text("title", in.title).Required().MaxLen(256);
  b.Int("experiment_id", experiment_id).Required();
  b.Int("lab_id", in.lab_id).Required();
  b.Text("grade", in.grade).MaxLen(32);
  b.Text("class_name", in.class_name).MaxLen(64);
  // A missing type passes the check and becomes a lesson below; a value other than the two listed
  // fails the request.
  b.Text("session_type", in.session_type).OmitEmpty().OneOf({"lesson", "exam"});
  b.Int("duration_minutes", in.duration_minutes);
  b.Int("question_bank_id", in.question_bank_id);
  b.Int("lesson_plan_id", in.lesson_plan_id);
  // One check after all the fields, before anything is stored.
  if (!b.Ok()) return b.Fail();
  in.experiment_id = experiment_id;
  if (in.session_type.empty()) in.session_type = repository::kSessionLesson;
  // The teacher, the runtime mode and the recording flag are set here and not bound from the body,
  // so a caller cannot choose them.
  in.teacher_user_id = middleware::Caller(c).user_id;
  in.runtime_mode = "experimental";
  in.recording_enabled = true;

  Session s;
  try {
    // The two failures caught here are the caller's input and answer 400. Other exceptions leave
    // the method, so no event is written for a session that was not created.
    s = repository::CreateSession(store, in);
  } catch (const repository::InvalidSessionInput& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "experiment or lab not found");
  }
  // Appended only now because the event carries the new session's ID; title and type are taken
  // from the stored session, not from the request.
  lessonkit::AppendEventFromRequest(
      store, c, s.id, repository::session_event::kSessionCreated,
      web::ojson{{"title", s.title}, {"session_type", s.session_type}});
  c.JSON(201, repository::ToJSON(s));
}

void Handler::Get(web::Context& c) const {
  // Not caught here: a failed read leaves the method before anything is enriched.
  Session s = repository::GetSession(store, web::PathInt(c));
  c.JSON(200, sessionlifecycle::EnrichSessionResponse(plan_media, s));
}

// ---- Start and end: the session lifecycle, shared with the proctor's rows

void Handler::Start(web::Context& c) const { sessionlifecycle::LifecycleOf(*this).Start(c); }
// As for the start, the handler passes itself, so the lifecycle works on the same services as the
// other session endpoints.
void Handler::End(web::Context& c) const { sessionlifecycle::LifecycleOf(*this).End(c); }

}  // namespace orvella::features::lessons::sessions
