// Inside the content pack: the catalogue files, the question pool with its media and the lesson
// plans' sections in their portable form, each written on export and read on import.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "internal/services/curriculum/contentpack/paths.h"
#include "internal/services/curriculum/contentpack/service.h"

namespace orvella::contentpack {

struct Reader;

// A file created or truncated and written as it streams in; Close reports a failed write.
class OutFile {
 public:
  explicit OutFile(const std::filesystem::path& path);
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  void Write(std::string_view chunk);
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

// A string member of a JSON object; "" when absent or of another kind.
inline std::string Str(const ojson& o, const char* k) {
  auto it = o.find(k);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

// The text a job shows for a failure: its own, except that a database failure shows "database
// error" (the database's message is logged, never shown).
std::string FailureText(const std::exception& e);
// A JSON document of the pack: an object, and no U+0000 anywhere (the database refuses it).
ojson ParseDocument(std::string_view text);

// Indented by two spaces, replacing a file of that name.
void WriteJSONFile(const std::filesystem::path& path, const ojson& doc);
// Copies one object of the store into a new file; a failed copy leaves no file. Throws the
// read's failure as "read: <cause>" and the write's as it is.
void CopyObjectToFile(const s3::Client& minio, const std::string& bucket, const std::string& key,
                      const std::filesystem::path& path);

// What a catalogue writer needs: the stores, the pack folder, and the manifest's counts and
// catalogue references it fills.
struct Catalogue {
  repository::Store& store;
  const s3::Client& minio;
  std::filesystem::path root;
  std::map<std::string, int64_t>& counts;
  std::map<std::string, ojson>& refs;
};

void ExportEquipmentCatalog(Catalogue& c);
void ExportSemestersCatalog(Catalogue& c);
void ExportQuestionTagsCatalog(Catalogue& c, const std::string& subject);
void ExportExamBundlesCatalog(Catalogue& c);
void ExportQuestionPoolCatalog(Catalogue& c, const std::string& subject);

// A catalogue file of the pack read and its format checked ("<label>目录 JSON 无效: …",
// "不是<label>目录（format=…）"); its items.
ojson ReadCatalog(const Reader& r, const std::string& rel, const char* format, const char* label);
// Streams a file of the pack into the media bucket under `key`.
void PutFileObject(const s3::Client& minio, const std::string& key, const InsideFile& f,
                   const std::string& content_type);

// The readers, each given the pack folder and the catalogue's path inside it; they return the
// number imported and throw their failure.
struct Reader {
  repository::Store& store;
  const s3::Client& minio;
  std::filesystem::path root;
  int64_t user_id = 0;
};
int64_t ImportEquipmentCatalog(const Reader& r, const std::string& rel);
int64_t ImportSemestersCatalog(const Reader& r, const std::string& rel);
int64_t ImportQuestionTagsCatalog(const Reader& r, const std::string& rel);
int64_t ImportExamBundlesCatalog(const Reader& r, const std::string& rel);
int64_t ImportQuestionPoolCatalog(const Reader& r, const std::string& rel);

// A catalogue date: YYYY-MM-DD, RFC 3339 or YYYY/MM/DD ("日期为空", "无法解析日期 \"…\"").
Clock::time_point ParseCatalogDate(std::string_view text);

// The extension of a medium: the last path element's from its last dot, else by content type.
std::string GuessMediaExt(std::string_view content_type, std::string_view key);

// Lesson plan sections: on export the uploaded media of the plan (bucket "videos", keys under
// "lesson-plans/") are copied into `plan_dir`/files and named "pack:files/001.mp4", experiment
// references gain their names; on import the pack's media are put into the store under the new
// plan and experiments bound again by name. Sections JSON that is not a list of sections throws
// "sections_json 无效".
void CheckSections(const std::string& sections_json);
std::string PrepareLessonPlanSectionsForExport(Catalogue& c, const std::string& plan_name,
                                               const std::string& sections_json,
                                               const std::filesystem::path& plan_dir);
std::string ImportLessonPlanMediaAndRemap(const Reader& r, int64_t plan_id,
                                          const std::string& sections_json,
                                          const std::string& media_rel,
                                          const std::map<std::string, int64_t>& names);

}  // namespace orvella::contentpack
