/*
 * Reads the sections a lesson plan stores as JSON text, gives their videos playable addresses and
 * writes the result as JSON. Parsing is all or nothing, while resolving is lenient: an address
 * that cannot be made leaves the stored one in place. A map that lives for one call holds the
 * experiment videos already looked up, so sections sharing an experiment share one lookup. Uploads
 * run the other way: a draft plan gets a signed slot in its own section folder, and playing an
 * uploaded video later requires a key of that same folder form.
 */
#include "internal/services/lessons/planmedia/service.h"

#include <exception>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "pkg/objectkey/objectkey.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"
#include "platform/web/reply.h"

namespace orvella::lessonplanmedia {

namespace {

// A decode failure of the sections text: the whole list is dropped.
struct BadSections {};

// A missing or null key leaves out untouched, so the default of the struct stands; a value of
// another type ends the parse of the whole list. The two readers below keep the same rule.
void ReadText(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return;
  if (!it->is_string()) throw BadSections{};
  out = it->get<std::string>();
}

void ReadInt(const nlohmann::json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return;
  // A number written as 5.0 is refused too, since the parser holds it as a real.
  if (!it->is_number_integer()) throw BadSections{};
  out = it->get<int64_t>();
}

// Lets callers tell a missing number from 0: the optional stays empty.
void ReadOptInt(const nlohmann::json& obj, const char* key, std::optional<int64_t>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return;
  if (!it->is_number_integer()) throw BadSections{};
  out = it->get<int64_t>();
}

ReviewVideo ReadReviewVideo(const nlohmann::json& v) {
  ReviewVideo r;
  if (v.is_null()) return r;
  if (!v.is_object()) throw BadSections{};
  ReadText(v, "title", r.title);
  ReadText(v, "video_source", r.video_source);
  ReadText(v, "video_url", r.video_url);
  ReadText(v, "video_object_key", r.video_object_key);
  ReadText(v, "video_file_name", r.video_file_name);
  ReadText(v, "play_url", r.play_url);
  return r;
}

Section ReadSection(const nlohmann::json& v) {
  Section s;
  // A null element becomes a default section instead of being skipped, so the sections after it
  // keep the positions by which SectionByOrder finds them.
  if (v.is_null()) return s;
  if (!v.is_object()) throw BadSections{};
  ReadInt(v, "order", s.order);
  ReadText(v, "type", s.type);
  ReadText(v, "title", s.title);
  ReadText(v, "content", s.content);
  ReadOptInt(v, "duration_minutes", s.duration_minutes);
  ReadText(v, "video_source", s.video_source);
  ReadText(v, "video_url", s.video_url);
  ReadText(v, "video_object_key", s.video_object_key);
  ReadText(v, "video_file_name", s.video_file_name);
  ReadText(v, "play_url", s.play_url);
  ReadOptInt(v, "experiment_id", s.experiment_id);
  if (auto it = v.find("review_videos"); it != v.end() && !it->is_null()) {
    if (!it->is_array()) throw BadSections{};
    // One malformed review video throws through here and so drops all sections of the plan, not
    // only its own.
    for (const auto& r : *it) s.review_videos.push_back(ReadReviewVideo(r));
  }
  return s;
}

}  // namespace

// Plan 12 gives the prefix followed by "12/sections/". IsSectionVideoKey recognizes this form, so
// the two must change together.
std::string SectionFolder(int64_t plan_id) {
  return std::string(kSectionKeyPrefix) + std::to_string(plan_id) + "/sections/";
}

bool IsSectionVideoKey(std::string_view key) {
  const std::string_view prefix(kSectionKeyPrefix);
  if (!key.starts_with(prefix)) return false;
  size_t end = prefix.size();
  while (end < key.size() && key[end] >= '0' && key[end] <= '9') ++end;
  if (end == prefix.size()) return false;  // no plan ID
  // The folder is rebuilt from the digits just scanned, and the key must lie under it; digits
  // followed by anything but "/sections/" do not match.
  return objectkey::Under(key, std::string(key.substr(0, end)) + "/sections/");
}

std::vector<Section> ParseSections(std::string_view sections_json) {
  std::vector<Section> out;
  if (sections_json.empty()) return out;
  try {
    const nlohmann::json list = nlohmann::json::parse(sections_json);
    if (list.is_null()) return out;
    if (!list.is_array()) return {};
    for (const auto& v : list) out.push_back(ReadSection(v));
  } catch (const BadSections&) {
    // A fresh empty list, not out, which may already hold sections read before the bad one: in
    // [{"order":1},{"order":"2"}] the text "2" drops both.
    return {};
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  return out;
}

ojson ToJSON(const ReviewVideo& v) {
  ojson out = ojson::object();
  web::PutNonEmpty(out, "title", v.title);
  web::PutNonEmpty(out, "video_source", v.video_source);
  web::PutNonEmpty(out, "video_url", v.video_url);
  web::PutNonEmpty(out, "video_object_key", v.video_object_key);
  web::PutNonEmpty(out, "video_file_name", v.video_file_name);
  web::PutNonEmpty(out, "play_url", v.play_url);
  return out;
}

ojson ToJSON(const Section& s) {
  // These three are written even when 0 or empty, so a reader of the JSON can count on them.
  ojson out{{"order", s.order}, {"type", s.type}, {"title", s.title}};
  web::PutNonEmpty(out, "content", s.content);
  web::PutOpt(out, "duration_minutes", s.duration_minutes);
  web::PutNonEmpty(out, "video_source", s.video_source);
  web::PutNonEmpty(out, "video_url", s.video_url);
  web::PutNonEmpty(out, "video_object_key", s.video_object_key);
  web::PutNonEmpty(out, "video_file_name", s.video_file_name);
  web::PutNonEmpty(out, "play_url", s.play_url);
  web::PutOpt(out, "experiment_id", s.experiment_id);
  if (!s.review_videos.empty()) {
    ojson list = ojson::array();
    for (const auto& r : s.review_videos) list.push_back(ToJSON(r));
    out["review_videos"] = std::move(list);
  }
  return out;
}

ojson ToJSON(const repository::LessonPlan& p) {
  ojson out{{"id", p.id},
            {"name", p.name},
            {"subject", p.subject},
            {"grade_level", p.grade_level},
            {"status", p.status},
            {"summary", p.summary},
            {"is_sample", p.is_sample},
            {"design_type", p.design_type}};
  web::PutOpt(out, "experiment_id", p.experiment_id);
  web::PutNonEmpty(out, "experiment_name", p.experiment_name);
  if (!p.experiment_ids.empty()) out["experiment_ids"] = p.experiment_ids;
  if (!p.experiment_names.empty()) out["experiment_names"] = p.experiment_names;
  try {
    // Empty text becomes "[]" because parsing nothing would throw. Only the syntax matters here:
    // valid JSON of an unexpected shape goes out as stored, though ParseSections makes no sections
    // of it.
    out["sections_json"] = ojson::parse(p.sections_json.empty() ? "[]" : p.sections_json);
  } catch (const nlohmann::json::exception&) {
    // Unreadable sections cost the reply only this value; the rest of the plan still goes out.
    out["sections_json"] = ojson::array();
  }
  web::PutOpt(out, "created_by", p.created_by);
  web::PutNonEmpty(out, "creator_name", p.creator_name);
  web::PutTime(out, "published_at", p.published_at);
  out["created_at"] = text::FormatRFC3339(p.created_at);
  out["updated_at"] = text::FormatRFC3339(p.updated_at);
  return out;
}

ojson ToJSON(const InitResponse& r) {
  return ojson{{"upload_id", r.upload_id},
               {"bucket", r.bucket},
               {"object_key", r.object_key},
               {"upload_url", r.upload_url},
               {"expires_at", text::FormatRFC3339(r.expires_at)},
               {"content_type", r.content_type}};
}

ojson ToJSON(const EnrichedPlan& p) {
  ojson out = ToJSON(p.plan);
  // The key is left out both for a plan without sections and for one whose sections could not be
  // read; sections_json is written in either case.
  if (!p.sections_resolved.empty()) {
    ojson list = ojson::array();
    for (const auto& s : p.sections_resolved) list.push_back(ToJSON(s));
    out["sections_resolved"] = std::move(list);
  }
  return out;
}

Service::Service(const s3::Client& client, repository::Store& store,
                 const experimentmedia::ExperimentMedia& experiments, URLRewriter rewrite)
    : client_(client), store_(store), experiments_(experiments), rewrite_(std::move(rewrite)) {
  // Calling an empty std::function would throw, so an identity function stands in and the signing
  // code needs no test.
  if (!rewrite_) rewrite_ = [](const std::string& url) { return url; };
}

std::string Service::SignedURL(const std::string& object_key) const {
  // The key comes from the plan's stored text, so its form is tested before signing; otherwise a
  // section could obtain a link to an object elsewhere in the bucket.
  if (!IsSectionVideoKey(object_key)) return {};
  try {
    return rewrite_(client_.PresignGet(kVideoBucket, object_key, kPlayURLLifetime,
                                       objectserve::PlayLinkQuery(object_key)));
  } catch (const std::exception& e) {
    log::Warn("lesson plan video address not signed", {{"error", std::string(e.what())}});
    // Empty means no new address. The failure stays with this one video, and Resolve keeps the
    // play_url it had.
    return {};
  }
}

std::string Service::ExperimentVideo(int64_t experiment_id) const {
  try {
    const experimentmedia::EnrichedExperiment e =
        experiments_.Enrich(repository::GetExperiment(store_, experiment_id));
    if (e.media_urls && !e.media_urls->demo_videos.empty()) {
      // The first demo video stands for the experiment; any others are not considered.
      return e.media_urls->demo_videos.front().url;
    }
  } catch (const std::exception& e) {
    repository::SkipStep("read experiment demo video", e, {{"experiment_id", experiment_id}});
    // No address: the stored one stays.
  }
  return {};
}

void Service::Resolve(Section& s, ExperimentVideos& videos) const {
  // A "url" source overwrites play_url even with empty text, while the other two replace it only
  // when they have an address. An unknown source leaves it as stored.
  if (s.video_source == "url") {
    s.play_url = s.video_url;
  } else if (s.video_source == "upload") {
    if (std::string url = SignedURL(s.video_object_key); !url.empty()) s.play_url = std::move(url);
  } else if (s.video_source == "experiment" && s.experiment_id) {
    auto it = videos.find(*s.experiment_id);
    if (it == videos.end()) {
      // An empty result is stored as well, so an experiment that cannot be read is tried once and
      // not again for each section. Three sections on experiment 5 make one call.
      it = videos.emplace(*s.experiment_id, ExperimentVideo(*s.experiment_id)).first;
    }
    if (!it->second.empty()) s.play_url = it->second;
  }
  // Review videos carry no experiment ID, so a source other than "url" or "upload" keeps the
  // stored play_url.
  for (ReviewVideo& r : s.review_videos) {
    if (r.video_source == "url") {
      r.play_url = r.video_url;
    } else if (r.video_source == "upload") {
      if (std::string url = SignedURL(r.video_object_key); !url.empty()) {
        r.play_url = std::move(url);
      }
    }
  }
}

EnrichedPlan Service::Enrich(const repository::LessonPlan& plan) const {
  EnrichedPlan out{plan, ParseSections(plan.sections_json)};
  // The map ends with this call, so the next one looks the addresses up again and no signed link
  // is kept here past its lifetime.
  ExperimentVideos videos;
  for (Section& s : out.sections_resolved) Resolve(s, videos);
  return out;
}

InitResponse Service::InitSectionVideoUpload(
    int64_t plan_id, std::string_view content_type, std::string_view file_name,
    const std::optional<repository::CreatorCheck>& editor) const {
  const repository::LessonPlan plan = repository::GetLessonPlan(store_, plan_id);
  // Rights are tested before the status, so a caller who may not edit gets PermissionDenied
  // whether or not the plan is a draft. Without an editor, no rights are tested here.
  if (editor && !editor->Allows(plan.created_by)) throw repository::PermissionDenied();
  if (plan.status != repository::kPlanDraft) {
    throw repository::LessonPlanRefused(repository::LessonPlanRefused::kNotDraft);
  }
  InitResponse out;
  out.upload_id = crypto::Uuid4();
  out.bucket = kVideoBucket;
  // The new UUID gives each call its own object, so two uploads of the same file name do not
  // overwrite each other. The client's file name is used only for the extension.
  out.object_key = SectionFolder(plan.id) + out.upload_id +
                   objectkey::Extension(file_name, kDefaultVideoExtension);
  // Settled after the key, which it depends on, and before signing: the type returned to the
  // client is the same one handed to PresignPut.
  out.content_type =
      objectserve::UploadSlotTypeOrRefuse<Error>(content_type, out.object_key, objectserve::kVideo);
  try {
    out.upload_url = rewrite_(
        client_.PresignPut(kVideoBucket, out.object_key, kUploadURLLifetime, out.content_type));
  } catch (const std::exception& e) {
    // Unlike a play link, an upload slot is useless without its address, so this failure goes to
    // the caller.
    throw Error(std::string("presign: ") + e.what());
  }
  out.expires_at = std::chrono::system_clock::now() + kUploadURLLifetime;
  return out;
}

std::optional<Section> Service::SectionByOrder(const repository::LessonPlan& plan,
                                               int position) const {
  // The position counts from 1 in stored order and is not compared with the section's own order
  // field: position 2 gives the second section even if its order says 5. Refusing values below 1
  // first also keeps the cast below from turning a negative into a huge index.
  if (position < 1) return std::nullopt;
  std::vector<Section> sections = ParseSections(plan.sections_json);
  if (static_cast<size_t>(position) > sections.size()) return std::nullopt;
  Section s = std::move(sections[position - 1]);
  ExperimentVideos videos;
  // Only the chosen section is resolved, so no links are signed for the others.
  Resolve(s, videos);
  return s;
}

std::optional<ojson> Service::Enrich(int64_t lesson_plan_id) const {
  try {
    return ToJSON(Enrich(repository::GetLessonPlan(store_, lesson_plan_id)));
  } catch (const repository::NotFound&) {
    // Only a missing plan becomes an empty result; other store errors reach the caller.
    return std::nullopt;
  }
}

std::optional<ojson> Service::SectionByOrder(int64_t lesson_plan_id, int position) const {
  // Tested here as well, so an impossible position costs no read of the plan.
  if (position < 1) return std::nullopt;
  try {
    std::optional<Section> s =
        SectionByOrder(repository::GetLessonPlan(store_, lesson_plan_id), position);
    if (!s) return std::nullopt;
    return ToJSON(*s);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
}

void Service::AttachActiveSession(ojson& payload, const repository::Session& session) const {
  if (!session.lesson_plan_id) return;
  repository::LessonPlan plan;
  // Any failure is skipped here, not just a missing plan, so the session's payload can still be
  // sent. Nothing has been added to it yet, so it stays free of half the plan's keys.
  try {
    plan = repository::GetLessonPlan(store_, *session.lesson_plan_id);
  } catch (const std::exception& e) {
    repository::SkipStep("read session lesson plan", e,
                         {{"lesson_plan_id", *session.lesson_plan_id}});
    return;
  }
  const EnrichedPlan e = Enrich(plan);
  payload["lesson_plan_id"] = plan.id;
  payload["lesson_plan_name"] = plan.name;
  payload["lesson_plan_section_order"] = session.lesson_plan_section_order;
  ojson list = ojson::array();
  for (const auto& s : e.sections_resolved) list.push_back(ToJSON(s));
  payload["lesson_plan_sections"] = std::move(list);
  // The current section, taken from the sections just resolved.
  const int order = session.lesson_plan_section_order;
  // The same position from 1 as in SectionByOrder: with three sections, 3 picks index 2, while 0
  // or 4 leaves the key out.
  if (order >= 1 && static_cast<size_t>(order) <= e.sections_resolved.size()) {
    payload["lesson_plan_current_section"] = ToJSON(e.sections_resolved[order - 1]);
  }
}

}  // namespace orvella::lessonplanmedia
