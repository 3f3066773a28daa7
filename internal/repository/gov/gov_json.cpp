/*
 * Builds the reply form of each record as ordered JSON, where the order of insertion is the order
 * of the keys, so moving a line changes the output. Records with an optional field are built in
 * steps, which lets the key be left out without disturbing its neighbours. JSON kept as text in a
 * record is parsed and nested as a value, with {} in place of text that does not parse.
 */
#include "internal/repository/gov/gov_json.h"

#include "pkg/text/text.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const GovProfile& v) {
  // nlohmann turns a brace list into an object when each element is a pair that starts with a
  // string; one entry of another shape would make the whole list an array.
  return ojson{
      {"level", v.level}, {"node_name", v.node_name}, {"public_base_url", v.public_base_url}};
}

ojson ToJSON(const GovPublication& v) {
  ojson j{{"id", v.id},
          {"kind", v.kind},
          {"title", v.title},
          {"body", v.body},
          {"subject", v.subject},
          {"times_required", v.times_required},
          {"required", v.required},
          {"origin_code", v.origin_code},
          {"origin_id", v.origin_id},
          {"status", v.status}};
  // Tests that a mark exists, not its value: a mark of false is written as "adopted": false, and
  // no mark leaves the key out.
  if (v.adopted) j["adopted"] = *v.adopted;
  return j;
}

ojson ToJSON(const GovPlan& v) {
  // Built in steps so that publication_id, when present, falls between semester and content.
  ojson j{{"id", v.id}, {"title", v.title}, {"semester", v.semester}};
  if (v.publication_id) j["publication_id"] = *v.publication_id;
  j["content"] = v.content;
  return j;
}

ojson ToJSON(const GovStockItem& v) {
  // The false turns exceptions off, so bad text gives a discarded value instead of a throw. "" or
  // "{x" ends as {}, while valid JSON of another kind, such as [1], is kept as it is.
  ojson hazmat = ojson::parse(v.hazmat_json, nullptr, false);
  if (hazmat.is_discarded()) hazmat = ojson::object();
  return ojson{{"id", v.id},
               {"name", v.name},
               {"kind", v.kind},
               {"unit", v.unit},
               {"quantity", v.quantity},
               {"alert_below", v.alert_below},
               {"hazmat", std::move(hazmat)},
               {"held", v.held}};
}

ojson ToJSON(const GovRule& v) {
  return ojson{{"id", v.id},
               {"weekday", v.weekday},
               {"start_time", v.start_time},
               {"end_time", v.end_time},
               {"lab_name", v.lab_name},
               {"enabled", v.enabled}};
}

ojson ToJSON(const GovReservation& v) {
  ojson j{{"id", v.id}, {"title", v.title}, {"lab_name", v.lab_name}};
  if (v.publication_id) j["publication_id"] = *v.publication_id;
  // The two times are inserted after the optional publication_id to keep their place behind it.
  j["start_at"] = text::FormatRFC3339(v.start_at);
  j["end_at"] = text::FormatRFC3339(v.end_at);
  j["status"] = v.status;
  j["reviewer_note"] = v.reviewer_note;
  j["after_class"] = v.after_class;
  return j;
}

ojson ToJSON(const GovHold& v) { return ojson{{"item_id", v.item_id}, {"quantity", v.quantity}}; }

ojson ToJSON(const GovProject& v) {
  return ojson{{"id", v.id}, {"title", v.title}, {"stage", v.stage}, {"content", v.content}};
}

namespace {

// A stored JSON text as a value; {} when it is not JSON.
ojson RawOrEmpty(const std::string& text) {
  // Parsing keeps the stored text from being sent as an escaped string: {"a":1} arrives as an
  // object with key a.
  ojson v = ojson::parse(text, nullptr, false);
  return v.is_discarded() ? ojson::object() : v;
}

}  // namespace

ojson ToJSON(const GovApproval& v) {
  ojson j{{"id", v.id}};
  // A present child_id comes straight after id; an approval without one has no such key, rather
  // than a null.
  if (v.child_id) j["child_id"] = *v.child_id;
  j["kind"] = v.kind;
  j["title"] = v.title;
  j["payload"] = RawOrEmpty(v.payload_json);
  j["status"] = v.status;
  j["escalate_level"] = v.escalate_level;
  j["origin_code"] = v.origin_code;
  j["origin_id"] = v.origin_id;
  j["decision_note"] = v.decision_note;
  return j;
}

ojson ToJSON(const GovSummary& v) {
  // reported_at is not among the keys, so a reader of this form does not see when the summary came
  // in.
  return ojson{{"child_id", v.child_id},
               {"child_name", v.child_name},
               {"child_code", v.child_code},
               {"sankai_rate", v.sankai_rate},
               {"stock_alert_count", v.stock_alert_count},
               {"risk_alert_count", v.risk_alert_count},
               {"detail", RawOrEmpty(v.detail_json)}};
}

ojson ToJSON(const GovKGNode& v) {
  // ref_type and ref_id are written even at their defaults, "" and 0, so the keys are present on
  // each node.
  return ojson{{"id", v.id},
               {"label", v.label},
               {"kind", v.kind},
               {"ref_type", v.ref_type},
               {"ref_id", v.ref_id}};
}

ojson ToJSON(const GovKGEdge& v) {
  return ojson{{"id", v.id}, {"from_id", v.from_id}, {"to_id", v.to_id}, {"relation", v.relation}};
}

ojson ToJSON(const GovChild& v) {
  // Keys are named one by one, so a field added to GovChild stays out of replies until it is
  // listed here.
  return ojson{{"id", v.id},
               {"code", v.code},
               {"name", v.name},
               {"node_kind", v.node_kind},
               {"node_level", v.node_level},
               {"callback_url", v.callback_url}};
}

ojson ToJSON(const GovRecordingEntry& v) {
  return ojson{{"id", v.id},
               {"role", v.role},
               {"session_id", v.session_id},
               {"size_bytes", v.size_bytes},
               {"status", v.status}};
}

}  // namespace orvella::repository
