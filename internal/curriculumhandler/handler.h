// The curriculum catalogue API under /api/v1/curriculum: edition series, textbooks, their
// chapters ("units"), sections and knowledge points, a textbook's tree, the experiments linked
// to a knowledge point, the per-subject coverage and the interdisciplinary activities. Every
// signed-in staff user reads; administrators write.
//
// Conventions of every endpoint here: ":id" is a 64-bit decimal integer, else 400 "invalid id";
// a body that does not decode is 400 "invalid body"; lists hold enabled records unless the query
// key "all" is "1"; a missing record is 404 "not found" and any other failed read the row's
// "load failed"; failed writes are answered by the catalogue table (curriculumkit::Save).
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct CurriculumEditionSeries;
struct CurriculumTextbook;
struct CurriculumUnit;
struct CurriculumSection;
struct CurriculumKnowledgePoint;
struct CurriculumKPExperiment;
struct CurriculumCatalogNode;
struct CurriculumCoverage;
struct InterdisciplinaryActivity;
}  // namespace orvella::repository

namespace orvella::curriculumhandler {

struct Handler {
  repository::Store& store;

  // Edition series.
  void ListSeries(web::Context& c) const;
  void GetSeries(web::Context& c) const;
  void CreateSeries(web::Context& c) const;
  void UpdateSeries(web::Context& c) const;
  void DeleteSeries(web::Context& c) const;
  // Textbooks and a textbook's tree.
  void ListTextbooks(web::Context& c) const;
  void GetTextbook(web::Context& c) const;
  void CreateTextbook(web::Context& c) const;
  void UpdateTextbook(web::Context& c) const;
  void DeleteTextbook(web::Context& c) const;
  void GetTextbookTree(web::Context& c) const;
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
  // Experiments linked to knowledge points, and the coverage per subject.
  void ListKPExperiments(web::Context& c) const;
  void SetKPExperiments(web::Context& c) const;
  void BulkSetKPExperiments(web::Context& c) const;
  void ListCoverage(web::Context& c) const;
  // Interdisciplinary activities.
  void ListActivities(web::Context& c) const;
  void GetActivity(web::Context& c) const;
  void CreateActivity(web::Context& c) const;
  void UpdateActivity(web::Context& c) const;
  void DeleteActivity(web::Context& c) const;
};

// Reply forms, keys in the record's order.
web::ojson ToJSON(const repository::CurriculumEditionSeries& s);
web::ojson ToJSON(const repository::CurriculumTextbook& b);
web::ojson ToJSON(const repository::CurriculumUnit& u);
web::ojson ToJSON(const repository::CurriculumSection& s);
web::ojson ToJSON(const repository::CurriculumKnowledgePoint& k);
web::ojson ToJSON(const repository::CurriculumKPExperiment& l);
web::ojson ToJSON(const repository::CurriculumCatalogNode& n);
web::ojson ToJSON(const repository::CurriculumCoverage& c);
web::ojson ToJSON(const repository::InterdisciplinaryActivity& a);

}  // namespace orvella::curriculumhandler
