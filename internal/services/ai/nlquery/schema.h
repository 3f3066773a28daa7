// The fixed catalogue of the read-only query views (names beginning "nl_") that model-written SQL
// may read, in a school and an upper variant, with the glossary and the sample questions. Nothing
// of it is read from the database. Only the mode text "upper" selects the upper variant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::nlquery {

struct SchemaColumn {
  std::string name;
  std::string type;  // the SQL type word shown to the model
  std::string description;
};

struct SchemaTable {
  std::string name;
  std::string description;
  std::vector<SchemaColumn> columns;
};

struct GlossaryEntry {
  std::string term;
  std::string definition;
};

// The school's ten views; the second is nl_class_exam_stats with `summary`, else nl_exam_scores.
std::vector<SchemaTable> SchoolSchemaTables(bool summary);
std::vector<SchemaTable> UpperSchemaTables();
std::vector<SchemaTable> SchemaTables(std::string_view mode, bool summary);

std::vector<std::string> ExampleQuestions(std::string_view mode);
std::vector<GlossaryEntry> GlossaryEntries(std::string_view mode);

// The catalogue as the SQL prompt shows it: per view "name: description\n", then per column
// "  name type — description\n".
std::string SchemaText(std::string_view mode, bool summary);

// {"tables":[...],"examples":[...],"glossary":[{"term","definition"}...]}
nlohmann::ordered_json SchemaResponse(std::string_view mode, bool summary);

}  // namespace orvella::nlquery
