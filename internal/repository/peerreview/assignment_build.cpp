/*
 * Decides in memory which terminal reviews which submission. BuildPeerReviewAssignments first
 * reduces the submissions to a map from seat to eligible work, then hands it to the builder for
 * the task's mode, and each builder creates its records through Make. The map and the reviewer
 * lists hold pointers into the caller's vectors, so those must stay unchanged during the call; the
 * returned records do not point back to them. Each builder throws when it has made no assignment,
 * so a returned list is never empty.
 */
#include "internal/repository/peerreview/assignment_build.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "pkg/peerreview/peerreview.h"
#include "pkg/text/text.h"

namespace orvella::repository {

namespace {

using Eligible = std::map<std::string, const Submission*>;

Eligible EligibleSubmissions(const std::vector<Submission>& subs, bool require_submitted) {
  Eligible out;
  for (const auto& s : subs) {
    const std::string seat = text::TrimSpace(s.seat_no);
    if (seat.empty()) continue;
    if (require_submitted && s.status != kSubmissionSubmitted && s.status != kSubmissionReviewed) {
      continue;
    }
    if (s.files.empty()) continue;
    // Only work that passed the checks above gets here, so a later submission without files does
    // not displace an earlier usable one of the same seat.
    out[seat] = &s;
  }
  return out;
}

bool Listed(const std::vector<std::string>& list, const std::string& seat) {
  // The comparison is exact, so the list must already be trimmed: " 03" does not match "03".
  return std::find(list.begin(), list.end(), seat) != list.end();
}

std::vector<std::string> EligibleSeats(const Eligible& subs,
                                       const std::vector<std::string>& targets) {
  // Walking the map gives the seats once each, in string order. A target without eligible work
  // simply drops out.
  std::vector<std::string> out;
  for (const auto& [seat, sub] : subs) {
    if (targets.empty() || Listed(targets, seat)) out.push_back(seat);
  }
  return out;
}

std::vector<const SessionDevice*> EligibleReviewers(const std::vector<SessionDevice>& devices,
                                                    const std::vector<std::string>& reviewers) {
  std::vector<const SessionDevice*> out;
  for (const auto& d : devices) {
    // With an empty list even a terminal without a seat passes; the builders skip it later.
    if (reviewers.empty() || Listed(reviewers, text::TrimSpace(d.seat_no))) out.push_back(&d);
  }
  return out;
}

std::string Fill(const char* pattern, const std::string& seat) {
  // Only the first %s is replaced, and the seat goes in as plain text, so a percent sign in it has
  // no effect.
  std::string out(pattern);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, seat);
  return out;
}

// Numbers the anonymous labels of one task. For() advances the counter on each anonymous call, so
// it must be called once per assignment made and not for a rejected pair, or the numbers get gaps.
struct Labeler {
  bool anonymous = false;
  int next = 1;
  std::string For(const std::string& target_seat) {
    if (!anonymous) return target_seat;
    return "同伴-" + std::to_string(next++);
  }
};

PeerReviewAssignment Make(const PeerReviewTask& task, const SessionDevice& reviewer,
                          const Submission& target, const std::string& target_seat,
                          std::string label) {
  // target_seat is passed separately because target.seat_no may still carry surrounding spaces,
  // while the map key is trimmed.
  PeerReviewAssignment a;
  a.task_id = task.id;
  a.session_id = task.session_id;
  a.reviewer_device_id = reviewer.device_id;
  a.reviewer_seat_no = text::TrimSpace(reviewer.seat_no);
  a.target_submission_id = target.id;
  a.target_seat_no = target_seat;
  a.display_target_label = std::move(label);
  a.status = peerreview::kAssignmentPending;
  return a;
}

std::vector<PeerReviewAssignment> BuildRandom(const PeerReviewTask& task, const Eligible& subs,
                                              const std::vector<const SessionDevice*>& reviewers,
                                              std::vector<std::string> seats,
                                              const PeerReviewShuffle& shuffle) {
  if (reviewers.empty() || seats.empty()) {
    throw PeerReviewBuildError("not enough seats for peer review");
  }
  // The seats are shuffled once, and every reviewer walks that order from its start. With 03, 01,
  // 04, 02 and N = 2, seat 01 gets 03 and 04, and seat 02 gets 03 and 01. The vector was passed by
  // value, so the caller's order is untouched.
  shuffle(seats);
  const int n = task.assignments_per_reviewer > 0 ? task.assignments_per_reviewer : 1;
  Labeler label{task.anonymous};
  std::vector<PeerReviewAssignment> out;
  for (const SessionDevice* r : reviewers) {
    const std::string own = text::TrimSpace(r->seat_no);
    // A terminal needs both a seat, to recognise its own work, and a device ID, to receive the
    // assignment.
    if (own.empty() || r->device_id.empty()) continue;
    // Starts empty for each reviewer, so several reviewers may get the same submission but one
    // reviewer does not get it twice.
    std::set<int64_t> given;
    int taken = 0;
    for (const auto& seat : seats) {
      if (taken >= n) break;
      if (seat == own) continue;
      auto it = subs.find(seat);
      if (it == subs.end() || given.count(it->second->id) > 0) continue;
      given.insert(it->second->id);
      out.push_back(Make(task, *r, *it->second, seat, label.For(seat)));
      ++taken;
    }
  }
  // Reached, for example, when the one eligible seat is also the one reviewer's own.
  if (out.empty()) throw PeerReviewBuildError("could not assign any peer review pairs");
  return out;
}

std::vector<PeerReviewAssignment> BuildCrowd(const PeerReviewTask& task, const Eligible& subs,
                                             const std::vector<SessionDevice>& devices,
                                             const std::vector<std::string>& reviewer_seats,
                                             const std::vector<std::string>& target_seats) {
  // The number of assignments per reviewer plays no part in this mode: each reviewer gets this one
  // target.
  if (target_seats.size() != 1) throw PeerReviewBuildError("请指定一名被评学生");
  const std::string target = text::TrimSpace(target_seats[0]);
  const std::vector<std::string> eligible = EligibleSeats(subs, target_seats);
  auto it = subs.find(target);
  if (!Listed(eligible, target) || it == subs.end()) {
    throw PeerReviewBuildError(
        Fill("座位 %s 没有可下发的练习（需已提交，且包含答题卡或视频）", target));
  }
  std::vector<PeerReviewAssignment> out;
  std::set<std::string> assigned;
  for (const SessionDevice* r : EligibleReviewers(devices, reviewer_seats)) {
    const std::string seat = text::TrimSpace(r->seat_no);
    if (seat.empty() || seat == target || r->device_id.empty()) continue;
    // Two rows with the same device ID yield one assignment, for the row listed first.
    if (!assigned.insert(r->device_id).second) continue;
    // All reviewers look at the same work, so the anonymous label is constant and no Labeler is
    // used.
    out.push_back(Make(task, *r, *it->second, target, task.anonymous ? "同伴-1" : target));
  }
  if (out.empty()) throw PeerReviewBuildError("请至少选择一台评阅终端");
  return out;
}

std::vector<PeerReviewAssignment> BuildManual(const PeerReviewTask& task, const Eligible& subs,
                                              const std::vector<SessionDevice>& devices,
                                              const std::vector<PeerReviewManualPair>& pairs) {
  std::map<std::string, const SessionDevice*> at_seat;
  for (const auto& d : devices) {
    const std::string seat = text::TrimSpace(d.seat_no);
    // If two usable terminals share a seat, the later one in the list takes it.
    if (!seat.empty() && !d.device_id.empty()) at_seat[seat] = &d;
  }
  Labeler label{task.anonymous};
  std::vector<PeerReviewAssignment> out;
  // Faulty pairs are collected rather than thrown, so that one bad pair does not stop the valid
  // ones.
  std::vector<std::string> problems;
  for (const auto& p : pairs) {
    const std::string reviewer = text::TrimSpace(p.reviewer_seat_no);
    const std::string target = text::TrimSpace(p.target_seat_no);
    if (reviewer.empty() || target.empty()) {
      problems.push_back("有座位对未填完整");
      continue;
    }
    if (reviewer == target) {
      problems.push_back(Fill("座位 %s 不能评自己", reviewer));
      continue;
    }
    auto dev = at_seat.find(reviewer);
    if (dev == at_seat.end()) {
      problems.push_back(Fill("评阅座位 %s 未在线或未绑定终端", reviewer));
      continue;
    }
    auto sub = subs.find(target);
    if (sub == subs.end()) {
      problems.push_back(Fill("被评座位 %s 没有可评练习（需已提交，且含答题卡或视频）", target));
      continue;
    }
    // Repeated pairs are kept, each as its own assignment with its own label.
    out.push_back(Make(task, *dev->second, *sub->second, target, label.For(target)));
  }
  // The problems are reported only when not a single pair was valid; otherwise they are dropped
  // and the valid pairs are returned.
  if (!out.empty()) return out;
  if (!problems.empty()) throw PeerReviewBuildError(text::Join(problems, "；"));
  throw PeerReviewBuildError("没有有效的手动座位对");
}

}  // namespace

PeerReviewShuffle TimeSeededPeerReviewShuffle() {
  return [](std::vector<std::string>& seats) {
    // The clock is read inside the lambda, so one stored shuffle object gets a new seed each time
    // it runs. Dividing by one nanosecond turns the duration into a plain number.
    const auto seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                            std::chrono::nanoseconds(1));
    std::mt19937_64 gen(seed);
    std::shuffle(seats.begin(), seats.end(), gen);
  };
}

std::vector<PeerReviewAssignment> BuildPeerReviewAssignments(const PeerReviewBuildInput& in,
                                                             const PeerReviewShuffle& shuffle) {
  // These give the references below something to bind to when the submissions or devices pointer
  // is null. The task pointer has no such fallback and must be set.
  static const std::vector<Submission> kNoSubmissions;
  static const std::vector<SessionDevice> kNoDevices;
  const PeerReviewTask& task = *in.task;
  const std::vector<Submission>& subs = in.submissions ? *in.submissions : kNoSubmissions;
  const std::vector<SessionDevice>& devices = in.devices ? *in.devices : kNoDevices;
  const Eligible eligible = EligibleSubmissions(subs, in.require_submitted);

  if (task.assignment_mode == peerreview::kModeCrowd) {
    return BuildCrowd(task, eligible, devices, in.reviewer_seats, in.target_seats);
  }
  if (task.assignment_mode == peerreview::kModeManual) {
    return BuildManual(task, eligible, devices, in.manual_pairs);
  }
  // Group mode differs from random only in this check. Any mode that is not crowd or manual ends
  // in BuildRandom.
  if (task.assignment_mode == peerreview::kModeGroup && in.reviewer_seats.empty() &&
      in.target_seats.empty()) {
    throw PeerReviewBuildError("group mode requires reviewer_seat_nos or target_seat_nos");
  }
  return BuildRandom(task, eligible, EligibleReviewers(devices, in.reviewer_seats),
                     EligibleSeats(eligible, in.target_seats),
                     shuffle ? shuffle : TimeSeededPeerReviewShuffle());
}

}  // namespace orvella::repository
