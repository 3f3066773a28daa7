// A table of the test's database moved out of the way for a while: every statement on it fails
// until the guard goes, so a test sees what a route answers when its store fails.
//
//   {
//     TableAway away(Db(), "session_interactions");
//     EXPECT_EQ(Err(Post(...)), "award failed");
//   }  // the table is back
#pragma once

#include <string>

#include "platform/pg/pg.h"

namespace orvella::testing {

class TableAway {
 public:
  // Renames `table` to `table` + "_away".
  TableAway(pg::Pool& db, std::string table);
  // Renames it back.
  ~TableAway();
  TableAway(const TableAway&) = delete;
  TableAway& operator=(const TableAway&) = delete;

 private:
  pg::Pool& db_;
  std::string table_;
};

}  // namespace orvella::testing
