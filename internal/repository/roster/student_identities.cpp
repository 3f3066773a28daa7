#include "internal/repository/roster/student_identities.h"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <utility>

#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Runs one statement with its bound values: on the pool, or inside the caller's transaction.
using Exec = std::function<pg::Result(const std::string& sql, const pg::Args& args)>;

Exec OnPool(Store& store) {
  return [&store](const std::string& sql, const pg::Args& args) {
    return store.pool.Query(sql, args);
  };
}

Exec InTx(pg::Tx& tx) {
  return [&tx](const std::string& sql, const pg::Args& args) {
    return tx.exec_params(sql, args.Bind());
  };
}

template <typename... A>
pg::Args ArgsOf(const A&... values) {
  pg::Args args;
  (args.Add(values), ...);
  return args;
}

constexpr const char* kIdentityColumns =
    "SELECT id, id_card_no, name, home_school_name, student_record_no, registration_no, grade, "
    "class_name, gender, photo_object_key FROM student_identities";

StudentIdentity ScanIdentity(const pg::Row& r) {
  StudentIdentity s;
  s.id = r[0].as<int64_t>();
  s.id_card_no = pg::Text(r[1]);
  s.name = pg::Text(r[2]);
  s.home_school_name = pg::Text(r[3]);
  s.student_record_no = pg::Text(r[4]);
  s.registration_no = pg::Text(r[5]);
  s.grade = pg::Text(r[6]);
  s.class_name = pg::Text(r[7]);
  s.gender = pg::Text(r[8]);
  s.photo_object_key = pg::Text(r[9]);
  return s;
}

StudentIdentityProfile Trimmed(const StudentIdentityProfile& p) {
  return {text::TrimSpace(p.id_card_no),       text::TrimSpace(p.name),
          text::TrimSpace(p.home_school_name), text::TrimSpace(p.student_record_no),
          text::TrimSpace(p.registration_no),  text::TrimSpace(p.grade),
          text::TrimSpace(p.class_name),       text::TrimSpace(p.gender),
          text::TrimSpace(p.photo_object_key)};
}

void RefreshProfile(const Exec& exec, int64_t id, const StudentIdentityProfile& raw) {
  const StudentIdentityProfile p = Trimmed(raw);
  exec(
      "UPDATE student_identities SET"
      " name = COALESCE(NULLIF($2, ''), name),"
      " home_school_name = COALESCE(NULLIF($3, ''), home_school_name),"
      " student_record_no = COALESCE(NULLIF($4, ''), student_record_no),"
      " registration_no = COALESCE(NULLIF($5, ''), registration_no),"
      " grade = COALESCE(NULLIF($6, ''), grade),"
      " class_name = COALESCE(NULLIF($7, ''), class_name),"
      " gender = COALESCE(NULLIF($8, ''), gender),"
      " photo_object_key = COALESCE(NULLIF($9, ''), photo_object_key),"
      " updated_at = now()"
      " WHERE id = $1",
      ArgsOf(id, p.name, p.home_school_name, p.student_record_no, p.registration_no, p.grade,
             p.class_name, p.gender, p.photo_object_key));
}

std::optional<int64_t> IdentityIDByNorm(const Exec& exec, const std::string& norm) {
  pg::Result r =
      exec("SELECT id FROM student_identities WHERE id_card_no_norm = $1", ArgsOf(norm));
  if (r.empty()) return std::nullopt;
  return r[0][0].as<int64_t>();
}

// Inserts the identity; nothing when another row already has the number (the unique index
// settles two concurrent creators without failing either statement).
std::optional<int64_t> InsertIdentity(const Exec& exec, const std::string& norm,
                                      const StudentIdentityProfile& raw) {
  const StudentIdentityProfile p = Trimmed(raw);
  pg::Result r = exec(
      "INSERT INTO student_identities (id_card_no, id_card_no_norm, name, home_school_name,"
      " student_record_no, registration_no, grade, class_name, gender, photo_object_key)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"
      " ON CONFLICT (id_card_no_norm) DO NOTHING RETURNING id",
      ArgsOf(p.id_card_no, norm, p.name, p.home_school_name, p.student_record_no, p.registration_no,
             p.grade, p.class_name, p.gender, p.photo_object_key));
  if (r.empty()) return std::nullopt;
  return r[0][0].as<int64_t>();
}

// On the pool (best_effort) a failed refresh is passed over and a failed insert is retried as a
// read; inside a transaction every failure is thrown, since the transaction is lost with it.
int64_t Resolve(const Exec& exec, const StudentIdentityProfile& profile, bool best_effort) {
  const std::string norm = NormalizeIDCardNo(profile.id_card_no);
  if (norm.empty()) return 0;

  if (std::optional<int64_t> id = IdentityIDByNorm(exec, norm)) {
    if (best_effort) {
      try {
        RefreshProfile(exec, *id, profile);
      } catch (const std::exception&) {
        // The identity stands; its profile catches up with the next record.
      }
    } else {
      RefreshProfile(exec, *id, profile);
    }
    return *id;
  }

  try {
    if (std::optional<int64_t> id = InsertIdentity(exec, norm, profile)) return *id;
  } catch (const std::exception&) {
    if (!best_effort) throw;
    // A concurrent creator may still have made the row.
    if (std::optional<int64_t> id = IdentityIDByNorm(exec, norm)) return *id;
    throw;
  }
  // Created by a concurrent caller between our read and our insert.
  if (std::optional<int64_t> id = IdentityIDByNorm(exec, norm)) return *id;
  throw std::runtime_error("resolve student identity: row vanished after a conflicting insert");
}

}  // namespace

std::string MaskIDCard(std::string_view id_card_no) {
  const std::string norm = NormalizeIDCardNo(id_card_no);
  if (norm.size() <= 8) return norm;
  return norm.substr(0, 4) + "********" + norm.substr(norm.size() - 4);
}

std::string NormalizeStudentName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    text::DecodedRune d = text::DecodeRune(name);
    if (!text::IsSpace(d.rune)) out.append(name.substr(0, d.width));
    name.remove_prefix(d.width);
  }
  return out;
}

bool StudentNamesMatch(std::string_view stored, std::string_view given) {
  const std::string a = text::TrimSpace(stored);
  const std::string b = text::TrimSpace(given);
  if (a == b) return true;
  return text::EqualFold(NormalizeStudentName(a), NormalizeStudentName(b));
}

StudentIdentity GetStudentIdentity(Store& store, int64_t id) {
  pg::Result r = store.pool.Query(fmt::format("{} WHERE id = $1", kIdentityColumns), id);
  if (r.empty()) throw NotFound();
  return ScanIdentity(r[0]);
}

StudentIdentity FindStudentIdentityByIDCardNorm(Store& store, const std::string& norm) {
  pg::Result r =
      store.pool.Query(fmt::format("{} WHERE id_card_no_norm = $1", kIdentityColumns), norm);
  if (r.empty()) throw NotFound();
  return ScanIdentity(r[0]);
}

int64_t ResolveOrCreateStudentIdentity(Store& store, const StudentIdentityProfile& profile) {
  return Resolve(OnPool(store), profile, true);
}

int64_t ResolveOrCreateStudentIdentity(pg::Tx& tx,
                                       const StudentIdentityProfile& profile) {
  return Resolve(InTx(tx), profile, false);
}

void UpdateStudentIdentityProfile(Store& store, int64_t id, const StudentIdentityProfile& profile) {
  RefreshProfile(OnPool(store), id, profile);
}

}  // namespace orvella::repository
