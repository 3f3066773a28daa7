// The question media service: fresh download URLs for the pictures of question items whenever an
// item body leaves the server. Only objects in the question media bucket under a bank's or a pool
// item's folder are signed; any other asset keeps the URL it has. Built once by the composition
// root and shared; it holds no state of its own.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/questionbankmedia/body.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::questionbankmedia {

inline constexpr std::chrono::seconds kDownloadURLLifetime{900};

// Puts the object store's public host into a presigned URL.
using URLRewriter = std::function<std::string(const std::string&)>;

class Service {
 public:
  // `client` may be null (no signing); an empty rewriter leaves URLs as they are.
  Service(const s3::Client* client, URLRewriter rewrite);

  // The object-store client; null when none is configured.
  const s3::Client* client() const { return client_; }

  // The download URL to show for an asset: a presigned GET (900 s, rewritten) for an object of
  // the bucket "videos" under "question-banks/" or "question-pool/"; otherwise, and when signing
  // fails, the asset's own URL.
  std::string ResolveURL(const Asset& a) const;

  // Sets the URL of every asset of the body: content images, title-segment images, answer-card
  // images, then per card question its options' images (and their content's), stem, hint,
  // description and explanation segment images.
  void EnrichBody(Body& body) const;
  // The same over a stored body, given back in the body format ("{}" for an empty or unreadable
  // body).
  ojson EnrichBody(std::string_view raw) const;
  // Copies with every segment image's (every option image's) URL set; unchanged without a client.
  std::vector<StemSegment> EnrichStemSegments(std::vector<StemSegment> segments) const;
  std::vector<QuestionOption> EnrichQuestionOptions(std::vector<QuestionOption> options) const;

 private:
  void Segments(std::vector<StemSegment>& segments) const;
  void Options(std::vector<QuestionOption>& options) const;

  const s3::Client* client_;
  URLRewriter rewrite_;
};

}  // namespace orvella::questionbankmedia
