/*
 * Reads and writes terminal rows in PostgreSQL. Full-row reads share one column list and one
 * positional reader, so the column order is a contract between DeviceRowQuery and ScanDevice;
 * placement and count run small queries of their own. Registration checks the row's status under
 * its lock before the upsert, in one transaction, while a heartbeat is split into a send and a
 * later read of its outcome. No state is kept here beyond the prebuilt SQL texts.
 */
#include "internal/repository/labs/device.h"

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The device row query: the row, its seat's number, the seat's room and the room's name, over a
// source of client_devices rows named "d" (the table, or a statement's RETURNING). The token hash
// is the 15th column; lists select "" in its place.
std::string DeviceRowQuery(const std::string& source, const std::string& seat_join,
                           bool with_token = true) {
  // ScanDevice reads these columns by position, so a column added or moved here must be added or
  // moved there. Selecting '' instead of leaving the token hash out keeps the two room columns at
  // indexes 15 and 16. `seat_join` decides about unbound terminals: "LEFT JOIN" keeps them, "JOIN"
  // drops them.
  return "SELECT d.id, d.device_id, d.device_sn, d.device_name, d.platform, d.seat_id,"
         " COALESCE(s.seat_no, ''), d.status, " +
         pg::Micros("d.registered_at") + ", " + pg::Micros("d.last_seen_at") +
         ", d.app_version, d.hardware_status_json::text, d.bandwidth_json::text,"
         " d.system_inventory_json::text, " +
         (with_token ? "d.token_hash" : "''") + ", s.lab_id, COALESCE(l.name, '')" + " FROM " +
         source + " " + seat_join +
         " seats s ON s.id = d.seat_id LEFT JOIN labs l ON l.id = s.lab_id";
}

// Ends after the joins without a WHERE, so that callers can append their own condition on "d" or
// "s".
const std::string kDeviceRows = DeviceRowQuery("client_devices d", "LEFT JOIN");

// Reads one row of the device row query; the token hash goes to `token_hash` when asked for and
// is dropped otherwise.
ClientDevice ScanDevice(const pg::Row& r, std::string* token_hash = nullptr) {
  ClientDevice v;
  v.id = r[0].as<int64_t>();
  v.device_id = r[1].as<std::string>();
  v.device_sn = r[2].as<std::string>();
  v.device_name = r[3].as<std::string>();
  v.platform = r[4].as<std::string>();
  v.seat_id = pg::OptInt(r[5]);
  v.seat_no = r[6].as<std::string>();
  v.status = r[7].as<std::string>();
  v.registered_at = pg::Time(r[8]);
  v.last_seen_at = pg::OptTime(r[9]);
  v.app_version = r[10].as<std::string>();
  v.hardware_status = pg::Text(r[11]);
  v.bandwidth_json = pg::Text(r[12]);
  v.system_inventory = pg::Text(r[13]);
  if (token_hash != nullptr) *token_hash = pg::Text(r[14]);
  v.lab_id = pg::OptInt(r[15]);
  v.lab_name = r[16].as<std::string>();
  return v;
}

// For selections that expect one row: no row becomes NotFound, and the token hash is dropped
// because no target is passed to ScanDevice.
ClientDevice OneDevice(const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  return ScanDevice(rows[0]);
}

}  // namespace

// The result can be shorter than the limit: a three-byte character starting at offset 126 would
// end past byte 128, so the cut falls at 126.
std::string CutSerial(std::string_view serial) {
  return text::TruncateBytesAtRune(serial, kMaxSerialBytes);
}

DeviceWithToken GetDeviceWithToken(Store& store, std::string_view device_id) {
  pg::Result rows = store.pool.Query(kDeviceRows + " WHERE d.device_id = $1", device_id);
  // Repeats the empty check of OneDevice, which can't be used here because it discards the hash.
  if (rows.empty()) throw NotFound();
  DeviceWithToken out;
  out.device = ScanDevice(rows[0], &out.token_hash);
  return out;
}

ClientDevice GetDeviceByDeviceID(Store& store, std::string_view device_id) {
  return OneDevice(store.pool.Query(kDeviceRows + " WHERE d.device_id = $1", device_id));
}

ClientDevice GetDeviceByID(Store& store, int64_t id) {
  return OneDevice(store.pool.Query(kDeviceRows + " WHERE d.id = $1", id));
}

ClientDevice GetActiveDeviceForSeat(Store& store, int64_t seat_id) {
  // NULLS LAST is needed because PostgreSQL puts nulls first in a descending order, which would
  // prefer a terminal that has never made contact. The row ID settles equal times, so the choice
  // is stable.
  static const std::string kSql = DeviceRowQuery("client_devices d", "JOIN") +
                                  " WHERE d.seat_id = $1 AND d.status = 'active'"
                                  " ORDER BY d.last_seen_at DESC NULLS LAST, d.id DESC LIMIT 1";
  return OneDevice(store.pool.Query(kSql, seat_id));
}

void LockDeviceForRegistration(pg::Tx& tx, std::string_view device_id) {
  // FOR UPDATE locks only a row that exists. For a device ID without one this neither locks nor
  // throws, and the ON CONFLICT clause of the upsert settles two first registrations at once. A
  // "displaced" terminal passes and may register again.
  pg::Result rows =
      pg::Exec(tx, "SELECT status FROM client_devices WHERE device_id = $1 FOR UPDATE", device_id);
  if (!rows.empty() && rows[0][0].as<std::string>() == kDeviceDisabled) throw DeviceDisabled();
}

// The CTE is named "d" so that the device row query can read the RETURNING rows as its source;
// selecting from client_devices in the same statement would not see the new write. With seat 7
// stored, a registration without a seat keeps 7 and one naming seat 9 stores 9. registered_at is
// not among the updated columns, so registering again leaves it alone.
ClientDevice RegisterDevice(Store& store, const DeviceRegistration& reg) {
  // After the lock, one statement: the upsert, and the row it wrote read through the device row
  // query.
  static const std::string kSql =
      "WITH d AS (INSERT INTO client_devices AS c (device_id, device_sn, device_name, platform,"
      "   app_version, seat_id, token_hash, status, last_seen_at)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, 'active', now())"
      " ON CONFLICT (device_id) DO UPDATE SET device_sn = EXCLUDED.device_sn,"
      "   device_name = EXCLUDED.device_name, platform = EXCLUDED.platform,"
      "   token_hash = EXCLUDED.token_hash, app_version = EXCLUDED.app_version,"
      "   status = 'active', last_seen_at = now(),"
      "   seat_id = COALESCE(EXCLUDED.seat_id, c.seat_id)"
      " RETURNING *) " +
      DeviceRowQuery("d", "LEFT JOIN");
  return store.pool.WithTx([&](pg::Work& tx) {
    // Must come before the upsert, which sets the status to "active" unconditionally and would
    // otherwise switch a disabled terminal back on.
    LockDeviceForRegistration(tx, reg.device_id);
    return OneDevice(pg::Exec(tx, kSql, reg.device_id, reg.device_sn, reg.device_name, reg.platform,
                              reg.app_version, reg.seat_id, reg.token_hash));
  });
}

// Defined here and only declared in the header, so callers hold the pending statement without
// seeing its type.
struct SentDeviceHeartbeat {
  pg::Pending done;
};

std::shared_ptr<SentDeviceHeartbeat> SendDeviceHeartbeat(
    Store& store, std::string_view device_id, std::string_view app_version,
    const std::optional<std::string>& hardware_status,
    const std::optional<std::string>& system_inventory) {
  // A blank version stays unset and is sent as NULL, which makes COALESCE keep the stored one.
  std::optional<std::string> version;
  if (std::string v = text::TrimSpace(app_version); !v.empty()) version = std::move(v);
  // Maps the three cases of a document: not given becomes NULL and keeps the stored one, empty
  // becomes "{}" because an empty text fails the cast to json, and other text is passed unchanged.
  auto document = [](const std::optional<std::string>& doc) -> std::optional<std::string> {
    if (!doc) return std::nullopt;
    return doc->empty() ? std::string("{}") : *doc;
  };
  return std::make_shared<SentDeviceHeartbeat>(SentDeviceHeartbeat{store.pool.Send(
      "UPDATE client_devices SET last_seen_at = now(), app_version = COALESCE($2, app_version),"
      " hardware_status_json = COALESCE($3::json, hardware_status_json),"
      " system_inventory_json = COALESCE($4::json, system_inventory_json)"
      " WHERE device_id = $1 AND status = 'active'",
      device_id, version, document(hardware_status), document(system_inventory))});
}

void ReadDeviceHeartbeat(SentDeviceHeartbeat& sent) { sent.done.Get(); }

void SetDeviceStatus(Store& store, int64_t id, std::string_view status) {
  // The count is of matched rows, so setting the status a row already has still succeeds. The seat
  // binding is left as it is, and the status text is not checked against the known constants here.
  if (store.pool.Exec("UPDATE client_devices SET status = $2 WHERE id = $1", id, status) == 0) {
    throw NotFound();
  }
}

std::vector<ClientDevice> ListDevices(Store& store) {
  // The LEFT JOIN keeps terminals without a seat in the list, with an empty seat number and room
  // name.
  static const std::string kSql =
      DeviceRowQuery("client_devices d", "LEFT JOIN", false) + " ORDER BY d.id";
  pg::Result rows = store.pool.Query(kSql);
  std::vector<ClientDevice> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanDevice(r));
  return out;
}

std::vector<ClientDevice> ListLabDeviceInventory(Store& store, int64_t lab_id) {
  // The numbers sort as text, so seat "10" comes before seat "2".
  static const std::string kSql = DeviceRowQuery("client_devices d", "JOIN", false) +
                                  " WHERE s.lab_id = $1 AND d.status = 'active'"
                                  " ORDER BY s.seat_no::text, d.device_id";
  pg::Result rows = store.pool.Query(kSql, lab_id);
  std::vector<ClientDevice> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanDevice(r));
  return out;
}

std::vector<DevicePlacement> ListLabPlacement(Store& store, int64_t lab_id) {
  // Selects just the two columns it needs instead of the device row query. The inner join leaves
  // out terminals without a seat.
  pg::Result rows = store.pool.Query(
      "SELECT d.device_id, s.seat_no FROM client_devices d JOIN seats s ON s.id = d.seat_id"
      " WHERE s.lab_id = $1 AND d.status = 'active'",
      lab_id);
  std::vector<DevicePlacement> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r[0].as<std::string>(), r[1].as<std::string>()});
  return out;
}

int64_t CountActiveDevices(Store& store) {
  return store.pool.QueryRow("SELECT count(*) FROM client_devices WHERE status = 'active'")[0]
      .as<int64_t>();
}

}  // namespace orvella::repository
