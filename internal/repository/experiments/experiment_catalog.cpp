/*
 * Builds one page of cards for the enabled experiments. The page request is clamped first, then
 * the filter becomes one set of conditions and arguments used by both the count and the row query,
 * so total and rows describe the same selection. The media text of each row is then parsed for its
 * cover and video count. Nothing is written, and the two statements share no transaction, so a
 * change made between them can show in one and not in the other.
 */
#include "internal/repository/experiments/experiment_catalog.h"

#include "internal/repository/core/paging.h"
#include "internal/repository/core/query_builder.h"
#include "internal/repository/experiments/experiment.h"
#include "pkg/experimentmedia/media.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The card's cover and video count from the media document (unreadable media count as none).
void ReadCatalogMedia(ExperimentCatalogItem& item) {
  const experimentmedia::Media m = experimentmedia::ParseMedia(item.media_json);
  // An info image without an object key leaves both cover fields empty, so a bucket is not
  // reported without a key.
  if (m.info_image && !m.info_image->object_key.empty()) {
    const std::string& bucket = m.info_image->bucket;
    item.cover_bucket = bucket.empty() ? experimentmedia::kBucket : bucket;
    item.cover_object_key = m.info_image->object_key;
  }
  item.demo_video_count = static_cast<int>(m.demo_videos.size());
}

}  // namespace

ExperimentCatalogPage ListEnabledExperimentsPaged(Store& store, int page, int page_size,
                                                  const ExperimentCatalogFilter& f) {
  // The clamped values feed the query and are also returned in the page, so the caller sees what
  // was applied: page 0 with size 80 comes back as 1 and 50.
  if (page < 1) page = 1;
  if (page_size < 1) page_size = kCatalogDefaultPageSize;
  if (page_size > kCatalogMaxPageSize) page_size = kCatalogMaxPageSize;

  Filters w;
  w.Equal("e.status", std::string(kExperimentEnabled));
  if (!f.subject.empty()) w.Equal("e.subject", f.subject);
  if (!f.grade_level.empty()) w.Equal("e.grade_level", f.grade_level);
  if (!f.keyword.empty()) w.Search({"e.name", "e.summary", "e.purpose", "e.principle"}, f.keyword);
  if (!f.grade.empty()) w.Equal("e.grade", f.grade);
  if (!f.video_category.empty()) {
    w.Equal("e.video_category", NormalizeVideoCategory(f.video_category));
  }
  if (!f.has_video.empty()) {
    // jsonb_array_length raises an error on anything but an array, so the CASE checks the type
    // first. Null media or a missing list falls to ELSE false and counts as "without".
    const std::string with =
        "(CASE WHEN jsonb_typeof(e.media_json -> 'demo_videos') = 'array'"
        " THEN jsonb_array_length(e.media_json -> 'demo_videos') > 0 ELSE false END)";
    if (f.has_video == "with") {
      w.Condition(with + " = ", true);
    } else if (f.has_video == "without") {
      w.Condition(with + " = ", false);
    } else {
      // False compared with a bound true holds for no row, so the total is 0 and the page is
      // empty.
      w.Condition("false = ", true);
    }
  }

  ExperimentCatalogPage out;
  out.page = page;
  out.page_size = page_size;
  out.total = store.pool.QueryRow("SELECT count(*) FROM experiments e" + w.Where(), w.args())[0]
                  .as<int64_t>();
  // The loop below reads columns by position, so the order here and the indexes there must change
  // together. The id breaks ties between equal times; without it a row could repeat or go missing
  // across pages.
  std::string sql =
      "SELECT e.id, e.name, e.subject, e.grade_level, COALESCE(e.grade, ''),"
      " COALESCE(e.summary, ''), COALESCE(e.purpose, ''), e.video_category, e.eyepiece_enabled,"
      " COALESCE(e.media_json, '{}'::jsonb)::text, " +
      SqlRFC3339("e.updated_at") + " FROM experiments e" + w.Where() +
      " ORDER BY e.updated_at DESC, e.id DESC";
  // A copy, because the limit and offset are added to it after the filter's own arguments.
  pg::Args args = w.args();
  AppendLimitOffset(sql, args, PageReq{page, page_size});
  const pg::Result rows = store.pool.Query(sql, args);
  out.items.reserve(rows.size());
  for (const auto& r : rows) {
    ExperimentCatalogItem item;
    item.id = r[0].as<int64_t>();
    item.name = r[1].as<std::string>();
    item.subject = r[2].as<std::string>();
    item.grade_level = r[3].as<std::string>();
    item.grade = r[4].as<std::string>();
    item.summary = r[5].as<std::string>();
    item.purpose = r[6].as<std::string>();
    item.video_category = NormalizeVideoCategory(pg::Text(r[7]));
    item.eyepiece_enabled = r[8].as<bool>();
    item.media_json = r[9].as<std::string>();
    item.updated_at = r[10].as<std::string>();
    // Runs after media_json is set, as the cover and the count are read from it.
    ReadCatalogMedia(item);
    out.items.push_back(std::move(item));
  }
  return out;
}

}  // namespace orvella::repository
