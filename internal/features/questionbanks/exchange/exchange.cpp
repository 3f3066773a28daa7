// The exchange files of question banks: the JSON export and import, the ZIP bundle, and the
// import template. Every import creates a new bank.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "internal/features/questionbanks/exchange/bank_template.h"
#include "internal/features/questionbanks/exchange/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "internal/runtime/importgate/importgate.h"
#include "internal/services/questionbanks/bankmedia/bundle.h"
#include "internal/services/questionbanks/bankmedia/bundle_document.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "internal/services/questionbanks/cardtags/card_tags.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"
#include "platform/web/multipart.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::questionbanks::exchange {
namespace {

namespace repo = repository;
namespace qbm = questionbankmedia;
using ojson = web::ojson;

// ExportJSON writes this value as format_version, while ImportJSON tests against a literal 1 and
// also lets 0 through. Raising the constant alone would make the import answer 400 to every new
// export.
constexpr int kJSONFormatVersion = 1;

// The server's local time with its UTC offset, for the exported_at field.
std::string LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // localtime_r fills this caller-owned struct, so concurrent exports do not share a buffer as
  // they could with std::localtime. It also sets tm_gmtoff, the offset in seconds east of UTC:
  // 7200 for a zone two hours ahead.
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return text::FormatRFC3339(now, static_cast<int>(tm.tm_gmtoff));
}

// Turns JSON kept as text into a value, so the export nests it instead of quoting it as a string.
// Text that is empty or does not parse becomes the given fallback, so one malformed row does not
// fail the whole export: "{" comes out as {} for a body and as [] for scoring points.
ojson Embedded(const std::string& raw, ojson empty) {
  if (raw.empty()) return empty;
  // The false argument turns off parse exceptions; a failure comes back as a discarded value,
  // which the next line tests.
  ojson v = ojson::parse(raw, nullptr, false);
  return v.is_discarded() ? empty : v;
}

// Every best-effort step of an import or export: a failure is logged and leaves the bank as the
// other steps made it.
template <class F>
void Attempt(std::string_view step, F&& f) {
  // The callable runs at once, so its reference captures stay valid, and what it assigned before
  // throwing is kept. An exception not derived from std::exception still reaches the caller.
  try {
    f();
  } catch (const std::exception& e) {
    log::Warn("question bank exchange step failed",
              {{"step", std::string(step)}, {"error", pg::ErrorMessage(e)}});
  }
}

// The bank as read again, or null when that read fails (the bank is created either way).
ojson Reread(repo::Store& store, int64_t id) {
  try {
    return ToJSON(repo::GetQuestionBank(store, id));
  } catch (const std::exception& e) {
    log::Warn("read back imported bank failed", {{"bank_id", id}, {"error", pg::ErrorMessage(e)}});
    // The null becomes a JSON null, so the import still answers 201, only without the bank's data.
    return nullptr;
  }
}

// The body of an import request within its bound.
const std::string& ImportBody(const web::Context& c, int64_t max_bytes) {
  // The reference points into the request's own body and avoids copying a large document; it is
  // valid only while the request is.
  const std::string& body = c.req().body;
  // The bound is inclusive: with the default of 16 << 20, a body of 16777216 bytes passes and one
  // byte more is refused.
  if (static_cast<int64_t>(body.size()) > max_bytes) {
    throw web::HttpError(400, "body too large: at most " + std::to_string(max_bytes) + " bytes");
  }
  return body;
}

// The bound is inclusive as well: with the default, 2000 items pass and 2001 answer 400. Both
// callers run it before CreateQuestionBank, so a refused import leaves no bank behind.
void CheckItemCount(size_t n, int64_t max_items) {
  if (static_cast<int64_t>(n) > max_items) {
    throw web::HttpError(400, "too many items: at most " + std::to_string(max_items));
  }
}

// Equipment lines by value as links of the bank: found in the catalogue by name and code,
// created when missing. Best effort.
void ImportEquipment(repo::Store& store, int64_t bank_id,
                     const std::vector<qbm::BankDocumentEquipment>& lines) {
  if (lines.empty()) return;
  Attempt("equipment", [&] {
    std::vector<repo::EquipmentSnapshot> snapshots;
    for (const qbm::BankDocumentEquipment& e : lines) {
      // The values are matched to the snapshot's fields by position, so their order has to follow
      // the order of the struct's declaration.
      snapshots.push_back(
          {e.name, e.code, e.subject, e.category, e.unit, e.quantity, e.sort_order});
    }
    const auto selections = repo::EnsureEquipmentFromSnapshots(store, snapshots);
    // Finding the equipment and linking it share one attempt: if the first call throws, the bank's
    // links are not touched.
    if (!selections.empty()) repo::ReplaceQuestionBankEquipment(store, bank_id, selections);
  });
}

// "enabled" enables the new bank; "disabled" enables and then disables it, so both times are
// set; anything else leaves the draft.
void ImportStatus(repo::Store& store, int64_t bank_id, const std::string& status_in) {
  const std::string status = text::TrimSpace(status_in);
  if (status != repo::kQuestionBankEnabled && status != repo::kQuestionBankDisabled) return;
  Attempt("status", [&] {
    // Disabling follows enabling within the same attempt, so a failure to enable also skips the
    // disable.
    repo::EnableQuestionBank(store, bank_id);
    if (status == repo::kQuestionBankDisabled) repo::DisableQuestionBank(store, bank_id);
  });
}

}  // namespace

// ---- JSON export and import

void Handler::ExportJSON(web::Context& c) const {
  // The bank read must succeed, while the equipment read is best effort. The document is built
  // whole in memory before the reply is written.
  const int64_t id = web::PathInt(c);
  const repo::QuestionBank bank = repo::GetQuestionBank(store, id);  // 404, or "export failed"
  ojson b;
  b["name"] = bank.name;
  b["paper_no"] = bank.paper_no;
  b["subject"] = bank.subject;
  b["grade_level"] = bank.grade_level;
  b["summary"] = bank.summary;
  b["record_duration_minutes"] = bank.record_duration_minutes;
  // A zero pass score or exam duration is left out of the document rather than written as 0.
  if (bank.pass_score != 0) b["pass_score"] = bank.pass_score;
  if (bank.exam_duration_minutes != 0) b["exam_duration_minutes"] = bank.exam_duration_minutes;
  b["eyepiece_enabled"] = bank.eyepiece_enabled;
  web::PutNonEmpty(b, "status", bank.status);
  // The experiment is exported by name and not by id, and ImportJSON looks the name up in its own
  // store. The first test guards the dereference in the second.
  if (bank.experiment_id && *bank.experiment_id > 0 && !bank.experiment_name.empty()) {
    b["experiment_name"] = bank.experiment_name;
  }
  ojson items = ojson::array();
  for (const repo::QuestionBankItem& it : bank.items) {
    items.push_back(ojson{{"question_type", it.question_type},
                          {"title", it.title},
                          {"body_json", Embedded(it.body_json, ojson::object())},
                          {"answer_card_type", it.answer_card_type},
                          {"scoring_points", Embedded(it.scoring_points, ojson::array())},
                          {"sort_order", it.sort_order}});
  }
  ojson doc;
  doc["format_version"] = kJSONFormatVersion;
  doc["exported_at"] = LocalNow();
  doc["bank"] = std::move(b);
  doc["items"] = std::move(items);
  // Declared outside the attempt so that a failed read leaves it empty. The document then has no
  // "equipment" key, the same as for a bank without equipment.
  std::vector<repo::EquipmentLink> equipment;
  Attempt("equipment", [&] { equipment = repo::ListQuestionBankEquipment(store, bank.id); });
  if (!equipment.empty()) {
    ojson list = ojson::array();
    for (const repo::EquipmentLink& l : equipment) {
      list.push_back(qbm::ToJSON(qbm::BankDocumentEquipment{l.name, l.code, l.subject, l.category,
                                                            l.unit, l.quantity, l.sort_order}));
    }
    doc["equipment"] = std::move(list);
  }
  c.SetHeader("Content-Disposition",
              "attachment; filename=question_bank_" + std::to_string(id) + ".json");
  c.JSON(200, doc);
}

// The checks that answer 400 come first, then the bank is created, then its parts are added one by
// one. A failure to write the items ends the request with an error and the new bank stays;
// settings, tag links, equipment and status are best effort and still end in 201.
void Handler::ImportJSON(web::Context& c) const {
  const int64_t user_id = middleware::Caller(c).user_id;
  // The named local keeps the slot until the handler returns, so it covers the parsing and every
  // write. Without a name it would be destroyed at the end of this statement.
  const importgate::Slot slot = importgate::Enter();
  const std::string& body = ImportBody(c, import_limits.max_body_bytes);
  qbm::BankDocument doc;
  try {
    doc = qbm::ParseBankDocument(body, false);
  } catch (const std::invalid_argument&) {
    throw web::HttpError(400, "invalid json");
  }
  if (doc.format_version != 0 && doc.format_version != 1) {
    throw web::HttpError(400, "unsupported format_version");
  }
  const qbm::BankDocumentBank& in = doc.bank;
  const std::string name = text::TrimSpace(in.name);
  if (name.empty()) throw web::HttpError(400, "bank.name required");
  CheckItemCount(doc.items.size(), import_limits.max_items);

  // A name in the document takes precedence over an id. If the name matches nothing or the lookup
  // fails, the bank gets no experiment; the document's id is used only when the name is blank.
  std::optional<int64_t> experiment_id;
  if (const std::string exp = text::TrimSpace(in.experiment_name); !exp.empty()) {
    Attempt("find experiment", [&] {
      repo::ExperimentListFilter f;
      f.q = exp;
      for (const repo::Experiment& e : repo::ListExperiments(store, f)) {
        // Only an exactly equal name is taken, whatever else the query returns; among equal names
        // the first in the list wins.
        if (e.name == exp) {
          experiment_id = e.id;
          break;
        }
      }
    });
  } else {
    experiment_id = in.experiment_id;
  }

  repo::QuestionBankMeta header;
  header.name = name;
  header.paper_no = text::TrimSpace(in.paper_no);
  header.subject = in.subject;
  header.grade_level = in.grade_level;
  header.summary = text::TrimSpace(in.summary);
  header.record_duration_minutes = in.record_duration_minutes;
  header.experiment_id = experiment_id;
  // The eyepiece setting is kept for biology alone: a document with subject "physics" and the flag
  // set creates a bank with it off.
  header.eyepiece_enabled = in.eyepiece_enabled && in.subject == "biology";
  c.SetFailText("import failed");
  const repo::QuestionBank created = repo::CreateQuestionBank(store, header, user_id);
  // The pass score and exam duration are not part of the header used at creation, so a second
  // write adds them. It starts from a copy of that header so that the other fields keep their
  // values.
  Attempt("bank settings", [&] {
    repo::QuestionBankMeta update = header;
    // Uses the duration of the created bank, so a value settled at creation is not overwritten
    // with the document's raw one.
    update.record_duration_minutes = created.record_duration_minutes;
    update.pass_score = in.pass_score;
    update.exam_duration_minutes = in.exam_duration_minutes;
    repo::UpdateQuestionBank(store, created.id, update);
  });

  if (!doc.items.empty()) {
    std::vector<repo::QuestionBankItem> items;
    std::vector<qbm::ItemTagSource> sources;
    for (size_t i = 0; i < doc.items.size(); ++i) {
      const qbm::BankDocumentItem& d = doc.items[i];
      repo::QuestionBankItem item;
      item.question_type = d.question_type.empty() ? "practical" : d.question_type;
      item.title = d.title;
      item.body_json = d.body_json.empty() ? "{}" : d.body_json;
      item.answer_card_type = d.answer_card_type.empty() ? "image" : d.answer_card_type;
      item.scoring_points = d.scoring_points.empty() ? "[]" : d.scoring_points;
      // A zero order is replaced by the item's position counted from 1: the third item (i = 2)
      // gets 3, while an explicit 7 stays 7. Given and filled-in values are not checked against
      // each other, so they may coincide.
      item.sort_order = d.sort_order != 0 ? d.sort_order : static_cast<int>(i + 1);
      // Copies the body, so it has to come before the item is moved from on the next line. Taking
      // it from the item also means the defaulted "{}" is used for an empty body.
      sources.push_back({item.body_json});
      items.push_back(std::move(item));
    }
    // From here on the bank exists, and this text tells a failure to write its items apart from a
    // failure to create it.
    c.SetFailText("import items failed");
    try {
      repo::ReplaceQuestionBankItems(store, created.id, items);
    } catch (const repo::NotFound&) {
      throw web::HttpError(500, "import items failed");  // the bank vanished: no 404 here
    }
    Attempt("card tag links", [&] {
      std::vector<repo::CardTagLinkInput> links;
      // The links are derived from the item bodies and written only after the items themselves; a
      // failure here leaves the items in place without replacing the links.
      for (const qbm::CardTagLink& l : qbm::ExtractCardTagLinks(sources)) {
        links.push_back({l.card_question_id, l.tag_ids});
      }
      repo::ReplaceQuestionTagLinksForBank(store, created.id, links);
    });
  }
  ImportEquipment(store, created.id, doc.equipment);
  // Status comes last, so the bank remains a draft while its items and equipment are being
  // written.
  ImportStatus(store, created.id, in.status);
  c.JSON(201, Reread(store, created.id));
}

// ---- The import template

void Handler::DownloadImportTemplate(web::Context& c) const {
  c.SetHeader("Content-Disposition", "attachment; filename=question_bank_template.json");
  c.JSON(200, ToJSON(SampleTemplateBundle()));
}

// Same order as ImportJSON: slot, size, parse and count checks, then the writes. ConvertTemplate
// turns the groups into flat items before the bank is created, so a template it rejects creates
// nothing.
void Handler::ImportTemplate(web::Context& c) const {
  const int64_t user_id = middleware::Caller(c).user_id;
  const importgate::Slot slot = importgate::Enter();
  const std::string& body = ImportBody(c, import_limits.max_body_bytes);
  TemplateBundle t;
  try {
    t = ParseTemplateBundle(body);
  } catch (const std::invalid_argument&) {
    throw web::HttpError(400, "invalid json");
  }
  size_t questions = 0;
  for (const TemplateItemGroup& g : t.items) questions += g.questions.size();
  // The larger of the two counts is bounded. Three groups of 800 questions give 2400 and are
  // refused under the default 2000, and so are 2001 groups with no questions at all. Checking
  // before the conversion also limits its work.
  CheckItemCount(std::max(t.items.size(), questions), import_limits.max_items);
  ConvertedTemplate converted;
  try {
    converted = ConvertTemplate(t);
  } catch (const TemplateError& e) {
    // The converter's message goes to the client as it is, so the texts of TemplateError have to
    // be fit for users.
    throw web::HttpError(400, e.what());
  }

  repo::QuestionBankMeta header;
  header.name = text::TrimSpace(converted.bank.name);
  header.paper_no = text::TrimSpace(converted.bank.paper_no);
  header.subject = converted.bank.subject;
  header.grade_level = converted.bank.grade_level;
  header.summary = text::TrimSpace(converted.bank.summary);
  // The template's value is 64-bit and the header's is an int. Clamping first turns -5 into 0 and
  // 3000000000 into 2147483647, where a bare cast would give a negative number.
  header.record_duration_minutes = static_cast<int>(std::clamp<int64_t>(
      converted.bank.record_duration_minutes, 0, std::numeric_limits<int>::max()));
  c.SetFailText("import failed");
  const repo::QuestionBank created = repo::CreateQuestionBank(store, header, user_id);
  if (!converted.items.empty()) {
    std::vector<repo::QuestionBankItem> items;
    for (const ConvertedItem& ci : converted.items) {
      repo::QuestionBankItem item;
      // Question type, answer card type and order are taken as converted; only the two JSON texts
      // get a default here, unlike in ImportJSON.
      item.question_type = ci.question_type;
      item.title = ci.title;
      item.body_json = ci.body_json.empty() ? "{}" : ci.body_json;
      item.answer_card_type = ci.answer_card_type;
      item.scoring_points = ci.scoring_points.empty() ? "[]" : ci.scoring_points;
      item.sort_order = ci.sort_order;
      items.push_back(std::move(item));
    }
    c.SetFailText("import items failed");
    repo::ReplaceQuestionBankItems(store, created.id, items);  // a vanished bank: 404
    Attempt("card tag links", [&] {
      // Tags arrive as names and are resolved within the bank's subject. The call sits inside the
      // items branch, so a template without items links no tags.
      questionbankkit::SyncTagLinksByNames(store, created.id, converted.bank.subject,
                                           converted.tags_by_question);
    });
  }
  c.JSON(201, Reread(store, created.id));
}

// ---- The ZIP bundle

void Handler::ExportZIP(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  c.SetFailText("get failed");
  const repo::QuestionBank bank = repo::GetQuestionBank(store, id);  // 404 when missing
  // The bank is read and every object found before the reply starts: those failures still
  // answer 500. A later one cuts the reply off before the archive's end.
  c.SetFailText("export zip failed");
  // The plan is shared because the streaming callback below holds it too, and it must outlive this
  // function's locals if the body is written after the handler returns.
  auto plan =
      std::make_shared<qbm::BundleExport>(qbm::PrepareExportZIP(media.client(), store, bank));
  // A plain pointer for the callback to copy; the client belongs to the media service, which has
  // to outlive the stream.
  const s3::Client* client = &media.client();
  c.SetHeader("Content-Disposition",
              "attachment; filename=question_bank_" + std::to_string(id) + ".zip");
  c.Stream(200, "application/zip", [plan, client](web::StreamWriter& w) {
    qbm::WriteExportZIP(*client, *plan, [&w](std::string_view data) {
      // A refused write means the reply can take no more data. Throwing is how the callback gets
      // out of WriteExportZIP instead of packing the remaining objects for nobody.
      if (!w.Write(data)) throw std::runtime_error("reply closed");
    });
  });
}

void Handler::ImportZIP(web::Context& c) const {
  const int64_t user_id = middleware::Caller(c).user_id;
  const std::string content_type = c.req().Header("Content-Type");
  std::optional<std::string> archive;
  // Any other content type leaves the archive unset and ends in the same 400 as an unreadable
  // form.
  if (web::IsMultipartForm(content_type)) {
    try {
      archive = web::MultipartFormFile(content_type, c.req().body, "file");
    } catch (const web::MultipartError&) {
      // A body that is not a readable form has no file.
    }
  }
  if (!archive) throw web::HttpError(400, "file required");
  if (static_cast<int64_t>(archive->size()) > bundle_limits.max_upload_bytes) {
    throw web::HttpError(400, "file too large: at most " +
                                  std::to_string(bundle_limits.max_upload_bytes) + " bytes");
  }
  // Taken after the file checks, so an upload refused by them never occupies a slot.
  const importgate::Slot slot = importgate::Enter();
  try {
    // A BundleError is the archive's fault and answers 400 with its own message; other exceptions
    // pass through as server-side failures.
    c.JSON(201,
           ToJSON(qbm::ImportFromZIP(media.client(), store, *archive, user_id, bundle_limits)));
  } catch (const qbm::BundleError& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace orvella::features::questionbanks::exchange
