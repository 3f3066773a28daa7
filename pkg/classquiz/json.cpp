// The reply forms of class quiz records, shared by the terminal's and the teacher's endpoints.
#include <nlohmann/json.hpp>

#include "pkg/classquiz/classquiz.h"
#include "pkg/text/text.h"

namespace orvella::classquiz {
namespace {

using ojson = nlohmann::ordered_json;

// A stored JSON text as a value, key order kept; null when empty or not JSON.
ojson QuizStoredJSON(const std::string& raw) {
  if (raw.empty()) return nullptr;
  // With exceptions off, broken text such as {"a": comes back as a discarded value, which the next
  // line turns into null; otherwise one bad stored text would throw out of the whole reply.
  ojson v = ojson::parse(raw, nullptr, false);
  return v.is_discarded() ? ojson(nullptr) : v;
}

}  // namespace

// Each inner pair starts with a string, so the library reads the braces as an object and not as a
// list of lists.
ojson ToJSON(const Option& v) { return ojson{{"key", v.key}, {"label", v.label}}; }

ojson ToJSON(const Question& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["quiz_id"] = v.quiz_id;
  j["sort_order"] = v.sort_order;
  j["question_type"] = v.question_type;
  j["title"] = v.title;
  // Starts as an empty array, so a question without options gets [] and not null.
  ojson options = ojson::array();
  for (const auto& o : v.options) options.push_back(ToJSON(o));
  j["options"] = std::move(options);
  // Three outcomes: no stored answer leaves the key out, an empty or unreadable one gives null,
  // and a readable one is nested as a value, not as quoted text.
  if (v.standard_answer) j["standard_answer"] = QuizStoredJSON(*v.standard_answer);
  j["required"] = v.required;
  return j;
}

ojson ToJSON(const Quiz& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["title"] = v.title;
  j["mode"] = v.mode;
  j["status"] = v.status;
  j["target_seat_nos"] = v.target_seat_nos;
  if (v.teaching_group_id) j["teaching_group_id"] = *v.teaching_group_id;
  j["anonymous"] = v.anonymous;
  if (v.created_by) j["created_by"] = *v.created_by;
  if (v.published_at) j["published_at"] = text::FormatRFC3339Nano(*v.published_at);
  if (v.closed_at) j["closed_at"] = text::FormatRFC3339Nano(*v.closed_at);
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  // A quiz without questions has no "questions" key at all, unlike a question's "options".
  if (!v.questions.empty()) {
    ojson qs = ojson::array();
    for (const auto& q : v.questions) qs.push_back(ToJSON(q));
    j["questions"] = std::move(qs);
  }
  return j;
}

ojson ToJSON(const Response& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["quiz_id"] = v.quiz_id;
  j["session_id"] = v.session_id;
  j["seat_id"] = v.seat_id;
  j["seat_no"] = v.seat_no;
  j["device_id"] = v.device_id;
  // The key is present in every response, with null standing for an empty or unreadable stored
  // text.
  j["answers_json"] = QuizStoredJSON(v.answers_json);
  j["status"] = v.status;
  if (v.submitted_at) j["submitted_at"] = text::FormatRFC3339Nano(*v.submitted_at);
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

}  // namespace orvella::classquiz
