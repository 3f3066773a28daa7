// The small catalogues of a pack: equipment, school semesters, question tags and exam bundles.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

#include "internal/repository/examplanning/exam_bundle.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "internal/repository/roster/semesters.h"
#include "internal/services/curriculum/contentpack/pack_files.h"
#include "internal/services/curriculum/contentpack/paths.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::contentpack {
namespace fs = std::filesystem;

// An existing file is emptied on opening, and the descriptor is not inherited by programs the
// process starts. If opening fails the constructor throws, and the destructor does not run.
OutFile::OutFile(const fs::path& path) : path_(path.string()) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("open " + path_ + ": " + std::strerror(errno));
}
// Covers the paths where Close was not reached. An error here is ignored because a destructor must
// not throw, so a writer that needs to know its data was accepted has to call Close.
OutFile::~OutFile() {
  if (fd_ >= 0) ::close(fd_);
}
void OutFile::Write(std::string_view chunk) {
  // One write may take just part of the chunk, so the rest is tried again until nothing is left; a
  // call interrupted by a signal is simply repeated.
  while (!chunk.empty()) {
    const ssize_t n = ::write(fd_, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write " + path_ + ": " + std::strerror(errno));
    }
    chunk.remove_prefix(static_cast<size_t>(n));
  }
}
void OutFile::Close() {
  const int fd = fd_;
  // Cleared before closing so that the destructor does not close the same number again when this
  // throws; by then the number could belong to another file. Closing can report a write error that
  // came late, which is why its result is checked. Call this once.
  fd_ = -1;
  if (::close(fd) != 0) throw std::runtime_error("close " + path_ + ": " + std::strerror(errno));
}

// Leaves either the complete file or none at the path. The outer handler sees failures of opening,
// reading, writing and closing alike.
void CopyObjectToFile(const s3::Client& minio, const std::string& bucket, const std::string& key,
                      const fs::path& path) {
  try {
    OutFile out(path);
    // Carries a write failure out of the callback as text, so that no exception has to pass
    // through the storage client.
    std::string write_error;
    try {
      minio.GetObjectTo(bucket, key, [&](std::string_view chunk) {
        try {
          out.Write(chunk);
          return true;
        } catch (const std::exception& e) {
          write_error = e.what();
          return false;
        }
      });
    } catch (const std::exception& e) {
      // When the callback has stopped the transfer, the client's own error is just a consequence;
      // the disk error is the one worth reporting.
      if (!write_error.empty()) throw std::runtime_error(write_error);
      throw std::runtime_error(std::string("read: ") + e.what());
    }
    // Covers a client that returns normally after the callback answered false.
    if (!write_error.empty()) throw std::runtime_error(write_error);
    out.Close();
  } catch (...) {
    // The file object is already destroyed here, so the descriptor is closed before removal. The
    // error code keeps a failed removal from replacing the exception that is rethrown.
    std::error_code ec;
    fs::remove(path, ec);
    throw;
  }
}

std::string GuessMediaExt(std::string_view content_type, std::string_view key) {
  const size_t slash = key.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? key : key.substr(slash + 1);
  // An ending in the key wins over the content type and keeps its case. Just the last path segment
  // is searched, so "a.b/photo" with image/png gives ".png" and not ".b/photo".
  if (const size_t dot = last.rfind('.'); dot != std::string_view::npos) {
    return std::string(last.substr(dot));
  }
  // The comparison is exact apart from case, so a content type with parameters after it ends up as
  // ".bin".
  const std::string ct = text::ToLower(std::string(content_type));
  if (ct == "image/png") return ".png";
  if (ct == "video/mp4") return ".mp4";
  if (ct == "image/gif") return ".gif";
  if (ct == "image/jpg" || ct == "image/jpeg") return ".jpg";
  if (ct == "image/webp") return ".webp";
  return ".bin";
}

namespace {

ojson Catalog(const char* format, ojson items) {
  return ojson{{"format", format}, {"format_version", 1}, {"items", std::move(items)}};
}

void WriteCatalog(Catalogue& c, const char* dir, const char* format, const char* item_key,
                  const char* name, const char* count_key, ojson items) {
  fs::create_directories(c.root / dir);
  // Counted before the items are moved into the document; afterwards the array would no longer
  // hold them.
  const int64_t n = static_cast<int64_t>(items.size());
  WriteJSONFile(c.root / dir / "catalog.json", Catalog(format, std::move(items)));
  c.refs[item_key] = ojson{{"file", std::string(dir) + "/catalog.json"}, {"name", name}};
  // The item key counts the catalogue itself as one, while the count key holds the number of rows
  // in it.
  c.counts[item_key] = 1;
  c.counts[count_key] = n;
}

// Used to build comparison keys, so entries that differ in case or outer spaces count as the same.
std::string Lower(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

}  // namespace

// The catalogue's items, after its format is checked.
ojson ReadCatalog(const Reader& r, const std::string& rel, const char* format, const char* label) {
  const std::string data = OpenInside(r.root, rel).ReadAll();
  ojson doc;
  try {
    doc = ParseDocument(data);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(label) + "目录 JSON 无效: " + e.what());
  }
  const std::string f = doc.value("format", "");
  // A missing or empty format is accepted; a different one is refused, so a catalogue of one kind
  // cannot be imported as another.
  if (!f.empty() && f != format) {
    throw std::runtime_error(std::string("不是") + label + "目录（format=" + f + "）");
  }
  const ojson items = doc.value("items", ojson::array());
  // Items of the wrong type are treated as an empty list, and the import then reports 0.
  return items.is_array() ? items : ojson::array();
}

// Callers take 0 as "not given", so a missing value, a value that is not a number and a written 0
// all lead to the same default.
int64_t Int(const ojson& o, const char* k) {
  auto it = o.find(k);
  return it != o.end() && it->is_number() ? it->get<int64_t>() : 0;
}
void PutFileObject(const s3::Client& minio, const std::string& key, const InsideFile& f,
                   const std::string& content_type) {
  s3::PutOptions po;
  po.content_type = content_type;
  // The descriptor is borrowed: the file object must stay open until the upload returns. Reading
  // goes on from the current position of the file, and a result of 0 marks its end.
  const int fd = f.fd();
  minio.PutObjectFrom(
      kMediaBucket, key, f.size(),
      [fd](char* buf, size_t max) {
        const ssize_t got = ::read(fd, buf, max);
        if (got < 0) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
        return static_cast<size_t>(got);
      },
      po);
}

void ExportEquipmentCatalog(Catalogue& c) {
  ojson items = ojson::array();
  for (const auto& e : repository::ListLabEquipment(c.store, {})) {
    ojson i = {{"name", e.name},
               {"code", e.code},
               {"subject", e.subject},
               {"category", e.category},
               {"unit", e.unit}};
    // Empty remarks and statuses are left out of the entry; the import reads a missing field as
    // empty.
    if (!e.remark.empty()) i["remark"] = e.remark;
    if (!e.status.empty()) i["status"] = e.status;
    i["sort_order"] = e.sort_order;
    items.push_back(std::move(i));
  }
  WriteCatalog(c, "equipment", "orvella-equipment-catalog", "equipment", "器材库",
               "equipment_items", std::move(items));
}

void ExportSemestersCatalog(Catalogue& c) {
  ojson items = ojson::array();
  for (const auto& s : repository::ListSchoolSemesters(c.store)) {
    items.push_back({{"name", s.name},
                     {"start_date", repository::FormatCalendarDay(s.start_date)},
                     {"end_date", repository::FormatCalendarDay(s.end_date)},
                     {"is_current", s.is_current}});
  }
  WriteCatalog(c, "school-semesters", "orvella-school-semesters-catalog", "semesters", "学期",
               "semesters_items", std::move(items));
}

void ExportQuestionTagsCatalog(Catalogue& c, const std::string& subject) {
  ojson items = ojson::array();
  for (const auto& t : repository::ListQuestionTags(c.store, subject, "")) {
    ojson i = {{"name", t.name}, {"subject", t.subject}};
    if (!t.color.empty()) i["color"] = t.color;
    i["sort_order"] = t.sort_order;
    items.push_back(std::move(i));
  }
  WriteCatalog(c, "question-tags", "orvella-question-tags-catalog", "question_tags", "题目标签",
               "question_tags_items", std::move(items));
}

void ExportExamBundlesCatalog(Catalogue& c) {
  ojson items = ojson::array();
  for (const auto& b : repository::ListExamBundlesPaged(c.store, 0, 0).items) {
    ojson i = {{"name", b.name}};
    if (!b.organizer.empty()) i["organizer"] = b.organizer;
    if (!b.remark.empty()) i["remark"] = b.remark;
    // Plan times that are not set are left out, and the import turns a missing key back into no
    // time.
    if (b.plan_start_at) i["plan_start_at"] = text::FormatRFC3339(*b.plan_start_at);
    if (b.plan_end_at) i["plan_end_at"] = text::FormatRFC3339(*b.plan_end_at);
    items.push_back(std::move(i));
  }
  WriteCatalog(c, "exam-bundles", "orvella-exam-bundles-catalog", "exam_bundles", "考试包",
               "exam_bundles_items", std::move(items));
}

Clock::time_point ParseCatalogDate(std::string_view raw) {
  const std::string t = text::TrimSpace(raw);
  if (t.empty()) throw std::runtime_error("日期为空");
  if (auto d = repository::ParseCalendarDay(t)) return *d;
  if (auto ts = text::TryParseRFC3339(t)) return *ts;
  // Accepts slashes by turning them into dashes: "2024/09/01" is tried again as "2024-09-01". The
  // length and the two positions must fit, so "2024/9/1" does not take this branch.
  if (t.size() == 10 && t[4] == '/' && t[7] == '/') {
    std::string dashed = t;
    dashed[4] = dashed[7] = '-';
    if (auto d = repository::ParseCalendarDay(dashed)) return *d;
  }
  // Dumping the value as JSON quotes and escapes it, which makes stray characters visible in the
  // message.
  throw std::runtime_error("无法解析日期 " + ojson(t).dump());
}

// Works in two passes: the snapshots first make sure that a row exists for each named entry, then
// the catalogue's fields are written over the matching rows. Failures in the second pass are
// logged and do not change the returned count.
int64_t ImportEquipmentCatalog(const Reader& r, const std::string& rel) {
  const ojson items = ReadCatalog(r, rel, "orvella-equipment-catalog", "器材");
  std::vector<repository::EquipmentSnapshot> snaps;
  // Points into items, which is not changed and lives to the end of the function.
  std::vector<const ojson*> named;
  int p = 0;
  for (const ojson& i : items) {
    // Counts skipped entries too, so the default sort order is the position in the file: a third
    // entry after a nameless second one gets 3.
    ++p;
    if (!i.is_object() || text::TrimSpace(Str(i, "name")).empty()) continue;
    repository::EquipmentSnapshot s;
    s.name = text::TrimSpace(Str(i, "name"));
    s.code = text::TrimSpace(Str(i, "code"));
    s.subject = text::TrimSpace(Str(i, "subject"));
    s.category = text::TrimSpace(Str(i, "category"));
    s.unit = text::TrimSpace(Str(i, "unit"));
    if (s.unit.empty()) s.unit = "个";
    s.quantity = 1;
    s.sort_order = Int(i, "sort_order") != 0 ? static_cast<int>(Int(i, "sort_order")) : p;
    snaps.push_back(std::move(s));
    named.push_back(&i);
  }
  const int64_t count =
      static_cast<int64_t>(repository::EnsureEquipmentFromSnapshots(r.store, snaps).size());
  // The catalogue's own fields over the matched rows; best effort.
  try {
    // Listed after the first pass so that rows it created are found as well. If two rows share a
    // name and code, the one listed later is used.
    std::map<std::string, repository::LabEquipment> by_key;
    for (auto& e : repository::ListLabEquipment(r.store, {})) {
      by_key[Lower(e.name) + "|" + Lower(e.code)] = e;
    }
    for (const ojson* i : named) {
      auto it = by_key.find(Lower(Str(*i, "name")) + "|" + Lower(Str(*i, "code")));
      if (it == by_key.end()) continue;
      // Starts from the stored row, so fields the catalogue does not carry keep their values.
      // Subject, category and remark are replaced even by an empty text, while unit, status and
      // sort order change only when given.
      repository::LabEquipment e = it->second;
      e.name = text::TrimSpace(Str(*i, "name"));
      e.code = text::TrimSpace(Str(*i, "code"));
      e.subject = text::TrimSpace(Str(*i, "subject"));
      e.category = text::TrimSpace(Str(*i, "category"));
      e.remark = text::TrimSpace(Str(*i, "remark"));
      if (auto u = text::TrimSpace(Str(*i, "unit")); !u.empty()) e.unit = u;
      if (auto s = text::TrimSpace(Str(*i, "status")); !s.empty()) e.status = s;
      if (Int(*i, "sort_order") != 0) e.sort_order = static_cast<int>(Int(*i, "sort_order"));
      // Caught per row, so one failed update does not keep the remaining rows from being tried.
      try {
        repository::UpdateLabEquipment(r.store, e.id, e);
      } catch (const std::exception& err) {
        log::Warn("content pack: equipment update failed", {{"error", err.what()}});
      }
    }
  } catch (const std::exception& err) {
    log::Warn("content pack: equipment listing failed", {{"error", err.what()}});
  }
  return count;
}

int64_t ImportSemestersCatalog(const Reader& r, const std::string& rel) {
  const ojson items = ReadCatalog(r, rel, "orvella-school-semesters-catalog", "学期");
  std::set<std::string> keys;
  bool current = false;
  for (const auto& s : repository::ListSchoolSemesters(r.store)) {
    // The key is the name without regard to case plus both days, so the same name with other dates
    // is a separate semester.
    keys.insert(Lower(s.name) + "|" + repository::FormatCalendarDay(s.start_date) + "|" +
                repository::FormatCalendarDay(s.end_date));
    current = current || s.is_current;
  }
  int64_t n = 0;
  for (const ojson& i : items) {
    if (!i.is_object()) continue;
    const std::string name = text::TrimSpace(Str(i, "name"));
    if (name.empty()) continue;
    Clock::time_point start, end;
    try {
      start = ParseCatalogDate(Str(i, "start_date"));
    } catch (const std::exception& e) {
      // A date that cannot be read ends the import, unlike an entry without a name, which is
      // skipped. The name and field are added so that the entry can be found in the file.
      throw std::runtime_error("学期 " + name + " start_date: " + e.what());
    }
    try {
      end = ParseCatalogDate(Str(i, "end_date"));
    } catch (const std::exception& e) {
      throw std::runtime_error("学期 " + name + " end_date: " + e.what());
    }
    const std::string key = Lower(name) + "|" + repository::FormatCalendarDay(start) + "|" +
                            repository::FormatCalendarDay(end);
    if (keys.contains(key)) continue;
    // A semester that is already current keeps that place. Otherwise the first newly created entry
    // marked current gets it, and later marks are ignored.
    const bool make_current = i.value("is_current", false) && !current;
    repository::CreateSchoolSemester(r.store, name, start, end, make_current);
    current = current || make_current;
    // Remembered at once so that a repeat further down the same file is skipped.
    keys.insert(key);
    ++n;
  }
  return n;
}

int64_t ImportQuestionTagsCatalog(const Reader& r, const std::string& rel) {
  const ojson items = ReadCatalog(r, rel, "orvella-question-tags-catalog", "题目标签");
  std::set<std::string> keys;
  for (const auto& t : repository::ListQuestionTags(r.store, "", "")) {
    keys.insert(Lower(t.name) + "|" + Lower(t.subject));
  }
  int64_t n = 0;
  int p = 0;
  for (const ojson& i : items) {
    ++p;
    if (!i.is_object()) continue;
    const std::string name = text::TrimSpace(Str(i, "name"));
    if (name.empty()) continue;
    const std::string subject = text::TrimSpace(Str(i, "subject"));
    const std::string key = Lower(name) + "|" + Lower(subject);
    if (keys.contains(key)) continue;
    const int sort = Int(i, "sort_order") != 0 ? static_cast<int>(Int(i, "sort_order")) : p;
    try {
      repository::CreateQuestionTag(r.store, name, subject, Str(i, "color"), sort);
    } catch (const std::exception&) {
      // Creation can fail because the tag is there after all, for instance when it was added since
      // the listing above. The table is asked again, and if the tag is found the entry is passed
      // over without being counted.
      bool exists = false;
      for (const auto& t : repository::ListQuestionTags(r.store, subject, name)) {
        // The name is compared without case, but the subject must match exactly.
        exists = exists || (Lower(t.name) == Lower(name) && t.subject == subject);
      }
      // Still inside the handler, so this rethrows the original creation error.
      if (!exists) throw;
      keys.insert(key);
      continue;
    }
    keys.insert(key);
    ++n;
  }
  return n;
}

int64_t ImportExamBundlesCatalog(const Reader& r, const std::string& rel) {
  const ojson items = ReadCatalog(r, rel, "orvella-exam-bundles-catalog", "考试包");
  int64_t n = 0;
  for (const ojson& i : items) {
    if (!i.is_object()) continue;
    repository::ExamBundleInput in;
    in.name = text::TrimSpace(Str(i, "name"));
    if (in.name.empty()) continue;
    in.organizer = text::TrimSpace(Str(i, "organizer"));
    in.remark = text::TrimSpace(Str(i, "remark"));
    // Reads an optional time: blank or missing gives none. A full timestamp is tried first, then
    // the day forms of ParseCatalogDate, whose message is replaced by one naming the bundle and
    // the field. It uses the name through a reference, so the name must be set before the calls.
    auto when = [&](const char* key) -> std::optional<Clock::time_point> {
      const std::string t = text::TrimSpace(Str(i, key));
      if (t.empty()) return std::nullopt;
      if (auto ts = text::TryParseRFC3339(t)) return *ts;
      try {
        return ParseCatalogDate(t);
      } catch (const std::exception&) {
        throw std::runtime_error("考试包 " + in.name + " " + key + ": 无法解析时间 " +
                                 ojson(t).dump());
      }
    };
    in.plan_start_at = when("plan_start_at");
    in.plan_end_at = when("plan_end_at");
    // Each named entry is created without being matched against existing bundles. A user id of 0
    // or below is passed on as no user.
    repository::CreateExamBundle(r.store, in,
                                 r.user_id > 0 ? std::optional(r.user_id) : std::nullopt);
    ++n;
  }
  return n;
}

}  // namespace orvella::contentpack
