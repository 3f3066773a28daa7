// The reply forms of the exam plan's records that several exam features show: room groups, slots,
// a task's papers and its dispatch, keys in the records' order.
#pragma once

#include <vector>

#include "platform/web/web.h"

namespace orvella::repository {
struct ExamGroup;
struct ExamSlot;
struct ExamTaskPaper;
struct ExamTaskDispatch;
struct ExamTaskDispatchSummary;
}  // namespace orvella::repository

namespace orvella::examkit {

web::ojson ToJSON(const repository::ExamGroup& g);
web::ojson ToJSON(const repository::ExamSlot& s);
web::ojson ToJSON(const repository::ExamTaskPaper& p);
web::ojson ToJSON(const repository::ExamTaskDispatch& d);
web::ojson ToJSON(const repository::ExamTaskDispatchSummary& s);

// The forms of records, in order.
template <class T>
web::ojson Items(const std::vector<T>& v) {
  web::ojson a = web::ojson::array();
  for (const T& x : v) a.push_back(ToJSON(x));
  return a;
}

}  // namespace orvella::examkit
