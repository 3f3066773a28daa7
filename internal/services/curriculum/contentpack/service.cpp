/*
 * Runs exports and imports as background jobs and keeps their state in a table that callers poll.
 * A start call checks the folder on the caller's thread, enters a pending job and hands the work
 * to a detached thread, which reports progress and ends the job as succeeded or failed. Access to
 * the table and the thread count goes through one mutex, and the lock is not held while the work
 * itself runs. The destructor waits until the count is back to zero, since the threads use the
 * service.
 */
#include "internal/services/curriculum/contentpack/service.h"

#include <sys/stat.h>

#include <exception>
#include <thread>
#include <utility>

#include "internal/repository/experiments/experiment.h"
#include "internal/services/curriculum/contentpack/pack_files.h"
#include "internal/services/curriculum/contentpack/paths.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::contentpack {

// A keyword of blanks and a maximum of zero or less do not narrow the export.
bool ExportOptions::Narrowed() const {
  return !experiment_ids.empty() || !text::TrimSpace(experiment_keyword).empty() ||
         max_experiments > 0;
}

ojson ToJSON(const ExportResult& r) {
  return ojson{{"output_dir", r.output_dir}, {"manifest", r.manifest}};
}

// "imported" is present even when empty, while "failed" appears only when something failed.
ojson ToJSON(const ImportResult& r) {
  ojson out = {{"pack_dir", r.pack_dir}, {"imported", ojson::object()}};
  for (const auto& [k, v] : r.imported) out["imported"][k] = v;
  if (!r.failed.empty()) out["failed"] = r.failed;
  return out;
}

ojson ToJSON(const Job& j) {
  ojson out = {{"id", j.id},           {"kind", j.kind}, {"status", j.status},
               {"message", j.message}, {"done", j.done}, {"total", j.total}};
  if (!j.error.empty()) out["error"] = j.error;
  if (j.result) out["result"] = *j.result;
  out["created_at"] = text::FormatRFC3339Nano(j.created_at);
  out["updated_at"] = text::FormatRFC3339Nano(j.updated_at);
  return out;
}

void PruneJobs(std::map<std::string, Job>& jobs, Clock::time_point now) {
  if (jobs.size() <= kPruneAbove) return;
  // Age counts from the creation, not from the end of the job, and a job exactly kJobMaxAge old
  // stays. The table can remain above the limit when its jobs are young or unfinished.
  std::erase_if(jobs, [now](const auto& kv) {
    const Job& j = kv.second;
    const bool finished = j.status == "succeeded" || j.status == "failed";
    return finished && j.created_at < now - kJobMaxAge;
  });
}

// The text shown to whoever reads the job. Database details go to the log alone; other exceptions
// show their own message.
std::string FailureText(const std::exception& e) {
  if (dynamic_cast<const pg::Failure*>(&e) != nullptr) {
    log::Error("content pack: database failure", {{"error", e.what()}});
    return "database error";
  }
  return e.what();
}

// Text with a NUL and JSON that is not an object give invalid_argument; malformed JSON leaves as
// the library's own parse error.
ojson ParseDocument(std::string_view text) {
  if (web::JSONHoldsNUL(text)) throw std::invalid_argument(std::string(web::kNULInJSON));
  ojson doc = ojson::parse(text);
  if (!doc.is_object()) throw std::invalid_argument("not a JSON object");
  return doc;
}

Service::Service(repository::Store& store, const s3::Client& minio)
    : store_(store), minio_(minio) {}

Service::~Service() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

// The ID is the kind and the clock in nanoseconds. Pruning comes after the insert and cannot take
// the new job, which is pending.
std::string Service::StartJob(const std::string& kind) {
  std::lock_guard lock(mu_);
  const auto now = Clock::now();
  std::string id =
      kind + "-" +
      std::to_string(
          std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
  while (jobs_.contains(id)) id += "0";  // two starts within one clock tick
  Job j;
  j.id = id;
  j.kind = kind;
  j.status = "pending";
  j.created_at = j.updated_at = now;
  jobs_[id] = j;
  PruneJobs(jobs_, now);
  return id;
}

// `change` runs under the lock, so it must be short and must not call back into GetJob or
// UpdateJob, which would lock the same mutex again. An unknown ID is ignored.
void Service::UpdateJob(const std::string& id, const std::function<void(Job&)>& change) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return;
  change(it->second);
  it->second.updated_at = Clock::now();
}

std::optional<Job> Service::GetJob(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

void Service::Run(const std::string& id, bool is_export,
                  std::function<ojson(const Progress&)> run) {
  {
    std::lock_guard lock(mu_);
    // Counted before the thread exists, so a destructor that runs right after this already waits
    // for it.
    ++running_;
  }
  // The thread owns its copies of the ID and the work, as the caller's may be gone by then;
  // `progress` refers to the thread's own copy of the ID.
  std::thread([this, id, is_export, run = std::move(run)] {
    UpdateJob(id, [&](Job& j) {
      j.status = "running";
      j.message = is_export ? "准备导出目录" : "开始导入";
    });
    const Progress progress = [this, &id](int64_t done, int64_t total, const std::string& label) {
      UpdateJob(id, [&](Job& j) {
        j.done = done;
        j.total = total;
        j.message = label;
      });
    };
    try {
      ojson result = run(progress);
      UpdateJob(id, [&](Job& j) {
        j.status = "succeeded";
        j.message = is_export ? "导出完成" : "导入完成";
        // Fills the bar whatever the last report was: 7 of 9 becomes 9 of 9.
        j.done = j.total;
        j.result = std::move(result);
      });
    } catch (const std::exception& e) {
      log::Warn("content pack job failed", {{"job", id}, {"error", e.what()}});
      Fail(id, is_export, FailureText(e));
    } catch (...) {
      log::Error("content pack job failed", {{"job", id}});
      Fail(id, is_export, "internal error");
    }
    // Notifying under the lock keeps the destructor from going on, and destroying idle_, before
    // notify_all has returned.
    std::lock_guard lock(mu_);
    --running_;
    idle_.notify_all();
  }).detach();
}

void Service::Fail(const std::string& id, bool is_export, const std::string& error) {
  UpdateJob(id, [&](Job& j) {
    j.status = "failed";
    j.error = error;
    j.message = is_export ? "导出失败" : "导入失败";
  });
}

Job Service::StartExport(ExportOptions opts) {
  opts.output_dir = ValidateAbsDir(opts.output_dir, false);
  bool* flags[] = {
      &opts.include_experiments,  &opts.include_question_banks, &opts.include_review_templates,
      &opts.include_lesson_plans, &opts.include_question_pool,  &opts.include_question_tags,
      &opts.include_semesters,    &opts.include_exam_bundles,   &opts.include_equipment};
  bool any = false;
  for (bool* f : flags) any = any || *f;
  // No part chosen means the whole pack; a single chosen part leaves the other flags off.
  if (!any) {
    for (bool* f : flags) *f = true;
  }
  const std::string id = StartJob("export");
  Run(id, true, [this, opts](const Progress& p) { return ToJSON(Export(opts, p)); });
  // The job is still in the table, since pruning spares unfinished and recent ones. The copy may
  // already say "running" or later.
  return *GetJob(id);
}

Job Service::StartImport(const std::string& pack_dir, int64_t user_id) {
  const std::string dir = ValidateAbsDir(pack_dir, true);
  struct stat st {};
  if (::stat((std::filesystem::path(dir) / "manifest.json").c_str(), &st) != 0) {
    throw PathError("缺少 manifest.json，请确认这是完整内容包目录");
  }
  const std::string id = StartJob("import");
  Run(id, false,
      [this, dir, user_id](const Progress& p) { return ToJSON(Import(dir, user_id, p)); });
  return *GetJob(id);
}

std::optional<int64_t> FindExperimentIDByName(repository::Store& store, const std::string& name) {
  try {
    repository::ExperimentListFilter f;
    // The query only narrows the list; the comparison below demands the exact name. A failed
    // lookup is logged and looks like no match to the caller.
    f.q = name;
    for (const repository::Experiment& e : repository::ListExperiments(store, f)) {
      if (e.name == name) return e.id;  // newest first
    }
  } catch (const std::exception& e) {
    log::Warn("content pack: experiment lookup failed", {{"error", e.what()}});
  }
  return std::nullopt;
}

}  // namespace orvella::contentpack
