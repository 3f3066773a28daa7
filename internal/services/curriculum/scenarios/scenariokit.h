// What the features of the teaching scenarios, their materials and questions and the evaluation
// dimension catalogues share: the path ID, the list flags, the JSON-valued fields of bodies and
// replies, the create and update of a record with the flags its body may leave out, the read,
// create, update and delete of a record by its ID, and the five endpoints of a dimension catalogue
// of the plain shape (material collection and process evaluation dimensions).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/services/curriculum/requests/store_errors.h"
#include "platform/web/request.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct DimensionCatalogOps;
}  // namespace orvella::repository

namespace orvella::scenariokit {

// A list flag of the query: set only when the key's value is exactly "1" ("all", "sample").
bool QueryFlag(const web::Context& c, std::string_view key);

// A JSON-valued body field as text for the store; empty when absent or null.
std::string JSONText(const nlohmann::json& value);
// A stored JSON value as it goes into a reply.
web::ojson JSONValue(const std::string& text);

// A bound create or update body: the store's input, and the flags the body may leave out (absent
// told apart from false). A record without a sample flag leaves `is_sample` unset.
template <class Input>
struct BoundBody {
  Input fields;
  std::optional<bool> enabled;
  std::optional<bool> is_sample;
};

// Answers a create: flags the body left out are true; the write's failures are answered by
// curriculumkit's table with `r`; 201 with the stored record's form.
template <class Input, class Write, class Form>
void ReplyCreated(web::Context& c, const curriculumkit::SaveReplies& r, BoundBody<Input> body,
                  Write&& write, Form&& form) {
  body.fields.enabled = body.enabled.value_or(true);
  if constexpr (requires { body.fields.is_sample; }) {
    body.fields.is_sample = body.is_sample.value_or(true);
  }
  c.JSON(201, form(curriculumkit::Save(c, r, [&] { return write(body.fields); })));
}

// Answers an update of the stored record `current`: flags the body left out keep their stored
// values; otherwise as ReplyCreated, with 200.
template <class Input, class Record, class Write, class Form>
void ReplyUpdated(web::Context& c, const curriculumkit::SaveReplies& r, const Record& current,
                  BoundBody<Input> body, Write&& write, Form&& form) {
  body.fields.enabled = body.enabled.value_or(current.enabled);
  if constexpr (requires { body.fields.is_sample; }) {
    body.fields.is_sample = body.is_sample.value_or(current.is_sample);
  }
  c.JSON(200, form(curriculumkit::Save(c, r, [&] { return write(body.fields); })));
}

// The operations of one catalogue of records of the coded shape (scenarios, scenario questions,
// literacy dimensions, materials, the plain dimension catalogues): the body's binding, the
// store's read, create, update and delete, the reply form and the answers to failed writes.
template <class Record, class Input>
struct RecordOps {
  BoundBody<Input> (*bind)(web::Context& c);
  Record (*get)(repository::Store& store, int64_t id);
  Record (*create)(repository::Store& store, Input in);
  Record (*update)(repository::Store& store, int64_t id, Input in);
  void (*remove)(repository::Store& store, int64_t id);
  web::ojson (*form)(const Record& r);
  curriculumkit::SaveReplies save;
};

// The endpoints of a record by ":id" (web::PathID): GET answers its form; POST creates it
// (ReplyCreated, 201); PUT reads the stored record (a missing one 404 "not found", another
// failure the route's text), then updates it (ReplyUpdated, 200; the code never changes);
// DELETE answers 204.
template <class Record, class Input>
void GetRecord(web::Context& c, repository::Store& store, const RecordOps<Record, Input>& ops) {
  const int64_t id = web::PathID(c);
  c.JSON(200, ops.form(ops.get(store, id)));
}

template <class Record, class Input>
void CreateRecord(web::Context& c, repository::Store& store, const RecordOps<Record, Input>& ops) {
  ReplyCreated(
      c, ops.save, ops.bind(c), [&](const Input& in) { return ops.create(store, in); }, ops.form);
}

template <class Record, class Input>
void UpdateRecord(web::Context& c, repository::Store& store, const RecordOps<Record, Input>& ops) {
  const int64_t id = web::PathID(c);
  const Record current = ops.get(store, id);
  ReplyUpdated(
      c, ops.save, current, ops.bind(c), [&](const Input& in) { return ops.update(store, id, in); },
      ops.form);
}

template <class Record, class Input>
void DeleteRecord(web::Context& c, repository::Store& store, const RecordOps<Record, Input>& ops) {
  ops.remove(store, web::PathID(c));
  c.Status(204);
}

// The endpoints of one plain dimension catalogue: GET list (query "all"), GET one, POST, PUT (the
// code never changes) and DELETE; a missing record 404 "not found".
void ListDimensions(web::Context& c, repository::Store& store,
                    const repository::DimensionCatalogOps& ops);
void GetDimension(web::Context& c, repository::Store& store,
                  const repository::DimensionCatalogOps& ops);
void CreateDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops);
void UpdateDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops);
void DeleteDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops);

}  // namespace orvella::scenariokit
