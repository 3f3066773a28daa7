/*
 * Answers an exam task's supervision requests with JSON figures, a CSV of its slots and a list of
 * its seats. The figures and the CSV share one path: SupervisionFigures asks the repository for
 * them and hands it a callback that looks up terminal presence. The seat list calls the same
 * lookup itself and pairs the flags with its seats by order. A failed presence lookup is logged
 * and counted as offline, so it never fails a request.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "internal/features/examday/supervision/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_supervision.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/presence/online.h"
#include "platform/log/log.h"
#include "platform/web/request.h"

namespace orvella::features::examday::supervision {

namespace {

// Presence of the terminals in one round trip; a presence store that cannot be read leaves
// every terminal offline (the figures are still shown).
std::vector<bool> Present(online::Tracker& online, const std::vector<std::string>& device_ids) {
  try {
    return online.AreOnline(device_ids);
  } catch (const std::exception& e) {
    log::Warn("supervision presence lookup failed", {{"error", std::string(e.what())}});
    // Keeps one flag per ID, as a successful lookup would, because callers match flags to
    // terminals by position.
    return std::vector<bool>(device_ids.size(), false);
  }
}

repository::ExamSupervisionStats SupervisionFigures(const Handler& h, int64_t task_id) {
  // The repository decides which terminals to ask about and calls back with their IDs. The lambda
  // captures by reference, so it is valid only during this call.
  return repository::GetExamTaskSupervisionStats(
      h.store, task_id,
      [&](const std::vector<std::string>& ids) { return Present(h.online, ids); });
}

web::ojson SlotRowJSON(const repository::ExamSlotSupervisionRow& r) {
  web::ojson j = web::ojson::object();
  j["slot_id"] = r.slot_id;
  j["slot_no"] = r.slot_no;
  j["title"] = r.title;
  j["group_name"] = r.group_name;
  // A slot without a session has neither session key; its counts and rate are still written.
  if (r.session_id) j["session_id"] = *r.session_id;
  if (!r.session_status.empty()) j["session_status"] = r.session_status;
  j["seat_count"] = r.seat_count;
  j["submitted_count"] = r.submitted_count;
  j["online_count"] = r.online_count;
  // Sent as a fraction, such as 0.5 for half; only the CSV turns it into a percentage.
  j["submit_rate"] = r.submit_rate;
  return j;
}

web::ojson StatsJSON(const repository::ExamSupervisionStats& s) {
  web::ojson slots = web::ojson::array();
  for (const auto& r : s.slots) slots.push_back(SlotRowJSON(r));
  return web::ojson{{"task_id", s.task_id},
                    {"total_candidates", s.total_candidates},
                    {"total_slots", s.total_slots},
                    {"sessions_pending", s.sessions_pending},
                    {"sessions_running", s.sessions_running},
                    {"sessions_finished", s.sessions_finished},
                    {"submitted_count", s.submitted_count},
                    {"total_seat_capacity", s.total_seat_capacity},
                    {"online_count", s.online_count},
                    {"submit_rate", s.submit_rate},
                    {"slots", std::move(slots)}};
}

// A rate as a percentage with one decimal: 2 of 3 is "66.7", none "0.0".
std::string PercentOneDecimal(double rate) {
  char buf[32];
  // The rate is a fraction, so 0.125 gives "12.5"; no percent sign is added. The size argument
  // keeps the text within the buffer.
  std::snprintf(buf, sizeof buf, "%.1f", rate * 100);
  return buf;
}

}  // namespace

void Handler::Supervision(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  try {
    // The result is dropped: the call is made only to find out whether the task exists.
    repository::GetExamTask(store, task_id);
  } catch (const repository::NotFound&) {
    // This clause must stay ahead of the std::exception one, which would log the missing task and
    // go on to show figures for it.
    throw;
  } catch (const std::exception& e) {
    // only a missing task refuses; the figures are read either way
    log::Warn("supervision task read failed", {{"error", std::string(e.what())}});
  }
  c.JSON(200, StatsJSON(SupervisionFigures(*this, task_id)));
}

void Handler::ExportSupervisionCSV(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // The header goes in first, and the cells pushed below must keep its column order.
  std::vector<std::vector<std::string>> rows = {
      {"slot_no", "title", "group", "session_status", "submitted", "seats", "submit_rate"}};
  for (const auto& r : SupervisionFigures(*this, task_id).slots) {
    // A slot without a session status gives an empty cell, where the JSON leaves the key out, so
    // that the columns stay aligned.
    rows.push_back({std::to_string(r.slot_no), r.title, r.group_name, r.session_status,
                    std::to_string(r.submitted_count), std::to_string(r.seat_count),
                    PercentOneDecimal(r.submit_rate)});
  }
  examkit::SendCSV(c, "exam_supervision_" + std::to_string(task_id) + ".csv", rows);
}

void Handler::SupervisionSeats(web::Context& c) const {
  const int64_t task_id = web::PathID(c);
  const std::vector<repository::ExamSupervisionSeat> seats =
      repository::ListExamSupervisionSeats(store, task_id);
  std::vector<std::string> ids;
  for (const auto& s : seats) {
    // Only seats with a terminal are asked about, so the flags are packed and a seat's index
    // cannot be used to find its flag.
    if (!s.device_id.empty()) ids.push_back(s.device_id);
  }
  // With no terminals at all the presence store is not asked.
  const std::vector<bool> flags = ids.empty() ? std::vector<bool>{} : Present(online, ids);
  web::ojson items = web::ojson::array();
  // Position in the packed flags. For seats with terminals A, none and B, ids holds A and B: A
  // reads flags[0], the empty seat stays offline and moves nothing, and B reads flags[1].
  size_t next = 0;
  for (const auto& s : seats) {
    bool is_online = false;
    if (!s.device_id.empty()) {
      // An answer shorter than the list of IDs leaves the remaining seats offline instead of
      // reading past its end.
      is_online = next < flags.size() && flags[next];
      // Advances for every seat that added an ID, online or not; the condition here must stay the
      // same as the one that filled ids.
      ++next;
    }
    web::ojson j = web::ojson::object();
    j["slot_id"] = s.slot_id;
    j["slot_no"] = s.slot_no;
    j["session_id"] = s.session_id;
    j["session_title"] = s.session_title;
    j["seat_no"] = s.seat_no;
    j["student_name"] = s.student_name;
    j["device_id"] = s.device_id;
    j["online"] = is_online;
    j["submitted"] = s.submitted;
    // Previews are looked up by session and seat together, so a seat lacking either gets no
    // preview key, the same as one whose lookup returns none.
    if (s.session_id > 0 && s.seat_id) {
      web::ojson previews = web::ojson::array();
      for (const auto& p : streams.SeatPreviewURLs(s.session_id, *s.seat_id)) {
        previews.push_back(media::ToJSON(p));
      }
      if (!previews.empty()) j["preview_urls"] = std::move(previews);
    }
    items.push_back(std::move(j));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::examday::supervision
