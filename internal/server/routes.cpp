// The route table: the groups with their chains and the block of the running mode. The rows
// themselves sit in one source file per block (routes_*.cpp).
#include "internal/server/routes.h"

#include "internal/middleware/access.h"
#include "internal/middleware/middleware.h"
#include "internal/middleware/role.h"

namespace orvella::server {

std::vector<web::Handler> TokenChain(const Routes& r) {
  return {middleware::JWTAuth(r.cfg.auth.jwt_secret), middleware::LoadUserAccess(r.store),
          middleware::RequirePasswordChanged(r.store)};
}

void RegisterRoutes(web::Router& router, const Routes& r) {
  web::Group engine = router.Root();
  web::Group pub = engine.Sub("/api/v1");
  web::Group authed = pub.Sub("", TokenChain(r));
  CommonGroups common{engine, pub, authed};
  RegisterCoreRows(common, r);
  RegisterMediaRows(common, r);
  RegisterUploadRows(common, r);
  RegisterIdentityRows(common, r);
  RegisterPracticePaperRows(common, r);

  if (r.cfg.mode == "upper") {
    UpperGroups upper{
        authed.Sub("", {middleware::RequireUpperViewer()}),
        authed.Sub("", {middleware::RequireAdmin()}),
    };
    RegisterIdentityAdminRows(upper.admin, r);
    RegisterUpperRosterRows(common, upper, r);
    RegisterUpperOrgRows(common, upper, r);
    RegisterUpperExperimentRows(common, upper, r);
    RegisterSyncRows(common, upper.admin, r);
    RegisterUpperSyncRows(common, upper, r);
    return;
  }

  using middleware::RequireRoles;
  SchoolGroups school{
      authed.Sub("", {middleware::RequireStudent()}),
      authed.Sub("", {middleware::RequireLessonRead()}),
      authed.Sub("", {RequireRoles({"admin", "teacher", "exam_staff", "draw_staff", "proctor", "grader"})}),
      authed.Sub("", {middleware::RequireLessonReview()}),
      authed.Sub("", {middleware::RequireExperimentRead()}),
      authed.Sub("", {RequireRoles({"admin", "teacher", "exam_staff", "grader"})}),
      authed.Sub("", {RequireRoles({"admin", "teacher", "viewer"})}),
      authed.Sub("", {middleware::RequireTeacher()}),
      authed.Sub("", {middleware::RequireExamStaff()}),
      authed.Sub("", {middleware::RequireDrawStaff()}),
      authed.Sub("", {RequireRoles({"admin", "exam_staff", "draw_staff", "proctor"})}),
      authed.Sub("", {middleware::RequireGraderRole()}),
      authed.Sub("", {middleware::RequireProctorRole()}),
      authed.Sub("", {middleware::RequireExamManager()}),
      authed.Sub("", {RequireRoles({"admin", "teacher"})}),
      authed.Sub("", {middleware::RequireAdmin()}),
  };
  RegisterIdentityAdminRows(school.admin, r);
  RegisterSchoolRosterRows(common, school, r);
  RegisterAssignRows(common, school, r);
  RegisterSchoolOrgRows(common, school, r);
  RegisterStagesRows(common, school, r);
  RegisterSubjectRows(common, school, r);
  RegisterStudentRows(common, school, r);
  RegisterLabRows(common, school, r);
  RegisterDeviceRows(common, school, r);
  RegisterPushRows(common, school, r);
  RegisterSchoolMediaRows(common, school, r);
  RegisterExperimentRows(common, school, r);
  RegisterLessonRows(common, school, r);
  RegisterQuestionBankRows(common, school, r);
  RegisterQuestionBankExchangeRows(common, school, r);
  RegisterQuestionPoolRows(common, school, r);
  RegisterComposeRows(common, school, r);
  RegisterSyncRows(common, school.admin, r);
}

}  // namespace orvella::server
