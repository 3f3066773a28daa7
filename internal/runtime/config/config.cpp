/*
 * Turns the YAML text into a complete Config. Load reads the file and hands its text to Parse,
 * which decodes it, expands environment references, fills defaults and only then checks the mode.
 * The defaults work in place on the one Config, and later steps read values that earlier ones have
 * filled, so their order matters. Failures leave as std::runtime_error with a prefix naming the
 * stage.
 */
#include "internal/runtime/config/config.h"
#include "platform/fiber/fiber.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "internal/runtime/config/decode.h"
#include "pkg/text/text.h"

namespace orvella::config {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
// How a process in a container reaches the machine that runs the container.
constexpr const char* kContainerHostAlias = "host.docker.internal";

std::string Loopback(std::string_view scheme_prefix, int port) {
  return std::string(scheme_prefix) + kLoopback + ":" + std::to_string(port);
}

// The system's message for an error number, starting in lower case ("no such file or directory").
std::string ErrnoText(int err) {
  std::string msg = std::strerror(err);
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z')
    msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  return msg;
}

// Reads until end of file instead of asking for the size first, and repeats a call that a signal
// interrupted. An empty file gives empty text, not an error.
std::string ReadFile(const std::string& path) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of any program started while the file is open.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + ErrnoText(errno));
  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno and the message would then name the wrong
      // cause.
      int err = errno;
      ::close(fd);
      throw std::runtime_error("read " + path + ": " + ErrnoText(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// An unset variable and an empty one look the same to callers. The null check is needed because a
// std::string must not be built from a null pointer.
std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Calls can be chained on one setting: the first non-empty candidate wins and later calls change
// nothing.
void DefaultText(std::string& v, const std::string& def) {
  if (v.empty()) v = def;
}

// Zero and negative numbers count as unset, so a file cannot write 0 to switch off a limit or
// timeout filled through here.
void DefaultInt(std::int64_t& v, std::int64_t def) {
  if (v < 1) v = def;
}

void DefaultReal(double& v, double def) {
  // Written as a negation so that NaN, for which every comparison is false, also takes the
  // default.
  if (!(v > 0)) v = def;
}

// A list written as empty in the file gets the default too, the same as one left out.
void DefaultList(std::vector<std::string>& v, std::initializer_list<const char*> def) {
  if (v.empty()) v.assign(def.begin(), def.end());
}

}  // namespace

std::string DeriveFFprobePath(const std::string& ffmpeg_path) {
  std::size_t name_start = ffmpeg_path.find_last_of("/\\");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  std::size_t at = ffmpeg_path.find("ffmpeg", name_start);
  if (at == std::string::npos) return ffmpeg_path;
  std::string out = ffmpeg_path;
  // 6 is the length of "ffmpeg"; the rest of the name stays, so "ffmpeg-static" gives
  // "ffprobe-static".
  out.replace(at, 6, "ffprobe");
  return out;
}

// When adding a default that derives from another setting, place it after the step that fills its
// source.
void ApplyDefaults(Config& c) {
  const std::string ollama = Loopback("http://", 11434);

  // 1. Top level, server address, migrations, tokens, cloud address.
  DefaultText(c.mode, "school");
  DefaultText(c.server.addr, ":8080");
  DefaultText(c.migrations.dir, "../../deploy/migrations");
  DefaultInt(c.auth.token_ttl_hours, 24);
  // Trimming only decides whether the key is blank. The stored key keeps its surrounding blanks,
  // because they are part of what the signature is computed with. A blank value is cleared so
  // that, if no variable supplies a key, the setting ends up truly empty.
  if (text::TrimSpace(c.auth.cloud_token_secret).empty()) {
    c.auth.cloud_token_secret.clear();
    for (const char* name :
         {"ORVELLA_CLOUD_TOKEN_SECRET", "ORVELLA_DEVICE_TOKEN_SECRET", "ADMIN_SESSION_SECRET"}) {
      std::string key = Getenv(name);
      if (!text::TrimSpace(key).empty()) {
        c.auth.cloud_token_secret = std::move(key);
        break;
      }
    }
  }
  // Trimmed before the test, so a value of blanks alone falls through to the environment.
  c.auth.console_metrics_token = text::TrimSpace(c.auth.console_metrics_token);
  if (c.auth.console_metrics_token.empty()) {
    c.auth.console_metrics_token = text::TrimSpace(Getenv("CONSOLE_METRICS_TOKEN"));
  }
  if (c.sync.cloud_base_url.empty()) {
    c.sync.cloud_base_url = Getenv("ORVELLA_CLOUD_URL");
    // Applies when the variable is unset or empty as well.
    DefaultText(c.sync.cloud_base_url, Loopback("http://", 3000));
  }

  // 2. Storage addresses.
  DefaultText(c.redis.addr, Loopback("", 6379));
  DefaultText(c.minio.endpoint, Loopback("", 9000));
  DefaultText(c.minio.region, "us-east-1");
  DefaultList(c.minio.buckets, {"videos", "uploads", "updates", "sync"});

  // 3. Media server and recording.
  DefaultText(c.media.go2rtc_api, Loopback("http://", 1984));
  DefaultInt(c.media.proxy_first_byte_timeout_ms, 10000);
  DefaultInt(c.media.proxy_idle_timeout_ms, 30000);
  RecordingConfig& rec = c.media.recording;
  DefaultText(rec.ffmpeg_path, "ffmpeg");
  DefaultText(rec.bucket, "videos");
  // Follows the media server's address, already filled above: moving go2rtc_api moves the
  // recorder's source with it unless the file sets its own.
  DefaultText(rec.stream_base_url, c.media.go2rtc_api);
  DefaultInt(rec.cleanup_interval_hours, 24);

  // 4. Terminal streams.
  TerminalStreamConfig& ts = c.media.terminal_stream;
  DefaultText(ts.rtsp_publish_host, Loopback("", 8554));
  DefaultInt(ts.teacher_rtsp_listen_port, 18586);
  DefaultText(ts.teacher_rtsp_pull_host, kContainerHostAlias);
  DefaultInt(ts.max_concurrent_streams, 64);
  DefaultInt(ts.default_bitrate_kbps, 1500);
  DefaultInt(ts.ingest_reconcile_sec, 120);

  // 5. Uploads.
  DefaultInt(c.upload.max_concurrent, 2);
  DefaultInt(c.upload.global_max_concurrent, 8);
  // 10 << 20 is 10,485,760 bytes.
  DefaultInt(c.upload.csv_max_bytes, 10 << 20);
  DefaultList(c.upload.priority_roles, {"answer_card", "video_microscope", "video_main"});

  // 6. AI scoring.
  AIGradingConfig& ai = c.ai_grading;
  DefaultInt(ai.frame_interval_sec, 6);
  DefaultInt(ai.poll_interval_sec, 10);
  DefaultInt(ai.submit_timeout_sec, 300);
  DefaultInt(ai.process_timeout_sec, 900);
  DefaultInt(ai.max_retries, 3);
  DefaultInt(ai.worker_interval_sec, 15);
  // The recorder's program was settled in step 3, so a path given only there serves scoring too.
  DefaultText(ai.ffmpeg_path, rec.ffmpeg_path);
  DefaultText(ai.ffmpeg_path, "ffmpeg");
  // Needs the final ffmpeg path: "/opt/tools/ffmpeg" gives "/opt/tools/ffprobe" when the file
  // names no ffprobe.
  if (ai.ffprobe_path.empty()) ai.ffprobe_path = DeriveFFprobePath(ai.ffmpeg_path);
  // The four margins default as a group. Setting crop_left alone to 0.1 leaves the other three at
  // 0, while four zeros count as unset.
  if (ai.crop_left == 0 && ai.crop_top == 0 && ai.crop_right == 0 && ai.crop_bottom == 0) {
    ai.crop_left = 0.13;
    ai.crop_top = 0.2;
    ai.crop_right = 0.17;
    ai.crop_bottom = 0.2;
  }
  // There is no built-in address behind this variable; with neither source set, the URL stays
  // empty.
  DefaultText(ai.base_url, Getenv("AI_SCORE_BASE_URL"));

  // 7. Answer cards.
  DefaultInt(c.omr.worker_interval_sec, 10);
  DefaultInt(c.omr.max_retries, 3);
  DefaultReal(c.omr.confidence_threshold, 0.85);
  DefaultText(c.omr.base_url, Getenv("OMR_BASE_URL"));

  // 8. Face verification.
  DefaultReal(c.face.threshold, 0.7);
  DefaultInt(c.face.max_retries, 3);
  DefaultInt(c.face.probe_retention_days, 30);
  DefaultText(c.face.base_url, Getenv("FACE_BASE_URL"));

  // 8b. Exam-day background work.
  DefaultInt(c.exam.timer_sweep_sec, 15);
  DefaultInt(c.exam.auto_start_interval_sec, 60);
  DefaultInt(c.exam.auto_start_batch, 20);
  DefaultInt(c.exam.score_summary_interval_sec, 300);

  // 9. AI assistant.
  DefaultInt(c.ai_assistant.request_timeout_sec, 120);
  DefaultText(c.ai_assistant.base_url, Getenv("AI_ASSISTANT_BASE_URL"));

  // 10. Teaching assistant: follows the natural-language query settings as the file gives them.
  TeachBuddyConfig& tb = c.teach_buddy;
  // With only nl_query.model set to "m", this model becomes "m" as well; with neither set, both
  // end at "qwen2.5:7b", this one here and the other in step 12.
  DefaultText(tb.ollama_base_url, c.nl_query.ollama_base_url);
  DefaultText(tb.ollama_base_url, ollama);
  DefaultText(tb.model, c.nl_query.model);
  DefaultText(tb.model, "qwen2.5:7b");
  DefaultText(tb.embedding_model, "nomic-embed-text");
  DefaultInt(tb.timeout_sec, 90);

  // 11. Report transcription.
  ReportOCRConfig& ocr = c.report_ocr;
  // Takes the teaching assistant's filled address, so a single nl_query.ollama_base_url can reach
  // all three features.
  DefaultText(ocr.ollama_base_url, tb.ollama_base_url);
  DefaultText(ocr.ollama_base_url, ollama);
  DefaultText(ocr.vision_model, "qwen2.5vl:7b");
  DefaultInt(ocr.timeout_sec, 120);
  DefaultInt(ocr.interval_sec, 8);

  // 12. Natural-language queries.
  NlQueryConfig& nl = c.nl_query;
  DefaultText(nl.ollama_base_url, ollama);
  DefaultText(nl.model, "qwen2.5:7b");
  DefaultInt(nl.timeout_sec, 60);
  DefaultInt(nl.max_rows, 500);
  DefaultText(nl.mode, "hybrid");
  DefaultInt(nl.statement_timeout_sec, 10);
  DefaultText(nl.rag.embedding_model, "nomic-embed-text");
  DefaultInt(nl.rag.embedding_dimensions, 768);
  DefaultInt(nl.rag.top_k, 5);
  DefaultReal(nl.rag.min_score, 0.65);
  DefaultList(nl.rag.kinds,
              {"schema", "example", "glossary", "intent", "qa", "doc", "upper_schema"});

  // 13. Node synchronisation.
  DefaultInt(c.sync.timeout_sec, 30);
  DefaultInt(c.sync.recording_timeout_sec, 600);
  // 500 MiB in bytes (500 × 1,048,576).
  DefaultInt(c.sync.max_recording_bytes, 524288000);
  DefaultInt(c.sync.outbox_interval_sec, 30);
  DefaultInt(c.sync.exam_progress_interval_sec, 30);
  DefaultInt(c.sync.device_stats_interval_sec, 300);
  DefaultInt(c.sync.cascade_interval_sec, 120);

  // 14. Trusted proxies, and the engine's own sizes.
  DefaultList(c.server.trusted_proxies, {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"});
  DefaultInt(c.server.worker_threads, 32);
  // Computed at start, so this default can differ between machines.
  DefaultInt(c.server.io_threads, fiber::UsableCPUs());
  DefaultInt(c.server.body_limit_mb, 64);
  DefaultInt(c.postgres.max_conns, 32);
  DefaultInt(c.postgres.statement_timeout_sec, 30);
  DefaultInt(c.postgres.acquire_timeout_sec, 5);
  DefaultInt(c.redis.timeout_ms, 200);
}

Config Parse(std::string_view yaml) {
  Config cfg;
  try {
    cfg = internal::Decode(yaml);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("parse config: ") + e.what());
  }
  // Expansion comes before the defaults: a reference to an unset variable becomes empty text,
  // which the next step can then fill.
  ExpandEnv(cfg);
  ApplyDefaults(cfg);
  // Checked after the defaults, so a missing mode passes as "school". The comparison is exact, and
  // "School" is refused.
  if (cfg.mode != "school" && cfg.mode != "upper") {
    throw std::runtime_error("invalid mode " + text::Quote(cfg.mode) + ": must be school or upper");
  }
  return cfg;
}

Config Load(const std::string& path) {
  std::string data;
  try {
    // Only the reading sits inside the try; errors from Parse keep their own texts and do not gain
    // the "read config" prefix.
    data = ReadFile(path);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("read config: ") + e.what());
  }
  return Parse(data);
}

}  // namespace orvella::config
