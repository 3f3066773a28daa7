// The read-only run of SQL written by the language model. The text must have been checked first
// (the question service's validator). Each run has a connection of its own, outside the server's
// pool, that logs in as the role orvella_nl_reader (SELECT on the "nl_" views and nothing else,
// no membership of any other role), so no statement inside it can act as anyone else, and whose
// session has ended by the time the run returns, so nothing the statement leaves in it (settings,
// session locks) outlives it. The run reads through a cursor, one row a time, in a read-only
// transaction whose statement time-out bounds the whole run, at most the row cap and at most
// kModelSQLMaxBytes of row text. Runs at once are bounded per server and per user.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"

namespace orvella::repository {

inline constexpr char kModelSQLRole[] = "orvella_nl_reader";
// The row text one run reads at most: the values' text as the database sends it.
inline constexpr size_t kModelSQLMaxBytes = size_t{8} << 20;

struct ModelSQLTable {
  std::vector<std::string> columns;  // names or aliases as the database reports them
  std::vector<std::vector<nlohmann::ordered_json>> rows;  // values by their column's type
  // Reading stopped because the next row would have gone past the run's row text bound.
  bool truncated = false;
};

// A run refused because the server's runs at once are all under way or the user has one:
// answered 429 "too many queries".
class ModelSQLBusy : public Refusal {
 public:
  ModelSQLBusy() : Refusal(kConflict, "too many queries") {}
};

// The reader's connection could not be opened (a missing role, a wrong password, the database
// unreachable): what() is the driver's message, for the log only.
class ModelSQLUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reader login's connection string: the server's own (host, port, database, TLS) with the
// reader role as user and `password` as its password (none when empty: trust or peer
// authentication, a password file). Throws std::runtime_error for a malformed string.
std::string ModelSQLConnInfo(const std::string& server_conn, const std::string& password);

class ModelSQLReader {
 public:
  struct Options {
    std::string server_conn;  // the server's connection string (postgres.url)
    std::string password;     // the reader's password (nl_query.reader_password)
    int max_runs = 1;         // runs at once on this server (at least 1)
    std::chrono::milliseconds connect_timeout{5000};
  };
  struct Run {
    int64_t user_id = 0;  // one run at a time per user
    int timeout_ms = 0;   // not above 0: 10000
    int max_rows = 0;     // at least 1
    size_t max_bytes = kModelSQLMaxBytes;
  };

  // Throws std::runtime_error for a malformed connection string; connects nothing.
  explicit ModelSQLReader(const Options& options);
  ModelSQLReader(const ModelSQLReader&) = delete;
  ModelSQLReader& operator=(const ModelSQLReader&) = delete;

  // At most `max_rows` rows of `sql`, and no row past `max_bytes` of row text. Throws
  // ModelSQLBusy before anything runs, ModelSQLUnavailable when the connection cannot be opened
  // within the connect time-out, or the database's error as it comes (pg::SqlError: a refused
  // read, the time-out's cancellation).
  ModelSQLTable Execute(std::string_view sql, const Run& run) const;

 private:
  class Slot;

  std::string conn_info_;  // holds the reader's password: never logged
  int max_runs_;
  std::chrono::milliseconds connect_timeout_;
  mutable std::mutex mu_;
  mutable int running_ = 0;          // under mu_
  mutable std::set<int64_t> users_;  // under mu_: the users with a run under way
};

}  // namespace orvella::repository
