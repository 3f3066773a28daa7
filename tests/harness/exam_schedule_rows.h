// Exam-planning rows in exact states for the schedule tests: tasks in any status, rooms with a
// number of seats, groups, slots and candidates already placed or seated. They are written with
// SQL, since no single store function writes such states (a candidate placed in a slot with a
// given seat, a task made "active").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pg/pg.h"

namespace orvella::testing {

int64_t SeedExamTask(pg::Pool& db, const std::string& status);
// A room with `seats` seats numbered "01", "02", ….
int64_t SeedExamLab(pg::Pool& db, int seats);
int64_t SeedExamGroup(pg::Pool& db, int64_t task, const std::string& name,
                      std::optional<int64_t> lab, int sort_order = 0,
                      const std::string& paper_subject = "");
// Titled "第<n>场"; `start` is a timestamptz text.
int64_t SeedExamSlot(pg::Pool& db, int64_t task, int64_t group, int slot_no,
                     const std::optional<std::string>& start = std::nullopt);

struct ExamCandidateSeed {
  std::string student_no;
  std::string seat_no;
  std::string class_name;
  std::string grade;
  std::optional<int64_t> slot;
  std::string subject;
  std::string site;
  std::string name = "考生";
};
int64_t SeedExamCandidate(pg::Pool& db, int64_t task, std::optional<int64_t> group,
                          const ExamCandidateSeed& c);

// What a candidate's row holds now, and how many candidates a slot holds.
std::optional<int64_t> CandidateSlot(pg::Pool& db, int64_t candidate);
std::optional<int64_t> CandidateGroup(pg::Pool& db, int64_t candidate);
std::string CandidateSeat(pg::Pool& db, int64_t candidate);
int CandidatesInSlot(pg::Pool& db, int64_t slot);

}  // namespace orvella::testing
