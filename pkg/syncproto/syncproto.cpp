/*
 * Converts the records of the sync protocol between C++ structs and JSON, with a writer and a
 * reader for each kind of message. Readers turn an absent or null field into a zero value and
 * throw Invalid with the key when a field has the wrong type. Two sets of read helpers exist: the
 * free functions, which also take whole-valued floats as integers, and the stricter Fields class.
 * Writers leave out many zero or empty values, which the readers restore as the same defaults.
 * Embedded documents are held as JSON text in the structs and parsed again when written. Nothing
 * here keeps state between calls.
 */
#include "pkg/syncproto/syncproto.h"

#include <cmath>
#include <utility>

#include "pkg/text/text.h"

namespace orvella::syncproto {
namespace {

// ---- reading ----

const json* Field(const json& j, const char* key) {
  // On anything but an object, find returns end(), so the key counts as absent. Callers that must
  // refuse such input check the type first. The returned pointer points into j and is valid only
  // while j lives unchanged.
  auto it = j.find(key);
  // An explicit null is treated like a missing key, so the readers built on this need no null case
  // of their own.
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

// Being noreturn lets a reader end in a call to Bad without a return value, as Int does.
[[noreturn]] void Bad(const char* key) { throw Invalid(std::string("invalid ") + key); }

// Refuses null as well as arrays and scalars. Without this check a reply such as [] would read as
// a record full of defaults, because Field finds nothing in it.
void NeedObject(const json& j, const char* what) {
  if (!j.is_object()) throw Invalid(std::string("invalid ") + what);
}

// Absent and empty text give the same result, so a caller that requires a value has to test for
// "".
std::string Str(const json& j, const char* key) {
  const json* v = Field(j, key);
  if (v == nullptr) return "";
  if (!v->is_string()) Bad(key);
  return v->get<std::string>();
}

// Takes integers and also floats that hold a whole number: 45.0 gives 45, while 45.5 throws.
int64_t Int(const json& j, const char* key) {
  const json* v = Field(j, key);
  if (v == nullptr) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The bound lies just under 2^63, about 9.223e18, so the cast below stays within int64_t. The
    // finite test keeps infinities and NaN away from the cast.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
      return static_cast<int64_t>(d);
    }
  }
  Bad(key);
}

// Integers are accepted too: 1 reads as 1.0.
double Num(const json& j, const char* key) {
  const json* v = Field(j, key);
  if (v == nullptr) return 0;
  if (!v->is_number()) Bad(key);
  return v->get<double>();
}

// Needs a real JSON boolean; 0, 1 and "true" are refused.
bool Bool(const json& j, const char* key) {
  const json* v = Field(j, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) Bad(key);
  return v->get<bool>();
}

// The value's JSON text, `none` when absent or null.
std::string Raw(const json& j, const char* key, const char* none) {
  // No type check is made: whatever the value is, its compact text is returned, so a JSON string
  // comes back with its quotes. The `none` text lets each caller choose a default that suits its
  // field, such as "[]" or "null".
  const json* v = Field(j, key);
  return v == nullptr ? none : v->dump();
}

// T must be named by the caller, since it cannot be deduced from `read`. An exception from `read`
// leaves through this function, so one bad entry refuses the whole list rather than being skipped.
template <typename T, typename F>
std::vector<T> List(const json& j, const char* key, F read) {
  const json* v = Field(j, key);
  if (v == nullptr) return {};
  if (!v->is_array()) Bad(key);
  std::vector<T> out;
  out.reserve(v->size());
  for (const json& e : *v) out.push_back(read(e));
  return out;
}

// Folds "no time" into TimePoint{} for fields that are not optional. A caller cannot tell an
// absent time from one equal to that default.
TimePoint Time(const json& j, const char* key) {
  std::optional<TimePoint> t = ParseOptTime(j, key);
  return t ? *t : TimePoint{};
}

// ---- reading what a child sends ----

// The fields of one record a child sent: an object, or null (a record of zero values).
class Fields {
 public:
  // Checks the record's type once, so the getters need not. Null passes here, in contrast to
  // NeedObject; readers that must refuse null call NeedObject before building a Fields.
  Fields(const json& j, const char* what) : j_(j) {
    if (!j.is_object() && !j.is_null()) throw Invalid(std::string("invalid ") + what);
  }

  // Same rule as Str, but it goes through Find and so also works for a null record.
  std::string Text(const char* key) const {
    const json* v = Find(key);
    if (v == nullptr) return "";
    if (!v->is_string()) Bad(key);
    return v->get<std::string>();
  }
  // Integral JSON numbers within 64 bits only.
  std::optional<int64_t> OptInt(const char* key) const {
    // Returns nullopt for an absent field, so callers can tell it from a 0 that was sent.
    const json* v = Find(key);
    if (v == nullptr) return std::nullopt;
    // This test has to come before the integer test, which is true for unsigned values as well. A
    // value such as 9223372036854775808, one above INT64_MAX, is refused here; read directly as
    // int64_t it would turn negative.
    if (v->is_number_unsigned()) {
      if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) Bad(key);
      return static_cast<int64_t>(v->get<uint64_t>());
    }
    // Floats end here, even whole ones: 3.0 throws, whereas the free Int would return 3.
    if (!v->is_number_integer()) Bad(key);
    return v->get<int64_t>();
  }
  // For fields where absent and 0 mean the same to the reader.
  int64_t Int(const char* key) const { return OptInt(key).value_or(0); }
  // Takes integers as well as floats, as the free Num does.
  double Num(const char* key) const {
    const json* v = Find(key);
    if (v == nullptr) return 0;
    if (!v->is_number()) Bad(key);
    return v->get<double>();
  }
  bool Bool(const char* key) const {
    const json* v = Find(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) Bad(key);
    return v->get<bool>();
  }
  // An RFC 3339 text; none when absent or null.
  std::optional<TimePoint> Time(const char* key) const {
    // An empty text is not taken as absent here, as it is in ParseOptTime; it goes to the parser
    // like any other, and a failed parse throws.
    const json* v = Find(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) Bad(key);
    std::optional<TimePoint> t = text::TryParseRFC3339(v->get<std::string>());
    if (!t) Bad(key);
    return t;
  }
  // The value's JSON text; empty when absent or null.
  std::string Raw(const char* key) const {
    // The empty default is one that EmptyRaw recognises, so a document read as absent is later
    // written as null by InPlace or left out by OptRaw.
    const json* v = Find(key);
    return v == nullptr ? std::string() : v->dump();
  }
  // Each entry of a list (none when absent or null) read by `read`.
  template <typename T, typename F>
  std::vector<T> List(const char* key, F read) const {
    // Entries are handed to `read` unchecked, null ones included. With a reader that builds a
    // Fields, a null entry becomes a record of zero values.
    const json* v = Find(key);
    if (v == nullptr) return {};
    if (!v->is_array()) Bad(key);
    std::vector<T> out;
    out.reserve(v->size());
    for (const json& e : *v) out.push_back(read(e));
    return out;
  }
  // The type test turns a null record into one where no key is found, which gives the zero values.
  // JurisdictionTreeFromJSON calls this directly to tell a leaf from a node with children.
  const json* Find(const char* key) const { return j_.is_object() ? Field(j_, key) : nullptr; }

 private:
  // A reference, not a copy: a Fields must not outlive the JSON it was built from.
  const json& j_;
};

// ---- writing ----

void Opt(ojson& o, const char* key, const std::string& v) {
  // Leaving out an empty text loses nothing, because the readers return "" for a missing key.
  if (!v.empty()) o[key] = v;
}
// Suits counts and ids where 0 needs no mention; readers give 0 for the missing key.
void Opt(ojson& o, const char* key, int64_t v) {
  if (v != 0) o[key] = v;
}
// Drops a present 0 as well as an empty optional, so a 0 comes back as nullopt. A field where 0
// carries meaning must be written directly, as SubmissionJSON does with the score.
void Opt(ojson& o, const char* key, const std::optional<int64_t>& v) {
  if (v.value_or(0) != 0) o[key] = *v;
}
// Has its own name because Opt has no overload for double: a double passed to Opt would be
// ambiguous between int64_t and bool and would not compile.
void OptRate(ojson& o, const char* key, double v) {
  if (v != 0) o[key] = v;
}
// False is left out and reads back as false. A string literal passed as the value would select
// this overload, since pointer to bool is preferred over a conversion to std::string, so text must
// be passed as a std::string.
void Opt(ojson& o, const char* key, bool v) {
  if (v) o[key] = true;
}
// Presence alone decides: a time that is set is written even when it equals TimePoint{}.
void Opt(ojson& o, const char* key, const std::optional<TimePoint>& t) {
  if (t) o[key] = FormatTime(*t);
}

// Treats blank text and the literal null alike, with surrounding blanks ignored, so " null "
// counts as empty. The test runs on the trimmed copy and leaves the stored text as it was.
bool EmptyRaw(const std::string& raw) {
  const std::string t = text::TrimSpace(raw);
  return t.empty() || t == "null";
}

// Raw JSON written in place; text that does not parse is written as null.
ojson InPlace(const std::string& raw) {
  // Used where the key must appear in the output whatever the text holds.
  if (EmptyRaw(raw)) return nullptr;
  // The last argument turns parse exceptions off; a failed parse then yields a discarded value,
  // which must be replaced before it gets into the output.
  ojson v = ojson::parse(raw, nullptr, false);
  return v.is_discarded() ? ojson(nullptr) : v;
}
// Differs from InPlace in that blank or unparsable text drops the key entirely instead of writing
// null.
void OptRaw(ojson& o, const char* key, const std::string& raw) {
  if (EmptyRaw(raw)) return;
  ojson v = ojson::parse(raw, nullptr, false);
  if (!v.is_discarded()) o[key] = std::move(v);
}

// Gives the receiver a default document in place of null. With `empty` as "[]", both "" and the
// broken text "[1," come out as []. The default must itself be valid JSON, because the second
// parse has exceptions on.
ojson Doc(const std::string& raw, const char* empty) {
  ojson v = ojson::parse(EmptyRaw(raw) ? std::string(empty) : raw, nullptr, false);
  return v.is_discarded() ? ojson::parse(empty) : v;
}

// ToJSON is looked up for the element type when the template is instantiated, so this fits types
// with a ToJSON overload. The sub-records below have writers with other names and are collected in
// explicit loops. An empty vector gives [], not null.
template <typename T>
ojson Array(const std::vector<T>& items) {
  ojson a = ojson::array();
  for (const T& it : items) a.push_back(ToJSON(it));
  return a;
}

// ---- sub-records without a public writer ----

ojson FileJSON(const SubmissionFileSummary& f) {
  // Role, md5, size and content type are written even when empty or zero; the other fields appear
  // only when they hold something. A missing md5_verified therefore stands for false.
  ojson o = ojson::object();
  Opt(o, "external_file_id", f.external_file_id);
  o["file_role"] = f.file_role;
  o["md5"] = f.md5;
  Opt(o, "server_md5", f.server_md5);
  Opt(o, "md5_verified", f.md5_verified);
  Opt(o, "media_width", f.media_width);
  Opt(o, "media_height", f.media_height);
  Opt(o, "video_codec", f.video_codec);
  Opt(o, "video_duration_ms", f.video_duration_ms);
  o["size_bytes"] = f.size_bytes;
  o["content_type"] = f.content_type;
  Opt(o, "bucket", f.bucket);
  Opt(o, "object_key", f.object_key);
  return o;
}

// Inverse of FileJSON. The media measures stay optional, so an unknown width is kept apart from a
// number that was sent. No md5 is compared here; the values are just carried over.
SubmissionFileSummary FileFromJSON(const json& j) {
  const Fields r(j, "file");
  SubmissionFileSummary f;
  f.external_file_id = r.Int("external_file_id");
  f.file_role = r.Text("file_role");
  f.md5 = r.Text("md5");
  f.server_md5 = r.Text("server_md5");
  f.md5_verified = r.Bool("md5_verified");
  f.media_width = r.OptInt("media_width");
  f.media_height = r.OptInt("media_height");
  f.video_codec = r.Text("video_codec");
  f.video_duration_ms = r.OptInt("video_duration_ms");
  f.size_bytes = r.Int("size_bytes");
  f.content_type = r.Text("content_type");
  f.bucket = r.Text("bucket");
  f.object_key = r.Text("object_key");
  return f;
}

// Identity, seat and status are written in any case; review data and files only when there are
// any.
ojson SubmissionJSON(const SubmissionSummary& s) {
  ojson o = ojson::object();
  o["external_id"] = s.external_id;
  o["device_id"] = s.device_id;
  o["seat_no"] = s.seat_no;
  o["status"] = s.status;
  Opt(o, "submitted_at", s.submitted_at);
  // Written without Opt so that a score of 0 is kept and stays distinct from a submission that has
  // no score.
  if (s.score) o["score"] = *s.score;
  Opt(o, "review_comment", s.review_comment);
  OptRaw(o, "rubric_scores", s.rubric_scores);
  Opt(o, "reviewed_at", s.reviewed_at);
  // An empty list leaves out the key, and the reader turns the missing key back into an empty
  // list.
  if (!s.files.empty()) {
    ojson files = ojson::array();
    for (const SubmissionFileSummary& f : s.files) files.push_back(FileJSON(f));
    o["files"] = std::move(files);
  }
  return o;
}

// An error in one file entry refuses the whole submission, because it passes through List
// unhandled.
SubmissionSummary SubmissionFromJSON(const json& j) {
  const Fields r(j, "submission");
  SubmissionSummary s;
  s.external_id = r.Int("external_id");
  s.device_id = r.Text("device_id");
  s.seat_no = r.Text("seat_no");
  s.status = r.Text("status");
  s.submitted_at = r.Time("submitted_at");
  s.score = r.OptInt("score");
  s.review_comment = r.Text("review_comment");
  // Kept as JSON text without looking inside, so any JSON value is accepted; OptRaw parses it
  // again on the way out.
  s.rubric_scores = r.Raw("rubric_scores");
  s.reviewed_at = r.Time("reviewed_at");
  s.files = r.List<SubmissionFileSummary>("files", FileFromJSON);
  return s;
}

// The counts and submit_rate are written even at 0, so a slot without progress still shows its
// numbers. The session fields are left out while they are empty.
ojson SlotJSON(const ExamExecutionSlotProgress& s) {
  ojson o = ojson::object();
  o["slot_id"] = s.slot_id;
  o["slot_no"] = s.slot_no;
  o["title"] = s.title;
  o["group_name"] = s.group_name;
  Opt(o, "session_id", s.session_id);
  Opt(o, "session_status", s.session_status);
  o["seat_count"] = s.seat_count;
  o["submitted_count"] = s.submitted_count;
  o["online_count"] = s.online_count;
  o["submit_rate"] = s.submit_rate;
  return o;
}

// submit_rate is taken as sent and not recomputed from the seat and submission counts.
ExamExecutionSlotProgress SlotFromJSON(const json& j) {
  const Fields r(j, "slot");
  ExamExecutionSlotProgress s;
  s.slot_id = r.Int("slot_id");
  s.slot_no = r.Int("slot_no");
  s.title = r.Text("title");
  s.group_name = r.Text("group_name");
  s.session_id = r.Int("session_id");
  s.session_status = r.Text("session_status");
  s.seat_count = r.Int("seat_count");
  s.submitted_count = r.Int("submitted_count");
  s.online_count = r.Int("online_count");
  s.submit_rate = r.Num("submit_rate");
  return s;
}

// A braced list of pairs that begin with a string becomes a JSON object, not an array of arrays.
// No key is conditional here, so a bank id of 0 is written as 0.
ojson PaperJSON(const ExamTaskPaperItem& p) {
  return ojson{{"paper_subject", p.paper_subject},
               {"upper_question_bank_id", p.upper_question_bank_id},
               {"sort_order", p.sort_order}};
}

// Plan times, paper subject and draw staff are optional for the receiver; names, order and remark
// are present even when empty.
ojson GroupJSON(const ExamTaskGroupItem& g) {
  ojson o = ojson::object();
  o["external_group_id"] = g.external_group_id;
  o["name"] = g.name;
  o["grade"] = g.grade;
  o["class_name"] = g.class_name;
  Opt(o, "paper_subject", g.paper_subject);
  Opt(o, "plan_start_at", g.plan_start_at);
  Opt(o, "plan_end_at", g.plan_end_at);
  Opt(o, "draw_staff_user_id", g.draw_staff_user_id);
  Opt(o, "draw_staff_username", g.draw_staff_username);
  o["sort_order"] = g.sort_order;
  o["remark"] = g.remark;
  return o;
}

// A bank id of 0 is left out and reads back as 0 in ExamTaskItemFromJSON.
ojson SeatPlanJSON(const ExamTaskSeatPlanItem& s) {
  ojson o = ojson::object();
  o["external_group_id"] = s.external_group_id;
  o["seat_no"] = s.seat_no;
  Opt(o, "upper_question_bank_id", s.upper_question_bank_id);
  o["remark"] = s.remark;
  return o;
}

// The group id is written as it stands, without matching it against the item's groups. Site,
// school, identity and photo fields are left out when empty, which keeps long candidate lists
// shorter.
ojson CandidateJSON(const ExamTaskCandidateItem& c) {
  ojson o = ojson::object();
  o["external_group_id"] = c.external_group_id;
  o["student_no"] = c.student_no;
  o["name"] = c.name;
  o["grade"] = c.grade;
  o["class_name"] = c.class_name;
  Opt(o, "exam_site_name", c.exam_site_name);
  Opt(o, "home_school_name", c.home_school_name);
  Opt(o, "id_card_no", c.id_card_no);
  Opt(o, "registration_no", c.registration_no);
  Opt(o, "admission_ticket_no", c.admission_ticket_no);
  Opt(o, "student_record_no", c.student_record_no);
  Opt(o, "gender", c.gender);
  Opt(o, "ethnicity", c.ethnicity);
  Opt(o, "exam_subject", c.exam_subject);
  Opt(o, "photo_object_key", c.photo_object_key);
  o["remark"] = c.remark;
  return o;
}

}  // namespace

// The one place that fixes how times look on the wire; the writers here all go through it, so a
// change alters every message that carries a time.
std::string FormatTime(TimePoint t) { return text::FormatRFC3339Nano(t); }

// The lenient counterpart of Fields::Time: absent, null and "" all mean no time. Other text must
// parse as RFC 3339, and a value that is not a string throws.
std::optional<TimePoint> ParseOptTime(const json& j, const char* key) {
  const json* v = Field(j, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) Bad(key);
  const std::string s = v->get<std::string>();
  // Has to come before the parse, so that a sender may write "" for an unset time.
  if (s.empty()) return std::nullopt;
  std::optional<TimePoint> t = text::TryParseRFC3339(s);
  if (!t) Bad(key);
  return t;
}

// ---- registration ----

ojson ToJSON(const RegisterRequest& r) {
  // All six keys are written even when empty, so the receiver sees "" rather than a missing key.
  return ojson{{"school_code", r.school_code}, {"name", r.name},
               {"join_code", r.join_code},     {"node_kind", r.node_kind},
               {"node_level", r.node_level},   {"callback_url", r.callback_url}};
}

// Checks shapes, not contents: an empty object gives a request with six empty texts, so required
// values such as the school code must be tested by the caller. The initialisers have to follow the
// order in which the struct declares its members.
RegisterRequest RegisterRequestFromJSON(const json& j) {
  NeedObject(j, "registration");
  return RegisterRequest{.school_code = Str(j, "school_code"),
                         .name = Str(j, "name"),
                         .join_code = Str(j, "join_code"),
                         .node_kind = Str(j, "node_kind"),
                         .node_level = Str(j, "node_level"),
                         .callback_url = Str(j, "callback_url")};
}

// The reply carries both tokens in plain text, so the result should not be logged as a whole.
ojson ToJSON(const RegisterReply& r) {
  return ojson{{"message", r.message},
               {"school_code", r.school_code},
               {"name", r.name},
               {"sync_token", r.sync_token},
               {"pull_token", r.pull_token}};
}

// A missing token does not throw but reads as "", so callers must test for it before storing the
// reply.
RegisterReply RegisterReplyFromJSON(const json& j) {
  NeedObject(j, "registration reply");
  return RegisterReply{.message = Str(j, "message"),
                       .school_code = Str(j, "school_code"),
                       .name = Str(j, "name"),
                       .sync_token = Str(j, "sync_token"),
                       .pull_token = Str(j, "pull_token")};
}

// ---- the push envelope ----

ojson ToJSON(const PushEnvelope& e, ojson payload) {
  // The payload to send is the separate argument; e.payload is not looked at. A null argument
  // becomes {}, so the receiver finds an object under the key. It is taken by value and moved,
  // which spares a copy when the caller hands over a temporary.
  return ojson{{"protocol_version", e.protocol_version},
               {"school_code", e.school_code},
               {"event_id", e.event_id},
               {"event_type", e.event_type},
               {"sent_at", FormatTime(e.sent_at)},
               {"payload", payload.is_null() ? ojson::object() : std::move(payload)}};
}

// Reads the outer layer and leaves the payload as JSON, to be passed to the reader that fits
// event_type. An empty protocol version, school code or event id does not throw here.
PushEnvelope PushEnvelopeFromJSON(const json& j) {
  // Needed although Fields checks too, because Fields would let a null envelope through as one
  // with empty texts.
  NeedObject(j, "envelope");
  const Fields r(j, "envelope");
  PushEnvelope e;
  e.protocol_version = r.Text("protocol_version");
  e.school_code = r.Text("school_code");
  e.event_id = r.Text("event_id");
  e.event_type = r.Text("event_type");
  // More lenient than the other times: a missing or unparsable text gives TimePoint{} instead of
  // an error. A value that is not a string still throws.
  e.sent_at = text::TryParseRFC3339(r.Text("sent_at")).value_or(TimePoint{});
  // Looked up directly rather than through Field, and copied unread. A missing payload becomes
  // null, which the readers built on Fields alone accept as a record of zero values, while the two
  // gov readers refuse it.
  const auto p = j.find("payload");
  e.payload = p == j.end() ? json() : *p;
  return e;
}

// The key order follows the order of the assignments if the output type keeps insertion order.
// Descriptive texts and counts are written even when empty; the times, submissions and origin
// fields only when set.
ojson ToJSON(const SessionFinishedPayload& p) {
  ojson o = ojson::object();
  o["external_session_id"] = p.external_session_id;
  o["session_type"] = p.session_type;
  o["title"] = p.title;
  o["experiment_name"] = p.experiment_name;
  o["lab_name"] = p.lab_name;
  o["grade"] = p.grade;
  o["class_name"] = p.class_name;
  o["subject"] = p.subject;
  o["teacher_name"] = p.teacher_name;
  o["status"] = p.status;
  o["duration_minutes"] = p.duration_minutes;
  o["total_seats"] = p.total_seats;
  o["submitted"] = p.submitted;
  Opt(o, "started_at", p.started_at);
  Opt(o, "ended_at", p.ended_at);
  // No submissions means no key at all, so a receiver must not rely on finding an array. The total
  // in `submitted` is written separately and does not depend on this list.
  if (!p.submissions.empty()) {
    ojson subs = ojson::array();
    for (const SubmissionSummary& s : p.submissions) subs.push_back(SubmissionJSON(s));
    o["submissions"] = std::move(subs);
  }
  Opt(o, "origin_school_code", p.origin_school_code);
  Opt(o, "origin_school_name", p.origin_school_name);
  return o;
}

// Null gives a payload of zero values, so a caller that needs a session has to test
// external_session_id. The seat and submission totals are taken as sent and not compared with the
// length of the list.
SessionFinishedPayload SessionFinishedPayloadFromJSON(const json& j) {
  const Fields r(j, "session payload");
  SessionFinishedPayload p;
  p.external_session_id = r.Int("external_session_id");
  p.session_type = r.Text("session_type");
  p.title = r.Text("title");
  p.experiment_name = r.Text("experiment_name");
  p.lab_name = r.Text("lab_name");
  p.grade = r.Text("grade");
  p.class_name = r.Text("class_name");
  p.subject = r.Text("subject");
  p.teacher_name = r.Text("teacher_name");
  p.status = r.Text("status");
  p.duration_minutes = r.Int("duration_minutes");
  p.total_seats = r.Int("total_seats");
  p.submitted = r.Int("submitted");
  p.started_at = r.Time("started_at");
  p.ended_at = r.Time("ended_at");
  // Nested readers run to the end or throw: a wrong type in one file of one submission refuses the
  // whole payload.
  p.submissions = r.List<SubmissionSummary>("submissions", SubmissionFromJSON);
  p.origin_school_code = r.Text("origin_school_code");
  p.origin_school_name = r.Text("origin_school_name");
  return p;
}

// Counts of 0 are left out, which keeps large trees small; the reader restores them as 0.
ojson ToJSON(const JurisdictionTreeNode& n) {
  ojson o = ojson::object();
  o["code"] = n.code;
  o["name"] = n.name;
  o["kind"] = n.kind;
  o["level"] = n.level;
  Opt(o, "child_upper_count", n.child_upper_count);
  Opt(o, "child_school_count", n.child_school_count);
  Opt(o, "synced_session_count", n.synced_session_count);
  Opt(o, "exam_task_count", n.exam_task_count);
  Opt(o, "submission_count", n.submission_count);
  Opt(o, "lab_terminals_active", n.lab_terminals_active);
  Opt(o, "lab_terminals_total", n.lab_terminals_total);
  // Array calls this same function for each child, so the whole subtree is written depth first. A
  // leaf has no children key.
  if (!n.children.empty()) o["children"] = Array(n.children);
  return o;
}

// Builds the tree depth first, calling itself for the children of each node. Levels below the
// limit are cut off, while a wrong type within the limit throws.
std::vector<JurisdictionTreeNode> JurisdictionTreeFromJSON(const json& j, int depth) {
  // Bounds the recursion, and with it the stack used by deeply nested input. A node at depth
  // kMaxTreeDepth is kept, but its children are read at kMaxTreeDepth + 1 and come back empty.
  // Since this comes before the array check, what lies deeper is not even checked for its type.
  if (j.is_null() || depth > kMaxTreeDepth) return {};
  if (!j.is_array()) Bad("subtree");
  std::vector<JurisdictionTreeNode> out;
  out.reserve(j.size());
  for (const json& e : j) {
    // Refuses null entries, which Fields would turn into nodes with an empty code.
    NeedObject(e, "subtree");
    const Fields r(e, "subtree");
    JurisdictionTreeNode n;
    n.code = r.Text("code");
    n.name = r.Text("name");
    n.kind = r.Text("kind");
    n.level = r.Text("level");
    n.child_upper_count = r.Int("child_upper_count");
    n.child_school_count = r.Int("child_school_count");
    n.synced_session_count = r.Int("synced_session_count");
    n.exam_task_count = r.Int("exam_task_count");
    n.submission_count = r.Int("submission_count");
    n.lab_terminals_active = r.Int("lab_terminals_active");
    n.lab_terminals_total = r.Int("lab_terminals_total");
    // Find gives nullptr for an absent or null key, so such a node stays a leaf. A bad nested
    // value is reported as "subtree", not "children".
    if (const json* c = r.Find("children")) n.children = JurisdictionTreeFromJSON(*c, depth + 1);
    // The node is moved because it may own a whole subtree by now, which a copy would duplicate at
    // each level.
    out.push_back(std::move(n));
  }
  return out;
}

// The node's own totals are written even at 0, unlike the same counts inside the tree nodes.
ojson ToJSON(const NodeOpsSummaryPayload& p) {
  ojson o = ojson::object();
  o["node_code"] = p.node_code;
  o["node_kind"] = p.node_kind;
  o["node_level"] = p.node_level;
  o["node_name"] = p.node_name;
  // An unset time is written as the formatted TimePoint{}, so the key is there in any case. The
  // receiver then gets a value instead of an absent time.
  o["generated_at"] = FormatTime(p.generated_at.value_or(TimePoint{}));
  o["child_upper_count"] = p.child_upper_count;
  o["child_school_count"] = p.child_school_count;
  o["synced_session_count"] = p.synced_session_count;
  o["exam_task_count"] = p.exam_task_count;
  o["submission_count"] = p.submission_count;
  o["lab_terminals_active"] = p.lab_terminals_active;
  o["lab_terminals_total"] = p.lab_terminals_total;
  // The learning figures and the tree version are left out at 0, so a receiver cannot tell "zero"
  // from "not reported".
  Opt(o, "learning_student_count", p.learning_student_count);
  Opt(o, "learning_class_count", p.learning_class_count);
  OptRate(o, "learning_mastery_rate", p.learning_mastery_rate);
  OptRate(o, "learning_coverage_rate", p.learning_coverage_rate);
  Opt(o, "learning_evidence_7d", p.learning_evidence_7d);
  Opt(o, "tree_schema_version", p.tree_schema_version);
  // A node with nothing below it sends no subtree key.
  if (!p.subtree.empty()) o["subtree"] = Array(p.subtree);
  return o;
}

// The totals come from the message itself; they are not added up from the subtree or checked
// against it.
NodeOpsSummaryPayload NodeOpsSummaryPayloadFromJSON(const json& j) {
  const Fields r(j, "summary");
  NodeOpsSummaryPayload p;
  p.node_code = r.Text("node_code");
  p.node_kind = r.Text("node_kind");
  p.node_level = r.Text("node_level");
  p.node_name = r.Text("node_name");
  p.generated_at = r.Time("generated_at");
  p.child_upper_count = r.Int("child_upper_count");
  p.child_school_count = r.Int("child_school_count");
  p.synced_session_count = r.Int("synced_session_count");
  p.exam_task_count = r.Int("exam_task_count");
  p.submission_count = r.Int("submission_count");
  p.lab_terminals_active = r.Int("lab_terminals_active");
  p.lab_terminals_total = r.Int("lab_terminals_total");
  p.learning_student_count = r.Int("learning_student_count");
  p.learning_class_count = r.Int("learning_class_count");
  p.learning_mastery_rate = r.Num("learning_mastery_rate");
  p.learning_coverage_rate = r.Num("learning_coverage_rate");
  p.learning_evidence_7d = r.Int("learning_evidence_7d");
  p.tree_schema_version = r.Int("tree_schema_version");
  // Starts at the default depth. Without the key, or with null, the subtree stays empty.
  if (const json* t = r.Find("subtree")) p.subtree = JurisdictionTreeFromJSON(*t);
  return p;
}

// Zero counts are written, so a report that no device is active stays explicit. An unset
// reported_at is sent as the formatted TimePoint{}.
ojson ToJSON(const DeviceStatsPayload& p) {
  return ojson{{"lab_terminals_active", p.lab_terminals_active},
               {"lab_terminals_total", p.lab_terminals_total},
               {"byod_active", p.byod_active},
               {"byod_total", p.byod_total},
               {"reported_at", FormatTime(p.reported_at.value_or(TimePoint{}))}};
}

// An absent reported_at stays nullopt, which lets the caller put in a time of its own.
DeviceStatsPayload DeviceStatsPayloadFromJSON(const json& j) {
  const Fields r(j, "device stats");
  return DeviceStatsPayload{.lab_terminals_active = r.Int("lab_terminals_active"),
                            .lab_terminals_total = r.Int("lab_terminals_total"),
                            .byod_active = r.Int("byod_active"),
                            .byod_total = r.Int("byod_total"),
                            .reported_at = r.Time("reported_at")};
}

// upper_exam_task_id is left out when it is unset or 0, so a task without an upper counterpart has
// no such key.
ojson ToJSON(const ExamAnalyticsPayload& p) {
  ojson o = ojson::object();
  o["external_exam_task_id"] = p.external_exam_task_id;
  Opt(o, "upper_exam_task_id", p.upper_exam_task_id);
  o["task_name"] = p.task_name;
  o["semester_name"] = p.semester_name;
  // The report is embedded as JSON, not as a quoted string. Blank or broken text becomes null and
  // the rest of the message is still sent.
  o["report"] = InPlace(p.report);
  return o;
}

// An absent report reads as "", which InPlace writes as null; a further round trip gives the same
// result. The report may be any JSON value, so its shape must be checked where it is used.
ExamAnalyticsPayload ExamAnalyticsPayloadFromJSON(const json& j) {
  const Fields r(j, "analytics");
  return ExamAnalyticsPayload{.external_exam_task_id = r.Int("external_exam_task_id"),
                              .upper_exam_task_id = r.OptInt("upper_exam_task_id"),
                              .task_name = r.Text("task_name"),
                              .semester_name = r.Text("semester_name"),
                              .report = r.Raw("report")};
}

// Sends a full snapshot, not a change: the counters and the rate are written even at 0.
ojson ToJSON(const ExamExecutionProgressPayload& p) {
  ojson o = ojson::object();
  o["external_exam_task_id"] = p.external_exam_task_id;
  Opt(o, "upper_exam_task_id", p.upper_exam_task_id);
  o["task_name"] = p.task_name;
  o["task_status"] = p.task_status;
  o["display_phase"] = p.display_phase;
  o["milestone"] = p.milestone;
  o["total_candidates"] = p.total_candidates;
  o["total_slots"] = p.total_slots;
  o["sessions_pending"] = p.sessions_pending;
  o["sessions_running"] = p.sessions_running;
  o["sessions_finished"] = p.sessions_finished;
  o["submitted_count"] = p.submitted_count;
  o["online_count"] = p.online_count;
  o["submit_rate"] = p.submit_rate;
  // Slots have no public writer, hence the loop over SlotJSON instead of Array.
  if (!p.slots.empty()) {
    ojson slots = ojson::array();
    for (const ExamExecutionSlotProgress& s : p.slots) slots.push_back(SlotJSON(s));
    o["slots"] = std::move(slots);
  }
  o["reported_at"] = FormatTime(p.reported_at.value_or(TimePoint{}));
  return o;
}

// The session counters, the rate and the slots are read independently, so nothing here guarantees
// that they add up.
ExamExecutionProgressPayload ExamExecutionProgressPayloadFromJSON(const json& j) {
  const Fields r(j, "progress");
  ExamExecutionProgressPayload p;
  p.external_exam_task_id = r.Int("external_exam_task_id");
  p.upper_exam_task_id = r.OptInt("upper_exam_task_id");
  p.task_name = r.Text("task_name");
  p.task_status = r.Text("task_status");
  p.display_phase = r.Text("display_phase");
  p.milestone = r.Text("milestone");
  p.total_candidates = r.Int("total_candidates");
  p.total_slots = r.Int("total_slots");
  p.sessions_pending = r.Int("sessions_pending");
  p.sessions_running = r.Int("sessions_running");
  p.sessions_finished = r.Int("sessions_finished");
  p.submitted_count = r.Int("submitted_count");
  p.online_count = r.Int("online_count");
  p.submit_rate = r.Num("submit_rate");
  p.slots = r.List<ExamExecutionSlotProgress>("slots", SlotFromJSON);
  // Remains nullopt when absent, although the writer above sends a time in any case.
  p.reported_at = r.Time("reported_at");
  return p;
}

// The detail goes out as embedded JSON, or as null when it is blank or does not parse.
ojson ToJSON(const GovSummaryPayload& p) {
  return ojson{{"sankai_rate", p.sankai_rate},
               {"stock_alert_count", p.stock_alert_count},
               {"risk_alert_count", p.risk_alert_count},
               {"detail", InPlace(p.detail)}};
}

// Uses the free helpers, so null is refused and a count sent as 5.0 is read as 5. An absent detail
// becomes the text "null", which is valid JSON and which InPlace writes back as null.
GovSummaryPayload GovSummaryPayloadFromJSON(const json& j) {
  NeedObject(j, "gov summary");
  return GovSummaryPayload{.sankai_rate = Num(j, "sankai_rate"),
                           .stock_alert_count = Int(j, "stock_alert_count"),
                           .risk_alert_count = Int(j, "risk_alert_count"),
                           .detail = Raw(j, "detail", "null")};
}

// The inner payload is a JSON document held as text; it is parsed here so that the receiver does
// not get a quoted string.
ojson ToJSON(const GovApprovalPayload& p) {
  return ojson{{"kind", p.kind},
               {"title", p.title},
               {"payload", InPlace(p.payload)},
               {"escalate_level", p.escalate_level},
               {"origin_code", p.origin_code},
               {"origin_id", p.origin_id}};
}

// The inner payload is not interpreted, whatever its kind. An absent origin_id reads as 0 and an
// absent kind as "", and neither throws.
GovApprovalPayload GovApprovalPayloadFromJSON(const json& j) {
  NeedObject(j, "gov approval");
  return GovApprovalPayload{.kind = Str(j, "kind"),
                            .title = Str(j, "title"),
                            .payload = Raw(j, "payload", "null"),
                            .escalate_level = Str(j, "escalate_level"),
                            .origin_code = Str(j, "origin_code"),
                            .origin_id = Int(j, "origin_id")};
}

// ---- downlinks ----

ojson ToJSON(const TemplateItem& it) {
  // Steps fall back to [] and media to {}, so a receiver finds a container of the expected kind
  // even when the stored text is blank or broken. Valid JSON of another kind passes through
  // unchanged.
  return ojson{{"publication_id", it.publication_id},
               {"template_id", it.template_id},
               {"version", it.version},
               {"name", it.name},
               {"subject", it.subject},
               {"grade_level", it.grade_level},
               {"summary", it.summary},
               {"purpose", it.purpose},
               {"principle", it.principle},
               {"steps_json", Doc(it.steps_json, "[]")},
               {"media_json", Doc(it.media_json, "{}")},
               {"auto_enable", it.auto_enable},
               {"published_at", FormatTime(it.published_at)}};
}

// Inverse of the writer above, with the same "[]" and "{}" defaults for the two documents. Both
// are kept as text and may hold any JSON value.
TemplateItem TemplateItemFromJSON(const json& j) {
  NeedObject(j, "template item");
  TemplateItem it;
  it.publication_id = Int(j, "publication_id");
  it.template_id = Int(j, "template_id");
  it.version = static_cast<int>(Int(j, "version"));
  it.name = Str(j, "name");
  it.subject = Str(j, "subject");
  it.grade_level = Str(j, "grade_level");
  it.summary = Str(j, "summary");
  it.purpose = Str(j, "purpose");
  it.principle = Str(j, "principle");
  it.steps_json = Raw(j, "steps_json", "[]");
  it.media_json = Raw(j, "media_json", "{}");
  it.auto_enable = Bool(j, "auto_enable");
  // An absent, null or empty time becomes TimePoint{}, since published_at is not optional.
  it.published_at = Time(j, "published_at");
  return it;
}

// Groups and candidates are written as arrays even when empty, whereas papers and seat plans are
// left out. A receiver may count on the first two keys but must allow for the others being absent.
ojson ToJSON(const ExamTaskItem& it) {
  ojson o = ojson::object();
  o["publication_id"] = it.publication_id;
  o["upper_exam_task_id"] = it.upper_exam_task_id;
  o["version"] = it.version;
  o["name"] = it.name;
  o["subject"] = it.subject;
  o["grade_level"] = it.grade_level;
  o["remark"] = it.remark;
  o["upper_template_id"] = it.upper_template_id;
  o["duration_minutes"] = it.duration_minutes;
  Opt(o, "plan_start_at", it.plan_start_at);
  Opt(o, "plan_end_at", it.plan_end_at);
  o["identity_auth_mode"] = it.identity_auth_mode;
  Opt(o, "organizer", it.organizer);
  Opt(o, "exam_type", it.exam_type);
  Opt(o, "admission_mode", it.admission_mode);
  Opt(o, "admission_mode_locked", it.admission_mode_locked);
  // Blank or unparsable policy text leaves out the key instead of sending null.
  OptRaw(o, "schedule_policy_json", it.schedule_policy_json);
  Opt(o, "upper_question_bank_id", it.upper_question_bank_id);
  if (!it.papers.empty()) {
    ojson a = ojson::array();
    for (const auto& p : it.papers) a.push_back(PaperJSON(p));
    o["papers"] = std::move(a);
  }
  // No test for emptiness here: an item without groups sends [].
  ojson groups = ojson::array();
  for (const auto& g : it.groups) groups.push_back(GroupJSON(g));
  o["groups"] = std::move(groups);
  if (!it.seat_plans.empty()) {
    ojson a = ojson::array();
    for (const auto& s : it.seat_plans) a.push_back(SeatPlanJSON(s));
    o["seat_plans"] = std::move(a);
  }
  ojson candidates = ojson::array();
  for (const auto& c : it.candidates) candidates.push_back(CandidateJSON(c));
  o["candidates"] = std::move(candidates);
  o["published_at"] = FormatTime(it.published_at);
  return o;
}

// Reads the item and its four nested lists. A wrong type in a nested entry refuses the item, and
// the error names the inner key without saying which entry it was.
ExamTaskItem ExamTaskItemFromJSON(const json& j) {
  NeedObject(j, "exam task item");
  ExamTaskItem it;
  it.publication_id = Int(j, "publication_id");
  it.upper_exam_task_id = Int(j, "upper_exam_task_id");
  it.version = static_cast<int>(Int(j, "version"));
  it.name = Str(j, "name");
  it.subject = Str(j, "subject");
  it.grade_level = Str(j, "grade_level");
  it.remark = Str(j, "remark");
  it.upper_template_id = Int(j, "upper_template_id");
  it.duration_minutes = Int(j, "duration_minutes");
  // Stays optional, so an exam that is not yet planned is kept apart from one with a start time.
  it.plan_start_at = ParseOptTime(j, "plan_start_at");
  it.plan_end_at = ParseOptTime(j, "plan_end_at");
  it.identity_auth_mode = Str(j, "identity_auth_mode");
  it.organizer = Str(j, "organizer");
  it.exam_type = Str(j, "exam_type");
  it.admission_mode = Str(j, "admission_mode");
  it.admission_mode_locked = Bool(j, "admission_mode_locked");
  // The "" default mirrors OptRaw, which leaves out the key for blank text; reading and writing
  // again therefore gives the same message.
  it.schedule_policy_json = Raw(j, "schedule_policy_json", "");
  it.upper_question_bank_id = Int(j, "upper_question_bank_id");
  // NeedObject runs first in the entry readers of this item, so a null entry throws instead of
  // becoming a record of zero values.
  it.papers = List<ExamTaskPaperItem>(j, "papers", [](const json& e) {
    NeedObject(e, "paper");
    return ExamTaskPaperItem{.paper_subject = Str(e, "paper_subject"),
                             .upper_question_bank_id = Int(e, "upper_question_bank_id"),
                             .sort_order = Int(e, "sort_order")};
  });
  // A group's plan times are read apart from the item's own; an absent one stays unset and is not
  // filled from the item.
  it.groups = List<ExamTaskGroupItem>(j, "groups", [](const json& e) {
    NeedObject(e, "group");
    return ExamTaskGroupItem{.external_group_id = Int(e, "external_group_id"),
                             .name = Str(e, "name"),
                             .grade = Str(e, "grade"),
                             .class_name = Str(e, "class_name"),
                             .paper_subject = Str(e, "paper_subject"),
                             .plan_start_at = ParseOptTime(e, "plan_start_at"),
                             .plan_end_at = ParseOptTime(e, "plan_end_at"),
                             .draw_staff_user_id = Int(e, "draw_staff_user_id"),
                             .draw_staff_username = Str(e, "draw_staff_username"),
                             .sort_order = Int(e, "sort_order"),
                             .remark = Str(e, "remark")};
  });
  // An absent bank id reads as 0, the value for which SeatPlanJSON leaves out the key.
  it.seat_plans = List<ExamTaskSeatPlanItem>(j, "seat_plans", [](const json& e) {
    NeedObject(e, "seat plan");
    return ExamTaskSeatPlanItem{.external_group_id = Int(e, "external_group_id"),
                                .seat_no = Str(e, "seat_no"),
                                .upper_question_bank_id = Int(e, "upper_question_bank_id"),
                                .remark = Str(e, "remark")};
  });
  // A field that CandidateJSON left out comes back as "", so "empty" and "not sent" look the same
  // to the caller.
  it.candidates = List<ExamTaskCandidateItem>(j, "candidates", [](const json& e) {
    NeedObject(e, "candidate");
    return ExamTaskCandidateItem{.external_group_id = Int(e, "external_group_id"),
                                 .student_no = Str(e, "student_no"),
                                 .name = Str(e, "name"),
                                 .grade = Str(e, "grade"),
                                 .class_name = Str(e, "class_name"),
                                 .exam_site_name = Str(e, "exam_site_name"),
                                 .home_school_name = Str(e, "home_school_name"),
                                 .id_card_no = Str(e, "id_card_no"),
                                 .registration_no = Str(e, "registration_no"),
                                 .admission_ticket_no = Str(e, "admission_ticket_no"),
                                 .student_record_no = Str(e, "student_record_no"),
                                 .gender = Str(e, "gender"),
                                 .ethnicity = Str(e, "ethnicity"),
                                 .exam_subject = Str(e, "exam_subject"),
                                 .photo_object_key = Str(e, "photo_object_key"),
                                 .remark = Str(e, "remark")};
  });
  it.published_at = Time(j, "published_at");
  return it;
}

// Wraps the array in an object under "items", the key that TemplateItemsFromJSON looks for. An
// empty vector gives an empty array under that key.
ojson ItemsJSON(const std::vector<TemplateItem>& items) { return ojson{{"items", Array(items)}}; }
// The same envelope for exam tasks, read back by ExamTaskItemsFromJSON.
ojson ItemsJSON(const std::vector<ExamTaskItem>& items) { return ojson{{"items", Array(items)}}; }

// An object without "items" gives an empty list, so "nothing pending" and a reply of another shape
// look alike. One bad item throws and none of the others are returned.
std::vector<TemplateItem> TemplateItemsFromJSON(const json& reply) {
  NeedObject(reply, "pending list");
  return List<TemplateItem>(reply, "items", TemplateItemFromJSON);
}

// Same rules as the template list; the item reader alone differs.
std::vector<ExamTaskItem> ExamTaskItemsFromJSON(const json& reply) {
  NeedObject(reply, "pending list");
  return List<ExamTaskItem>(reply, "items", ExamTaskItemFromJSON);
}

// The ids are written as an array of numbers; with nothing to acknowledge it is [].
ojson ToJSON(const AckRequest& r) { return ojson{{"publication_ids", r.publication_ids}}; }

// Duplicates and the order of the ids are kept as sent. A missing key gives an empty list, which
// does not throw.
AckRequest AckRequestFromJSON(const json& j) {
  NeedObject(j, "acknowledgement");
  const Fields r(j, "acknowledgement");
  return AckRequest{.publication_ids = r.List<int64_t>("publication_ids", [](const json& e) {
    // List does not check its entries, so this does. Floats, even 7.0, and numbers in quotes are
    // refused, and the error names the list because an entry has no key of its own.
    if (!e.is_number_integer()) Bad("publication_ids");
    return e.get<int64_t>();
  })};
}

// ---- transfer metadata ----

ojson ToJSON(const RecordingPushMetadata& m) {
  // The two times are left out when unset; the ids, the size and the texts are written in any
  // case.
  ojson o = ojson::object();
  o["external_session_id"] = m.external_session_id;
  o["external_recording_id"] = m.external_recording_id;
  o["seat_no"] = m.seat_no;
  o["role"] = m.role;
  o["size_bytes"] = m.size_bytes;
  Opt(o, "started_at", m.started_at);
  Opt(o, "ended_at", m.ended_at);
  o["content_type"] = m.content_type;
  return o;
}

// Null metadata is refused by NeedObject, while single fields may be absent and read as 0 or "".
// The size is the sender's statement and is not compared with any content here.
RecordingPushMetadata RecordingPushMetadataFromJSON(const json& j) {
  NeedObject(j, "metadata");
  const Fields r(j, "metadata");
  return RecordingPushMetadata{.external_session_id = r.Int("external_session_id"),
                               .external_recording_id = r.Int("external_recording_id"),
                               .seat_no = r.Text("seat_no"),
                               .role = r.Text("role"),
                               .size_bytes = r.Int("size_bytes"),
                               .started_at = r.Time("started_at"),
                               .ended_at = r.Time("ended_at"),
                               .content_type = r.Text("content_type")};
}

// Carries three ids that tie the file to its session and submission, each written even when 0.
ojson ToJSON(const SubmissionFilePushMetadata& m) {
  return ojson{{"external_session_id", m.external_session_id},
               {"external_submission_id", m.external_submission_id},
               {"external_file_id", m.external_file_id},
               {"file_role", m.file_role},
               {"seat_no", m.seat_no},
               {"device_id", m.device_id},
               {"size_bytes", m.size_bytes},
               {"md5", m.md5},
               {"content_type", m.content_type}};
}

// The md5 and size are passed on as declared; comparing them with the received bytes is left to
// the caller. Negative sizes are not refused either.
SubmissionFilePushMetadata SubmissionFilePushMetadataFromJSON(const json& j) {
  NeedObject(j, "metadata");
  const Fields r(j, "metadata");
  return SubmissionFilePushMetadata{.external_session_id = r.Int("external_session_id"),
                                    .external_submission_id = r.Int("external_submission_id"),
                                    .external_file_id = r.Int("external_file_id"),
                                    .file_role = r.Text("file_role"),
                                    .seat_no = r.Text("seat_no"),
                                    .device_id = r.Text("device_id"),
                                    .size_bytes = r.Int("size_bytes"),
                                    .md5 = r.Text("md5"),
                                    .content_type = r.Text("content_type")};
}

// Names the publication and template along with the object key, so a receiver can check that the
// key belongs to them.
ojson ToJSON(const TemplateMediaDownloadMetadata& m) {
  return ojson{{"publication_id", m.publication_id},
               {"template_id", m.template_id},
               {"object_key", m.object_key}};
}

// The object key is returned as sent, without any check of its form, and is "" when absent.
TemplateMediaDownloadMetadata TemplateMediaDownloadMetadataFromJSON(const json& j) {
  NeedObject(j, "metadata");
  const Fields r(j, "metadata");
  return TemplateMediaDownloadMetadata{.publication_id = r.Int("publication_id"),
                                       .template_id = r.Int("template_id"),
                                       .object_key = r.Text("object_key")};
}

// Same form as the template media request, with the exam task id in place of the template id.
ojson ToJSON(const ExamCandidatePhotoDownloadMetadata& m) {
  return ojson{{"publication_id", m.publication_id},
               {"upper_exam_task_id", m.upper_exam_task_id},
               {"object_key", m.object_key}};
}

// Absent ids read as 0 and an absent key as ""; callers must test these before looking up a photo.
ExamCandidatePhotoDownloadMetadata ExamCandidatePhotoDownloadMetadataFromJSON(const json& j) {
  NeedObject(j, "metadata");
  const Fields r(j, "metadata");
  return ExamCandidatePhotoDownloadMetadata{.publication_id = r.Int("publication_id"),
                                            .upper_exam_task_id = r.Int("upper_exam_task_id"),
                                            .object_key = r.Text("object_key")};
}

// ---- oversight publications ----

ojson ToJSON(const GovPublication& p) {
  // No key is conditional, so `required` is sent even when false and times_required even when 0.
  return ojson{{"id", p.id},
               {"kind", p.kind},
               {"title", p.title},
               {"body", p.body},
               {"subject", p.subject},
               {"times_required", p.times_required},
               {"required", p.required},
               {"origin_code", p.origin_code},
               {"origin_id", p.origin_id},
               {"status", p.status}};
}

// Built on the free helpers: times_required sent as 2.0 is read as 2, but `required` must be a
// real boolean.
GovPublication GovPublicationFromJSON(const json& j) {
  NeedObject(j, "publication");
  return GovPublication{.id = Int(j, "id"),
                        .kind = Str(j, "kind"),
                        .title = Str(j, "title"),
                        .body = Str(j, "body"),
                        .subject = Str(j, "subject"),
                        .times_required = Int(j, "times_required"),
                        .required = Bool(j, "required"),
                        .origin_code = Str(j, "origin_code"),
                        .origin_id = Int(j, "origin_id"),
                        .status = Str(j, "status")};
}

// Reads the same "items" envelope as the pending lists. A reply that is not an object throws, and
// a missing list gives an empty vector.
std::vector<GovPublication> GovPublicationsFromJSON(const json& reply) {
  NeedObject(reply, "publication list");
  return List<GovPublication>(reply, "items", GovPublicationFromJSON);
}

}  // namespace orvella::syncproto
