// Experiments linked to knowledge points, one knowledge point or many at once, and the coverage
// of the school's subjects.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "internal/features/curriculum/experimentlinks/handler.h"
#include "internal/repository/curriculum/curriculum_catalog.h"
#include "internal/repository/curriculum/curriculum_json.h"
#include "internal/repository/curriculum/interdisciplinary.h"
#include "internal/services/curriculum/requests/request.h"
#include "internal/services/curriculum/requests/store_errors.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::curriculum::experimentlinks {
namespace {

// The experiments of the current links followed by the requested ones not yet there, in
// request order without repeats, the first four kept.
std::vector<int64_t> MergedLinks(const std::vector<repository::CurriculumKPExperiment>& current,
                                 const std::vector<int64_t>& requested) {
  std::vector<int64_t> out;
  for (const auto& l : current) out.push_back(l.experiment_id);
  for (int64_t id : requested) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  if (out.size() > repository::kMaxKnowledgePointExperiments) {
    out.resize(repository::kMaxKnowledgePointExperiments);
  }
  return out;
}

// Makes the knowledge point experiment-bindable, every other field kept. Best effort: the link
// step that follows reports what matters.
void MakeBindable(repository::Store& store, const repository::CurriculumKnowledgePoint& kp) {
  repository::CurriculumKnowledgePointInput in = kp;
  in.experiment_bindable = true;
  try {
    repository::UpdateCurriculumKnowledgePoint(store, kp.id, in);
  } catch (const std::exception& e) {
    log::Warn("knowledge point not made bindable",
              {{"knowledge_point_id", kp.id}, {"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace

void Handler::ListKPExperiments(web::Context& c) const {
  curriculumkit::Items(c, repository::ListCurriculumKPExperiments(store, web::PathID(c)));
}

void Handler::SetKPExperiments(web::Context& c) const {
  int64_t id = web::PathID(c);
  std::vector<int64_t> experiment_ids;
  web::Binder b(c);
  b.Ints("experiment_ids", experiment_ids);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  curriculumkit::Save(c, {.missing_is_not_found = true},
                      [&] { repository::SetCurriculumKPExperiments(store, id, experiment_ids); });
  c.SetFailText("list failed");
  curriculumkit::Items(c, repository::ListCurriculumKPExperiments(store, id));
}

void Handler::BulkSetKPExperiments(web::Context& c) const {
  std::vector<int64_t> kp_ids, experiment_ids;
  std::string mode;
  web::Binder b(c);
  b.Ints("knowledge_point_ids", kp_ids);
  b.Ints("experiment_ids", experiment_ids);
  b.Text("mode", mode);
  if (!b.Ok() || !b.Has("knowledge_point_ids") || !b.Has("experiment_ids")) {
    throw web::HttpError(400, "invalid body");
  }
  if (kp_ids.empty()) throw web::HttpError(400, "knowledge_point_ids required");
  const bool merge = mode == "merge";
  // One knowledge point after another: those before a failing one keep their new links.
  for (int64_t kp_id : kp_ids) {
    curriculumkit::Save(c, {}, [&] {
      std::vector<int64_t> wanted =
          merge ? MergedLinks(repository::ListCurriculumKPExperiments(store, kp_id), experiment_ids)
                : experiment_ids;
      repository::CurriculumKnowledgePoint kp =
          repository::GetCurriculumKnowledgePoint(store, kp_id);
      if (!kp.experiment_bindable) MakeBindable(store, kp);
      repository::SetCurriculumKPExperiments(store, kp_id, wanted);
    });
  }
  c.JSON(200, web::ojson{{"ok", true}, {"updated", kp_ids.size()}});
}

void Handler::ListCoverage(web::Context& c) const {
  curriculumkit::Items(c, repository::ListCurriculumCoverage(store));
}

}  // namespace orvella::features::curriculum::experimentlinks
