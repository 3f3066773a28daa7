/*
 * Checks the ZIP writer and reader mostly against each other: each test writes an archive into a
 * string through StreamWriter, then reads it back with ReadEntries or StreamEntries. Entry times
 * are read through libzip directly, since ReadEntry carries none. The remaining checks cover the
 * limits, broken archives, the order and size of streamed pieces, and sinks that throw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <zip.h>

#include <ctime>

#include "platform/zip/reader.h"
#include "platform/zip/writer.h"

namespace orvella::zip {
namespace {

// The fixed seed gives the same bytes on every run, and random bytes do not shrink under Deflate,
// so the compressed output also spans several buffers.
std::string Noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

auto All = [](const std::string&) { return true; };

TEST(ZipStreamTest, WrittenArchiveReadsBack) {
  std::string archive;
  size_t pieces = 0;
  StreamWriter w([&](std::string_view d) {
    archive.append(d);
    ++pieces;
  });
  const std::string big = Noise(300 * 1024, 7);  // several deflate chunks, incompressible
  const std::string text(200000, 'a');
  w.Begin("files/001.png");
  // Two writes to one entry must continue a single Deflate stream and a single CRC; the split at
  // 1000 bytes must not show on reading.
  w.Write(big.substr(0, 1000));
  w.Write(big.substr(1000));
  w.Add("files/002.bin", "");
  w.Add("files/003.txt", text);
  w.Add("question_bank.json", "{\"a\": 1}");
  w.Close();
  EXPECT_EQ(w.written(), archive.size());
  // The four local headers alone make four sink calls, so more than four shows that content and
  // trailing records are handed over as they are made.
  EXPECT_GT(pieces, 4u);
  // Stored uncompressed, the text would add 200000 bytes; the bound leaves 20000 for it and all
  // the headers.
  EXPECT_LT(archive.size(), big.size() + 20000);  // the text compressed

  const auto entries = ReadEntries(archive, {}, All);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "files/001.png");
  EXPECT_EQ(entries[0].data, big);
  EXPECT_EQ(entries[1].name, "files/002.bin");
  EXPECT_EQ(entries[1].data, "");
  EXPECT_EQ(entries[2].data, text);
  EXPECT_EQ(entries[3].name, "question_bank.json");
  EXPECT_EQ(entries[3].data, "{\"a\": 1}");

  const auto kept =
      ReadEntries(archive, {}, [](const std::string& n) { return n.starts_with("files/0"); });
  EXPECT_EQ(kept.size(), 3u);
}

TEST(ZipStreamTest, EmptyArchiveAndSinkFailure) {
  std::string archive;
  StreamWriter w([&](std::string_view d) { archive.append(d); });
  w.Close();
  // With no entries only the end record is written: 4+2+2+2+2+4+4+2 = 22 bytes.
  EXPECT_EQ(archive.size(), 22u);
  EXPECT_TRUE(ReadEntries(archive, {}, All).empty());

  StreamWriter failing([](std::string_view) { throw std::runtime_error("sink closed"); });
  // Begin emits the local header at once, so the sink's exception surfaces there and not at the
  // first Write.
  EXPECT_THROW(failing.Begin("x"), std::runtime_error);
}

// Entry times read back through libzip as the local time they were given; a time before 1980 (or
// none) is stored as the earliest the form holds.
TEST(ZipStreamTest, EntryTimesReadBack) {
  std::string archive;
  StreamWriter w([&](std::string_view d) { archive.append(d); });
  w.Add("a.txt", "a", EntryTime{2026, 3, 4, 5, 6, 9});
  w.Add("b.txt", "b", EntryTime{1970, 1, 1, 0, 0, 0});
  w.Add("c.txt", "c");
  w.Close();
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &err);
  ASSERT_NE(src, nullptr);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  auto local = [&](const char* name) {
    zip_stat_t st;
    zip_stat_init(&st);
    EXPECT_EQ(zip_stat(z, name, 0, &st), 0) << name;
    std::tm tm{};
    // libzip converts the stored wall-clock fields to a time_t in the local zone; converting back
    // in the same zone cancels that, so the result does not depend on the machine's time zone.
    localtime_r(&st.mtime, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf);
  };
  EXPECT_EQ(local("a.txt"), "2026-03-04 05:06:08");  // even seconds
  EXPECT_EQ(local("b.txt"), "1980-01-01 00:00:00");
  EXPECT_EQ(local("c.txt"), "1980-01-01 00:00:00");
  zip_close(z);
}

TEST(ZipReadTest, Bounds) {
  std::string archive;
  StreamWriter w([&](std::string_view d) { archive.append(d); });
  w.Add("a", std::string(1000, 'x'));
  w.Add("b", std::string(1000, 'y'));
  w.Add("c", "z");
  w.Close();

  struct Case {
    ReadLimits limits;
    std::string want;
  };
  // Each case tightens one limit and leaves the others at their defaults. Three entries exceed 2;
  // "a" has 1000 bytes against 999; "a" and "b" add up to 2000 against 1500, so the total fails at
  // "b".
  const std::vector<Case> cases = {
      {{.max_entries = 2}, "too many zip entries: at most 2"},
      {{.max_entry_bytes = 999}, "zip entry too large: a"},
      {{.max_total_bytes = 1500}, "zip content too large: at most 1500 bytes"},
  };
  for (const Case& c : cases) {
    try {
      ReadEntries(archive, c.limits, All);
      // Reached only when nothing was thrown, so a limit that is ignored fails the test.
      ADD_FAILURE() << c.want;
    } catch (const LimitExceeded& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
  // Entries that are not kept do not count toward the sizes.
  EXPECT_EQ(
      ReadEntries(archive, {.max_entry_bytes = 10}, [](const std::string& n) { return n == "c"; })
          .size(),
      1u);
  EXPECT_THROW(ReadEntries("not a zip at all", {}, All), InvalidArchive);
  // The end record and the directory sit at the back, so the first half of an archive has neither
  // and cannot be opened.
  EXPECT_THROW(ReadEntries(archive.substr(0, archive.size() / 2), {}, All), InvalidArchive);
}

TEST(ZipReadTest, StreamsEntriesPieceByPiece) {
  std::string archive;
  StreamWriter w([&](std::string_view d) { archive.append(d); });
  std::string big(300 * 1024, '\0');
  // The pattern repeats every 251 bytes, which does not divide 64 KiB, so a lost or swapped full
  // chunk would shift it and fail the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  w.Add("big", big);
  w.Add("empty", "");
  w.Add("small", "abc");
  w.Close();

  std::vector<std::string> starts;
  std::string got;
  size_t pieces = 0, largest = 0;
  StreamEntries(archive, {}, All, [&](const std::string& name, std::string_view piece) {
    // "empty" gets this starting call and no other, which is how a sink learns of an entry without
    // content.
    if (piece.empty()) {
      starts.push_back(name);
      return;
    }
    if (name == "big") {
      got.append(piece);
      ++pieces;
      largest = std::max(largest, piece.size());
    }
  });
  EXPECT_EQ(starts, (std::vector<std::string>{"big", "empty", "small"}));
  EXPECT_TRUE(got == big);
  // 307200 bytes in reads of at most 65536 take at least five pieces.
  EXPECT_GT(pieces, 1u);
  EXPECT_LE(largest, size_t{64 * 1024});

  // The bound on all entries holds while inflating: nothing past it reaches the sink.
  size_t handed = 0;
  try {
    StreamEntries(
        archive, {.max_total_bytes = 100 * 1024}, [](const std::string& n) { return n == "big"; },
        [&](const std::string&, std::string_view piece) { handed += piece.size(); });
    ADD_FAILURE() << "declared size not checked";
  } catch (const LimitExceeded& e) {
    EXPECT_STREQ(e.what(), "zip content too large: at most 102400 bytes");
  }
  // The declared 307200 bytes already exceed 102400, so the first pass refuses the archive before
  // any content is inflated.
  EXPECT_EQ(handed, 0u);
  // A sink that throws stops the reading.
  EXPECT_THROW(StreamEntries(archive, {}, All,
                             [](const std::string&, std::string_view) {
                               // Thrown on the very first call, the empty piece that announces
                               // "big"; the exception passes through StreamEntries unchanged.
                               throw std::runtime_error("disk full");
                             }),
               std::runtime_error);
}

}  // namespace
}  // namespace orvella::zip
