#include "platform/s3/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "pkg/text/percent.h"

namespace orvella::s3 {
namespace {

// Trims and folds runs of spaces into one, as the canonical header form wants.
std::string CanonicalValue(std::string_view v) {
  std::string out;
  bool space = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return HexEncode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
}

std::string Sha256HexOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256: cannot start a digest");
  }
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize n = in.gcount();
    if (n > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  if (in.bad()) throw std::runtime_error("read " + path + ": " + std::strerror(errno));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return HexEncode(std::string_view(reinterpret_cast<char*>(digest), len));
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string UriEncode(std::string_view s, bool encode_slash) {
  return text::PercentEncode(s, encode_slash ? text::kPercentUnreserved
                                             : text::kPercentUnreservedAndSlash);
}

std::string AmzDate(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

std::string CanonicalQuery(const Params& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [k, v] : query) encoded.emplace_back(UriEncode(k, true), UriEncode(v, true));
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [k, v] : encoded) {
    if (!out.empty()) out.push_back('&');
    out += k;
    out.push_back('=');
    out += v;
  }
  return out;
}

namespace {

// Sorted (lower-case name, canonical value) pairs; repeated names joined with ",".
std::vector<std::pair<std::string, std::string>> CanonicalHeaders(const Params& headers) {
  std::vector<std::pair<std::string, std::string>> sorted;
  for (const auto& [k, v] : headers) sorted.emplace_back(Lower(k), CanonicalValue(v));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, std::string>> merged;
  for (auto& [k, v] : sorted) {
    if (!merged.empty() && merged.back().first == k) {
      merged.back().second += "," + v;
    } else {
      merged.emplace_back(std::move(k), std::move(v));
    }
  }
  return merged;
}

}  // namespace

std::string SignedHeaders(const Params& headers) {
  std::string out;
  for (const auto& [k, v] : CanonicalHeaders(headers)) {
    if (!out.empty()) out.push_back(';');
    out += k;
  }
  return out;
}

std::string CanonicalRequest(const SignInput& in) {
  std::string out = in.method + "\n" + in.path + "\n" + CanonicalQuery(in.query) + "\n";
  for (const auto& [k, v] : CanonicalHeaders(in.headers)) out += k + ":" + v + "\n";
  out += "\n" + SignedHeaders(in.headers) + "\n" + in.payload_hash;
  return out;
}

std::string CredentialScope(std::string_view amz_date, std::string_view region) {
  return std::string(amz_date.substr(0, 8)) + "/" + std::string(region) + "/s3/aws4_request";
}

std::string StringToSign(std::string_view amz_date, std::string_view region,
                         std::string_view canonical_request) {
  return "AWS4-HMAC-SHA256\n" + std::string(amz_date) + "\n" + CredentialScope(amz_date, region) +
         "\n" + Sha256Hex(canonical_request);
}

std::string Sign(const Credentials& creds, std::string_view region, std::string_view amz_date,
                 std::string_view canonical_request) {
  std::string key = HmacSha256("AWS4" + creds.secret_key, amz_date.substr(0, 8));
  key = HmacSha256(key, region);
  key = HmacSha256(key, "s3");
  key = HmacSha256(key, "aws4_request");
  return HexEncode(HmacSha256(key, StringToSign(amz_date, region, canonical_request)));
}

std::string AuthorizationHeader(const Credentials& creds, std::string_view region,
                                std::string_view amz_date, const SignInput& in) {
  return "AWS4-HMAC-SHA256 Credential=" + creds.access_key + "/" +
         CredentialScope(amz_date, region) + ", SignedHeaders=" + SignedHeaders(in.headers) +
         ", Signature=" + Sign(creds, region, amz_date, CanonicalRequest(in));
}

std::string PresignQuery(const Credentials& creds, std::string_view region,
                         std::string_view amz_date, int64_t expires_seconds, SignInput in) {
  in.payload_hash = kUnsignedPayload;
  in.query.emplace_back("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
  in.query.emplace_back("X-Amz-Credential",
                        creds.access_key + "/" + CredentialScope(amz_date, region));
  in.query.emplace_back("X-Amz-Date", std::string(amz_date));
  in.query.emplace_back("X-Amz-Expires", std::to_string(expires_seconds));
  if (!creds.session_token.empty()) {
    in.query.emplace_back("X-Amz-Security-Token", creds.session_token);
  }
  in.query.emplace_back("X-Amz-SignedHeaders", SignedHeaders(in.headers));
  std::string signature = Sign(creds, region, amz_date, CanonicalRequest(in));
  return CanonicalQuery(in.query) + "&X-Amz-Signature=" + signature;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace orvella::s3
