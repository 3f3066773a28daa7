/*
 * Runs a list of statements in one transaction, each under its own savepoint, so that a tolerated
 * failure undoes that statement alone. After an error PostgreSQL refuses further commands until a
 * rollback, so RunTolerant rolls back first and only then decides whether to pass over the failure
 * or throw. The failure is kept as an exception_ptr meanwhile, to be read for its text, classified
 * and, if fatal, nested in the error thrown.
 */
#include "internal/repository/core/savepoints.h"

#include <atomic>
#include <exception>
#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

std::atomic<uint64_t> savepoint_counter{0};

// Throws std::runtime_error(text) with `cause` nested in it.
[[noreturn]] void ThrowWithCause(const std::exception_ptr& cause, const std::string& text) {
  // std::throw_with_nested nests the exception being handled at that moment, so the stored cause
  // must be rethrown and caught first.
  try {
    std::rethrow_exception(cause);
  } catch (...) {
    std::throw_with_nested(std::runtime_error(text));
  }
}

std::string CauseText(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return pg::ErrorMessage(e);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

uint64_t NextSavepointNumber() { return ++savepoint_counter; }

TolerantStatement SubjectStatement(std::string label, std::string every, std::string of_subject,
                                   const std::string& subject, bool tolerate_any_failure) {
  TolerantStatement st{.label = std::move(label), .tolerate_any_failure = tolerate_any_failure};
  // An empty subject selects the statement over every row, so a caller that means a single subject
  // must make sure it is not empty.
  if (subject.empty()) {
    st.sql = std::move(every);
  } else {
    st.sql = std::move(of_subject);
    st.args = {subject};
  }
  return st;
}

int RunTolerant(pg::SavepointTx& tx, const std::vector<TolerantStatement>& statements,
                const TolerantOptions& options) {
  int passed_over = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    const TolerantStatement& st = statements[i];
    const std::string& label = st.label.empty() ? st.sql : st.label;
    // Positions start again at 0 in each call, so two calls with the same prefix reuse names; the
    // counter gives each savepoint a number of its own.
    const uint64_t n = options.use_counter ? NextSavepointNumber() : i;
    const std::string name = options.prefix + "_" + std::to_string(n);

    tx.exec("SAVEPOINT " + name);  // its failure propagates unchanged
    std::exception_ptr failure;
    pg::Result result;
    try {
      if (st.args.empty()) {
        result = tx.exec(st.sql);
      } else {
        pg::Args args;
        for (const std::string& a : st.args) args.Add(a);
        result = pg::Exec(tx, st.sql, args);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      // Stands outside the try, so a failing release is not taken for a failure of the statement
      // and cannot be tolerated.
      tx.exec("RELEASE SAVEPOINT " + name);
      if (options.results) options.results->push_back(std::move(result));
      continue;
    }

    const std::string cause = CauseText(failure);
    try {
      tx.exec("ROLLBACK TO SAVEPOINT " + name);
    } catch (const std::exception& rollback) {
      const std::string rb = pg::ErrorMessage(rollback);
      ThrowWithCause(failure, options.rollback_failed
                                  ? options.rollback_failed(label, rb, cause)
                                  : label + " rollback: " + rb + " (original: " + cause + ")");
    }

    bool missing = false;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      // The statement's own flag is enough whatever the error; otherwise its kind decides.
      missing = st.tolerate_any_failure || IsUndefinedTable(e) ||
                (options.tolerate_missing_column && IsUndefinedColumn(e));
    } catch (...) {
      // not a standard error, so no missing table: thrown below with its cause
      missing = st.tolerate_any_failure;
    }
    if (missing) {
      try {
        tx.exec("RELEASE SAVEPOINT " + name);
      } catch (const std::exception& e) {
        SkipStep("release savepoint", e, {{"savepoint", name}});
        // Rolled back to already: the savepoint only stays open until the transaction ends, and
        // a broken transaction fails its next statement or its commit anyway.
      }
      ++passed_over;
      // The empty entry keeps the results in step with the list: if the second of three statements
      // is passed over, the third still lands third.
      if (options.results) options.results->emplace_back();
      continue;
    }
    // Only the failed statement has been undone here; the work of earlier ones stays in the
    // transaction for the caller to commit or roll back.
    ThrowWithCause(failure, options.failed ? options.failed(label, cause) : label + ": " + cause);
  }
  return passed_over;
}

}  // namespace orvella::repository
