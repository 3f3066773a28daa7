/*
 * Fills in download URLs for the pictures of question bodies. The EnrichBody overloads and the
 * copying helpers walk the asset places and send each one to ResolveURL, which reuses a cached
 * link or signs a new one. The cache is shared between threads under `links_mu_`. How long the
 * links stay reusable travels back through a thread-local pointer instead of parameters, so a walk
 * must stay on one thread.
 */
#include "internal/services/questionbanks/bankmedia/service.h"

#include "pkg/objectserve/objectserve.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::questionbankmedia {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// While an EnrichBody with a freshness bound runs on this thread (it never yields), the bound it
// lowers.
thread_local std::chrono::steady_clock::time_point* tl_fresh_until = nullptr;

// Keeps the minimum: links signed at 0 s and 100 s give bounds of 450 s and 550 s, and the body is
// fresh until 450 s. Without a running bound this does nothing.
void Lower(std::chrono::steady_clock::time_point t) {
  if (tl_fresh_until != nullptr && t < *tl_fresh_until) *tl_fresh_until = t;
}

}  // namespace

// The client is kept by reference and must outlive the service.
Service::Service(const s3::Client& client, URLRewriter rewrite)
    : client_(client), rewrite_(std::move(rewrite)) {
  // Calling an empty std::function throws, which ResolveURL would take for a failed signing.
  if (!rewrite_) rewrite_ = [](const std::string& url) { return url; };
}

std::string Service::ResolveURL(const Asset& a) const {
  if (a.object_key.empty() || a.bucket != kMediaBucket) return a.url;
  if (!StartsWith(a.object_key, kBankKeyPrefix) && !StartsWith(a.object_key, kPoolKeyPrefix)) {
    return a.url;
  }
  // Read once, before signing, so a link's recorded age is never less than its real one.
  const auto now = now_();
  {
    // The lock is released before signing, so a slow signing holds up no other thread. Two threads
    // may then sign the same key; the later entry replaces the earlier.
    std::lock_guard lock(links_mu_);
    auto it = links_.find(a.object_key);
    // Half of 900 s is 450 s, so a reused link has more than 450 s left.
    if (it != links_.end() && now - it->second.signed_at < kDownloadURLLifetime / 2) {
      Lower(it->second.signed_at + kDownloadURLLifetime / 2);
      return it->second.url;
    }
  }
  std::string url;
  try {
    url = rewrite_(client_.PresignGet(a.bucket, a.object_key, kDownloadURLLifetime,
                                      objectserve::PlayLinkQuery(a.object_key)));
  } catch (const std::exception& e) {
    log::Warn("question asset address not signed", {{"error", std::string(e.what())}});
    Lower(now);    // the next reply tries again
    return a.url;  // not signed: the asset's own address
  }
  std::lock_guard lock(links_mu_);
  // Bounds the memory used by the cache; clearing it costs only new signings.
  if (links_.size() >= kMaxSignedLinks) {
    // Links past their reuse are dropped; a cache still full of fresh ones starts over.
    std::erase_if(links_, [&](const auto& e) {
      return now - e.second.signed_at >= kDownloadURLLifetime / 2;
    });
    if (links_.size() >= kMaxSignedLinks) links_.clear();
  }
  links_[a.object_key] = SignedLink{url, now};
  Lower(now + kDownloadURLLifetime / 2);
  return url;
}

void Service::Segments(std::vector<StemSegment>& segments) const {
  for (auto& s : segments) {
    if (s.image) s.image->url = ResolveURL(*s.image);
  }
}

void Service::Options(std::vector<QuestionOption>& options) const {
  for (auto& o : options) {
    if (o.image) o.image->url = ResolveURL(*o.image);
    Segments(o.content);
  }
}

// Also covers hint, description and explanation images, which the bundle walk leaves out.
void Service::EnrichBody(Body& body) const {
  for (auto& a : body.content_images) a.url = ResolveURL(a);
  Segments(body.title_segments);
  for (auto& a : body.answer_card_images) a.url = ResolveURL(a);
  for (auto& q : body.card_questions) {
    Options(q.options);
    Segments(q.stem_segments);
    Segments(q.hint_segments);
    Segments(q.description_segments);
    Segments(q.explanation_segments);
  }
}

ojson Service::EnrichBody(std::string_view raw) const {
  Body body = ParseBody(raw);
  EnrichBody(body);
  return ToJSON(body);
}

void Service::EnrichBody(Body& body, std::chrono::steady_clock::time_point& fresh_until) const {
  struct Scope {
    // Remembers the previous pointer and restores it on every exit, exceptions included, so no
    // later call writes through a dangling one.
    explicit Scope(std::chrono::steady_clock::time_point* p) : prev(tl_fresh_until) {
      tl_fresh_until = p;
    }
    ~Scope() { tl_fresh_until = prev; }
    std::chrono::steady_clock::time_point* prev;
  } scope(&fresh_until);
  EnrichBody(body);
}

std::vector<StemSegment> Service::EnrichStemSegments(std::vector<StemSegment> segments) const {
  Segments(segments);
  return segments;
}

std::vector<QuestionOption> Service::EnrichQuestionOptions(
    std::vector<QuestionOption> options) const {
  Options(options);
  return options;
}

}  // namespace orvella::questionbankmedia
