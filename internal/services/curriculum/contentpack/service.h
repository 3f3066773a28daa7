// The site content pack service: the export of a school's teaching content into a folder on the
// server's disk and its import on another node, each run as a background job on a thread of its
// own. The job table lives in memory only, behind one lock; readers get copies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvella::s3 {
class Client;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::contentpack {

using ojson = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

inline constexpr char kPackFormat[] = "orvella-site-content-pack";
inline constexpr int kPackFormatVersion = 3;
inline constexpr char kMediaBucket[] = "videos";

struct ExportOptions {
  std::string output_dir;
  std::string subject;
  bool include_experiments = true, include_question_banks = true, include_review_templates = true,
       include_lesson_plans = true, include_question_pool = true, include_question_tags = true,
       include_semesters = true, include_exam_bundles = true, include_equipment = true;
  std::string site_name;
  std::vector<int64_t> experiment_ids;
  std::string experiment_keyword;
  std::vector<int64_t> question_bank_ids;
  std::string question_bank_keyword;
  int64_t max_experiments = 0;
  int64_t max_question_banks = 0;
  bool include_linked_question_banks = false;

  // At least one experiment ID, a keyword or a maximum.
  bool Narrowed() const;
};

// (done, total, label)
using Progress = std::function<void(int64_t, int64_t, const std::string&)>;

struct ExportResult {
  std::string output_dir;
  ojson manifest;
};
ojson ToJSON(const ExportResult& r);

struct ImportResult {
  std::string pack_dir;
  std::map<std::string, int64_t> imported;  // written in key order
  std::vector<std::string> failed;
  std::map<std::string, int64_t> experiment_names;  // not written
};
ojson ToJSON(const ImportResult& r);

struct Job {
  std::string id;
  std::string kind;    // "export", "import"
  std::string status;  // "pending", "running", "succeeded", "failed"
  std::string message;
  int64_t done = 0;
  int64_t total = 0;
  std::string error;
  std::optional<ojson> result;
  Clock::time_point created_at;
  Clock::time_point updated_at;
};
ojson ToJSON(const Job& j);

// The table holds at most this many jobs before those older than kJobMaxAge go; a job that is
// still pending or running is never removed.
inline constexpr size_t kPruneAbove = 40;
inline constexpr auto kJobMaxAge = std::chrono::hours(24);
// Removes the finished jobs created before `now - kJobMaxAge` when the table holds more than
// kPruneAbove jobs.
void PruneJobs(std::map<std::string, Job>& jobs, Clock::time_point now);

class Service {
 public:
  Service(repository::Store& store, const s3::Client& minio);
  ~Service();  // waits for the running jobs
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The folder checked (PathError with the operator's text), then the job started.
  Job StartExport(ExportOptions opts);
  // The folder checked and its manifest present ("缺少 manifest.json，请确认这是完整内容包目录").
  Job StartImport(const std::string& pack_dir, int64_t user_id);
  std::optional<Job> GetJob(const std::string& id) const;

  // The runs themselves, on the caller's thread.
  ExportResult Export(ExportOptions opts, const Progress& progress);
  ImportResult Import(const std::string& pack_dir, int64_t user_id, const Progress& progress);

  repository::Store& store() { return store_; }
  const s3::Client& minio() const { return minio_; }

 private:
  std::string StartJob(const std::string& kind);
  void UpdateJob(const std::string& id, const std::function<void(Job&)>& change);
  void Fail(const std::string& id, bool is_export, const std::string& error);
  void Run(const std::string& id, bool is_export, std::function<ojson(const Progress&)> run);

  repository::Store& store_;
  const s3::Client& minio_;
  mutable std::mutex mu_;
  std::map<std::string, Job> jobs_;
  std::condition_variable idle_;
  int running_ = 0;  // job threads not yet ended
};

// An experiment of this node by its exact name, the newest of that name.
std::optional<int64_t> FindExperimentIDByName(repository::Store& store, const std::string& name);

}  // namespace orvella::contentpack
