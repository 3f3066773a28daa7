// The experiment library's records: list, read, create, update, delete, rubric, AI code.
#include "internal/features/experiments/library/handler.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/middleware/caller.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/repository/experiments/experiment_update.h"
#include "internal/services/experiments/experimentmedia/request.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/experiments/reply/experimentkit.h"
#include "pkg/experimentmedia/media.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::experiments::library {
namespace {

using web::json;
using web::ojson;

using experimentkit::ExperimentReply;
using experimentkit::kLockedForEdit;

// The body of a create and an update: the experiment's fields and its documents.
struct ExperimentRequest : experimentmedia::ExperimentFields {
  // Kept as raw JSON so that a missing document stays null, which Doc turns into empty text.
  json camera_requirements_json;
  json steps_json;
  json media_json;
  json flow_json;
  std::optional<std::vector<repository::EquipmentSelection>> equipment;  // absent or null: none
  // Optional, so that an absent flag can be told from an explicit false.
  std::optional<bool> is_virtual;
  json virtual_package_json;
};

// A JSON value as stored text; "" for an absent or null value.
std::string Doc(const json& v) {
  // Compact output. Invalid UTF-8 is replaced, where the default handler would throw. Only null
  // gives empty text: an empty object is stored as "{}".
  return v.is_null() ? std::string() : v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An empty result has two meanings, told apart by ok: an absent or null member leaves ok alone, a
// wrong type such as "3" or 1.5 clears it. ok is never set back to true, so one flag can cover
// several calls.
std::optional<int64_t> IntMember(const json& obj, const char* key, bool& ok) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_unsigned() && it->get<uint64_t>() <= INT64_MAX) {
    return static_cast<int64_t>(it->get<uint64_t>());
  }
  ok = false;
  return std::nullopt;
}

// The equipment list of a body; false when it is not a list of selections.
bool DecodeEquipment(const json& raw, std::vector<repository::EquipmentSelection>& out) {
  // On false, out may already hold the items before the bad one, so the caller must discard it.
  if (!raw.is_array()) return false;
  for (const json& item : raw) {
    // A null item keeps its place in the list as a default selection; it is neither skipped nor
    // refused.
    if (item.is_null()) {
      out.push_back({});
      continue;
    }
    if (!item.is_object()) return false;
    bool ok = true;
    repository::EquipmentSelection s;
    // Missing members count as 0: {"equipment_id": 7} gives equipment 7 with quantity 0 and sort
    // order 0.
    s.equipment_id = IntMember(item, "equipment_id", ok).value_or(0);
    const int64_t q = IntMember(item, "quantity", ok).value_or(0);
    const int64_t o = IntMember(item, "sort_order", ok).value_or(0);
    // Range is checked before the casts below narrow to int; a quantity of 3000000000 refuses the
    // whole list.
    if (!ok || q < INT32_MIN || q > INT32_MAX || o < INT32_MIN || o > INT32_MAX) return false;
    s.quantity = static_cast<int>(q);
    s.sort_order = static_cast<int>(o);
    out.push_back(s);
  }
  return true;
}

// Binds the body; false when it failed (answered 400).
bool BindExperiment(web::Context& c, ExperimentRequest& r) {
  // As with a failed Fail reply anywhere in this class, false means the answer is already written
  // and the handler must just return; a malformed equipment list throws instead.
  web::Binder b(c);
  experimentmedia::BindExperimentFields(b, r);
  b.Raw("camera_requirements_json", r.camera_requirements_json);
  b.Raw("steps_json", r.steps_json);
  b.Raw("media_json", r.media_json);
  b.Raw("flow_json", r.flow_json);
  json equipment;
  b.Raw("equipment", equipment);
  b.Bool("is_virtual", r.is_virtual);
  b.Raw("virtual_package_json", r.virtual_package_json);
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  // Null leaves r.equipment unset, while [] sets it to an empty list, and Update hands that
  // difference on to the repository.
  if (!equipment.is_null()) {
    std::vector<repository::EquipmentSelection> list;
    if (!DecodeEquipment(equipment, list)) {
      throw web::HttpError(400, "json: cannot unmarshal " + std::string(equipment.type_name()) +
                                    " into field equipment of type []EquipmentSelection");
    }
    r.equipment = std::move(list);
  }
  return true;
}

// The columns of the create and update, with the video category and eyepiece rules.
repository::ExperimentInput Input(const ExperimentRequest& r) {
  // Covers only what create and update share; Update adds the camera requirements, flow, equipment
  // and virtual fields itself.
  repository::ExperimentInput in;
  in.name = r.name;
  in.subject = r.subject;
  in.grade_level = r.grade_level;
  in.grade = r.grade;
  in.semester_id = r.semester_id;
  in.summary = r.summary;
  in.purpose = r.purpose;
  in.principle = r.principle;
  in.video_category = repository::NormalizeVideoCategory(r.video_category);
  // The eyepiece flag survives only for the exact subject "biology"; with "physics" a true in the
  // body is stored as false, and an absent flag is false too.
  in.eyepiece_enabled = r.subject == "biology" && r.eyepiece_enabled.value_or(false);
  in.steps_json = Doc(r.steps_json);
  in.media_json = Doc(r.media_json);
  return in;
}

}  // namespace

void Handler::List(web::Context& c) const {
  repository::ExperimentListFilter f;
  f.status = c.Query("status");
  f.subject = c.Query("subject");
  f.grade_level = c.Query("grade_level");
  f.q = text::TrimSpace(c.Query("q"));
  f.source = c.Query("source");
  f.video_category = c.Query("video_category");
  f.grade = c.Query("grade");
  f.has_video = c.Query("has_video");
  if (std::optional<int64_t> s = web::QueryInt(c, "semester_id")) f.semester_id = *s;
  // Several spellings fold into the "1" and "0" the filter uses. Any other value, "TRUE" included,
  // leaves the filter as it was, so the request is not refused.
  const std::string virt = text::TrimSpace(c.Query("is_virtual"));
  if (virt == "1" || virt == "true" || virt == "yes") f.is_virtual = "1";
  if (virt == "0" || virt == "false" || virt == "no") f.is_virtual = "0";

  ojson items = ojson::array();
  // Without a non-empty page or page_size the whole match is returned, and total is simply the
  // number of items.
  if (c.Query("page").empty() && c.Query("page_size").empty()) {
    for (const auto& e : repository::ListExperiments(store, f)) items.push_back(ToJSON(e));
    // Must be read before items is moved into the reply.
    const size_t n = items.size();
    c.JSON(200, ojson{{"items", std::move(items)}, {"total", n}});
    return;
  }
  repository::ExperimentListPage p = repository::ListExperimentsPaged(
      store, web::QueryInt(c, "page", 1), web::QueryInt(c, "page_size", 20), f);
  for (const auto& e : p.items) items.push_back(ToJSON(e));
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"total", p.total},
                    {"page", p.page},
                    {"page_size", p.page_size}});
}

void Handler::Get(web::Context& c) const {
  c.JSON(200, ExperimentReply(store, media, repository::GetExperiment(store, web::PathInt(c))));
}

void Handler::Create(web::Context& c) const {
  ExperimentRequest r;
  if (!BindExperiment(c, r)) return;
  // Built before the reference check because the check parses the same texts that will be stored.
  const repository::ExperimentInput in = Input(r);
  // A new experiment has no folder of its own yet: no reference can belong to it.
  if (experimentmedia::ForeignReference(0, experimentmedia::ParseMedia(in.media_json),
                                        experimentmedia::ParseSteps(in.steps_json))) {
    throw web::HttpError(400, "invalid object key for experiment");
  }
  // From here on the experiment exists. Failures of the two follow-up writes below are logged and
  // not passed on, so the client still gets 201 with the new ID and does not create a second one
  // by retrying.
  repository::Experiment e = repository::CreateExperiment(store, in, middleware::CallerID(c));
  // An empty list is skipped, since a new experiment has no links to replace.
  if (r.equipment && !r.equipment->empty()) {
    try {
      repository::ReplaceExperimentEquipment(store, e.id, *r.equipment);
    } catch (const std::exception& err) {
      // The experiment stands without its links.
      log::Warn("save experiment equipment failed",
                {{"experiment_id", e.id}, {"error", std::string(err.what())}});
    }
  }
  const std::string package = Doc(r.virtual_package_json);
  // Tests whether the flag was sent, not its value: an explicit false is written too, and a
  // package sent without the flag is stored with is_virtual false.
  if (r.is_virtual || !package.empty()) {
    try {
      // If the call throws, the assignment does not happen and e still holds the row from
      // CreateExperiment.
      e = repository::UpdateExperimentVirtualMeta(store, e.id, r.is_virtual.value_or(false),
                                                  package);
    } catch (const std::exception& err) {
      // The reply shows the experiment without the virtual flags.
      log::Warn("save experiment virtual flags failed",
                {{"experiment_id", e.id}, {"error", std::string(err.what())}});
    }
  }
  c.JSON(201, ExperimentReply(store, media, e));
}

void Handler::Update(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  ExperimentRequest r;
  if (!BindExperiment(c, r)) return;
  // Everything is gathered in u first and applied by one repository call, so a body refused before
  // that call changes nothing.
  repository::ExperimentUpdate u;
  u.base = Input(r);
  // Passed on as an optional, so the repository can tell an absent flag from false; Create has to
  // settle on a value itself.
  u.is_virtual = r.is_virtual;
  u.virtual_package_json = Doc(r.virtual_package_json);
  // Validated only when sent. The text returned by the validator is what gets stored, not the
  // client's own.
  if (!r.camera_requirements_json.is_null()) {
    try {
      u.camera_requirements_json =
          seatcamera::ValidateRequirementsJSON(Doc(r.camera_requirements_json));
    } catch (const seatcamera::RequirementsError& e) {
      throw web::HttpError(400, e.what());
    }
  }
  u.equipment = r.equipment;
  u.flow_json = Doc(r.flow_json);
  repository::Experiment e;
  try {
    // Unlike Create, the media references are not checked here: the repository refuses them during
    // the update, and that refusal becomes 400, while a locked experiment becomes 409.
    e = repository::ApplyExperimentUpdate(store, id, u);
  } catch (const repository::ExperimentLocked&) {
    throw web::HttpError(409, kLockedForEdit);
  } catch (const repository::MediaReferenceRefused& err) {
    throw web::HttpError(400, err.what());
  }
  c.JSON(200, ExperimentReply(store, media, e));
}

void Handler::Delete(web::Context& c) const {
  try {
    repository::DeleteExperiment(store, web::PathInt(c));
  } catch (const repository::ExperimentLocked&) {
    // The repository decides whether the experiment may go; its refusal is answered with a fixed
    // text, not the exception's own.
    throw web::HttpError(409, "cannot delete enabled/disabled experiment");
  }
  c.JSON(200, ojson{{"message", "deleted"}});
}

void Handler::UpdateRubric(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  json rubric;
  web::Binder b(c);
  // Required, because Doc would turn a missing rubric into empty text and pass that to the
  // repository as the new rubric.
  b.Raw("rubric_json", rubric).Required();
  if (!b.Ok()) return b.Fail();
  repository::Experiment e;
  try {
    e = repository::UpdateExperimentRubric(store, id, Doc(rubric));
  } catch (const repository::ExperimentLocked& err) {
    // Here the repository's text reaches the client, where Update answers the same exception with
    // kLockedForEdit.
    throw web::HttpError(409, err.what());
  }
  c.JSON(200, ExperimentReply(store, media, e));
}

void Handler::UpdateAIExpCode(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::string code;
  web::Binder b(c);
  // Not required: a body without the field passes an empty code to the repository.
  b.Text("ai_exp_code", code).MaxLen(128);
  if (!b.Ok()) return b.Fail();
  c.JSON(200,
         ExperimentReply(store, media, repository::UpdateExperimentAIExpCode(store, id, code)));
}

}  // namespace orvella::features::experiments::library
