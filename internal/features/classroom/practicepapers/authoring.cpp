// Practice papers authored at a terminal: a draft paper for a teacher (or an administrator) who
// types in the account's name and password, with its equipment and items.
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/classroom/practicepapers/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/equipment_body.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/list_body.h"

namespace orvella::features::classroom::practicepapers {

namespace {

using nlohmann::json;
using repository::QuestionBank;
using repository::QuestionBankItem;
using web::ojson;

// One item as the terminal sent it. body_json and scoring_points hold JSON text rather than parsed
// values, and PracticeItems later fills in whatever is empty here.
struct PracticeItemPayload {
  std::string question_type;
  std::string title;
  std::string body_json;
  std::string answer_card_type;
  std::string scoring_points;
  int sort_order = 0;
};

// The request as bound, before trimming and defaults. A duration or pass score left at 0 means
// that none was given, while the two optionals keep an absent value apart from a false or a zero.
struct CreatePracticePaperRequest {
  std::string teacher_username;
  std::string teacher_password;
  std::string name;
  std::string paper_no;
  std::string subject;
  std::string grade_level;
  std::string summary;
  int record_duration_minutes = 0;
  int exam_duration_minutes = 0;
  int pass_score = 0;
  std::optional<bool> eyepiece_enabled;
  std::optional<int64_t> experiment_id;
  std::vector<repository::EquipmentSelection> equipment;
  std::vector<repository::EquipmentSnapshot> custom_equipment;
  std::vector<PracticeItemPayload> items;
};

// A raw JSON member of a list element as its text; "" when absent or null.
std::string ElementRaw(const json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return {};
  // Dumps compactly, so {"a": 1} comes out as {"a":1}, and a JSON string keeps its quotes. The
  // replace handler keeps invalid UTF-8 from throwing here.
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads the flat fields first and takes the three lists as raw JSON. The lists are decoded only
// once the flat fields have passed, so a bad name is reported before a bad item.
CreatePracticePaperRequest BindCreatePracticePaper(web::Context& c) {
  CreatePracticePaperRequest r;
  json equipment, custom, items;
  web::Binder b(c);
  b.Text("teacher_username", r.teacher_username).Required();
  b.Text("teacher_password", r.teacher_password).Required();
  b.Text("name", r.name).Required();
  b.Text("paper_no", r.paper_no);
  b.Text("subject", r.subject);
  b.Text("grade_level", r.grade_level);
  b.Text("summary", r.summary);
  b.Int("record_duration_minutes", r.record_duration_minutes);
  b.Int("exam_duration_minutes", r.exam_duration_minutes);
  b.Int("pass_score", r.pass_score);
  b.Bool("eyepiece_enabled", r.eyepiece_enabled);
  b.Int("experiment_id", r.experiment_id);
  b.Raw("equipment", equipment);
  b.Raw("custom_equipment", custom);
  b.Raw("items", items);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  r.equipment = repository::DecodeEquipmentSelections(equipment);
  r.custom_equipment = repository::DecodeEquipmentSnapshots(custom);
  r.items = web::DecodeList<PracticeItemPayload>(
      items, "items", "createPracticePaperItemPayload", [](const json& item) {
        PracticeItemPayload p;
        p.question_type = web::ElementText(item, "question_type", "items");
        p.title = web::ElementText(item, "title", "items");
        p.body_json = ElementRaw(item, "body_json");
        p.answer_card_type = web::ElementText(item, "answer_card_type", "items");
        p.scoring_points = ElementRaw(item, "scoring_points");
        // The bounds asked for are those of int itself, so the narrowing cast cannot change a
        // value that lies within them.
        p.sort_order = static_cast<int>(web::ElementInt(item, "sort_order", "items",
                                                        std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max()));
        return p;
      });
  return r;
}

// The items as stored: defaults for what the payload left empty, positions from 1.
std::vector<QuestionBankItem> PracticeItems(const std::vector<PracticeItemPayload>& in,
                                            int64_t bank_id) {
  std::vector<QuestionBankItem> out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const PracticeItemPayload& p = in[i];
    QuestionBankItem it;
    it.bank_id = bank_id;
    // Blanks count as empty for the type, the title and the card type: each is trimmed first and
    // then given its default.
    it.question_type = text::TrimSpace(p.question_type);
    if (it.question_type.empty()) it.question_type = "practical";
    it.title = text::TrimSpace(p.title);
    if (it.title.empty()) it.title = "考题";
    // Trimming only decides whether the text is empty; a body that has content is stored exactly
    // as it was dumped. The scoring points work the same way, with an empty list as default.
    it.body_json = text::TrimSpace(p.body_json).empty() ? "{}" : p.body_json;
    it.answer_card_type = text::TrimSpace(p.answer_card_type);
    if (it.answer_card_type.empty()) it.answer_card_type = "image";
    it.scoring_points = text::TrimSpace(p.scoring_points).empty() ? "[]" : p.scoring_points;
    // A position below 1 is replaced by the item's place in the list, and a given one is kept: 0,
    // 5, 0 is stored as 1, 5, 3.
    it.sort_order = p.sort_order < 1 ? static_cast<int>(i + 1) : p.sort_order;
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace

// Binds the request, verifies the teacher and settles the meta before the first write. The bank
// must be created first, since the equipment, the items and the read-back all need its id. The
// fail text is changed ahead of the main steps so that it names the one in progress.
void Handler::CreatePracticePaper(web::Context& c) const {
  // The guard refuses every terminal it does not accept with 403.
  const std::string& device_id = middleware::Terminal(c).device_id;
  const CreatePracticePaperRequest r = BindCreatePracticePaper(c);
  // The terminal only carries the request; the account verified here becomes the owner of the
  // paper and is named in the reply. Nothing is stored before this call returns.
  const middleware::TeacherAccount teacher =
      teacher_check.Verify(device_id, r.teacher_username, r.teacher_password);
  const std::string name = text::TrimSpace(r.name);
  // Catches a name made of blanks alone, which is empty only after trimming.
  if (name.empty()) throw web::HttpError(400, "请填写试卷名称");

  repository::QuestionBankMeta meta;
  meta.name = name;
  meta.paper_no = text::TrimSpace(r.paper_no);
  meta.subject = text::TrimSpace(r.subject);
  meta.grade_level = text::TrimSpace(r.grade_level);
  meta.summary = text::TrimSpace(r.summary);
  // Numbers below 1 count as not given: a request without them gets 15 minutes of recording, a
  // pass score of 60 and 90 minutes of exam.
  meta.record_duration_minutes = r.record_duration_minutes < 1 ? 15 : r.record_duration_minutes;
  meta.experiment_id = r.experiment_id;
  // Needs both the subject "biology", compared after trimming, and an explicit true. An absent
  // flag, or a true sent with another subject, is stored as false.
  meta.eyepiece_enabled = meta.subject == "biology" && r.eyepiece_enabled.value_or(false);
  meta.pass_score = r.pass_score < 1 ? 60 : r.pass_score;
  meta.exam_duration_minutes = r.exam_duration_minutes < 1 ? 90 : r.exam_duration_minutes;

  c.SetFailText("create failed");
  QuestionBank bank = repository::CreateQuestionBank(store, meta, teacher.user_id);
  c.SetFailText("update meta failed");
  repository::UpdateQuestionBank(store, bank.id, meta);

  c.SetFailText("ensure equipment failed");
  std::vector<repository::EquipmentSelection> equipment = r.equipment;
  if (!r.custom_equipment.empty()) {
    // Custom equipment is first turned into ordinary selections, which are added behind those
    // picked directly, so that a single replace call stores both kinds.
    for (auto& s : repository::EnsureEquipmentFromSnapshots(store, r.custom_equipment)) {
      equipment.push_back(s);
    }
  }
  if (!equipment.empty()) {
    try {
      repository::ReplaceQuestionBankEquipment(store, bank.id, equipment);
    } catch (const std::exception& e) {
      // The paper stands without its equipment.
      log::Warn("save paper equipment failed",
                {{"bank_id", bank.id}, {"error", pg::ErrorMessage(e)}});
    }
  }

  std::vector<QuestionBankItem> items = PracticeItems(r.items, bank.id);
  if (!items.empty()) {
    c.SetFailText("save items failed");
    repository::ReplaceQuestionBankItems(store, bank.id, items);
  }

  // The writes stand; when the paper cannot be read back the reply shows what was written.
  int64_t item_count = static_cast<int64_t>(items.size());
  try {
    // The assignment happens only when the read succeeds. If it throws, bank still holds what
    // CreateQuestionBank returned and item_count keeps the number of items built above.
    bank = repository::GetQuestionBank(store, bank.id);
    item_count = static_cast<int64_t>(bank.items.size());
  } catch (const std::exception& e) {
    log::Warn("read back practice paper failed",
              {{"bank_id", bank.id}, {"error", pg::ErrorMessage(e)}});
    // These two are taken from meta so that the reply carries the values written, defaults
    // included, for instance 60 and 90 when the request gave neither.
    bank.pass_score = meta.pass_score;
    bank.exam_duration_minutes = meta.exam_duration_minutes;
  }
  ojson out = ojson::object();
  out["id"] = bank.id;
  out["name"] = bank.name;
  out["paper_no"] = bank.paper_no;
  out["subject"] = bank.subject;
  out["grade_level"] = bank.grade_level;
  out["summary"] = bank.summary;
  out["record_duration_minutes"] = bank.record_duration_minutes;
  out["exam_duration_minutes"] = bank.exam_duration_minutes;
  out["pass_score"] = bank.pass_score;
  out["eyepiece_enabled"] = bank.eyepiece_enabled;
  // The key is present in the reply even without an experiment, with null as its value.
  out["experiment_id"] = bank.experiment_id ? ojson(*bank.experiment_id) : ojson(nullptr);
  out["item_count"] = item_count;
  out["status"] = bank.status;
  out["teacher_id"] = teacher.user_id;
  out["teacher_name"] = teacher.display_name;
  c.JSON(201, out);
}

}  // namespace orvella::features::classroom::practicepapers
