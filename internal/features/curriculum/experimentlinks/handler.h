// The endpoints of knowledge points' experiment links and the coverage (links.cpp), with the
// conventions of curriculumkit/request.h; reply forms in repository/curriculum/curriculum_json.h.
#pragma once

#include "internal/features/curriculum/experimentlinks/experimentlinks.h"
#include "platform/web/web.h"

namespace orvella::features::curriculum::experimentlinks {

struct Handler : ExperimentLinksDeps {
  void ListKPExperiments(web::Context& c) const;
  void SetKPExperiments(web::Context& c) const;
  void BulkSetKPExperiments(web::Context& c) const;
  // The coverage per subject.
  void ListCoverage(web::Context& c) const;
};

}  // namespace orvella::features::curriculum::experimentlinks
