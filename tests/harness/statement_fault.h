// A table whose statements fail while the holder lives, for tests of what a route answers when
// the database refuses a step: writes fail through a statement trigger that raises, reads fail
// because the table is renamed away. The table is put back when the holder goes. Only for a
// suite's own database (ServerSuite::Db()), whose tests run one after another.
//
//   {
//     StatementFault broken(Db(), "file_dispatch_tasks", StatementFault::kWrites);
//     EXPECT_EQ(Post(...).status, 500);
//   }
#pragma once

#include <string>

#include "platform/pg/pg.h"

namespace orvella::testing {

class StatementFault {
 public:
  enum Kind { kWrites, kReads };
  // `table` is a fixed table name of the schema (it is written into the statements).
  StatementFault(pg::Pool& db, std::string table, Kind kind);
  ~StatementFault();
  StatementFault(const StatementFault&) = delete;
  StatementFault& operator=(const StatementFault&) = delete;

 private:
  pg::Pool& db_;
  std::string table_;
  Kind kind_;
};

}  // namespace orvella::testing
