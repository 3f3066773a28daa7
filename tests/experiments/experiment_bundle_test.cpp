// Export and import of experiments over HTTP: the JSON document and the ZIP bundle with its
// media files, both round trips, the refusals with their exact texts, and archives built to
// harm (names that climb out of their folder, oversize entries, too many entries).
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// Moves experiments out of the server and back in as JSON documents and ZIP bundles, and checks
// the result in the reply, the database and the object store. RawZip builds archives byte by byte,
// so a case can carry names and sizes that an ordinary writer would not produce, while ReadZip
// opens exported archives with libzip. Suite set-up makes sure the videos bucket exists before a
// test stores objects through the one shared client. ImportZip wraps an archive in a form body
// whose boundary has to agree with kMultipartType. The refusal tests count experiments before and
// after, because a refused import must not leave a row.
s3::Client& BundleS3() {
  static s3::Client client(TestS3Config());
  return client;
}

// One entry of a hand-made archive: stored (no compression), its sizes as declared unless
// `declared` says otherwise.
struct RawEntry {
  std::string name;
  std::string data;
  // A negative value means the real length of data. Any other value goes into the headers as the
  // unpacked size, so one byte of data can claim to be 3 GiB.
  int64_t declared = -1;
};

// Writes the low byte first, as the ZIP format requires, and drops everything above 16 bits.
void Le16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
// Low half first: 0x02014b50 comes out as the bytes 50 4b 01 02, the "PK\x01\x02" that ReadZip
// searches for.
void Le32(std::string& s, uint32_t v) {
  Le16(s, v & 0xffff);
  Le16(s, v >> 16);
}

// Each pass adds a header, name and data to out and a matching directory record to central. The
// directory is appended after the last entry, followed by the closing record with the counts, the
// directory's size and its offset. Names are written unchecked, which is how the refusal cases get
// their paths in.
std::string RawZip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    // The checksum covers the real data, also when the declared size differs.
    const uint32_t crc =
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    // The field has 32 bits; the largest size used here, 3 << 30 = 3221225472, still fits.
    const uint32_t size = static_cast<uint32_t>(e.declared >= 0 ? e.declared : e.data.size());
    // Must be read before the header is written, because the directory record points at the start
    // of this entry.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Le32(out, 0x04034b50);
    Le16(out, 20);
    Le16(out, 0);  // flags
    Le16(out, 0);  // stored
    Le32(out, 0);  // time and date
    Le32(out, crc);
    // The packed size stays true even if the unpacked size is a false claim, so the bounds of the
    // stored bytes remain right.
    Le32(out, static_cast<uint32_t>(e.data.size()));
    Le32(out, size);
    Le16(out, static_cast<uint32_t>(e.name.size()));
    Le16(out, 0);
    out += e.name;
    out += e.data;
    Le32(central, 0x02014b50);
    Le16(central, 20);
    Le16(central, 20);
    Le16(central, 0);
    Le16(central, 0);
    Le32(central, 0);
    Le32(central, crc);
    Le32(central, static_cast<uint32_t>(e.data.size()));
    Le32(central, size);
    Le16(central, static_cast<uint32_t>(e.name.size()));
    Le16(central, 0);
    Le16(central, 0);
    Le16(central, 0);
    Le16(central, 0);
    Le32(central, 0);
    Le32(central, offset);
    central += e.name;
  }
  // Taken before central is appended; afterwards out.size() would give the end of the directory
  // and not its start.
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  Le32(out, 0x06054b50);
  Le16(out, 0);
  Le16(out, 0);
  Le16(out, static_cast<uint32_t>(entries.size()));
  Le16(out, static_cast<uint32_t>(entries.size()));
  Le32(out, static_cast<uint32_t>(central.size()));
  Le32(out, cd_offset);
  Le16(out, 0);
  return out;
}

// The entries of an archive in directory order: name, content, compression, DOS time and date.
struct ZipEntry {
  std::string name;
  std::string data;
  int32_t method = 0;
  // Starts at 1 because the export test expects 0: an entry whose directory record was not found
  // cannot pass by accident.
  uint32_t dos_time_date = 1;
};

// Reads names, methods and contents through libzip, then takes the time and date from the raw
// bytes. If the archive does not open, the failure is recorded and an empty list returned, so the
// caller's own checks fail too.
std::vector<ZipEntry> ReadZip(const std::string& bytes) {
  std::vector<ZipEntry> out;
  zip_error_t ze;
  zip_error_init(&ze);
  // The 0 tells libzip not to free the buffer, which still belongs to bytes and has to outlive the
  // open archive.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &ze);
  EXPECT_NE(za, nullptr) << zip_error_strerror(&ze);
  if (za == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    ZipEntry e;
    e.name = st.name;
    e.method = st.comp_method;
    zip_file_t* f = zip_fopen_index(za, i, 0);
    std::string buf(st.size, '\0');
    // An entry of length zero has nothing to read and keeps its empty buffer.
    if (st.size > 0) zip_fread(f, buf.data(), st.size);
    zip_fclose(f);
    e.data = buf;
    out.push_back(e);
  }
  zip_close(za);
  // The DOS time and date of each central directory record (offsets 12 and 14).
  size_t at = 0, n = 0;
  // The nth signature found belongs to the nth entry, since both follow directory order. The bound
  // on n keeps the loop from writing past the end of out.
  while ((at = bytes.find(std::string("PK\x01\x02", 4), at)) != std::string::npos &&
         n < out.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // The four bytes are stored low byte first. The last one is made unsigned before the shift by
    // 24, because a value of 0x80 or more would not fit in an int.
    out[n++].dos_time_date = p[12] | p[13] << 8 | p[14] << 16 | static_cast<uint32_t>(p[15]) << 24;
    // Steps over the signature just handled, or find would return the same place again.
    at += 4;
  }
  return out;
}

// The content goes in byte for byte after the blank line that ends the part's headers. The field
// name is a parameter so that a refusal case can send the archive under the wrong one.
std::string Multipart(const std::string& field, const std::string& content) {
  return "--BUNDLEBOUNDARY\r\nContent-Disposition: form-data; name=\"" + field +
         "\"; filename=\"experiment.zip\"\r\nContent-Type: application/zip\r\n\r\n" + content +
         "\r\n--BUNDLEBOUNDARY--\r\n";
}
// The boundary is given here without the two leading dashes that mark it in the body; the closing
// line there has two more at its end.
const char kMultipartType[] = "multipart/form-data; boundary=BUNDLEBOUNDARY";

class ExperimentBundleApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("bundle_viewer", "viewer");
    // Another process may make the bucket between the check and the call. The two codes that say
    // it already exists are therefore accepted, and any other error is thrown on and stops the
    // suite.
    try {
      if (!BundleS3().BucketExists("videos")) BundleS3().MakeBucket("videos");
    } catch (const s3::Error& e) {
      if (e.code() != "BucketAlreadyOwnedByYou" && e.code() != "BucketAlreadyExists") throw;
    }
  }

  // Stores an object in the videos bucket and returns its key, so a call can stand inside a larger
  // expression. Within this class the name hides the HTTP Put that the equipment tests use.
  static std::string Put(const std::string& key, const std::string& data, const std::string& type) {
    s3::PutOptions o;
    o.content_type = type;
    BundleS3().PutObject("videos", key, data, o);
    return key;
  }
  // Counts the whole table, so a before and after comparison also notices a row left behind by a
  // request that failed.
  static int64_t Experiments() {
    return Db().QueryRow("SELECT count(*) FROM experiments")[0].as<int64_t>();
  }
  static HttpResult ImportZip(const std::string& archive, const httpclient::Headers& as = admin_) {
    return SendRaw("POST", "/api/v1/experiments/import.zip", Multipart("file", archive),
                   kMultipartType, as);
  }
  // The default is the version the ZIP export writes. The ZIP import also takes 2 but refuses 1.
  static std::string Doc(const json& experiment, int version = 3) {
    return json{{"format_version", version}, {"experiment", experiment}}.dump();
  }

  static inline httpclient::Headers viewer_;
};

TEST_F(ExperimentBundleApi, JsonExportWritesTheDocumentWithOwnReferencesOnly) {
  const int64_t sem =
      Db().QueryRow(
              "INSERT INTO school_semesters (name, start_date, end_date) VALUES ('2026 春', "
              "'2026-02-01', '2026-07-01') RETURNING id")[0]
          .as<int64_t>();
  int64_t id = SeedExperiment(Store(), {.name = "x", .subject = "", .status = "draft"});
  // The key contains the experiment's id, so the row has to be seeded first and given its
  // references by the update below.
  const std::string own = "experiments/" + std::to_string(id) + "/info/a.png";
  // References the editor refuses (another experiment's video, a step image in another bucket),
  // written straight.
  Db().Exec(
      "UPDATE experiments SET subject = 'biology', grade = '七年级', semester_id = $2, status = "
      "'enabled', eyepiece_enabled = true, media_json = $3::jsonb, steps_json = $4::jsonb,"
      " rubric_json = '[{\"max_score\":5}]' WHERE id = $1",
      id, sem,
      json{{"info_image", {{"bucket", "videos"}, {"object_key", own}}},
           {"demo_videos",
            {{{"id", "v1"},
              {"bucket", "videos"},
              {"object_key", "experiments/999/demo-videos/b.mp4"}}}}}
          .dump(),
      json::array({{{"order", 1},
                    {"title", "s1"},
                    {"image", {{"bucket", "uploads"}, {"object_key", "x.png"}}}}})
          .dump());

  HttpResult r = Get("/api/v1/experiments/" + std::to_string(id) + "/export.json", viewer_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=experiment_" + std::to_string(id) + ".json");
  // Parsed with ordered_json to check key order; the plain json copy further down serves to
  // compare values.
  const ojson doc = ojson::parse(r.body);
  std::vector<std::string> root, keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) root.push_back(it.key());
  EXPECT_EQ(root, (std::vector<std::string>{"format_version", "exported_at", "experiment"}));
  // The JSON document carries version 1, while the one inside a ZIP bundle carries 3.
  EXPECT_EQ(doc["format_version"], 1);
  for (auto it = doc["experiment"].begin(); it != doc["experiment"].end(); ++it) {
    keys.push_back(it.key());
  }
  // semester_id is not in the list although the row has one: an id from this database would mean
  // nothing elsewhere.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "name", "subject", "grade_level", "grade", "status", "summary", "purpose",
                      "principle", "video_category", "eyepiece_enabled", "camera_requirements_json",
                      "steps_json", "media_json", "flow_json", "rubric_json"}));
  const json x = json::parse(r.body)["experiment"];
  EXPECT_EQ(x["camera_requirements_json"],
            json::parse(R"({"required":["top","side"],"optional":["front","microscope"]})"));
  // No object was stored under this key, so the JSON export passes the reference on without
  // needing the file.
  EXPECT_EQ(x["media_json"]["info_image"]["object_key"], own);
  EXPECT_FALSE(x["media_json"].contains("demo_videos")) << "another experiment's video is left out";
  EXPECT_FALSE(x["steps_json"][0].contains("image"));
  EXPECT_EQ(x["flow_json"], json::parse(R"({"items":[]})"));

  EXPECT_EQ(Err(Get("/api/v1/experiments/99999/export.json")), "not found");
  EXPECT_EQ(Get("/api/v1/experiments/abc/export.json").status, 404);
  EXPECT_EQ(Get("/api/v1/experiments/1/export.json", {}).status, 401);
}

TEST_F(ExperimentBundleApi, JsonImportCreatesTheExperimentFromTheDocument) {
  const int64_t source = SeedExperiment(Store(), {.name = "源", .subject = "", .status = "draft"});
  // Nothing is stored under this key, unlike in the round-trip test below, which stores its object
  // first and gets a copy.
  const std::string own = "experiments/" + std::to_string(source) + "/info/a.png";
  json x = {
      {"name", "  酸碱中和  "},
      {"subject", "chemistry"},
      {"grade_level", "junior"},
      {"grade", "九年级"},
      {"semester_id", 3},
      {"status", "enabled"},
      {"summary", "s"},
      {"purpose", "p"},
      {"principle", "q"},
      {"video_category", "unknown"},
      {"eyepiece_enabled", true},
      {"camera_requirements_json", {{"required", {"side", "top"}}, {"optional", json::array()}}},
      {"steps_json",
       {{{"order", 1},
         {"title", "加入酚酞"},
         {"image", {{"bucket", "videos"}, {"object_key", own}}}}}},
      {"media_json",
       {{"info_image", {{"bucket", "videos"}, {"object_key", own}}},
        {"demo_autoplay_enabled", true}}},
      {"flow_json", {{"items", {{{"type", "quiz"}}}}}},
      {"rubric_json", {{{"name", "操作"}, {"max_score", 10}}}}};
  // The document has no format_version here and is accepted; the second import below sends 1 and
  // is accepted as well.
  HttpResult r = Post("/api/v1/experiments/import", json{{"experiment", x}}, teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  const json e = r.Json();
  EXPECT_EQ(e["name"], "酸碱中和");
  EXPECT_EQ(e["status"], "enabled");
  // The unknown category falls back to "demo", and the eyepiece flag sent as true comes back
  // false.
  EXPECT_EQ(e["video_category"], "demo");
  EXPECT_EQ(e["eyepiece_enabled"], false);
  EXPECT_FALSE(e.contains("semester_id"));
  // The experiment belongs to the account that imports it.
  EXPECT_EQ(e["created_by"], teacher_id_);
  // The order in the document, side before top, is kept.
  EXPECT_EQ(e["camera_requirements_json"],
            json::parse(R"({"required":["side","top"],"optional":[]})"));
  EXPECT_EQ(e["flow_json"], x["flow_json"]);
  EXPECT_EQ(e["rubric_json"], x["rubric_json"]);
  // The source's objects are not taken over: the new experiment keeps its texts only.
  EXPECT_EQ(e["media_json"], json::parse(R"({"demo_autoplay_enabled":true})"));
  EXPECT_EQ(e["steps_json"], json::parse(R"([{"order":1,"title":"加入酚酞"}])"));
  const std::string snapshot_source =
      Db().QueryRow("SELECT design_snapshot_json->>'source' FROM experiments WHERE id = $1",
                    e["id"].get<int64_t>())[0]
          .as<std::string>();
  EXPECT_EQ(snapshot_source, "enabled");

  // A draft stays a draft; requirements that fail the check are left out.
  x["status"] = "draft";
  // With only "top" required and no optional list, the reply holds the standard set: top and side
  // required, front and microscope optional. The import itself still succeeds.
  x["camera_requirements_json"] = {{"required", {"top"}}};
  r = Post("/api/v1/experiments/import", json{{"format_version", 1}, {"experiment", x}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["status"], "draft");
  EXPECT_EQ(r.Json()["camera_requirements_json"],
            json::parse(R"({"required":["top","side"],"optional":["front","microscope"]})"));
}

TEST_F(ExperimentBundleApi, JsonRoundTripKeepsTheDesign) {
  const int64_t id =
      SeedExperiment(Store(), {.name = "单摆",
                               .status = "draft",
                               .steps_json = R"([{"order":1,"title":"测周期","description":"d"}])",
                               .flow_json = R"({"items":[{"step":1}]})",
                               .rubric_json = R"([{"max_score":4}])"});
  // The row exists before its object because the key needs the id. The size of 10 recorded below
  // is the length of "round-trip".
  const std::string key =
      Put("experiments/" + std::to_string(id) + "/info/" + crypto::Uuid4() + ".png", "round-trip",
          "image/png");
  Db().Exec(
      "UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", id,
      json{{"info_image", {{"bucket", "videos"}, {"object_key", key}, {"size_bytes", 10}}}}.dump());
  HttpResult ex = Get("/api/v1/experiments/" + std::to_string(id) + "/export.json");
  ASSERT_EQ(ex.status, 200);
  // Sends the exported bytes back unchanged, so every field of the document travels as the server
  // wrote it.
  HttpResult r = SendRaw("POST", "/api/v1/experiments/import", ex.body, "application/json");
  ASSERT_EQ(r.status, 201) << r.body;
  const json a = json::parse(ex.body)["experiment"], b = r.Json();
  for (const char* k : {"name", "subject", "steps_json", "flow_json", "rubric_json",
                        "camera_requirements_json", "status"}) {
    EXPECT_EQ(a[k], b[k]) << k;
  }
  EXPECT_NE(b["id"], id);
  // On the server that wrote it, the source's objects are copied into the new folder.
  const std::string copied = b["media_json"]["info_image"]["object_key"];
  EXPECT_TRUE(
      copied.starts_with("experiments/" + std::to_string(b["id"].get<int64_t>()) + "/info/"))
      << copied;
  // Reading the object under its new key proves that the file was copied and not just the
  // reference rewritten.
  EXPECT_EQ(BundleS3().GetObject("videos", copied), "round-trip");
  EXPECT_EQ(b["media_json"]["info_image"]["size_bytes"], 10);
}

TEST_F(ExperimentBundleApi, JsonImportRefusals) {
  const int64_t before = Experiments();
  // "[1,2]" is valid JSON but not an object, and a version given as the string "1" has the wrong
  // type; both count as invalid json. Version 3 belongs to ZIP bundles and is refused here. A
  // document without an experiment gets the same text as one with a blank name.
  const struct {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"not json", 400, "invalid json"},
      {"[1,2]", 400, "invalid json"},
      {R"({"experiment":{"name":5}})", 400, "invalid json"},
      {R"({"format_version":"1","experiment":{"name":"a"}})", 400, "invalid json"},
      {R"({"format_version":2,"experiment":{"name":"a"}})", 400, "unsupported format_version"},
      {R"({"format_version":3,"experiment":{"name":"a"}})", 400, "unsupported format_version"},
      {R"({"experiment":{"name":"   "}})", 400, "experiment.name required"},
      {R"({"format_version":1})", 400, "experiment.name required"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    HttpResult r = SendRaw("POST", "/api/v1/experiments/import", tc.body, "application/json");
    EXPECT_EQ(r.status, tc.status);
    EXPECT_EQ(Err(r), tc.error);
  }
  EXPECT_EQ(Experiments(), before);
  EXPECT_EQ(Err(Post("/api/v1/experiments/import", {{"experiment", {{"name", "a"}}}}, viewer_)),
            "permission denied");
}

TEST_F(ExperimentBundleApi, ZipRoundTripCarriesTheMediaFiles) {
  const int64_t sem =
      Db().QueryRow(
              "INSERT INTO school_semesters (name, start_date, end_date) VALUES ('打包学期', "
              "'2025-09-01', '2026-01-20') RETURNING id")[0]
          .as<int64_t>();
  const int64_t eq = Db().QueryRow(
                             "INSERT INTO lab_equipment (name, code, unit) VALUES ('打包烧杯', "
                             "'PK-1', '个') RETURNING id")[0]
                         .as<int64_t>();
  const int64_t id =
      SeedExperiment(Store(), {.name = "显微镜观察", .subject = "biology", .status = "draft"});
  const std::string dir = "experiments/" + std::to_string(id) + "/";
  const std::string tag = crypto::Uuid4();
  // The Put calls in this initializer upload the four files. The second video's key has no
  // extension, so its name in the bundle must come from the content type.
  const std::map<std::string, std::string> objects = {
      {Put(dir + "info/" + tag + ".png", "PNG-bytes", "image/png"), "PNG-bytes"},
      {Put(dir + "demo-videos/" + tag + "-1.mp4", std::string(70000, 'v'), "video/mp4"),
       std::string(70000, 'v')},
      {Put(dir + "demo-videos/" + tag + "-2", "webm-bytes", "video/webm"), "webm-bytes"},
      {Put(dir + "steps/2/" + tag + ".jpg", "JPG-bytes", "image/jpeg"), "JPG-bytes"}};
  // Every reference claims 9 bytes, which is wrong for both videos. The import has to record the
  // real lengths, for example 70000 for the first one.
  auto asset = [](const std::string& key, const std::string& type) {
    return json{{"bucket", "videos"},
                {"object_key", key},
                {"content_type", type},
                {"size_bytes", 9},
                {"file_name", "f"}};
  };
  // Takes v by value and merges the asset's members into that copy, so a video's own fields such
  // as title stay next to the file reference.
  auto video = [&](json v, const std::string& key, const std::string& type) {
    v.update(asset(key, type));
    return v;
  };
  json media = {{"info_image", asset(dir + "info/" + tag + ".png", "image/png")},
                {"demo_videos",
                 {video({{"id", "d1"}, {"title", "一"}, {"autoplay_deduct_score", 0.5}},
                        dir + "demo-videos/" + tag + "-1.mp4", "video/mp4"),
                  video({{"id", "d2"}}, dir + "demo-videos/" + tag + "-2", "video/webm")}}};
  // The image sits on the third step, index 2, and its folder is steps/2/: folders count from
  // zero, while "order" counts from one.
  json steps = {{{"order", 1}, {"title", "一"}},
                {{"order", 2}, {"title", "二"}},
                {{"order", 3},
                 {"title", "三"},
                 {"image", asset(dir + "steps/2/" + tag + ".jpg", "image/jpeg")}}};
  Db().Exec(
      "UPDATE experiments SET media_json = $2::jsonb, steps_json = $3::jsonb, semester_id = $4,"
      " status = 'enabled', resource_code = 'RC-9', tags_json = '[\"显微\"]',"
      " camera_requirements_json = "
      "'{\"required\":[\"top\",\"side\",\"microscope\"],\"optional\":[\"front\"]}',"
      " rubric_json = '[{\"max_score\":3}]' WHERE id = $1",
      id, media.dump(), steps.dump(), sem);
  Db().Exec(
      "INSERT INTO experiment_equipment (experiment_id, equipment_id, quantity, sort_order)"
      " VALUES ($1, $2, 2, 1)",
      id, eq);

  HttpResult ex = Get("/api/v1/experiments/" + std::to_string(id) + "/export.zip", viewer_);
  ASSERT_EQ(ex.status, 200) << ex.body;
  EXPECT_EQ(ex.headers.Get("Content-Type"), "application/zip");
  EXPECT_EQ(ex.headers.Get("Content-Disposition"),
            "attachment; filename=experiment_" + std::to_string(id) + ".zip");
  const std::vector<ZipEntry> entries = ReadZip(ex.body);
  std::vector<std::string> names;
  for (const ZipEntry& e : entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.dos_time_date, 0u) << e.name;
  }
  // Files are numbered in the order of the references: info image, demo videos, step images. The
  // document comes last.
  ASSERT_EQ(names, (std::vector<std::string>{"files/001.png", "files/002.mp4", "files/003.webm",
                                             "files/004.jpg", "experiment.json"}));
  EXPECT_EQ(entries[1].data, std::string(70000, 'v'));
  EXPECT_EQ(entries[3].data, "JPG-bytes");
  // Checks that the document is indented by two spaces and that name is the first key of the
  // experiment.
  EXPECT_NE(entries[4].data.find("\n  \"experiment\": {\n    \"name\""), std::string::npos);
  const json doc = json::parse(entries[4].data);
  EXPECT_EQ(doc["format_version"], 3);
  const json& x = doc["experiment"];
  // The prefix "bundle:" followed by an entry name replaces the storage key, so the reference
  // holds on any server.
  EXPECT_EQ(x["media_json"]["info_image"]["object_key"], "bundle:files/001.png");
  EXPECT_EQ(x["media_json"]["demo_videos"][0]["object_key"], "bundle:files/002.mp4");
  EXPECT_EQ(x["media_json"]["demo_videos"][0]["autoplay_deduct_score"], 0.5);
  EXPECT_EQ(x["media_json"]["demo_videos"][1]["object_key"], "bundle:files/003.webm");
  EXPECT_EQ(x["steps_json"][2]["image"]["object_key"], "bundle:files/004.jpg");
  // The semester travels by name. The import finds the row again from it, which is why the new
  // experiment below has the same semester_id.
  EXPECT_EQ(x["semester_name"], "打包学期");
  EXPECT_EQ(x["resource_code"], "RC-9");
  EXPECT_FALSE(x.contains("semester_id"));
  // Equipment is described by its fields and carries no id; the last check of this test shows that
  // the import linked it to the existing row.
  EXPECT_EQ(doc["equipment"], json::parse(R"([{"name":"打包烧杯","code":"PK-1","subject":"",
      "category":"","unit":"个","quantity":2,"sort_order":1}])"));

  HttpResult r = ImportZip(ex.body, teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  const json e = r.Json();
  const int64_t nid = e["id"];
  const std::string ndir = "experiments/" + std::to_string(nid) + "/";
  EXPECT_EQ(e["status"], "enabled");
  EXPECT_EQ(e["semester_id"], sem);
  EXPECT_EQ(e["resource_code"], "RC-9");
  EXPECT_EQ(e["has_video"], true);
  EXPECT_EQ(e["camera_requirements_json"],
            json::parse(R"({"required":["top","side","microscope"],"optional":["front"]})"));
  const json& m = e["media_json"];
  const std::vector<std::pair<json, std::string>> stored = {
      {m["info_image"], "PNG-bytes"},
      {m["demo_videos"][0], std::string(70000, 'v')},
      {m["demo_videos"][1], "webm-bytes"},
      {e["steps_json"][2]["image"], "JPG-bytes"}};
  // Runs parallel to stored: entry i names the folder in which file i must land under the new
  // experiment's id.
  const std::vector<std::string> folders = {"info/", "demo-videos/", "demo-videos/", "steps/2/"};
  for (size_t i = 0; i < stored.size(); ++i) {
    const json& a = stored[i].first;
    SCOPED_TRACE(a.dump());
    const std::string key = a["object_key"];
    EXPECT_EQ(a["bucket"], "videos");
    EXPECT_TRUE(key.starts_with(ndir + folders[i])) << key;
    EXPECT_EQ(a["size_bytes"], stored[i].second.size());
    EXPECT_EQ(BundleS3().GetObject("videos", key), stored[i].second);
  }
  // The source key had no extension; the new one takes it from the bundled file's name or type.
  EXPECT_TRUE(m["demo_videos"][1]["object_key"].get<std::string>().ends_with(".webm"));
  EXPECT_EQ(m["demo_videos"][0]["title"], "一");
  EXPECT_EQ(m["demo_videos"][1]["content_type"], "video/webm");
  EXPECT_EQ(BundleS3().StatObject("videos", m["info_image"]["object_key"]).content_type,
            "image/png");
  // Asks for the same equipment_id, so a newly created duplicate of the beaker would not count.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM experiment_equipment WHERE experiment_id = $1"
                          " AND equipment_id = $2 AND quantity = 2",
                          nid, eq)[0]
                .as<int64_t>(),
            1);
}

TEST_F(ExperimentBundleApi, ZipOfAnExperimentWithoutMediaHoldsTheDocumentOnly) {
  const int64_t id =
      SeedExperiment(Store(), {.name = "空", .subject = "", .status = "draft", .media_json = "{}"});
  HttpResult ex = Get("/api/v1/experiments/" + std::to_string(id) + "/export.zip");
  ASSERT_EQ(ex.status, 200);
  const std::vector<ZipEntry> entries = ReadZip(ex.body);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "experiment.json");
  const json x = json::parse(entries[0].data)["experiment"];
  EXPECT_EQ(x["media_json"], json::object());
  EXPECT_EQ(x["steps_json"], json::array());
  EXPECT_EQ(Err(Get("/api/v1/experiments/99999/export.zip")), "not found");
  EXPECT_EQ(Get("/api/v1/experiments/1/export.zip", {}).status, 401);

  // An object the store cannot give fails the export before any byte is sent.
  const int64_t lost = SeedExperiment(Store(), {.name = "丢失", .subject = "", .status = "draft"});
  // The reference names the right bucket and the experiment's own folder, so it is not left out as
  // foreign, and the absent object is what fails the export.
  Db().Exec("UPDATE experiments SET media_json = $2::jsonb WHERE id = $1", lost,
            json{{"info_image",
                  {{"bucket", "videos"},
                   {"object_key",
                    "experiments/" + std::to_string(lost) + "/info/" + crypto::Uuid4() + ".png"}}}}
                .dump());
  HttpResult r = Get("/api/v1/experiments/" + std::to_string(lost) + "/export.zip");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "export zip failed");
}

TEST_F(ExperimentBundleApi, ZipImportResolvesBareReferencesAndBackslashNames) {
  // Neither "bundle:" nor "bundle" names an entry, so the import has to work out which file each
  // reference means.
  const json x = {
      {"name", "修复"},
      {"media_json",
       {{"info_image",
         {{"bucket", "videos"}, {"object_key", "bundle:"}, {"content_type", "image/png"}}},
        {"demo_videos", {{{"id", "a"}, {"bucket", "videos"}, {"object_key", "bundle"}}}}}}};
  // The video is packed ahead of the image, so handing out files by their place in the archive
  // would swap them. The names use backslashes, and the document has version 2.
  HttpResult r = ImportZip(RawZip(
      {{"files\\002.mp4", "MP4"}, {"files\\001.png", "PNG"}, {"experiment.json", Doc(x, 2)}}));
  ASSERT_EQ(r.status, 201) << r.body;
  const json m = r.Json()["media_json"];
  EXPECT_EQ(BundleS3().GetObject("videos", m["info_image"]["object_key"]), "PNG");
  EXPECT_EQ(BundleS3().GetObject("videos", m["demo_videos"][0]["object_key"]), "MP4");
  EXPECT_TRUE(m["demo_videos"][0]["object_key"].get<std::string>().ends_with(".mp4"));
  // The document gives no status, and the import then makes a draft.
  EXPECT_EQ(r.Json()["status"], "draft");
}

TEST_F(ExperimentBundleApi, ZipImportRefusals) {
  // A complete document on its own, so the cases that pack it with a bad entry can fail only
  // because of that entry.
  const std::string good = Doc({{"name", "ok"}});
  const json missing_file = {
      {"name", "缺文件"},
      {"media_json",
       {{"info_image", {{"bucket", "videos"}, {"object_key", "bundle:files/009.png"}}}}}};
  std::vector<RawEntry> many;
  // One more than the limit of 2000. None of them is experiment.json, yet the expected error is
  // about the count, so the count is checked before the document is looked for.
  for (int i = 0; i < 2001; ++i) many.push_back({"x/" + std::to_string(i), ""});
  // The size cases declare large sizes but hold very little data. The single entry claims 3 << 30
  // = 3221225472 bytes. In the total case two entries of 1 << 29 = 536870912 add up to exactly
  // 1073741824, which is the limit, and the next 5 bytes go over it. The name errors repeat the
  // entry's name as packed, backslashes included.
  const struct {
    std::string label;
    std::string archive;
    std::string error;
  } cases[] = {
      {"not a zip", "plain text", ""},
      {"no document", RawZip({{"files/001.png", "x"}}), "missing experiment.json in zip"},
      {"empty document", RawZip({{"experiment.json", ""}}), "missing experiment.json in zip"},
      {"document in a folder", RawZip({{"pack/experiment.json", good}}),
       "missing experiment.json in zip"},
      {"document not JSON", RawZip({{"experiment.json", "{"}}), ""},
      {"format 1", RawZip({{"experiment.json", Doc({{"name", "a"}}, 1)}}),
       "unsupported format_version"},
      {"no format", RawZip({{"experiment.json", R"({"experiment":{"name":"a"}})"}}),
       "unsupported format_version"},
      {"empty name", RawZip({{"experiment.json", Doc({{"name", " "}})}}),
       "experiment.name required"},
      {"missing file", RawZip({{"experiment.json", Doc(missing_file)}}),
       "missing bundle file files/009.png"},
      {"climbing name", RawZip({{"../evil.png", "x"}, {"experiment.json", good}}),
       "unsafe zip entry name: ../evil.png"},
      {"climbing file", RawZip({{"files/../../etc/passwd", "x"}, {"experiment.json", good}}),
       "unsafe zip entry name: files/../../etc/passwd"},
      {"backslash climb", RawZip({{"files\\..\\..\\x", "x"}, {"experiment.json", good}}),
       "unsafe zip entry name: files\\..\\..\\x"},
      {"absolute name", RawZip({{"/tmp/x", "x"}, {"experiment.json", good}}),
       "unsafe zip entry name: /tmp/x"},
      {"drive name", RawZip({{"C:\\x", "x"}, {"experiment.json", good}}),
       "unsafe zip entry name: C:\\x"},
      {"oversize entry",
       RawZip({{"files/001.bin", "x", int64_t{3} << 30}, {"experiment.json", good}}),
       "zip entry too large: files/001.bin"},
      // The entries together are the import's scratch-disk budget.
      {"oversize total",
       RawZip({{"files/001.bin", "x", int64_t{1} << 29},
               {"files/002.bin", "x", int64_t{1} << 29},
               {"files/003.bin", "x", 5},
               {"experiment.json", good}}),
       "zip content too large: at most 1073741824 bytes"},
      {"too many entries", RawZip(many), "too many zip entries: at most 2000"},
  };
  const int64_t before = Experiments();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    HttpResult r = ImportZip(tc.archive);
    EXPECT_EQ(r.status, 400) << r.body;
    // A case without an expected text must still get some message; the fixed opening of that
    // message is checked after the loop.
    if (!tc.error.empty()) {
      EXPECT_EQ(Err(r), tc.error);
    } else {
      EXPECT_FALSE(Err(r).empty());
    }
  }
  EXPECT_TRUE(Err(ImportZip("plain text")).starts_with("invalid zip: "));
  EXPECT_TRUE(
      Err(ImportZip(RawZip({{"experiment.json", "{"}}))).starts_with("invalid experiment.json: "));
  EXPECT_EQ(Experiments(), before) << "a refused bundle leaves no draft behind";

  // A valid document sent as plain JSON and a proper form with the wrong field name get the same
  // answer: the import reads only the form field "file".
  EXPECT_EQ(Err(SendRaw("POST", "/api/v1/experiments/import.zip", good, "application/json")),
            "file required");
  EXPECT_EQ(Err(SendRaw("POST", "/api/v1/experiments/import.zip", Multipart("other", "x"),
                        kMultipartType)),
            "file required");
  // The archive is a good one, so the refusal can come only from the viewer's missing right.
  EXPECT_EQ(Err(ImportZip(RawZip({{"experiment.json", good}}), viewer_)), "permission denied");
}

}  // namespace
}  // namespace orvella::testing
