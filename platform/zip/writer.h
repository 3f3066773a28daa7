// A ZIP archive written front to back into any byte sink (a file, an HTTP reply), without
// seeking: each entry is a Deflate stream followed by a data descriptor, and the central
// directory goes last. Entries and the archive switch to ZIP64 records only where a size, an
// offset or the entry count needs them. Entry times are zero (no modification time).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::zip {

// Receives the archive's bytes in order; throws to stop the archive.
using Sink = std::function<void(std::string_view)>;

class StreamWriter {
 public:
  explicit StreamWriter(Sink sink);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Starts a Deflate entry (ends the open one first). Names are written as UTF-8.
  void Begin(const std::string& name);
  // Adds bytes to the open entry.
  void Write(std::string_view data);
  // Finishes the open entry, if any.
  void End();
  // Writes the whole entry at once.
  void Add(const std::string& name, std::string_view data) {
    Begin(name);
    Write(data);
    End();
  }
  // Ends the open entry and writes the central directory. Nothing may follow.
  void Close();

  // Bytes handed to the sink so far.
  uint64_t written() const { return offset_; }

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
  };
  void Emit(std::string_view data);
  void Deflate(std::string_view data, int flush);

  Sink sink_;
  std::vector<Entry> entries_;
  bool open_ = false;
  bool closed_ = false;
  z_stream z_{};
  bool z_init_ = false;
  uint64_t offset_ = 0;
  std::string out_;
};

}  // namespace orvella::zip
