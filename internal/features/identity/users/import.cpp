// Creating many staff accounts at once from a CSV file, and the sample file for it.
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/features/identity/users/handler.h"
#include "internal/repository/identity/rbac.h"
#include "internal/repository/identity/users.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/csv/csv.h"
#include "platform/web/multipart.h"

namespace orvella::features::identity::users {
namespace {

constexpr size_t kMaxListedErrors = 50;
constexpr const char* kTemplateName = "users_import_template.csv";

// The file of the request: the multipart part "file", else the raw body. Throws ImportError.
std::string ReadImportCSV(const web::Request& req) {
  try {
    return web::ImportFileOrBody(req.Header("Content-Type"), req.body);
  } catch (const web::MultipartError& e) {
    throw ImportError(e.what());
  }
}

bool IsBlankRow(const csv::Row& row) {
  return row.empty() || (row.size() == 1 && text::TrimSpace(row[0]).empty());
}

// The checks of one row before anything is written; the row's error text on failure.
std::optional<std::string> CheckRow(const CsvUserRow& row) {
  if (auto problem = ValidateUsernameForRole(row.username, row.role)) return problem;
  if (row.password.size() < 6) return "password must be at least 6 characters";
  if (row.password.size() > kMaxPasswordBytes) return "password must be at most 72 bytes";
  if (!IsValidRole(row.role)) return "invalid role";
  EmailResult email = NormalizeEmail(row.email);
  if (email.error) return email.error;
  return std::nullopt;
}

// The password hashes of the rows that passed their checks, computed side by side (hashing is
// the slow part of an import). The rows' checks leave no password the hash refuses, so a failed
// hash is a failure of the import: the first one is thrown once every thread has stopped.
std::vector<std::string> HashRows(const std::vector<CsvUserRow>& rows,
                                  const std::vector<std::optional<std::string>>& problems) {
  std::vector<std::string> out(rows.size());
  std::vector<std::exception_ptr> failures(rows.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < rows.size(); i = next.fetch_add(1)) {
      if (problems[i]) continue;
      try {
        out[i] = crypto::HashPassword(rows[i].password);
      } catch (...) {
        failures[i] = std::current_exception();  // carried out of the thread, thrown below
      }
    }
  };
  const unsigned n =
      std::max(1u, std::min<unsigned>(crypto::HashSlots(), static_cast<unsigned>(rows.size())));
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  for (const std::exception_ptr& f : failures) {
    if (f) std::rethrow_exception(f);
  }
  return out;
}

// Creates the account of one checked row; the row's error text on failure.
std::optional<std::string> ImportOneRow(repository::Store& store, const CsvUserRow& row,
                                        const std::string& hash) {
  const std::string subject = row.role == "teacher" ? row.subject : std::string();
  EmailResult email = NormalizeEmail(row.email);
  repository::User user;
  try {
    user = repository::CreateUser(store, row.username, hash, row.display_name, row.role, subject,
                                  email.email, 0, 0);
  } catch (const repository::UsernameExists& e) {
    return std::string(e.what());
  } catch (const repository::OrgReferenceNotFound& e) {
    return std::string(e.what());
  }
  // Like an account created one by one, the new account holds its role's system group at once.
  repository::SyncUserPrimaryRoleGroupFromLegacyRole(store, user.id, row.role);
  return std::nullopt;
}

}  // namespace

bool IsHeaderRow(const std::vector<std::string>& row) {
  static constexpr std::array<std::string_view, 6> kFirstColumn = {"username", "用户名", "user",
                                                                   "手机号",   "phone",  "mobile"};
  if (row.empty()) return false;
  const std::string first = text::ToLower(text::TrimSpace(row[0]));
  for (std::string_view name : kFirstColumn) {
    if (first == name) return true;
  }
  return false;
}

std::vector<CsvUserRow> ParseUserCSV(std::string_view data) {
  if (!text::ValidUTF8(data)) throw ImportError("csv must be utf-8");
  std::vector<csv::NumberedRow> rows;
  try {
    rows = csv::ReadAllNumbered(data, {.trim_leading_space = true});
  } catch (const csv::ParseError& e) {
    throw ImportError(e.what());
  }
  std::vector<CsvUserRow> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const csv::Row& row = rows[i].fields;
    if (i == 0 && IsHeaderRow(row)) continue;
    if (IsBlankRow(row)) continue;
    auto field = [&row](size_t n) {
      return n < row.size() ? text::TrimSpace(row[n]) : std::string();
    };
    CsvUserRow r{
        field(0), field(1), field(2), field(3), field(4), field(5), static_cast<int>(rows[i].line)};
    if (r.display_name.empty()) r.display_name = r.username;
    out.push_back(std::move(r));
  }
  if (out.empty()) throw ImportError("no data rows");
  if (out.size() > kMaxImportRows) {
    throw ImportError("too many rows: at most " + std::to_string(kMaxImportRows));
  }
  return out;
}

std::string ImportTemplateCSV() {
  csv::Writer w;
  w.WriteRow({"username", "password", "display_name", "role", "subject", "email"});
  w.WriteRow({"13800138001", "Teacher01", "张老师", "teacher", "chemistry", "zhang@example.com"});
  w.WriteRow({"13900139002", "Teacher02", "李老师", "teacher", "physics", "li@example.com"});
  return w.Take();
}

void Handler::ImportCSV(web::Context& c) const {
  std::vector<CsvUserRow> rows;
  try {
    rows = ParseUserCSV(ReadImportCSV(c.req()));
  } catch (const ImportError& e) {
    return c.Error(400, e.what());
  }

  int imported = 0;
  int failed = 0;
  web::ojson errors = web::ojson::array();
  std::vector<std::optional<std::string>> problems;
  for (const CsvUserRow& row : rows) problems.push_back(CheckRow(row));
  const std::vector<std::string> hashed = HashRows(rows, problems);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::optional<std::string> error = problems[i];
    if (!error) error = ImportOneRow(store, rows[i], hashed[i]);
    if (!error) {
      ++imported;
      continue;
    }
    ++failed;
    if (errors.size() < kMaxListedErrors) {
      web::ojson e;
      e["line"] = rows[i].line;
      if (!rows[i].username.empty()) e["username"] = rows[i].username;
      e["error"] = *error;
      errors.push_back(std::move(e));
    }
  }
  web::ojson out;
  out["imported"] = imported;
  out["failed"] = failed;
  if (!errors.empty()) out["errors"] = std::move(errors);
  c.JSON(imported > 0 || failed == 0 ? 200 : 400, out);
}

void Handler::ImportTemplate(web::Context& c) const {
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(kTemplateName));
  c.Data(200, std::string(csv::kContentType), ImportTemplateCSV());
}

}  // namespace orvella::features::identity::users
