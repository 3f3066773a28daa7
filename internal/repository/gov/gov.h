// The oversight workflows' records on school and upper nodes: the node's profile, publications
// with this node's adoption marks, teaching plans, stock with its booked moves, after-class
// rules, reservations with their stock holds and project materials. Lists answer every row.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/identity/setup.h"

namespace orvella::repository {

// A stock move or an approval the stock cannot carry. Never shown to users: each route answers
// it with its own text.
class GovConflict : public std::runtime_error {
 public:
  GovConflict() : std::runtime_error("gov conflict") {}
};

// ---- profile ----

// The one writer of the profile row (id 1): the three texts and the change time. Nothing when
// the row is missing.
void UpdateGovProfile(Store& store, const GovProfile& p);

// ---- publications ----

struct GovPublication {
  int64_t id = 0;
  std::string kind;
  std::string title;
  std::string body;
  std::string subject;
  int64_t times_required = 0;
  bool required = false;
  std::string origin_code;
  int64_t origin_id = 0;
  std::string status;
  std::optional<bool> adopted;  // this node's mark; none when it has none
};

// Every publication, highest id first, with this node's marks.
std::vector<GovPublication> ListGovPublications(Store& store);
// The published ones, lowest id first, without marks.
std::vector<GovPublication> ListPublishedGov(Store& store);
// A draft stamped with `origin_code` whose origin_id is its own id; kind, title, body, subject,
// times_required and required are taken from `p` as they are.
GovPublication CreateGovPublication(Store& store, const std::string& origin_code,
                                    const GovPublication& p);
// A received publication: inserted, or the row of the same kind and origin updated, status
// "published"; a catalogue item's first receipt adopts it (a later one keeps the node's mark).
// One statement.
void UpsertGovPublication(Store& store, const GovPublication& p);
// Throws NotFound when no row has the id.
void SetGovPublicationStatus(Store& store, int64_t id, const std::string& status);
// This node's mark of the publication, inserted or replaced.
void SetGovCatalogRef(Store& store, int64_t publication_id, bool adopted);

// ---- plans ----

struct GovPlan {
  int64_t id = 0;
  std::string title;
  std::string semester;
  std::optional<int64_t> publication_id;
  std::string content;
};

std::vector<GovPlan> ListGovPlans(Store& store);  // highest id first
GovPlan CreateGovPlan(Store& store, std::optional<int64_t> created_by, const GovPlan& p);

// ---- stock ----

struct GovStockItem {
  int64_t id = 0;
  std::string name;
  std::string kind;
  std::string unit;
  int64_t quantity = 0;
  int64_t alert_below = 0;
  std::string hazmat_json = "{}";  // a JSON text, "{}" when none was sent
  int64_t held = 0;                // computed when listing
};

// Every item, highest id first, each with what live reservations hold of it: holds of pending
// or approved reservations whose end has not passed.
std::vector<GovStockItem> ListGovStock(Store& store);
// id 0 inserts (with its quantity); another id updates everything but the quantity (NotFound
// when no row has it). Answers the item passed in, with its new id and {} for empty hazmat.
GovStockItem SaveGovStockItem(Store& store, GovStockItem item);
// Books a move in one transaction under the item's row lock. `direction` is "in" or "out".
// Throws GovConflict for a quantity of 0 or less or an outbound move beyond the quantity on
// hand, NotFound for an unknown item.
void MoveGovStock(Store& store, int64_t item_id, const std::string& direction, int64_t quantity,
                  const std::string& note, std::optional<int64_t> user_id);

// ---- after-class rules and reservations ----

struct GovRule {
  int64_t id = 0;
  int64_t weekday = 0;
  std::string start_time;
  std::string end_time;
  std::string lab_name;
  bool enabled = true;
};

std::vector<GovRule> ListGovRules(Store& store);  // by weekday, then start time
GovRule CreateGovRule(Store& store, GovRule r);   // always enabled
// Whether an enabled rule of `weekday` (0 = Sunday) covers `time_of_day` ("HH:MM", both ends
// included) for the laboratory (a rule without laboratory covers every one).
bool AfterClassAllowed(Store& store, const std::string& lab_name, int weekday,
                       const std::string& time_of_day);

struct GovHold {
  int64_t item_id = 0;
  int64_t quantity = 0;
};

struct GovReservation {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string title;
  std::string lab_name;
  std::optional<int64_t> publication_id;
  TimePoint start_at{};
  TimePoint end_at{};
  std::string status;
  std::string reviewer_note;
  bool after_class = false;
};

std::vector<GovReservation> ListGovReservations(Store& store);  // latest start first
// Inserts the reservation and its holds of a quantity above 0 in one transaction; answers it
// with its stored id and status. A hold on an item that is no stock item holds more than its
// stock: GovConflict, and nothing is kept.
GovReservation CreateGovReservation(Store& store, const std::vector<GovHold>& holds,
                                    std::optional<int64_t> user_id, GovReservation r);
// "approved": under the row locks of its items (ascending id), each item's holds of this
// reservation together must fit in the quantity less what live approved reservations hold;
// GovConflict otherwise (also for a hold on an item that no longer exists). "rejected": no
// stock read. NotFound when the reservation is not pending or does not exist.
void ReviewGovReservation(Store& store, int64_t id, const std::string& status,
                          const std::string& note);
// The reservation and its holds in stored order; NotFound when there is none.
GovReservation GetGovReservation(Store& store, int64_t id, std::vector<GovHold>* holds);

// ---- children (upper node) ----

struct GovChild {
  int64_t id = 0;
  std::string code;
  std::string name;
  std::string node_kind;  // "school" when unset
  std::string node_level;
  std::string callback_url;
  std::string sealed_pull_token;  // never shown
};
// The active children, by id.
std::vector<GovChild> ListGovChildren(Store& store);
// The child whatever its status; NotFound when there is none.
GovChild GetGovChild(Store& store, int64_t id);

// ---- what an upper node reads of this node ----

// One recording of this node as the upper node's index shows it.
struct GovRecordingEntry {
  int64_t id = 0;
  std::string role;
  int64_t session_id = 0;
  int64_t size_bytes = 0;
  std::string status;
};
// The newest recordings by id, at most n (n outside 1 to 50 counts as 20).
std::vector<GovRecordingEntry> ListRecordingIndex(Store& store, int n);

// ---- approvals ----

struct GovApproval {
  int64_t id = 0;
  std::optional<int64_t> child_id;  // on an upper node: the child that sent it
  std::string kind;
  std::string title;
  std::string payload_json = "{}";
  std::string status;
  std::string escalate_level;
  std::string origin_code;
  int64_t origin_id = 0;
  std::string decision_note;
};

std::vector<GovApproval> ListGovApprovals(Store& store);  // newest first
// One approval; NotFound when there is none.
GovApproval GetGovApproval(Store& store, int64_t id);
// The decided copies received from the child, lowest id first.
std::vector<GovApproval> ListGovDecisionsForChild(Store& store, int64_t child_id);
// A pending approval stamped with `origin_code` whose origin_id is its own id.
GovApproval CreateGovApproval(Store& store, std::optional<int64_t> created_by,
                              const std::string& origin_code, GovApproval a);
// A copy received from a child: inserted pending, or, while the stored copy of the same origin
// is pending and belongs to the same child, its title, payload and level replaced.
void UpsertGovApprovalFromChild(Store& store, int64_t child_id, GovApproval a);
// Decides a pending approval; NotFound when it is not pending.
GovApproval DecideGovApproval(Store& store, int64_t id, const std::string& status,
                              const std::string& note);
// A pulled decision on the pending row of that origin; nothing when none matches. Whether a
// row changed.
bool ApplyGovDecision(Store& store, const std::string& origin_code, int64_t origin_id,
                      const std::string& status, const std::string& note);

// ---- summaries, rates and counts ----

// The figures of one required, adopted catalogue item.
struct GovItemFigures {
  int64_t times_required = 0;
  int64_t approved = 0;      // approved reservations for it
  int64_t good_reports = 0;  // graded reports of 60 or more on its reservations
};
std::vector<GovItemFigures> SankaiItems(Store& store);

struct GovAlerts {
  int64_t stock = 0;
  int64_t risk = 0;
};
// Stock alerts, and risk alerts (hazmat above a whole-number max_hold, which counts as 0
// otherwise, plus pending hazmat approvals); one statement.
GovAlerts GovAlertCounts(Store& store);

// The five counts of open business: "plans", "pending_reservations", "stock_alerts",
// "open_reports", "pending_approvals"; one statement.
struct GovDashboard {
  int64_t plans = 0;
  int64_t pending_reservations = 0;
  int64_t stock_alerts = 0;
  int64_t open_reports = 0;
  int64_t pending_approvals = 0;
};
GovDashboard GovDashboardCounts(Store& store);

struct GovSummary {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t child_id = 0;
  std::string child_name;
  std::string child_code;
  double sankai_rate = 0;
  int64_t stock_alert_count = 0;
  int64_t risk_alert_count = 0;
  std::string detail_json = "{}";
  TimePoint reported_at{};
};
// The child's latest summary, replaced; reported now.
void UpsertGovSummary(Store& store, int64_t child_id, int64_t stock_alerts, int64_t risk_alerts,
                      const std::string& detail_json, double rate);
// Every stored summary with its child's name and code, by name.
std::vector<GovSummary> ListGovSummaries(Store& store);

// ---- knowledge graph ----

struct GovKGNode {
  int64_t id = 0;
  std::string label;
  std::string kind;
  std::string ref_type;
  int64_t ref_id = 0;
};
struct GovKGEdge {
  int64_t id = 0;
  int64_t from_id = 0;
  int64_t to_id = 0;
  std::string relation;
};

// Every node and every edge, each by id.
void ListGovKG(Store& store, std::vector<GovKGNode>& nodes, std::vector<GovKGEdge>& edges);
GovKGNode CreateGovKGNode(Store& store, GovKGNode n);
GovKGEdge CreateGovKGEdge(Store& store, GovKGEdge e);
// Adds the catalogue root, a node per adopted catalogue item and the "收录" edges that are
// missing; one rebuild at a time (the others wait), all of it or nothing.
void RebuildGovKGFromCatalog(Store& store);

// ---- project materials ----

struct GovProject {
  int64_t id = 0;
  std::string title;
  std::string stage;
  std::string content;
};

std::vector<GovProject> ListGovProjects(Store& store);  // highest id first
GovProject CreateGovProject(Store& store, std::optional<int64_t> created_by, GovProject p);

}  // namespace orvella::repository
