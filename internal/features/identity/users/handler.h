// The account endpoints (users.cpp, import.cpp) and the rules of account creation and the CSV
// import (rules.cpp, import.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/identity/users/users.h"
#include "internal/repository/identity/user_json.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct User;
}  // namespace orvella::repository

namespace orvella::features::identity::users {

struct Handler : UsersDeps {
  // GET /api/v1/users
  void List(web::Context& c) const;
  // List's look-ahead: sends its statements with the caller's account read.
  void ListAhead(web::Context& c) const;
  // POST /api/v1/users
  void Create(web::Context& c) const;
  // GET /api/v1/users/:id
  void Get(web::Context& c) const;
  // PUT /api/v1/users/:id
  void Update(web::Context& c) const;
  // DELETE /api/v1/users/:id (deactivates)
  void Delete(web::Context& c) const;
  // POST /api/v1/users/:id/reset-password
  void ResetPassword(web::Context& c) const;
  // POST /api/v1/users/:id/activate
  void Activate(web::Context& c) const;
  // GET /api/v1/users/:id/jurisdiction-scopes
  void GetJurisdictionScopes(web::Context& c) const;
  // PUT /api/v1/users/:id/jurisdiction-scopes
  void PutJurisdictionScopes(web::Context& c) const;
  // POST /api/v1/users/import
  void ImportCSV(web::Context& c) const;
  // GET /api/v1/users/import/template
  void ImportTemplate(web::Context& c) const;
};

// The reply form of an account: repository::ToJSON (store folder identity/user_json.h).

// ---- Rules shared by account creation and the import
// ---------------------------------------------

// One of "admin", "teacher", "exam_staff", "viewer", "draw_staff", "proctor", "grader" (exact case,
// no blanks).
bool IsValidRole(std::string_view role);

// The username, trimmed, must have 3 bytes or more; a teacher's must be an 11-digit mobile number
// (1, then 3 to 9, then nine digits). Nothing when it passes, else the message.
std::optional<std::string> ValidateUsernameForRole(std::string_view username,
                                                   std::string_view role);

// The e-mail address trimmed and in lower case ("" for none), or the message when it is longer
// than 128 bytes or not of the form local@domain.tld.
struct EmailResult {
  std::string email;
  std::optional<std::string> error;
};
EmailResult NormalizeEmail(std::string_view email);

// bcrypt reads at most 72 bytes; longer passwords are refused rather than cut.
inline constexpr size_t kMaxPasswordBytes = 72;
// Data rows of one import file at most (each row is a password to hash).
inline constexpr size_t kMaxImportRows = 500;

// ---- CSV import
// -----------------------------------------------------------------------------------

// One data row of an import file, fields by position, trimmed; the display name defaults to the
// username.
struct CsvUserRow {
  std::string username;
  std::string password;
  std::string display_name;
  std::string role;
  std::string subject;
  std::string email;
  int line = 0;  // the line of the file the row stands on (from 1), named by its error
};

// A file the import refuses as a whole; what() is the reply's error text.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the first row of a file is a header: its first field, trimmed and lower-cased, is
// "username", "用户名", "user", "手机号", "phone" or "mobile".
bool IsHeaderRow(const std::vector<std::string>& row);

// The data rows of an import file. Throws ImportError: "csv must be utf-8", the reader's syntax
// error, "no data rows".
std::vector<CsvUserRow> ParseUserCSV(std::string_view data);

// The template file offered for download: a header line and two sample teacher rows.
std::string ImportTemplateCSV();

}  // namespace orvella::features::identity::users
