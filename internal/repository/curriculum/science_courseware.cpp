/*
 * Runs the SQL behind the science library, the users' own coursewares and their share links, and
 * turns the rows into the header's structs. Column lists and readers pair up by position, so a
 * plain select, a RETURNING list and the share join can all go through the same reader. Statements
 * on an own courseware carry the owner in their WHERE, so a missing row and another user's row
 * look the same: nothing comes back, and that becomes the not-found error. Import and copy are
 * single INSERT ... SELECT statements, so the content never passes through the server on its way
 * to the new row. A share is stored under the hash of its token and found again by hashing the
 * token presented.
 */
#include "internal/repository/curriculum/science_courseware.h"

#include <array>
#include <utility>

#include "internal/repository/core/query_builder.h"
#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

constexpr int kShareTokenBytes = 16;

// The order is a contract with ReadResource, which reads by index: content_json is position 9 and
// TimeColumns supplies 15 and 16. The text is built on the first call and shared afterwards.
const std::string& ResourceColumns() {
  static const std::string cols =
      "r.id, r.code, r.title, r.resource_type, r.domain, r.grade, r.unit_name, r.keywords,"
      " r.summary, r.content_json::text, r.media_url, r.embed_url, r.is_game, r.sort_order,"
      " r.status, " +
      TimeColumns("r.");
  return cols;
}

// Expects the columns exactly as ResourceColumns lists them; a column inserted there shifts the
// index of each one after it here.
ScienceResource ReadResource(const pg::Row& r) {
  ScienceResource s;
  s.id = r[0].as<int64_t>();
  s.code = r[1].as<std::string>();
  s.title = r[2].as<std::string>();
  s.resource_type = r[3].as<std::string>();
  s.domain = r[4].as<std::string>();
  s.grade = r[5].as<std::string>();
  s.unit_name = r[6].as<std::string>();
  s.keywords = r[7].as<std::string>();
  s.summary = r[8].as<std::string>();
  s.content_json = r[9].as<std::string>();
  s.media_url = r[10].as<std::string>();
  s.embed_url = r[11].as<std::string>();
  s.is_game = r[12].as<bool>();
  s.sort_order = r[13].as<int64_t>();
  s.status = r[14].as<std::string>();
  s.created_at = pg::Time(r[15]);
  s.updated_at = pg::Time(r[16]);
  return s;
}

// The columns of a courseware row named "m" (or a RETURNING list without a prefix).
std::string CoursewareColumns(const std::string& p) {
  // COALESCE turns a NULL user_id into 0 because the reader takes a plain int64_t, while
  // source_resource_id stays nullable and is read as an optional. The prefix must include its dot:
  // "m." gives "m.id, COALESCE(m.user_id, 0), ...".
  return p + "id, COALESCE(" + p + "user_id, 0), " + p + "title, " + p + "source_resource_id, " +
         p + "domain, " + p + "grade, " + p + "unit_name, " + p + "content_json::text, " + p +
         "status, " + TimeColumns(p);
}

// A courseware read from the columns of CoursewareColumns, the first at `at`.
MyCourseware ReadCourseware(const pg::Row& r, int at = 0) {
  // With `at` 6, as in the share lookup, the id is r[6] and updated_at is r[16]; that query's own
  // columns take 0 to 5.
  MyCourseware m;
  m.id = r[at + 0].as<int64_t>();
  m.user_id = r[at + 1].as<int64_t>();
  m.title = r[at + 2].as<std::string>();
  m.source_resource_id = pg::OptInt(r[at + 3]);
  m.domain = r[at + 4].as<std::string>();
  m.grade = r[at + 5].as<std::string>();
  m.unit_name = r[at + 6].as<std::string>();
  m.content_json = r[at + 7].as<std::string>();
  m.status = r[at + 8].as<std::string>();
  m.created_at = pg::Time(r[at + 9]);
  m.updated_at = pg::Time(r[at + 10]);
  return m;
}

// For statements that pick a courseware by id or insert one. An empty result means the WHERE
// matched nothing, or that the SELECT feeding an INSERT found no source row.
MyCourseware OneCourseware(const pg::Result& rows) {
  if (rows.empty()) throw MyCoursewareNotFound();
  return ReadCourseware(rows[0]);
}

// Trims only for the test. Callers run this before their statement, so a blank title never reaches
// the database.
void CheckTitle(const std::string& title) {
  if (text::TrimSpace(title).empty()) throw CoursewareTitleRequired();
}

// Only absent content becomes "[]". An empty string that is present goes on unchanged to the
// ::json cast, which PostgreSQL rejects as invalid JSON.
std::string ContentOrEmpty(const std::optional<std::string>& content) {
  return content ? *content : std::string("[]");
}

std::string StatusOrDraft(const std::string& status) {
  return status.empty() ? std::string("draft") : status;
}

// Counts per key of a GROUP BY result (key, count).
std::vector<ScienceStatBucket> Buckets(const pg::Result& rows, bool label_is_key) {
  // Keeps the order the SQL gave. Grades serve as their own labels; domain keys are looked up, and
  // an unknown one keeps its count but gets an empty label.
  std::vector<ScienceStatBucket> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ScienceStatBucket b;
    b.key = r[0].as<std::string>();
    b.label = label_is_key ? b.key : ScienceDomainLabel(b.key);
    b.count = r[1].as<int64_t>();
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace

std::string ScienceDomainLabel(const std::string& domain) {
  static const std::array<std::pair<const char*, const char*>, 4> kLabels{{
      {"matter", "物质科学"},
      {"life", "生命科学"},
      {"earth_space", "地球与宇宙"},
      {"tech_engineering", "技术与工程"},
  }};
  // Comparing a std::string with a const char* compares the text, not the pointers.
  for (const auto& [key, label] : kLabels) {
    if (domain == key) return label;
  }
  return {};
}

ScienceResourcePage ListScienceResources(Store& store, const ScienceResourceFilter& filter) {
  const int page = filter.page < 1 ? 1 : filter.page;
  // An oversized request falls back to 20 and is not cut to the limit: 200 is served as asked, 201
  // becomes 20.
  const int size = filter.page_size < 1 || filter.page_size > 200 ? 20 : filter.page_size;

  Filters f;
  // Added whatever the caller asks for, so drafts and withdrawn resources stay out of both the
  // page and the total. The filters below add a condition only when something is left after
  // trimming.
  f.Equal("r.status", std::string("published"));
  if (std::string v = text::TrimSpace(filter.resource_type); !v.empty())
    f.Equal("r.resource_type", v);
  if (std::string v = text::TrimSpace(filter.domain); !v.empty()) f.Equal("r.domain", v);
  if (std::string v = text::TrimSpace(filter.grade); !v.empty()) f.Equal("r.grade", v);
  if (std::string v = text::TrimSpace(filter.unit_name); !v.empty()) f.Search({"r.unit_name"}, v);
  if (filter.only_games) f.Equal("r.is_game", true);
  if (std::string v = text::TrimSpace(filter.q); !v.empty()) {
    f.Search({"r.title", "r.keywords", "r.unit_name", "r.summary"}, v);
  }
  const std::string& where = f.Where();

  // Both statements are sent before either result is awaited, so they share the waiting time. The
  // count goes out with the filter arguments alone; the page statement gets its own copy, which is
  // handed to AppendLimitOffset.
  pg::Pending total = store.pool.Send("SELECT count(*) FROM science_resources r" + where, f.args());
  pg::Args args = f.args();
  // The id breaks ties between equal sort_order values. Without it, PostgreSQL could order such
  // rows differently per query, and a resource could show up on two pages or on none.
  std::string sql = "SELECT " + ResourceColumns() + " FROM science_resources r" + where +
                    " ORDER BY r.sort_order, r.id";
  AppendLimitOffset(sql, args, PageReq{page, size});
  pg::Pending items = store.pool.Send(sql, args);

  ScienceResourcePage out;
  out.page_size = size;
  // count(*) without GROUP BY returns one row even when nothing matches, so [0][0] exists. A page
  // past the end has no items but still the full total.
  out.total = total.Get()[0][0].as<int64_t>();
  for (const auto& r : items.Get()) out.items.push_back(ReadResource(r));
  return out;
}

ScienceResource GetScienceResource(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + ResourceColumns() + " FROM science_resources r WHERE r.id = $1", id);
  if (rows.empty()) throw ScienceResourceNotFound();
  return ReadResource(rows[0]);
}

ScienceResourceStats GetScienceResourceStats(Store& store) {
  // The groups overlap, so they need not add up to the total: a row of type 'game' counts as
  // courseware and as game, and a hands-on lab flagged is_game counts as lab and as game.
  pg::Pending counts = store.pool.Send(
      "SELECT count(*) FILTER (WHERE resource_type IN ('courseware', 'game')),"
      " count(*) FILTER (WHERE resource_type = 'observe_lab'),"
      " count(*) FILTER (WHERE resource_type = 'hands_on_lab'),"
      " count(*) FILTER (WHERE is_game OR resource_type = 'game'),"
      " count(*)"
      " FROM science_resources WHERE status = 'published'");
  // array_position yields 1 to 6 for the listed grades and NULL for others, which COALESCE sends
  // to 7, behind them. Within 7 the "C" collation sorts by bytes, independent of the database's
  // locale.
  pg::Pending grades = store.pool.Send(
      "SELECT grade, count(*) FROM science_resources WHERE status = 'published'"
      " GROUP BY grade"
      " ORDER BY COALESCE(array_position(ARRAY['一年级', '二年级', '三年级', '四年级', '五年级',"
      " '六年级']::text[], grade), 7), grade COLLATE \"C\"");
  pg::Pending domains = store.pool.Send(
      "SELECT domain, count(*) FROM science_resources WHERE status = 'published'"
      " GROUP BY domain ORDER BY domain COLLATE \"C\"");

  ScienceResourceStats s;
  const pg::Result c = counts.Get();
  s.courseware = c[0][0].as<int64_t>();
  s.observe_lab = c[0][1].as<int64_t>();
  s.hands_on_lab = c[0][2].as<int64_t>();
  s.game = c[0][3].as<int64_t>();
  s.total = c[0][4].as<int64_t>();
  s.by_grade = Buckets(grades.Get(), true);
  s.by_domain = Buckets(domains.Get(), false);
  return s;
}

std::vector<MyCourseware> ListMyCoursewares(Store& store, int64_t user_id, const std::string& q) {
  Filters f;
  f.Equal("m.user_id", user_id);
  if (std::string v = text::TrimSpace(q); !v.empty()) f.Search({"m.title", "m.unit_name"}, v);
  // Rows with the same updated_at come highest id first, which keeps the list stable.
  pg::Result rows =
      store.pool.Query("SELECT " + CoursewareColumns("m.") + " FROM my_coursewares m" + f.Where() +
                           " ORDER BY m.updated_at DESC, m.id DESC",
                       f.args());
  std::vector<MyCourseware> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ReadCourseware(r));
  return out;
}

MyCourseware GetMyCourseware(Store& store, int64_t id, int64_t user_id) {
  return OneCourseware(store.pool.Query("SELECT " + CoursewareColumns("m.") +
                                            " FROM my_coursewares m"
                                            " WHERE m.id = $1 AND m.user_id = $2",
                                        id, user_id));
}

MyCourseware GetMyCoursewareByID(Store& store, int64_t id) {
  return OneCourseware(store.pool.Query(
      "SELECT " + CoursewareColumns("m.") + " FROM my_coursewares m WHERE m.id = $1", id));
}

MyCourseware CreateMyCourseware(Store& store, int64_t user_id, const MyCoursewareInput& in) {
  CheckTitle(in.title);
  // RETURNING hands back the stored row, with its generated id and times, without a second read.
  return OneCourseware(store.pool.Query(
      "INSERT INTO my_coursewares (user_id, title, source_resource_id, domain, grade, unit_name,"
      " content_json, status) VALUES ($1, $2, $3, $4, $5, $6, $7::json, $8)"
      " RETURNING " +
          CoursewareColumns(""),
      user_id, in.title, in.source_resource_id,
      in.domain.empty() ? std::string("matter") : in.domain,
      in.grade.empty() ? std::string("三年级") : in.grade, in.unit_name,
      ContentOrEmpty(in.content_json), StatusOrDraft(in.status)));
}

MyCourseware UpdateMyCourseware(Store& store, int64_t id, int64_t user_id,
                                const MyCoursewareInput& in) {
  CheckTitle(in.title);
  // The whole record is overwritten: an empty domain or grade is stored empty, unlike in a create,
  // absent content resets the stored content to "[]", and an empty status turns the courseware
  // back into a draft. A caller changing one field must send the others too.
  return OneCourseware(store.pool.Query(
      "UPDATE my_coursewares SET title = $3, domain = $4, grade = $5, unit_name = $6,"
      " content_json = $7::json, status = $8, updated_at = now()"
      " WHERE id = $1 AND user_id = $2 RETURNING " +
          CoursewareColumns(""),
      id, user_id, in.title, in.domain, in.grade, in.unit_name, ContentOrEmpty(in.content_json),
      StatusOrDraft(in.status)));
}

void DeleteMyCourseware(Store& store, int64_t id, int64_t user_id) {
  // Exec gives the number of deleted rows; 0 means no such id or another owner.
  if (store.pool.Exec("DELETE FROM my_coursewares WHERE id = $1 AND user_id = $2", id, user_id) ==
      0) {
    throw MyCoursewareNotFound();
  }
}

MyCourseware CopyMyCourseware(Store& store, int64_t id, int64_t user_id) {
  // The suffix is added each time, so a copy of a copy carries it twice. The source stays the
  // original library resource, not the courseware copied from.
  return OneCourseware(store.pool.Query(
      "INSERT INTO my_coursewares (user_id, title, source_resource_id, domain, grade, unit_name,"
      " content_json, status)"
      " SELECT user_id, title || '（副本）', source_resource_id, domain, grade, unit_name,"
      " content_json, 'draft' FROM my_coursewares WHERE id = $1 AND user_id = $2"
      " RETURNING " +
          CoursewareColumns(""),
      id, user_id));
}

MyCourseware ImportScienceResourceToMyCourseware(Store& store, int64_t user_id,
                                                 int64_t resource_id) {
  // The resource's id lands in source_resource_id. The empty result is handled here and not by
  // OneCourseware because the row that is missing is a library resource.
  pg::Result rows = store.pool.Query(
      "INSERT INTO my_coursewares (user_id, title, source_resource_id, domain, grade, unit_name,"
      " content_json, status)"
      " SELECT $1, title, id, domain, grade, unit_name, content_json, 'draft'"
      " FROM science_resources WHERE id = $2 RETURNING " +
          CoursewareColumns(""),
      user_id, resource_id);
  if (rows.empty()) throw ScienceResourceNotFound();
  return ReadCourseware(rows[0]);
}

CoursewareShare CreateCoursewareShare(Store& store, int64_t id, int64_t user_id, int64_t days) {
  // Two hex digits per byte make 32 characters. This local is the only plain copy: the INSERT
  // receives the hash, and the reply takes the token from here.
  const std::string token = crypto::RandomHex(kShareTokenBytes);
  // Selecting from my_coursewares makes the ownership check and the insert one statement. The CASE
  // has no ELSE, so days of 0 or less leave expires_at NULL. Counting in hours makes 2 days
  // exactly 48 hours, where a day interval would follow the session time zone's clock changes.
  pg::Result rows = store.pool.Query(
      "INSERT INTO courseware_shares (my_courseware_id, token, expires_at, created_by)"
      " SELECT m.id, $3, CASE WHEN $4::bigint > 0"
      " THEN now() + ($4::bigint * 24) * interval '1 hour' END, $2"
      " FROM my_coursewares m WHERE m.id = $1 AND m.user_id = $2"
      " RETURNING id, my_courseware_id, " +
          pg::Micros("expires_at") + ", created_by, " + pg::Micros("created_at"),
      id, user_id, auth::HashToken(token), days);
  if (rows.empty()) throw MyCoursewareNotFound();
  const pg::Row& r = rows[0];
  CoursewareShare s;
  s.id = r[0].as<int64_t>();
  s.my_courseware_id = r[1].as<int64_t>();
  s.token = token;
  s.expires_at = pg::OptTime(r[2]);
  s.created_by = pg::OptInt(r[3]);
  s.created_at = pg::Time(r[4]);
  return s;
}

SharedCourseware GetCoursewareShareByToken(Store& store, const std::string& token) {
  // The LEFT JOIN keeps a share whose courseware is gone, so that case can be told from an unknown
  // token. A NULL expires_at makes the comparison NULL, which COALESCE reads as not expired; the
  // database clock decides.
  pg::Result rows = store.pool.Query(
      "SELECT s.id, s.my_courseware_id, " + pg::Micros("s.expires_at") + ", s.created_by, " +
          pg::Micros("s.created_at") + ", COALESCE(s.expires_at < now(), FALSE), " +
          CoursewareColumns("m.") +
          " FROM courseware_shares s LEFT JOIN my_coursewares m ON m.id = s.my_courseware_id"
          " WHERE s.token = $1",
      auth::HashToken(token));
  if (rows.empty()) throw CoursewareShareNotFound();
  const pg::Row& r = rows[0];
  // Expiry is tested before the courseware, so an expired share reports expiry even when its
  // courseware is gone too.
  if (r[5].as<bool>()) throw CoursewareShareExpired();
  // Column 6 is m.id, NULL only when the join found nothing. The user_id next to it would not do,
  // as its COALESCE yields 0. This must precede ReadCourseware, which reads these columns as plain
  // values.
  if (r[6].is_null()) throw MyCoursewareNotFound();
  SharedCourseware out;
  out.share.id = r[0].as<int64_t>();
  out.share.my_courseware_id = r[1].as<int64_t>();
  out.share.token = token;
  out.share.expires_at = pg::OptTime(r[2]);
  out.share.created_by = pg::OptInt(r[3]);
  out.share.created_at = pg::Time(r[4]);
  out.courseware = ReadCourseware(r, 6);
  return out;
}

}  // namespace orvella::repository
