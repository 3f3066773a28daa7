/*
 * Looks up student identities and resolves profiles to identity IDs, keyed by the normalised
 * ID-card number. The public resolve functions all end in ResolveAll, which takes the way of
 * running SQL as a function, so the same upsert works on the pool or as part of a caller's
 * transaction. Profiles are trimmed and their numbers normalised before the statement is sent, and
 * the IDs come back in the order of the input. The name and mask helpers work on text alone and
 * never touch the store.
 */
#include "internal/repository/roster/student_identities.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Runs one statement with its bound values: on the pool, or inside the caller's transaction.
using Exec = std::function<pg::Result(const std::string& sql, const pg::Args& args)>;

// The returned function keeps a reference to the store, so it must not outlive it.
Exec OnPool(Store& store) {
  return [&store](const std::string& sql, const pg::Args& args) {
    return store.pool.Query(sql, args);
  };
}

// What runs through this commits or rolls back with the caller's transaction, and the rows it
// writes stay locked until that ends.
Exec InTx(pg::Tx& tx) {
  return [&tx](const std::string& sql, const pg::Args& args) {
    return tx.exec_params(sql, args.Bind());
  };
}

constexpr const char* kIdentityColumns =
    "SELECT id, id_card_no, name, home_school_name, student_record_no, registration_no, grade, "
    "class_name, gender, photo_object_key FROM student_identities";

// Reads by position, so the indexes must follow the column order of kIdentityColumns.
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

// The identities of the profiles in one statement: each number's row created from its profile, or
// the stored row given the profile's non-empty values (the ID-card columns never change). A number
// given twice takes its last profile. The unique number settles concurrent callers: each waits for
// the other's row and then refreshes it.
std::vector<int64_t> ResolveAll(const Exec& exec,
                                const std::vector<StudentIdentityProfile>& profiles) {
  // A profile without a number keeps the 0 set here, which tells the caller that it has no
  // identity.
  std::vector<int64_t> ids(profiles.size(), 0);
  std::vector<std::string> cols[10];  // id_card_no, its normalised form, the profile columns
  for (const StudentIdentityProfile& raw : profiles) {
    const StudentIdentityProfile p = Trimmed(raw);
    const std::string norm = NormalizeIDCardNo(p.id_card_no);
    // The order must match the insert's column list and $1 to $10. The pointers lead to this
    // round's locals, so the values are copied into cols before the round ends.
    const std::string* v[10] = {
        &p.id_card_no,      &norm,    &p.name,       &p.home_school_name, &p.student_record_no,
        &p.registration_no, &p.grade, &p.class_name, &p.gender,           &p.photo_object_key};
    for (int i = 0; i < 10; ++i) cols[i].push_back(*v[i]);
  }
  // Also true for an empty list, so no statement is sent when there is nothing to resolve.
  if (std::all_of(cols[1].begin(), cols[1].end(), [](const std::string& n) { return n.empty(); })) {
    return ids;
  }
  pg::Args args;
  // One array per column keeps the statement at ten parameters however many profiles there are.
  for (const auto& c : cols) args.Add(pg::ArrayLiteral(c));
  // DISTINCT ON is needed because PostgreSQL refuses to update the same row twice in one ON
  // CONFLICT statement. Duplicates are not merged: if the first profile has grade "7" and the last
  // an empty one, the "7" is dropped and a stored grade stays. DO UPDATE, unlike DO NOTHING, also
  // returns the IDs of rows that already existed.
  const pg::Result r = exec(
      "INSERT INTO student_identities (id_card_no, id_card_no_norm, name, home_school_name,"
      " student_record_no, registration_no, grade, class_name, gender, photo_object_key)"
      " SELECT DISTINCT ON (u.norm) u.card, u.norm, u.name, u.school, u.record, u.reg, u.grade,"
      " u.klass, u.gender, u.photo FROM unnest($1::text[], $2::text[], $3::text[], $4::text[],"
      " $5::text[], $6::text[], $7::text[], $8::text[], $9::text[], $10::text[]) WITH ORDINALITY"
      " AS u(card, norm, name, school, record, reg, grade, klass, gender, photo, n)"
      " WHERE u.norm <> '' ORDER BY u.norm, u.n DESC"
      " ON CONFLICT (id_card_no_norm) DO UPDATE SET"
      " name = COALESCE(NULLIF(EXCLUDED.name, ''), student_identities.name),"
      " home_school_name = COALESCE(NULLIF(EXCLUDED.home_school_name, ''),"
      "  student_identities.home_school_name),"
      " student_record_no = COALESCE(NULLIF(EXCLUDED.student_record_no, ''),"
      "  student_identities.student_record_no),"
      " registration_no = COALESCE(NULLIF(EXCLUDED.registration_no, ''),"
      "  student_identities.registration_no),"
      " grade = COALESCE(NULLIF(EXCLUDED.grade, ''), student_identities.grade),"
      " class_name = COALESCE(NULLIF(EXCLUDED.class_name, ''), student_identities.class_name),"
      " gender = COALESCE(NULLIF(EXCLUDED.gender, ''), student_identities.gender),"
      " photo_object_key = COALESCE(NULLIF(EXCLUDED.photo_object_key, ''),"
      "  student_identities.photo_object_key),"
      " updated_at = now()"
      " RETURNING id_card_no_norm, id",
      args);
  // The statement returns one row per distinct number, so results are matched by number and not by
  // position. Numbers A, B, A and a blank one, with A stored as 5 and B as 9, give 5, 9, 5, 0.
  std::map<std::string, int64_t> by_norm;
  for (const pg::Row& row : r) by_norm[row[0].as<std::string>()] = row[1].as<int64_t>();
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (cols[1][i].empty()) continue;
    auto it = by_norm.find(cols[1][i]);
    // Every non-empty number sent should have come back, so a gap is an error and is not passed on
    // as 0.
    if (it == by_norm.end()) throw std::runtime_error("resolve student identity: no row returned");
    ids[i] = it->second;
  }
  return ids;
}

}  // namespace

// An 18-byte number becomes 16 characters: four, eight stars, four. The count of stars is fixed,
// so the result does not show the length, and above 8 bytes the two visible ends cannot overlap.
std::string MaskIDCard(std::string_view id_card_no) {
  const std::string norm = NormalizeIDCardNo(id_card_no);
  if (norm.size() <= 8) return norm;
  return norm.substr(0, 4) + "********" + norm.substr(norm.size() - 4);
}

// Drops spaces inside the name as well as around it. It goes rune by rune so that multi-byte
// spaces are recognised, and copies the kept bytes unchanged.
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

// Exact equality after trimming is tried first; otherwise inner spaces and letter case are
// ignored, so "Li Ming" matches "liming".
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

// The value is compared as given, so the caller must pass the output of NormalizeIDCardNo.
StudentIdentity FindStudentIdentityByIDCardNorm(Store& store, const std::string& norm) {
  pg::Result r =
      store.pool.Query(fmt::format("{} WHERE id_card_no_norm = $1", kIdentityColumns), norm);
  if (r.empty()) throw NotFound();
  return ScanIdentity(r[0]);
}

// A batch of one: the result has an entry per profile, so index 0 exists, and it is 0 when the
// number is blank.
int64_t ResolveOrCreateStudentIdentity(Store& store, const StudentIdentityProfile& profile) {
  return ResolveAll(OnPool(store), {profile})[0];
}

int64_t ResolveOrCreateStudentIdentity(pg::Tx& tx, const StudentIdentityProfile& profile) {
  return ResolveAll(InTx(tx), {profile})[0];
}

std::vector<int64_t> ResolveOrCreateStudentIdentities(
    Store& store, const std::vector<StudentIdentityProfile>& profiles) {
  return ResolveAll(OnPool(store), profiles);
}

// Another caller resolving the same number waits until this transaction ends, so a long one holds
// up others.
std::vector<int64_t> ResolveOrCreateStudentIdentities(
    pg::Tx& tx, const std::vector<StudentIdentityProfile>& profiles) {
  return ResolveAll(InTx(tx), profiles);
}

}  // namespace orvella::repository
