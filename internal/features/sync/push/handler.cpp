/*
 * Takes in one event pushed by a child node, keeps its envelope and then stores the payload by its
 * type. Push verifies the child, saves the envelope and looks the type up in the Dispatch table,
 * which leads to one of the store methods. A store parses the payload, answers 400 when that
 * fails, and writes under the verified child. Finished sessions, operations summaries and
 * approvals also lead on to this node's own upper node. The envelope is saved before a store runs,
 * so a payload refused with 400 has already passed that step.
 */
#include "internal/features/sync/push/handler.h"

#include <exception>
#include <map>
#include <string>
#include <string_view>

#include "internal/repository/gov/gov.h"
#include "internal/repository/nodesync/exam_task_publications.h"
#include "internal/repository/upper/inbound_events.h"
#include "internal/services/gov/govsync/govsync.h"
#include "internal/services/gov/rules/gov.h"
#include "internal/services/sync/downlink/synckit.h"
#include "internal/services/sync/downlink/wire_read.h"
#include "internal/services/sync/nodesync/upper_calls.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/errors.h"

namespace orvella::features::sync::push {
namespace {

using nlohmann::json;

using Store = void (Handler::*)(web::Context&, const repository::RegisteredSchool&,
                                const json&) const;

// The event types and their stores, compared exactly; any other type is kept and not stored.
const std::map<std::string, Store, std::less<>>& Dispatch() {
  // Built once, at the first call. A new event type needs a row here and a method with the Store
  // signature.
  static const std::map<std::string, Store, std::less<>> kTable = {
      {"session.finished", &Handler::SessionFinished},
      {"node.ops.summary", &Handler::NodeOpsSummary},
      {"device.stats", &Handler::DeviceStats},
      {"exam.analytics.report", &Handler::ExamAnalytics},
      {"exam.execution.progress", &Handler::ExamExecution},
      {"gov.summary", &Handler::GovSummary},
      {"gov.approval", &Handler::GovApproval},
  };
  return kTable;
}

}  // namespace

void Handler::Push(web::Context& c) const {
  // The child's identity comes from this verification and not from the envelope, whose school_code
  // is only compared with it.
  const repository::RegisteredSchool child = synckit::VerifySchoolSync(store, c);
  synckit::ReadSyncBody(c);
  json envelope = synckit::ParseWireJSON(c.req().body);
  // Bad JSON comes back as a discarded value, so it has to be tested before the envelope is read.
  if (envelope.is_discarded()) throw web::HttpError(400, "invalid json");
  syncproto::PushEnvelope in;
  try {
    in = syncproto::PushEnvelopeFromJSON(envelope);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid json");
  }
  const std::string& school_code = in.school_code;
  const std::string& event_id = in.event_id;
  const std::string& event_type = in.event_type;
  // An empty school_code stands for the verified child. If that child is "S01", an envelope naming
  // "S02" is refused and one naming nothing is filled in below.
  if (!school_code.empty() && school_code != child.school_code) {
    throw web::HttpError(400, "school_code mismatch");
  }
  // Written into the JSON and not into the parsed record, because the JSON is what dump() hands to
  // the save.
  if (school_code.empty()) envelope["school_code"] = child.school_code;

  // The fail text belongs to the step about to run; the stores replace it with their own before
  // they write.
  c.SetFailText("save event failed");
  repository::SaveInboundEvent(store, child.id, event_id, event_type, envelope.dump());

  // A repeated event is dispatched again: every store rewrites its own rows.
  const auto& table = Dispatch();
  // An unknown type falls through to the accepted answer. A store that throws leaves Push here,
  // before the sync time is touched.
  if (auto it = table.find(event_type); it != table.end()) {
    (this->*(it->second))(c, child, in.payload);
  }
  try {
    // A failure here is logged and the event still answered as accepted, since it is saved by now.
    repository::TouchRegisteredSchoolSync(store, child.id);
  } catch (const std::exception& e) {
    log::Warn("touch child sync failed",
              {{"school_id", child.id}, {"error", std::string(e.what())}});
  }
  c.JSON(200, web::ojson{{"message", "accepted"}, {"event_id", event_id}});
}

// Settles the origin, stores the session with its submissions, then relays the payload. The origin
// is written into p first, so the stored session and the relayed one carry the same origin.
void Handler::SessionFinished(web::Context& c, const repository::RegisteredSchool& child,
                              const json& payload) const {
  syncproto::SessionFinishedPayload p;
  try {
    p = syncproto::SessionFinishedPayloadFromJSON(payload);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid session payload");
  }
  // A direct child's session names the child itself as its origin; a relayed one keeps its own,
  // a node of the child's own subtree.
  const std::string origin = text::TrimSpace(p.origin_school_code);
  // An origin of blanks is trimmed to empty and so takes the child's own code and name.
  if (origin.empty()) {
    p.origin_school_code = child.school_code;
    p.origin_school_name = child.name;
  } else if (!repository::ChildMayNameOrigin(store, child, orvella::gov::OriginCode(store, node_id),
                                             origin)) {
    // Refused before a session row is written or anything is relayed.
    throw web::HttpError(400, "school_code mismatch");
  }
  const FinishedSession in = StoredSession(p);
  c.SetFailText("save session failed");
  const int64_t id = repository::UpsertSyncedSession(store, child.id, in.session);
  // The submissions hang on the id returned by the upsert, so the session goes first. An empty
  // list skips the replacing, so a repeated event without submissions does not clear earlier ones
  // here.
  if (!in.submissions.empty()) {
    c.SetFailText("save submissions failed");
    repository::ReplaceSyncedSubmissions(store, id, in.submissions);
  }
  // What was stored is what is relayed.
  upper_sync.ForwardSessionFinished(child, std::move(p));
}

void Handler::NodeOpsSummary(web::Context& c, const repository::RegisteredSchool& child,
                             const json& payload) const {
  repository::NodeSummaryInput in;
  try {
    in = StoredNodeSummary(syncproto::NodeOpsSummaryPayloadFromJSON(payload), payload);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid node ops summary");
  }
  c.SetFailText("save node ops summary failed");
  // Written before the refresh is requested, so that the refresh can count the new figures.
  repository::UpsertSyncedNodeSummary(store, child.id, in);
  // Summaries of many children arrive together: the refreshes upward are coalesced.
  ops_refresh.Request();
}

void Handler::DeviceStats(web::Context& c, const repository::RegisteredSchool& child,
                          const json& payload) const {
  syncproto::DeviceStatsPayload in;
  try {
    in = syncproto::DeviceStatsPayloadFromJSON(payload);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid device stats payload");
  }
  c.SetFailText("save device stats failed");
  // The time of receipt is the report's time.
  repository::UpdateSchoolDeviceStats(store, child.id, in.lab_terminals_active,
                                      in.lab_terminals_total, in.byod_active, in.byod_total);
}

void Handler::ExamAnalytics(web::Context& c, const repository::RegisteredSchool& child,
                            const json& payload) const {
  syncproto::ExamAnalyticsPayload in;
  try {
    in = syncproto::ExamAnalyticsPayloadFromJSON(payload);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid exam analytics payload");
  }
  // Figures merge into an upper task only from a child the task was published to.
  c.SetFailText("save exam analytics failed");
  // Without an upper_exam_task_id the check is skipped and the figures name no upper task. With
  // one, a task not published to this child gets the same 400 as an unreadable payload.
  if (in.upper_exam_task_id &&
      !repository::ExamTaskPublishedTo(store, *in.upper_exam_task_id, child.id)) {
    throw web::HttpError(400, "invalid exam analytics payload");
  }
  repository::UpsertSyncedExamAnalytics(store, child.id, in.external_exam_task_id,
                                        in.upper_exam_task_id, in.task_name, in.semester_name,
                                        in.report);
}

void Handler::ExamExecution(web::Context& c, const repository::RegisteredSchool& child,
                            const json& payload) const {
  repository::ExamExecutionInput in;
  try {
    in = StoredExamExecution(syncproto::ExamExecutionProgressPayloadFromJSON(payload), payload);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid exam execution payload");
  }
  c.SetFailText("save exam execution failed");
  repository::UpsertSyncedExamExecution(store, child.id, in);
}

void Handler::GovSummary(web::Context& c, const repository::RegisteredSchool& child,
                         const json& payload) const {
  syncproto::GovSummaryPayload in;
  try {
    in = syncproto::GovSummaryPayloadFromJSON(payload);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid gov summary");
  }
  c.SetFailText("save gov summary failed");
  repository::UpsertGovSummary(store, child.id, in.stock_alert_count, in.risk_alert_count,
                               in.detail, in.sankai_rate);
}

// Stores the approval and sends it on within the same request, so the status tells the child how
// far it got: 400 when it was refused, 502 when it was received here but not forwarded.
void Handler::GovApproval(web::Context& c, const repository::RegisteredSchool& child,
                          const json& payload) const {
  syncproto::GovApprovalPayload in;
  try {
    in = syncproto::GovApprovalPayloadFromJSON(payload);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid gov approval");
  }
  c.SetFailText("save gov approval failed");
  try {
    govsync::ReceiveApproval(store, child, orvella::gov::OriginCode(store, node_id), in);
  } catch (const govsync::InvalidApproval&) {
    // A payload that parses can still be refused by ReceiveApproval; both cases answer with the
    // same text.
    throw web::HttpError(400, "invalid gov approval");
  }
  try {
    govsync::ForwardApproval(store, seal_secret, in.kind, in.title, in.payload, in.escalate_level,
                             in.origin_code, in.origin_id);
  } catch (const std::exception& e) {
    log::Warn("forward approval failed", {{"origin_code", in.origin_code},
                                          {"origin_id", in.origin_id},
                                          {"error", std::string(e.what())}});
    // Queued before the 502 goes out. A failure to queue is only logged, so the child gets the
    // same 502 either way.
    try {
      govsync::QueueApproval(store, in.kind, in.title, in.payload, in.escalate_level,
                             in.origin_code, in.origin_id);
    } catch (const std::exception& q) {
      log::Error("queue approval failed", {{"error", std::string(q.what())}});
    }
    throw web::HttpError(502, "forward approval failed");
  }
}

}  // namespace orvella::features::sync::push
