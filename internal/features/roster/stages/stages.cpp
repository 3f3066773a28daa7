/*
 * Answers the stage and grade requests by handing the path's code or the query's stage to the
 * repository and writing the returned records as JSON. The lists share one reply helper, and a
 * flag decides whether switched-off rows are included. No repository exception is caught here, so
 * each leaves the handler.
 */
#include "internal/features/roster/stages/handler.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/roster/school_stages.h"
#include "platform/web/reply.h"

namespace orvella::features::roster::stages {
namespace {

template <typename T>
void ReplyItems(web::Context& c, const std::vector<T>& rows) {
  // Made an array at once, because a default JSON value is null and no rows must give
  // {"items":[]}.
  web::ojson items = web::ojson::array();
  for (const auto& r : rows) items.push_back(ToJSON(r));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace

web::ojson ToJSON(const repository::SchoolStage& s) {
  return web::ojson{{"code", s.code},
                    {"name", s.name},
                    {"sort_order", s.sort_order},
                    {"enabled", s.enabled},
                    {"remark", s.remark}};
}

web::ojson ToJSON(const repository::SchoolGrade& g) {
  // Built key by key, since the optional "stage_name" has its place in the middle and the object
  // keeps the order of insertion.
  web::ojson j = web::ojson::object();
  j["code"] = g.code;
  j["name"] = g.name;
  j["stage_code"] = g.stage_code;
  web::PutNonEmpty(j, "stage_name", g.stage_name);
  j["sort_order"] = g.sort_order;
  j["enabled"] = g.enabled;
  j["remark"] = g.remark;
  return j;
}

void Handler::ListStages(web::Context& c) const {
  ReplyItems(c, repository::ListSchoolStages(store, false));
}

void Handler::ListStagesManage(web::Context& c) const {
  ReplyItems(c, repository::ListSchoolStages(store, true));
}

void Handler::DisableStage(web::Context& c) const {
  // The DELETE route ends here too: it answers 200 with the switched-off row, not an empty 204.
  c.JSON(200, ToJSON(repository::SetSchoolStageEnabled(store, c.Param("code"), false)));
}

void Handler::EnableStage(web::Context& c) const {
  c.JSON(200, ToJSON(repository::SetSchoolStageEnabled(store, c.Param("code"), true)));
}

void Handler::ListGrades(web::Context& c) const {
  ReplyItems(c, repository::ListSchoolGrades(store, c.Query("stage"), false));
}

void Handler::ListGradesManage(web::Context& c) const {
  ReplyItems(c, repository::ListSchoolGrades(store, c.Query("stage"), true));
}

void Handler::DisableGrade(web::Context& c) const {
  c.JSON(200, ToJSON(repository::SetSchoolGradeEnabled(store, c.Param("code"), false)));
}

void Handler::EnableGrade(web::Context& c) const {
  c.JSON(200, ToJSON(repository::SetSchoolGradeEnabled(store, c.Param("code"), true)));
}

}  // namespace orvella::features::roster::stages
