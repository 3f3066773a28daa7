/*
 * Refreshes the picture URLs in question bodies, stem segments and options. The public methods
 * walk the nested structures and hand each asset to ResolveURL, which either signs a download URL
 * or falls back to the stored one. Only the url field of an asset is replaced, so walking the same
 * data again signs afresh from its bucket and key.
 */
#include "internal/questionbankmedia/service.h"

#include "platform/s3/s3.h"

namespace orvella::questionbankmedia {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clips at the end of s, so text shorter than the prefix simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

Service::Service(const s3::Client* client, URLRewriter rewrite)
    : client_(client), rewrite_(std::move(rewrite)) {
  // Calling an empty std::function throws, so an identity function stands in and ResolveURL can
  // call it without a check.
  if (!rewrite_) rewrite_ = [](const std::string& url) { return url; };
}

std::string Service::ResolveURL(const Asset& a) const {
  if (a.object_key.empty() || a.bucket != kMediaBucket || client_ == nullptr) return a.url;
  if (!StartsWith(a.object_key, kBankKeyPrefix) && !StartsWith(a.object_key, kPoolKeyPrefix)) {
    return a.url;
  }
  // Covers both signing and rewriting, so one failing picture keeps its old URL and the rest of
  // the body still goes out.
  try {
    return rewrite_(client_->PresignGet(a.bucket, a.object_key, kDownloadURLLifetime));
  } catch (const std::exception&) {
    return a.url;
  }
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

std::vector<StemSegment> Service::EnrichStemSegments(std::vector<StemSegment> segments) const {
  if (client_ != nullptr) Segments(segments);
  return segments;
}

std::vector<QuestionOption> Service::EnrichQuestionOptions(
    std::vector<QuestionOption> options) const {
  if (client_ != nullptr) Options(options);
  return options;
}

}  // namespace orvella::questionbankmedia
