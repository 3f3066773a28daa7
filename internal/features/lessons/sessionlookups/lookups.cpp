// Small reads of the teacher console around one session: the session's paper with its items, the
// exam analytics of an exam session as JSON and CSV, and the student names per seat.
#include <string>
#include <vector>

#include "internal/features/lessons/sessionlookups/handler.h"
#include "internal/repository/examplanning/session_roster.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/exams/analytics/builder.h"
#include "internal/services/exams/analytics/report.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::lessons::sessionlookups {

namespace {

// A stored raw JSON value as JSON; text that does not parse is given as a string.
web::ojson SessionBankRaw(const std::string& raw, const char* empty, int64_t id) {
  // Empty text is replaced by the caller's default, so "" with the default "[]" gives an empty
  // array. Text that fails to parse is logged with the row's ID and returned as a JSON string, so
  // one bad value does not fail the whole reply.
  try {
    return web::ojson::parse(raw.empty() ? empty : raw);
  } catch (const std::exception& e) {
    log::Warn("stored question bank JSON unreadable",
              {{"id", id}, {"error", std::string(e.what())}});
    return raw;
  }
}

// Reads body_json as it stands in the item, so the caller must put the enriched body there first.
web::ojson SessionBankItemJSON(const repository::QuestionBankItem& v) {
  return web::ojson{{"id", v.id},
                    {"bank_id", v.bank_id},
                    {"question_type", v.question_type},
                    {"title", v.title},
                    {"body_json", SessionBankRaw(v.body_json, "{}", v.id)},
                    {"answer_card_type", v.answer_card_type},
                    {"scoring_points", SessionBankRaw(v.scoring_points, "[]", v.id)},
                    {"sort_order", v.sort_order},
                    {"created_at", text::FormatRFC3339(v.created_at)},
                    {"updated_at", text::FormatRFC3339(v.updated_at)}};
}

// Optional fields are left out when absent instead of being sent as null, so a client must test
// for the key. The items are not included; the caller sends them beside the bank.
web::ojson SessionBankJSON(const repository::QuestionBank& v) {
  web::ojson j{{"id", v.id},
               {"name", v.name},
               {"paper_no", v.paper_no},
               {"subject", v.subject},
               {"grade_level", v.grade_level},
               {"summary", v.summary},
               {"record_duration_minutes", v.record_duration_minutes},
               {"pass_score", v.pass_score}};
  if (v.target_difficulty) j["target_difficulty"] = *v.target_difficulty;
  j["exam_duration_minutes"] = v.exam_duration_minutes;
  if (v.publish_at) j["publish_at"] = text::FormatRFC3339(*v.publish_at);
  // Empty rules leave the key out, so the "{}" default does not come into play here.
  if (!v.compose_rules.empty()) j["compose_rules"] = SessionBankRaw(v.compose_rules, "{}", v.id);
  j["status"] = v.status;
  j["eyepiece_enabled"] = v.eyepiece_enabled;
  if (v.enabled_at) j["enabled_at"] = text::FormatRFC3339(*v.enabled_at);
  if (v.disabled_at) j["disabled_at"] = text::FormatRFC3339(*v.disabled_at);
  if (v.experiment_id) j["experiment_id"] = *v.experiment_id;
  if (!v.experiment_name.empty()) j["experiment_name"] = v.experiment_name;
  j["item_count"] = v.item_count;
  j["total_score"] = v.total_score;
  if (v.created_by) j["created_by"] = *v.created_by;
  j["created_at"] = text::FormatRFC3339(v.created_at);
  j["updated_at"] = text::FormatRFC3339(v.updated_at);
  return j;
}

// Used by both the JSON and the CSV handler, so the same query string selects the same data in
// either.
examanalytics::AnalyticsFilter ParseAnalyticsFilter(const web::Context& c) {
  return examanalytics::ParseAnalyticsFilter(c.Query("home_school_name"), c.Query("tag_ids"));
}

}  // namespace

void Handler::ExamAnalytics(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c, "lookup failed");
  // Checked before the filter is parsed and the report built, so another type of session is
  // refused with this 400 whatever the query holds.
  if (s.session_type != repository::kSessionExam) throw web::HttpError(400, "not an exam session");
  const examanalytics::AnalyticsFilter f = ParseAnalyticsFilter(c);
  // From here on a failure is one of building the analytics, no longer of looking up the session.
  c.SetFailText("analytics failed");
  const examanalytics::Report r =
      examanalytics::Builder(store).BuildForSession(s.id, f.home_school_name, f.tag_ids);
  web::ReplyJSON(c, 200, examanalytics::ReportJSON(r));
}

// Works from the path ID without reading the session first, so a missing session shows up as
// NotFound from the builder. The report is declared outside the try block because it is still
// needed after it.
void Handler::ExportExamAnalyticsCSV(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const examanalytics::AnalyticsFilter f = ParseAnalyticsFilter(c);
  examanalytics::Report r;
  try {
    r = examanalytics::Builder(store).BuildForSession(id, f.home_school_name, f.tag_ids);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "export failed");  // a missing session fails the export too
  }
  lessonkit::SendCSV(c, "exam_analytics_session_" + std::to_string(id) + ".csv",
                     examanalytics::WriteCSV(r));
}

void Handler::SessionQuestionBank(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c, "get session failed");
  // One reply for two cases, a session without a bank and a bank that could not be read: a null
  // bank with an empty item list.
  const web::ojson none{{"bank", nullptr}, {"items", web::ojson::array()}};
  if (!s.question_bank_id) return c.JSON(200, none);
  repository::QuestionBank bank;
  try {
    // A failed read is logged as a warning and answered with 200 and the empty reply, so it does
    // not fail the request.
    bank = repository::GetQuestionBank(store, *s.question_bank_id);
  } catch (const std::exception& e) {
    log::Warn("read session question bank failed",
              {{"session_id", s.id}, {"error", pg::ErrorMessage(e)}});
    return c.JSON(200, none);
  }
  // Starts as null and becomes an array at the first push_back. A bank without items therefore
  // replies "items": null, while the empty reply above has [].
  web::ojson items = nullptr;
  for (auto& item : bank.items) {
    // The body is parsed, enriched and written back as text, which SessionBankItemJSON then parses
    // again. This changes only the loaded copy of the item, and it must happen before the item is
    // turned into JSON.
    questionbankmedia::Body body = questionbankmedia::ParseBody(item.body_json);
    question_media.EnrichBody(body);
    item.body_json = questionbankmedia::ToJSON(body).dump();
    items.push_back(SessionBankItemJSON(item));
  }
  c.JSON(200, web::ojson{{"bank", SessionBankJSON(bank)}, {"items", std::move(items)}});
}

void Handler::StudentNames(web::Context& c) const {
  const std::optional<repository::Session> s = lessonkit::ReadSessionLenient(store, c);
  // The lenient read may give no session; the names are then looked up by the ID from the path.
  const int64_t id = s ? s->id : web::PathInt(c);
  c.SetFailText("student names failed");
  // An object keyed by seat, so a session without names replies {} and not null.
  web::ojson names = web::ojson::object();
  for (const auto& [seat, name] : repository::StudentNamesBySessionID(store, id)) {
    names[seat] = name;
  }
  c.JSON(200, web::ojson{{"names", std::move(names)}});
}

}  // namespace orvella::features::lessons::sessionlookups
