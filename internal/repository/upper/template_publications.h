// Template publications of the upper node: one row per publication of one experiment to one
// child, numbered 1, 2, 3 … per experiment and child; "pending" until the child acknowledges it.
// A publication stores no copy of the experiment: a pending item carries the experiment's
// content as it is when the child asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/template_import.h"
#include "internal/repository/upper/registered_schools.h"

namespace orvella::repository {

inline constexpr int kTemplatePublicationListLimit = 500;

struct TemplatePublication {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t experiment_id = 0;
  int64_t school_id = 0;
  std::string school_code;  // filled by the list and by publishing
  std::string school_name;
  int version = 0;
  bool auto_enable = false;
  std::string status;
  TimePoint published_at;
  std::optional<TimePoint> delivered_at;
};

// The highest version of the experiment's publications to the child, plus 1 (1 for none).
int GetNextTemplateVersion(Store& store, int64_t experiment_id, int64_t school_id);
// Inserts a pending publication with the given version; returns it without code and name. A
// version already given to the pair throws (the table keeps versions unique).
TemplatePublication CreateTemplatePublication(Store& store, int64_t experiment_id,
                                              int64_t school_id, int version, bool auto_enable);

// Publishes the experiment to each target in order (a child named twice gets two
// publications), in one transaction: each pair of experiment and child is locked while its next
// versions are taken, so concurrent publishes never give one version twice. The publications
// come back in target order with the child's code and name. Then one "template" downlink audit
// row per publication is written (its failure is ignored).
std::vector<TemplatePublication> PublishTemplateToSchools(
    Store& store, int64_t experiment_id, const std::vector<RegisteredSchool>& targets,
    bool auto_enable);

// Newest first (publication time, then id), at most 500, with the child's code and name;
// restricted to the experiment when its id is above 0. Children missing from the registry are
// left out.
std::vector<TemplatePublication> ListTemplatePublications(Store& store, int64_t experiment_id);

// The child's pending publications, oldest first, each with its experiment's current content;
// publications of experiments that no longer exist are left out.
std::vector<TemplateItem> ListPendingTemplatesForSchool(Store& store, int64_t school_id);

// The listed publications of the child that are still pending become "delivered" (one
// statement); an empty list does nothing.
void MarkTemplatePublicationsDelivered(Store& store, int64_t school_id,
                                       const std::vector<int64_t>& publication_ids);

// Throws NotFound unless a pending publication with that id, child and experiment exists.
void VerifyPendingTemplatePublication(Store& store, int64_t publication_id, int64_t school_id,
                                      int64_t experiment_id);

}  // namespace orvella::repository
