// AWS Signature Version 4 for S3 requests: header signing and query (presigned URL) signing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvella::s3 {

// ASCII lower case.
std::string Lower(std::string_view s);

using Params = std::vector<std::pair<std::string, std::string>>;

inline constexpr char kEmptySha256[] =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";

std::string Sha256Hex(std::string_view data);
// SHA-256 of a file's content, read in blocks.
std::string Sha256HexOfFile(const std::string& path);
// Raw HMAC-SHA-256 bytes.
std::string HmacSha256(std::string_view key, std::string_view data);
std::string HexEncode(std::string_view bytes);

// Percent-encoding of SigV4: letters, digits and "-._~" stay, everything else becomes %XX
// (upper-case hex); "/" stays unless `encode_slash`.
std::string UriEncode(std::string_view s, bool encode_slash);

// "20130524T000000Z".
std::string AmzDate(std::chrono::system_clock::time_point t);

struct Credentials {
  std::string access_key;
  std::string secret_key;
  std::string session_token;  // empty: none
};

// What the signature covers.
struct SignInput {
  std::string method;
  std::string path;  // the request path, already encoded as sent
  Params query;      // decoded names and values
  Params headers;    // the headers to sign, names in any case (Host among them)
  std::string payload_hash;
};

// name=value pairs encoded and sorted by name, then value, joined with "&".
std::string CanonicalQuery(const Params& query);
// Lower-case header names, sorted, joined with ";".
std::string SignedHeaders(const Params& headers);
std::string CanonicalRequest(const SignInput& in);
// "<yyyymmdd>/<region>/s3/aws4_request".
std::string CredentialScope(std::string_view amz_date, std::string_view region);
std::string StringToSign(std::string_view amz_date, std::string_view region,
                         std::string_view canonical_request);
// Hex signature of `canonical_request` at `amz_date`.
std::string Sign(const Credentials& creds, std::string_view region, std::string_view amz_date,
                 std::string_view canonical_request);

// The Authorization header value. `in.headers` must already hold x-amz-date (equal to
// `amz_date`), x-amz-content-sha256 and, with a session token, x-amz-security-token.
std::string AuthorizationHeader(const Credentials& creds, std::string_view region,
                                std::string_view amz_date, const SignInput& in);

// The encoded query string of a presigned URL (the X-Amz-* parameters, `in.query` and the
// signature). `in.headers` holds only Host; the payload is unsigned.
std::string PresignQuery(const Credentials& creds, std::string_view region,
                         std::string_view amz_date, int64_t expires_seconds, SignInput in);

}  // namespace orvella::s3
