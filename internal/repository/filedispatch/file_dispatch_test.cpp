#include "internal/repository/filedispatch/file_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/screens/session_teaching_assets.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::StoreSuite;

class FileDispatchStore : public StoreSuite {
 public:
 protected:
  FileDispatchStore()
      : StoreSuite({"file_dispatch_deliveries", "file_dispatch_files", "file_dispatch_tasks",
                    "file_dispatch_staged_files", "sessions"}) {}

  static int64_t Session() {
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, status) VALUES (1, 'running') RETURNING id")[0]
        .as<int64_t>();
  }
  static FileDispatchStagedFile Stage(int64_t session, const std::string& name, int64_t size) {
    NewStagedFile f;
    f.session_id = session;
    f.file_name = name;
    f.content_type = "application/octet-stream";
    f.size_bytes = size;
    f.object_key = "lessons/" + std::to_string(session) + "/dispatch/" + name;
    f.bucket = "videos";
    f.md5 = "0123456789abcdef0123456789abcdef";
    return CreateFileDispatchStagedFile(store(), f);
  }
  static std::vector<DispatchDevice> Terminals() {
    return {{"d1", "01", true}, {"d2", "02", true}, {"d3", "03", true}};
  }
  static std::string Status(int64_t delivery) {
    return pool()
        .QueryRow("SELECT status FROM file_dispatch_deliveries WHERE id = $1", delivery)[0]
        .as<std::string>();
  }
};

TEST_F(FileDispatchStore, TaskFilesAndDeliveries) {
  const int64_t s = Session();
  const auto a = Stage(s, "a.pdf", 10);
  const auto b = Stage(s, "b.exe", 20);
  EXPECT_EQ(a.created_by, std::nullopt);
  EXPECT_EQ(ListFileDispatchStagedFiles(store(), s).front().id, b.id);

  const FileDispatchTask t = CreateFileDispatchTask(
      store(), {s, "课堂文件下发", "open_in_app", std::nullopt, std::nullopt},
      GetFileDispatchStagedFilesByIDs(store(), s, {b.id, a.id}), Terminals());
  EXPECT_EQ(t.status, "active");
  EXPECT_EQ(t.target_seat_nos, std::nullopt);
  const std::vector<FileDispatchFile> files = ListFileDispatchFiles(store(), t.id);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].staged_id, a.id);  // ascending staged ID
  EXPECT_EQ(files[0].sort_order, 0);
  EXPECT_EQ(files[1].sort_order, 1);
  EXPECT_EQ(files[1].md5, b.md5);

  const filedispatch::TaskDetail d = GetFileDispatchTaskDetail(store(), t.id);
  EXPECT_EQ(d.summary.files_count, 2);
  EXPECT_EQ(d.summary.targets_count, 3);
  EXPECT_EQ(d.summary.deliveries_total, 6);
  ASSERT_EQ(d.deliveries.size(), 6u);
  EXPECT_EQ(d.deliveries[0].seat_no, "01");
  EXPECT_EQ(d.deliveries[0].file_name, "a.pdf");
  EXPECT_EQ(d.deliveries[1].file_name, "b.exe");
  for (const auto& x : d.deliveries) EXPECT_EQ(x.status, "pending");

  // Target seats: blanks alone go to everyone and read back as []; unknown ones write nothing.
  const FileDispatchTask all = CreateFileDispatchTask(
      store(), {s, "t", "none", std::nullopt, std::vector<std::string>{" ", ""}}, {a}, Terminals());
  EXPECT_EQ(all.target_seat_nos, (std::vector<std::string>{" ", ""}));  // stored as given
  EXPECT_EQ(ListFileDispatchDeliveries(store(), all.id).size(), 3u);
  const FileDispatchTask some = CreateFileDispatchTask(
      store(), {s, "t", "none", std::nullopt, std::vector<std::string>{" 02 "}}, {a}, Terminals());
  EXPECT_EQ(ListFileDispatchDeliveries(store(), some.id).at(0).device_id, "d2");
  const int64_t tasks = Count("file_dispatch_tasks");
  try {
    CreateFileDispatchTask(store(), {s, "t", "none", std::nullopt, std::vector<std::string>{"9"}},
                           {a}, Terminals());
    FAIL() << "no error";
  } catch (const FileDispatchError& e) {
    EXPECT_STREQ(e.what(), "no target devices");
  }
  EXPECT_THROW(CreateFileDispatchTask(store(), {s, "t", "none"}, {}, Terminals()),
               FileDispatchError);
  EXPECT_EQ(Count("file_dispatch_tasks"), tasks);

  EXPECT_EQ(ListFileDispatchTasks(store(), s).front().id, some.id);
  EXPECT_EQ(FileDispatchReportTotals(store(), s).tasks, 3);
  EXPECT_EQ(FileDispatchReportTotals(store(), s).deliveries, 10);
  EXPECT_EQ(FileDispatchReportTotals(store(), Session()).tasks, 0);
}

TEST_F(FileDispatchStore, StagedLookupsRefuse) {
  const int64_t s = Session();
  const int64_t other = Session();
  const auto a = Stage(s, "a.pdf", 1);
  const auto x = Stage(other, "x.pdf", 1);
  const struct {
    std::vector<int64_t> ids;
    const char* error;
  } cases[] = {{{}, "no staged files"},
               {{a.id, a.id}, "some staged files not found"},
               {{a.id, x.id}, "some staged files not found"},
               {{a.id + 1000}, "some staged files not found"}};
  for (const auto& c : cases) {
    try {
      GetFileDispatchStagedFilesByIDs(store(), s, c.ids);
      ADD_FAILURE() << c.error;
    } catch (const FileDispatchError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(FindFileDispatchStagedByObjectKey(store(), s, "  " + a.object_key + " ").id, a.id);
  EXPECT_THROW(FindFileDispatchStagedByObjectKey(store(), s, " "), NotFound);
  EXPECT_THROW(FindFileDispatchStagedByObjectKey(store(), other, a.object_key), NotFound);
}

TEST_F(FileDispatchStore, DeleteKeepsFilesATaskUses) {
  const int64_t s = Session();
  const auto used = Stage(s, "used.pdf", 1);
  const auto spare = Stage(s, "spare.pdf", 1);
  CreateFileDispatchTask(store(), {s, "t", "none"}, {used}, Terminals());
  EXPECT_THROW(DeleteFileDispatchStagedFile(store(), s, used.id), StagedFileInUse);
  EXPECT_THROW(DeleteFileDispatchStagedFile(store(), Session(), spare.id), NotFound);
  EXPECT_EQ(DeleteFileDispatchStagedFile(store(), s, spare.id).object_key, spare.object_key);
  EXPECT_THROW(DeleteFileDispatchStagedFile(store(), s, spare.id), NotFound);
  EXPECT_EQ(Count("file_dispatch_staged_files"), 1);
}

TEST_F(FileDispatchStore, UploadSlotsAndTheRowsNamingAnObject) {
  const int64_t s = Session(), other = Session();
  NewStagedFile f;
  f.session_id = s;
  f.file_name = "first.pdf";
  f.object_key = "lessons/" + std::to_string(s) + "/dispatch/slot-1.pdf";
  f.bucket = "videos";
  f.size_bytes = 4;
  const FileDispatchStagedFile a = StageFileDispatchUpload(store(), f, "slot-1");

  // The slot's second completion writes nothing and answers the first row as it is.
  NewStagedFile again = f;
  again.file_name = "second.pdf";
  const FileDispatchStagedFile b = StageFileDispatchUpload(store(), again, "slot-1");
  EXPECT_EQ(b.id, a.id);
  EXPECT_EQ(b.file_name, "first.pdf");
  EXPECT_EQ(Count("file_dispatch_staged_files"), 1);
  NewStagedFile elsewhere = f;
  elsewhere.session_id = other;
  EXPECT_NE(StageFileDispatchUpload(store(), elsewhere, "slot-1").id, a.id);
  ASSERT_TRUE(FindFileDispatchStagedByUploadID(store(), s, "slot-1"));
  EXPECT_EQ(FindFileDispatchStagedByUploadID(store(), s, "slot-1")->id, a.id);
  EXPECT_FALSE(FindFileDispatchStagedByUploadID(store(), s, "slot-2"));
  EXPECT_FALSE(FindFileDispatchStagedByUploadID(store(), s, ""));

  // Named by a staged row of the session, then by a task's file alone.
  EXPECT_TRUE(IsFileDispatchObjectReferenced(store(), s, "videos", f.object_key));
  EXPECT_FALSE(IsFileDispatchObjectReferenced(store(), s, "assets", f.object_key));
  EXPECT_FALSE(IsFileDispatchObjectReferenced(store(), s, "videos", f.object_key + "x"));
  const FileDispatchTask task = CreateFileDispatchTask(store(), {s, "t", "none"}, {a}, Terminals());
  pool().Exec("UPDATE file_dispatch_files SET staged_id = NULL WHERE task_id = $1", task.id);
  DeleteFileDispatchStagedFile(store(), s, a.id);
  EXPECT_TRUE(IsFileDispatchObjectReferenced(store(), s, "videos", f.object_key));
  pool().Exec("DELETE FROM file_dispatch_tasks WHERE id = $1", task.id);
  EXPECT_FALSE(IsFileDispatchObjectReferenced(store(), s, "videos", f.object_key));
  EXPECT_TRUE(IsFileDispatchObjectReferenced(store(), other, "videos", f.object_key));
}

TEST_F(FileDispatchStore, TerminalReportsNotifyAndRetry) {
  const int64_t s = Session();
  const auto f = Stage(s, "a.pdf", 100);
  const FileDispatchTask t = CreateFileDispatchTask(store(), {s, "t", "none"}, {f}, Terminals());
  const auto ds = ListFileDispatchDeliveries(store(), t.id);
  const int64_t d1 = ds[0].id, d2 = ds[1].id, d3 = ds[2].id;

  // "opened" without a download sets both times; a later "downloaded" keeps the first.
  UpdateFileDispatchDelivery(store(), d1, "d1", "opened", 0, "");
  FileDispatchDelivery r = GetFileDispatchDelivery(store(), d1);
  ASSERT_TRUE(r.downloaded_at && r.opened_at);
  const auto first = *r.downloaded_at;
  UpdateFileDispatchDelivery(store(), d1, "d1", "downloaded", 50, "");
  r = GetFileDispatchDelivery(store(), d1);
  EXPECT_EQ(*r.downloaded_at, first);
  EXPECT_EQ(r.bytes_received, 50);
  EXPECT_EQ(r.post_action, "none");
  // Bytes 0 keep the count; no error text empties it.
  UpdateFileDispatchDelivery(store(), d2, "d2", "failed", 30, "disk full");
  UpdateFileDispatchDelivery(store(), d2, "d2", "failed", 0, "");
  r = GetFileDispatchDelivery(store(), d2);
  EXPECT_EQ(r.bytes_received, 30);
  EXPECT_EQ(r.error_message, "");
  UpdateFileDispatchDelivery(store(), d2, "d2", "failed", 0, "again");
  EXPECT_THROW(UpdateFileDispatchDelivery(store(), d2, "d1", "failed", 0, ""), NotFound);

  // Only "pending" becomes "notified".
  MarkFileDispatchDeliveriesNotified(store(), {d1, d2, d3});
  EXPECT_EQ(Status(d1), "downloaded");
  EXPECT_EQ(Status(d2), "failed");
  EXPECT_EQ(Status(d3), "notified");
  EXPECT_TRUE(GetFileDispatchDelivery(store(), d3).notified_at);

  // The pending list keeps failed ones and leaves delivered ones out.
  EXPECT_TRUE(ListPendingFileDispatchForDevice(store(), "d1").empty());
  EXPECT_EQ(ListPendingFileDispatchForDevice(store(), "d2").size(), 1u);
  EXPECT_EQ(ListFileDispatchDeliveriesByDeviceTask(store(), "d1", t.id).size(), 1u);

  EXPECT_EQ(RetryFailedFileDispatchDeliveries(store(), t.id), 1);
  r = GetFileDispatchDelivery(store(), d2);
  EXPECT_EQ(r.status, "pending");
  EXPECT_EQ(r.bytes_received, 0);
  EXPECT_EQ(r.error_message, "");
  EXPECT_EQ(RetryFailedFileDispatchDeliveries(store(), t.id), 0);

  const FileDispatchTotals totals = FileDispatchReportTotals(store(), s);
  EXPECT_EQ(totals.tasks, 1);
  EXPECT_EQ(totals.deliveries, 3);
  EXPECT_EQ(totals.delivered, 1);
  const filedispatch::TaskSummary sum = ListFileDispatchTasks(store(), s).at(0);
  EXPECT_EQ(sum.deliveries_downloaded, 1);
  EXPECT_EQ(sum.deliveries_opened, 0);
}

TEST_F(FileDispatchStore, DigestsAndBatchStaging) {
  const int64_t s = Session();
  std::vector<NewStagedFile> in(2);
  in[0] = {s, "x.exe", "application/octet-stream", 5, "k/x.exe", "videos", "", "", std::nullopt};
  in[1] = {s, "y.bat", "application/octet-stream", 6, "k/y.bat", "videos", "", "", std::nullopt};
  const auto rows = CreateFileDispatchStagedFiles(store(), in);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file_name, "x.exe");
  EXPECT_EQ(rows[1].file_name, "y.bat");
  EXPECT_LT(rows[0].id, rows[1].id);
  SetFileDispatchStagedDigests(store(), {{rows[0].id, std::string(64, 'a'), 9}});
  const auto back = GetFileDispatchStagedFile(store(), rows[0].id);
  EXPECT_EQ(back.sha256, std::string(64, 'a'));
  EXPECT_EQ(back.size_bytes, 9);
  // A task copies the digest.
  const auto t = CreateFileDispatchTask(store(), {s, "t", "run"}, {back}, Terminals());
  EXPECT_EQ(ListFileDispatchDeliveries(store(), t.id).at(0).sha256, std::string(64, 'a'));
  EXPECT_EQ(FindFileDispatchStagedByObjectKeys(store(), s, {"k/x.exe", "k/none"}).size(), 1u);
}

TEST_F(FileDispatchStore, TeachingAssetsOfASession) {
  const int64_t s = Session();
  EXPECT_TRUE(ListSessionTeachingAssets(store(), s).empty());
  for (const char* empty : {"", "null", "[]"}) {
    pool().Exec("UPDATE sessions SET teaching_assets = $2 WHERE id = $1", s, std::string(empty));
    EXPECT_TRUE(ListSessionTeachingAssets(store(), s).empty()) << empty;
  }
  pool().Exec(
      "UPDATE sessions SET teaching_assets = $2 WHERE id = $1", s,
      std::string(
          R"([{"id":"u1","asset_type":"pdf","title":"讲义","file_name":"a.pdf",)"
          R"("object_key":"lessons/1/assets/u1.pdf","bucket":"videos","play_url":"http://x",)"
          R"("size_bytes":12,"uploaded_at":1700000000},{"id":"u2","asset_type":"file",)"
          R"("file_name":"b","object_key":"k","bucket":"videos","play_url":"","uploaded_at":1}])"));
  const auto list = ListSessionTeachingAssets(store(), s);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "讲义");
  EXPECT_EQ(list[0].size_bytes, 12);
  EXPECT_EQ(list[1].size_bytes, 0);
  pool().Exec("UPDATE sessions SET teaching_assets = '{bad' WHERE id = $1", s);
  EXPECT_ANY_THROW(ListSessionTeachingAssets(store(), s));
  EXPECT_THROW(ListSessionTeachingAssets(store(), s + 1000), NotFound);
}

}  // namespace
}  // namespace orvella::repository
