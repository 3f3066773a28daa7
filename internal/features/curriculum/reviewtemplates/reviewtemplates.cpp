/*
 * Lists, reads and edits review templates, with the request handling written out here and the
 * storage left to the repository. Create and update share BindTemplate, which checks and trims the
 * body before the store is called. Update and delete also pass the check built by Editor, so the
 * repository learns who is asking along with the change. Every template in a reply goes through
 * ToJSON.
 */
#include "internal/features/curriculum/reviewtemplates/handler.h"

#include <optional>
#include <string>

#include "internal/middleware/caller.h"
#include "internal/repository/curriculum/creator_check.h"
#include "internal/repository/curriculum/review_template.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::curriculum::reviewtemplates {

namespace {

// The body of create and update, trimmed; the category must be one of the two.
repository::ReviewTemplate BindTemplate(web::Context& c) {
  repository::ReviewTemplate t;
  web::Binder b(c);
  b.Text("name", t.name).Required().MaxLen(128);
  b.Text("category", t.category).Required();
  b.Text("title", t.title).MaxLen(256);
  b.Text("body", t.body);
  b.Int("experiment_id", t.experiment_id);
  b.Int("sort_order", t.sort_order);
  // Answers with the binder's own message, so the client learns which rule the body failed.
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  t.name = text::TrimSpace(t.name);
  t.category = text::TrimSpace(t.category);
  t.title = text::TrimSpace(t.title);
  t.body = text::TrimSpace(t.body);
  // Compared after trimming and with case: " broadcast " is accepted and stored as "broadcast",
  // "Broadcast" is refused.
  if (t.category != "submission" && t.category != "broadcast") {
    throw web::HttpError(400, "category must be submission or broadcast");
  }
  return t;
}

// Built from the caller's claims, never from the request body, and taken by both Update and
// Delete.
repository::CreatorCheck Editor(const web::Context& c) {
  const auth::Claims& me = middleware::StaffCaller(c);
  return repository::CreatorCheckFor(me.user_id, me.role);
}

}  // namespace

web::ojson ToJSON(const repository::ReviewTemplate& t) {
  web::ojson j{{"id", t.id},
               {"name", t.name},
               {"category", t.category},
               {"title", t.title},
               {"body", t.body}};
  web::PutOpt(j, "experiment_id", t.experiment_id);
  web::PutNonEmpty(j, "experiment_name", t.experiment_name);
  web::PutOpt(j, "created_by", t.created_by);
  web::PutNonEmpty(j, "creator_name", t.creator_name);
  j["sort_order"] = t.sort_order;
  // The times are not put in as they are, unlike the other values: the reply carries them as RFC
  // 3339 text.
  j["created_at"] = text::FormatRFC3339(t.created_at);
  j["updated_at"] = text::FormatRFC3339(t.updated_at);
  return j;
}

void Handler::List(web::Context& c) const {
  // Unset means that no experiment was asked for, which keeps it apart from an explicit 0.
  std::optional<int64_t> experiment_id;
  if (const std::string raw = c.Query("experiment_id"); !raw.empty()) {
    experiment_id = text::ParseInt64(raw);
    // Needed because a failed parse also leaves the value unset: without this check "abc" would be
    // treated like a missing filter.
    if (!experiment_id) throw web::HttpError(400, "invalid experiment_id");
  }
  const repository::ReviewTemplateListPage p = repository::ListReviewTemplatesPaged(
      store, text::TrimSpace(c.Query("category")), experiment_id, middleware::Page(c));
  web::ojson items = web::ojson::array();
  for (const auto& t : p.items) items.push_back(ToJSON(t));
  // page and page_size come from the store's result, not from the query, so they describe the page
  // really returned.
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"total", p.total},
                         {"page", p.page},
                         {"page_size", p.page_size}});
}

void Handler::Get(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetReviewTemplate(store, web::PathInt(c))));
}

void Handler::Create(web::Context& c) const {
  repository::ReviewTemplate t = BindTemplate(c);
  // BindTemplate does not bind created_by, so a body that carries one has no effect; the creator
  // is the signed-in caller.
  t.created_by = middleware::StaffCaller(c).user_id;
  c.JSON(201, ToJSON(repository::CreateReviewTemplate(store, t)));
}

void Handler::Update(web::Context& c) const {
  // Bound in a statement of its own, so a bad body is refused before the path id is read or the
  // store is called.
  const repository::ReviewTemplate t = BindTemplate(c);
  c.JSON(200, ToJSON(repository::UpdateReviewTemplate(store, web::PathInt(c), t, Editor(c))));
}

void Handler::Delete(web::Context& c) const {
  repository::DeleteReviewTemplate(store, web::PathInt(c), Editor(c));
  c.Status(204);
}

}  // namespace orvella::features::curriculum::reviewtemplates
