// The import of a site content pack: every step planned from the manifest and the catalogue
// files present, then run in order; a failing step is recorded and the next one runs.
#include <sys/mman.h>

#include <algorithm>
#include <stdexcept>

#include "internal/repository/curriculum/lesson_plan.h"
#include "internal/repository/curriculum/review_template.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/services/curriculum/contentpack/pack_files.h"
#include "internal/services/curriculum/contentpack/paths.h"
#include "internal/services/curriculum/contentpack/service.h"
#include "internal/services/experiments/experimentmedia/bundle.h"
#include "internal/services/questionbanks/bankmedia/bundle.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"

namespace orvella::contentpack {
namespace fs = std::filesystem;

namespace {

// Loads a pack folder into the store. Service::Import first checks the manifest and throws if it
// can't be used, then turns its lists and the catalogues it finds into labelled closures sharing
// one ImportResult and one Reader. The order carries meaning: experiment steps record new ids in
// res.experiment_names, and later template and lesson plan steps resolve their links there by
// name. Inside turns file names from the manifest into pack paths before they are opened, and
// Mapped gives the zip importers a view of the bundle. Failures of single steps are gathered as
// text in res.failed.
struct ImportStep {
  std::string label;
  std::function<void()> run;
};

// A file of the pack mapped read-only, so a large bundle is paged in from the disk rather than
// copied into memory.
class Mapped {
 public:
  // mmap refuses a length of 0, so an empty file skips the call and view() returns an empty range.
  // Failure comes back as MAP_FAILED, which is not a null pointer.
  explicit Mapped(const InsideFile& f) : size_(static_cast<size_t>(f.size())) {
    if (size_ == 0) return;
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, f.fd(), 0);
    if (data_ == MAP_FAILED) {
      data_ = nullptr;
      throw std::runtime_error("map file: failed");
    }
  }
  ~Mapped() {
    if (data_) ::munmap(data_, size_);
  }
  // A copy would unmap the same address a second time.
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  // The range points into the mapping and is valid only while this object lives, so callers keep
  // it in scope for the whole import call.
  std::string_view view() const {
    return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view();
  }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// A manifest "file" made a path inside the pack; one that leads outside is a missing file.
std::string Inside(const std::string& file) {
  std::string f = file;
  // Turns "experiments\a.zip" into "experiments/a.zip". This comes first so that CleanInside
  // judges the path in the form that is later opened.
  std::replace(f.begin(), f.end(), '\\', '/');
  auto rel = CleanInside(f);
  if (!rel || rel->empty())
    throw std::runtime_error("open " + file + ": no such file or directory");
  return *rel;
}

ojson ReadDocument(const fs::path& root, const std::string& file) {
  const std::string data = OpenInside(root, Inside(file)).ReadAll();
  return ParseDocument(data);
}

}  // namespace

// Errors before the run loop reach the caller as exceptions; those in it are recorded per step.
// With a user_id of 0 or less, experiments and templates are given no user, while papers and plans
// receive the number as it is.
ImportResult Service::Import(const std::string& pack_dir, int64_t user_id,
                             const Progress& progress) {
  const fs::path root(pack_dir);
  ImportResult res;
  res.pack_dir = pack_dir;
  const std::string data = OpenInside(root, "manifest.json").ReadAll();
  ojson m;
  try {
    m = ParseDocument(data);
    // Checked inside the try so that a wrong type is reported as an invalid manifest. Missing keys
    // pass here: a missing format_version later reads as 0 and fails the range test.
    if (m.contains("format") && !m["format"].is_string()) throw std::runtime_error("format");
    if (m.contains("format_version") && !m["format_version"].is_number_integer()) {
      throw std::runtime_error("format_version");
    }
    if (m.contains("items") && !m["items"].is_object() && !m["items"].is_null()) {
      throw std::runtime_error("items");
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("manifest 无效: ") + e.what());
  }
  const std::string format = Str(m, "format");
  if (format != kPackFormat) throw std::runtime_error("不是站点内容包（format=" + format + "）");
  const int64_t version = m.value("format_version", int64_t{0});
  if (version < 1 || version > kPackFormatVersion) {
    throw std::runtime_error("不支持的 format_version=" + std::to_string(version) + "（支持 1–" +
                             std::to_string(kPackFormatVersion) + "）");
  }
  const ojson items = m.contains("items") && m["items"].is_object() ? m["items"] : ojson::object();
  auto list = [&items](const char* k) {
    auto it = items.find(k);
    return it != items.end() && it->is_array() ? *it : ojson::array();
  };
  // Uses the manifest's path if it isn't blank, else def, even when the manifest lacks the item. A
  // path that leads outside or doesn't exist gives nullopt, so no step is planned and no failure
  // recorded; def is not tried after a bad manifest path.
  auto catalogue = [&](const char* k, const char* def) -> std::optional<std::string> {
    std::string file = def;
    if (auto it = items.find(k); it != items.end() && it->is_object()) {
      const std::string f = text::TrimSpace(Str(*it, "file"));
      if (!f.empty()) file = f;
    }
    try {
      const std::string rel = Inside(file);
      if (ExistsInside(root, rel)) return rel;
    } catch (const std::exception&) {
    }
    return std::nullopt;
  };

  Reader reader{store_, minio_, root, user_id};
  std::vector<ImportStep> steps;
  // result_key and read are parameters that end with this call, so the step copies them along with
  // rel. res and reader are locals of Import and last through the run loop.
  auto plan_catalogue = [&](const char* label, const char* item, const char* def,
                            const char* result_key,
                            int64_t (*read)(const Reader&, const std::string&)) {
    if (auto rel = catalogue(item, def)) {
      steps.push_back({label, [&, rel = *rel, result_key, read] {
                         // The right side of an assignment is evaluated first, so a read that
                         // throws adds no key to imported. The final check depends on this, as it
                         // takes an empty map to mean that nothing was imported.
                         res.imported[result_key] = read(reader, rel);
                       }});
    }
  };
  plan_catalogue("导入器材库", "equipment", "equipment/catalog.json", "equipment",
                 &ImportEquipmentCatalog);
  plan_catalogue("导入学期", "semesters", "school-semesters/catalog.json", "semesters",
                 &ImportSemestersCatalog);
  plan_catalogue("导入题目标签", "question_tags", "question-tags/catalog.json", "question_tags",
                 &ImportQuestionTagsCatalog);

  for (const ojson& ref : list("experiments")) {
    if (!ref.is_object()) continue;
    steps.push_back(
        {"导入实验 " + Str(ref, "name"), [&, file = Str(ref, "file")] {
           // Resolving the path inside the step, not while planning, means that a bad entry fails
           // this step alone.
           const InsideFile f = OpenInside(root, Inside(file));
           const Mapped mapped(f);
           repository::Experiment e = experimentmedia::ImportFromZIP(
               minio_, store_, mapped.view(), user_id > 0 ? std::optional(user_id) : std::nullopt);
           // A draft that has a video is switched on. The experiment is already stored by now, so
           // a failed switch is logged and the import still counts.
           if (e.status == repository::kExperimentDraft && e.has_video) {
             try {
               repository::SetExperimentStatus(store_, e.id, repository::kExperimentEnabled);
             } catch (const std::exception& err) {
               log::Warn("content pack: experiment stays a draft", {{"error", err.what()}});
             }
           }
           ++res.imported["experiments"];
           if (!e.name.empty()) res.experiment_names[e.name] = e.id;
         }});
  }
  plan_catalogue("导入试题库", "question_pool", "question-pool/catalog.json", "question_pool",
                 &ImportQuestionPoolCatalog);
  for (const ojson& ref : list("question_banks")) {
    if (!ref.is_object()) continue;
    steps.push_back({"导入试卷 " + Str(ref, "name"), [&, file = Str(ref, "file")] {
                       const InsideFile f = OpenInside(root, Inside(file));
                       const Mapped mapped(f);
                       questionbankmedia::ImportFromZIP(minio_, store_, mapped.view(), user_id);
                       ++res.imported["question_banks"];
                     }});
  }
  for (const ojson& ref : list("review_templates")) {
    if (!ref.is_object()) continue;
    steps.push_back(
        {"导入点评模板 " + Str(ref, "name"), [&, file = Str(ref, "file")] {
           const ojson doc = ReadDocument(root, file);
           repository::ReviewTemplate t;
           t.name = Str(doc, "name");
           t.category = Str(doc, "category");
           t.title = Str(doc, "title");
           t.body = Str(doc, "body");
           if (auto it = doc.find("sort_order"); it != doc.end() && it->is_number_integer()) {
             t.sort_order = it->get<int>();
           }
           if (user_id > 0) t.created_by = user_id;
           // The link travels by name. An experiment imported in this run is preferred to a store
           // lookup, so the template follows the new copy if an older one has the same name.
           if (const std::string name = Str(doc, "experiment_name"); !name.empty()) {
             if (auto it = res.experiment_names.find(name); it != res.experiment_names.end()) {
               t.experiment_id = it->second;
             } else {
               t.experiment_id = FindExperimentIDByName(store_, name);
             }
           }
           repository::CreateReviewTemplate(store_, t);
           ++res.imported["review_templates"];
         }});
  }
  for (const ojson& ref : list("lesson_plans")) {
    if (!ref.is_object()) continue;
    const int64_t source_id = ref.value("source_id", int64_t{0});
    steps.push_back(
        {"导入教案 " + Str(ref, "name"), [&, file = Str(ref, "file"), source_id] {
           const std::string rel = Inside(file);
           const ojson doc = ReadDocument(root, file);
           repository::LessonPlanInput in;
           in.name = Str(doc, "name");
           in.subject = Str(doc, "subject");
           in.grade_level = Str(doc, "grade_level");
           in.summary = Str(doc, "summary");
           in.design_type = "subject";
           if (auto it = doc.find("experiment_names"); it != doc.end() && it->is_array()) {
             // Blank or non-text entries are skipped and names without a match are dropped, so the
             // plan arrives with fewer links instead of failing.
             for (const auto& n : *it) {
               if (!n.is_string()) continue;
               const std::string name = text::TrimSpace(n.get<std::string>());
               if (name.empty()) continue;
               std::optional<int64_t> id;
               if (auto f = res.experiment_names.find(name); f != res.experiment_names.end()) {
                 id = f->second;
               } else {
                 id = FindExperimentIDByName(store_, name);
               }
               if (id) in.experiment_ids.push_back(*id);
             }
           }
           // Takes nested JSON, as Export writes it, or JSON held in a string. Missing, null or
           // blank sections become an empty array.
           std::string sections = "[]";
           if (auto it = doc.find("sections_json"); it != doc.end() && !it->is_null()) {
             sections = it->is_string() ? it->get<std::string>() : it->dump();
             if (text::TrimSpace(sections).empty()) sections = "[]";
           }
           const std::string dir = DirRel(rel);
           // Starts as the folder of the plan's own JSON. For lesson-plans/x.json with files_dir
           // "x" it becomes lesson-plans/x if that exists, and otherwise stays lesson-plans. The
           // name built from source_id is tried just for documents without files_dir.
           std::string media = dir;
           const std::string files_dir = text::TrimSpace(Str(doc, "files_dir"));
           if (!files_dir.empty()) {
             if (auto d = CleanInside(files_dir);
                 d && !d->empty() && ExistsInside(root, JoinRel(dir, *d), true)) {
               media = JoinRel(dir, *d);
             }
           } else if (source_id > 0) {
             const std::string base = SafeFilePart(in.name, source_id);
             if (ExistsInside(root, JoinRel(dir, base), true)) media = JoinRel(dir, base);
           }
           CheckSections(sections);  // before the plan is written
           in.sections_json = sections;
           // The plan is saved twice because remapping its media needs the new id: first with the
           // sections as read, then with the rewritten ones.
           const repository::LessonPlan plan = repository::CreateLessonPlan(store_, in, user_id);
           in.sections_json = ImportLessonPlanMediaAndRemap(reader, plan.id, sections, media,
                                                            res.experiment_names);
           // Sends back the values the store returned, so the second write keeps whatever creation
           // made of them.
           in.name = plan.name;
           in.subject = plan.subject;
           in.grade_level = plan.grade_level;
           in.summary = plan.summary;
           in.design_type = plan.design_type;
           repository::UpdateLessonPlan(store_, plan.id, in);
           ++res.imported["lesson_plans"];
         }});
  }
  plan_catalogue("导入考试包", "exam_bundles", "exam-bundles/catalog.json", "exam_bundles",
                 &ImportExamBundlesCatalog);

  const auto n = static_cast<int64_t>(steps.size());
  if (progress) progress(0, n, "开始导入");
  for (int64_t i = 0; i < n; ++i) {
    if (progress) progress(i, n, steps[i].label);
    try {
      steps[i].run();
    } catch (const std::exception& e) {
      res.failed.push_back(steps[i].label + ": " + FailureText(e));
    }
  }
  if (progress) progress(n, n, "导入完成");
  // Throws when something failed and nothing was imported. One success among ten failures returns
  // normally, so callers must look at res.failed; a pack that plans no steps returns an empty
  // result.
  if (!res.failed.empty() && res.imported.empty()) {
    throw std::runtime_error("全部失败: " + res.failed.front());
  }
  return res;
}

}  // namespace orvella::contentpack
