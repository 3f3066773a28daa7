// Makes one kind of write to a table fail while it lives, for the tests of what a route answers
// when its statement fails: a row trigger raising "forced failure" before `op` ("INSERT",
// "UPDATE" or "DELETE") on `table` for the rows where `when` holds (a trigger condition over OLD
// and NEW). The trigger and its function go when the object does.
//
//   FailingWrites fail(Db(), "sessions", "UPDATE",
//                      "NEW.exam_extended_minutes IS DISTINCT FROM OLD.exam_extended_minutes");
#pragma once

#include <string>

#include "platform/pg/pg.h"

namespace orvella::testing {

class FailingWrites {
 public:
  FailingWrites(pg::Pool& db, std::string table, std::string op, const std::string& when = "true");
  ~FailingWrites();
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

 private:
  pg::Pool& db_;
  std::string table_;
  std::string name_;
};

}  // namespace orvella::testing
