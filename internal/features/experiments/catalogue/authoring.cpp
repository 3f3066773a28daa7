// Experiment authoring at a teacher desktop: a draft experiment created with its steps, camera
// requirements and equipment, and media recorded on the spot stored in an experiment through the
// upload slots of the experiment media service. Every request carries a teacher's (or an
// administrator's) user name and password besides the terminal's credentials; the teacher becomes
// the draft's author or the acting user of the recording.
#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/experiments/catalogue/handler.h"
#include "internal/middleware/teacher_check.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/equipment_body.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/services/experiments/experimentmedia/request.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "pkg/experimentmedia/media.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::experiments::catalogue {
namespace {

using web::json;
using web::ojson;

constexpr char kExperimentMissing[] = "实验不存在";
constexpr char kExperimentNotWritable[] = "该实验不可写入演示视频";

struct CreateExperimentFromDeviceRequest {
  std::string teacher_username;
  std::string teacher_password;
  experimentmedia::ExperimentFields fields;
  std::optional<bool> is_virtual;
  json virtual_package_json;
  std::string ai_exp_code;
  json camera_requirements_json;
  json steps_json;
  std::vector<repository::EquipmentSelection> equipment;
  std::vector<repository::EquipmentSnapshot> custom_equipment;
};

// The keys both recording bodies carry.
struct TeacherGateFields {
  std::string teacher_username;
  std::string teacher_password;
  int64_t experiment_id = 0;
};

struct RecordingMediaRequest {
  TeacherGateFields gate;
  std::string upload_id;
  std::string object_key;
  std::string asset_type;
  std::string content_type;
  std::string file_name;
  int64_t size_bytes = 0;
  std::string demo_title;
  bool replace_demo_videos = false;
  std::optional<int64_t> step_index;
};

// A raw JSON value as stored text; "" for an absent or null value.
std::string RawText(const json& v) {
  return v.is_null() ? std::string() : v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Binds the create's body; a failed check is thrown as 400 with the binder's message.
CreateExperimentFromDeviceRequest BindCreate(web::Context& c) {
  CreateExperimentFromDeviceRequest r;
  json equipment, custom;
  web::Binder b(c);
  b.Text("teacher_username", r.teacher_username).Required();
  b.Text("teacher_password", r.teacher_password).Required();
  experimentmedia::BindExperimentFields(b, r.fields);
  b.Bool("is_virtual", r.is_virtual);
  b.Raw("virtual_package_json", r.virtual_package_json);
  b.Text("ai_exp_code", r.ai_exp_code);
  b.Raw("camera_requirements_json", r.camera_requirements_json);
  b.Raw("steps_json", r.steps_json);
  b.Raw("equipment", equipment);
  b.Raw("custom_equipment", custom);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  r.equipment = repository::DecodeEquipmentSelections(equipment);
  r.custom_equipment = repository::DecodeEquipmentSnapshots(custom);
  return r;
}

// Binds a recording body (init when `complete` is false); a failed check is thrown as 400.
RecordingMediaRequest BindRecording(web::Context& c, bool complete) {
  RecordingMediaRequest r;
  web::Binder b(c);
  b.Text("teacher_username", r.gate.teacher_username).Required();
  b.Text("teacher_password", r.gate.teacher_password).Required();
  b.Int("experiment_id", r.gate.experiment_id).Required();
  if (complete) {
    b.Text("upload_id", r.upload_id).Required();
    b.Text("object_key", r.object_key).Required();
  }
  b.Text("asset_type", r.asset_type);
  b.Text("content_type", r.content_type);
  b.Text("file_name", r.file_name);
  if (complete) b.Int("size_bytes", r.size_bytes);
  b.Text("demo_title", r.demo_title);
  if (complete) b.Bool("replace_demo_videos", r.replace_demo_videos);
  b.Int("step_index", r.step_index);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  return r;
}

// The asset type trimmed, "demo_video" when empty; 400 for a type the service does not know.
std::string NormalizeExperimentMediaAssetType(const std::string& raw) {
  const std::string t = text::TrimSpace(raw);
  if (t.empty()) return experimentmedia::kDemoVideo;
  if (t == experimentmedia::kDemoVideo || t == experimentmedia::kInfoImage ||
      t == experimentmedia::kStepImage || t == experimentmedia::kAnswerCard) {
    return t;
  }
  throw web::HttpError(400, "不支持的 asset_type");
}

// A step after the draft or the recording is stored: its failure leaves what is stored as it is
// and the request succeeds; the failure is logged.
void BestEffort(std::string_view step, int64_t experiment_id, const std::function<void()>& write) {
  try {
    write();
  } catch (const std::exception& e) {
    log::Warn("terminal authoring step failed", {{"step", std::string(step)},
                                                 {"experiment_id", experiment_id},
                                                 {"error", pg::ErrorMessage(e)}});
  }
}

// Runs a call of the media service, answering its refusals.
template <class F>
auto RecordingMediaCall(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, kExperimentMissing);
  } catch (const repository::ExperimentLocked&) {
    throw web::HttpError(409, kExperimentNotWritable);
  } catch (const experimentmedia::MediaError& e) {
    throw web::HttpError(400, e.what());
  } catch (const experimentmedia::KeyError& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace

namespace {

// The terminal, the teacher and the experiment a recording writes into.
struct RecordingGate {
  std::string device_id;
  middleware::TeacherAccount teacher;
  repository::Experiment experiment;
};

RecordingGate RequireDeviceAndTeacher(const Handler& h, web::Context& c,
                                      const TeacherGateFields& f) {
  RecordingGate out;
  // The body was read first: the terminal is checked here, in the usual refusal form.
  out.device_id =
      middleware::RequireDevice(h.store, c, middleware::RefusalForm::kUsual, h.cloud_token_secret)
          .device_id;
  out.teacher = h.teacher_check.Verify(out.device_id, f.teacher_username, f.teacher_password);
  if (f.experiment_id < 1) throw web::HttpError(400, "请选择要落库的实验");
  const std::string route_text = c.FailText();
  c.SetFailText("lookup experiment failed");
  try {
    out.experiment = repository::GetExperiment(h.store, f.experiment_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, kExperimentMissing);
  }
  c.SetFailText(route_text);
  const std::string& status = out.experiment.status;
  if (status != repository::kExperimentDraft && status != repository::kExperimentEnabled) {
    throw web::HttpError(409, "该实验已停用，无法写入演示视频");
  }
  return out;
}

// The checks both recording endpoints share, in their order: the body, the terminal with the
// teacher and the experiment, the asset type and its step index.
struct PreparedRecording {
  RecordingMediaRequest body;
  RecordingGate gate;
  std::string asset_type;
};

PreparedRecording PrepareRecording(const Handler& h, web::Context& c, bool complete) {
  PreparedRecording p;
  p.body = BindRecording(c, complete);
  p.gate = RequireDeviceAndTeacher(h, c, p.body.gate);
  p.asset_type = NormalizeExperimentMediaAssetType(p.body.asset_type);
  if (p.asset_type == experimentmedia::kStepImage && !p.body.step_index) {
    throw web::HttpError(400, "step_image 需要 step_index");
  }
  return p;
}

}  // namespace

void Handler::CreateExperiment(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const CreateExperimentFromDeviceRequest r = BindCreate(c);
  const middleware::TeacherAccount teacher =
      teacher_check.Verify(device_id, r.teacher_username, r.teacher_password);
  const std::string name = text::TrimSpace(r.fields.name);
  if (name.empty()) throw web::HttpError(400, "请填写实验名称");

  repository::ExperimentInput in;
  in.name = name;
  in.subject = text::TrimSpace(r.fields.subject);
  in.grade_level = text::TrimSpace(r.fields.grade_level);
  in.grade = text::TrimSpace(r.fields.grade);
  in.video_category = repository::NormalizeVideoCategory(r.fields.video_category);
  in.eyepiece_enabled = in.subject == "biology" && r.fields.eyepiece_enabled.value_or(false);
  in.steps_json = RawText(r.steps_json);
  if (in.steps_json.empty()) in.steps_json = "[]";
  in.summary = text::TrimSpace(r.fields.summary);
  in.purpose = text::TrimSpace(r.fields.purpose);
  in.principle = text::TrimSpace(r.fields.principle);
  in.media_json = "{}";
  in.semester_id = r.fields.semester_id;
  // A new experiment has no folder of its own yet: no step image can belong to it.
  if (experimentmedia::ForeignReference(0, {}, experimentmedia::ParseSteps(in.steps_json))) {
    throw web::HttpError(400, "invalid object key for experiment");
  }
  repository::Experiment e = repository::CreateExperiment(store, in, teacher.user_id);

  // The optional parts: each failure leaves the draft as it was and the request succeeds.
  if (!r.camera_requirements_json.is_null()) {
    // The same check and canonical form as every other write of camera requirements.
    std::optional<std::string> requirements;
    try {
      requirements = seatcamera::ValidateRequirementsJSON(RawText(r.camera_requirements_json));
    } catch (const seatcamera::RequirementsError& err) {
      // Requirements that fail the check are left out; the draft keeps the default ones.
      log::Warn("terminal draft camera requirements left out",
                {{"experiment_id", e.id}, {"error", std::string(err.what())}});
    }
    if (requirements) {
      BestEffort("camera requirements", e.id, [&] {
        e = repository::UpdateExperimentCameraRequirements(store, e.id, *requirements);
      });
    }
  }
  const std::string package = RawText(r.virtual_package_json);
  if (r.is_virtual || !package.empty()) {
    BestEffort("virtual package", e.id, [&] {
      e = repository::UpdateExperimentVirtualMeta(store, e.id, r.is_virtual.value_or(false),
                                                  package);
    });
  }
  if (const std::string code = text::TrimSpace(r.ai_exp_code); !code.empty()) {
    BestEffort("AI code", e.id,
               [&] { e = repository::UpdateExperimentAIExpCode(store, e.id, code); });
  }

  std::vector<repository::EquipmentSelection> equipment = r.equipment;
  if (!r.custom_equipment.empty()) {
    c.SetFailText("ensure equipment failed");
    for (const auto& s : repository::EnsureEquipmentFromSnapshots(store, r.custom_equipment)) {
      equipment.push_back(s);
    }
  }
  if (!equipment.empty()) {
    BestEffort("equipment", e.id,
               [&] { repository::ReplaceExperimentEquipment(store, e.id, equipment); });
  }

  c.JSON(201, ojson{{"id", e.id},
                    {"name", e.name},
                    {"subject", e.subject},
                    {"grade_level", e.grade_level},
                    {"grade", e.grade},
                    {"summary", e.summary},
                    {"purpose", e.purpose},
                    {"principle", e.principle},
                    {"video_category", e.video_category},
                    {"status", e.status},
                    {"teacher_id", teacher.user_id},
                    {"teacher_name", teacher.display_name}});
}

void Handler::InitExperimentRecordingMedia(web::Context& c) const {
  const PreparedRecording p = PrepareRecording(*this, c, false);
  experimentmedia::InitUpload in;
  in.experiment_id = p.body.gate.experiment_id;
  in.allow_enabled_demo = true;
  in.asset_type = p.asset_type;
  in.content_type = p.body.content_type;
  in.file_name = p.body.file_name;
  in.step_index = p.body.step_index;
  in.demo_title = p.body.demo_title;
  c.JSON(200,
         RecordingMediaCall([&] { return experimentmedia::ToJSON(exp_media.InitUploadOpts(in)); }));
}

void Handler::CompleteExperimentRecordingMedia(web::Context& c) const {
  const PreparedRecording p = PrepareRecording(*this, c, true);
  experimentmedia::CompleteUpload in;
  in.experiment_id = p.body.gate.experiment_id;
  in.allow_enabled_demo = true;
  in.upload_id = p.body.upload_id;
  in.object_key = p.body.object_key;
  in.asset_type = p.asset_type;
  in.content_type = p.body.content_type;
  in.file_name = p.body.file_name;
  in.size_bytes = p.body.size_bytes;
  in.step_index = p.body.step_index;
  in.demo_title = p.body.demo_title;
  in.replace_demo_videos = p.body.replace_demo_videos;
  const repository::Experiment e =
      RecordingMediaCall([&] { return exp_media.CompleteUploadOpts(in); });

  // Published to the terminal's running session, when it takes part in one; best effort.
  BestEffort("recording event", e.id, [&] {
    repository::SessionWithDevice active;
    try {
      active = repository::GetActiveSessionForDevice(store, p.gate.device_id);
    } catch (const repository::NotFound&) {
      return;  // not in a running session: nothing to publish to
    }
    const ojson payload = {{"device_id", p.gate.device_id},
                           {"experiment_id", p.body.gate.experiment_id},
                           {"experiment_name", e.name},
                           {"teacher_user_id", p.gate.teacher.user_id},
                           {"teacher_username", p.body.gate.teacher_username},
                           {"teacher_name", p.gate.teacher.display_name},
                           {"upload_id", p.body.upload_id},
                           {"demo_title", text::TrimSpace(p.body.demo_title)},
                           {"source", "experiment_recording"},
                           {"experiment_status", e.status}};
    repository::AppendSessionEvent(store, active.session.id,
                                   repository::session_event::kExperimentRecordingPublished,
                                   p.gate.teacher.user_id, payload.dump());
  });

  c.JSON(200, ojson{{"ok", true},
                    {"experiment_id", e.id},
                    {"experiment_name", e.name},
                    {"status", e.status},
                    {"teacher", p.gate.teacher.display_name},
                    {"upload_id", p.body.upload_id}});
}

}  // namespace orvella::features::experiments::catalogue
