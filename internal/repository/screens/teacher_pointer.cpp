#include "internal/repository/screens/teacher_pointer.h"

#include <string>

#include "internal/repository/sessions/session_columns.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

template <class T>
void TakePointerField(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->get<T>();
}

}  // namespace

nlohmann::ordered_json ToJSON(const TeacherPointer& p) {
  return nlohmann::ordered_json{
      {"session_id", p.session_id}, {"active", p.active},        {"x", p.x}, {"y", p.y},
      {"visible", p.visible},       {"updated_at", p.updated_at}};
}

TeacherPointer TeacherPointerFromJSON(const nlohmann::json& j) {
  if (!j.is_object()) {
    throw nlohmann::json::type_error::create(302, "teacher pointer is not an object", &j);
  }
  TeacherPointer p;
  TakePointerField(j, "session_id", p.session_id);
  TakePointerField(j, "active", p.active);
  TakePointerField(j, "x", p.x);
  TakePointerField(j, "y", p.y);
  TakePointerField(j, "visible", p.visible);
  TakePointerField(j, "updated_at", p.updated_at);
  return p;
}

TeacherPointer GetSessionTeacherPointer(Store& store, int64_t session_id) {
  pg::Result rows =
      store.pool.Query("SELECT teacher_pointer FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  const std::string text = pg::Text(rows[0][0]);
  if (text.empty() || text == "null") {
    TeacherPointer p;
    p.session_id = session_id;
    return p;
  }
  return TeacherPointerFromJSON(nlohmann::json::parse(text));
}

void SaveSessionTeacherPointer(Store& store, int64_t session_id, const TeacherPointer& p) {
  const uint64_t n =
      WriteSessionDocument(store, session_id, SessionDocument::kTeacherPointer, ToJSON(p).dump());
  if (n == 0) throw NotFound();
}

}  // namespace orvella::repository
