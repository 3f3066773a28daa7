/*
 * Produces a ZIP archive strictly front to back. Begin emits a local header with zero CRC and
 * sizes, Write compresses content and updates the running totals, and End flushes the stream and
 * emits those totals in a descriptor. Close then builds the central directory from the entries
 * remembered in entries_. All output goes through Emit, whose offset_ supplies the positions the
 * directory records, so bytes sent to the sink by another route would make them wrong.
 */
#include "platform/zip/writer.h"

#include <stdexcept>

namespace orvella::zip {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint16_t kFlags = 0x0008 | 0x0800;  // sizes in a data descriptor; UTF-8 names
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kVersion20 = 20;
constexpr uint16_t kVersion45 = 45;  // ZIP64
// Also the marker that sends a reader to the ZIP64 field, so a real value equal to it needs ZIP64
// too; hence the >= comparisons. kMax16 works the same way for the entry count.
constexpr uint32_t kMax32 = 0xffffffffu;
constexpr uint16_t kMax16 = 0xffffu;
constexpr size_t kChunk = 64 * 1024;

void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
// Low byte first whatever the host's byte order: 0x04034b50 goes out as 50 4b 03 04.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void Put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// 1980-01-01 00:00:00, the earliest DOS time, for a time the form cannot hold.
void DosFields(const EntryTime& t, uint16_t& time, uint16_t& date) {
  // The year has seven bits counted from 1980, which gives 2107 as the last. One field out of
  // range discards the whole time, not just that field.
  const bool ok = t.year >= 1980 && t.year <= 2107 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                  t.day <= 31 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
                  t.second >= 0 && t.second <= 59;
  if (!ok) {
    time = 0;
    // Month 1, day 1: the form counts both from 1, so a plain zero would be no date.
    date = (1 << 5) | 1;
    return;
  }
  // Seconds are halved to fit five bits: 05:06:09 stores 4 and reads back as 05:06:08.
  time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  date = static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

}  // namespace

StreamWriter::StreamWriter(Sink sink) : sink_(std::move(sink)) {}

// Frees only the zlib state. The central directory is written by Close alone, so the caller has to
// call it.
StreamWriter::~StreamWriter() {
  if (z_init_) deflateEnd(&z_);
}

void StreamWriter::Emit(std::string_view data) {
  // Deflate often produces nothing for a piece; the sink is not called for that.
  if (data.empty()) return;
  sink_(data);
  offset_ += data.size();
}

void StreamWriter::Begin(const std::string& name, const EntryTime& time) {
  if (closed_) throw std::logic_error("zip: archive closed");
  End();
  if (name.size() > kMax16) throw std::invalid_argument("zip: entry name too long");
  if (!z_init_) {
    // Negative window bits select raw Deflate without the zlib header and trailer, as ZIP
    // requires. The state is set up once and then reset for each later entry.
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("zip: deflate init failed");
    }
    z_init_ = true;
  } else {
    deflateReset(&z_);
  }
  Entry e;
  e.name = name;
  // Taken before the header is emitted, so it points at the header's first byte, which is what the
  // central directory must store.
  e.offset = offset_;
  e.crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  DosFields(time, e.dos_time, e.dos_date);
  std::string h;
  Put32(h, kLocalSig);
  Put16(h, kVersion20);
  Put16(h, kFlags);
  Put16(h, kDeflate);
  Put16(h, e.dos_time);
  Put16(h, e.dos_date);
  Put32(h, 0);  // CRC, sizes: in the data descriptor
  Put32(h, 0);
  Put32(h, 0);
  Put16(h, static_cast<uint16_t>(name.size()));
  Put16(h, 0);
  h += name;
  entries_.push_back(std::move(e));
  open_ = true;
  Emit(h);
}

void StreamWriter::Deflate(std::string_view data, int flush) {
  Entry& e = entries_.back();
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z_.avail_in = static_cast<uInt>(data.size());
  out_.resize(kChunk);
  for (;;) {
    z_.next_out = reinterpret_cast<Bytef*>(out_.data());
    z_.avail_out = static_cast<uInt>(out_.size());
    const int rc = deflate(&z_, flush);
    // Z_BUF_ERROR is let through on purpose: it only says that no progress was possible, as when
    // the previous round filled the output exactly and nothing was left.
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("zip: deflate failed");
    const size_t produced = out_.size() - z_.avail_out;
    e.compressed += produced;
    Emit(std::string_view(out_.data(), produced));
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) break;
    } else if (z_.avail_in == 0 && z_.avail_out != 0) {
      break;
    }
  }
}

void StreamWriter::Write(std::string_view data) {
  if (!open_) throw std::logic_error("zip: no open entry");
  Entry& e = entries_.back();
  // Pieces of at most 64 KiB keep the lengths within zlib's uInt: 200000 bytes go in as three
  // pieces of 65536 and one of 3392. The CRC and size cover the uncompressed bytes.
  while (!data.empty()) {
    const std::string_view piece = data.substr(0, kChunk);
    data.remove_prefix(piece.size());
    e.crc = static_cast<uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(piece.data()),
                                        static_cast<uInt>(piece.size())));
    e.size += piece.size();
    Deflate(piece, Z_NO_FLUSH);
  }
}

void StreamWriter::End() {
  if (!open_) return;
  // Must come before the descriptor is built, since finishing the stream still adds to
  // e.compressed.
  Deflate({}, Z_FINISH);
  open_ = false;
  const Entry& e = entries_.back();
  std::string d;
  Put32(d, kDescriptorSig);
  Put32(d, e.crc);
  if (e.compressed >= kMax32 || e.size >= kMax32) {
    Put64(d, e.compressed);
    Put64(d, e.size);
  } else {
    Put32(d, static_cast<uint32_t>(e.compressed));
    Put32(d, static_cast<uint32_t>(e.size));
  }
  Emit(d);
}

void StreamWriter::Close() {
  // A second call does nothing, so the directory is written once.
  if (closed_) return;
  End();
  closed_ = true;
  const uint64_t cd_start = offset_;
  for (const Entry& e : entries_) {
    // One value that does not fit moves all three to the extra field, which keeps its length
    // fixed.
    const bool big = e.compressed >= kMax32 || e.size >= kMax32 || e.offset >= kMax32;
    std::string c;
    Put32(c, kCentralSig);
    Put16(c, big ? kVersion45 : kVersion20);
    Put16(c, big ? kVersion45 : kVersion20);
    Put16(c, kFlags);
    Put16(c, kDeflate);
    Put16(c, e.dos_time);
    Put16(c, e.dos_date);
    Put32(c, e.crc);
    Put32(c, big ? kMax32 : static_cast<uint32_t>(e.compressed));
    Put32(c, big ? kMax32 : static_cast<uint32_t>(e.size));
    Put16(c, static_cast<uint16_t>(e.name.size()));
    // 28 is a 2-byte id, a 2-byte length and three 8-byte values; the length written inside the
    // field, 24, counts the values only.
    Put16(c, big ? 28 : 0);  // extra field length
    Put16(c, 0);             // comment
    Put16(c, 0);             // disk
    Put16(c, 0);             // internal attributes
    Put32(c, 0);             // external attributes
    Put32(c, big ? kMax32 : static_cast<uint32_t>(e.offset));
    c += e.name;
    if (big) {
      Put16(c, 0x0001);
      Put16(c, 24);
      // The uncompressed size comes first here, the reverse of the order in the fixed header
      // above.
      Put64(c, e.size);
      Put64(c, e.compressed);
      Put64(c, e.offset);
    }
    Emit(c);
  }
  const uint64_t cd_size = offset_ - cd_start;
  const uint64_t count = entries_.size();
  std::string end;
  const bool big = count >= kMax16 || cd_size >= kMax32 || cd_start >= kMax32;
  if (big) {
    const uint64_t end64_at = offset_;
    Put32(end, kEnd64Sig);
    // Length of the rest of this record, without the signature and this field: 2+2+4+4+8+8+8+8 =
    // 44.
    Put64(end, 44);
    Put16(end, kVersion45);
    Put16(end, kVersion45);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, count);
    Put64(end, count);
    Put64(end, cd_size);
    Put64(end, cd_start);
    Put32(end, kEnd64LocatorSig);
    Put32(end, 0);
    Put64(end, end64_at);
    Put32(end, 1);
  }
  // Written in both cases. With ZIP64 its fields hold the markers, and the reader follows the
  // locator just before it.
  Put32(end, kEndSig);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, big ? kMax16 : static_cast<uint16_t>(count));
  Put16(end, big ? kMax16 : static_cast<uint16_t>(count));
  Put32(end, big ? kMax32 : static_cast<uint32_t>(cd_size));
  Put32(end, big ? kMax32 : static_cast<uint32_t>(cd_start));
  Put16(end, 0);
  Emit(end);
}

}  // namespace orvella::zip
