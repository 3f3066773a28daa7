// The export of a site content pack: planning every step first, then running them in order,
// then the manifest and the read-me.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include "internal/repository/curriculum/lesson_plan.h"
#include "internal/repository/curriculum/review_template.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/services/curriculum/contentpack/pack_files.h"
#include "internal/services/curriculum/contentpack/paths.h"
#include "internal/services/curriculum/contentpack/service.h"
#include "internal/services/experiments/experimentmedia/bundle.h"
#include "internal/services/questionbanks/bankmedia/bundle.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::contentpack {
namespace fs = std::filesystem;
using repository::Experiment;

namespace {

// Turns export options into a pack folder that Service::Import can read back. Service::Export
// picks the experiments first, because papers, review templates and lesson plans can be narrowed
// to the ones linked to them. It then queues labelled closures that work on its own locals, so
// they have to run before it returns. Running them writes the zips, JSON documents and catalogues,
// and gathers the references and counts that go into manifest.json. An exception from a selection
// or a step goes straight to the caller, before a manifest is written.
constexpr const char* kReadme[] = {
    "# Orvella 站点内容包（离线 U 盘）",
    "",
    "1. 将本目录完整拷贝到目标校级服务器本地磁盘",
    "2. 在管理后台「运维 → 站点内容包」填写本目录的绝对路径并导入",
    "3. 勿改目录结构；导入依赖 manifest.json",
    "",
    "包含内容：",
    "- equipment/catalog.json：器材库全量目录（空白新站导入时会先创建）",
    "- school-semesters/catalog.json：学期",
    "- question-tags/catalog.json：题目标签",
    "- experiments/*.zip：实验（媒体 + 课标资源包字段 + 器材关联 + 学期名）",
    "- question-pool/catalog.json + files/：试题库（题池）及媒体",
    "- question-banks/*.zip：试卷（题目媒体 + 器材关联 + 标签名）",
    "- review-templates/：点评模板 JSON",
    "- lesson-plans/*.json + <name_id>/files/：教案及章节上传视频",
    "- exam-bundles/catalog.json：考试包空模板（名称/主办方/时间）",
    "",
    "导入顺序：器材库 → 学期 → 题目标签 → 实验 → 试题库 → 试卷 → 点评模板 → 教案 → 考试包。",
    "导入后会恢复源站启用状态；实验视频库只展示已启用且含演示视频的实验。",
    "manifest.json 的 export_scope 记录抽样条件（实验 ID/关键词/条数等）。",
};

struct ExportStep {
  std::string label;
  std::function<void()> run;
};

// Builds one manifest list entry. A source_id of 0 is left out, and the importer's lesson plan
// code reads a missing one as 0, so both forms mean that no source id is known.
ojson Ref(const std::string& file, const std::string& name, int64_t source_id) {
  ojson r = {{"file", file}, {"name", name}};
  if (source_id != 0) r["source_id"] = source_id;
  return r;
}

// Explicit ids win over the keyword and keep their order. An id that can't be read or has another
// subject is an error, not a silent gap. An empty result throws, so a caller that gets a vector
// back has at least one experiment.
std::vector<Experiment> SelectExperiments(repository::Store& store, const ExportOptions& o) {
  std::vector<Experiment> out;
  if (!o.experiment_ids.empty()) {
    for (int64_t id : o.experiment_ids) {
      Experiment e;
      try {
        e = repository::GetExperiment(store, id);
      } catch (const std::exception&) {
        throw std::runtime_error("实验 " + std::to_string(id) + " 不存在或不可读");
      }
      if (!o.subject.empty() && e.subject != o.subject) {
        throw std::runtime_error("实验 " + std::to_string(id) + " 学科 " + e.subject + " 与筛选 " +
                                 o.subject + " 不一致");
      }
      out.push_back(std::move(e));
    }
  } else {
    repository::ExperimentListFilter f;
    f.subject = o.subject;
    f.q = text::TrimSpace(o.experiment_keyword);
    out = repository::ListExperiments(store, f);
  }
  // The cap cuts the tail after selection, and 0 or less means no cap. Ids {4, 9, 2} with a cap of
  // 2 give 4 and 9, but 2 was loaded and checked too, so a bad id beyond the cap still fails.
  // Testing for > 0 first keeps a negative cap from turning huge in the cast.
  if (o.max_experiments > 0 && static_cast<size_t>(o.max_experiments) < out.size()) {
    out.resize(static_cast<size_t>(o.max_experiments));
  }
  if (out.empty()) throw std::runtime_error("没有匹配的实验可导出");
  return out;
}

// Tries ids, then a keyword, then links to the chosen experiments in a narrowed export, then the
// whole list; the first that applies decides alone, so ids make the keyword irrelevant. Unlike
// SelectExperiments it may return an empty vector, which plans no paper steps.
std::vector<repository::QuestionBank> SelectPapers(repository::Store& store, const ExportOptions& o,
                                                   const std::vector<Experiment>& chosen) {
  std::set<int64_t> ids;
  std::set<std::string> names;
  for (const Experiment& e : chosen) {
    ids.insert(e.id);
    if (!e.name.empty()) names.insert(e.name);
  }
  std::vector<repository::QuestionBank> out;
  std::set<int64_t> seen;
  // The one gate into the result. Papers of another subject are dropped without an error, and
  // insert reports true in second just for an id not seen before, so ids {7, 7} give one paper.
  auto take = [&](repository::QuestionBank b) {
    if (!o.subject.empty() && b.subject != o.subject) return;
    if (seen.insert(b.id).second) out.push_back(std::move(b));
  };
  repository::QuestionBankFilter f;
  f.subject = o.subject;
  const std::string keyword = text::TrimSpace(o.question_bank_keyword);
  if (!o.question_bank_ids.empty()) {
    for (int64_t id : o.question_bank_ids) {
      repository::QuestionBank b;
      try {
        b = repository::GetQuestionBank(store, id);
      } catch (const std::exception&) {
        throw std::runtime_error("试卷 " + std::to_string(id) + " 不存在或不可读");
      }
      take(std::move(b));
    }
  } else if (!keyword.empty()) {
    f.keyword = keyword;
    for (auto& b : repository::ListQuestionBanks(store, f)) take(std::move(b));
  } else if (o.include_linked_question_banks && o.Narrowed() && !chosen.empty()) {
    for (auto& b : repository::ListQuestionBanks(store, f)) {
      const bool linked = (b.experiment_id && ids.contains(*b.experiment_id)) ||
                          (!b.experiment_name.empty() && names.contains(b.experiment_name));
      if (linked) take(std::move(b));
    }
  } else {
    for (auto& b : repository::ListQuestionBanks(store, f)) take(std::move(b));
  }
  if (o.max_question_banks > 0 && static_cast<size_t>(o.max_question_banks) < out.size()) {
    out.resize(static_cast<size_t>(o.max_question_banks));
  }
  return out;
}

// A file written whole, replacing one of that name.
void WriteWhole(const fs::path& path, const std::string& data) {
  // Stream errors are sticky, so the single test after close covers a failed open, a failed write
  // and a failed last flush. Testing before close would miss data still in the buffer.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
  f.close();
  if (!f) throw std::runtime_error("write " + path.string() + ": failed");
}

}  // namespace

// The document is serialised before WriteWhole opens the file, so if dump throws, an existing file
// of that name keeps its content.
void WriteJSONFile(const fs::path& path, const ojson& doc) { WriteWhole(path, doc.dump(2)); }

// Selection errors surface while planning, before the first step runs. A step that throws ends the
// run: later steps are skipped, and files already finished stay in the folder.
ExportResult Service::Export(ExportOptions o, const Progress& progress) {
  const fs::path root(o.output_dir);
  fs::create_directories(root);
  // Must come before both selections, as they compare o.subject with stored subjects by plain
  // equality.
  o.subject = subjects::NormalizeSubjectFilter(o.subject);
  const bool narrowed = o.Narrowed();
  std::vector<Experiment> chosen;
  // A narrowed export loads experiments even if they are not exported themselves, since the other
  // kinds are filtered by them.
  if (o.include_experiments || narrowed) chosen = SelectExperiments(store_, o);

  ojson m = {
      {"format", kPackFormat}, {"format_version", kPackFormatVersion}, {"exported_at", NowISO()}};
  if (!o.site_name.empty()) m["site_name"] = o.site_name;
  if (!o.subject.empty()) m["subject_filter"] = o.subject;
  // Experiment and paper bundles carry equipment links, as the read-me says, so either kind brings
  // the catalogue along. With include_equipment false and include_experiments true this is true,
  // and the manifest's includes block shows this derived value.
  const bool equipment = o.include_equipment || o.include_experiments || o.include_question_banks;
  {
    ojson scope = ojson::object();
    if (!o.experiment_ids.empty()) scope["experiment_ids"] = o.experiment_ids;
    if (const auto k = text::TrimSpace(o.experiment_keyword); !k.empty()) {
      scope["experiment_keyword"] = k;
    }
    if (!o.question_bank_ids.empty()) scope["question_bank_ids"] = o.question_bank_ids;
    if (const auto k = text::TrimSpace(o.question_bank_keyword); !k.empty()) {
      scope["question_bank_keyword"] = k;
    }
    if (o.max_experiments > 0) scope["max_experiments"] = o.max_experiments;
    if (o.max_question_banks > 0) scope["max_question_banks"] = o.max_question_banks;
    if (o.include_linked_question_banks) scope["include_linked_question_banks"] = true;
    if (!scope.empty()) m["export_scope"] = scope;
  }
  m["includes"] = {{"experiments", o.include_experiments},
                   {"question_banks", o.include_question_banks},
                   {"review_templates", o.include_review_templates},
                   {"lesson_plans", o.include_lesson_plans},
                   {"equipment", equipment},
                   {"question_pool", o.include_question_pool},
                   {"question_tags", o.include_question_tags},
                   {"semesters", o.include_semesters},
                   {"exam_bundles", o.include_exam_bundles}};
  std::map<std::string, int64_t> counts;
  ojson lists = {{"experiments", ojson::array()},
                 {"question_banks", ojson::array()},
                 {"review_templates", ojson::array()},
                 {"lesson_plans", ojson::array()}};
  std::map<std::string, ojson> catalogues;  // manifest item key -> reference
  Catalogue cat{store_, minio_, root, counts, catalogues};

  std::vector<ExportStep> steps;
  if (equipment) steps.push_back({"导出器材库", [&] { ExportEquipmentCatalog(cat); }});
  if (o.include_semesters) steps.push_back({"导出学期", [&] { ExportSemestersCatalog(cat); }});
  if (o.include_question_tags) {
    steps.push_back({"导出题目标签", [&] { ExportQuestionTagsCatalog(cat, o.subject); }});
  }
  if (o.include_experiments) {
    fs::create_directories(root / "experiments");
    for (const Experiment& e : chosen) {
      steps.push_back({"导出实验 " + e.name, [&, id = e.id, name = e.name] {
                         const std::string file = SafeFilePart(name, id) + ".zip";
                         const fs::path path = root / "experiments" / file;
                         try {
                           experimentmedia::WriteExportZIP(minio_, store_, id, path);
                         } catch (const std::exception& err) {
                           // Removes a partly written zip. The error_code overload reports a
                           // failed removal without throwing, so the original failure is the one
                           // passed on.
                           std::error_code ec;
                           fs::remove(path, ec);
                           throw std::runtime_error("实验 " + std::to_string(id) + ": " +
                                                    FailureText(err));
                         }
                         lists["experiments"].push_back(Ref("experiments/" + file, name, id));
                       }});
    }
  }
  if (o.include_question_pool) {
    steps.push_back({"导出试题库", [&] { ExportQuestionPoolCatalog(cat, o.subject); }});
  }
  if (o.include_question_banks) {
    fs::create_directories(root / "question-banks");
    for (const auto& b : SelectPapers(store_, o, chosen)) {
      // The vector from SelectPapers is a temporary that is gone after the loop, while the step
      // runs later, so id and name are copied into the closure. What it holds by reference are
      // members and locals that outlive the run loop.
      steps.push_back(
          {"导出试卷 " + b.name, [&, id = b.id, name = b.name] {
             const std::string file = SafeFilePart(name, id) + ".zip";
             const fs::path path = root / "question-banks" / file;
             try {
               // Stack unwinding destroys out before the catch block removes the path. Close is
               // called inside the try so that an error it throws is handled like a failed write.
               OutFile out(path);
               questionbankmedia::WriteExportZIP(
                   minio_, store_, id, [&out](std::string_view chunk) { out.Write(chunk); });
               out.Close();
             } catch (const std::exception& err) {
               std::error_code ec;
               fs::remove(path, ec);
               throw std::runtime_error("试卷库 " + std::to_string(id) + ": " + FailureText(err));
             }
             lists["question_banks"].push_back(Ref("question-banks/" + file, name, id));
           }});
    }
  }
  std::set<int64_t> chosen_ids;
  std::set<std::string> chosen_names;
  for (const Experiment& e : chosen) {
    chosen_ids.insert(e.id);
    // Blank names must stay out: the lesson plan test below looks up experiment_name without
    // checking that it is filled, so an empty entry here would link plans that name no experiment.
    if (!e.name.empty()) chosen_names.insert(e.name);
  }
  // chosen is also filled in a full export that includes experiments, so narrowed must be tested
  // too. Without it, a full pack would lose the templates and plans tied to no experiment.
  const bool filter_by_experiments = narrowed && !chosen.empty();
  if (o.include_review_templates) {
    fs::create_directories(root / "review-templates");
    for (const auto& t : repository::ListReviewTemplates(store_, "", std::nullopt)) {
      if (filter_by_experiments &&
          !((t.experiment_id && chosen_ids.contains(*t.experiment_id)) ||
            (!t.experiment_name.empty() && chosen_names.contains(t.experiment_name)))) {
        continue;
      }
      steps.push_back({"导出点评模板 " + t.name, [&, t] {
                         const std::string file = SafeFilePart(t.name, t.id) + ".json";
                         WriteJSONFile(root / "review-templates" / file,
                                       ojson{{"body", t.body},
                                             {"category", t.category},
                                             {"experiment_name", t.experiment_name},
                                             {"name", t.name},
                                             {"sort_order", t.sort_order},
                                             {"title", t.title}});
                         lists["review_templates"].push_back(
                             Ref("review-templates/" + file, t.name, t.id));
                       }});
    }
  }
  if (o.include_lesson_plans) {
    fs::create_directories(root / "lesson-plans");
    repository::LessonPlanFilter f;
    f.subject = o.subject;
    for (const auto& p : repository::ListLessonPlans(store_, f)) {
      if (filter_by_experiments) {
        bool linked = (p.experiment_id && chosen_ids.contains(*p.experiment_id)) ||
                      chosen_names.contains(p.experiment_name);
        for (int64_t id : p.experiment_ids) linked = linked || chosen_ids.contains(id);
        for (const auto& n : p.experiment_names) linked = linked || chosen_names.contains(n);
        if (!linked) continue;
      }
      steps.push_back(
          {"导出教案 " + p.name, [&, p] {
             // base names both the JSON document and the media folder beside it. When files_dir is
             // blank the importer repeats this SafeFilePart call with the name and source_id, so
             // the two calls must stay alike.
             const std::string base = SafeFilePart(p.name, p.id);
             const std::string sections = PrepareLessonPlanSectionsForExport(
                 cat, p.name, p.sections_json, root / "lesson-plans" / base);
             // No linked names gives null, which the importer treats as no links because it reads
             // arrays alone. Parsing the sections stores them as nested JSON, which the importer
             // dumps back to text; sections that don't parse end the export here.
             ojson doc = {{"experiment_names",
                           p.experiment_names.empty() ? ojson(nullptr) : ojson(p.experiment_names)},
                          {"files_dir", base},
                          {"grade_level", p.grade_level},
                          {"name", p.name},
                          {"sections_json", ojson::parse(sections)},
                          {"subject", p.subject},
                          {"summary", p.summary}};
             WriteJSONFile(root / "lesson-plans" / (base + ".json"), doc);
             lists["lesson_plans"].push_back(Ref("lesson-plans/" + base + ".json", p.name, p.id));
           }});
    }
  }
  if (o.include_exam_bundles) {
    steps.push_back({"导出考试包", [&] { ExportExamBundlesCatalog(cat); }});
  }

  const auto n = static_cast<int64_t>(steps.size());
  if (progress) progress(0, n, "开始导出");
  for (int64_t i = 0; i < n; ++i) {
    // The first number counts finished steps, so it is sent before step i runs. Three steps report
    // 0, 0, 1, 2 and then 3, the last one after the manifest is written.
    if (progress) progress(i, n, steps[i].label);
    steps[i].run();
  }
  // An empty list still gets a count of 0, while items below leaves its key out; the importer
  // reads a missing list as empty.
  for (const char* k : {"experiments", "question_banks", "review_templates", "lesson_plans"}) {
    counts[k] = static_cast<int64_t>(lists[k].size());
  }
  m["counts"] = ojson::object();
  for (const auto& [k, v] : counts) m["counts"][k] = v;
  ojson items = ojson::object();
  for (const char* k : {"experiments", "question_banks", "review_templates", "lesson_plans"}) {
    if (!lists[k].empty()) items[k] = lists[k];
  }
  for (const char* k :
       {"equipment", "question_pool", "question_tags", "semesters", "exam_bundles"}) {
    if (catalogues.contains(k)) items[k] = catalogues[k];
  }
  m["items"] = items;
  WriteJSONFile(root / "manifest.json", m);
  try {
    std::string readme;
    for (const char* line : kReadme) readme += std::string(line) + "\n";
    WriteWhole(root / "README.txt", readme);
  } catch (const std::exception& e) {
    log::Warn("content pack read-me not written", {{"error", std::string(e.what())}});
    // the read-me is a courtesy; the pack is complete without it
  }
  if (progress) progress(n, n, "导出完成");
  return {o.output_dir, m};
}

}  // namespace orvella::contentpack
