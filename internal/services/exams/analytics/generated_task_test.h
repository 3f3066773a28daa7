// Generated exam tasks for the tests of the reports over a task's sheets: three papers of
// generated items (pkg/examanswer/generated_test.h), tags and measured difficulty, and sheets of
// every stored shape with candidates, home schools, classes, scores and items delivered to some
// seats (shuffled, extended, changed, unreadable); a few sheets without a paper or with one that
// could not be read (ID 77).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/services/exams/analytics/tally.h"
#include "pkg/examanswer/generated_test.h"

namespace orvella::examanalytics::testgen {

using namespace examanswer::testgen;
using repository::ExamAnalyticsAnswer;
using repository::QuestionBank;
using repository::QuestionBankItem;

inline QuestionBankItem BankItem(const GenItem& g) {
  QuestionBankItem it;
  it.id = g.item.id;
  it.bank_id = g.item.bank_id;
  it.title = g.item.title;
  it.body_json = g.item.body_json;
  it.scoring_points = g.item.scoring_points;
  return it;
}

struct GenPaper {
  QuestionBank bank;
  std::vector<GenItem> items;
};

inline std::string DeliveredJSON(const std::vector<QuestionBankItem>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& it : items) {
    list.push_back({{"id", it.id},
                    {"bank_id", it.bank_id},
                    {"title", it.title},
                    {"body_json", nlohmann::json::parse(it.body_json)},
                    {"scoring_points", nlohmann::json::parse(it.scoring_points)}});
  }
  return list.dump();
}

struct GenTask {
  TallyInputs in;
  std::vector<ExamAnalyticsAnswer> sheets;
};

inline GenTask Generate(uint64_t seed, int sheet_count) {
  Dice d(seed);
  GenTask t;
  std::vector<GenPaper> papers;
  int64_t next_item = 100;
  for (int p = 0; p < 3; ++p) {
    GenPaper gp;
    gp.bank.id = 10 + p;
    gp.bank.name = "卷" + std::to_string(p);
    gp.bank.paper_no = "P" + std::to_string(p);
    gp.bank.subject = "physics";
    const int n = 4 + d.Below(5);
    for (int i = 0; i < n; ++i) {
      GenItem g = MakeGenItem(d, next_item++);
      g.item.bank_id = gp.bank.id;
      gp.bank.items.push_back(BankItem(g));
      gp.items.push_back(std::move(g));
    }
    TallyPaper tp{gp.bank, {}};
    for (const GenItem& g : gp.items) {
      for (const Card& c : g.cards) {
        if (d.Chance(40)) {
          repository::QuestionDifficultyStat s;
          s.card_question_id = c.id;
          s.answered_count = d.Below(40);
          if (d.Chance(60)) s.difficulty_auto = 0.25 * (1 + d.Below(3));
          tp.difficulty[c.id] = s;
        }
        if (d.Chance(50)) {
          repository::QuestionTag tag;
          tag.id = 1 + d.Below(3);
          tag.name = tag.id == 3 ? "" : "标签" + std::to_string(tag.id);
          auto& list = t.in.tags[gp.bank.id][c.id];
          list.push_back(tag);
          if (d.Chance(20)) list.push_back(tag);  // a repeated link
        }
      }
    }
    t.in.papers.emplace(gp.bank.id, std::move(tp));
    papers.push_back(std::move(gp));
  }
  static const std::vector<std::string> kSchools = {"一中", " 一中", "二中", "", "\t", "实验中学"};
  static const std::vector<std::string> kClasses = {"1班", "2班", ""};
  for (int s = 0; s < sheet_count; ++s) {
    ExamAnalyticsAnswer a;
    a.session_id = 1 + s % 2;
    a.seat_id = s + 1;
    a.seat_no = std::to_string(s + 1);
    a.device_id = "dev-" + std::to_string(s);
    a.home_school_name = d.Pick(kSchools);
    a.class_name = d.Pick(kClasses);
    a.student_no = d.Chance(90) ? "S" + std::to_string(s % 37) : "";
    a.student_name = "考生" + std::to_string(s);
    if (d.Chance(80)) a.score = d.Below(110) - 5;
    a.delivered_items_json = "null";
    const int which = d.Below(20);
    if (which == 0) {
      a.answers_json = "{\"answers\": {}, \"version\": 1}";  // no paper
    } else if (which == 1) {
      a.question_bank_id = 77;  // a paper that could not be read
      a.answers_json = "{\"answers\": {\"1:q1\": \"A\"}, \"version\": 1}";
    } else {
      const GenPaper& p = papers[static_cast<size_t>(d.Below(3))];
      a.question_bank_id = p.bank.id;
      std::vector<GenItem> items = p.items;
      const int delivery = d.Below(10);
      if (delivery == 1) {
        // the paper's items in another order
        std::reverse(items.begin(), items.end());
      } else if (delivery == 2) {
        // one more item than the paper has
        GenItem extra = MakeGenItem(d, 900 + d.Below(3));
        extra.item.bank_id = p.bank.id;
        items.push_back(extra);
      } else if (delivery == 3 && !items.empty()) {
        // an item as it was when delivered: other card questions
        GenItem changed = MakeGenItem(d, items[0].item.id);
        items[0] = changed;
      }
      if (delivery >= 1 && delivery <= 3) {
        std::vector<QuestionBankItem> list;
        for (const GenItem& g : items) list.push_back(BankItem(g));
        a.delivered_items_json = DeliveredJSON(list);
      } else if (delivery == 4) {
        a.delivered_items_json = "[{\"id\": \"x\"}]";  // unreadable: the paper's items
      } else if (delivery == 5) {
        a.delivered_items_json = "[]";
      }
      a.answers_json = AnswersText(d, items);
    }
    t.sheets.push_back(std::move(a));
  }
  return t;
}

}  // namespace orvella::examanalytics::testgen
