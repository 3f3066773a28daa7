// A ZIP archive written front to back into any byte sink (a file, an HTTP reply), without
// seeking: each entry is a Deflate stream followed by a data descriptor, and the central
// directory goes last. Entries and the archive switch to ZIP64 records only where a size, an
// offset or the entry count needs them. An entry's time is 1980-01-01 00:00 (the earliest the
// format holds) unless the caller gives one.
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

// An entry's modification time as the archive stores it: local wall-clock fields, kept in the
// DOS form (even seconds, years 1980 to 2107; a time outside those years is stored as the
// earliest one).
struct EntryTime {
  int year = 1980;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class StreamWriter {
 public:
  explicit StreamWriter(Sink sink);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Starts a Deflate entry (ends the open one first). Names are written as UTF-8.
  void Begin(const std::string& name) { Begin(name, EntryTime{}); }
  void Begin(const std::string& name, const EntryTime& time);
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
  void Add(const std::string& name, std::string_view data, const EntryTime& time) {
    Begin(name, time);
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
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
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
