// Reading the entries of a ZIP archive held in memory, within stated bounds: the number of
// entries, the size of each kept entry and of all kept entries together, counted as they are
// inflated (the sizes an archive declares may lie).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::zip {

// The archive cannot be opened or its directory read; what() is the library's message.
class InvalidArchive : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bound was exceeded; what() says which.
class LimitExceeded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadLimits {
  int64_t max_entries = 10000;
  int64_t max_entry_bytes = int64_t{256} << 20;
  int64_t max_total_bytes = int64_t{1} << 30;
};

struct ReadEntry {
  std::string name;  // as stored in the archive
  std::string data;
};

// The entries that `keep` accepts (given the stored name), whole, in archive order. Throws
// InvalidArchive, LimitExceeded ("too many zip entries: at most N", "zip entry too large: NAME",
// "zip content too large: at most N bytes"), or std::runtime_error with the library's message
// for an entry that cannot be opened or read.
std::vector<ReadEntry> ReadEntries(std::string_view archive, const ReadLimits& limits,
                                   const std::function<bool(const std::string&)>& keep);

// Receives an entry's content piece by piece as it is inflated: first once with the entry's
// name and an empty piece, then with each piece. Throws to stop.
using EntrySink = std::function<void(const std::string& name, std::string_view piece)>;
// The entries that `keep` accepts, in archive order, handed to `sink` as they are inflated and
// never held whole; the bounds and errors of ReadEntries, checked before each piece is handed on.
void StreamEntries(std::string_view archive, const ReadLimits& limits,
                   const std::function<bool(const std::string&)>& keep, const EntrySink& sink);

}  // namespace orvella::zip
