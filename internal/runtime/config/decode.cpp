/*
 * Turns YAML text into a Config. yaml-cpp builds the node tree, a Section indexes one mapping, and
 * its typed Get overloads copy values into the members, leaving a member as it was when its key is
 * absent or null. One Decoder is shared by the whole run and gathers value errors and unknown
 * keys, so a bad file is refused once with its value errors together, while a syntax error ends
 * the run at once. Child leaves the path of a subsection in the Decoder, so the Section it is
 * meant for must be built next. Defaults, ranges and variable references are not handled here.
 */
#include "internal/runtime/config/decode.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pkg/text/text.h"

namespace orvella::config::internal {
namespace {

// ---- Plain scalars -----------------------------------------------------------------------------

// What an unquoted scalar stands for, by the YAML core rules.
struct Resolved {
  // kind decides which of the other members means something: b for kBool, f for kFloat, and for
  // kInt either i or, when int_overflow is set, u.
  enum Kind { kNull, kBool, kInt, kFloat, kStr } kind = kStr;
  bool b = false;
  std::int64_t i = 0;
  bool int_overflow = false;  // an integer beyond the signed 64-bit range (u is its value)
  std::uint64_t u = 0;
  double f = 0;
};

bool IsOneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (s == w) return true;
  }
  return false;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base used here, so the single test d >= base in ParseInteger refuses both
  // foreign characters and digits too high for the base.
  return 99;
}

// An integer with an optional sign and base prefix (0x, 0o, 0b, or a leading 0 for octal).
// Returns false when s is not such an integer; sets overflow when it is one beyond 64 bits.
bool ParseInteger(std::string_view s, bool& negative, std::uint64_t& magnitude, bool& overflow) {
  negative = false;
  overflow = false;
  // Only one sign is taken off. In "+-5" the minus is left over and is refused as a digit.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int base = 10;
  // A lone "0" is too short for a prefix and stays decimal. "0x10" gives 16 and "010" gives 8,
  // while "08" is refused here because 8 is no octal digit; ResolvePlain then reads it as the
  // float 8.
  if (s.size() >= 2 && s[0] == '0') {
    char p = s[1];
    if (p == 'x' || p == 'X') {
      base = 16;
      s.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8;
      s.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
    // A prefix without digits, such as "0x", is not a number.
    if (s.empty()) return false;
  }
  magnitude = 0;
  for (char c : s) {
    int d = DigitValue(c);
    if (d >= base) return false;
    auto ud = static_cast<std::uint64_t>(d);
    // Asks whether magnitude * base + d would pass the 64-bit maximum without computing it, since
    // the product itself would wrap. In base 10, 1844674407370955161 followed by 5 gives exactly
    // the maximum and passes; followed by 6 it overflows. The loop goes on after an overflow so
    // that a bad character later in the text still makes it a non-integer.
    if (magnitude >
        (std::numeric_limits<std::uint64_t>::max() - ud) / static_cast<unsigned>(base)) {
      overflow = true;
    } else {
      magnitude = magnitude * static_cast<unsigned>(base) + ud;
    }
  }
  return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool LooksLikeFloat(std::string_view s) {
  // The shape is checked by hand because strtod accepts more than YAML numbers, for example "inf"
  // and hexadecimal floats, and stops without complaint at trailing text. Each part moves i
  // forward, and the text passes only if i ends at its end: "5." and ".5" do, "." and "1e" do not.
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// The order of the attempts matters: fixed words first, then integers, then floats, and text for
// what is left. An integer such as "12" also has the shape of a float, so trying floats first
// would lose the distinction and, for large values, digits.
Resolved ResolvePlain(std::string_view in) {
  Resolved r;
  if (IsOneOf(in, {"", "~", "null", "Null", "NULL"})) {
    r.kind = Resolved::kNull;
    return r;
  }
  if (IsOneOf(in, {"true", "True", "TRUE"})) {
    r.kind = Resolved::kBool;
    r.b = true;
    return r;
  }
  if (IsOneOf(in, {"false", "False", "FALSE"})) {
    r.kind = Resolved::kBool;
    return r;
  }
  if (IsOneOf(in, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
    r.kind = Resolved::kFloat;
    r.f = std::numeric_limits<double>::infinity();
    return r;
  }
  if (IsOneOf(in, {"-.inf", "-.Inf", "-.INF"})) {
    r.kind = Resolved::kFloat;
    r.f = -std::numeric_limits<double>::infinity();
    return r;
  }
  if (IsOneOf(in, {".nan", ".NaN", ".NAN"})) {
    r.kind = Resolved::kFloat;
    r.f = std::numeric_limits<double>::quiet_NaN();
    return r;
  }
  // Underscores may group digits, so 1_000 reads as 1000. They are dropped only in this copy;
  // callers that want text use the scalar itself.
  std::string plain;
  for (char c : in) {
    if (c != '_') plain += c;
  }
  bool negative, overflow;
  std::uint64_t magnitude;
  // A number beyond 64 bits is not given up here but falls through to the float attempt: twenty
  // nines become about 1e20, which a real-number member accepts and an integer member refuses.
  if (ParseInteger(plain, negative, magnitude, overflow) && !overflow) {
    constexpr std::uint64_t kMaxPos = std::numeric_limits<std::int64_t>::max();
    if (!negative && magnitude <= kMaxPos) {
      r.kind = Resolved::kInt;
      r.i = static_cast<std::int64_t>(magnitude);
      return r;
    }
    if (negative && magnitude <= kMaxPos + 1) {
      r.kind = Resolved::kInt;
      // The lowest value, -9223372036854775808, has a magnitude of 2^63, which does not fit a
      // signed 64-bit integer. Converting first and negating afterwards would go wrong for this
      // one value.
      r.i = magnitude == kMaxPos + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
      return r;
    }
    // Covers 2^63 up to 2^64 - 1 without a sign. The value is kept in u so that a real-number
    // member can still take it. With a plus sign, or below the lowest negative value, the text
    // goes on to the float attempt.
    if (!negative && plain[0] != '+') {  // unsigned 64-bit: read, but too large here
      r.kind = Resolved::kInt;
      r.int_overflow = true;
      r.u = magnitude;
      return r;
    }
  }
  if (LooksLikeFloat(plain)) {
    double f = std::strtod(plain.c_str(), nullptr);
    if (!std::isinf(f)) {  // beyond the range of a double it stays text
      r.kind = Resolved::kFloat;
      r.f = f;
      return r;
    }
  }
  r.kind = Resolved::kStr;
  return r;
}

// ---- Nodes -------------------------------------------------------------------------------------

// Quoted scalars and those tagged as strings are always text.
bool IsTextScalar(const YAML::Node& n) {
  // yaml-cpp gives the tag "!" to scalars that were not written plain, such as quoted ones. This
  // keeps '5' from being read as a number, while an unquoted 5 is resolved.
  const std::string& tag = n.Tag();
  return tag == "!" || tag == "tag:yaml.org,2002:str";
}

// Marks count from zero, messages and unknown keys from one.
int Line(const YAML::Node& n) { return n.Mark().line + 1; }

// The short tag of a node as error messages show it.
std::string TagOf(const YAML::Node& n) {
  if (n.IsMap()) return "!!map";
  if (n.IsSequence()) return "!!seq";
  if (n.IsNull()) return "!!null";
  if (IsTextScalar(n)) return "!!str";
  switch (ResolvePlain(n.Scalar()).kind) {
    case Resolved::kNull:
      return "!!null";
    case Resolved::kBool:
      return "!!bool";
    case Resolved::kInt:
      return "!!int";
    case Resolved::kFloat:
      return "!!float";
    case Resolved::kStr:
      return "!!str";
  }
  return "!!str";
}

// The shared state of one Decode call. Sections hold a reference to it and report from their
// destructors, so it has to outlive them.
class Decoder {
 public:
  void Mismatch(const YAML::Node& n, std::string_view into) {
    std::string msg = "line " + std::to_string(Line(n)) + ": cannot unmarshal " + TagOf(n);
    if (n.IsScalar()) {
      std::string value = n.Scalar();
      // Counts characters, not bytes, so a multi-byte character is not split. Values of up to 10
      // characters are shown whole; longer ones keep 7 and three dots, again 10 in total.
      if (text::RuneCount(value) > 10) value = text::TruncateRunes(value, 7) + "...";
      msg += " `" + value + "`";
    }
    msg += " into ";
    msg += into;
    errors_.push_back(std::move(msg));
  }
  void Add(std::string msg) { errors_.push_back(std::move(msg)); }

  // The dotted path of the section about to be read (Section::Child sets it, the next Section
  // takes it).
  void SetNextPath(std::string path) { next_path_ = std::move(path); }
  // Leaves an empty path behind, so a path is used by one Section only and cannot stick to a later
  // one.
  std::string TakeNextPath() { return std::exchange(next_path_, {}); }
  void Unknown(int line, std::string key) { unknown_.emplace_back(line, std::move(key)); }
  // In the file's order.
  std::vector<std::string> TakeUnknown() {
    std::stable_sort(unknown_.begin(), unknown_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [line, key] : unknown_) out.push_back(std::move(key));
    unknown_.clear();
    return out;
  }

  void ThrowIfAny() const {
    if (errors_.empty()) return;
    std::string msg = "yaml: unmarshal errors:";
    for (const auto& e : errors_) msg += "\n  " + e;
    throw std::runtime_error(msg);
  }

 private:
  std::vector<std::string> errors_;
  std::string next_path_;
  std::vector<std::pair<int, std::string>> unknown_;
};

// The keys of one mapping, read into typed members; absent and null keys leave the zero value.
class Section {
 public:
  // The path is taken in the initializer list, before any early return. A missing or mistyped
  // section therefore still uses up the path Child left for it. In those cases entries_ stays
  // empty, each Get finds nothing and the destructor has nothing to report.
  Section(Decoder& d, const YAML::Node& node, std::string_view type_name)
      : d_(d), path_(d.TakeNextPath()) {
    if (!node || node.IsNull()) return;
    if (!node.IsMap()) {
      d_.Mismatch(node, type_name);
      return;
    }
    for (const auto& kv : node) {
      // A key that is itself a list or mapping cannot match a setting name; it is passed over and
      // not listed as unknown.
      if (!kv.first.IsScalar()) continue;
      const std::string& key = kv.first.Scalar();
      bool duplicate = false;
      for (const auto& [k, v] : entries_) {
        if (k == key) {
          // The first occurrence stays in entries_ and later ones are only reported. Since the
          // report makes ThrowIfAny throw, no Config is returned in which one of the two values
          // has won.
          d_.Add("line " + std::to_string(Line(kv.first)) + ": mapping key " + text::Quote(key) +
                 " already defined at line " + std::to_string(Line(v.first)));
          duplicate = true;
          break;
        }
      }
      if (!duplicate) entries_.emplace_back(key, std::make_pair(kv.first, kv.second));
    }
    read_.assign(entries_.size(), false);
  }
  // A copy would run the destructor a second time and list the same unknown keys twice.
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  // Every key no Get or Child asked for is unknown.
  ~Section() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (read_[i]) continue;
      const int line = Line(entries_[i].second.first);
      d_.Unknown(line, Dotted(entries_[i].first) + " (line " + std::to_string(line) + ")");
    }
  }

  YAML::Node Child(std::string_view key) const {
    const YAML::Node* n = Find(key);
    // Set even when the key is missing, because the caller builds a Section in either case and
    // that Section takes the path. For a missing key the empty node returned below reads as null,
    // so the members of the subsection keep their values.
    d_.SetNextPath(Dotted(key));
    return n ? *n : YAML::Node();
  }

  void Get(std::string_view key, std::string& out) {
    const YAML::Node* n = Find(key);
    if (!n || n->IsNull()) return;
    if (!n->IsScalar()) return d_.Mismatch(*n, "string");
    // Takes the text as written, without resolving it, so 8080 and 007 arrive unchanged in a text
    // member.
    out = n->Scalar();
  }

  void Get(std::string_view key, std::int64_t& out) {
    const YAML::Node* n = Find(key);
    if (!n || n->IsNull()) return;
    if (!n->IsScalar() || IsTextScalar(*n)) return d_.Mismatch(*n, "integer");
    Resolved r = ResolvePlain(n->Scalar());
    if (r.kind == Resolved::kInt && !r.int_overflow) {
      out = r.i;
      return;
    }
    // Floats are accepted and cut toward zero: 1.5e3 gives 1500 and 2.9 gives 2. The upper bound
    // is exclusive because 2^63 itself does not fit, and the largest 64-bit integer has no exact
    // double. Converting a value outside the range would be undefined; NaN fails both comparisons
    // and is reported.
    if (r.kind == Resolved::kFloat && r.f >= -9223372036854775808.0 &&
        r.f < 9223372036854775808.0) {
      out = static_cast<std::int64_t>(r.f);
      return;
    }
    if (r.kind == Resolved::kNull) return;
    d_.Mismatch(*n, "integer");
  }

  void Get(std::string_view key, double& out) {
    const YAML::Node* n = Find(key);
    if (!n || n->IsNull()) return;
    if (!n->IsScalar() || IsTextScalar(*n)) return d_.Mismatch(*n, "real number");
    Resolved r = ResolvePlain(n->Scalar());
    if (r.kind == Resolved::kInt) {
      // An integer from 2^63 up is still a usable real number, so the unsigned value is converted
      // here where the integer overload refuses it.
      out = r.int_overflow ? static_cast<double>(r.u) : static_cast<double>(r.i);
      return;
    }
    if (r.kind == Resolved::kFloat) {
      out = r.f;
      return;
    }
    if (r.kind == Resolved::kNull) return;
    d_.Mismatch(*n, "real number");
  }

  void Get(std::string_view key, bool& out) {
    const YAML::Node* n = Find(key);
    if (!n || n->IsNull()) return;
    if (!n->IsScalar()) return d_.Mismatch(*n, "boolean");
    const std::string& s = n->Scalar();
    // Quoted text skips the resolution, so a quoted 'true' does not count as a boolean, but the
    // word lists below apply to quoted and plain scalars alike. A plain yes resolves to text and
    // is matched there as well; 1 resolves to an integer and is refused.
    if (!IsTextScalar(*n)) {
      Resolved r = ResolvePlain(s);
      if (r.kind == Resolved::kBool) {
        out = r.b;
        return;
      }
      if (r.kind == Resolved::kNull) return;
    }
    // The older YAML words for booleans, accepted where a boolean is expected.
    if (IsOneOf(s, {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"})) {
      out = true;
      return;
    }
    if (IsOneOf(s, {"n", "N", "no", "No", "NO", "off", "Off", "OFF"})) {
      out = false;
      return;
    }
    d_.Mismatch(*n, "boolean");
  }

  void Get(std::string_view key, std::vector<std::string>& out) {
    const YAML::Node* n = Find(key);
    if (!n || n->IsNull()) return;
    if (!n->IsSequence()) return d_.Mismatch(*n, "list of strings");
    // The list replaces the member's content and does not add to it. An empty list leaves the
    // member empty.
    out.clear();
    for (const auto& item : *n) {
      if (item.IsNull()) {
        out.emplace_back();
      } else if (item.IsScalar()) {
        out.push_back(item.Scalar());
      } else {
        // Reports the element and goes on, so several bad elements in one list appear in the same
        // message.
        d_.Mismatch(item, "string");
      }
    }
  }

 private:
  const YAML::Node* Find(std::string_view key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) {
        // The key counts as known once it has been asked for, even if its value is null or of the
        // wrong type. The returned pointer stays valid, since entries_ does not change after the
        // constructor.
        read_[i] = true;
        return &entries_[i].second.second;
      }
    }
    return nullptr;
  }
  std::string Dotted(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  Decoder& d_;
  // Empty at the top level, so "server" stands alone there, and a key below it becomes
  // "server.extra".
  std::string path_;
  // Key text with its key node and value node. The key node is kept for its line number, which the
  // messages about duplicates and unknown keys need.
  std::vector<std::pair<std::string, std::pair<YAML::Node, YAML::Node>>> entries_;
  // Runs parallel to entries_. Mutable because Find is const but has to note that a key was asked
  // for.
  mutable std::vector<bool> read_;
};

// ---- Sections ----------------------------------------------------------------------------------

void DecodeServer(Decoder& d, const YAML::Node& n, ServerConfig& c) {
  // The type name given here is what a mismatch message shows: "server: hello" ends in "into
  // ServerConfig". The same pattern serves the functions below. A member without a Get line would
  // keep its starting value, and its key would be listed as unknown.
  Section s(d, n, "ServerConfig");
  s.Get("addr", c.addr);
  s.Get("admin_static", c.admin_static);
  s.Get("public_url", c.public_url);
  s.Get("trusted_proxies", c.trusted_proxies);
  s.Get("worker_threads", c.worker_threads);
  s.Get("io_threads", c.io_threads);
  s.Get("body_limit_mb", c.body_limit_mb);
}

void DecodePostgres(Decoder& d, const YAML::Node& n, PostgresConfig& c) {
  Section s(d, n, "PostgresConfig");
  s.Get("url", c.url);
  s.Get("max_conns", c.max_conns);
  s.Get("statement_timeout_sec", c.statement_timeout_sec);
  s.Get("acquire_timeout_sec", c.acquire_timeout_sec);
}

void DecodeRedis(Decoder& d, const YAML::Node& n, RedisConfig& c) {
  Section s(d, n, "RedisConfig");
  s.Get("addr", c.addr);
  s.Get("password", c.password);
  s.Get("db", c.db);
  s.Get("timeout_ms", c.timeout_ms);
}

void DecodeMinIO(Decoder& d, const YAML::Node& n, MinIOConfig& c) {
  Section s(d, n, "MinIOConfig");
  s.Get("endpoint", c.endpoint);
  s.Get("public_endpoint", c.public_endpoint);
  s.Get("access_key", c.access_key);
  s.Get("secret_key", c.secret_key);
  s.Get("use_ssl", c.use_ssl);
  s.Get("region", c.region);
  s.Get("buckets", c.buckets);
}

void DecodeMigrations(Decoder& d, const YAML::Node& n, MigrationsConfig& c) {
  Section s(d, n, "MigrationsConfig");
  s.Get("dir", c.dir);
}

void DecodeAuth(Decoder& d, const YAML::Node& n, AuthConfig& c) {
  // Values such as ${ORV_B} pass through here as plain text. A key left out and a key given as an
  // empty string look the same afterwards.
  Section s(d, n, "AuthConfig");
  s.Get("jwt_secret", c.jwt_secret);
  s.Get("token_ttl_hours", c.token_ttl_hours);
  s.Get("initial_password", c.initial_password);
  s.Get("ops_password", c.ops_password);
  s.Get("cloud_token_secret", c.cloud_token_secret);
  s.Get("console_metrics_token", c.console_metrics_token);
}

void DecodeRecording(Decoder& d, const YAML::Node& n, RecordingConfig& c) {
  Section s(d, n, "RecordingConfig");
  s.Get("enabled", c.enabled);
  s.Get("ffmpeg_path", c.ffmpeg_path);
  s.Get("stream_base_url", c.stream_base_url);
  s.Get("temp_dir", c.temp_dir);
  s.Get("bucket", c.bucket);
  s.Get("retention_days", c.retention_days);
  s.Get("cleanup_interval_hours", c.cleanup_interval_hours);
}

void DecodeTerminalStream(Decoder& d, const YAML::Node& n, TerminalStreamConfig& c) {
  Section s(d, n, "TerminalStreamConfig");
  s.Get("enabled", c.enabled);
  s.Get("always_on", c.always_on);
  s.Get("sub_stream_enabled", c.sub_stream_enabled);
  s.Get("ingest_reconcile_sec", c.ingest_reconcile_sec);
  s.Get("rtsp_publish_host", c.rtsp_publish_host);
  s.Get("teacher_rtsp_listen_port", c.teacher_rtsp_listen_port);
  s.Get("teacher_rtsp_pull_host", c.teacher_rtsp_pull_host);
  s.Get("max_concurrent_streams", c.max_concurrent_streams);
  s.Get("default_bitrate_kbps", c.default_bitrate_kbps);
}

void DecodeMedia(Decoder& d, const YAML::Node& n, MediaConfig& c) {
  Section s(d, n, "MediaConfig");
  s.Get("go2rtc_api", c.go2rtc_api);
  s.Get("go2rtc_public", c.go2rtc_public);
  s.Get("enabled", c.enabled);
  s.Get("proxy_first_byte_timeout_ms", c.proxy_first_byte_timeout_ms);
  s.Get("proxy_idle_timeout_ms", c.proxy_idle_timeout_ms);
  // Child is evaluated before DecodeRecording starts, and the Section there takes the path
  // "media.recording". The Child call for terminal_stream comes only after that Section is gone,
  // so the two paths do not mix.
  DecodeRecording(d, s.Child("recording"), c.recording);
  DecodeTerminalStream(d, s.Child("terminal_stream"), c.terminal_stream);
}

void DecodeSync(Decoder& d, const YAML::Node& n, SyncConfig& c) {
  Section s(d, n, "SyncConfig");
  s.Get("enabled", c.enabled);
  s.Get("upper_url", c.upper_url);
  s.Get("school_code", c.school_code);
  s.Get("api_key", c.api_key);
  s.Get("sync_token", c.sync_token);
  s.Get("cloud_base_url", c.cloud_base_url);
  s.Get("timeout_sec", c.timeout_sec);
  s.Get("recording_sync", c.recording_sync);
  s.Get("submission_file_sync", c.submission_file_sync);
  s.Get("recording_timeout_sec", c.recording_timeout_sec);
  s.Get("max_recording_bytes", c.max_recording_bytes);
  s.Get("node_id", c.node_id);
  s.Get("host_fingerprint", c.host_fingerprint);
  s.Get("outbox_interval_sec", c.outbox_interval_sec);
  s.Get("exam_progress_interval_sec", c.exam_progress_interval_sec);
  s.Get("device_stats_interval_sec", c.device_stats_interval_sec);
  s.Get("cascade_interval_sec", c.cascade_interval_sec);
  s.Get("allow_loopback_callbacks", c.allow_loopback_callbacks);
}

void DecodeUpload(Decoder& d, const YAML::Node& n, UploadConfig& c) {
  Section s(d, n, "UploadConfig");
  s.Get("max_concurrent", c.max_concurrent);
  s.Get("global_max_concurrent", c.global_max_concurrent);
  s.Get("csv_max_bytes", c.csv_max_bytes);
  s.Get("priority_roles", c.priority_roles);
}

void DecodeAIGrading(Decoder& d, const YAML::Node& n, AIGradingConfig& c) {
  Section s(d, n, "AIGradingConfig");
  s.Get("enabled", c.enabled);
  s.Get("base_url", c.base_url);
  s.Get("ffmpeg_path", c.ffmpeg_path);
  s.Get("ffprobe_path", c.ffprobe_path);
  s.Get("frame_interval_sec", c.frame_interval_sec);
  s.Get("poll_interval_sec", c.poll_interval_sec);
  s.Get("submit_timeout_sec", c.submit_timeout_sec);
  s.Get("process_timeout_sec", c.process_timeout_sec);
  s.Get("max_retries", c.max_retries);
  s.Get("worker_interval_sec", c.worker_interval_sec);
  // A fraction that is absent and one given as 0 cannot be told apart after decoding.
  s.Get("crop_left", c.crop_left);
  s.Get("crop_top", c.crop_top);
  s.Get("crop_right", c.crop_right);
  s.Get("crop_bottom", c.crop_bottom);
  s.Get("temp_dir", c.temp_dir);
}

void DecodeOmr(Decoder& d, const YAML::Node& n, OmrConfig& c) {
  Section s(d, n, "OmrConfig");
  s.Get("enabled", c.enabled);
  s.Get("base_url", c.base_url);
  s.Get("worker_interval_sec", c.worker_interval_sec);
  s.Get("max_retries", c.max_retries);
  s.Get("request_timeout_sec", c.request_timeout_sec);
  // Numbers are not checked against a range here; -1 is stored as given.
  s.Get("confidence_threshold", c.confidence_threshold);
  s.Get("align_min_score", c.align_min_score);
}

void DecodeExam(Decoder& d, const YAML::Node& n, ExamConfig& c) {
  Section s(d, n, "ExamConfig");
  s.Get("timer_sweep_sec", c.timer_sweep_sec);
  s.Get("auto_start_interval_sec", c.auto_start_interval_sec);
  s.Get("auto_start_batch", c.auto_start_batch);
  s.Get("score_summary_interval_sec", c.score_summary_interval_sec);
}

void DecodeFace(Decoder& d, const YAML::Node& n, FaceConfig& c) {
  Section s(d, n, "FaceConfig");
  s.Get("enabled", c.enabled);
  s.Get("base_url", c.base_url);
  s.Get("threshold", c.threshold);
  s.Get("max_retries", c.max_retries);
  s.Get("store_probe_images", c.store_probe_images);
  s.Get("probe_retention_days", c.probe_retention_days);
  s.Get("allow_manual_fallback", c.allow_manual_fallback);
}

void DecodeAIAssistant(Decoder& d, const YAML::Node& n, AIAssistantConfig& c) {
  Section s(d, n, "AIAssistantConfig");
  s.Get("enabled", c.enabled);
  s.Get("base_url", c.base_url);
  s.Get("request_timeout_sec", c.request_timeout_sec);
}

void DecodeTeachBuddy(Decoder& d, const YAML::Node& n, TeachBuddyConfig& c) {
  Section s(d, n, "TeachBuddyConfig");
  s.Get("enabled", c.enabled);
  s.Get("ollama_base_url", c.ollama_base_url);
  s.Get("model", c.model);
  s.Get("embedding_model", c.embedding_model);
  s.Get("timeout_sec", c.timeout_sec);
}

void DecodeReportOCR(Decoder& d, const YAML::Node& n, ReportOCRConfig& c) {
  Section s(d, n, "ReportOCRConfig");
  s.Get("enabled", c.enabled);
  s.Get("ollama_base_url", c.ollama_base_url);
  s.Get("vision_model", c.vision_model);
  s.Get("timeout_sec", c.timeout_sec);
  s.Get("interval_sec", c.interval_sec);
}

void DecodeRAG(Decoder& d, const YAML::Node& n, NlQueryRAGConfig& c) {
  Section s(d, n, "NlQueryRAGConfig");
  s.Get("enabled", c.enabled);
  s.Get("embedding_model", c.embedding_model);
  s.Get("embedding_dimensions", c.embedding_dimensions);
  s.Get("top_k", c.top_k);
  s.Get("min_score", c.min_score);
  s.Get("kinds", c.kinds);
  s.Get("auto_index_on_startup", c.auto_index_on_startup);
  s.Get("feedback_to_knowledge", c.feedback_to_knowledge);
}

void DecodeNlQuery(Decoder& d, const YAML::Node& n, NlQueryConfig& c) {
  Section s(d, n, "NlQueryConfig");
  s.Get("ollama_base_url", c.ollama_base_url);
  s.Get("model", c.model);
  s.Get("timeout_sec", c.timeout_sec);
  s.Get("max_rows", c.max_rows);
  s.Get("mode", c.mode);
  s.Get("allow_show_sql", c.allow_show_sql);
  s.Get("use_summary", c.use_summary);
  s.Get("statement_timeout_sec", c.statement_timeout_sec);
  s.Get("reader_password", c.reader_password);
  // The inner Section reports under "nl_query.rag", because the path of this one already holds
  // "nl_query".
  DecodeRAG(d, s.Child("rag"), c.rag);
}

std::string SyntaxError(const YAML::Exception& e) {
  // Some exceptions carry no position; printing their mark anyway would give a meaningless line
  // and column.
  if (e.mark.is_null()) return "yaml: " + e.msg;
  return "yaml: line " + std::to_string(e.mark.line + 1) + ", column " +
         std::to_string(e.mark.column + 1) + ": " + e.msg;
}

}  // namespace

Config Decode(std::string_view yaml) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(yaml));
  } catch (const YAML::Exception& e) {
    throw std::runtime_error(SyntaxError(e));
  }
  Config cfg;
  Decoder d;
  // The block does more than catch. It ends the life of the top-level Section, whose destructor
  // hands its unknown keys to d. Taking them inside the block would miss those keys.
  try {
    // The decoder's path is still empty at this point, which makes this the top level. Text that
    // is no mapping is reported as "into Config"; an empty document is null and leaves cfg as it
    // was.
    Section s(d, root, "Config");
    s.Get("mode", cfg.mode);
    DecodeServer(d, s.Child("server"), cfg.server);
    DecodePostgres(d, s.Child("postgres"), cfg.postgres);
    DecodeRedis(d, s.Child("redis"), cfg.redis);
    DecodeMinIO(d, s.Child("minio"), cfg.minio);
    DecodeMigrations(d, s.Child("migrations"), cfg.migrations);
    DecodeAuth(d, s.Child("auth"), cfg.auth);
    DecodeMedia(d, s.Child("media"), cfg.media);
    DecodeSync(d, s.Child("sync"), cfg.sync);
    DecodeUpload(d, s.Child("upload"), cfg.upload);
    DecodeAIGrading(d, s.Child("ai_grading"), cfg.ai_grading);
    DecodeOmr(d, s.Child("omr"), cfg.omr);
    DecodeFace(d, s.Child("face"), cfg.face);
    DecodeExam(d, s.Child("exam"), cfg.exam);
    DecodeAIAssistant(d, s.Child("ai_assistant"), cfg.ai_assistant);
    DecodeTeachBuddy(d, s.Child("teach_buddy"), cfg.teach_buddy);
    DecodeReportOCR(d, s.Child("report_ocr"), cfg.report_ocr);
    DecodeNlQuery(d, s.Child("nl_query"), cfg.nl_query);
  } catch (const YAML::Exception& e) {
    throw std::runtime_error(SyntaxError(e));
  }
  // Comes before the unknown keys are taken, so they are passed on only for a file whose values
  // were all readable.
  d.ThrowIfAny();
  cfg.unknown_keys = d.TakeUnknown();
  return cfg;
}

}  // namespace orvella::config::internal
