/*
 * Holds the permission catalogue and the system groups as built-in tables and answers lookups by
 * role or by code. Each table is built on first use inside a function-local static, which C++
 * initialises once even when threads race, and is const from then on. The role lookups are derived
 * from SystemGroups(), so a new group with its own legacy role becomes reachable by role without
 * further code. Returned references stay valid until the statics are destroyed at program exit.
 */
#include "internal/runtime/rbac/rbac.h"

#include <map>

namespace orvella::rbac {
namespace {

// Position in this list is the seeding order and differs from sort_order: the last entries carry
// 240 to 251 and 30 to 31, values that belong among earlier ones. Two codes share sort_order 30,
// upper.sessions.view and upper.gov.view, so only their position here tells them apart; keep
// sessions first when editing. Codes must stay unique, since groups refer to permissions by code
// alone.
std::vector<PermissionDef> MakePermissions() {
  return {
      {"upper.dashboard.view", "上级概览", "查看上级平台仪表盘与汇总数据", "上级平台", 10},
      {"upper.schools.manage", "辖校管理", "管理辖校信息与同步配置", "上级平台", 20},
      {"upper.sessions.view", "同步课次", "查看各校同步的实验课次", "上级平台", 30},
      {"upper.templates.manage", "实验模板", "管理上级下发的实验模板", "上级平台", 40},
      {"upper.exams.manage", "考务下发", "创建并下发考务任务", "上级平台", 50},
      {"upper.users.manage", "上级教师管理", "管理上级平台教师账号", "上级平台", 60},
      {"upper.ops.manage", "上级运维", "上级平台运维与监控", "上级平台", 70},
      {"school.dashboard.view", "校级概览", "查看校级平台首页概览", "校级平台", 100},
      {"school.stats.view", "教学统计", "查看教学统计报表", "教学", 110},
      {"school.lab.manage", "实验室管理", "管理实验室、座位与视频源", "教学", 120},
      {"school.experiment.view", "实验查看", "查看实验内容与配置", "教学", 130},
      {"school.experiment.manage", "实验编辑", "创建与编辑实验", "教学", 140},
      {"school.experiment_video.view", "实验视频库", "查看实验视频资源", "教学", 150},
      {"school.question_bank.manage", "实验题库", "管理实验题库与题目", "教学", 160},
      {"school.equipment.view", "器材库", "查看实验器材库", "教学", 170},
      {"school.lesson_plan.manage", "教案管理", "管理教案与讲义", "教学", 180},
      {"school.lesson.view", "实验课查看", "查看实验课次与提交", "教学", 190},
      {"school.lesson.manage", "实验课上课", "开课、授课与课堂互动", "教学", 200},
      {"school.remote_inventory.manage", "远端信息", "管理终端远端系统信息", "教学", 210},
      {"school.review_template.view", "点评模板", "查看与使用点评模板", "教学", 220},
      {"school.org_grade.view", "成绩汇总", "按组织查看实验课成绩汇总", "教学", 230},
      {"school.exam.view", "考务查看", "查看考务任务与进度", "考务", 300},
      {"school.exam.manage", "考务配置", "创建考务、排考与组卷", "考务", 310},
      {"school.exam.draw", "抽签", "对本组考生执行座位抽签", "考务", 320},
      {"school.exam.proctor", "监考", "监考任务与监考室", "考务", 330},
      {"school.exam.grade", "阅卷", "现场阅卷与集中阅卷", "考务", 340},
      {"school.grade.query", "成绩查询", "统一查询考务与实验成绩", "考务", 350},
      {"school.device.manage", "终端设备", "管理实验终端设备", "系统", 400},
      {"school.ota.manage", "OTA 升级", "管理终端 OTA 升级包", "系统", 410},
      {"school.semester.manage", "学期管理", "管理学年学期", "系统", 420},
      {"school.subject.manage", "学科管理", "维护平台学科主数据（教育部课程科目）", "系统", 425},
      {"school.org.manage", "组织与用户", "管理学院、专业、班级与学籍", "系统", 430},
      {"school.sync.manage", "上级同步", "与上级平台数据同步", "系统", 440},
      {"school.user.manage", "教师管理", "管理平台教师与考务账号", "系统", 450},
      {"school.ops.manage", "运维", "系统运维与日志", "系统", 460},
      {"school.rbac.manage", "权限组管理", "管理权限组与用户授权", "系统", 470},
      {"school.teach_buddy.view", "教学 Buddy 查看", "查看本校已发布知识库与公开智能体", "教学",
       240},
      {"school.teach_buddy.manage", "教学 Buddy 管理", "上传解析、测评问答、个人知识库与智能体",
       "教学", 241},
      {"school.gov.view", "实验教学管理查看", "查看预约、库存、报告、三开与审批", "教学", 250},
      {"school.gov.manage", "实验教学管理", "维护预约、库存、报告、审批与知识图谱", "教学", 251},
      {"upper.gov.view", "辖区治理查看", "查看下级汇总、目录和待办", "上级平台", 30},
      {"upper.gov.manage", "辖区治理", "发布目录、审批并调阅学校明细", "上级平台", 31},
  };
}

// Groups name permissions as plain text and nothing here checks them against the catalogue at run
// time; the catalogue test does, so add a code to MakePermissions before granting it. The admin
// group lists no codes although its description says it holds every platform permission, so a
// caller that reads only the list finds nothing for admin.
std::vector<SystemGroupDef> MakeSystemGroups() {
  return {
      {"system_admin", "系统管理员", "拥有全部平台权限，等同原管理员角色", "admin", {}},
      {"system_teacher",
       "任课教师",
       "实验教学、教案与课堂管理，等同原任课教师角色",
       "teacher",
       {"school.dashboard.view", "school.stats.view", "school.experiment.view",
        "school.experiment.manage", "school.experiment_video.view", "school.question_bank.manage",
        "school.equipment.view", "school.lesson_plan.manage", "school.lesson.view",
        "school.lesson.manage", "school.remote_inventory.manage", "school.review_template.view",
        "school.grade.query", "school.org_grade.view", "school.teach_buddy.view",
        "school.teach_buddy.manage", "school.gov.view", "school.gov.manage"}},
      {"system_exam_staff",
       "考务人员",
       "考务任务配置与执行管理，等同原考务人员角色",
       "exam_staff",
       {"school.dashboard.view", "school.exam.view", "school.exam.manage", "school.grade.query",
        "school.lesson.view", "school.experiment.view"}},
      {"system_viewer",
       "只读",
       "只读查看教学与上级数据，等同原只读角色",
       "viewer",
       {"school.dashboard.view", "school.stats.view", "school.experiment.view",
        "school.experiment_video.view", "school.equipment.view", "school.lesson.view",
        "school.review_template.view", "school.teach_buddy.view", "school.gov.view",
        "upper.dashboard.view", "upper.sessions.view", "upper.gov.view"}},
      {"system_draw_staff",
       "抽签员",
       "仅对本组执行座位抽签，等同原抽签员角色",
       "draw_staff",
       {"school.dashboard.view", "school.exam.view", "school.exam.draw"}},
      {"system_proctor",
       "监考员",
       "考务监考任务，等同原监考员角色",
       "proctor",
       {"school.dashboard.view", "school.exam.view", "school.exam.proctor"}},
      {"system_grader",
       "阅卷员",
       "现场/集中阅卷与成绩查询，不进入考务配置与教学资源",
       "grader",
       {"school.dashboard.view", "school.exam.grade", "school.grade.query"}},
  };
}

// Both maps are keyed by legacy role. std::less<> lets find take a string_view directly, without
// building a std::string for each lookup.
struct Lookups {
  std::map<std::string, std::vector<std::string>, std::less<>> permissions_by_role;
  std::map<std::string, std::string, std::less<>> group_by_role;
};

// Copies the groups' data into the maps on the first call. Legacy roles must be unique among the
// groups: with a duplicate, the later group would silently replace the earlier one in both maps.
const Lookups& RoleLookups() {
  static const Lookups lookups = [] {
    Lookups l;
    // Going through SystemGroups() rather than a global table guarantees that the groups exist
    // before they are read, whatever the initialisation order of other globals.
    for (const auto& g : SystemGroups()) {
      l.permissions_by_role[g.legacy_role] = g.permissions;
      l.group_by_role[g.legacy_role] = g.code;
    }
    return l;
  }();
  return lookups;
}

}  // namespace

const std::vector<PermissionDef>& Permissions() {
  static const std::vector<PermissionDef> permissions = MakePermissions();
  return permissions;
}

const std::vector<SystemGroupDef>& SystemGroups() {
  static const std::vector<SystemGroupDef> groups = MakeSystemGroups();
  return groups;
}

// Matching is exact and case-sensitive, so "Admin" gets the empty list while "teacher" gets 18
// codes. An empty result has two meanings, admin or a role without a group; SystemGroupCodeForRole
// tells them apart.
const std::vector<std::string>& PermissionsForRole(std::string_view role) {
  // Static because the function returns a reference; a local vector would be gone by the time the
  // caller read it.
  static const std::vector<std::string> kNone;
  const auto& m = RoleLookups().permissions_by_role;
  auto it = m.find(role);
  return it == m.end() ? kNone : it->second;
}

// Returns a copy of the code, so the caller may keep or change it. For "admin" this gives
// "system_admin" even though its permission list is empty, and for "student" it gives nullopt.
std::optional<std::string> SystemGroupCodeForRole(std::string_view role) {
  const auto& m = RoleLookups().group_by_role;
  auto it = m.find(role);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// Scans the catalogue from the start and compares whole codes: a prefix such as "school.exam" is
// not known, though "school.exam.view" is.
bool IsKnownPermission(std::string_view code) {
  for (const auto& p : Permissions()) {
    if (p.code == code) return true;
  }
  return false;
}

}  // namespace orvella::rbac
