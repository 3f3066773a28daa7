// The client of the upper node's node-facing API: every request signed with this node's sync
// token ("Authorization: Bearer …") and school code ("X-School-Code"). JSON requests use one
// time-out, file downloads a longer one. A reply with a failure status becomes an error carrying
// the upper node's answer. A Client never changes after construction.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/experiments/template_import.h"

namespace orvella::syncclient {

// A failure of a call: "sync client not configured", "upper sync <path> <status>: <body>", a
// transport error's text, or a reply that could not be read.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string upper_url;
  std::string school_code;
  std::string sync_token;
  std::chrono::seconds timeout{30};
  std::chrono::seconds upload_timeout{600};
};

// What a download delivered before its body went to the sink.
struct Download {
  std::string content_type;  // "application/octet-stream" when the reply names none
  int64_t size_bytes = 0;    // the bytes received
};

// Receives a download's body piece by piece; returning false stops it (the call throws).
using Sink = std::function<bool(std::string_view chunk)>;

class Client {
 public:
  explicit Client(Options options) : o_(std::move(options)) {}
  // The upper address, school code and sync token are all present.
  bool Enabled() const;
  const Options& options() const { return o_; }

  // GET /api/v1/sync/templates/pending: the items, empty when the reply holds none.
  std::vector<repository::TemplateItem> GetPendingTemplates() const;
  // POST /api/v1/sync/templates/ack with {"publication_ids": [...]}.
  void AckTemplates(const std::vector<int64_t>& publication_ids) const;
  // GET /api/v1/sync/template-media with the metadata header; the body streams to the sink.
  // A failure status throws "upper sync template-media <status>: <body>".
  Download DownloadTemplateMedia(int64_t publication_id, int64_t template_id,
                                 const std::string& object_key, const Sink& sink) const;

 private:
  std::string DoSigned(const std::string& method, const std::string& path,
                       const std::string& body) const;
  Options o_;
};

// The wire form of a pending template (keys "publication_id" … "published_at").
nlohmann::ordered_json TemplateItemJSON(const repository::TemplateItem& item);
// Reads one; throws Error on a value of the wrong shape.
repository::TemplateItem TemplateItemFromJSON(const nlohmann::json& j);

}  // namespace orvella::syncclient
