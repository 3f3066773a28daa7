/*
 * Runs YAML text through Parse, or a file through Load, and compares the resulting Config with a
 * fully written-out expectation, or the exception text with an exact message. The large table
 * starts each expectation from Defaults() and changes just the members a case is about, so a value
 * that spills into another section shows up too. Loading reads environment variables, which belong
 * to the whole process, so the fixture clears the listed names around a test and the table loop
 * clears them again between cases. Further tests cover CPU affinity, the example file, variable
 * expansion and the ffprobe path.
 */
#include "internal/runtime/config/config.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/fiber/fiber.h"

namespace orvella::config {
namespace {

// Environment variables that loading or these tests read; cleared around every test.
const char* const kEnvNames[] = {"ORVELLA_CLOUD_URL",
                                 "AI_SCORE_BASE_URL",
                                 "OMR_BASE_URL",
                                 "FACE_BASE_URL",
                                 "AI_ASSISTANT_BASE_URL",
                                 "ORV_A",
                                 "ORV_B",
                                 "ORV_EMPTY",
                                 "ORV_UNSET",
                                 "ORV_PG",
                                 "ORV_REGION",
                                 "1",
                                 "$",
                                 "ORVELLA_PG_URL",
                                 "ORVELLA_REDIS_PASSWORD",
                                 "ORVELLA_S3_ACCESS_KEY",
                                 "ORVELLA_S3_SECRET_KEY",
                                 "ORVELLA_JWT_SECRET",
                                 "ORVELLA_INITIAL_PASSWORD",
                                 "ORVELLA_OPS_PASSWORD",
                                 "ORVELLA_UPPER_URL",
                                 "ORVELLA_SCHOOL_CODE",
                                 "ORVELLA_SYNC_API_KEY",
                                 "ORVELLA_SYNC_TOKEN",
                                 "ORVELLA_CLOUD_TOKEN_SECRET",
                                 "ORVELLA_DEVICE_TOKEN_SECRET",
                                 "ADMIN_SESSION_SECRET",
                                 "CONSOLE_METRICS_TOKEN"};

using Env = std::map<std::string, std::optional<std::string>>;

// Gives a test a known environment. Clearing before the test removes values inherited from the
// shell that started the binary; clearing after it keeps the test's own values from reaching the
// next one.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearEnv(); }
  void TearDown() override { ClearEnv(); }

  static void ClearEnv() {
    // unsetenv succeeds on a name that is not set, so clearing can be repeated freely. "1" and "$"
    // are in the list because ExpandEnv looks up one-character names: a leftover "1" holding "one"
    // would turn "$1x" from "x" into "onex".
    for (const char* n : kEnvNames) unsetenv(n);
  }
  // Adds to whatever is already set, so a test that needs a fresh state calls ClearEnv first. An
  // empty string and nullopt differ: the first leaves a variable that exists with no text, the
  // second removes the variable.
  static void SetEnv(const Env& env) {
    for (const auto& [k, v] : env) {
      if (v) {
        // The last argument makes setenv replace an existing value; with 0 a second SetEnv in the
        // same test would silently keep the old one.
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }
};

// Every default, written out from the documented table rather than from the code.
Config Defaults() {
  // Members not assigned below keep the value Config starts with, and that is part of the
  // expectation. For example minio.public_endpoint is not set here although minio.endpoint has a
  // default, because an empty file does not trigger the copy from one to the other. A new default
  // needs its line here, or the "empty file" case fails.
  Config c;
  c.mode = "school";
  c.server.addr = ":8080";
  c.server.trusted_proxies = {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"};
  c.server.worker_threads = 32;
  // Depends on the machine, so it is asked for and not written as a number.
  // PerCoreDefaultsCountTheAllowedCPUs checks the number itself under a known mask.
  c.server.io_threads = fiber::UsableCPUs();
  c.server.body_limit_mb = 64;
  c.postgres.max_conns = 32;
  c.postgres.statement_timeout_sec = 30;
  c.postgres.acquire_timeout_sec = 5;
  c.redis.addr = "127.0.0.1:6379";
  c.redis.timeout_ms = 200;
  c.minio.endpoint = "127.0.0.1:9000";
  c.minio.region = "us-east-1";
  c.minio.buckets = {"videos", "uploads", "updates", "sync"};
  c.migrations.dir = "../../deploy/migrations";
  c.auth.token_ttl_hours = 24;
  c.media.go2rtc_api = "http://127.0.0.1:1984";
  c.media.proxy_first_byte_timeout_ms = 10000;
  c.media.proxy_idle_timeout_ms = 30000;
  c.media.recording.ffmpeg_path = "ffmpeg";
  c.media.recording.stream_base_url = "http://127.0.0.1:1984";
  c.media.recording.bucket = "videos";
  c.media.recording.cleanup_interval_hours = 24;
  auto& ts = c.media.terminal_stream;
  ts.ingest_reconcile_sec = 120;
  ts.rtsp_publish_host = "127.0.0.1:8554";
  ts.teacher_rtsp_listen_port = 18586;
  ts.teacher_rtsp_pull_host = "host.docker.internal";
  ts.max_concurrent_streams = 64;
  ts.default_bitrate_kbps = 1500;
  c.sync.cloud_base_url = "http://127.0.0.1:3000";
  c.sync.timeout_sec = 30;
  c.sync.recording_timeout_sec = 600;
  c.sync.max_recording_bytes = 524288000;
  c.sync.outbox_interval_sec = 30;
  c.sync.exam_progress_interval_sec = 30;
  c.sync.device_stats_interval_sec = 300;
  c.sync.cascade_interval_sec = 120;
  c.upload.max_concurrent = 2;
  c.upload.global_max_concurrent = 8;
  // 10 << 20 is 10 * 1048576 = 10485760 bytes. The recording limit further up is written out: 500
  // * 1048576 = 524288000.
  c.upload.csv_max_bytes = 10 << 20;
  c.upload.priority_roles = {"answer_card", "video_microscope", "video_main"};
  auto& ai = c.ai_grading;
  ai.ffmpeg_path = "ffmpeg";
  ai.ffprobe_path = "ffprobe";
  ai.frame_interval_sec = 6;
  ai.poll_interval_sec = 10;
  ai.submit_timeout_sec = 300;
  ai.process_timeout_sec = 900;
  ai.max_retries = 3;
  ai.worker_interval_sec = 15;
  // These four defaults go in together: they are expected when the file gives none of them, while
  // a file that gives one leaves the other three at zero.
  ai.crop_left = 0.13;
  ai.crop_top = 0.2;
  ai.crop_right = 0.17;
  ai.crop_bottom = 0.2;
  c.omr.worker_interval_sec = 10;
  c.omr.max_retries = 3;
  c.omr.confidence_threshold = 0.85;
  c.face.threshold = 0.7;
  c.face.max_retries = 3;
  c.face.probe_retention_days = 30;
  c.exam.timer_sweep_sec = 15;
  c.exam.auto_start_interval_sec = 60;
  c.exam.auto_start_batch = 20;
  c.exam.score_summary_interval_sec = 300;
  c.ai_assistant.request_timeout_sec = 120;
  c.teach_buddy.ollama_base_url = "http://127.0.0.1:11434";
  c.teach_buddy.model = "qwen2.5:7b";
  c.teach_buddy.embedding_model = "nomic-embed-text";
  c.teach_buddy.timeout_sec = 90;
  c.report_ocr.ollama_base_url = "http://127.0.0.1:11434";
  c.report_ocr.vision_model = "qwen2.5vl:7b";
  c.report_ocr.timeout_sec = 120;
  c.report_ocr.interval_sec = 8;
  auto& nl = c.nl_query;
  nl.ollama_base_url = "http://127.0.0.1:11434";
  nl.model = "qwen2.5:7b";
  nl.timeout_sec = 60;
  nl.max_rows = 500;
  nl.mode = "hybrid";
  nl.statement_timeout_sec = 10;
  nl.rag.embedding_model = "nomic-embed-text";
  nl.rag.embedding_dimensions = 768;
  nl.rag.top_k = 5;
  nl.rag.min_score = 0.65;
  nl.rag.kinds = {"schema", "example", "glossary", "intent", "qa", "doc", "upper_schema"};
  return c;
}

// Compares section by section so that a failure names the section.
void ExpectSame(const Config& got, const Config& want, const std::string& name) {
  // EXPECT_EQ prints both texts on a mismatch. The sections below are compared with == inside
  // EXPECT_TRUE, which prints no values, hence the section name in the message.
  EXPECT_EQ(got.mode, want.mode) << name;
  EXPECT_TRUE(got.server == want.server) << name << ": server";
  EXPECT_TRUE(got.postgres == want.postgres) << name << ": postgres";
  EXPECT_TRUE(got.redis == want.redis) << name << ": redis";
  EXPECT_TRUE(got.minio == want.minio) << name << ": minio";
  EXPECT_TRUE(got.migrations == want.migrations) << name << ": migrations";
  EXPECT_TRUE(got.auth == want.auth) << name << ": auth";
  EXPECT_TRUE(got.media == want.media) << name << ": media";
  EXPECT_TRUE(got.sync == want.sync) << name << ": sync";
  EXPECT_TRUE(got.upload == want.upload) << name << ": upload";
  EXPECT_TRUE(got.ai_grading == want.ai_grading) << name << ": ai_grading";
  EXPECT_TRUE(got.omr == want.omr) << name << ": omr";
  EXPECT_TRUE(got.face == want.face) << name << ": face";
  EXPECT_TRUE(got.exam == want.exam) << name << ": exam";
  EXPECT_TRUE(got.ai_assistant == want.ai_assistant) << name << ": ai_assistant";
  EXPECT_TRUE(got.teach_buddy == want.teach_buddy) << name << ": teach_buddy";
  EXPECT_TRUE(got.report_ocr == want.report_ocr) << name << ": report_ocr";
  EXPECT_TRUE(got.nl_query == want.nl_query) << name << ": nl_query";
  // Compares the whole struct once more, for members without a line of their own above.
  // unknown_keys is such a member, so this is the only comparison here that can report a
  // difference in it.
  EXPECT_TRUE(got == want) << name;
}

// One row of the table: env is set first, yaml is parsed under it, and want edits a fresh copy of
// Defaults(). A row with an empty want function states that the input changes nothing compared
// with an empty file.
struct LoadCase {
  const char* name;
  const char* yaml;
  Env env;
  std::function<void(Config&)> want;  // changes from Defaults()
};

TEST_F(ConfigTest, ParsesExpandsAndFillsDefaults) {
  // References written as ${NAME} are quoted inside flow mappings such as "minio: {region:
  // '${ORV_REGION}'}", because an unquoted brace there is YAML syntax. In block mappings they can
  // stand unquoted, as ops_password shows.
  const LoadCase cases[] = {
      {"empty file", "", {}, [](Config&) {}},
      {"comments and null sections",
       "# nothing\nserver:\nmedia: ~\nnl_query:\n  rag:\n",
       {},
       [](Config&) {}},
      {"upper mode", "mode: upper", {}, [](Config& c) { c.mode = "upper"; }},
      {"unknown keys change nothing and are listed with their place, in the file's order",
       "colour: red\nserver:\n  addr: ':9090'\n  extra: [1, 2]\nmedia:\n  recording:\n"
       "    nested: {a: 1}\n",
       {},
       [](Config& c) {
         c.server.addr = ":9090";
         // The key a inside nested is not listed: nested itself was not asked for, so nothing
         // below it is opened. The order is by line, 1, 4, 7, although the decoder meets the
         // top-level leftovers last.
         c.unknown_keys = {"colour (line 1)", "server.extra (line 4)",
                           "media.recording.nested (line 7)"};
       }},
      {"go2rtc api given: public copy and stream base follow it",
       "media:\n  go2rtc_api: http://media:1984\n",
       {},
       [](Config& c) {
         c.media.go2rtc_api = "http://media:1984";
         // An address given in the file is copied to both followers. Under a defaulted go2rtc_api
         // the public address is left alone, as the "empty file" case shows, so the copy must be
         // made from the file's value and not from the default.
         c.media.go2rtc_public = "http://media:1984";
         c.media.recording.stream_base_url = "http://media:1984";
       }},
      {"go2rtc public given alone",
       "media: {go2rtc_public: 'https://cdn.example/m'}",
       {},
       [](Config& c) { c.media.go2rtc_public = "https://cdn.example/m"; }},
      {"minio endpoint given, public endpoint copies it",
       "minio: {endpoint: 's3:9000'}",
       {},
       [](Config& c) {
         c.minio.endpoint = "s3:9000";
         c.minio.public_endpoint = "s3:9000";
       }},
      {"public endpoint naming an unset variable takes the endpoint",
       "minio: {endpoint: 's3:9000', public_endpoint: '${ORV_UNSET}'}",
       {},
       [](Config& c) {
         c.minio.endpoint = "s3:9000";
         // '${ORV_UNSET}' expands to the empty string, which then counts as not given. Expansion
         // therefore has to come before the copy from endpoint; in the other order the public
         // address would end up empty.
         c.minio.public_endpoint = "s3:9000";
       }},
      {"public endpoint still starting with a dollar takes the endpoint",
       "minio: {endpoint: 's3:9000', public_endpoint: '$/cdn'}",
       {},
       [](Config& c) {
         // "$/cdn" survives expansion unchanged, because "/" cannot start a name. A public
         // endpoint that still begins with a dollar is replaced by the endpoint as well.
         c.minio.endpoint = "s3:9000";
         c.minio.public_endpoint = "s3:9000";
       }},
      {"minio region given",
       "minio: {region: '${ORV_REGION}'}",
       {{"ORV_REGION", "eu-central-1"}},
       [](Config& c) { c.minio.region = "eu-central-1"; }},
      {"public endpoint unset variable and no endpoint stays empty",
       "minio: {public_endpoint: '${ORV_UNSET}'}",
       {},
       [](Config&) {}},
      {"credentials from the environment",
       "postgres: {url: '${ORV_PG}'}\nminio: {access_key: $ORV_A, secret_key: '${ORV_B}'}\n"
       "auth:\n  jwt_secret: k-$ORV_A\n  initial_password: $ORV_B\n  ops_password: ${ORV_UNSET}x\n"
       "nl_query: {reader_password: '${ORV_A}'}",
       {{"ORV_PG", "postgresql://u:p@db:5432/orvella?sslmode=disable"},
        {"ORV_A", "a"},
        {"ORV_B", "b$ORV_A"}},
       [](Config& c) {
         c.postgres.url = "postgresql://u:p@db:5432/orvella?sslmode=disable";
         c.minio.access_key = "a";
         c.minio.secret_key = "b$ORV_A";  // values are not expanded again
         c.auth.jwt_secret = "k-a";
         c.auth.initial_password = "b$ORV_A";
         // The unset variable contributes nothing and the literal x after the closing brace stays,
         // so a partly expanded value is kept as it is and not treated as missing.
         c.auth.ops_password = "x";
         c.nl_query.reader_password = "a";
       }},
      {"settings that are not expanded keep the dollar",
       "media:\n  recording: {temp_dir: $ORV_A, bucket: '${ORV_A}'}\n"
       "teach_buddy: {ollama_base_url: $ORV_A, model: $ORV_A}\nnl_query: {model: $ORV_A}\n"
       "ai_grading: {ffmpeg_path: $ORV_A}\nserver: {addr: '$ORV_A'}",
       {{"ORV_A", "a"}},
       [](Config& c) {
         c.server.addr = "$ORV_A";  // the listening address is not among the expanded settings
         c.media.recording.temp_dir = "$ORV_A";
         c.media.recording.bucket = "${ORV_A}";
         c.teach_buddy.ollama_base_url = "$ORV_A";
         // Not given in the file; it follows teach_buddy.ollama_base_url, with the dollar
         // untouched. nl_query.ollama_base_url is among the expanded settings, teach_buddy's
         // address is not, which the "query address feeds both assistants" case shows from the
         // other side.
         c.report_ocr.ollama_base_url = "$ORV_A";
         c.teach_buddy.model = "$ORV_A";
         c.nl_query.model = "$ORV_A";
         c.ai_grading.ffmpeg_path = "$ORV_A";
         // Derived from the scoring ffmpeg path by replacing "ffmpeg" in the file name. "$ORV_A"
         // does not contain it, so the derived path equals the input. The recording path keeps its
         // default: a scoring path does not flow back to it.
         c.ai_grading.ffprobe_path = "$ORV_A";
       }},
      {"expanded value empty after expansion takes the default",
       "migrations: {dir: '${ORV_UNSET}'}\nredis: {addr: $ORV_EMPTY}",
       {{"ORV_EMPTY", ""}},
       [](Config&) {}},
      {"teach buddy model follows the query model",
       "nl_query: {model: M}",
       {},
       [](Config& c) {
         c.nl_query.model = "M";
         // teach_buddy.model takes the query model when the file does not give it. The two
         // embedding models are not part of this and keep their own defaults.
         c.teach_buddy.model = "M";
       }},
      {"report transcription follows the teaching assistant address",
       "teach_buddy: {ollama_base_url: 'http://x:1'}",
       {},
       [](Config& c) {
         c.teach_buddy.ollama_base_url = "http://x:1";
         // The address flows from teach_buddy to report_ocr, but not up to nl_query, which keeps
         // its default here. The next case starts at nl_query and reaches both, so the chain runs
         // nl_query, teach_buddy, report_ocr.
         c.report_ocr.ollama_base_url = "http://x:1";
       }},
      {"query address feeds both assistants",
       "nl_query: {ollama_base_url: '${ORV_A}'}",
       {{"ORV_A", "http://gpu:11434"}},
       [](Config& c) {
         c.nl_query.ollama_base_url = "http://gpu:11434";
         c.teach_buddy.ollama_base_url = "http://gpu:11434";
         c.report_ocr.ollama_base_url = "http://gpu:11434";
       }},
      {"one crop fraction given keeps the other three at zero",
       "ai_grading: {crop_left: 0.1}",
       {},
       [](Config& c) {
         c.ai_grading.crop_left = 0.1;
         // An explicit fraction switches off the default for the whole group. Filling the others
         // one at a time would give 0.2, 0.17 and 0.2 here and make it impossible to ask for a
         // crop on one side only.
         c.ai_grading.crop_top = 0;
         c.ai_grading.crop_right = 0;
         c.ai_grading.crop_bottom = 0;
       }},
      {"ffprobe beside a recording ffmpeg, only the file name changes",
       "media: {recording: {ffmpeg_path: 'C:\\ffmpeg\\bin\\ffmpeg.exe'}}",
       {},
       [](Config& c) {
         c.media.recording.ffmpeg_path = "C:\\ffmpeg\\bin\\ffmpeg.exe";
         c.ai_grading.ffmpeg_path = "C:\\ffmpeg\\bin\\ffmpeg.exe";
         // Two steps: the recording path is taken over as the scoring ffmpeg path, then ffprobe is
         // derived from that. The folder named ffmpeg stays, since the replacement looks only at
         // what follows the last separator, and a backslash counts as one.
         c.ai_grading.ffprobe_path = "C:\\ffmpeg\\bin\\ffprobe.exe";
       }},
      {"explicit scoring paths are kept",
       "ai_grading: {ffmpeg_path: /usr/bin/avconv, ffprobe_path: /usr/bin/avprobe}",
       {},
       [](Config& c) {
         // With both paths given, neither the recording path nor the derivation plays a part.
         // Deriving from /usr/bin/avconv would have returned that same path, which is why such
         // tools need ffprobe_path spelled out.
         c.ai_grading.ffmpeg_path = "/usr/bin/avconv";
         c.ai_grading.ffprobe_path = "/usr/bin/avprobe";
       }},
      {"out-of-range numbers take their defaults",
       "auth: {token_ttl_hours: -5}\nmedia: {terminal_stream: {ingest_reconcile_sec: 0}}\n"
       "omr: {confidence_threshold: -1, request_timeout_sec: -3}\n"
       "face: {threshold: 0}\nnl_query: {rag: {min_score: -0.5}}\n"
       "server: {worker_threads: 0, io_threads: -1, body_limit_mb: 0}\npostgres: {max_conns: -2}\n"
       "exam: {timer_sweep_sec: 0, auto_start_interval_sec: -1, auto_start_batch: 0}",
       {},
       [](Config& c) { c.omr.request_timeout_sec = -3; }},  // no default for this one
      {"numbers in range are kept",
       "auth: {token_ttl_hours: 1}\nface: {threshold: 0.5, probe_retention_days: 7}\n"
       "sync: {max_recording_bytes: 1073741824, timeout_sec: 0x10}\n"
       "media: {recording: {retention_days: 14}}\n"
       "server: {worker_threads: 8, io_threads: 4, body_limit_mb: 512}\n"
       "postgres: {max_conns: 10, statement_timeout_sec: 3, acquire_timeout_sec: 1}\n"
       "redis: {db: 3}\nomr: {align_min_score: 2}\n"
       "exam: {timer_sweep_sec: 1, auto_start_interval_sec: 2, auto_start_batch: 5,"
       " score_summary_interval_sec: 7}",
       {},
       [](Config& c) {
         // Several of these values are below their defaults, such as 1 for timer_sweep_sec against
         // 15. They show that a default replaces values that are out of range and does not act as
         // a minimum.
         c.exam.score_summary_interval_sec = 7;
         c.exam.timer_sweep_sec = 1;
         c.exam.auto_start_interval_sec = 2;
         c.exam.auto_start_batch = 5;
         c.auth.token_ttl_hours = 1;
         c.face.threshold = 0.5;
         c.face.probe_retention_days = 7;
         c.sync.max_recording_bytes = 1073741824;
         // 0x10 is read as hexadecimal, so the expected timeout is 16.
         c.sync.timeout_sec = 16;
         c.media.recording.retention_days = 14;
         c.server.worker_threads = 8;
         c.server.io_threads = 4;
         c.server.body_limit_mb = 512;
         c.postgres.max_conns = 10;
         c.postgres.statement_timeout_sec = 3;
         c.postgres.acquire_timeout_sec = 1;
         c.redis.db = 3;
         c.omr.align_min_score = 2;
       }},
      {"flags, including the older yes/no words",
       "minio: {use_ssl: yes}\nmedia: {enabled: true, terminal_stream: {always_on: on}}\n"
       "sync: {enabled: True, recording_sync: 'y'}\nface: {allow_manual_fallback: false}",
       {},
       [](Config& c) {
         c.minio.use_ssl = true;
         c.media.enabled = true;
         c.media.terminal_stream.always_on = true;
         c.sync.enabled = true;
         // 'y' is quoted and still counts, since the older words are accepted for quoted text too.
         // allow_manual_fallback: false has no line here because it equals the value Config starts
         // with.
         c.sync.recording_sync = true;
       }},
      {"a number where text is expected is read as its text",
       "server: {addr: 8080}\nsync: {school_code: 007}",
       {},
       [](Config& c) {
         c.server.addr = "8080";
         // Text members take the scalar as it was written. Read as a number first, 007 would be
         // octal 7 and the zeros of the school code would be lost.
         c.sync.school_code = "007";
       }},
      {"empty lists take their defaults",
       "server: {trusted_proxies: []}\nminio: {buckets: []}\nupload: {priority_roles: []}\n"
       "nl_query: {rag: {kinds: []}}",
       {},
       [](Config&) {}},
      {"lists are kept as given",
       "server:\n  trusted_proxies:\n    - 127.0.0.1\n    - ::1\n"
       "minio: {buckets: [a, '']}\nupload: {priority_roles: [video_main]}",
       {},
       [](Config& c) {
         c.server.trusted_proxies = {"127.0.0.1", "::1"};
         // The empty second element is kept. Only a list without elements is replaced by the
         // default; the entries themselves are not filtered.
         c.minio.buckets = {"a", ""};
         c.upload.priority_roles = {"video_main"};
       }},
      {"cloud address from the environment",
       "",
       {{"ORVELLA_CLOUD_URL", "https://cloud.example"}},
       [](Config& c) { c.sync.cloud_base_url = "https://cloud.example"; }},
      {"empty cloud variable gives the built-in address",
       "",
       {{"ORVELLA_CLOUD_URL", ""}},
       [](Config&) {}},
      {"given cloud address wins over the environment",
       "sync: {cloud_base_url: 'http://c:1'}",
       {{"ORVELLA_CLOUD_URL", "https://cloud.example"}},
       [](Config& c) { c.sync.cloud_base_url = "http://c:1"; }},
      {"terminal token key kept as written, console token trimmed; the file wins",
       "auth: {cloud_token_secret: ' k ', console_metrics_token: \"\\t t \"}",
       {{"ORVELLA_CLOUD_TOKEN_SECRET", "env-key"}, {"CONSOLE_METRICS_TOKEN", "env-token"}},
       [](Config& c) {
         // The two tokens are treated differently on purpose of this check: the key keeps its
         // blanks, while the console token loses the tab and spaces around it. Both variables are
         // set as well, so the case also shows that a value from the file comes first.
         c.auth.cloud_token_secret = " k ";
         c.auth.console_metrics_token = "t";
       }},
      {"terminal token key from the first variable not blank, console token trimmed",
       "",
       {{"ORVELLA_CLOUD_TOKEN_SECRET", " \t\u3000"},
        {"ORVELLA_DEVICE_TOKEN_SECRET", "device-key"},
        {"ADMIN_SESSION_SECRET", "admin-key"},
        {"CONSOLE_METRICS_TOKEN", "  tok "}},
       [](Config& c) {
         // The first variable holds a space, a tab and U+3000, the ideographic space, and still
         // counts as blank, so the test for blank must know more than ASCII. The search then stops
         // at the device variable; the admin one would be next.
         c.auth.cloud_token_secret = "device-key";
         c.auth.console_metrics_token = "tok";
       }},
      {"terminal token key from the last variable, blanks kept",
       "",
       {{"ADMIN_SESSION_SECRET", " admin "}},
       [](Config& c) { c.auth.cloud_token_secret = " admin "; }},
      {"blank values in the file take the environment's",
       "auth: {cloud_token_secret: '  ', console_metrics_token: ' '}",
       {{"ADMIN_SESSION_SECRET", "a"}, {"CONSOLE_METRICS_TOKEN", "c"}},
       [](Config& c) {
         // A value made up of blanks in the file counts as not given, for the key as well as for
         // the token. With the first two key variables unset, the third supplies it.
         c.auth.cloud_token_secret = "a";
         c.auth.console_metrics_token = "c";
       }},
      {"references to unset variables fall back to the other key variables",
       "auth:\n  cloud_token_secret: ${ORVELLA_CLOUD_TOKEN_SECRET}\n"
       "  console_metrics_token: ${CONSOLE_METRICS_TOKEN}\n",
       {{"ORVELLA_DEVICE_TOKEN_SECRET", "d"}},
       [](Config& c) { c.auth.cloud_token_secret = "d"; }},
      {"every key variable blank leaves both empty",
       "",
       {{"ORVELLA_CLOUD_TOKEN_SECRET", " "},
        {"ORVELLA_DEVICE_TOKEN_SECRET", "\t"},
        {"ADMIN_SESSION_SECRET", "  "},
        {"CONSOLE_METRICS_TOKEN", " "}},
       [](Config&) {}},
      {"service addresses from the environment when empty",
       "face: {base_url: 'http://f:1'}",
       {{"AI_SCORE_BASE_URL", "http://ai:1"},
        {"OMR_BASE_URL", "http://omr:1"},
        {"FACE_BASE_URL", "http://face-env:1"},
        {"AI_ASSISTANT_BASE_URL", "http://asst:1"}},
       [](Config& c) {
         c.ai_grading.base_url = "http://ai:1";
         c.omr.base_url = "http://omr:1";
         // Given in the file, so FACE_BASE_URL is ignored. The three others are absent from the
         // file and come from their variables.
         c.face.base_url = "http://f:1";
         c.ai_assistant.base_url = "http://asst:1";
       }},
  };
  for (const auto& tc : cases) {
    // All rows run inside one test, so SetUp ran once before the first of them. Without this call
    // a row would still see the variables of the rows before it, for example ORVELLA_CLOUD_URL in
    // the token cases.
    ClearEnv();
    SetEnv(tc.env);
    Config want = Defaults();
    tc.want(want);
    try {
      // The catch below turns an unexpected refusal into a failure with the row's name and lets
      // the loop go on; an exception leaving the test body would hide the results of the remaining
      // rows.
      ExpectSame(Parse(tc.yaml), want, tc.name);
    } catch (const std::exception& e) {
      ADD_FAILURE() << tc.name << ": " << e.what();
    }
  }
}

// "One per core" means the CPUs the process may run on: under taskset or a cpuset the I/O threads
// follow the mask, not the machine.
TEST_F(ConfigTest, PerCoreDefaultsCountTheAllowedCPUs) {
  // Takes a CPU from the mask this thread really has. CPU 0 may lie outside the cpuset the test
  // runs in, and pinning to it would then fail.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  std::int64_t io_threads = -1;
  unsigned usable = 0;
  // The pinning happens in a thread of its own because sched_setaffinity with pid 0 changes just
  // the calling thread. The test's main thread keeps its full mask, so later tests see the usual
  // number of CPUs.
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // On failure the thread leaves with usable at 0 and io_threads at -1, neither of which can
    // pass the checks below, so a failed pinning is reported as a failure and not skipped over.
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    usable = fiber::UsableCPUs();
    io_threads = Parse("mode: school\n").server.io_threads;
  });
  // join must come before the two values are read: it ends the writes in the thread and makes them
  // visible here.
  pinned.join();
  EXPECT_EQ(usable, 1u);
  EXPECT_EQ(io_threads, 1);
}

TEST_F(ConfigTest, RefusesWithTheStepInTheMessage) {
  struct {
    const char* yaml;
    const char* want;
  } cases[] = {
      {"mode: School", R"(invalid mode "School": must be school or upper)"},
      {"mode: \"a\\tb\"", R"(invalid mode "a\tb": must be school or upper)"},
      {"mode: ' school'", R"(invalid mode " school": must be school or upper)"},
      {"redis: {db: abc}",
       "parse config: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abc` into "
       "integer"},
      {"redis:\n  db: '5'",
       "parse config: yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `5` into integer"},
      {"auth:\n  token_ttl_hours: 1.5e3x",
       "parse config: yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!str `1.5e3x` into integer"},
      {"sync: {timeout_sec: 99999999999999999999}",
       "parse config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!float `9999999...` into integer"},
      {"server: hello",
       "parse config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `hello` into ServerConfig"},
      {"server: {trusted_proxies: 10.0.0.0/8}",
       "parse config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `10.0.0.0/8` into list of strings"},
      {"minio: {buckets: [a, {b: c}]}",
       "parse config: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into string"},
      {"minio: {use_ssl: maybe}",
       "parse config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `maybe` into boolean"},
      {"minio: {use_ssl: 1}",
       "parse config: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `1` into boolean"},
      {"face: {threshold: high}",
       "parse config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `high` into real number"},
      {"postgres: {url: [a]}",
       "parse config: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
      {"just some text",
       "parse config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `just so...` into Config"},
      {"redis: {db: x}\nauth:\n  token_ttl_hours: [1]",
       "parse config: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x` into integer\n"
       "  line 3: cannot unmarshal !!seq into integer"},
      {"mode: school\nmode: upper",
       "parse config: yaml: unmarshal errors:\n"
       "  line 2: mapping key \"mode\" already defined at line 1"},
  };
  for (const auto& tc : cases) {
    try {
      Parse(tc.yaml);
      // Reached only when Parse returns normally. ADD_FAILURE records the failure without
      // throwing, so the catch below does not see it and the loop goes on.
      ADD_FAILURE() << "accepted: " << tc.yaml;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), tc.want) << tc.yaml;
    }
  }
  // Syntax errors carry the parser's position.
  for (const char* yaml : {"server: [", "a: b: c", "key: 'open", "\tmode: school"}) {
    try {
      Parse(yaml);
      ADD_FAILURE() << "accepted: " << yaml;
    } catch (const std::runtime_error& e) {
      // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
      // The rest, with the column and the wording, comes from yaml-cpp and is left open.
      EXPECT_EQ(std::string(e.what()).rfind("parse config: yaml: line ", 0), 0u) << e.what();
    }
  }
}

TEST_F(ConfigTest, LoadReadsTheFile) {
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char dir[] = "/tmp/orvella-config-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/config.yaml";

  try {
    // The file has not been written yet; the folder exists, so the failure is about the file
    // alone. The message names the step, the path and the system's reason.
    Load(path);
    ADD_FAILURE() << "missing file accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "read config: open " + path + ": no such file or directory");
  }
  try {
    // Opening a folder for reading can succeed on Linux and fail only at the read, which is why
    // the expected text says "read" for the second step and not "open".
    Load(dir);
    ADD_FAILURE() << "folder accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "read config: read " + std::string(dir) + ": is a directory");
  }

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file. With a named stream the text could still sit in its buffer when Load reads the file.
  std::ofstream(path) << "mode: upper\nserver:\n  addr: \":9000\"\n";
  Config c = Load(path);
  EXPECT_EQ(c.mode, "upper");
  EXPECT_EQ(c.server.addr, ":9000");
  // Not in the file, so this shows that Load fills defaults just as Parse does.
  EXPECT_EQ(c.redis.addr, "127.0.0.1:6379");

  // Opening the stream again truncates the file, so the earlier content is gone. The capital
  // letter makes the mode invalid, which shows that Load passes on the refusals of Parse.
  std::ofstream(path) << "mode: School\n";
  EXPECT_THROW(Load(path), std::runtime_error);

  // rmdir removes only empty folders, so the file goes first.
  unlink(path.c_str());
  rmdir(dir);
}

// The example file in the repository root states every default and takes credentials only from
// the environment.
TEST_F(ConfigTest, ExampleFileMatchesTheDefaults) {
  // Finds the repository root from the path the compiler was given:
  // "/src/internal/runtime/config/config_test.cpp" without the suffix is "/src/", which gives
  // "/src/config.example.yaml". Moving this test means changing the suffix too.
  const std::string self = __FILE__;
  const std::string suffix = "internal/runtime/config/config_test.cpp";
  // The sizes are unsigned; with a shorter path the subtraction below would wrap around to a huge
  // length.
  ASSERT_GE(self.size(), suffix.size());
  const std::string path = self.substr(0, self.size() - suffix.size()) + "config.example.yaml";
  // __FILE__ may be relative to the build folder, or the sources may be absent where the binary
  // runs. The test is then skipped, not failed.
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << path << " from here";

  // The values all differ, so a credential that is read into the wrong member cannot go unnoticed.
  // The blanks around the console token check the trimming on this path too.
  SetEnv({{"ORVELLA_PG_URL", "postgresql://pg"},
          {"ORVELLA_REDIS_PASSWORD", "rp"},
          {"ORVELLA_S3_ACCESS_KEY", "ak"},
          {"ORVELLA_S3_SECRET_KEY", "sk"},
          {"ORVELLA_JWT_SECRET", "js"},
          {"ORVELLA_INITIAL_PASSWORD", "ip"},
          {"ORVELLA_OPS_PASSWORD", "op"},
          {"ORVELLA_UPPER_URL", "http://upper"},
          {"ORVELLA_SCHOOL_CODE", "sc"},
          {"ORVELLA_SYNC_API_KEY", "key"},
          {"ORVELLA_SYNC_TOKEN", "tok"},
          {"ORVELLA_NL_READER_PASSWORD", "np"},
          {"ORVELLA_CLOUD_TOKEN_SECRET", "cs"},
          {"CONSOLE_METRICS_TOKEN", " ct "}});
  Config want = Defaults();
  want.postgres.url = "postgresql://pg";
  want.redis.password = "rp";
  want.minio.access_key = "ak";
  want.minio.secret_key = "sk";
  want.auth.jwt_secret = "js";
  want.auth.initial_password = "ip";
  want.auth.ops_password = "op";
  want.sync.upper_url = "http://upper";
  want.sync.school_code = "sc";
  want.sync.api_key = "key";
  want.sync.sync_token = "tok";
  want.nl_query.reader_password = "np";
  want.auth.cloud_token_secret = "cs";
  want.auth.console_metrics_token = "ct";
  want.minio.public_endpoint = want.minio.endpoint;  // the example writes the endpoint out
  // Same reason as for the endpoint: the address written out in the file is copied to the public
  // one.
  want.media.go2rtc_public = want.media.go2rtc_api;
  ExpectSame(Load(path), want, path);
}

TEST_F(ConfigTest, ExpandsLikeAShell) {
  // ORV_B holds a reference as its text, to show that the result of an expansion is not scanned
  // again. ORV_EMPTY is set but empty and gives the same result as an unset name.
  SetEnv({{"ORV_A", "a"}, {"ORV_B", "${ORV_A}"}, {"ORV_EMPTY", ""}});
  // A digit or a special character after the dollar is a complete one-character name: "$$ORV_A"
  // looks up "$" and leaves ORV_A as plain text, and "$1x" looks up "1" and keeps the x. Other
  // names run through ASCII letters, digits and underscores, so "文" ends one. A dollar that no
  // name can follow stays, as in "5$" or "$/x". Braces around something that is not a name, as in
  // "${ORV A}", vanish with their content.
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"$ORV_A", "a"},
      {"${ORV_A}", "a"},
      {"x${ORV_A}y", "xay"},
      {"$ORV_A-x/$ORV_A.$ORV_A", "a-x/a.a"},
      {"$ORV_A_suffix", ""},  // the name runs on through letters, digits and underscores
      {"${ORV_A}_suffix", "a_suffix"},
      {"中$ORV_A文", "中a文"},
      {"$ORV_UNSET", ""},
      {"${ORV_UNSET}/p", "/p"},
      {"$ORV_EMPTY|", "|"},
      {"$ORV_B", "${ORV_A}"},  // no second round
      {"${ORV A}", ""},
      {"${=}", ""},
      {"$", "$"},
      {"cost: 5$", "cost: 5$"},
      {"$/x", "$/x"},
      {"$ x", "$ x"},
      {"$.", "$."},
      {"${}", ""},
      {"a${}b", "ab"},
      {"${ORV_A", "ORV_A"},  // unclosed: the dollar and the brace go
      {"a${", "a"},
      {"$$", ""},
      {"$$ORV_A", "ORV_A"},
      {"$1x", "x"},
      {"${1}x", "x"},
      {"$*$#$@$!$?$-", ""},
      {"${*}", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(ExpandEnv(tc.in), tc.want) << tc.in;

  // One-character names are ordinary variables when they exist.
  SetEnv({{"1", "one"}, {"$", "dollar"}});
  // The same input gave "x" in the table, where "1" was not set; the lookup is the same and only
  // the environment has changed.
  EXPECT_EQ(ExpandEnv("$1x"), "onex");
  EXPECT_EQ(ExpandEnv("${1}"), "one");
  EXPECT_EQ(ExpandEnv("$$"), "dollar");
  // The first two dollars form a reference to the variable named "$"; the third has nothing after
  // it and stays.
  EXPECT_EQ(ExpandEnv("$$$"), "dollar$");
}

// Uses no fixture, since these cases set no variables. The last path part is searched for
// "ffmpeg", case-sensitively, and only the first match is replaced, so "ffmpeg-ffmpeg" becomes
// "ffprobe-ffmpeg". A name without a match, and the empty path, come back unchanged.
TEST(DeriveFFprobePathTest, ReplacesInTheFileNameOnly) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"ffmpeg", "ffprobe"},
      {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"},
      {"/opt/ffmpeg/bin/ffmpeg.exe", "/opt/ffmpeg/bin/ffprobe.exe"},
      {"C:\\ffmpeg\\bin\\ffmpeg.exe", "C:\\ffmpeg\\bin\\ffprobe.exe"},
      {"/opt/ffmpeg/bin/avconv", "/opt/ffmpeg/bin/avconv"},
      {"/x/ffmpeg-ffmpeg", "/x/ffprobe-ffmpeg"},
      {"/x/FFMPEG.EXE", "/x/FFMPEG.EXE"},
      {"", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(DeriveFFprobePath(tc.in), tc.want) << tc.in;
}

}  // namespace
}  // namespace orvella::config
