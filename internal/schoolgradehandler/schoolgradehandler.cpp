#include "internal/schoolgradehandler/schoolgradehandler.h"

#include <exception>
#include <string>
#include <vector>

#include "internal/repository/roster/school_stages.h"
#include "platform/log/log.h"

namespace orvella::schoolgradehandler {
namespace {

void Fail500(web::Context& c, std::string_view reply, const std::exception& e) {
  log::Error("school stages and grades", {{"error", std::string(reply)}, {"cause", e.what()}});
  c.Error(500, reply);
}

template <typename T>
void ReplyItems(web::Context& c, const std::vector<T>& rows) {
  web::ojson items = web::ojson::array();
  for (const auto& r : rows) items.push_back(r);
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void ListStagesWith(const Handler& h, web::Context& c, bool include_disabled) {
  try {
    ReplyItems(c, repository::ListSchoolStages(*h.store, include_disabled));
  } catch (const std::exception& e) {
    Fail500(c, "list failed", e);
  }
}

void ListGradesWith(const Handler& h, web::Context& c, bool include_disabled) {
  try {
    ReplyItems(c, repository::ListSchoolGrades(*h.store, c.Query("stage"), include_disabled));
  } catch (const std::exception& e) {
    Fail500(c, "list failed", e);
  }
}

void SwitchStage(const Handler& h, web::Context& c, bool enabled) {
  try {
    c.JSON(200, web::ojson(repository::SetSchoolStageEnabled(*h.store, c.Param("code"), enabled)));
  } catch (const repository::SchoolStageNotFound&) {
    c.Error(404, "not found");
  } catch (const std::exception& e) {
    Fail500(c, "save failed", e);
  }
}

void SwitchGrade(const Handler& h, web::Context& c, bool enabled) {
  try {
    c.JSON(200, web::ojson(repository::SetSchoolGradeEnabled(*h.store, c.Param("code"), enabled)));
  } catch (const repository::SchoolGradeNotFound&) {
    c.Error(404, "not found");
  } catch (const std::exception& e) {
    Fail500(c, "save failed", e);
  }
}

}  // namespace

void Handler::ListStages(web::Context& c) const { ListStagesWith(*this, c, false); }
void Handler::ListStagesManage(web::Context& c) const { ListStagesWith(*this, c, true); }
void Handler::DisableStage(web::Context& c) const { SwitchStage(*this, c, false); }
void Handler::EnableStage(web::Context& c) const { SwitchStage(*this, c, true); }
void Handler::ListGrades(web::Context& c) const { ListGradesWith(*this, c, false); }
void Handler::ListGradesManage(web::Context& c) const { ListGradesWith(*this, c, true); }
void Handler::DisableGrade(web::Context& c) const { SwitchGrade(*this, c, false); }
void Handler::EnableGrade(web::Context& c) const { SwitchGrade(*this, c, true); }

}  // namespace orvella::schoolgradehandler
