/*
 * Reads a ZIP archive held in memory through libzip in two passes. StreamEntries first walks the
 * directory, asks `keep` about each name and adds up declared sizes, then inflates the chosen
 * entries in 64 KiB steps and hands them to the sink. Both passes apply the same size limits, so a
 * refusal can come before or during inflation. ReadEntries is a sink on top that gathers the
 * pieces into whole entries.
 */
#include "platform/zip/reader.h"

#include <zip.h>

#include <memory>

namespace orvella::zip {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

std::string TooLarge(const std::string& name) { return "zip entry too large: " + name; }
std::string TotalTooLarge(int64_t bound) {
  return "zip content too large: at most " + std::to_string(bound) + " bytes";
}

}  // namespace

void StreamEntries(std::string_view archive, const ReadLimits& limits,
                   const std::function<bool(const std::string&)>& keep, const EntrySink& sink) {
  zip_error_t ze;
  zip_error_init(&ze);
  // The 0 means libzip neither copies nor frees the buffer, so `archive` must stay alive until
  // `za` is gone.
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &ze);
  ArchivePtr za(src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr);
  if (!za) {
    // libzip takes over the source only when the open succeeds; after a failed open it still has
    // to be freed here.
    if (src) zip_source_free(src);
    // Copied before zip_error_fini, which releases the text the pointer refers to.
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw InvalidArchive(msg);
  }
  zip_error_fini(&ze);

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count > limits.max_entries) {
    throw LimitExceeded("too many zip entries: at most " + std::to_string(limits.max_entries));
  }
  // Declared sizes first, so an archive that is refused inflates nothing.
  struct Wanted {
    zip_uint64_t index;
    std::string name;
  };
  std::vector<Wanted> wanted;
  int64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME)) {
      throw InvalidArchive(zip_strerror(za.get()));
    }
    std::string name = st.name;
    if (!keep(name)) continue;
    // An entry with no declared size counts as 0 here and is bounded only by the second pass.
    const int64_t size = (st.valid & ZIP_STAT_SIZE) ? static_cast<int64_t>(st.size) : 0;
    if (size > limits.max_entry_bytes) throw LimitExceeded(TooLarge(name));
    declared += size;
    if (declared > limits.max_total_bytes)
      throw LimitExceeded(TotalTooLarge(limits.max_total_bytes));
    wanted.push_back({static_cast<zip_uint64_t>(i), std::move(name)});
  }

  // Then the content, counted as it is inflated: declared sizes may lie.
  int64_t total = 0;
  std::string buf(64 * 1024, '\0');
  for (const Wanted& w : wanted) {
    zip_file_t* zf = zip_fopen_index(za.get(), w.index, 0);
    if (zf == nullptr) throw std::runtime_error(zip_strerror(za.get()));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(zf, zip_fclose);
    sink(w.name, std::string_view());
    int64_t size = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
      if (got < 0) throw std::runtime_error(zip_file_strerror(zf));
      if (got == 0) break;
      size += got;
      total += got;
      // Checked before the sink call, so the piece that crosses a limit is inflated but never
      // handed on.
      if (size > limits.max_entry_bytes) throw LimitExceeded(TooLarge(w.name));
      if (total > limits.max_total_bytes)
        throw LimitExceeded(TotalTooLarge(limits.max_total_bytes));
      sink(w.name, std::string_view(buf.data(), static_cast<size_t>(got)));
    }
  }
}

std::vector<ReadEntry> ReadEntries(std::string_view archive, const ReadLimits& limits,
                                   const std::function<bool(const std::string&)>& keep) {
  std::vector<ReadEntry> out;
  StreamEntries(archive, limits, keep, [&out](const std::string& name, std::string_view piece) {
    // An empty piece can only mean a start, because the read loop stops at 0 bytes. Two entries
    // with the same name therefore stay separate.
    if (piece.empty()) {
      out.push_back({name, {}});  // the start of an entry
    } else {
      out.back().data.append(piece);
    }
  });
  return out;
}

}  // namespace orvella::zip
