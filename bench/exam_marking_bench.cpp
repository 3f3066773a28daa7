// The work of an exam analytics view and nothing else: every sheet of a task parsed and marked
// once, with a count per question (answered, right) and per option chosen. The rows come from the
// file BENCH_MARKING_ROWS (JSON lines that bench/exam_analytics.py writes from the database it
// seeded: {"paper": id, "items": [{"id", "title", "body_json", "scoring_points"}]} per paper,
// then {"paper": id, "answers": text, "delivered": text} per submitted sheet). The papers are
// prepared before the clock starts, as a view prepares them once.
//
//   BENCH_MARKING_ROWS=rows.jsonl build/exam_marking_bench --benchmark_format=json
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/exampaper/marking_plans.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "pkg/examanswer/marking.h"

namespace {

using orvella::examanswer::MarkingPlan;
using orvella::examanswer::SheetAnswers;
using orvella::examanswer::SheetMarks;

struct Sheet {
  int64_t paper = 0;
  std::string answers;
  std::string delivered;
};

struct Rows {
  std::map<int64_t, std::vector<orvella::repository::QuestionBankItem>> papers;
  std::vector<Sheet> sheets;
};

const Rows& Load() {
  static const Rows rows = [] {
    const char* path = std::getenv("BENCH_MARKING_ROWS");
    if (path == nullptr) throw std::runtime_error("BENCH_MARKING_ROWS names no file");
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    Rows r;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      const nlohmann::json j = nlohmann::json::parse(line);
      const int64_t paper = j.at("paper").get<int64_t>();
      if (j.contains("items")) {
        auto& items = r.papers[paper];
        for (const auto& i : j.at("items")) {
          orvella::repository::QuestionBankItem it;
          it.id = i.at("id").get<int64_t>();
          it.bank_id = paper;
          it.title = i.at("title").get<std::string>();
          it.body_json = i.at("body_json").get<std::string>();
          it.scoring_points = i.at("scoring_points").get<std::string>();
          items.push_back(std::move(it));
        }
      } else {
        r.sheets.push_back({paper, j.at("answers").get<std::string>(),
                            j.at("delivered").get<std::string>()});
      }
    }
    return r;
  }();
  return rows;
}

// Per question: answered and right; per option key of a choice: how often it was chosen.
struct Counts {
  std::vector<int> answered, right;
  std::vector<std::unordered_map<std::string, int>> options;
};

void MarkOnce(benchmark::State& state) {
  const Rows& rows = Load();
  std::map<int64_t, std::unique_ptr<orvella::exampaper::PaperPlans>> plans;
  for (const auto& [id, items] : rows.papers) {
    plans.emplace(id, std::make_unique<orvella::exampaper::PaperPlans>(items));
  }
  SheetAnswers sheet;
  SheetMarks marks;
  int64_t marked = 0;
  for (auto _ : state) {
    std::map<const MarkingPlan*, Counts> counts;
    for (const Sheet& s : rows.sheets) {
      auto p = plans.find(s.paper);
      if (p == plans.end()) continue;
      const MarkingPlan& plan = p->second->ForSheet(s.delivered);
      sheet.Read(s.answers);
      plan.MarkSheet(sheet, marks);
      Counts& c = counts[&plan];
      const size_t n = plan.questions().size();
      if (c.answered.empty()) {
        c.answered.assign(n, 0);
        c.right.assign(n, 0);
        c.options.resize(n);
      }
      for (size_t i = 0; i < n; ++i) {
        ++c.answered[i];
        if (marks.marks[i].correct) ++c.right[i];
        if (marks.values[i] != nullptr && plan.questions()[i].type != "fill_blank") {
          const std::string_view norm = marks.values[i]->Norm();
          auto& options = c.options[i];
          auto o = options.find(std::string(norm));
          if (o == options.end()) o = options.emplace(std::string(norm), 0).first;
          ++o->second;
        }
      }
      marked += marks.total_objective;
    }
    benchmark::DoNotOptimize(counts);
  }
  state.counters["sheets"] = static_cast<double>(rows.sheets.size());
  benchmark::DoNotOptimize(marked);
}

BENCHMARK(MarkOnce)->Unit(benchmark::kMillisecond);

}  // namespace
