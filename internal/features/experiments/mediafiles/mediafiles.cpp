// The media endpoints (thin layers over the experiment media service) and the library of
// demonstration videos.
#include "pkg/experimentmedia/media.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "internal/features/experiments/mediafiles/handler.h"
#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/services/experiments/experimentmedia/request.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/experiments/reply/experimentkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::experiments::mediafiles {
namespace {

using experimentkit::ExperimentReply;
using web::ojson;

constexpr char kMediaLocked[] = "experiment is enabled or disabled, cannot edit";

// Runs a media operation with the endpoints' replies for its refusals: 409 for the edit lock,
// 400 with the refusal's text for the service's own refusals (NotFound goes to the 404 mapper).
template <class F>
auto MediaCall(F&& f) {
  try {
    // Exceptions are translated only while f runs. Work done on the result afterwards, such as
    // building the reply, lies outside this mapping.
    return f();
  } catch (const repository::ExperimentLocked&) {
    throw web::HttpError(409, kMediaLocked);
  } catch (const experimentmedia::MediaError& e) {
    throw web::HttpError(400, e.what());
  } catch (const experimentmedia::KeyError& e) {
    throw web::HttpError(400, e.what());
  }
}

// One row of the demonstration video library.
struct VideoRow {
  // ListVideos fills the first six fields by position. Swapping two of the strings here would
  // still compile and put values under the wrong keys.
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::string video_category;
  std::string subject;
  std::string grade_level;
  std::string video_id;
  std::string video_title;
  std::string file_name;
  std::string play_url;
};

ojson ToJSON(const VideoRow& v) {
  ojson j{{"experiment_id", v.experiment_id},   {"experiment_name", v.experiment_name},
          {"video_category", v.video_category}, {"subject", v.subject},
          {"grade_level", v.grade_level},       {"video_id", v.video_id},
          {"video_title", v.video_title}};
  // File name and play URL are left out when empty, so a client must read a missing key as "none".
  web::PutNonEmpty(j, "file_name", v.file_name);
  web::PutNonEmpty(j, "play_url", v.play_url);
  return j;
}

// A paging number of the library (the store's rule applies), at most 2^30.
int PageNumber(const web::Context& c, std::string_view key, int fallback) {
  // The cap leaves headroom below the int limit: 2147483647 becomes 1073741824. There is no lower
  // bound here, so zero and negative values pass through.
  return std::min(web::QueryInt(c, key, fallback), 1 << 30);
}

}  // namespace

void Handler::InitMediaUpload(web::Context& c) const {
  experimentmedia::InitUpload in;
  in.experiment_id = web::PathInt(c);
  web::Binder b(c);
  // The asset type is the one field the binder insists on; whether the others suit that type is
  // left to the service.
  b.Text("asset_type", in.asset_type).Required();
  b.Text("content_type", in.content_type);
  b.Text("file_name", in.file_name);
  b.Int("step_index", in.step_index);
  b.Text("demo_title", in.demo_title);
  if (!b.Ok()) return b.Fail();
  c.JSON(200, experimentmedia::ToJSON(MediaCall([&] { return media.InitUploadOpts(in); })));
}

void Handler::CompleteMediaUpload(web::Context& c) const {
  experimentmedia::CompleteUpload in;
  in.experiment_id = web::PathInt(c);
  web::Binder b(c);
  // The keys bound by this shared helper are followed by three that belong to this endpoint.
  experimentmedia::BindCompleteUploadKeys(b, in, /*asset_type_required=*/true);
  b.Int("step_index", in.step_index);
  b.Text("demo_title", in.demo_title);
  b.Bool("replace_demo_videos", in.replace_demo_videos);
  if (!b.Ok()) return b.Fail();
  const repository::Experiment e = MediaCall([&] { return media.CompleteUploadOpts(in); });
  c.JSON(200, ExperimentReply(store, media, e));
}

void Handler::DeleteMedia(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::string asset_type, demo_video_id;
  // An optional keeps "no step given" apart from step 0.
  std::optional<int64_t> step_index;
  web::Binder b(c);
  b.Text("asset_type", asset_type).Required();
  b.Text("demo_video_id", demo_video_id);
  b.Int("step_index", step_index);
  if (!b.Ok()) return b.Fail();
  const repository::Experiment e =
      MediaCall([&] { return media.DeleteMedia(id, asset_type, demo_video_id, step_index); });
  c.JSON(200, ExperimentReply(store, media, e));
}

// Selects experiments in the store, turns their demonstration videos into rows, then cuts the page
// from those rows. Total and page size therefore count videos, not experiments: two experiments
// with three videos each give a total of 6.
void Handler::ListVideos(web::Context& c) const {
  repository::ExperimentListFilter f;
  f.status = text::TrimSpace(c.Query("status"));
  // A missing or blank status means enabled experiments, so drafts are listed only when asked for.
  if (f.status.empty()) f.status = repository::kExperimentEnabled;
  f.subject = c.Query("subject");
  f.grade_level = c.Query("grade_level");
  f.q = text::TrimSpace(c.Query("q"));
  f.source = c.Query("source");
  f.video_category = c.Query("video_category");
  f.grade = c.Query("grade");
  if (std::optional<int64_t> s = web::QueryInt(c, "semester_id")) f.semester_id = *s;

  std::vector<VideoRow> rows;
  for (const repository::Experiment& e : repository::ListExperiments(store, f)) {
    const experimentmedia::Media m = experimentmedia::ParseMedia(e.media_json);
    // Skipped before Enrich, so no URLs are resolved for an experiment that gives no rows.
    if (m.demo_videos.empty()) continue;
    std::vector<experimentmedia::ResolvedDemoVideo> resolved;
    const experimentmedia::EnrichedExperiment en = media.Enrich(e);
    // Without media_urls the resolved list stays empty and the rows are still listed, just without
    // a play URL.
    if (en.media_urls) resolved = en.media_urls->demo_videos;
    for (size_t i = 0; i < m.demo_videos.size(); ++i) {
      const experimentmedia::DemoVideo& d = m.demo_videos[i];
      VideoRow row{e.id, e.name, e.video_category, e.subject, e.grade_level, d.id};
      row.video_title = text::TrimSpace(d.title);
      // The title falls back to the file name and then to a fixed label. A title of "  " with file
      // name " a.mp4 " shows "a.mp4", while the file_name field keeps its spaces.
      if (row.video_title.empty()) row.video_title = text::TrimSpace(d.asset.file_name);
      if (row.video_title.empty()) row.video_title = "未命名视频";
      row.file_name = d.asset.file_name;
      // Parsed and resolved videos are paired by position, so both lists must keep the same order.
      // The bound covers a resolved list that is shorter.
      if (i < resolved.size()) row.play_url = resolved[i].url;
      rows.push_back(std::move(row));
    }
  }

  // Both values stay 0 when the query names neither key, which marks an unpaged request. With
  // "page=2" alone they become 2 and 20; with "page_size=50" alone, 1 and 50.
  int page = 0, page_size = 0;
  if (c.req().QueryOpt("page") || c.req().QueryOpt("page_size")) {
    page = PageNumber(c, "page", 1);
    page_size = PageNumber(c, "page_size", 20);
    if (page == 0 && page_size == 0) page = 1;  // paged, with both values to their defaults
  }
  repository::PageOf<VideoRow> p = repository::SlicePage(std::move(rows), page, page_size);
  ojson items = ojson::array();
  for (const VideoRow& v : p.items) items.push_back(ToJSON(v));
  // Page and page_size are taken from the slice, not from the query, so the client sees the values
  // that were applied.
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"total", p.total},
                    {"page", p.page},
                    {"page_size", p.page_size}});
}

}  // namespace orvella::features::experiments::mediafiles
