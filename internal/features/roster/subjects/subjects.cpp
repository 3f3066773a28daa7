#include "internal/features/roster/subjects/handler.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/repository/roster/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::roster::subjects {
namespace {

using repository::Subject;

// The body of create and update. No key is required here; the store's normalisation checks.
struct SubjectBody {
  Subject fields;
  std::optional<bool> enabled;  // absent is told apart from false
};

// Binds the body; a body that can't be bound is refused with 400 "invalid body".
SubjectBody BindBody(web::Context& c) {
  SubjectBody body;
  web::Binder b(c);
  b.Text("code", body.fields.code);
  b.Text("name", body.fields.name);
  b.Text("category", body.fields.category);
  b.Text("default_runtime_mode", body.fields.default_runtime_mode);
  b.Int("sort_order", body.fields.sort_order);
  b.Bool("enabled", body.enabled);
  b.Text("stages", body.fields.stages);
  b.Text("remark", body.fields.remark);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  return body;
}

// Runs a create, update, disable or enable and answers its refusals: an unknown subject 404 and
// refused fields 400, each with its text; a duplicate code 409. Any other error stays a failure
// of the route.
template <typename F>
Subject Change(F&& change) {
  try {
    return change();
  } catch (const repository::SubjectNotFound& e) {
    throw web::HttpError(404, e.what());
  } catch (const repository::SubjectInputError& e) {
    throw web::HttpError(400, e.what());
  } catch (const pg::UniqueViolation&) {
    throw web::HttpError(409, "学科编码已存在");
  }
}

void ListReply(web::Context& c, repository::Store& store, bool include_disabled) {
  web::ojson items = web::ojson::array();
  for (const Subject& s : repository::ListSubjects(store, include_disabled)) {
    items.push_back(ToJSON(s));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void SetEnabled(web::Context& c, repository::Store& store, bool enabled) {
  std::string code = c.Param("code");
  c.JSON(200, ToJSON(Change([&] { return repository::SetSubjectEnabled(store, code, enabled); })));
}

}  // namespace

web::ojson ToJSON(const Subject& s) {
  web::ojson j;
  j["code"] = s.code;
  j["name"] = s.name;
  j["category"] = s.category;
  j["default_runtime_mode"] = s.default_runtime_mode;
  j["sort_order"] = s.sort_order;
  j["enabled"] = s.enabled;
  j["stages"] = s.stages;
  j["remark"] = s.remark;
  return j;
}

void Handler::List(web::Context& c) const { ListReply(c, store, false); }

void Handler::ListAdmin(web::Context& c) const { ListReply(c, store, true); }

void Handler::Create(web::Context& c) const {
  SubjectBody body = BindBody(c);
  body.fields.enabled = body.enabled.value_or(true);
  c.JSON(201, ToJSON(Change([&] { return repository::CreateSubject(store, body.fields); })));
}

void Handler::Update(web::Context& c) const {
  std::string code = text::TrimSpace(c.Param("code"));
  SubjectBody body = BindBody(c);
  c.SetFailText("load failed");
  Subject current = repository::GetSubjectAny(store, code);  // none: 404 "not found"
  c.SetFailText("save failed");
  body.fields.code = code;
  body.fields.enabled = body.enabled.value_or(current.enabled);
  c.JSON(200, ToJSON(Change([&] { return repository::UpdateSubject(store, body.fields); })));
}

void Handler::Disable(web::Context& c) const { SetEnabled(c, store, false); }

void Handler::Enable(web::Context& c) const { SetEnabled(c, store, true); }

}  // namespace orvella::features::roster::subjects
