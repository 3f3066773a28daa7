// The server's configuration: one YAML file read once at start into Config. Loading parses the
// file, expands environment references in the text settings that allow them, fills defaults (in a
// fixed order, since several derive from others) and checks the mode. Unknown keys change nothing
// and are listed for the start-up log. Settings come from the environment only through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::config {

struct ServerConfig {
  std::string addr;  // ":8080"
  std::string admin_static;
  std::string public_url;
  std::vector<std::string> trusted_proxies;  // private ranges when empty
  std::int64_t worker_threads = 0;           // blocking-work threads, 32 when below 1
  std::int64_t io_threads = 0;               // event-loop threads, the cores when below 1
  std::int64_t body_limit_mb = 0;            // largest request body, 64 when below 1
  bool operator==(const ServerConfig&) const = default;
};

struct PostgresConfig {
  std::string url;
  std::int64_t max_conns = 0;  // pool size, 32 when below 1
  // Each statement's deadline in seconds, 30 when below 1.
  std::int64_t statement_timeout_sec = 0;
  // How long a request waits for a free pool connection before 503, 5 when below 1.
  std::int64_t acquire_timeout_sec = 0;
  bool operator==(const PostgresConfig&) const = default;
};

struct RedisConfig {
  std::string addr;
  std::string password;
  std::int64_t db = 0;
  // The deadline of a Redis call made while a request waits, in milliseconds.
  std::int64_t timeout_ms = 0;
  bool operator==(const RedisConfig&) const = default;
};

struct MinIOConfig {
  std::string endpoint;
  std::string public_endpoint;
  std::string access_key;
  std::string secret_key;
  bool use_ssl = false;
  // The region requests are signed for; "us-east-1" when empty.
  std::string region;
  std::vector<std::string> buckets;
  bool operator==(const MinIOConfig&) const = default;
};

struct MigrationsConfig {
  std::string dir;
  bool operator==(const MigrationsConfig&) const = default;
};

struct AuthConfig {
  std::string jwt_secret;
  std::int64_t token_ttl_hours = 0;
  std::string initial_password;
  std::string ops_password;
  // The key the maker's cloud signs terminal tokens with (HS256), kept as written; a blank value
  // counts as unset. Default: the first of $ORVELLA_CLOUD_TOKEN_SECRET,
  // $ORVELLA_DEVICE_TOKEN_SECRET and $ADMIN_SESSION_SECRET that is not blank; empty: no cloud
  // token verifies. Never logged.
  std::string cloud_token_secret;
  // The bearer token of the maker's console on /api/internal/console-metrics, trimmed. Default:
  // $CONSOLE_METRICS_TOKEN, trimmed; empty refuses every console request. Never logged.
  std::string console_metrics_token;
  bool operator==(const AuthConfig&) const = default;
};

struct RecordingConfig {
  bool enabled = false;
  std::string ffmpeg_path;
  std::string stream_base_url;
  std::string temp_dir;
  std::string bucket;
  std::int64_t retention_days = 0;
  std::int64_t cleanup_interval_hours = 0;
  bool operator==(const RecordingConfig&) const = default;
};

struct TerminalStreamConfig {
  bool enabled = false;
  bool always_on = false;
  bool sub_stream_enabled = false;
  std::int64_t ingest_reconcile_sec = 0;
  std::string rtsp_publish_host;
  std::int64_t teacher_rtsp_listen_port = 0;
  std::string teacher_rtsp_pull_host;
  std::int64_t max_concurrent_streams = 0;
  std::int64_t default_bitrate_kbps = 0;
  bool operator==(const TerminalStreamConfig&) const = default;

  // Always-on mode: every configured seat camera has a permanent room stream. The one rule that
  // the orchestrator, the recorder and the terminal endpoints all follow.
  bool AlwaysOn() const { return enabled && always_on; }
};

struct MediaConfig {
  std::string go2rtc_api;
  std::string go2rtc_public;
  bool enabled = false;
  // The "/go2rtc/" proxy's calls to the media server: the reply's first byte within this, and
  // at most this silence once it has begun.
  std::int64_t proxy_first_byte_timeout_ms = 0;
  std::int64_t proxy_idle_timeout_ms = 0;
  RecordingConfig recording;
  TerminalStreamConfig terminal_stream;
  bool operator==(const MediaConfig&) const = default;
};

struct SyncConfig {
  bool enabled = false;
  std::string upper_url;
  std::string school_code;
  std::string api_key;
  std::string sync_token;
  std::string cloud_base_url;
  std::int64_t timeout_sec = 0;
  bool recording_sync = false;
  bool submission_file_sync = false;
  std::int64_t recording_timeout_sec = 0;
  std::int64_t max_recording_bytes = 0;
  // This node's identifier and its host's fingerprint; empty: the node setting made once at
  // random, and the machine ID.
  std::string node_id;
  std::string host_fingerprint;
  // The sync workers' intervals: the outbox and the exam-progress heartbeat (30), the device
  // figures (300), the cascade-down pulls (120; the first pull after at most 60 seconds).
  std::int64_t outbox_interval_sec = 0;
  std::int64_t exam_progress_interval_sec = 0;
  std::int64_t device_stats_interval_sec = 0;
  std::int64_t cascade_interval_sec = 0;
  // Children may give callback addresses on this machine or its link (loopback, link-local,
  // unspecified, multicast); off, such an address is refused at registration and at each fetch.
  bool allow_loopback_callbacks = false;
  bool operator==(const SyncConfig&) const = default;
};

struct UploadConfig {
  std::int64_t max_concurrent = 0;
  std::int64_t global_max_concurrent = 0;
  std::vector<std::string> priority_roles;
  std::int64_t csv_max_bytes = 0;  // largest exam CSV upload, 10 MiB when below 1
  bool operator==(const UploadConfig&) const = default;
};

struct AIGradingConfig {
  bool enabled = false;
  std::string base_url;
  std::string ffmpeg_path;
  std::string ffprobe_path;
  std::int64_t frame_interval_sec = 0;
  std::int64_t poll_interval_sec = 0;
  std::int64_t submit_timeout_sec = 0;
  std::int64_t process_timeout_sec = 0;
  std::int64_t max_retries = 0;
  std::int64_t worker_interval_sec = 0;
  double crop_left = 0;
  double crop_top = 0;
  double crop_right = 0;
  double crop_bottom = 0;
  std::string temp_dir;
  bool operator==(const AIGradingConfig&) const = default;
};

struct OmrConfig {
  bool enabled = false;
  std::string base_url;
  std::int64_t worker_interval_sec = 0;
  std::int64_t max_retries = 0;
  std::int64_t request_timeout_sec = 0;
  double confidence_threshold = 0;
  double align_min_score = 0;
  bool operator==(const OmrConfig&) const = default;
};

struct FaceConfig {
  bool enabled = false;
  std::string base_url;
  double threshold = 0;
  std::int64_t max_retries = 0;
  bool store_probe_images = false;
  std::int64_t probe_retention_days = 0;
  bool allow_manual_fallback = false;
  bool operator==(const FaceConfig&) const = default;
};

// The exam-day background work: the timer service's sweep of seats whose personal time is up, and
// the worker that starts exam sessions at their slot's planned start.
struct ExamConfig {
  std::int64_t timer_sweep_sec = 0;          // seconds between sweeps; default 15
  std::int64_t auto_start_interval_sec = 0;  // seconds between auto-start ticks; default 60
  std::int64_t auto_start_batch = 0;         // sessions started at most per tick; default 20
  // seconds between runs of the score summaries worker; default 300
  std::int64_t score_summary_interval_sec = 0;
  bool operator==(const ExamConfig&) const = default;
};

struct AIAssistantConfig {
  bool enabled = false;
  std::string base_url;
  std::int64_t request_timeout_sec = 0;
  bool operator==(const AIAssistantConfig&) const = default;
};

struct TeachBuddyConfig {
  bool enabled = false;
  std::string ollama_base_url;
  std::string model;
  std::string embedding_model;
  std::int64_t timeout_sec = 0;
  bool operator==(const TeachBuddyConfig&) const = default;
};

struct ReportOCRConfig {
  bool enabled = false;
  std::string ollama_base_url;
  std::string vision_model;
  std::int64_t timeout_sec = 0;
  std::int64_t interval_sec = 0;
  bool operator==(const ReportOCRConfig&) const = default;
};

struct NlQueryRAGConfig {
  bool enabled = false;
  std::string embedding_model;
  std::int64_t embedding_dimensions = 0;
  std::int64_t top_k = 0;
  double min_score = 0;
  std::vector<std::string> kinds;
  bool auto_index_on_startup = false;
  bool feedback_to_knowledge = false;
  bool operator==(const NlQueryRAGConfig&) const = default;
};

struct NlQueryConfig {
  std::string ollama_base_url;
  std::string model;
  std::int64_t timeout_sec = 0;
  std::int64_t max_rows = 0;
  std::string mode;
  bool allow_show_sql = false;
  bool use_summary = false;
  std::int64_t statement_timeout_sec = 0;
  // The password of the login that model-written SQL runs as (orvella_nl_reader); empty for
  // none (trust or peer authentication, a password file). Never logged.
  std::string reader_password;
  NlQueryRAGConfig rag;
  bool operator==(const NlQueryConfig&) const = default;
};

struct Config {
  std::string mode;  // "school" or "upper"
  ServerConfig server;
  PostgresConfig postgres;
  RedisConfig redis;
  MinIOConfig minio;
  MigrationsConfig migrations;
  AuthConfig auth;
  MediaConfig media;
  SyncConfig sync;
  UploadConfig upload;
  AIGradingConfig ai_grading;
  OmrConfig omr;
  FaceConfig face;
  ExamConfig exam;
  AIAssistantConfig ai_assistant;
  TeachBuddyConfig teach_buddy;
  ReportOCRConfig report_ocr;
  NlQueryConfig nl_query;
  // Keys of the file that no setting reads ("server.worker_thread (line 12)"), in file order: a
  // misspelt key would otherwise leave its setting at the default without a word. The server logs
  // each at start.
  std::vector<std::string> unknown_keys;
  bool operator==(const Config&) const = default;
};

// Reads, parses and completes the configuration file. Throws std::runtime_error:
// "read config: open <path>: no such file or directory", "parse config: <cause>" or
// "invalid mode \"x\": must be school or upper".
Config Load(const std::string& path);

// Load without the file: parses the YAML text, expands, fills defaults and checks the mode.
Config Parse(std::string_view yaml);

// Replaces the environment references of the expanded settings in place, then copies
// media.go2rtc_api into an empty media.go2rtc_public and minio.endpoint into a
// minio.public_endpoint that is empty or still begins with "$".
void ExpandEnv(Config& cfg);

// Shell-style expansion of $NAME and ${NAME} against the process environment; an unset variable
// gives the empty text. A dollar sign followed by a digit or one of * # $ @ ! ? - names the
// variable of that one character; "${}" and an unclosed "${" vanish with their dollar sign; any
// other dollar sign, and one at the end, is kept.
std::string ExpandEnv(std::string_view s);

// Fills every unset setting with its default, in dependency order.
void ApplyDefaults(Config& cfg);

// The ffprobe program beside an ffmpeg program: the first "ffmpeg" in the file name (not in the
// folders above it) becomes "ffprobe"; a name without it is returned unchanged.
// "/opt/ffmpeg/bin/ffmpeg.exe" gives "/opt/ffmpeg/bin/ffprobe.exe".
std::string DeriveFFprobePath(const std::string& ffmpeg_path);

}  // namespace orvella::config
