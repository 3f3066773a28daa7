/*
 * Reads the text of a bank document into a BankDocument and writes its equipment entries back as
 * JSON. ParseBankDocument parses the text, then hands each top-level member to a reader, which
 * walks its object through DocMembers and converts values with the typed Doc helpers. Bad syntax,
 * a wrong type or a number out of range ends the read with std::invalid_argument, so a caller gets
 * either a whole document or an exception. Unknown keys are ignored, and a field that isn't named
 * keeps its default.
 */
#include "internal/questionbankmedia/bundle_document.h"

#include <limits>

#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::questionbankmedia {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Gives messages such as: field "pass_score" must be an integer. Being noreturn, it lets the
// helpers below check first and convert after, with no else branch.
[[noreturn]] void DocWrong(const std::string& key, const char* want) {
  throw std::invalid_argument("field \"" + key + "\" must be " + want);
}

// A null member is skipped, so it counts as absent and the field keeps its default. Keys reach the
// callback in lower case, so "Name" fills the same field as "name". With both present "name" wins:
// the object iterates in byte order, capitals first, and the later call overwrites.
template <class F>
void DocMembers(const json& v, const std::string& what, F&& f) {
  if (!v.is_object()) DocWrong(what, "an object");
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.value().is_null()) continue;
    f(text::ToLower(it.key()), it.value());
  }
}

std::string DocStr(const std::string& key, const json& v) {
  if (!v.is_string()) DocWrong(key, "a string");
  return v.get<std::string>();
}

int64_t DocInt64(const std::string& key, const json& v) {
  // The parser stores non-negative integers as unsigned, so they need their own upper check before
  // the conversion to signed. 9223372036854775807 passes and 9223372036854775808 is refused; 5.0
  // is refused too, since it parses as a floating-point number.
  if (!v.is_number_integer() ||
      (v.is_number_unsigned() &&
       v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
    DocWrong(key, "an integer");
  }
  return v.get<int64_t>();
}

int DocInt(const std::string& key, const json& v) {
  const int64_t n = DocInt64(key, v);
  // Checked before the cast, which would otherwise change the value: 2147483648 fits DocInt64 but
  // is refused here.
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
    DocWrong(key, "a 32-bit integer");
  }
  return static_cast<int>(n);
}

bool DocBool(const std::string& key, const json& v) {
  if (!v.is_boolean()) DocWrong(key, "a boolean");
  return v.get<bool>();
}

double DocReal(const std::string& key, const json& v) {
  // Integers count as numbers, so 1 is read as 1.0.
  if (!v.is_number()) DocWrong(key, "a number");
  return v.get<double>();
}

// Keeps a nested value as compact text, written anew from the parsed value: {"b": 1, "a": 2} is
// stored as {"a":2,"b":1}.
std::string DocRaw(const json& v) { return v.dump(); }

// The keys tested after the !bundle branch are read only for a bundle. Without the flag they are
// ignored like unknown keys, so even a wrong type there raises no error.
BankDocumentBank ReadBank(const json& v, bool bundle) {
  BankDocumentBank b;
  DocMembers(v, "bank", [&](const std::string& k, const json& m) {
    if (k == "name") b.name = DocStr(k, m);
    else if (k == "paper_no") b.paper_no = DocStr(k, m);
    else if (k == "subject") b.subject = DocStr(k, m);
    else if (k == "grade_level") b.grade_level = DocStr(k, m);
    else if (k == "summary") b.summary = DocStr(k, m);
    else if (k == "record_duration_minutes") b.record_duration_minutes = DocInt(k, m);
    else if (k == "pass_score") b.pass_score = DocInt(k, m);
    else if (k == "exam_duration_minutes") b.exam_duration_minutes = DocInt(k, m);
    else if (k == "eyepiece_enabled") b.eyepiece_enabled = DocBool(k, m);
    else if (k == "status") b.status = DocStr(k, m);
    else if (k == "experiment_id") b.experiment_id = DocInt64(k, m);
    else if (k == "experiment_name") b.experiment_name = DocStr(k, m);
    else if (!bundle) return;
    else if (k == "target_difficulty") b.target_difficulty = DocReal(k, m);
    else if (k == "publish_at") {
      const std::string s = DocStr(k, m);
      b.publish_at = text::TryParseRFC3339(s);
      if (!b.publish_at) DocWrong(k, "an RFC 3339 time");
    } else if (k == "compose_rules") b.compose_rules = DocRaw(m);
    else if (k == "omr_enabled") b.omr_enabled = DocBool(k, m);
    else if (k == "omr_layout_json") b.omr_layout_json = DocRaw(m);
  });
  // A layout written as null is kept as such: the import then still writes the settings.
  if (bundle) {
    // A second pass is needed because DocMembers drops nulls before its callback sees them.
    // Iterating v directly is fine here, as DocMembers has already refused anything but an object.
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.value().is_null() && text::ToLower(it.key()) == "omr_layout_json") {
        b.omr_layout_json = "null";
      }
    }
  }
  return b;
}

BankDocumentItem ReadItem(const json& v) {
  BankDocumentItem it;
  DocMembers(v, "items", [&](const std::string& k, const json& m) {
    if (k == "question_type") it.question_type = DocStr(k, m);
    else if (k == "title") it.title = DocStr(k, m);
    else if (k == "body_json") it.body_json = DocRaw(m);
    else if (k == "answer_card_type") it.answer_card_type = DocStr(k, m);
    else if (k == "scoring_points") it.scoring_points = DocRaw(m);
    else if (k == "sort_order") it.sort_order = DocInt(k, m);
  });
  return it;
}

BankDocumentEquipment ReadEquipment(const json& v) {
  BankDocumentEquipment e;
  DocMembers(v, "equipment", [&](const std::string& k, const json& m) {
    if (k == "name") e.name = DocStr(k, m);
    else if (k == "code") e.code = DocStr(k, m);
    else if (k == "subject") e.subject = DocStr(k, m);
    else if (k == "category") e.category = DocStr(k, m);
    else if (k == "unit") e.unit = DocStr(k, m);
    else if (k == "quantity") e.quantity = DocInt(k, m);
    else if (k == "sort_order") e.sort_order = DocInt(k, m);
  });
  return e;
}

// A null element becomes a default T and isn't dropped, so the result has as many entries as the
// list, in the same order.
template <class T, class R>
std::vector<T> DocList(const std::string& key, const json& v, R&& read) {
  if (!v.is_array()) DocWrong(key, "a list");
  std::vector<T> out;
  for (const json& e : v) out.push_back(e.is_null() ? T{} : read(e));
  return out;
}

}  // namespace

BankDocument ParseBankDocument(std::string_view text, bool bundle_keys) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // Rethrown as the type DocWrong uses, so callers handle a single exception type for a bad
    // document.
    throw std::invalid_argument(e.what());
  }
  // Looks at the raw text and not at the parsed tree; it runs after the parse, so malformed text
  // is reported as a syntax error first.
  if (web::JSONHoldsNUL(text)) throw std::invalid_argument(std::string(web::kNULInJSON));
  BankDocument d;
  DocMembers(root, "document", [&](const std::string& k, const json& m) {
    if (k == "format_version") d.format_version = DocInt64(k, m);
    else if (k == "bank") d.bank = ReadBank(m, bundle_keys);
    else if (k == "items") d.items = DocList<BankDocumentItem>(k, m, ReadItem);
    else if (k == "equipment") d.equipment = DocList<BankDocumentEquipment>(k, m, ReadEquipment);
  });
  return d;
}

// Writes the same seven keys that ReadEquipment reads, so an entry written here can be read back.
ojson ToJSON(const BankDocumentEquipment& e) {
  return ojson{{"name", e.name},         {"code", e.code},         {"subject", e.subject},
               {"category", e.category}, {"unit", e.unit},         {"quantity", e.quantity},
               {"sort_order", e.sort_order}};
}

}  // namespace orvella::questionbankmedia
