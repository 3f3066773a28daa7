// An exam seat set up for answer-card recognition: a running exam in a room of one seat "01" with
// its terminal, the exam task (recognition on) whose slot holds the session, and the session's
// paper, a draft bank with recognition on, the layout {"layout_id":" L1 "} and one item whose
// card questions are:
//   q1 single choice, options o1, o2 and one without an ID, standard answer o2;
//   q2 single choice, options o1 and o2, standard answer o1;
//   q3 single choice, options o1 and o2, standard answer o2;
//   q4 essay, no options.
#pragma once

#include <cstdint>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::testing {

struct AnswerCardSeat {
  int64_t task = 0;
  int64_t slot = 0;
  int64_t session = 0;
  int64_t seat = 0;
  std::string device_id;
  int64_t bank = 0;
  int64_t item = 0;
  // "<item>:<question>", the answer key of a card question of the item.
  std::string Key(const std::string& question) const {
    return std::to_string(item) + ":" + question;
  }
};

AnswerCardSeat SeedAnswerCardSeat(repository::Store& store, const std::string& prefix);

}  // namespace orvella::testing
