// The exchange files of question banks over HTTP: the ZIP bundle with its pictures (round trip,
// what is packed and what is not, refusals, archives that exceed the bounds), the JSON export
// and import, and the import template.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "platform/zip/reader.h"
#include "platform/zip/writer.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
namespace repo = repository;

// Builds an archive in memory: the writer hands its output to the callback in pieces, which are
// appended to one string. Close has to come before the return, because a ZIP ends with its central
// directory and readers need it. Entries keep the order of the list.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  zip::StreamWriter w([&](std::string_view d) { out.append(d); });
  for (const auto& [name, data] : entries) w.Add(name, data);
  w.Close();
  return out;
}

// A multipart body with a single part, written by hand. The field name is a parameter so that a
// test can send the file under a wrong one. The delimiter lines are "--" plus the boundary in
// kFormType; if the two differ, the server finds no part.
std::string FormFile(const std::string& field, const std::string& content) {
  return "--QBBOUNDARY\r\nContent-Disposition: form-data; name=\"" + field +
         "\"; filename=\"bank.zip\"\r\nContent-Type: application/zip\r\n\r\n" + content +
         "\r\n--QBBOUNDARY--\r\n";
}
constexpr char kFormType[] = "multipart/form-data; boundary=QBBOUNDARY";

// A picture reference as an item body stores it. The size of 3 and the old url are fixed on
// purpose of contrast: the tests expect a packed picture to lose its url and an imported one to
// get its real size.
json Image(const std::string& key, const std::string& type, const std::string& bucket = "videos") {
  return json{{"bucket", bucket}, {"object_key", key}, {"content_type", type},
              {"size_bytes", 3},  {"file_name", "p"},  {"url", "http://old/url"}};
}

// Fixture for the exchange tests. Banks are prepared and read back through the repository, while
// export and import go over HTTP, so a test can compare the file, the reply, the stored rows and
// the objects in the store. The tests share one server, one grader account and one S3 client, and
// they use names or before-and-after counts to find their own rows.
class QuestionBankExchangeApi : public ServerSuite {
 protected:
  // Hides the base class's function of the same name, so the server has to be started here, and
  // before the grader is seeded. The bucket must exist before a test uploads pictures or imports a
  // bundle.
  static void SetUpTestSuite() {
    StartServer();
    grader_ = SeedStaff("qbio_grader", "grader");
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
  }
  // This hides the base version as well, so it calls that explicitly; without the call the base's
  // own teardown would not run for this suite.
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  // Counts all banks, whoever made them. The tests compare the number before and after a refused
  // import, so banks left by other tests do not matter.
  static int64_t Banks() {
    return Db().QueryRow("SELECT count(*) FROM question_banks")[0].as<int64_t>();
  }

  static int64_t NewBank(const std::string& name, const std::string& subject = "physics") {
    repo::QuestionBankMeta m;
    m.name = name;
    m.subject = subject;
    m.paper_no = "P-1";
    m.grade_level = "junior";
    m.summary = "s";
    m.record_duration_minutes = 20;
    return repo::CreateQuestionBank(Store(), m, admin_id_).id;
  }
  // Replaces all items of the bank with one item for each body, sorted from 1. Each has one
  // scoring point worth 2, so a bank of two items has a total score of 4, which the round trip
  // checks after import.
  static void SetItems(int64_t bank, const std::vector<json>& bodies) {
    std::vector<repo::QuestionBankItem> items;
    for (size_t i = 0; i < bodies.size(); ++i) {
      repo::QuestionBankItem it;
      it.question_type = "single_choice";
      it.title = "item " + std::to_string(i + 1);
      it.body_json = bodies[i].dump();
      it.answer_card_type = "image";
      it.scoring_points = R"([{"id":"p1","title":"a","max_score":2,"rubric_detail":""}])";
      it.sort_order = static_cast<int>(i + 1);
      items.push_back(std::move(it));
    }
    repo::ReplaceQuestionBankItems(Store(), bank, items);
  }
  // Returns the key it was given, so that a test can upload an object and name its key in one
  // statement.
  static std::string PutObject(const std::string& key, const std::string& data,
                               const std::string& type) {
    s3::PutOptions o;
    o.content_type = type;
    s3_->PutObject("videos", key, data, o);
    return key;
  }
  static HttpResult ImportZip(const std::string& archive,
                              const httpclient::Headers& as = teacher_) {
    return SendRaw("POST", "/api/v1/question-banks/import.zip", FormFile("file", archive),
                   kFormType, as);
  }
  // Unpacks an archive with default limits and a filter that accepts each name. The map sorts by
  // name, so a test that cares about the packing order passes a vector, which receives the names
  // as they stand in the archive.
  static std::map<std::string, std::string> Entries(const std::string& archive,
                                                    std::vector<std::string>* order = nullptr) {
    std::map<std::string, std::string> out;
    for (zip::ReadEntry& e :
         zip::ReadEntries(archive, {}, [](const std::string&) { return true; })) {
      if (order) order->push_back(e.name);
      out[e.name] = std::move(e.data);
    }
    return out;
  }
  // The text of a question_bank.json. Version 2 is what the ZIP export writes; tests pass other
  // versions to try the check.
  static std::string Doc(const json& bank, const json& items = json::array(), int version = 2) {
    return json{{"format_version", version}, {"bank", bank}, {"items", items}}.dump();
  }

  // Created and deleted by the suite hooks, not by single tests. It is static because the static
  // helpers use it too.
  static inline s3::Client* s3_ = nullptr;
  static inline httpclient::Headers grader_;
};

// Follows one bank out and back in. IDs are expected to turn into names in the file and into IDs
// again on import, and pictures to move from the old bank's keys to new ones.
TEST_F(QuestionBankExchangeApi, ZipRoundTripCarriesPicturesTagsRulesAndEquipment) {
  const int64_t exp =
      SeedExperiment(Store(), {.name = "凸透镜成像 ZIP", .subject = "", .status = "draft"});
  const auto tags =
      repo::GetOrCreateQuestionTagsByNames(Store(), "physics", {"光学zip", "透镜zip"});
  const int64_t t1 = tags.at("光学zip"), t2 = tags.at("透镜zip");
  repo::QuestionBankMeta m;
  m.name = "ZIP 试卷";
  m.subject = "physics";
  m.experiment_id = exp;
  m.record_duration_minutes = 30;
  const int64_t bank = repo::CreateQuestionBank(Store(), m, admin_id_).id;
  // These two fields are set after the bank was created and stored by the update, which sends the
  // rest of the meta again unchanged.
  m.pass_score = 70;
  m.exam_duration_minutes = 45;
  repo::UpdateQuestionBank(Store(), bank, m);
  // The rules say 0.4 and the separate argument 0.45; the export must show 0.45, so the two can be
  // told apart. Tag 999999 stands for a tag that no longer exists, and grade_level is a key that
  // must not travel with the rules.
  repo::UpdateQuestionBankPackMeta(
      Store(), bank,
      json{{"target_difficulty", 0.4},
           {"tag_rules", {{{"include_tags", {t1, 999999}}, {"exclude_tags", {t2}}, {"count", 2}}}},
           {"grade_level", "junior"},
           {"delivery_mode", "pool_random"}}
          .dump(),
      0.45);
  repo::LabEquipment eq;
  eq.name = "凸透镜 zip";
  eq.code = "TJ-ZIP";
  const int64_t eq_id = repo::CreateLabEquipment(Store(), eq).id;
  repo::ReplaceQuestionBankEquipment(Store(), bank, {{eq_id, 3, 1}});

  // Pictures are packed when they are in the videos bucket under the bank's own prefix, so the
  // test objects go there.
  const std::string prefix = "question-banks/" + std::to_string(bank) + "/";
  const std::string png = PutObject(prefix + "a.png", "PNG-A", "image/png");
  // The key has no extension on purpose: the ".webp" of the packed file can then come only from
  // the content type.
  const std::string webp = PutObject(prefix + "noext", "WEBP", "image/webp");
  const std::string hint = PutObject(prefix + "hint.png", "HINT", "image/png");
  // Used in a question of each item, to show whether a picture with two references is packed once
  // or twice.
  const json shared = Image(png, "image/png");
  SetItems(
      bank,
      {
          {{"content_images", {Image(webp, "image/webp")}},
           {"card_questions",
            {{{"id", "q1"},
              {"type", "single_choice"},
              {"title", "A"},
              {"tag_ids", {t1, t2}},
              {"stem_segments", {{{"type", "image"}, {"image", shared}}}},
              {"hint_segments", {{{"type", "image"}, {"image", Image(hint, "image/png")}}}}}}}},
          {{"card_questions",
            {{{"id", "q2"},
              {"type", "single_choice"},
              {"title", "B"},
              {"options",
               {{{"id", "o1"}, {"image", shared}},
                {{"id", "o2"}, {"image", Image("elsewhere/x.png", "image/png", "uploads")}}}}}}}},
      });

  // Exported as a teacher, the account that also imports the file further down.
  HttpResult r = Get(ItemPath("question-banks", bank, "/export.zip"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "application/zip");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=question_bank_" + std::to_string(bank) + ".zip");
  std::vector<std::string> order;
  const auto entries = Entries(r.body, &order);
  // The content image first, then the picture of both questions packed twice; the hint's and
  // the other bucket's pictures are not packed.
  EXPECT_EQ(order, (std::vector<std::string>{"files/001.webp", "files/002.png", "files/003.png",
                                             "question_bank.json"}));
  EXPECT_EQ(entries.at("files/001.webp"), "WEBP");
  EXPECT_EQ(entries.at("files/003.png"), "PNG-A");
  const json doc = json::parse(entries.at("question_bank.json"));
  EXPECT_EQ(doc["format_version"], 2);
  EXPECT_EQ(doc["bank"]["experiment_name"], "凸透镜成像 ZIP");
  // The experiment travels by name only; the import has to look it up again.
  EXPECT_FALSE(doc["bank"].contains("experiment_id"));
  EXPECT_EQ(doc["bank"]["pass_score"], 70);
  EXPECT_EQ(doc["bank"]["target_difficulty"], 0.45);
  // A bank without a layout still has the key, with null as its value, while omr_enabled is left
  // out altogether.
  EXPECT_EQ(doc["bank"]["omr_layout_json"], nullptr);
  EXPECT_FALSE(doc["bank"].contains("omr_enabled"));
  const json rules = doc["bank"]["compose_rules"];
  // Tag IDs have become names. 999999 matches no tag, so it is dropped and the list keeps the one
  // name it can resolve.
  EXPECT_EQ(rules["tag_rules"], json::parse(R"([{"include_tag_names":["光学zip"],
      "exclude_tag_names":["透镜zip"],"count":2}])"));
  EXPECT_EQ(rules["type_quotas"], nullptr);
  EXPECT_FALSE(rules.contains("grade_level"));
  const json& q1 = doc["items"][0]["body_json"]["card_questions"][0];
  EXPECT_EQ(doc["items"][0]["body_json"]["content_images"][0]["object_key"],
            "bundle:files/001.webp");
  // The old url would no longer fit a picture that now lives in the bundle, so it is removed
  // together with the key's change.
  EXPECT_FALSE(doc["items"][0]["body_json"]["content_images"][0].contains("url"));
  EXPECT_EQ(q1["stem_segments"][0]["image"]["object_key"], "bundle:files/002.png");
  // A picture that is not packed keeps its original key, so the document still refers to the
  // object in the store.
  EXPECT_EQ(q1["hint_segments"][0]["image"]["object_key"], hint);
  EXPECT_EQ(q1["tag_names"], json({"光学zip", "透镜zip"}));
  EXPECT_FALSE(q1.contains("tag_ids"));
  const json& opts = doc["items"][1]["body_json"]["card_questions"][0]["options"];
  EXPECT_EQ(opts[0]["image"]["object_key"], "bundle:files/003.png");
  EXPECT_EQ(opts[1]["image"]["object_key"], "elsewhere/x.png");
  // The whole entry is compared, so the defaults of an equipment row that was given only a name
  // and a code are covered too.
  EXPECT_EQ(doc["equipment"], json::parse(R"([{"name":"凸透镜 zip","code":"TJ-ZIP","subject":"",
      "category":"","unit":"个","quantity":3,"sort_order":1}])"));

  // Back in as a new bank, under a tag that the receiving side has lost.
  Db().Exec("DELETE FROM question_tags WHERE id = $1", t2);
  HttpResult in = ImportZip(r.body);
  ASSERT_EQ(in.status, 201) << in.body;
  const json nb = in.Json();
  const int64_t id = nb["id"].get<int64_t>();
  EXPECT_NE(id, bank);
  EXPECT_EQ(nb["status"], "draft");
  // The file holds no experiment ID, so this match can only have come from the name.
  EXPECT_EQ(nb["experiment_id"], exp);
  EXPECT_EQ(nb["pass_score"], 70);
  EXPECT_EQ(nb["exam_duration_minutes"], 45);
  EXPECT_EQ(nb["created_by"], teacher_id_);
  // Two items with one scoring point of 2 each.
  EXPECT_EQ(nb["total_score"], 4);
  const repo::QuestionBank back = repo::GetQuestionBank(Store(), id);
  ASSERT_EQ(back.items.size(), 2u);
  const json b1 = json::parse(back.items[0].body_json), b2 = json::parse(back.items[1].body_json);
  const std::string new_prefix = "question-banks/" + std::to_string(id) + "/";
  const std::string k1 = b1["content_images"][0]["object_key"];
  const std::string k2 = b1["card_questions"][0]["stem_segments"][0]["image"]["object_key"];
  const std::string k3 = b2["card_questions"][0]["options"][0]["image"]["object_key"];
  // Each packed picture is uploaded again under the new bank's prefix, so the two banks do not
  // share these objects.
  for (const std::string& k : {k1, k2, k3}) EXPECT_TRUE(k.starts_with(new_prefix)) << k;
  EXPECT_TRUE(k1.ends_with(".webp"));
  EXPECT_NE(k2, k3);  // one object per reference
  EXPECT_EQ(s3_->GetObject("videos", k3), "PNG-A");
  EXPECT_EQ(s3_->StatObject("videos", k1).content_type, "image/webp");
  // The length of "WEBP"; the reference said 3 before the export, so the size is taken from the
  // unpacked data.
  EXPECT_EQ(b1["content_images"][0]["size_bytes"], 4);
  // The hint was not in the bundle, so the new bank still points at the object under the old
  // bank's prefix.
  EXPECT_EQ(b1["card_questions"][0]["hint_segments"][0]["image"]["object_key"], hint);
  // The lost tag was made again under the bank's subject; both link the question.
  const auto now_tags =
      repo::GetOrCreateQuestionTagsByNames(Store(), "physics", {"光学zip", "透镜zip"});
  // The tag that was not deleted is found by its name and keeps its ID; no second one is made.
  EXPECT_EQ(now_tags.at("光学zip"), t1);
  EXPECT_EQ(b1["card_questions"][0]["tag_ids"], json({t1, now_tags.at("透镜zip")}));
  EXPECT_EQ(repo::ListQuestionTagsByBank(Store(), id).at("q1").size(), 2u);
  const json stored_rules = json::parse(back.compose_rules);
  // The rules are translated back as well: names to the IDs the tags have now, which for the
  // deleted tag is a new one.
  EXPECT_EQ(stored_rules["tag_rules"][0]["include_tags"], json({t1}));
  EXPECT_EQ(stored_rules["tag_rules"][0]["exclude_tags"], json({now_tags.at("透镜zip")}));
  EXPECT_FALSE(stored_rules.contains("grade_level"));
  EXPECT_EQ(back.target_difficulty, 0.45);
  const auto links = repo::ListQuestionBankEquipment(Store(), id);
  ASSERT_EQ(links.size(), 1u);
  // The import linked the existing equipment row instead of making a copy of it.
  EXPECT_EQ(links[0].equipment_id, eq_id);
  EXPECT_EQ(links[0].quantity, 3);
  // The exported layout was none: it arrives as none.
  EXPECT_EQ(repo::GetQuestionBankOmrSettings(Store(), id).omr_layout_json, "null");
}

// Covers a bundle without pictures, a picture that cannot be read, unknown IDs, and callers
// without the right to export.
TEST_F(QuestionBankExchangeApi, ZipExportRefusalsAndABankWithoutPictures) {
  const int64_t plain = NewBank("无图");
  HttpResult r = Get(ItemPath("question-banks", plain, "/export.zip"));
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> order;
  Entries(r.body, &order);
  EXPECT_EQ(order, std::vector<std::string>{"question_bank.json"});

  // A picture that is not in the object store fails before the reply starts.
  const int64_t broken = NewBank("缺图");
  // The key lies under the bank's own prefix, so the export has to pack it. With any other key the
  // reference would be left as it is and the export would succeed.
  SetItems(broken,
           {{{"content_images",
              {Image("question-banks/" + std::to_string(broken) + "/gone.png", "image/png")}}}});
  r = Get(ItemPath("question-banks", broken, "/export.zip"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "export zip failed");

  EXPECT_EQ(Err(Get("/api/v1/question-banks/999999/export.zip")), "not found");
  EXPECT_EQ(Get("/api/v1/question-banks/abc/export.zip").status, 404);
  EXPECT_EQ(Err(Get(ItemPath("question-banks", plain, "/export.zip"), grader_)),
            "permission denied");
  EXPECT_EQ(Err(Get(ItemPath("question-banks", plain, "/export"), grader_)), "permission denied");
  // Empty headers carry no sign-in, so this is 401, while the grader above is signed in but not
  // permitted.
  EXPECT_EQ(Get(ItemPath("question-banks", plain, "/export.zip"), {}).status, 401);
}

// Most refusals happen before a bank is made, which the count shows; the last case, a missing
// picture, stops later and leaves a draft.
TEST_F(QuestionBankExchangeApi, ZipImportRefusalsLeaveNoBank) {
  const json bank = {{"name", "导入"}};
  // 70 MiB of zeros pack down to very little, so the upload passes the limit of 48 MiB and it is
  // the bound on the unpacked entry that refuses it.
  const std::string big(70 << 20, '\0');
  std::vector<std::pair<std::string, std::string>> crowd;
  // The loop includes 5000, which makes 5001 entries, one more than allowed.
  for (int i = 0; i <= 5000; ++i) crowd.push_back({"x/" + std::to_string(i), ""});
  struct Case {
    std::string name;
    std::string archive;
    std::string want;  // the whole text, or its beginning when it ends in "..."
  };
  // An empty document counts as a missing one, and a name of blanks as no name. Version 0 is
  // refused when it is written out, just as version 3 is.
  const std::vector<Case> cases = {
      {"not a zip", "PK no archive", "invalid zip: ..."},
      {"no document", ZipOf({{"files/001.png", "x"}, {"other.json", "{}"}}),
       "missing question_bank.json in zip"},
      {"empty document", ZipOf({{"question_bank.json", ""}}), "missing question_bank.json in zip"},
      {"not json", ZipOf({{"question_bank.json", "{"}}), "invalid question_bank.json: ..."},
      {"wrong type", ZipOf({{"question_bank.json", R"({"bank":{"name":5}})"}}),
       "invalid question_bank.json: ..."},
      {"version 3", ZipOf({{"question_bank.json", Doc(bank, json::array(), 3)}}),
       "unsupported format_version"},
      {"version 0", ZipOf({{"question_bank.json", Doc(bank, json::array(), 0)}}),
       "unsupported format_version"},
      {"no name", ZipOf({{"question_bank.json", Doc({{"name", "  "}})}}), "bank.name required"},
      {"entry beyond its bound", ZipOf({{"files/001.bin", big}, {"question_bank.json", Doc(bank)}}),
       "zip entry too large: files/001.bin"},
      {"too many entries", ZipOf(crowd), "too many zip entries: at most 5000"},
  };
  const int64_t before = Banks();
  for (const Case& c : cases) {
    HttpResult r = ImportZip(c.archive);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    // Text from the parser may follow these messages, so the three dots are cut off and only the
    // beginning is compared.
    if (c.want.ends_with("...")) {
      EXPECT_TRUE(Err(r).starts_with(c.want.substr(0, c.want.size() - 3)))
          << c.name << ": " << r.body;
    } else {
      EXPECT_EQ(Err(r), c.want) << c.name;
    }
  }
  EXPECT_EQ(Banks(), before);
  // No file is found either way: once the form has it under another field name, once the body is
  // not a form at all.
  EXPECT_EQ(Err(SendRaw("POST", "/api/v1/question-banks/import.zip", FormFile("other", "x"),
                        kFormType, teacher_)),
            "file required");
  EXPECT_EQ(
      Err(SendRaw("POST", "/api/v1/question-banks/import.zip", "raw", "application/zip", teacher_)),
      "file required");
  // 48 << 20 is 50331648, so this is one byte over. The content is no ZIP either, and the size
  // message shows that the size is checked first.
  EXPECT_EQ(Err(ImportZip(std::string((48 << 20) + 1, 'z'))),
            "file too large: at most 50331648 bytes");

  // A reference to a file the archive lacks stops after the bank was made: a draft without items.
  const json items = {
      {{"title", "t"},
       {"body_json", {{"content_images", {Image("bundle:files/007.png", "image/png")}}}}}};
  // The document itself is valid, so the import gets as far as the items before it looks for
  // files/007.png.
  HttpResult r = ImportZip(ZipOf({{"question_bank.json", Doc({{"name", "缺文件"}}, items)}}));
  EXPECT_EQ(Err(r), "missing bundle file files/007.png");
  // The failed reply gives no ID, so the bank is found by its name, which no other test uses.
  const auto row = Db().QueryRow(
      "SELECT status, (SELECT count(*) FROM question_bank_items i WHERE i.bank_id = b.id) "
      "FROM question_banks b WHERE name = '缺文件'");
  EXPECT_EQ(row[0].as<std::string>(), "draft");
  EXPECT_EQ(row[1].as<int64_t>(), 0);
}

// Covers what the import adjusts instead of refusing: path separators, blank fields, a status it
// does not keep, and experiment names that match twice or not at all.
TEST_F(QuestionBankExchangeApi, ZipImportReadsBackslashesStatusesAndExperimentNames) {
  const int64_t older =
      SeedExperiment(Store(), {.name = "同名实验", .subject = "", .status = "draft"});
  const int64_t newer =
      SeedExperiment(Store(), {.name = "同名实验", .subject = "", .status = "draft"});
  // The lookup by name is expected to choose the higher ID, so the test first makes sure that the
  // second experiment has it.
  ASSERT_GT(newer, older);
  // An item with as little as possible: a blank type, null scoring points, no answer card type, no
  // sort order, and a picture without a content type. The checks below show the value each one
  // gets.
  const json items = {{{"question_type", ""},
                       {"title", "t"},
                       {"body_json", {{"content_images", {Image("bundle:files\\001.png", "")}}}},
                       {"scoring_points", nullptr}}};
  // The name has blanks around it that must be trimmed. The experiment is given twice with
  // different answers, by name and by the older one's ID, to show which of them decides.
  const json bank = {
      {"name", " 反斜杠 "},   {"subject", "chemistry"},          {"eyepiece_enabled", true},
      {"status", "disabled"}, {"experiment_name", "同名实验"},   {"experiment_id", older},
      {"omr_enabled", true},  {"omr_layout_json", {{"cols", 4}}}};
  // Version 1 is accepted in a bundle too. The entry name and the reference both use a backslash
  // and still have to find each other.
  HttpResult r =
      ImportZip(ZipOf({{"files\\001.png", "IMG"}, {"question_bank.json", Doc(bank, items, 1)}}));
  ASSERT_EQ(r.status, 201) << r.body;
  const json nb = r.Json();
  EXPECT_EQ(nb["name"], "反斜杠");
  EXPECT_EQ(nb["status"], "disabled");
  // A bank that arrives as disabled gets both times, as if it had been enabled first.
  EXPECT_TRUE(nb.contains("enabled_at"));
  EXPECT_TRUE(nb.contains("disabled_at"));
  // Sent as true with a chemistry bank, yet it comes back as false.
  EXPECT_EQ(nb["eyepiece_enabled"], false);
  // The name decides, although the file also had the older experiment's ID.
  EXPECT_EQ(nb["experiment_id"], newer);
  const int64_t id = nb["id"].get<int64_t>();
  const repo::QuestionBank back = repo::GetQuestionBank(Store(), id);
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0].question_type, "practical");
  EXPECT_EQ(back.items[0].answer_card_type, "image");
  EXPECT_EQ(back.items[0].scoring_points, "[]");
  EXPECT_EQ(back.items[0].sort_order, 1);
  const json img = json::parse(back.items[0].body_json)["content_images"][0];
  // With no content type to go by, the extension comes from the entry's name, while the object is
  // stored with the general binary type.
  EXPECT_TRUE(img["object_key"].get<std::string>().ends_with(".png"));
  EXPECT_EQ(s3_->StatObject("videos", img["object_key"]).content_type, "application/octet-stream");
  const auto omr = repo::GetQuestionBankOmrSettings(Store(), id);
  EXPECT_TRUE(omr.omr_enabled);
  EXPECT_EQ(json::parse(omr.omr_layout_json), json({{"cols", 4}}));

  // The archived status is not carried over: the bank becomes a draft. An unknown experiment name
  // does not stop the import; the bank just has no experiment.
  r = ImportZip(
      ZipOf({{"question_bank.json",
              Doc({{"name", "归档"}, {"status", "archived"}, {"experiment_name", "无此实验"}})}}));
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["status"], "draft");
  EXPECT_FALSE(r.Json().contains("experiment_id"));
}

// The JSON form carries less than the bundle: no composing rules and no picture data. Item bodies
// pass through unchanged in both directions.
TEST_F(QuestionBankExchangeApi, JsonExportAndImport) {
  const int64_t exp =
      SeedExperiment(Store(), {.name = "JSON 实验", .subject = "", .status = "draft"});
  const int64_t tag =
      repo::GetOrCreateQuestionTagsByNames(Store(), "physics", {"json标签"}).at("json标签");
  repo::QuestionBankMeta m;
  m.name = "JSON 试卷";
  m.subject = "physics";
  m.experiment_id = exp;
  const int64_t bank = repo::CreateQuestionBank(Store(), m, admin_id_).id;
  // Set only so that the export has something to leave out; the imported bank must then have no
  // target difficulty.
  repo::UpdateQuestionBankPackMeta(Store(), bank, R"({"target_difficulty":0.3})", 0.3);
  // The test uploads no object for this picture, as the JSON export only copies the reference.
  // extra_key belongs to no known field and must survive all the same.
  const json body = {
      {"content_images", {Image("question-banks/1/x.png", "image/png")}},
      {"card_questions", {{{"id", "q1"}, {"type", "essay"}, {"title", "t"}, {"tag_ids", {tag}}}}},
      {"extra_key", 1}};
  SetItems(bank, {body});
  repo::LabEquipment eq;
  eq.name = "烧杯 json";
  const int64_t eq_id = repo::CreateLabEquipment(Store(), eq).id;
  repo::ReplaceQuestionBankEquipment(Store(), bank, {{eq_id, 2, 0}});
  repo::EnableQuestionBank(Store(), bank);

  HttpResult r = Get(ItemPath("question-banks", bank, "/export"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=question_bank_" + std::to_string(bank) + ".json");
  const json doc = r.Json();
  // The JSON export writes version 1, the bundle version 2.
  EXPECT_EQ(doc["format_version"], 1);
  EXPECT_EQ(doc["bank"]["status"], "enabled");
  EXPECT_EQ(doc["bank"]["experiment_name"], "JSON 实验");
  for (const char* k :
       {"target_difficulty", "compose_rules", "publish_at", "omr_enabled", "experiment_id"}) {
    EXPECT_FALSE(doc["bank"].contains(k)) << k;
  }
  // Unlike in the bundle, the url, the object key and the tag IDs all stay.
  EXPECT_EQ(doc["items"][0]["body_json"], body);  // exactly as stored
  EXPECT_EQ(doc["equipment"][0]["name"], "烧杯 json");
  EXPECT_EQ(doc["equipment"][0]["quantity"], 2);

  // The export is sent back just as it came, so the two ends of the JSON form have to agree.
  r = SendRaw("POST", "/api/v1/question-banks/import", doc.dump(), "application/json", teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t id = r.Json()["id"].get<int64_t>();
  // The status travels too: an enabled bank arrives enabled, not as a draft.
  EXPECT_EQ(r.Json()["status"], "enabled");
  EXPECT_EQ(r.Json()["experiment_id"], exp);
  EXPECT_FALSE(r.Json().contains("target_difficulty"));
  const repo::QuestionBank back = repo::GetQuestionBank(Store(), id);
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(json::parse(back.items[0].body_json), body);
  // The question is linked to its tag again through the ID that is kept in the body.
  EXPECT_EQ(repo::ListQuestionTagsByBank(Store(), id).at("q1").at(0).id, tag);
  EXPECT_EQ(repo::ListQuestionBankEquipment(Store(), id).at(0).equipment_id, eq_id);

  // Experiments by name first; the ID only when no name is given. Items without a body.
  json d2 = {{"bank", {{"name", "按编号"}, {"experiment_id", exp}, {"status", "disabled"}}},
             {"items", {{{"title", "x"}}}}};
  // The document has no format_version, which the import accepts; its one item has no body and is
  // stored with an empty object.
  r = SendRaw("POST", "/api/v1/question-banks/import", d2.dump(), "application/json", teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["experiment_id"], exp);
  EXPECT_EQ(r.Json()["status"], "disabled");
  EXPECT_TRUE(r.Json().contains("enabled_at"));
  EXPECT_EQ(repo::GetQuestionBank(Store(), r.Json()["id"].get<int64_t>()).items.at(0).body_json,
            "{}");
  // A name that matches nothing does not fall back to the ID, although the ID is still in the
  // document and worked a moment ago.
  d2["bank"]["experiment_name"] = "没有的实验";
  r = SendRaw("POST", "/api/v1/question-banks/import", d2.dump(), "application/json", teacher_);
  EXPECT_FALSE(r.Json().contains("experiment_id")) << r.body;

  const int64_t before = Banks();
  // A field of the wrong type gives the same message as broken JSON. Version 2 is refused here,
  // though the bundle import takes it.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"{", "invalid json"},
      {R"({"bank":{"name":"x","pass_score":"60"}})", "invalid json"},
      {R"({"format_version":2,"bank":{"name":"x"}})", "unsupported format_version"},
      {R"({"bank":{"name":" "}})", "bank.name required"},
  };
  for (const auto& [text, want] : refusals) {
    EXPECT_EQ(
        Err(SendRaw("POST", "/api/v1/question-banks/import", text, "application/json", teacher_)),
        want)
        << text;
  }
  json many = {{"bank", {{"name", "太多"}}}, {"items", json::array()}};
  // 2001 items, one over the limit. The count before and after shows that no bank is left behind
  // by this or the other refusals.
  for (int i = 0; i < 2001; ++i) many["items"].push_back({{"title", "x"}});
  EXPECT_EQ(Err(SendRaw("POST", "/api/v1/question-banks/import", many.dump(), "application/json",
                        teacher_)),
            "too many items: at most 2000");
  EXPECT_EQ(Banks(), before);
  EXPECT_EQ(Err(Get("/api/v1/question-banks/999999/export", teacher_)), "not found");
}

// The template has to be importable as it is handed out, so the test posts the sample back
// unchanged and then tries two faulty versions.
TEST_F(QuestionBankExchangeApi, ImportTemplate) {
  HttpResult r = Get("/api/v1/question-banks/import-template", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=question_bank_template.json");
  const json sample = r.Json();
  EXPECT_EQ(sample["template_type"], "question_bank");
  EXPECT_EQ(sample["items"].size(), 6u);

  // The raw reply text is sent, not a new dump of the parsed sample, so the very bytes a user
  // downloads are what gets tested.
  r = SendRaw("POST", "/api/v1/question-banks/import-template", r.body, "application/json",
              teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  const json nb = r.Json();
  EXPECT_EQ(nb["status"], "draft");
  EXPECT_EQ(nb["name"], "示例试卷（请修改后导入）");
  EXPECT_EQ(nb["record_duration_minutes"], 45);
  EXPECT_EQ(nb["item_count"], 6);
  EXPECT_EQ(nb["total_score"], 17);
  EXPECT_EQ(nb["pass_score"], 60);
  const int64_t id = nb["id"].get<int64_t>();
  const repo::QuestionBank back = repo::GetQuestionBank(Store(), id);
  // The second question has two right answers, and they are stored as an array of option IDs.
  EXPECT_EQ(json::parse(back.items[1].body_json)["card_questions"][0]["standard_answer"],
            json({"o1", "o3"}));
  const auto card_tags = repo::ListQuestionTagsByBank(Store(), id);
  // Only one card question of the sample has tags, and it has two of them.
  ASSERT_EQ(card_tags.size(), 1u);
  ASSERT_EQ(card_tags.at("q1").size(), 2u);
  // The import made this tag under the sample's subject, and made it just once.
  const auto tags = repo::ListQuestionTags(Store(), "chemistry", "物质分类");
  ASSERT_EQ(tags.size(), 1u);

  const int64_t before = Banks();
  json bad = sample;
  // The third item had one question, so the new one without a title is questions[1]. Both
  // positions in the message count from 0.
  bad["items"][2]["questions"].push_back({{"type", "essay"}});
  EXPECT_EQ(Err(SendRaw("POST", "/api/v1/question-banks/import-template", bad.dump(),
                        "application/json", teacher_)),
            "items[2]: questions[1]: title required");
  // An array is valid JSON, but the document must be an object, so it gets the same message as
  // broken text.
  EXPECT_EQ(Err(SendRaw("POST", "/api/v1/question-banks/import-template", "[]", "application/json",
                        teacher_)),
            "invalid json");
  EXPECT_EQ(Banks(), before);
  EXPECT_EQ(Err(Get("/api/v1/question-banks/import-template", grader_)), "permission denied");
}

}  // namespace
}  // namespace orvella::testing
