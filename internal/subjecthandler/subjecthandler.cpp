/*
 * Answers the subject catalogue requests by binding the input, calling the repository and
 * returning subjects as JSON. The two lists share ListReply, and disabling and enabling share
 * SetEnabled, each pair differing in one flag. Repository failures arrive as exceptions; for
 * changes, WriteSubjectErr picks the status partly from the message text, so the wording of those
 * messages affects the API.
 */
#include "internal/subjecthandler/subjecthandler.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/roster/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::subjecthandler {
namespace {

using repository::Subject;

// The body of create and update. No key is required here; the store's normalisation checks.
struct SubjectBody {
  Subject fields;
  std::optional<bool> enabled;  // absent is told apart from false
};

// Binds the body; false when it can't be bound.
bool BindBody(web::Context& c, SubjectBody& body) {
  web::Binder b(c);
  b.Text("code", body.fields.code);
  b.Text("name", body.fields.name);
  b.Text("category", body.fields.category);
  b.Text("default_runtime_mode", body.fields.default_runtime_mode);
  b.Int("sort_order", body.fields.sort_order);
  b.Bool("enabled", body.enabled);
  b.Text("stages", body.fields.stages);
  b.Text("remark", body.fields.remark);
  return b.Ok();
}

// The cause goes to the log only; the client gets the short reply text, such as "list failed".
void Fail500(web::Context& c, std::string_view reply, const std::exception& e) {
  log::Error("subject catalogue failed", {{"path", c.req().path},
                                          {"error", std::string(reply)},
                                          {"cause", pg::ErrorMessage(e)}});
  c.Error(500, reply);
}

// Answers a failed create, update, disable or enable: input and not-found texts as they are,
// a duplicate code 409, anything else 500.
void WriteSubjectErr(web::Context& c, const std::exception& e) {
  std::string_view what = e.what();
  // The text decides the status: "not found" gives 404 and wins over "required", which gives 400.
  // In both cases the whole message reaches the client, so a repository message containing either
  // phrase is public.
  bool not_found = what.find("not found") != std::string_view::npos;
  if (not_found || what.find("required") != std::string_view::npos) {
    c.Error(not_found ? 404 : 400, what);
    return;
  }
  if (pg::IsUniqueViolation(e)) {
    c.Error(409, "学科编码已存在");
    return;
  }
  Fail500(c, "save failed", e);
}

void ListReply(web::Context& c, repository::Store& store, bool include_disabled) {
  // Starts as an array, so an empty catalogue is answered with [] and not null.
  web::ojson items = web::ojson::array();
  try {
    for (const Subject& s : repository::ListSubjects(store, include_disabled)) {
      items.push_back(SubjectJSON(s));
    }
  } catch (const std::exception& e) {
    Fail500(c, "list failed", e);
    return;
  }
  web::ojson out;
  out["items"] = std::move(items);
  c.JSON(200, out);
}

void SetEnabled(web::Context& c, repository::Store& store, bool enabled) {
  try {
    // The repository call is evaluated before c.JSON runs, so when it throws, no success reply has
    // been started.
    c.JSON(200, SubjectJSON(repository::SetSubjectEnabled(store, c.Param("code"), enabled)));
  } catch (const std::exception& e) {
    WriteSubjectErr(c, e);
  }
}

}  // namespace

web::ojson SubjectJSON(const Subject& s) {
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

void Handler::List(web::Context& c) const { ListReply(c, *store, false); }

void Handler::ListAdmin(web::Context& c) const { ListReply(c, *store, true); }

void Handler::Create(web::Context& c) const {
  SubjectBody body;
  if (!BindBody(c, body)) {
    c.Error(400, "invalid body");
    return;
  }
  // A new subject is enabled unless the body says false.
  body.fields.enabled = body.enabled.value_or(true);
  try {
    c.JSON(201, SubjectJSON(repository::CreateSubject(*store, body.fields)));
  } catch (const std::exception& e) {
    WriteSubjectErr(c, e);
  }
}

void Handler::Update(web::Context& c) const {
  std::string code = text::TrimSpace(c.Param("code"));
  SubjectBody body;
  if (!BindBody(c, body)) {
    c.Error(400, "invalid body");
    return;
  }
  // Loaded for its enabled flag, and to answer an unknown code with 404 before any write.
  Subject current;
  try {
    current = repository::GetSubjectAny(*store, code);
  } catch (const repository::SubjectNotFound&) {
    c.Error(404, "not found");
    return;
  } catch (const std::exception& e) {
    Fail500(c, "load failed", e);
    return;
  }
  // The code in the path replaces one in the body, so an update can't rename a subject.
  body.fields.code = code;
  // An absent "enabled" keeps the stored state: editing the name of a disabled subject doesn't
  // enable it. The other fields have no such fallback and are passed on as bound from the body.
  body.fields.enabled = body.enabled.value_or(current.enabled);
  try {
    c.JSON(200, SubjectJSON(repository::UpdateSubject(*store, body.fields)));
  } catch (const std::exception& e) {
    WriteSubjectErr(c, e);
  }
}

void Handler::Disable(web::Context& c) const { SetEnabled(c, *store, false); }

void Handler::Enable(web::Context& c) const { SetEnabled(c, *store, true); }

}  // namespace orvella::subjecthandler
