// The whole update of an experiment's design: the texts and documents, the virtual flags, the
// camera requirements, the equipment links and the flow, checked whole and then written in one
// transaction, so a refusal leaves the experiment as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"

namespace orvella::repository {

struct ExperimentUpdate {
  // The columns of UpdateExperiment, with its keep-stored and merge rules.
  ExperimentInput base;
  // Virtual flag and package: written when either is given; an absent flag or empty package
  // keeps the stored one.
  std::optional<bool> is_virtual;
  std::string virtual_package_json;
  // Canonical camera requirements; nullopt keeps them.
  std::optional<std::string> camera_requirements_json;
  // The equipment links; nullopt keeps them, an empty list removes them.
  std::optional<std::vector<EquipmentSelection>> equipment;
  // The flow; empty keeps it.
  std::string flow_json;
};

// Throws NotFound, ExperimentLocked, MediaReferenceRefused (all before anything is written) or
// the database's error (everything rolled back). Returns the experiment as read afterwards.
Experiment ApplyExperimentUpdate(Store& store, int64_t id, const ExperimentUpdate& u);

}  // namespace orvella::repository
