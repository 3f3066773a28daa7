// The ZIP bundle of a question bank: the bank, its items, equipment, composition rules and
// answer-card settings in "question_bank.json", and beside it every picture the item bodies use
// as "files/001.png", "files/002.jpg", … Inside the bundle a packed picture is referenced as
// "bundle:files/001.png"; tags travel by name, the experiment and equipment by name (and code).
//
// Only question media (bucket "videos", keys under "question-banks/" or "question-pool/") are
// packed; any other reference is written as it stands. The reader bounds what an archive may
// unpack and writes the kept pictures to scratch files as they are inflated (the kept bytes
// together are the import's scratch-disk budget); only the document is held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "pkg/questionbankmedia/body.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::questionbankmedia {

inline constexpr int kBundleFormatVersion = 2;
inline constexpr char kBundleDocument[] = "question_bank.json";
inline constexpr char kBundleRefPrefix[] = "bundle:";

// A refusal of the bundle reader or writer; what() is the text the routes answer with.
class BundleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an imported archive may unpack, and how large the upload may be.
struct BundleLimits {
  int64_t max_upload_bytes = int64_t{48} << 20;
  int64_t max_entries = 5000;
  int64_t max_entry_bytes = int64_t{64} << 20;     // each kept entry, uncompressed
  int64_t max_total_bytes = int64_t{512} << 20;    // the kept entries together, uncompressed
  int64_t max_document_bytes = int64_t{16} << 20;  // question_bank.json, held in memory
};

// Calls `f(asset)` on every asset place of a body that holds an object key, in bundle order:
// title-segment images, content images, answer-card images, then per card question its stem
// segments' images and per option the option's image and its content segments' images. Images
// of hints, descriptions and explanations are not asset places.
void ForEachBundleAsset(Body& body, const std::function<void(Asset&)>& f);

// The portable form of composition rules (tags by name, no pool scope) and back. Text that does
// not decode as the one form comes back unchanged; empty, "null" and "{}" give "{}".
std::string ComposeRulesToPortable(const std::string& stored,
                                   const std::map<int64_t, std::string>& names_by_id);
std::string ComposeRulesFromPortable(const std::string& portable,
                                     const std::map<std::string, int64_t>& ids_by_name);

// An export made ready: every object to pack has been found in the object store, and the
// document is built. Writing it is then a matter of copying.
struct BundleExport {
  struct File {
    std::string entry;  // "files/001.png"
    std::string bucket;
    std::string object_key;
  };
  std::vector<File> files;
  std::string document;
};

// Reads the bank (its store errors as they are, QuestionBankNotFound for none), lists the files
// to pack and checks that each exists ("read <key>: <cause>"), and builds the document.
BundleExport PrepareExportZIP(const s3::Client& client, repository::Store& store, int64_t bank_id);
// The same for a bank already read with its items.
BundleExport PrepareExportZIP(const s3::Client& client, repository::Store& store,
                              const repository::QuestionBank& bank);
// Writes the archive to `sink`, each object copied as it streams in. A failure ("read <key>:
// <cause>", the sink's) is thrown as it is, after what was written so far: the archive then has
// no end.
void WriteExportZIP(const s3::Client& client, const BundleExport& plan,
                    const std::function<void(std::string_view)>& sink);
// Both steps.
void WriteExportZIP(const s3::Client& client, repository::Store& store, int64_t bank_id,
                    const std::function<void(std::string_view)>& sink);

// Creates a new bank of `user_id` from the archive held in `data` and returns it as read again.
// Throws BundleError for the archive's and the document's refusals, the bounds of `limits`,
// "missing bundle file <path>" and "upload <path>: <cause>"; the store's errors as they are.
repository::QuestionBank ImportFromZIP(const s3::Client& client, repository::Store& store,
                                       std::string_view data, int64_t user_id,
                                       const BundleLimits& limits = {});

}  // namespace orvella::questionbankmedia
