// The reply forms of the curriculum catalogue's records, keys in the records' order: optional
// values left out when absent, counts when above 0, raw JSON columns as their values (the text
// itself should it not parse), times RFC 3339 with fractions.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct CurriculumEditionSeries;
struct CurriculumTextbook;
struct CurriculumUnit;
struct CurriculumSection;
struct CurriculumKnowledgePoint;
struct CurriculumKPExperiment;
struct CurriculumCatalogNode;
struct CurriculumCoverage;
struct InterdisciplinaryActivity;

nlohmann::ordered_json ToJSON(const CurriculumEditionSeries& s);
nlohmann::ordered_json ToJSON(const CurriculumTextbook& b);
nlohmann::ordered_json ToJSON(const CurriculumUnit& u);
nlohmann::ordered_json ToJSON(const CurriculumSection& s);
nlohmann::ordered_json ToJSON(const CurriculumKnowledgePoint& k);
nlohmann::ordered_json ToJSON(const CurriculumKPExperiment& l);
// A node of a textbook's tree with its children; "extra" for chapters and knowledge points.
nlohmann::ordered_json ToJSON(const CurriculumCatalogNode& n);
nlohmann::ordered_json ToJSON(const CurriculumCoverage& c);
nlohmann::ordered_json ToJSON(const InterdisciplinaryActivity& a);

}  // namespace orvella::repository
