// The question tags: list, create, update and delete question tags.
#include <nlohmann/json.hpp>

#include "internal/features/questionbanks/tags/handler.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "internal/services/questionbanks/cardtags/card_tags.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::questionbanks::tags {

void Handler::ListTags(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const auto& t : repository::ListQuestionTags(store, c.Query("subject"), c.Query("q"))) {
    items.push_back(questionbankkit::ToJSON(t));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::CreateTag(web::Context& c) const {
  std::string name, subject, color;
  int sort_order = 0;
  web::Binder b(c);
  b.Text("name", name);
  b.Text("subject", subject);
  b.Text("color", color);
  b.Int("sort_order", sort_order);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  // An empty name is the store's 400 "name required"; a write the database refuses (a name the
  // subject already has) is the route's failure.
  c.JSON(201, questionbankkit::ToJSON(
                  repository::CreateQuestionTag(store, name, subject, color, sort_order)));
}

void Handler::UpdateTag(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::string name, color;
  int sort_order = 0;
  web::Binder b(c);
  b.Text("name", name);
  b.Text("color", color);
  b.Int("sort_order", sort_order);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  repository::UpdateQuestionTag(store, id, name, color, sort_order);
  try {
    c.JSON(200, questionbankkit::ToJSON(repository::GetQuestionTag(store, id)));
  } catch (const repository::QuestionTagNotFound&) {
    c.JSON(200, web::ojson(nullptr));  // stored, then deleted before the read-back
  }
}

void Handler::DeleteTag(web::Context& c) const {
  repository::DeleteQuestionTag(store, web::PathInt(c));
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::questionbanks::tags
