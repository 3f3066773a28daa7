/*
 * Numbers an experiment's references for packing, points them at the packed files, and fills bare
 * references from an archive's file names. One walk, EachAsset, fixes the order for all three.
 * CollectBundleAssets has to run before RewriteBundleRefs and on the same references, because the
 * two match by position, not by key. The scratch folder is separate: it lasts from construction to
 * destruction.
 */
#include "internal/services/experiments/experimentmedia/bundle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "pkg/text/text.h"

namespace orvella::experimentmedia {
namespace {

bool IsBundleRef(const Asset& a) { return a.object_key.starts_with(kBundlePrefix); }

// Every reference slot in bundle order; `fn` gets the asset (present ones only).
template <class Fn>
void EachAsset(Media& media, std::vector<Step>& steps, Fn fn) {
  if (media.info_image) fn(*media.info_image);
  if (media.answer_card_image) fn(*media.answer_card_image);
  for (DemoVideo& v : media.demo_videos) fn(v.asset);
  for (Step& s : steps) {
    if (s.image) fn(*s.image);
  }
}

// A blank bucket counts as kBucket here, as in CollectBundleAssets, so the check sees the bucket
// that will be packed.
bool Packable(int64_t experiment_id, const Asset& a) {
  if (a.object_key.empty() || IsBundleRef(a)) return false;
  Asset probe = a;
  probe.bucket = text::TrimSpace(a.bucket);
  if (probe.bucket.empty()) probe.bucket = kBucket;
  return ReferenceAllowed(experiment_id, probe);
}

std::string EntryName(size_t n, const std::string& ext) {
  std::string num = std::to_string(n);
  // Without the size check, 3 - num.size() would wrap for four digits: 9 gives "009", 1000 stays
  // as it is.
  if (num.size() < 3) num.insert(0, 3 - num.size(), '0');
  return "files/" + num + ext;
}

}  // namespace

std::string FileExt(const BundleAsset& a) { return ExtensionFor(a.object_key, a.content_type); }

std::vector<BundleAsset> CollectBundleAssets(int64_t experiment_id, const Media& media,
                                             const std::vector<Step>& steps) {
  std::vector<BundleAsset> out;
  // EachAsset hands out mutable references, so the const arguments are walked as copies.
  Media m = media;
  std::vector<Step> s = steps;
  EachAsset(m, s, [&](Asset& a) {
    if (!Packable(experiment_id, a)) return;
    BundleAsset b;
    b.bucket = text::TrimSpace(a.bucket);
    if (b.bucket.empty()) b.bucket = kBucket;
    b.object_key = a.object_key;
    b.content_type = a.content_type;
    b.entry_name = EntryName(out.size() + 1, FileExt(b));
    out.push_back(std::move(b));
  });
  return out;
}

void RewriteBundleRefs(int64_t experiment_id, Media& media, std::vector<Step>& steps,
                       const std::vector<BundleAsset>& packed) {
  size_t i = 0;
  std::vector<Asset*> dropped;
  EachAsset(media, steps, [&](Asset& a) {
    if (a.object_key.empty() || IsBundleRef(a)) return;
    if (!Packable(experiment_id, a) || i >= packed.size()) {
      dropped.push_back(&a);
      return;
    }
    // The index moves only for references that pass the test used when numbering them, so a
    // dropped one does not shift later names.
    a.object_key = kBundlePrefix + packed[i++].entry_name;
    a.bucket = kBucket;
  });
  // A reference that names no packed file would point at another store's object: left out.
  if (dropped.empty()) return;
  // Matched by address: media and steps must not grow or be reordered after the walk above.
  KeepReferences(media, steps, [&](const Asset& a) {
    return std::find(dropped.begin(), dropped.end(), &a) == dropped.end();
  });
}

void RepairEmptyBundleRefs(Media& media, std::vector<Step>& steps,
                           const std::vector<std::string>& file_names) {
  std::vector<std::string> names;
  for (const std::string& n : file_names) {
    if (!n.ends_with('/')) names.push_back(n);
  }
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  size_t j = 0;
  EachAsset(media, steps, [&](Asset& a) {
    const std::string key = text::TrimSpace(a.object_key);
    // Only a bare reference uses up a name; one that already names a file is left alone.
    if (key != kBundlePrefix && key != "bundle") return;
    if (j < names.size()) a.object_key = kBundlePrefix + names[j++];
  });
}

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvella-bundle-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "scratch folder");
  }
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace orvella::experimentmedia
