// The endpoints of chapters, sections and knowledge points (units.cpp), with the conventions of
// curriculumkit/request.h; reply forms in repository/curriculum/curriculum_json.h.
#pragma once

#include "internal/features/curriculum/units/units.h"
#include "platform/web/web.h"

namespace orvella::features::curriculum::units {

struct Handler : UnitsDeps {
  // Chapters of a textbook.
  void ListUnits(web::Context& c) const;
  void CreateUnit(web::Context& c) const;
  void GetUnit(web::Context& c) const;
  void UpdateUnit(web::Context& c) const;
  void DeleteUnit(web::Context& c) const;
  // Sections of a chapter.
  void ListSections(web::Context& c) const;
  void CreateSection(web::Context& c) const;
  void UpdateSection(web::Context& c) const;
  void DeleteSection(web::Context& c) const;
  // Knowledge points of a chapter.
  void ListKnowledgePoints(web::Context& c) const;
  void CreateKnowledgePoint(web::Context& c) const;
  void GetKnowledgePoint(web::Context& c) const;
  void UpdateKnowledgePoint(web::Context& c) const;
  void DeleteKnowledgePoint(web::Context& c) const;
};

}  // namespace orvella::features::curriculum::units
