// The endpoints of exam slots and schedule readiness (slots.cpp).
#pragma once

#include "internal/features/examplanning/slots/slots.h"
#include "internal/services/exams/forms/plan_json.h"  // ToJSON(ExamSlot)
#include "platform/web/web.h"

namespace orvella::features::examplanning::slots {

using examkit::ToJSON;

struct Handler : SlotsDeps {
  // POST /exam-tasks/:id/slots
  void CreateSlot(web::Context& c) const;
  // POST /exam-tasks/:id/slots/generate
  void GenerateSlots(web::Context& c) const;
  // PUT /exam-slots/:id
  void UpdateSlot(web::Context& c) const;
  // DELETE /exam-slots/:id
  void DeleteSlot(web::Context& c) const;
  // DELETE /exam-tasks/:id/slots
  void DeleteAllSlots(web::Context& c) const;
  // GET /exam-tasks/:id/schedule-readiness
  void ScheduleReadiness(web::Context& c) const;
  // GET /exam-tasks/:id/slots/import/template
  void SlotImportTemplate(web::Context& c) const;
  // POST /exam-tasks/:id/slots/import
  void ImportSlotsCSV(web::Context& c) const;
  // GET /exam-tasks/:id/slots/export.csv
  void ExportSlotsCSV(web::Context& c) const;
};

}  // namespace orvella::features::examplanning::slots
