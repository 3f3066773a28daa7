/*
 * Answers the question pool's requests by reading the input, calling the repository and writing
 * JSON. Create and Update share BindItem, which checks the body and fills the store's input
 * struct. The two upload handlers first make sure the item exists and then pass the request to the
 * shared upload code. Item replies go through ToJSON, and Get then replaces the body with the one
 * enriched by the media service. The handlers keep no state between requests beyond the store and
 * media references.
 */
#include "internal/features/questionbanks/pool/handler.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "internal/middleware/caller.h"
#include "internal/repository/core/store.h"
#include "internal/repository/questionbanks/question_pool.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "internal/services/questionbanks/bankmedia/upload_routes.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::questionbanks::pool {
namespace {

// A query integer for paging; a value that is not one counts as 0 (the store's defaults apply).
int PageNumber(const web::Context& c, std::string_view key, std::string_view fallback) {
  // An absent and an empty parameter look alike here, and both take the fallback.
  std::string v = c.Query(key);
  if (v.empty()) v = std::string(fallback);
  std::optional<int64_t> n = text::ParseInt64(v);
  if (!n) return 0;
  // Clamping keeps a huge number from wrapping in the cast: 3000000000 becomes 2147483647.
  return static_cast<int>(
      std::clamp<int64_t>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The body of a create and an update, converted to what the store writes; false when it failed
// to bind (answered 400).
bool BindItem(web::Context& c, repository::QuestionPoolItemInput& in) {
  // The rules are declared first and judged together by Ok(). On failure Fail() has written the
  // reply, so the caller must return without writing another.
  web::Binder b(c);
  std::string subject, question_type, title, status, grade_level, grade, term_volume;
  web::json body;
  std::vector<int64_t> tag_ids;
  b.Text("subject", subject).MaxLen(32);
  b.Text("question_type", question_type).MaxLen(32);
  b.Text("title", title).Required();
  b.Raw("body_json", body);
  b.Text("status", status).MaxLen(16);
  b.Ints("tag_ids", tag_ids);
  // This value and textbook_id are bound straight into the result, not through a local, so the
  // struct may be partly filled when the function returns false.
  b.Double("difficulty_preset", in.difficulty_preset);
  b.Text("grade_level", grade_level).MaxLen(16);
  b.Text("grade", grade).MaxLen(32);
  b.Text("term_volume", term_volume).MaxLen(16);
  b.Int("textbook_id", in.textbook_id);
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  in.subject = subjects::NormalizeCode(subject);
  in.question_type = question_type.empty() ? std::string("single_choice") : question_type;
  in.title = text::TrimSpace(title);
  in.grade_level = text::TrimSpace(grade_level);
  in.grade = text::TrimSpace(grade);
  in.term_volume = text::TrimSpace(term_volume);
  in.status = status;
  // A missing body_json and an explicit null are treated alike: the field stays unset.
  if (!body.is_null()) in.body_json = body.dump();
  // Has() separates an absent list from an empty one. Without the key an update leaves the tags
  // alone, while [] passes on an empty list.
  if (b.Has("tag_ids")) in.tag_ids = std::move(tag_ids);
  return true;
}

// The media routes' guard: a service to upload with and an item to upload for.
void RequireItemForMedia(web::Context& c, const Handler& h, int64_t id) {
  c.SetFailText("get failed");
  // Called only for its exception when the item cannot be read; the result is dropped.
  repository::GetQuestionPoolItem(h.store, id);
}

}  // namespace

void Handler::List(web::Context& c) const {
  int page = 0;
  int page_size = 0;
  // With neither parameter both numbers stay 0, which lists every match. With one of them the
  // other gets its default: page=3 alone reads page 3 at 20 per page, and page_size=50 alone reads
  // page 1.
  if (!c.Query("page").empty() || !c.Query("page_size").empty()) {
    page = PageNumber(c, "page", "1");
    page_size = PageNumber(c, "page_size", "20");
  }
  repository::QuestionPoolFilter f;
  f.subject = c.Query("subject");
  f.status = c.Query("status");
  f.keyword = c.Query("q");
  f.grade_level = c.Query("grade_level");
  f.grade = c.Query("grade");
  f.term_volume = c.Query("term_volume");
  // A missing or unreadable textbook id becomes 0 instead of an error.
  f.textbook_id = text::ParseInt64(text::TrimSpace(c.Query("textbook_id"))).value_or(0);
  const repository::QuestionPoolItemListPage p =
      repository::ListQuestionPoolItemsPaged(store, page, page_size, f);
  web::ojson items = web::ojson::array();
  for (const auto& it : p.items) items.push_back(ToJSON(it));
  // Page and size are taken from the store's result, not the query, so the client sees the values
  // that were applied.
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"total", p.total},
                         {"page", p.page},
                         {"page_size", p.page_size}});
}

void Handler::Get(web::Context& c) const {
  const repository::QuestionPoolItem item = repository::GetQuestionPoolItem(store, web::PathInt(c));
  web::ojson j = ToJSON(item);
  // An empty body skips the media service and keeps the null that ToJSON gave it.
  if (!item.body_json.empty()) j["body_json"] = media.EnrichBody(item.body_json);
  c.JSON(200, web::ojson{{"item", std::move(j)}});
}

void Handler::Create(web::Context& c) const {
  repository::QuestionPoolItemInput in;
  if (!BindItem(c, in)) return;
  const int64_t uid = middleware::Caller(c).user_id;
  c.JSON(201, ToJSON(repository::CreateQuestionPoolItem(store, uid, in)));
}

void Handler::Update(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  repository::QuestionPoolItemInput in;
  if (!BindItem(c, in)) return;
  c.JSON(200, ToJSON(repository::UpdateQuestionPoolItem(store, id, in)));
}

void Handler::Remove(web::Context& c) const {
  repository::DeleteQuestionPoolItem(store, web::PathInt(c));
  // Reached only when the delete did not throw.
  c.JSON(200, web::ojson{{"message", "deleted"}});
}

void Handler::InitMediaUpload(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  RequireItemForMedia(c, *this, id);
  questionbankmedia::ServeUploadInit(c, media, questionbankmedia::UploadOwner::kPoolItem, id);
}

void Handler::CompleteMediaUpload(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  RequireItemForMedia(c, *this, id);
  questionbankmedia::ServeUploadComplete(c, media, questionbankmedia::UploadOwner::kPoolItem, id);
}

web::ojson ToJSON(const repository::QuestionPoolItem& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["subject"] = v.subject;
  j["question_type"] = v.question_type;
  j["title"] = v.title;
  web::ojson body = nullptr;
  if (!v.body_json.empty()) {
    // Parses without exceptions: a stored body that is not valid JSON becomes null, so one bad row
    // does not fail a whole list.
    body = web::ojson::parse(v.body_json, nullptr, false);
    if (body.is_discarded()) body = nullptr;
  }
  j["body_json"] = std::move(body);
  j["status"] = v.status;
  j["grade_level"] = v.grade_level;
  j["grade"] = v.grade;
  j["term_volume"] = v.term_volume;
  web::PutOpt(j, "textbook_id", v.textbook_id);
  web::PutOpt(j, "difficulty_preset", v.difficulty_preset);
  web::PutOpt(j, "difficulty_auto", v.difficulty_auto);
  web::PutOpt(j, "created_by", v.created_by);
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  if (!v.tag_ids.empty()) j["tag_ids"] = v.tag_ids;
  return j;
}

}  // namespace orvella::features::questionbanks::pool
