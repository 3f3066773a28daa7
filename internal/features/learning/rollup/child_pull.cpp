// The pull of a child's learning dashboard, its probe and its repair, answered as the pull
// service reports them; a code that names no active child is 404 "child not found".
#include <string>

#include "internal/features/learning/rollup/handler.h"
#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"

namespace orvella::features::learning::rollup {

// An error reported in the result travels in the body of a 200 reply, next to the child's code and
// name, so a client has to look for "error" and not rely on the status.
web::ojson ChildDashboardJSON(const learningpull::ChildLearningProxyResult& r) {
  web::ojson j = {{"child_code", r.child_code}, {"child_name", r.child_name}};
  web::PutNonEmpty(j, "base_url", r.base_url);
  if (r.dashboard) j["dashboard"] = *r.dashboard;
  web::PutNonEmpty(j, "error", r.error);
  return j;
}

// The three flags are written even when false, so a client can see which check did not hold;
// "error" and "hint" appear only when they have text.
web::ojson ChildProbeJSON(const learningpull::ChildLearningAuthProbe& r) {
  web::ojson j = {{"child_code", r.child_code}, {"child_name", r.child_name}};
  web::PutNonEmpty(j, "base_url", r.base_url);
  j["has_callback"] = r.has_callback;
  j["has_pull_token"] = r.has_pull_token;
  if (r.http_status != 0) j["http_status"] = r.http_status;
  j["ok"] = r.ok;
  web::PutNonEmpty(j, "error", r.error);
  web::PutNonEmpty(j, "hint", r.hint);
  return j;
}

web::ojson ChildRepairJSON(const learningpull::RepairChildPullResult& r) {
  web::ojson j = {
      {"child_code", r.child_code}, {"ok", r.ok}, {"pushed", r.pushed}, {"message", r.message}};
  // The same form as the probe endpoint's reply, so a client can read both with one parser.
  if (r.probe) j["probe"] = ChildProbeJSON(*r.probe);
  return j;
}

namespace {

// Trims the path's code and refuses a blank one with 400, so the pull service is not called with
// an empty code: " A1 " is looked up as "A1", and "  " is refused.
std::string ChildCode(web::Context& c) {
  std::string code = text::TrimSpace(c.Param("code"));
  if (code.empty()) throw web::HttpError(400, "child code required");
  return code;
}

}  // namespace

// Only NotFound is translated here; another exception from the pull leaves the handler as it is.
// The probe below follows the same pattern.
void Handler::FetchChildLearningDashboard(web::Context& c) const {
  const std::string code = ChildCode(c);
  try {
    c.JSON(200, ChildDashboardJSON(pull.PullChildDashboard(code)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "child not found");
  }
}

void Handler::ProbeChildLearningPull(web::Context& c) const {
  const std::string code = ChildCode(c);
  try {
    c.JSON(200, ChildProbeJSON(pull.ProbeChildPull(code)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "child not found");
  }
}

// Besides an unknown child, a repair that ends in ChildPullRepairFailed is answered with the same
// 404 and text.
void Handler::RepairChildLearningPull(web::Context& c) const {
  const std::string code = ChildCode(c);
  try {
    c.JSON(200, ChildRepairJSON(pull.RepairChildPull(code)));
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "child not found");
  } catch (const learningpull::ChildPullRepairFailed&) {
    throw web::HttpError(404, "child not found");
  }
}

}  // namespace orvella::features::learning::rollup
