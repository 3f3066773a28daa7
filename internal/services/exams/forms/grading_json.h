// The reply forms of grading records, keys in the records' order.
#pragma once

#include "internal/repository/gradingreads/grading_json.h"  // ToJSON(GradingAssignment), ToJSON(GradingAlert)
#include "internal/repository/roster/step_marker_json.h"  // ToJSON(StepMarker)

#include "platform/web/web.h"

namespace orvella::repository {
struct ExamGroupGrader;
struct GradingAssignment;
struct GradingDispute;
struct GradingDisputeRow;
struct GradingAlert;
struct GradingAlertRow;
struct GradingQueueItem;
struct GradingRoomSummary;
struct StepMarker;
}  // namespace orvella::repository

namespace orvella::examkit {

web::ojson ToJSON(const repository::ExamGroupGrader& g);
web::ojson ToJSON(const repository::GradingDispute& d);
web::ojson ToJSON(const repository::GradingDisputeRow& r);
web::ojson ToJSON(const repository::GradingAlertRow& r);
web::ojson ToJSON(const repository::GradingQueueItem& item);
web::ojson ToJSON(const repository::GradingRoomSummary& s);

}  // namespace orvella::examkit
