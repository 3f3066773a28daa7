/*
 * Replaces $NAME and ${NAME} references in configuration strings with environment values. The
 * string overload scans left to right, asking ShellName what each dollar sign refers to and Getenv
 * for its value. The Config overload applies that in place to a fixed list of fields, then fills
 * two public endpoints that came out empty from go2rtc_api and minio.endpoint.
 */
#include <cstdlib>
#include <string>

#include "internal/runtime/config/config.h"

namespace orvella::config {
namespace {

bool IsSpecialName(char c) {
  switch (c) {
    case '*':
    case '#':
    case '$':
    case '@':
    case '!':
    case '?':
    case '-':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

bool IsNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Getenv(std::string_view name) {
  // A name holding "=" or a NUL can name no variable.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return {};
  }
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

// The variable name after a dollar sign at the start of s, and how many bytes the reference
// takes after the dollar sign. An empty name with a width above 0 is malformed syntax that is
// dropped; an empty name with width 0 leaves the dollar sign alone.
std::string_view ShellName(std::string_view s, std::size_t& width) {
  // s must not be empty; ExpandEnv sees to it by copying a final dollar sign itself.
  if (s[0] == '{') {
    if (s.size() > 2 && IsSpecialName(s[1]) && s[2] == '}') {
      width = 3;
      return s.substr(1, 1);
    }
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '}') {
        if (i == 1) {
          width = 2;  // "${}"
          return {};
        }
        // For "{HOME}/x" the closing brace is at i = 5, so the width is 6 and the name is the 4
        // bytes between the braces.
        width = i + 1;
        return s.substr(1, i - 1);
      }
    }
    // Only the brace is consumed, so "${abc" expands to "abc".
    width = 1;  // "${" never closed
    return {};
  }
  // One byte only: "$12" looks up "1" and keeps the "2", and "$$" looks up "$" instead of giving a
  // literal dollar sign.
  if (IsSpecialName(s[0])) {
    width = 1;
    return s.substr(0, 1);
  }
  std::size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  width = i;
  return s.substr(0, i);
}

}  // namespace

std::string ExpandEnv(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '$' || i + 1 == s.size()) {
      out += s[i++];
      continue;
    }
    std::size_t width = 0;
    std::string_view name = ShellName(s.substr(i + 1), width);
    if (!name.empty()) {
      // The value is appended without another scan, so dollar signs inside it stay as they are.
      out += Getenv(name);
    } else if (width == 0) {
      out += '$';
    }
    i += 1 + width;
  }
  return out;
}

void ExpandEnv(Config& cfg) {
  // A string field missing from this list keeps its references verbatim.
  std::string* expanded[] = {
      &cfg.postgres.url,
      &cfg.redis.addr,
      &cfg.redis.password,
      &cfg.minio.endpoint,
      &cfg.minio.public_endpoint,
      &cfg.minio.access_key,
      &cfg.minio.secret_key,
      &cfg.minio.region,
      &cfg.auth.jwt_secret,
      &cfg.server.public_url,
      &cfg.server.admin_static,
      &cfg.migrations.dir,
      &cfg.media.go2rtc_api,
      &cfg.media.go2rtc_public,
      &cfg.media.terminal_stream.rtsp_publish_host,
      &cfg.media.terminal_stream.teacher_rtsp_pull_host,
      &cfg.media.recording.stream_base_url,
      &cfg.media.recording.ffmpeg_path,
      &cfg.sync.upper_url,
      &cfg.sync.school_code,
      &cfg.sync.api_key,
      &cfg.sync.sync_token,
      &cfg.sync.cloud_base_url,
      &cfg.sync.node_id,
      &cfg.sync.host_fingerprint,
      &cfg.ai_grading.base_url,
      &cfg.ai_grading.temp_dir,
      &cfg.omr.base_url,
      &cfg.face.base_url,
      &cfg.ai_assistant.base_url,
      &cfg.nl_query.ollama_base_url,
      &cfg.nl_query.reader_password,
      &cfg.auth.initial_password,
      &cfg.auth.ops_password,
      &cfg.auth.cloud_token_secret,
      &cfg.auth.console_metrics_token,
  };
  for (std::string* v : expanded) *v = ExpandEnv(*v);

  // The fallbacks must follow the expansion: a reference to an unset variable is empty only now.
  if (cfg.media.go2rtc_public.empty()) cfg.media.go2rtc_public = cfg.media.go2rtc_api;
  if (cfg.minio.public_endpoint.empty()) cfg.minio.public_endpoint = cfg.minio.endpoint;
  // A leading dollar sign that survived the expansion, as in "$/x", also counts as not set.
  if (!cfg.minio.public_endpoint.empty() && cfg.minio.public_endpoint[0] == '$') {
    cfg.minio.public_endpoint = cfg.minio.endpoint;
  }
}

}  // namespace orvella::config
