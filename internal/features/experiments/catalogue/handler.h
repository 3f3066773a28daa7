// The terminal catalogue endpoints (catalogue.h) over their services.
#pragma once

#include "internal/features/experiments/catalogue/catalogue.h"
#include "platform/web/web.h"

namespace orvella::features::experiments::catalogue {

struct Handler : CatalogueDeps {
  explicit Handler(CatalogueDeps deps) : CatalogueDeps(deps) {}

  // ---- Experiment catalogue (experiments.cpp), strict refusal form
  // GET /api/v1/device/experiments: enabled experiments as cards, 12 a page by default, at most 50.
  void ListExperiments(web::Context& c) const;
  // GET /api/v1/device/experiments/:id: one enabled experiment with its media as proxy URLs.
  void GetExperiment(web::Context& c) const;
  // GET /api/v1/device/semesters
  void ListSemesters(web::Context& c) const;
  // GET /api/v1/device/equipment: the enabled catalogue rows.
  void ListEquipment(web::Context& c) const;

  // ---- Experiment authoring (authoring.cpp), usual refusal form plus a teacher account
  // POST /api/v1/device/experiments: a draft authored by the teacher.
  void CreateExperiment(web::Context& c) const;
  // POST /api/v1/device/experiment-recordings/media/init
  void InitExperimentRecordingMedia(web::Context& c) const;
  // POST /api/v1/device/experiment-recordings/media/complete
  void CompleteExperimentRecordingMedia(web::Context& c) const;
};

}  // namespace orvella::features::experiments::catalogue
