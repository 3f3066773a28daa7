/*
 * Deletes expired recordings in passes. A pass works out a cutoff, lists one batch of rows ended
 * before it, and takes each row's object away before the row itself, because the row holds the
 * object's bucket and key. Failures are reported and the loop goes on; only a failed listing ends
 * the pass. The ticker repeats the pass on its own thread.
 */
#include "internal/services/ops/retention/recording_cleanup.h"

#include <time.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "internal/repository/media/recording.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"

namespace orvella::retention {
namespace {

// How long one object removal may take before the pass moves on.
constexpr std::chrono::seconds kRemoveTimeout{60};

// Text beyond 511 characters is cut off, so a long database error may lose its end.
std::string Format(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

TimePoint RetentionCutoff(TimePoint now, int64_t days) {
  // mktime works in whole seconds, so the fraction is set aside here and added back at the end.
  const auto secs = std::chrono::floor<std::chrono::seconds>(now);
  const auto frac = now - secs;
  time_t t = std::chrono::system_clock::to_time_t(secs);
  struct tm tm {};
  localtime_r(&t, &tm);
  // The day may drop to zero or below; mktime carries it into earlier months. March 10 less 30
  // days is March -20, which becomes February 8 in a common year.
  tm.tm_mday -= static_cast<int>(days);
  // -1 lets mktime find out whether daylight saving time holds on the earlier date, which keeps
  // the clock time the same.
  tm.tm_isdst = -1;
  const time_t back = mktime(&tm);
  return std::chrono::system_clock::from_time_t(back) + frac;
}

void StdLog(const std::string& message) {
  const time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line = stamp + message;
  if (line.empty() || line.back() != '\n') line += '\n';
  log::WriteStderr(line);
}

void RecordingCleanup::Run() const {
  if (retention_days <= 0) return;
  const auto emit = [this](const std::string& m) { log ? log(m) : StdLog(m); };
  const TimePoint cutoff =
      RetentionCutoff(now ? now() : std::chrono::system_clock::now(), retention_days);
  std::vector<repository::SessionRecording> expired;
  try {
    expired = repository::ListExpiredSessionRecordings(store, cutoff);
  } catch (const std::exception& e) {
    emit(Format("recording cleanup: list failed: %s", pg::ErrorMessage(e).c_str()));
    return;
  }
  for (const repository::SessionRecording& rec : expired) {
    if (!rec.object_key.empty()) {
      try {
        minio.RemoveObject(rec.bucket.empty() ? bucket : rec.bucket, rec.object_key,
                           s3::After(kRemoveTimeout));
      } catch (const std::exception& e) {
        log::Warn("expired recording object not removed",
                  {{"recording_id", rec.id}, {"error", std::string(e.what())}});
        // The row goes all the same; the object stays without one.
      }
    }
    try {
      repository::DeleteSessionRecording(store, rec.id);
    } catch (const std::exception& e) {
      emit(Format("recording cleanup: delete id=%lld: %s", static_cast<long long>(rec.id),
                  pg::ErrorMessage(e).c_str()));
    }
  }
  if (!expired.empty()) {
    emit(Format("recording cleanup: removed %zu recordings older than %lld days", expired.size(),
                static_cast<long long>(retention_days)));
  }
}

std::unique_ptr<jobticker::ThreadTicker> StartRecordingCleanup(const RecordingCleanup& settings,
                                                               std::chrono::milliseconds interval) {
  if (settings.retention_days <= 0 || interval.count() <= 0) return nullptr;
  return std::make_unique<jobticker::ThreadTicker>(
      "recording cleanup",
      jobticker::Schedule{
          .interval = interval, .pace = jobticker::Schedule::Pace::kOnGrid, .first_at_start = true},
      [settings] { settings.Run(); });
}

}  // namespace orvella::retention
