// Imports over HTTP under their one gate: at most two run at once across the server (the others
// answer 429 "import busy"), and an archive's pictures go to scratch files as they are inflated,
// never into the server's memory. The suite's server reaches the object store through a relay
// that can hold every byte, so that two imports can be kept running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "platform/zip/writer.h"
#include "tests/harness/relay.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

std::string GateForm(const std::string& content) {
  return "--GATEBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.zip\"\r\n"
         "Content-Type: application/zip\r\n\r\n" +
         content + "\r\n--GATEBOUNDARY--\r\n";
}
constexpr char kGateFormType[] = "multipart/form-data; boundary=GATEBOUNDARY";

// A question bank bundle named `name` whose one item shows "files/001.png", plus `extra` entries
// of `extra_bytes` zero bytes each (a bomb: they deflate to almost nothing).
std::string BankBundle(const std::string& name, int extra = 0, size_t extra_bytes = 0) {
  std::string out;
  zip::StreamWriter w([&](std::string_view d) { out.append(d); });
  w.Add("files/001.png", "\x89PNG picture");
  const std::string zeros(1 << 20, '\0');
  for (int i = 0; i < extra; ++i) {
    w.Begin("files/bomb" + std::to_string(i) + ".bin");
    for (size_t left = extra_bytes; left > 0; left -= std::min(left, zeros.size())) {
      w.Write(std::string_view(zeros).substr(0, std::min(left, zeros.size())));
    }
    w.End();
  }
  const json image = {
      {"bucket", "videos"}, {"object_key", "bundle:files/001.png"}, {"content_type", "image/png"}};
  const json items = {{{"title", "t"}, {"body_json", {{"content_images", {image}}}}}};
  w.Add("question_bank.json",
        json{{"format_version", 2}, {"bank", {{"name", name}}}, {"items", items}}.dump());
  w.Close();
  return out;
}

// Kilobytes of the process's largest resident size so far.
int64_t PeakResidentKB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

class ImportGateApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    const std::string endpoint = EnvOr("ORVELLA_TEST_S3_ENDPOINT", "127.0.0.1:9010");
    const size_t colon = endpoint.rfind(':');
    relay_ = new FreezingRelay(endpoint.substr(0, colon),
                               static_cast<uint16_t>(std::stoi(endpoint.substr(colon + 1))));
    // The harness writes the store's address from this variable into the server's settings.
    ::setenv("ORVELLA_TEST_S3_ENDPOINT", ("127.0.0.1:" + std::to_string(relay_->port())).c_str(),
             1);
    StartServer();
    ::setenv("ORVELLA_TEST_S3_ENDPOINT", endpoint.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ServerSuite::TearDownTestSuite();
    delete relay_;
    relay_ = nullptr;
  }
  static HttpResult ImportBankZip(const std::string& archive) {
    return SendRaw("POST", "/api/v1/question-banks/import.zip", GateForm(archive), kGateFormType,
                   teacher_);
  }
  static int64_t BanksNamed(const std::string& name) {
    return Db()
        .QueryRow("SELECT count(*) FROM question_banks WHERE name = $1", name)[0]
        .as<int64_t>();
  }
  // The server process, found by its configuration file.
  static pid_t ServerPid() {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = e.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "cmdline", std::ios::binary);
      std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (cmd.find(Srv().ConfigPath()) != std::string::npos) return std::stoi(pid);
    }
    return -1;
  }

  static inline FreezingRelay* relay_ = nullptr;
};

TEST_F(ImportGateApi, TwoImportsRunAtOnceTheOthersAreBusy) {
  // The store holds every byte: each import that gets in stays in, storing its picture.
  relay_->Freeze();
  const std::string archive = BankBundle("闸门");
  std::vector<HttpResult> held(2);
  std::vector<std::thread> running;
  for (int i = 0; i < 2; ++i) {
    running.emplace_back([&, i] { held[i] = ImportBankZip(archive); });
  }
  // Both have made their bank and wait on the store.
  for (int i = 0; i < 300 && BanksNamed("闸门") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(BanksNamed("闸门"), 2);

  // Every other import, of any kind, is refused at once while they run (one that got in would
  // wait on the store until the client gives up: status 0).
  auto attempt = [](const std::function<HttpResult()>& call) {
    try {
      return call();
    } catch (const std::exception&) {
      return HttpResult{};
    }
  };
  const struct {
    const char* name;
    HttpResult r;
  } busy[] = {
      {"bank zip", attempt([] { return ImportBankZip(BankBundle("第三个")); })},
      {"bank json", attempt([] {
         return Post("/api/v1/question-banks/import",
                     {{"format_version", 1}, {"bank", {{"name", "第四个"}}}}, teacher_);
       })},
      {"experiment zip", attempt([] {
         return SendRaw("POST", "/api/v1/experiments/import.zip", GateForm("zip"), kGateFormType,
                        teacher_);
       })},
      {"experiment json", attempt([] {
         return Post("/api/v1/experiments/import", {{"experiment", {{"name", "e"}}}}, teacher_);
       })},
  };
  for (const auto& b : busy) {
    EXPECT_EQ(b.r.status, 429) << b.name << ": " << b.r.body;
    EXPECT_EQ(b.r.body, R"({"error":"import busy"})") << b.name;
  }
  EXPECT_EQ(BanksNamed("第三个") + BanksNamed("第四个"), 0);

  relay_->Thaw();
  for (auto& t : running) t.join();
  for (const HttpResult& r : held) EXPECT_EQ(r.status, 201) << r.body;
  // Their slots are free again.
  EXPECT_EQ(ImportBankZip(BankBundle("之后")).status, 201);
}

TEST_F(ImportGateApi, ABundlesPicturesNeverSitInMemory) {
  // 240 MiB of pictures in an archive of a few hundred kilobytes, within the scratch budget.
  const std::string archive = BankBundle("炸弹", 4, size_t{60} << 20);
  ASSERT_LT(archive.size(), size_t{2} << 20);
  const pid_t pid = ServerPid();
  ASSERT_GT(pid, 0);
  const int64_t before = PeakResidentKB(pid);
  HttpResult r = ImportBankZip(archive);
  EXPECT_EQ(r.status, 201) << r.body;
  const int64_t after = PeakResidentKB(pid);
  // Held in memory, the pictures alone would add 240 MiB.
  EXPECT_LT(after - before, 100 * 1024) << before << " kB before, " << after << " kB after";

  // Past the budget, the import is refused before anything is unpacked.
  r = ImportBankZip(BankBundle("太大", 9, size_t{60} << 20));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "zip content too large: at most 536870912 bytes");
  EXPECT_EQ(BanksNamed("太大"), 0);
}

}  // namespace
}  // namespace orvella::testing
