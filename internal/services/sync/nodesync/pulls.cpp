// The downlink pulls: templates with their media, exam tasks with this node's candidates'
// photos, and oversight publications; each kind one pull at a time per node.
#include <vector>

#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/experiments/template_import.h"
#include "internal/repository/nodesync/exam_task_import.h"
#include "internal/repository/upper/downlink_audit.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/services/sync/nodesync/lease.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/settings.h"
#include "internal/services/sync/nodesync/transfer.h"
#include "pkg/examcandidatemedia/keys.h"
#include "pkg/experimentmedia/media.h"
#include "pkg/objectkey/objectkey.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"

namespace orvella::nodesync {
namespace {

namespace em = experimentmedia;
namespace cm = examcandidatemedia;

constexpr char kNotRegistered[] = "sync not enabled or not registered to upper";

// The text a pull reports for an item's failure: storage failures by a fixed text (logged),
// everything else by its own.
std::string FailureText(const std::exception& e, const char* storage_text) {
  if (dynamic_cast<const pg::Failure*>(&e) != nullptr) {
    log::Error(storage_text, {{"error", pg::ErrorMessage(e)}});
    return storage_text;
  }
  return e.what();
}

int64_t Actor(repository::Store& store, int64_t actor_id, const char* none) {
  if (actor_id > 0) return actor_id;
  const int64_t admin = repository::FirstAdminUserID(store);
  if (admin <= 0) throw SyncError(none);
  return admin;
}

}  // namespace

web::ojson ToJSON(const PullExamTasksResult& r) {
  web::ojson j = {{"imported", r.imported}, {"failed", r.failed}};
  if (!r.errors.empty()) {
    web::ojson errors = web::ojson::array();
    for (const PullExamTaskFailure& f : r.errors) {
      errors.push_back(
          {{"publication_id", f.publication_id}, {"name", f.name}, {"error", f.error}});
    }
    j["errors"] = std::move(errors);
  }
  return j;
}

int Service::PullTemplates(int64_t actor_id) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!PullGate(*s)) throw SyncError(kNotRegistered);
  const int64_t actor = Actor(store_, actor_id, "no admin user for template import");
  PullLease lease(store_, "templates", "template");
  const std::vector<syncproto::TemplateItem> items = s->client->GetPendingTemplates();
  if (items.empty()) return 0;
  std::vector<int64_t> done;
  for (const syncproto::TemplateItem& item : items) {
    repository::Experiment local;
    try {
      local = repository::ImportTemplateExperiment(store_, actor, item);
      SyncTemplateMedia(local, item);
      if (item.auto_enable) repository::SetExperimentStatus(store_, local.id, "enabled");
    } catch (const std::exception& e) {
      // The item stays pending on the upper node and comes again with the next pull.
      log::Warn("template import skipped", {{"publication_id", item.publication_id},
                                            {"template_id", item.template_id},
                                            {"error", pg::ErrorMessage(e)}});
      continue;
    }
    if (CascadeAutoEnabled()) {
      try {
        CascadePublishTemplate(local.id, item.auto_enable);
      } catch (const std::exception& e) {
        log::Warn("cascade of template failed",
                  {{"experiment_id", local.id}, {"error", pg::ErrorMessage(e)}});
      }
    }
    done.push_back(item.publication_id);
  }
  if (!done.empty()) s->client->AckTemplates(done);
  return static_cast<int>(done.size());
}

void Service::SyncTemplateMedia(const repository::Experiment& local,
                                const syncproto::TemplateItem& item) const {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!s->ClientReady()) throw SyncError("template media sync not available");
  em::Media media = em::ParseMedia(local.media_json);
  std::vector<em::Step> steps = em::ParseSteps(local.steps_json);
  std::vector<em::Asset*> assets;
  if (media.info_image) assets.push_back(&*media.info_image);
  if (media.answer_card_image) assets.push_back(&*media.answer_card_image);
  for (em::DemoVideo& v : media.demo_videos) assets.push_back(&v.asset);
  for (em::Step& st : steps) {
    if (st.image) assets.push_back(&*st.image);
  }
  if (assets.empty()) return;
  const int64_t limit = MaxBytes(*s);
  const std::string folder = em::ExperimentPrefix(local.id);

  for (em::Asset* a : assets) {
    if (a->object_key.empty()) continue;
    em::RewrittenKey target;
    try {
      target = em::RewriteObjectKey(a->object_key, item.template_id, local.id);
    } catch (const em::KeyError&) {
      continue;  // outside both folders: left as it is (readers never sign it)
    }
    if (!objectkey::Under(target.key, folder)) {
      throw SyncError("invalid object key " + a->object_key);
    }
    if (target.already_target) {
      a->bucket = em::kBucket;
      continue;
    }
    if (a->size_bytes >= 1) {
      try {
        s3::ObjectInfo info =
            minio_.StatObject(em::kBucket, target.key, s3::After(kStoreCallTimeout));
        if (info.size == a->size_bytes) {
          a->object_key = target.key;
          a->bucket = em::kBucket;
          a->size_bytes = info.size;
          continue;
        }
      } catch (const std::exception& e) {
        log::Warn("local template asset not checked",
                  {{"key", target.key}, {"error", std::string(e.what())}});
        // Not there yet: fetch it.
      }
    }
    syncclient::Download d;
    try {
      d = DownloadIntoStore(minio_, em::kBucket, target.key, [&](const syncclient::Sink& sink) {
        return s->client->DownloadTemplateMedia({.publication_id = item.publication_id,
                                                 .template_id = item.template_id,
                                                 .object_key = a->object_key},
                                                limit, sink);
      });
    } catch (const syncclient::TooLarge&) {
      throw SyncError("file " + a->object_key + " exceeds max size");
    } catch (const syncclient::Error& e) {
      throw SyncError("download " + a->object_key + ": " + e.what());
    } catch (const std::exception& e) {
      throw SyncError("store " + target.key + ": " + e.what());
    }
    a->object_key = target.key;
    a->bucket = em::kBucket;
    a->size_bytes = d.received > 0 ? d.received : a->size_bytes;
    if (a->content_type.empty()) a->content_type = d.content_type;
  }
  repository::UpdateExperimentSyncAssets(store_, local.id, em::EncodeSteps(steps),
                                         em::EncodeMedia(media));
}

PullExamTasksResult Service::PullExamTasks(int64_t actor_id) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!PullGate(*s)) throw SyncError(kNotRegistered);
  const int64_t actor = Actor(store_, actor_id, "no admin user for exam task import");
  PullLease lease(store_, "exam_tasks", "exam task");
  const std::vector<syncproto::ExamTaskItem> items = s->client->GetPendingExamTasks();
  PullExamTasksResult result;
  if (items.empty()) return result;
  const std::string local_site = repository::DefaultExamSiteName(store_);
  std::vector<int64_t> ack;
  for (const syncproto::ExamTaskItem& item : items) {
    auto fail = [&](const std::string& error) {
      ++result.failed;
      result.errors.push_back(
          {.publication_id = item.publication_id, .name = item.name, .error = error});
    };
    repository::ExamTask task;
    try {
      task = repository::ImportExamTaskFromUpper(store_, actor, item);
    } catch (const repository::LocalExamAlreadyScheduled& e) {
      // Acknowledged: the roster of a scheduled exam is not changed from above.
      ack.push_back(item.publication_id);
      ++result.imported;
      result.errors.push_back(
          {.publication_id = item.publication_id, .name = item.name, .error = e.what()});
      continue;
    } catch (const std::exception& e) {
      fail(FailureText(e, "exam task import failed"));
      continue;
    }
    try {
      SyncExamTaskCandidatePhotos(task.id, item, local_site);
    } catch (const std::exception& e) {
      fail("candidate photo sync: " + FailureText(e, "store photo key failed"));
      continue;
    }
    if (CascadeAutoEnabled()) {
      try {
        CascadePublishExamTask(task.id);
      } catch (const std::exception& e) {
        log::Warn("cascade of exam task failed",
                  {{"exam_task_id", task.id}, {"error", pg::ErrorMessage(e)}});
      }
    }
    ack.push_back(item.publication_id);
    ++result.imported;
  }
  if (!ack.empty()) s->client->AckExamTasks(ack);
  return result;
}

void Service::SyncExamTaskCandidatePhotos(int64_t local_task_id,
                                          const syncproto::ExamTaskItem& item,
                                          const std::string& local_site) const {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!s->ClientReady()) return;
  const std::string folder = cm::TaskPrefix(local_task_id);
  for (const syncproto::ExamTaskCandidateItem& c : item.candidates) {
    const std::string key = text::TrimSpace(c.photo_object_key);
    if (key.empty() || !repository::CandidateBelongsToLocalExamSite(c.exam_site_name, local_site)) {
      continue;
    }
    cm::RewrittenKey target;
    try {
      target = cm::RewriteObjectKey(key, item.upper_exam_task_id, local_task_id);
    } catch (const std::exception& e) {
      throw SyncError("rewrite photo key for " + c.student_no + ": " + e.what());
    }
    if (!objectkey::Under(target.key, folder)) {
      throw SyncError("rewrite photo key for " + c.student_no + ": invalid object key");
    }
    bool present = target.already_local;
    if (!present) {
      try {
        present = minio_.StatObject(cm::kBucket, target.key, s3::After(kStoreCallTimeout)).size > 0;
      } catch (const std::exception& e) {
        log::Warn("local candidate photo not checked",
                  {{"key", target.key}, {"error", std::string(e.what())}});
        present = false;
      }
    }
    if (!present) {
      try {
        DownloadIntoStore(minio_, cm::kBucket, target.key, [&](const syncclient::Sink& sink) {
          return s->client->DownloadExamCandidatePhoto(
              {.publication_id = item.publication_id,
               .upper_exam_task_id = item.upper_exam_task_id,
               .object_key = key},
              kMaxPhotoBytes, sink);
        });
      } catch (const syncclient::TooLarge&) {
        throw SyncError("download photo " + key + ": file exceeds max size");
      } catch (const syncclient::Error& e) {
        throw SyncError("download photo " + key + ": " + e.what());
      } catch (const std::exception& e) {
        throw SyncError("store photo " + target.key + ": " + e.what());
      }
    }
    repository::UpdateExamCandidatePhotoKey(store_, local_task_id, c.student_no, c.name,
                                            target.key);
  }
}

int Service::PullGovPublications() {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!PullGate(*s)) throw SyncError(kNotRegistered);
  syncclient::Options o = StoredLink(store_, secret_);
  if (o.upper_url.empty() || o.school_code.empty() || o.sync_token.empty()) {
    throw SyncError("gov sync client unavailable");
  }
  const syncclient::Client client(std::move(o));
  PullLease lease(store_, "gov_publications", "oversight publication");
  std::vector<syncproto::GovPublication> items;
  try {
    items = syncproto::GovPublicationsFromJSON(client.GetJSON(syncproto::kGovPublicationsPath));
  } catch (const syncproto::Invalid& e) {
    throw SyncError(e.what());
  }
  int stored = 0;
  for (const syncproto::GovPublication& p : items) {
    try {
      gov_.Upsert(p);
    } catch (const std::exception& e) {
      throw SyncError(FailureText(e, "store oversight publication failed"));
    }
    ++stored;
    try {
      repository::UpsertDownlinkAudit(
          store_, repository::kDownlinkNotice, p.id, nullptr, repository::kAuditCascaded, "",
          nlohmann::json{{"title", p.title}, {"kind", p.kind}, {"origin_code", p.origin_code}});
    } catch (const std::exception& e) {
      log::Warn("notice audit failed", {{"error", pg::ErrorMessage(e)}});
    }
  }
  return stored;
}

}  // namespace orvella::nodesync
