// The work of an exam analytics view and nothing else: every sheet of a task parsed and marked
// once, with a count per question (answered, right) and per option chosen. The rows come from the
// file BENCH_MARKING_ROWS (JSON lines that bench/exam_analytics.py writes from the database it
// seeded: {"paper": id, "items": [{"id", "title", "body_json", "scoring_points"}]} per paper,
// then {"paper": id, "answers": text, "delivered": text} per submitted sheet). The papers are
// prepared before the clock starts, as a view prepares them once.
//
// Beside it, ParseWith/<parser>: the same sheets' answers parsed and walked by nlohmann, simdjson
// and RapidJSON (when its headers are installed), the measurement the marking's parser was
// chosen by.
//
//   BENCH_MARKING_ROWS=rows.jsonl build/exam_marking_bench --benchmark_format=json
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>
#if __has_include(<rapidjson/document.h>)
#include <rapidjson/document.h>
#endif
// What simdjson's CMake target defines for its users; the library was built with it.
#ifndef SIMDJSON_THREADS_ENABLED
#define SIMDJSON_THREADS_ENABLED 1
#endif
#include <simdjson.h>

#include "internal/services/exams/paper/marking_plans.h"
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

// The parsers the marking could read the stored answers with, over the same sheets: each sheet
// parsed and its answers object (the envelope's "answers", else the whole object) walked, every
// key and text value looked at; nothing marked. ParseWith/simdjson is what SheetAnswers does
// (the text copied into a padded buffer, parsed into a reused DOM).
struct Walked {
  size_t keys = 0, texts = 0;
};

void ParseNlohmann(benchmark::State& state) {
  const Rows& rows = Load();
  Walked w;
  for (auto _ : state) {
    for (const Sheet& s : rows.sheets) {
      const nlohmann::json j = nlohmann::json::parse(s.answers, nullptr, false);
      if (!j.is_object()) continue;
      const auto a = j.find("answers");
      const nlohmann::json& o = a != j.end() && a->is_object() ? *a : j;
      for (const auto& [k, v] : o.items()) {
        w.keys += k.size();
        if (v.is_string()) w.texts += v.get_ref<const std::string&>().size();
      }
    }
  }
  benchmark::DoNotOptimize(w);
}
BENCHMARK(ParseNlohmann)->Name("ParseWith/nlohmann")->Unit(benchmark::kMillisecond);

void ParseSimdjson(benchmark::State& state) {
  const Rows& rows = Load();
  simdjson::dom::parser parser;
  std::string buffer;
  Walked w;
  for (auto _ : state) {
    for (const Sheet& s : rows.sheets) {
      buffer.reserve(s.answers.size() + simdjson::SIMDJSON_PADDING);
      buffer.assign(s.answers);
      simdjson::dom::element root;
      if (parser.parse(buffer.data(), buffer.size(), false).get(root) != simdjson::SUCCESS) continue;
      simdjson::dom::object top;
      if (root.get_object().get(top) != simdjson::SUCCESS) continue;
      simdjson::dom::object o = top;
      simdjson::dom::object inner;
      if (top["answers"].get_object().get(inner) == simdjson::SUCCESS) o = inner;
      for (simdjson::dom::key_value_pair f : o) {
        w.keys += f.key.size();
        std::string_view t;
        if (f.value.get_string().get(t) == simdjson::SUCCESS) w.texts += t.size();
      }
    }
  }
  benchmark::DoNotOptimize(w);
}
BENCHMARK(ParseSimdjson)->Name("ParseWith/simdjson")->Unit(benchmark::kMillisecond);

#if __has_include(<rapidjson/document.h>)
// RapidJSON's DOM with its default flags (it does not check UTF-8 unless asked: the second
// run asks, as simdjson always does), into a pool allocator reused for every sheet.
template <unsigned kFlags>
void ParseRapidJSON(benchmark::State& state) {
  using Alloc = rapidjson::MemoryPoolAllocator<>;
  using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Alloc>;
  const Rows& rows = Load();
  static char pool[1 << 16];
  Walked w;
  for (auto _ : state) {
    for (const Sheet& s : rows.sheets) {
      Alloc alloc(pool, sizeof pool);
      Document d(&alloc);
      d.Parse<kFlags>(s.answers.data(), s.answers.size());
      if (d.HasParseError() || !d.IsObject()) continue;
      const auto a = d.FindMember("answers");
      const auto& o = a != d.MemberEnd() && a->value.IsObject() ? a->value : d;
      for (auto m = o.MemberBegin(); m != o.MemberEnd(); ++m) {
        w.keys += m->name.GetStringLength();
        if (m->value.IsString()) w.texts += m->value.GetStringLength();
      }
    }
  }
  benchmark::DoNotOptimize(w);
}
BENCHMARK(ParseRapidJSON<rapidjson::kParseDefaultFlags>)
    ->Name("ParseWith/rapidjson")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ParseRapidJSON<rapidjson::kParseValidateEncodingFlag>)
    ->Name("ParseWith/rapidjson_utf8_checked")
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
