/*
 * Turns the JSON text of an exchange file into a BankDocument and writes an equipment line back as
 * JSON. ParseBankDocument parses the text, then hands each known top-level member to a reader that
 * walks its own members through docfields::Members, so key case, null members and type refusals
 * are treated alike at each level. Nested values the readers don't interpret, such as item bodies
 * and compose rules, are kept as JSON text. Refusals leave as std::invalid_argument, and no partly
 * filled document is returned.
 */
#include "internal/services/questionbanks/bankmedia/bundle_document.h"
#include "internal/services/questionbanks/bankmedia/document_fields.h"

#include <limits>

#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::questionbankmedia {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace fields = docfields;

// Checks the range before the cast: 4294967296 passes Int64 but would narrow to 0, so it is
// refused here. Fractions such as 1.5 are already refused by Int64.
int DocInt(const std::string& key, const json& v) {
  const int64_t n = fields::Int64(key, v);
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
    fields::Wrong(key, "a 32-bit integer");
  }
  return static_cast<int>(n);
}

// Gives compact text with object keys sorted, because nlohmann::json keeps objects in a sorted
// map; spacing and key order of the source are not preserved.
std::string DocRaw(const json& v) { return v.dump(); }

// Absent or null keys keep the defaults of BankDocumentBank. The `!bundle` return splits the
// chain: keys tested after it are skipped for the JSON export before their type is looked at, so a
// new bundle-only key belongs below it. If one key comes in two spellings, both are read in sorted
// order and the later one wins: "NAME" first, then "name".
BankDocumentBank ReadBank(const json& v, bool bundle) {
  BankDocumentBank b;
  fields::Members(v, "bank", [&](const std::string& k, const json& m) {
    if (k == "name")
      b.name = fields::Str(k, m);
    else if (k == "paper_no")
      b.paper_no = fields::Str(k, m);
    else if (k == "subject")
      b.subject = fields::Str(k, m);
    else if (k == "grade_level")
      b.grade_level = fields::Str(k, m);
    else if (k == "summary")
      b.summary = fields::Str(k, m);
    else if (k == "record_duration_minutes")
      b.record_duration_minutes = DocInt(k, m);
    else if (k == "pass_score")
      b.pass_score = DocInt(k, m);
    else if (k == "exam_duration_minutes")
      b.exam_duration_minutes = DocInt(k, m);
    else if (k == "eyepiece_enabled")
      b.eyepiece_enabled = fields::Bool(k, m);
    else if (k == "status")
      b.status = fields::Str(k, m);
    else if (k == "experiment_id")
      b.experiment_id = fields::Int64(k, m);
    else if (k == "experiment_name")
      b.experiment_name = fields::Str(k, m);
    else if (!bundle)
      return;
    else if (k == "target_difficulty")
      b.target_difficulty = fields::Real(k, m);
    else if (k == "publish_at") {
      // The parse result is empty for unreadable text, which must be refused here, or a bad time
      // would look the same as an absent one.
      const std::string s = fields::Str(k, m);
      b.publish_at = text::TryParseRFC3339(s);
      if (!b.publish_at) fields::Wrong(k, "an RFC 3339 time");
    } else if (k == "compose_rules")
      b.compose_rules = DocRaw(m);
    else if (k == "omr_enabled")
      b.omr_enabled = fields::Bool(k, m);
    else if (k == "omr_layout_json")
      b.omr_layout_json = DocRaw(m);
  });
  // A layout written as null is kept as such: the import then still writes the settings.
  if (bundle) {
    // Members skips null members, so the layout's null can only be seen by a second walk over the
    // raw keys, lowered in the same way. Members has already thrown if `v` is not an object.
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.value().is_null() && text::ToLower(it.key()) == "omr_layout_json") {
        b.omr_layout_json = "null";
      }
    }
  }
  return b;
}

// No key is required here: an item without a title or body is returned with empty strings, and
// judging that is left to the caller.
BankDocumentItem ReadItem(const json& v) {
  BankDocumentItem it;
  fields::Members(v, "items", [&](const std::string& k, const json& m) {
    if (k == "question_type")
      it.question_type = fields::Str(k, m);
    else if (k == "title")
      it.title = fields::Str(k, m);
    else if (k == "body_json")
      it.body_json = DocRaw(m);
    else if (k == "answer_card_type")
      it.answer_card_type = fields::Str(k, m);
    else if (k == "scoring_points")
      it.scoring_points = DocRaw(m);
    else if (k == "sort_order")
      it.sort_order = DocInt(k, m);
  });
  return it;
}

BankDocumentEquipment ReadEquipment(const json& v) {
  BankDocumentEquipment e;
  fields::Members(v, "equipment", [&](const std::string& k, const json& m) {
    if (k == "name")
      e.name = fields::Str(k, m);
    else if (k == "code")
      e.code = fields::Str(k, m);
    else if (k == "subject")
      e.subject = fields::Str(k, m);
    else if (k == "category")
      e.category = fields::Str(k, m);
    else if (k == "unit")
      e.unit = fields::Str(k, m);
    else if (k == "quantity")
      e.quantity = DocInt(k, m);
    else if (k == "sort_order")
      e.sort_order = DocInt(k, m);
  });
  return e;
}

// A null element becomes a default T and keeps its place in the list; passed to `read`, it would
// be refused as not being an object.
template <class T, class R>
std::vector<T> DocList(const std::string& key, const json& v, R&& read) {
  if (!v.is_array()) fields::Wrong(key, "a list");
  std::vector<T> out;
  for (const json& e : v) out.push_back(e.is_null() ? T{} : read(e));
  return out;
}

}  // namespace

// Only the bank header depends on `bundle_keys`; items and equipment read the same in both forms.
// The format version is stored without being compared with anything, and stays 0 when absent.
BankDocument ParseBankDocument(std::string_view text, bool bundle_keys) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // Parser errors are rethrown as std::invalid_argument, so callers catch one type for bad
    // syntax and bad fields.
    throw std::invalid_argument(e.what());
  }
  if (web::JSONHoldsNUL(text)) throw std::invalid_argument(std::string(web::kNULInJSON));
  BankDocument d;
  fields::Members(root, "document", [&](const std::string& k, const json& m) {
    if (k == "format_version")
      d.format_version = fields::Int64(k, m);
    else if (k == "bank")
      d.bank = ReadBank(m, bundle_keys);
    else if (k == "items")
      d.items = DocList<BankDocumentItem>(k, m, ReadItem);
    else if (k == "equipment")
      d.equipment = DocList<BankDocumentEquipment>(k, m, ReadEquipment);
  });
  return d;
}

// An ordered_json keeps the order written here; plain json would sort the keys and put "category"
// first.
ojson ToJSON(const BankDocumentEquipment& e) {
  return ojson{{"name", e.name},
               {"code", e.code},
               {"subject", e.subject},
               {"category", e.category},
               {"unit", e.unit},
               {"quantity", e.quantity},
               {"sort_order", e.sort_order}};
}

}  // namespace orvella::questionbankmedia
