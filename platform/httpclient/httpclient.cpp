#include "platform/httpclient/httpclient.h"

#include "platform/fiber/fiber.h"

#include <curl/curl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace orvella::httpclient {
namespace {

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      throw std::runtime_error(std::string("curl init: ") + curl_easy_strerror(rc));
    }
  });
}

// Idle easy handles; each keeps its own connection cache, so a returned handle lets the next call
// reuse a kept-alive connection.
class HandlePool {
 public:
  static constexpr size_t kMaxIdle = 16;

  CURL* Take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    CURL* h = curl_easy_init();
    if (h == nullptr) throw std::runtime_error("curl: cannot create a handle");
    return h;
  }

  void Give(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(mu_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

 private:
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

HandlePool& Pool() {
  // Never destroyed: other static destructors may still run requests at exit.
  static auto* pool = new HandlePool();
  return *pool;
}

struct HandleLease {
  CURL* h;
  HandleLease() : h(Pool().Take()) {}
  ~HandleLease() { Pool().Give(h); }
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;
};

struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
  void Append(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) throw std::runtime_error("curl: out of memory");
    list = next;
  }
};

struct Transfer {
  CURL* h = nullptr;
  Response* response = nullptr;
  const BodySink* sink = nullptr;
  const std::function<void(int, const ResponseHeaders&)>* on_head = nullptr;
  bool head_sent = false;
  const std::function<bool()>* cancelled = nullptr;
  std::exception_ptr sink_error;
  bool aborted = false;
  std::FILE* upload = nullptr;
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim reply or a redirect; only the last header block counts.
    t->response->headers.Clear();
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response->headers.Add(std::string(Trim(line.substr(0, colon))),
                             std::string(Trim(line.substr(colon + 1))));
  }
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(t->h, CURLINFO_RESPONSE_CODE, &status);
  if (t->sink == nullptr || !*t->sink || status < 200 || status >= 300) {
    t->response->body.append(data, len);
    return len;
  }
  try {
    if (!t->head_sent) {
      t->head_sent = true;
      if (t->on_head != nullptr && *t->on_head) {
        (*t->on_head)(static_cast<int>(status), t->response->headers);
      }
    }
    if (!(*t->sink)(std::string_view(data, len))) {
      t->aborted = true;
      return 0;
    }
  } catch (...) {
    t->sink_error = std::current_exception();
    return 0;
  }
  return len;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  try {
    if ((*t->cancelled)()) {
      t->aborted = true;
      return 1;
    }
  } catch (...) {
    t->sink_error = std::current_exception();
    return 1;
  }
  return 0;
}

size_t OnRead(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t got = std::fread(buffer, 1, size * n, t->upload);
  if (got == 0 && std::ferror(t->upload)) return CURL_READFUNC_ABORT;
  return got;
}

bool HasHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (IEquals(k, name)) return true;
  }
  return false;
}

template <typename T>
void SetOpt(CURL* h, CURLoption option, T value) {
  CURLcode rc = curl_easy_setopt(h, option, value);
  if (rc != CURLE_OK) {
    throw TransportError(curl_easy_strerror(rc), static_cast<int>(rc));
  }
}

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    throw std::runtime_error("random: cannot read random bytes");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : buf) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Quotes for a Content-Disposition parameter, the way form encoders do.
std::string EscapeQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

template <typename Keep>
std::string Escape(std::string_view s, bool space_as_plus, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (Unreserved(c) || keep(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && space_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

bool TransportError::timed_out() const { return curl_code_ == CURLE_OPERATION_TIMEDOUT; }

void ResponseHeaders::Add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

std::string ResponseHeaders::Get(std::string_view name) const {
  for (const auto& [k, v] : entries_) {
    if (IEquals(k, name)) return v;
  }
  return {};
}

bool ResponseHeaders::Has(std::string_view name) const { return HasHeader(entries_, name); }

std::vector<std::string> ResponseHeaders::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : entries_) {
    if (IEquals(k, name)) out.push_back(v);
  }
  return out;
}

namespace {

Response DoHere(const Request& request) {
  GlobalInit();
  HandleLease lease;
  CURL* h = lease.h;
  Response response;
  Transfer t;
  t.h = h;
  t.response = &response;
  t.sink = &request.sink;
  t.on_head = &request.on_head;

  char errbuf[CURL_ERROR_SIZE] = {0};
  SetOpt(h, CURLOPT_ERRORBUFFER, errbuf);
  SetOpt(h, CURLOPT_NOSIGNAL, 1L);
  SetOpt(h, CURLOPT_URL, request.url.c_str());
  // Send the path exactly as given ("/./" and "/../" are part of object keys, for one).
  SetOpt(h, CURLOPT_PATH_AS_IS, 1L);
  SetOpt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  SetOpt(h, CURLOPT_HEADERDATA, &t);
  SetOpt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  SetOpt(h, CURLOPT_WRITEDATA, &t);
  SetOpt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.cancelled) {
    t.cancelled = &request.cancelled;
    SetOpt(h, CURLOPT_NOPROGRESS, 0L);
    SetOpt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    SetOpt(h, CURLOPT_XFERINFODATA, &t);
  }
  if (request.max_redirects > 0) {
    SetOpt(h, CURLOPT_FOLLOWLOCATION, 1L);
    SetOpt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }
  if (!request.verify_tls) {
    SetOpt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    SetOpt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }

  SlistGuard headers;
  for (const auto& [k, v] : request.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    headers.Append(v.empty() ? k + ";" : k + ": " + v);
  }
  // curl adds these on its own; the caller decides.
  if (!HasHeader(request.headers, "Expect")) headers.Append("Expect:");
  if (!HasHeader(request.headers, "Content-Type")) headers.Append("Content-Type:");
  if (!HasHeader(request.headers, "Accept")) headers.Append("Accept:");

  const std::string& method = request.method.empty() ? std::string("GET") : request.method;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> upload(nullptr, &std::fclose);
  if (!request.body_file.empty()) {
    upload.reset(std::fopen(request.body_file.c_str(), "rb"));
    if (!upload) {
      throw std::runtime_error("open " + request.body_file + ": " + std::strerror(errno));
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(request.body_file, ec);
    if (ec) throw std::runtime_error("stat " + request.body_file + ": " + ec.message());
    t.upload = upload.get();
    SetOpt(h, CURLOPT_UPLOAD, 1L);
    SetOpt(h, CURLOPT_READFUNCTION, &OnRead);
    SetOpt(h, CURLOPT_READDATA, &t);
    SetOpt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    SetOpt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    SetOpt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && request.body.empty()) {
    SetOpt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.body.empty() && method != "POST" && method != "PUT" && method != "PATCH") {
    SetOpt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    SetOpt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    SetOpt(h, CURLOPT_POSTFIELDS, request.body.data());
    SetOpt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  SetOpt(h, CURLOPT_HTTPHEADER, headers.list);

  CURLcode rc = curl_easy_perform(h);
  if (t.sink_error) std::rethrow_exception(t.sink_error);
  if (t.aborted) throw Aborted();
  if (rc != CURLE_OK) {
    std::string message = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    throw TransportError(message, static_cast<int>(rc));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace

// In a fiber the transfer runs on the blocking pool; the reply's head and body pieces are still
// handed to the request's callbacks in the calling fiber (a sink may write to the fiber's own
// reply), each piece waiting for its callback as before.
Response Do(const Request& request) {
  if (!fiber::InFiber()) return DoHere(request);
  return fiber::Offload([&request] {
    if (!request.sink && !request.on_head) return DoHere(request);
    Request hop = request;
    if (request.sink) {
      hop.sink = [&request](std::string_view chunk) {
        bool more = false;
        fiber::InCaller([&] { more = request.sink(chunk); });
        return more;
      };
    }
    if (request.on_head) {
      hop.on_head = [&request](int status, const ResponseHeaders& headers) {
        fiber::InCaller([&] { request.on_head(status, headers); });
      };
    }
    return DoHere(hop);
  });
}

Response DownloadToFile(Request request, const std::string& path) {
  if (request.sink) throw std::invalid_argument("download: the request already has a body sink");
  std::filesystem::path target(path);
  std::filesystem::path temp = target;
  temp += ".part-" + RandomHex(6);
  std::ofstream out;
  bool opened = false;
  request.sink = [&](std::string_view chunk) {
    if (!opened) {
      out.open(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("create " + temp.string() + ": " + std::strerror(errno));
      opened = true;
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) throw std::runtime_error("write " + temp.string() + ": " + std::strerror(errno));
    return true;
  };
  Response response;
  try {
    response = Do(request);
    if (response.status < 200 || response.status >= 300) {
      if (opened) {
        out.close();
        std::filesystem::remove(temp);
      }
      return response;
    }
    if (!opened) {  // empty body: still produce the (empty) file
      out.open(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("create " + temp.string() + ": " + std::strerror(errno));
      opened = true;
    }
    out.close();
    if (!out) throw std::runtime_error("write " + temp.string() + ": " + std::strerror(errno));
    std::filesystem::rename(temp, target);
  } catch (...) {
    if (opened) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
    }
    throw;
  }
  return response;
}

Request JSONRequest(std::string method, std::string url, const nlohmann::json& body) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = body.dump();
  return r;
}

Response PostJSON(const std::string& url, const nlohmann::json& body, Headers headers,
                  std::chrono::milliseconds timeout) {
  Request r = JSONRequest("POST", url, body);
  for (auto& h : headers) r.headers.push_back(std::move(h));
  r.timeout = timeout;
  return Do(r);
}

nlohmann::json ParseJSON(const Response& response) {
  try {
    return nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("decode json: ") + e.what());
  }
}

Multipart::Multipart() : boundary_(RandomHex(30)) {}

Multipart::Multipart(std::string boundary) : boundary_(std::move(boundary)) {}

void Multipart::BeginPart(std::string_view disposition, std::string_view content_type) {
  parts_ += "--";
  parts_ += boundary_;
  parts_ += "\r\nContent-Disposition: ";
  parts_ += disposition;
  parts_ += "\r\n";
  if (!content_type.empty()) {
    parts_ += "Content-Type: ";
    parts_ += content_type;
    parts_ += "\r\n";
  }
  parts_ += "\r\n";
}

void Multipart::AddField(std::string_view name, std::string_view value) {
  BeginPart("form-data; name=\"" + EscapeQuotes(name) + "\"", {});
  parts_ += value;
  parts_ += "\r\n";
}

void Multipart::AddFile(std::string_view name, std::string_view filename,
                        std::string_view content, std::string_view content_type) {
  BeginPart("form-data; name=\"" + EscapeQuotes(name) + "\"; filename=\"" +
                EscapeQuotes(filename) + "\"",
            content_type);
  parts_ += content;
  parts_ += "\r\n";
}

void Multipart::AddFileFromPath(std::string_view name, const std::string& path,
                                std::string_view filename, std::string_view content_type) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("read " + path + ": " + std::strerror(errno));
  std::string base = std::filesystem::path(path).filename().string();
  AddFile(name, filename.empty() ? std::string_view(base) : filename, content, content_type);
}

std::string Multipart::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

std::string Multipart::Body() const { return parts_ + "--" + boundary_ + "--\r\n"; }

void Multipart::Apply(Request& request) const {
  request.body = Body();
  request.body_file.clear();
  request.headers.emplace_back("Content-Type", ContentType());
}

std::string QueryEscape(std::string_view s) {
  return Escape(s, true, [](unsigned char) { return false; });
}

std::string PathEscape(std::string_view s) {
  return Escape(s, false, [](unsigned char c) {
    return c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
  });
}

std::string EncodeQuery(const Headers& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out.push_back('&');
    out += QueryEscape(k);
    out.push_back('=');
    out += QueryEscape(v);
  }
  return out;
}

}  // namespace orvella::httpclient
