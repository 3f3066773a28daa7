#include "internal/repository/core/errors.h"
#include "internal/services/experiments/experimentmedia/service.h"

namespace orvella::experimentmedia {

std::optional<EnrichedExperiment> Service::EnrichByID(int64_t experiment_id) const {
  repository::Experiment e;
  try {
    e = repository::GetExperiment(store_, experiment_id);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
  return Enrich(e);
}

}  // namespace orvella::experimentmedia
