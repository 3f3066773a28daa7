/*
 * Serves the question bank endpoints by decoding a request into repository values, calling the
 * repository and replying with the rows as stored. BindBank and MetaOf feed Create and Update,
 * BindItems feeds SaveItems, and Transition carries both Enable and Disable. Repository refusals
 * arrive as exceptions and are turned into HTTP errors here, mostly 409 for a bank in the wrong
 * status. Handlers with several steps call SetFailText before a later step, so the text matches
 * the step under way. Get layers picture URLs, card tags and measured difficulty onto the item
 * bodies, in that order, without saving them.
 */
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "internal/features/questionbanks/banks/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_stats.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "internal/services/questionbanks/bankmedia/request.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "internal/services/questionbanks/cardtags/card_tags.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::questionbanks::banks {
namespace {

using web::json;
using web::ojson;

// The fields of a create and an update request.
struct BankRequest : questionbankmedia::PaperFields {
  // Kept as text because only Update parses it, through ParsePublishAt; Create neither stores nor
  // checks it.
  std::optional<std::string> publish_at;
  bool eyepiece_enabled = false;
  std::optional<int64_t> experiment_id;
  // Lets Update tell a missing list, which leaves the stored equipment alone, from an empty one,
  // which is passed on as the replacement.
  bool has_equipment = false;  // the key is present and not null
  std::vector<repository::EquipmentSelection> equipment;
};

// An integer member of a JSON object into `out`; false when present with another type.
template <class T>
bool JSONInt(const json& obj, const char* key, T& out) {
  auto it = obj.find(key);
  // A missing or null member counts as success and leaves `out` as it was, so the caller's default
  // stands.
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  // Values above the type's maximum have to be caught while still unsigned: 18446744073709551615
  // read as int64_t would become -1 and pass the range check below.
  if (it->is_number_unsigned() &&
      it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
    return false;
  }
  const int64_t v = it->get<int64_t>();
  // Matters for types narrower than 64 bits: 3000000000 fits int64_t but is refused for a 32-bit
  // int instead of being cut down.
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(v);
  return true;
}

// A text member of a JSON object into `out`; false when present with another type.
bool JSONText(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A list of equipment selections; false when it is not a list of such objects.
bool ParseEquipmentSelections(const json& v, std::vector<repository::EquipmentSelection>& out) {
  if (!v.is_array()) return false;
  for (const json& e : v) {
    repository::EquipmentSelection s;
    // A null element is not an error; it adds a selection with its default values, so the list
    // keeps its length.
    if (e.is_null()) {
      out.push_back(s);
      continue;
    }
    if (!e.is_object() || !JSONInt(e, "equipment_id", s.equipment_id) ||
        !JSONInt(e, "quantity", s.quantity) || !JSONInt(e, "sort_order", s.sort_order)) {
      return false;
    }
    out.push_back(s);
  }
  return true;
}

// Binds a create or update body; 400 "invalid body" when it does not decode.
BankRequest BindBank(web::Context& c) {
  BankRequest r;
  json equipment;
  web::Binder b(c);
  questionbankmedia::BindPaperFields(b, r);
  b.Text("publish_at", r.publish_at);
  b.Bool("eyepiece_enabled", r.eyepiece_enabled);
  b.Int("experiment_id", r.experiment_id);
  // Taken raw so that a null can be told from a list, and the elements checked by
  // ParseEquipmentSelections.
  b.Raw("equipment", equipment);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  if (!equipment.is_null()) {
    r.has_equipment = true;
    if (!ParseEquipmentSelections(equipment, r.equipment)) {
      throw web::HttpError(400, "invalid body");
    }
  }
  // Tested on the trimmed name, as MetaOf stores it, so a name of blanks alone is refused. The
  // check runs last, after the whole body has decoded.
  if (text::TrimSpace(r.name).empty()) throw web::HttpError(400, "name required");
  return r;
}

// Trims the name, paper number and summary but copies subject and grade level as sent. It leaves
// publish_at unset; Update fills it in afterwards.
repository::QuestionBankMeta MetaOf(const BankRequest& r) {
  repository::QuestionBankMeta m;
  m.name = text::TrimSpace(r.name);
  m.paper_no = text::TrimSpace(r.paper_no);
  m.subject = r.subject;
  m.grade_level = r.grade_level;
  m.summary = text::TrimSpace(r.summary);
  m.record_duration_minutes = r.record_duration_minutes;
  m.experiment_id = r.experiment_id;
  // The eyepiece flag holds for biology papers only; for another subject a true in the request is
  // dropped without an error.
  m.eyepiece_enabled = r.eyepiece_enabled && r.subject == "biology";
  m.pass_score = r.pass_score;
  m.exam_duration_minutes = r.exam_duration_minutes;
  return m;
}

// Null, empty or blank: no publish time; otherwise an RFC 3339 time with its zone.
std::optional<std::chrono::system_clock::time_point> ParsePublishAt(
    const std::optional<std::string>& v) {
  if (!v || text::TrimSpace(*v).empty()) return std::nullopt;
  std::optional<std::chrono::system_clock::time_point> t = text::TryParseRFC3339(*v);
  if (!t) throw web::HttpError(400, "invalid publish_at");
  return t;
}

// A query integer as the paging reads it: a value that is not one counts as 0.
int PageNumber(const std::string& v) {
  // Nothing is refused here: "abc" gives 0, and 3000000000 is held at the int maximum, 2147483647
  // for a 32-bit int, because a plain cast would change its value.
  std::optional<int64_t> n = text::ParseInt64(v);
  if (!n) return 0;
  if (*n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (*n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(*n);
}

// The items of a save request, in order; 400 "invalid body" when they do not decode.
std::vector<repository::QuestionBankItem> BindItems(web::Context& c) {
  json items;
  web::Binder b(c);
  b.Raw("items", items);
  if (!b.Ok() || !(items.is_null() || items.is_array())) throw web::HttpError(400, "invalid body");
  std::vector<repository::QuestionBankItem> out;
  // A null list gives no items, the same result as [].
  if (items.is_null()) return out;
  int position = 0;
  for (const json& p : items) {
    ++position;
    repository::QuestionBankItem it;
    // A null element skips the decoding and becomes an item made of the defaults below.
    if (!p.is_null()) {
      // The id is checked for its type and then dropped, so a client may send back items as it
      // read them, but the id does not reach the repository.
      int64_t ignored_id = 0;
      if (!p.is_object() || !JSONInt(p, "id", ignored_id) ||
          !JSONText(p, "question_type", it.question_type) || !JSONText(p, "title", it.title) ||
          !JSONText(p, "answer_card_type", it.answer_card_type) ||
          !JSONInt(p, "sort_order", it.sort_order)) {
        throw web::HttpError(400, "invalid body");
      }
      auto body = p.find("body_json");
      // The body is stored as JSON text; an explicit null is treated like a missing key and gets
      // the default further down.
      if (body != p.end() && !body->is_null()) it.body_json = body->dump();
      auto points = p.find("scoring_points");
      if (points != p.end() && !points->is_null()) it.scoring_points = points->dump();
    }
    // The defaults also replace empty strings sent by the client, not just missing members.
    if (it.question_type.empty()) it.question_type = "practical";
    if (it.body_json.empty()) it.body_json = "{}";
    if (it.answer_card_type.empty()) it.answer_card_type = "image";
    if (it.scoring_points.empty()) it.scoring_points = "[]";
    // Zero stands for "not given" and takes the 1-based place in the list: sort orders 0, 5, 0
    // become 1, 5, 3. Given values are kept, so two items can end up with the same order.
    if (it.sort_order == 0) it.sort_order = position;
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace

std::vector<repository::QuestionBankItem> EnrichItemsWithDifficultyStats(
    std::vector<repository::QuestionBankItem> items,
    const std::map<std::string, repository::QuestionDifficultyStat>& stats) {
  // Without statistics no body is parsed at all, which spares the work and keeps the texts as they
  // are.
  if (stats.empty()) return items;
  for (auto& item : items) {
    questionbankmedia::Body body = questionbankmedia::ParseBody(item.body_json);
    bool matched = false;
    for (auto& q : body.card_questions) {
      // Statistics are keyed by card question id, not by item id, so one item can match several
      // rows. A question without a row keeps the difficulty values it already has.
      auto it = stats.find(q.id);
      if (it == stats.end()) continue;
      q.difficulty_auto = it->second.difficulty_auto;
      q.difficulty_answered_count = it->second.answered_count;
      matched = true;
    }
    // Written back only after a match, because parsing and dumping again can change spacing and
    // key order even when no value differs.
    if (matched) item.body_json = questionbankmedia::ToJSON(body).dump();
  }
  return items;
}

std::optional<double> ParseOptionalFloat(const std::string& v) {
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  // The whole text has to be used up: "0.5x" stops before the x and gives none, and "abc" converts
  // nothing, which leaves `end` at the start.
  if (end != v.c_str() + v.size()) return std::nullopt;
  return d;
}

void Handler::List(web::Context& c) const {
  repository::QuestionBankFilter f;
  f.keyword = c.Query("q");
  f.subject = c.Query("subject");
  f.status = c.Query("status");
  f.tag_ids = questionbankkit::TagIDsFromQuery(c);
  f.difficulty_min = ParseOptionalFloat(c.Query("difficulty_min"));
  f.difficulty_max = ParseOptionalFloat(c.Query("difficulty_max"));
  // Both stay 0 when the query names neither parameter, which asks the repository for the unpaged
  // list.
  int page = 0;
  int page_size = 0;
  const std::string page_q = c.Query("page");
  const std::string size_q = c.Query("page_size");
  if (!page_q.empty() || !size_q.empty()) {
    // Naming one parameter is enough to turn paging on, and the other takes its default: page=3
    // alone means page 3 of 20 rows, page_size=50 alone means page 1 of 50.
    page = PageNumber(page_q.empty() ? "1" : page_q);
    page_size = PageNumber(size_q.empty() ? "20" : size_q);
  }
  const repository::QuestionBankListPage p =
      repository::ListQuestionBanksPaged(store, f, page, page_size);
  ojson items = ojson::array();
  for (const auto& b : p.items) items.push_back(ToJSON(b));
  // Page and size come from the repository's result, not from the values parsed above.
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"total", p.total},
                    {"page", p.page},
                    {"page_size", p.page_size}});
}

void Handler::Get(web::Context& c) const {
  // The bank read stands outside the try blocks below: it must succeed, whereas tags, statistics
  // and equipment are extras whose failure is logged and leaves the reply at 200.
  repository::QuestionBank bank = repository::GetQuestionBank(store, web::PathInt(c));
  for (auto& item : bank.items) item.body_json = media.EnrichBody(item.body_json).dump();
  // Card tags: the bank's links are the authoritative copy.
  repository::CardTags tags;
  try {
    tags = repository::ListQuestionTagsByBank(store, bank.id);
  } catch (const std::exception& e) {
    log::Warn("list bank card tags failed", {{"bank_id", bank.id}, {"error", pg::ErrorMessage(e)}});
    tags.clear();  // the view goes out with the tags the bodies hold
  }
  // Runs even when the tag read failed, then with an empty map. Each enrichment takes the bodies
  // the previous one produced, so the stages must stay chained through bank.items.
  bank.items = questionbankkit::EnrichItemsWithCardTags(std::move(bank.items), tags);
  std::map<std::string, repository::QuestionDifficultyStat> stats;
  try {
    stats = repository::ListDifficultyStatsByBank(store, bank.id);
  } catch (const std::exception& e) {
    log::Warn("list bank difficulty stats failed",
              {{"bank_id", bank.id}, {"error", pg::ErrorMessage(e)}});
    stats.clear();  // the view goes out without measured difficulty
  }
  // An empty map returns the items unchanged, so the failure case needs no branch of its own.
  bank.items = EnrichItemsWithDifficultyStats(std::move(bank.items), stats);
  std::vector<repository::EquipmentLink> equipment;
  try {
    equipment = repository::ListQuestionBankEquipment(store, bank.id);
  } catch (const std::exception& e) {
    log::Warn("list bank equipment failed", {{"bank_id", bank.id}, {"error", pg::ErrorMessage(e)}});
    equipment.clear();  // the view goes out without its equipment
  }
  ojson items = ojson::array();
  for (const auto& it : bank.items) items.push_back(ToJSON(it));
  c.JSON(200, ojson{{"bank", ToJSON(bank)},
                    {"items", std::move(items)},
                    {"equipment", EquipmentJSON(equipment, false)},
                    {"card_tags", questionbankkit::ToJSON(tags)},
                    {"difficulty_stats", DifficultyStatsJSON(stats)},
                    {"editable", repository::QuestionBankEditable(bank.status)}});
}

void Handler::Create(web::Context& c) const {
  const BankRequest r = BindBank(c);
  repository::QuestionBankMeta m = MetaOf(r);
  // A new bank starts with both at 0 whatever the request says; Update is the handler that takes
  // them from the body.
  m.pass_score = 0;
  m.exam_duration_minutes = 0;
  const repository::QuestionBank created =
      repository::CreateQuestionBank(store, m, middleware::Caller(c).user_id);
  // A new bank has no equipment to remove, so an empty list needs no call.
  if (!r.equipment.empty()) {
    try {
      repository::ReplaceQuestionBankEquipment(store, created.id, r.equipment);
    } catch (const std::exception& e) {
      // The bank stands without its equipment; the teacher can add it in an update.
      log::Warn("save question bank equipment failed",
                {{"bank_id", created.id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  c.JSON(201, ToJSON(created));
}

void Handler::Update(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const BankRequest r = BindBank(c);
  repository::QuestionBankMeta m = MetaOf(r);
  // Parsed before the first write, so an unreadable time answers 400 with the bank unchanged.
  m.publish_at = ParsePublishAt(r.publish_at);
  try {
    repository::UpdateQuestionBank(store, id, m);
  } catch (const repository::QuestionBankNotEditable& e) {
    throw web::HttpError(409, e.what());
  }
  if (r.has_equipment) {
    c.SetFailText("save equipment failed");
    try {
      repository::ReplaceQuestionBankEquipment(store, id, r.equipment);
    } catch (const repository::QuestionBankNotEditable& e) {
      throw web::HttpError(409, e.what());
    } catch (const repository::QuestionBankNotFound&) {
      // UpdateQuestionBank has just succeeded on this id, so a missing bank means it was deleted
      // in the meantime; that is answered as a failed save.
      throw web::HttpError(500, "save equipment failed");
    }
  }
  c.SetFailText("update failed");
  // Read again so that the reply shows the stored row, including what the repository set itself.
  const repository::QuestionBank bank = repository::GetQuestionBank(store, id);
  c.JSON(200, ojson{{"bank", ToJSON(bank)},
                    {"equipment",
                     EquipmentJSON(repository::ListQuestionBankEquipment(store, id), true)}});
}

void Handler::SaveItems(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const std::vector<repository::QuestionBankItem> items = BindItems(c);
  // The items go first: a bank that is not editable is refused here with 409, before its tag links
  // are touched.
  try {
    repository::ReplaceQuestionBankItems(store, id, items);
  } catch (const repository::QuestionBankNotEditable& e) {
    throw web::HttpError(409, e.what());
  }
  // The links follow the tags written in the saved bodies; bodies without tags remove them all.
  std::vector<std::string> bodies;
  bodies.reserve(items.size());
  for (const auto& it : items) bodies.push_back(it.body_json);
  c.SetFailText("save tags failed");
  repository::ReplaceQuestionTagLinksForBank(store, id,
                                             questionbankkit::CardTagLinksFromItems(bodies));
  c.JSON(200, ojson{{"ok", true}});
}

namespace {

// Runs an enable or disable: a missing bank answers 404, a bank in the wrong status 409 with the
// refusal's text; then the bank as it is now.
template <class F>
void Transition(web::Context& c, repository::Store& store, F&& change) {
  const int64_t id = web::PathInt(c);
  // Only the status refusal is translated; other exceptions, such as that for a missing bank, pass
  // through to the caller.
  try {
    change(store, id);
  } catch (const repository::QuestionBankStatusError& e) {
    throw web::HttpError(409, e.what());
  }
  // From here on the change is done, and a failure concerns only reading the bank back.
  c.SetFailText("get failed");
  c.JSON(200, ToJSON(repository::GetQuestionBank(store, id)));
}

}  // namespace

void Handler::Enable(web::Context& c) const {
  Transition(c, store, repository::EnableQuestionBank);
}

void Handler::Disable(web::Context& c) const {
  Transition(c, store, repository::DisableQuestionBank);
}

void Handler::Delete(web::Context& c) const {
  // Two separate refusals share the 409 status and differ in text: a bank in the wrong status can
  // be disabled first, while a referenced one stays blocked by that reference.
  try {
    repository::DeleteQuestionBank(store, web::PathInt(c));
  } catch (const repository::QuestionBankNotEditable&) {
    throw web::HttpError(409,
                         "only draft or disabled banks can be deleted; disable first if online");
  } catch (const repository::QuestionBankReferenced&) {
    // The message says that the paper is used by an exam task and cannot be deleted.
    throw web::HttpError(409, "试卷已被考务任务引用，无法删除");
  }
  c.Status(204);
}

void Handler::ImportEquipmentFromExperiment(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  c.SetFailText("get failed");
  // The header is enough here, since only the status and the linked experiment are needed.
  const repository::QuestionBank bank = repository::GetQuestionBankHeader(store, id);
  if (!repository::QuestionBankEditable(bank.status)) {
    throw web::HttpError(409, "question bank is not editable");
  }
  // An id of 0 or below counts as no link, just like an unset one.
  if (!bank.experiment_id || *bank.experiment_id <= 0) {
    throw web::HttpError(400, "no linked experiment");
  }
  c.SetFailText("import equipment failed");
  try {
    repository::ImportQuestionBankEquipmentFromExperiment(store, id, *bank.experiment_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "import equipment failed");  // the bank went in between
  }
  c.JSON(200, ojson{{"equipment",
                     EquipmentJSON(repository::ListQuestionBankEquipment(store, id), true)}});
}

void Handler::GetOmrLayout(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetQuestionBankOmrSettings(store, web::PathInt(c))));
}

void Handler::UpdateOmrLayout(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // Stays false when the body has no "omr_enabled", so a request carrying only a layout switches
  // the feature off.
  bool enabled = false;
  json layout;
  web::Binder b(c);
  b.Bool("omr_enabled", enabled);
  b.Raw("omr_layout_json", layout);
  if (!b.Ok()) return b.Fail();
  try {
    // A missing or null layout is handed over as empty text, not as the JSON word null.
    repository::UpdateQuestionBankOmrSettings(store, id, enabled,
                                              layout.is_null() ? std::string() : layout.dump());
  } catch (const repository::QuestionBankNotEditable&) {
    throw web::HttpError(409, "bank not editable");
  }
  c.SetFailText("load omr settings failed");
  repository::QuestionBankOmrSettings s;
  try {
    s = repository::GetQuestionBankOmrSettings(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "load omr settings failed");  // deleted in between
  }
  c.JSON(200, ToJSON(s));
}

}  // namespace orvella::features::questionbanks::banks
