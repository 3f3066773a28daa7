// What a seat's camera source means for the media server: whether it is usable, whether its
// stream can exist there, whether the media server pulls it itself; and the names under which
// seat, session and teacher streams live on the media server. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/repository/labs/video_source.h"

namespace orvella::repository {

// Enabled and valid by seatcamera::IsValidSourceConfig with its own fields.
bool IsConfiguredVideoSource(const SeatVideoSource& s);
// Configured, and either published by the terminal (owner "terminal", any source type) or pulled
// by the media server (owner "server", type "rtsp" or "nvr_channel").
bool IsPlayableVideoSource(const SeatVideoSource& s);
// Configured, owner empty or "server", type "rtsp" or "nvr_channel" (owner and type trimmed and
// lower-cased) and a non-blank RTSP address: the media server pulls it.
bool IsServerPullVideoSource(const SeatVideoSource& s);

// The one teacher desktop stream of the server.
inline constexpr char kTeacherDesktopStream[] = "teacher_desktop";

// "lab_<lab>_seat_<seat>_<role>" (the seat's record ID, not its number).
std::string StreamNameForSeat(int64_t lab_id, int64_t seat_id, std::string_view role);
// "session_<session>_seat_<seat>_<role>".
std::string StreamNameForSession(int64_t session_id, int64_t seat_id, std::string_view role);
// The companion sub-stream: the name followed by "_sub"; an empty name stays empty.
std::string SubStreamName(std::string_view name);
// "teacher_<session>" and "teacher_voice_<session>".
std::string TeacherStreamNameForSession(int64_t session_id);
std::string TeacherVoiceStreamNameForSession(int64_t session_id);
// The seat name when the lab is known (above 0) and either `always_on` is set or there is no
// session (0 or less); else the session name with the session ID as given.
std::string ResolveSeatStreamName(int64_t lab_id, int64_t seat_id, int64_t session_id,
                                  std::string_view role, bool always_on);

}  // namespace orvella::repository
