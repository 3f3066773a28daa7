/*
 * Serves three administrator endpoints over one sync service. A save binds the whole body first,
 * then runs its steps one after another, each with its own failure text. Saving and registering
 * end with a fresh status map, so the caller sees the state that resulted.
 */
#include "internal/features/sync/settings/handler.h"

#include <optional>
#include <string>

#include "internal/services/sync/nodesync/service.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::sync::settings {

void Handler::Status(web::Context& c) const { c.JSON(200, sync.Status()); }

void Handler::SaveConfig(web::Context& c) const {
  std::optional<bool> enabled, recording_sync, submission_file_sync, cascade_auto;
  std::string upper_url, join_code, scope, upload_mode, cascade_scope;
  std::optional<int64_t> interval;
  web::Binder b(c);
  b.Bool("enabled", enabled);
  b.Bool("recording_sync", recording_sync);
  b.Bool("submission_file_sync", submission_file_sync);
  b.Text("upper_url", upper_url);
  b.Text("join_code", join_code);
  b.Text("default_upload_scope", scope);
  b.Text("upload_mode", upload_mode);
  b.Int("ops_summary_interval_sec", interval);
  b.Bool("cascade_auto", cascade_auto);
  b.Text("cascade_scope", cascade_scope);
  if (!b.Ok()) return b.Fail();

  // Copied before the first save: a switch missing from the body keeps its current value, so
  // sending just "enabled": false leaves recording_sync and submission_file_sync as they were.
  const config::SyncConfig now = sync.snapshot()->cfg;
  c.SetFailText("save config failed");
  sync.SaveConfig(upper_url, join_code, enabled.value_or(now.enabled),
                  recording_sync.value_or(now.recording_sync),
                  submission_file_sync.value_or(now.submission_file_sync));
  // Empty text counts as not sent, so this step cannot clear the stored scope.
  if (!scope.empty()) {
    c.SetFailText("save upload scope failed");
    sync.SaveDefaultUploadScope(scope);
  }
  if (!upload_mode.empty()) {
    c.SetFailText("save upload mode failed");
    sync.SaveUploadMode(upload_mode);
  }
  // Tests presence, not value: a sent 0 still reaches the service.
  if (interval) {
    c.SetFailText("save ops summary interval failed");
    sync.SaveOpsSummaryIntervalSec(*interval);
  }
  if (cascade_auto) {
    c.SetFailText("save cascade auto failed");
    sync.SaveCascadeAuto(*cascade_auto);
  }
  if (!cascade_scope.empty()) {
    c.SetFailText("save cascade scope failed");
    sync.SaveCascadeScope(cascade_scope);
  }
  c.JSON(200, sync.Status());
}

void Handler::RegisterToUpper(web::Context& c) const {
  // Both error types, from the sync service and from its client, become 502 with their own text.
  try {
    sync.RegisterToUpper();
  } catch (const nodesync::SyncError& e) {
    throw web::HttpError(502, e.what());
  } catch (const syncclient::Error& e) {
    throw web::HttpError(502, e.what());
  }
  c.JSON(200, sync.Status());
}

}  // namespace orvella::features::sync::settings
