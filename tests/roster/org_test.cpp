// The organisation API over HTTP: the tree, colleges, majors, classes and students, teacher
// assignments, and a teacher's own class views limited to the teaching scope.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// One school-mode server for the suite; its teacher signs in with a phone number, as teachers do,
// and a viewer stands for the other roles. Every test starts from an empty roster.
class Org : public ServerSuite {
 protected:
  // Runs once for the suite. SeedStaff() returns the headers that make a request come from that
  // account and writes the account's ID through the pointer, so the tests can use both.
  static void SetUpTestSuite() {
    StartServer();
    teacher_ = SeedStaff("13800000001", "teacher", &teacher_id_);
    viewer_ = SeedStaff("viewer1", "viewer", &viewer_id_);
  }
  void SetUp() override {
    // Plain deletes: the accounts that refer to colleges and majors stay.
    DeleteRows({"teacher_org_assignments", "org_students", "org_classes", "majors", "colleges",
                "student_identities"});
    // The accounts outlive each test, and assigning a teacher writes these two columns. Clearing
    // them keeps a test from seeing the college or major that an earlier one left on the account.
    Db().Exec("UPDATE users SET college_id = NULL, major_id = NULL");
  }

  // The plain json type sorts its keys, so the order the server wrote can only be checked on a
  // parse that keeps it.
  static nlohmann::ordered_json Ordered(const HttpResult& r) {
    return nlohmann::ordered_json::parse(r.body);
  }
  // The keys of a reply object in the order the server wrote them.
  static std::vector<std::string> Keys(const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
  }
  // Posts as the administrator and returns the new ID. A refusal is recorded as a failure but does
  // not stop the test: the caller goes on with 0, so later errors may only follow from the first
  // one.
  static int64_t Created(const std::string& path, const json& body) {
    HttpResult r = Post(path, body);
    EXPECT_EQ(r.status, 201) << path << " " << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // A college, a major and a class; returns their IDs.
  struct Chain {
    // Zero means not created, as with Created().
    int64_t college = 0, major = 0, klass = 0;
  };
  // Each level needs the ID of the one above, so the order is fixed. The major's name is built
  // from the college's: 信息学院 gets 信息学院专业, and two colleges with different names have majors with
  // different names.
  static Chain MakeChain(const std::string& college, const std::string& klass) {
    Chain c;
    c.college = Created("/api/v1/org/colleges", {{"name", college}});
    c.major =
        Created("/api/v1/org/majors", {{"college_id", c.college}, {"name", college + "专业"}});
    c.klass = Created("/api/v1/org/classes", {{"major_id", c.major}, {"name", klass}});
    return c;
  }

  // Shared by the tests of the suite and set once in SetUpTestSuite(), like the base class's
  // teacher.
  static inline int64_t viewer_id_ = 0;
  static inline httpclient::Headers viewer_;
};

TEST_F(Org, AdministratorRowsRefuseOthers) {
  for (const char* path : {"/api/v1/org/tree", "/api/v1/org/colleges", "/api/v1/org/students",
                           "/api/v1/org/teacher-assignments/import/template"}) {
    // The teacher is signed in but has the wrong role, hence 403. Empty headers mean that nobody
    // is signed in, hence 401. Without a second argument the call is the administrator's.
    EXPECT_EQ(Get(path, teacher_).status, 403) << path;
    EXPECT_EQ(Get(path, {}).status, 401) << path;
    EXPECT_EQ(Get(path).status, 200) << path;
  }
}

TEST_F(Org, TreeCollegesMajorsAndClasses) {
  HttpResult r = Get("/api/v1/org/tree");
  ASSERT_EQ(r.status, 200);
  // An empty roster gives an empty array, not null.
  EXPECT_EQ(r.body, R"({"items":[]})");

  // Texts are trimmed; a name of blanks passes the form and is stored empty.
  r = Post("/api/v1/org/colleges", {{"name", " 信息学院 "}, {"code", " INFO "}, {"sort_order", 2}});
  ASSERT_EQ(r.status, 201) << r.body;
  json college = r.Json();
  // The order of the keys is checked as well, which is why the reply is parsed a second time.
  EXPECT_EQ(Keys(Ordered(r)), (std::vector<std::string>{"id", "name", "code", "remark",
                                                        "sort_order", "created_at", "updated_at"}));
  EXPECT_EQ(college["name"], "信息学院");
  EXPECT_EQ(college["code"], "INFO");
  const int64_t cid = college["id"];
  // Created second but with the lower sort order, so that the tree further down must put it before
  // the college with 2; the order of creation would give the opposite.
  r = Post("/api/v1/org/colleges", {{"name", "   "}, {"sort_order", 1}});
  ASSERT_EQ(r.status, 201);
  EXPECT_EQ(r.Json()["name"], "");
  const int64_t blank = r.Json()["id"];

  r = Post("/api/v1/org/majors", {{"college_id", cid}, {"name", "软件"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(Keys(Ordered(r)),
            (std::vector<std::string>{"id", "college_id", "name", "code", "remark", "sort_order",
                                      "created_at", "updated_at"}));
  const int64_t mid = r.Json()["id"];
  // The grade is padded to check the trimming, and the enrollment year is left out, which the
  // reply shows as 0.
  r = Post("/api/v1/org/classes", {{"major_id", mid}, {"name", "1班"}, {"grade", " 高一 "}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(Keys(Ordered(r)),
            (std::vector<std::string>{"id", "major_id", "name", "grade", "enrollment_year",
                                      "remark", "sort_order", "created_at", "updated_at"}));
  EXPECT_EQ(r.Json()["grade"], "高一");
  EXPECT_EQ(r.Json()["enrollment_year"], 0);
  const int64_t kid = r.Json()["id"];

  r = Get("/api/v1/org/tree");
  json tree = r.Json()["items"];
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0]["id"], blank);  // sort order 1
  // A college without majors still has the key, with an empty array.
  EXPECT_EQ(tree[0]["majors"], json::array());
  // Nodes of the tree carry less than the reply to a create: no remark and no times.
  EXPECT_EQ(Keys(Ordered(r)["items"][1]),
            (std::vector<std::string>{"id", "name", "code", "sort_order", "majors"}));
  // The whole object is compared, so a field added to the classes of the tree fails here.
  EXPECT_EQ(tree[1]["majors"][0]["classes"][0], json({{"id", kid},
                                                      {"name", "1班"},
                                                      {"grade", "高一"},
                                                      {"enrollment_year", 0},
                                                      {"sort_order", 0}}));

  EXPECT_EQ(Get("/api/v1/org/majors?college_id=" + std::to_string(cid)).Json()["items"][0]["id"],
            mid);
  // An unknown college gives an empty list and not an error; only a missing or unusable ID is
  // refused, in the cases below.
  EXPECT_EQ(Get("/api/v1/org/majors?college_id=999999").body, R"({"items":[]})");
  EXPECT_EQ(Get("/api/v1/org/classes?major_id=" + std::to_string(mid)).Json()["items"][0]["id"],
            kid);

  // Updating a class needs "major_id" but keeps the class in its major.
  EXPECT_EQ(Put("/api/v1/org/classes/" + std::to_string(kid), {{"name", "2班"}}).status, 400);
  // Major 999999 does not exist, yet the update succeeds and the class stays in its major: the
  // value must be present but is not applied.
  r = Put("/api/v1/org/classes/" + std::to_string(kid),
          {{"major_id", 999999}, {"name", "2班"}, {"enrollment_year", 2024}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["major_id"], mid);
  EXPECT_EQ(r.Json()["enrollment_year"], 2024);
  // The grade was 高一 and is not in the request, so it is cleared: an update replaces the optional
  // texts and does not merge them.
  EXPECT_EQ(r.Json()["grade"], "");
  // Unlike a class, a major can be updated without naming its parent, and it keeps its college.
  r = Put("/api/v1/org/majors/" + std::to_string(mid), {{"name", "网络"}, {"code", "NET"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["college_id"], cid);

  // A null body means a request without any body. The error is one of three things: "-" for a
  // reply that must be empty, the empty string for a binding message, or else the exact text.
  struct Case {
    std::string method, path;
    json body;
    int status;
    std::string error;  // empty: a binding message
  };
  const std::string k = std::to_string(kid), m = std::to_string(mid), c = std::to_string(cid);
  // The order matters from the first DELETE on. College and major are refused while they have
  // children, then class, major and college go from the bottom up, and the second delete of the
  // college finds nothing. In a query, 0 and "abc" count as a missing ID and give 400, whereas
  // "abc" in a path is simply not found.
  const Case cases[] = {
      {"POST", "/api/v1/org/colleges", json::object(), 400, ""},
      {"POST", "/api/v1/org/colleges", {{"name", "x"}, {"code", std::string(33, 'c')}}, 400, ""},
      {"POST", "/api/v1/org/colleges", {{"name", std::string(129, 'n')}}, 400, ""},
      {"POST", "/api/v1/org/majors", {{"name", "x"}}, 400, ""},
      {"POST",
       "/api/v1/org/majors",
       {{"college_id", 999999}, {"name", "x"}},
       400,
       "college not found"},
      {"POST",
       "/api/v1/org/classes",
       {{"major_id", 999999}, {"name", "x"}},
       400,
       "major not found"},
      {"POST", "/api/v1/org/classes", {{"major_id", mid}, {"name", std::string(65, 'n')}}, 400, ""},
      {"GET", "/api/v1/org/majors", nullptr, 400, "college_id required"},
      {"GET", "/api/v1/org/majors?college_id=0", nullptr, 400, "college_id required"},
      {"GET", "/api/v1/org/classes?major_id=abc", nullptr, 400, "major_id required"},
      {"PUT", "/api/v1/org/colleges/999999", {{"name", "x"}}, 404, "not found"},
      {"PUT", "/api/v1/org/majors/abc", {{"name", "x"}}, 404, "not found"},
      {"PUT", "/api/v1/org/classes/999999", {{"major_id", 1}, {"name", "x"}}, 404, "not found"},
      {"DELETE", "/api/v1/org/colleges/" + c, nullptr, 409,
       "college has majors, delete majors first"},
      {"DELETE", "/api/v1/org/majors/" + m, nullptr, 409,
       "major has classes, delete classes first"},
      {"DELETE", "/api/v1/org/classes/" + k, nullptr, 204, "-"},
      {"DELETE", "/api/v1/org/majors/" + m, nullptr, 204, "-"},
      {"DELETE", "/api/v1/org/colleges/" + c, nullptr, 204, "-"},
      {"DELETE", "/api/v1/org/colleges/" + c, nullptr, 404, "not found"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.path);
    // Send() is for requests with a JSON body, so those without one go to the server directly,
    // with the administrator's headers.
    HttpResult res = tc.body.is_null() ? Srv().Do(tc.method, tc.path, "", admin_)
                                       : Send(tc.method, tc.path, tc.body);
    EXPECT_EQ(res.status, tc.status) << res.body;
    if (tc.error == "-") {
      EXPECT_EQ(res.body, "");
    } else if (tc.error.empty()) {
      // Binding messages differ in field and rule, so only their common part is looked for.
      EXPECT_NE(Err(res).find("Error:Field validation"), std::string::npos) << res.body;
    } else {
      EXPECT_EQ(Err(res), tc.error);
    }
  }
}

TEST_F(Org, StudentsOfAClass) {
  Chain ch = MakeChain("学院", "1班");
  const std::string students = "/api/v1/org/classes/" + std::to_string(ch.klass) + "/students";
  EXPECT_EQ(Get(students).body, R"({"items":[]})");

  HttpResult r = Post(students, {{"student_no", " 002 "}, {"name", " 张三 "}, {"gender", "男"}});
  ASSERT_EQ(r.status, 201) << r.body;
  json s = r.Json();
  // There is no "student_identity_id" among the keys, because no ID card number was given; the
  // next student has one and gets the key.
  EXPECT_EQ(Keys(Ordered(r)), (std::vector<std::string>{"id", "org_class_id", "student_no", "name",
                                                        "id_card_no", "gender", "phone", "remark",
                                                        "is_active", "created_at", "updated_at"}));
  EXPECT_EQ(s["student_no"], "002");
  EXPECT_EQ(s["is_active"], true);
  // The ID of student 002, whom the updates below work on.
  const std::string sid = std::to_string(s["id"].get<int64_t>());

  // Created second with the lower number, so the list at the end can tell sorting by number from
  // the order of creation.
  r = Post(students,
           {{"student_no", "001"}, {"name", "李四"}, {"id_card_no", "11010120080101123x"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_GT(r.Json()["student_identity_id"].get<int64_t>(), 0);
  EXPECT_EQ(r.Json()["id_card_no"], "11010120080101123x");  // as stored, not masked

  struct Case {
    std::string method, path;
    json body;
    int status;
    std::string error;
  };
  // The cases rely on 001 and 002 both being in the class. Creating another 002 clashes, and so
  // does renumbering 002 to 001. A number or name of blanks passes the check of the form, unlike
  // the gender of 17 characters, and is refused only later, with a general message instead of a
  // binding one.
  const Case cases[] = {
      {"POST", students, {{"student_no", "  "}, {"name", "x"}}, 500, "create failed"},
      {"POST",
       students,
       {{"student_no", "002"}, {"name", "重复"}},
       409,
       "student_no already exists in this class"},
      {"POST",
       "/api/v1/org/classes/999999/students",
       {{"student_no", "1"}, {"name", "x"}},
       400,
       "class not found"},
      {"POST",
       students,
       {{"student_no", "9"}, {"name", "x"}, {"gender", std::string(17, 'g')}},
       400,
       "Key: 'gender' Error:Field validation for 'gender' failed on the 'max' tag"},
      {"PUT",
       "/api/v1/org/students/" + sid,
       {{"student_no", "001"}, {"name", "张三"}},
       409,
       "student_no already exists in this class"},
      {"PUT",
       "/api/v1/org/students/" + sid,
       {{"student_no", "002"}, {"name", " "}},
       500,
       "update failed"},
      {"PUT",
       "/api/v1/org/students/999999",
       {{"student_no", "1"}, {"name", "x"}},
       404,
       "not found"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.path + " " + tc.body.dump());
    HttpResult res = Send(tc.method, tc.path, tc.body);
    EXPECT_EQ(res.status, tc.status) << res.body;
    EXPECT_EQ(Err(res), tc.error);
  }

  // Deactivate, then an update without "is_active" makes the student active again.
  r = Put("/api/v1/org/students/" + sid,
          {{"student_no", "002"}, {"name", "张三"}, {"is_active", false}});
  EXPECT_EQ(r.Json()["is_active"], false);
  // The class still has students, and like colleges and majors it cannot be deleted before what
  // belongs to it.
  EXPECT_EQ(Delete("/api/v1/org/classes/" + std::to_string(ch.klass)).status, 409);
  r = Put("/api/v1/org/students/" + sid, {{"student_no", "002"}, {"name", "张三"}});
  EXPECT_EQ(r.Json()["is_active"], true);

  json list = Get(students).Json()["items"];
  // Still two: none of the refused requests above stored a student.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["student_no"], "001");

  EXPECT_EQ(Delete("/api/v1/org/students/" + sid).status, 204);
  // The first delete removed the row, so repeating it is reported as not found.
  EXPECT_EQ(Delete("/api/v1/org/students/" + sid).status, 404);
}

TEST_F(Org, RosterWideStudentList) {
  Chain a = MakeChain("甲学院", "1班");
  Chain b = MakeChain("乙学院", "2班");
  const std::string sa = "/api/v1/org/classes/" + std::to_string(a.klass) + "/students";
  const std::string sb = "/api/v1/org/classes/" + std::to_string(b.klass) + "/students";
  Created(sa, {{"student_no", "A1"}, {"name", "赵一"}});
  // The only student with an ID card number; the search for "x" below depends on it.
  Created(sa, {{"student_no", "A2"}, {"name", "钱二"}, {"id_card_no", "11010120080101123X"}});
  const int64_t off = Created(sb, {{"student_no", "B1"}, {"name", "孙三"}});
  // Students start out active, so B1 is made inactive by an update, which must repeat the number
  // and name. Its reply is not checked here; the "is_active" cases would fail if it had not
  // worked.
  Put("/api/v1/org/students/" + std::to_string(off),
      {{"student_no", "B1"}, {"name", "孙三"}, {"is_active", false}});

  auto nos = [](const json& page) {
    std::vector<std::string> out;
    for (const json& i : page["items"]) out.push_back(i["student_no"]);
    return out;
  };
  struct Case {
    std::string query;
    std::vector<std::string> want;
    int64_t total;
    int page, page_size;
  };
  // The college is that of A1 and A2, the major that of B1, so the two filters select different
  // students.
  const std::string c = std::to_string(a.college), m = std::to_string(b.major);
  // Page 0 or "x" becomes page 1. A page size of 0 puts all three students on one page and is
  // reported as 3, while 500 is cut to 200. For "is_active", TRUE works in capitals, "yes" selects
  // the inactive student and a blank is no filter. The search for "x" finds A2 through the "X"
  // that ends the ID card number, so case is ignored. The major of B1 with "is_active=1" matches
  // nobody, and an ID that is no number is no filter.
  const Case cases[] = {
      {"", {"A1", "A2", "B1"}, 3, 1, 20},
      {"?page=0&page_size=0", {"A1", "A2", "B1"}, 3, 1, 3},
      {"?page_size=2&page=2", {"B1"}, 3, 2, 2},
      {"?page_size=500", {"A1", "A2", "B1"}, 3, 1, 200},
      {"?page=x&page_size=1", {"A1"}, 3, 1, 1},
      {"?is_active=yes", {"B1"}, 1, 1, 20},
      {"?is_active=TRUE", {"A1", "A2"}, 2, 1, 20},
      {"?is_active=%20", {"A1", "A2", "B1"}, 3, 1, 20},
      {"?q=%25", {"A1", "A2", "B1"}, 3, 1, 20},
      {"?q=x", {"A2"}, 1, 1, 20},
      {"?q=%20%E5%AD%99%20", {"B1"}, 1, 1, 20},  // " 孙 "
      {"?college_id=" + c, {"A1", "A2"}, 2, 1, 20},
      {"?major_id=" + m + "&is_active=1", {}, 0, 1, 20},
      {"?org_class_id=abc", {"A1", "A2", "B1"}, 3, 1, 20},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.query);
    HttpResult r = Get("/api/v1/org/students" + tc.query);
    ASSERT_EQ(r.status, 200) << r.body;
    json page = r.Json();
    EXPECT_EQ(nos(page), tc.want);
    // The total counts all matches and not the page: page 2 of size 2 holds only B1, but the total
    // is 3.
    EXPECT_EQ(page["total"], tc.total);
    EXPECT_EQ(page["page"], tc.page);
    EXPECT_EQ(page["page_size"], tc.page_size);
    // Needed besides the comparison of numbers: looping over a null also gives an empty list, so
    // the case without matches would pass with "items" null.
    EXPECT_TRUE(page["items"].is_array());
  }
  nlohmann::ordered_json first = Ordered(Get("/api/v1/org/students?q=A1"));
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"items", "total", "page", "page_size"}));
  EXPECT_EQ(first["items"][0]["college_name"], "甲学院");
  EXPECT_EQ(first["items"][0]["class_name"], "1班");
  EXPECT_EQ(first["items"][0]["major_id"], a.major);
  // Only the last key is fixed here, not the order of those before it.
  EXPECT_EQ(Keys(first["items"][0]).back(), "college_name");
}

TEST_F(Org, AssigningTeachers) {
  Chain a = MakeChain("信息学院", "1班");
  Chain b = MakeChain("机电学院", "2班");
  // Accounts are not deleted between tests, so this one may exist. The conflict must update
  // something, because DO NOTHING would return no row and there would be no ID to read.
  const int64_t other_teacher =
      Db().QueryRow(
              "INSERT INTO users (username, display_name, role) VALUES ('13800000002', '安老师', "
              "'teacher') ON CONFLICT (username) DO UPDATE SET role = 'teacher' RETURNING id")[0]
          .as<int64_t>();

  // Only the major: its college is filled in, and the account takes both.
  HttpResult r =
      Post("/api/v1/org/teachers/assign",
           {{"user_id", teacher_id_}, {"major_id", a.major}, {"assignment_type", "主讲"}});
  ASSERT_EQ(r.status, 201) << r.body;
  json as = r.Json();
  EXPECT_EQ(as["college_id"], a.college);
  EXPECT_EQ(as["major_id"], a.major);
  // The key is absent when no class is assigned, rather than null or 0.
  EXPECT_FALSE(as.contains("org_class_id"));
  EXPECT_EQ(as["college_name"], "信息学院");
  EXPECT_EQ(as["username"], "13800000001");
  EXPECT_EQ(as["role"], "teacher");
  // The assignment also writes to the account itself, which is why SetUp() clears these columns.
  pg::Row u = Db().QueryRow("SELECT college_id, major_id FROM users WHERE id = $1", teacher_id_);
  EXPECT_EQ(u[0].as<int64_t>(), a.college);
  EXPECT_EQ(u[1].as<int64_t>(), a.major);

  // Only the class: the whole chain is stored.
  r = Post("/api/v1/org/teachers/assign", {{"user_id", other_teacher}, {"org_class_id", a.klass}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["major_id"], a.major);
  EXPECT_EQ(r.Json()["college_id"], a.college);
  EXPECT_EQ(r.Json()["assignment_type"], "");
  // Kept for the two deletes at the end of the test.
  const std::string class_assignment = std::to_string(r.Json()["id"].get<int64_t>());

  struct Case {
    json body;
    int status;
    std::string error;
  };
  // The last case names college and major, while the stored assignment was requested by the major
  // alone. They clash because the college had been filled in, so both describe the same place. The
  // case before it shows that an unknown class gives just "not found", unlike an unknown major.
  const Case cases[] = {
      {{{"major_id", a.major}},
       400,
       "Key: 'user_id' Error:Field validation for 'user_id' failed on the 'required' tag"},
      {{{"user_id", teacher_id_}, {"major_id", 999999}}, 400, "major not found"},
      {{{"user_id", 999999}, {"college_id", a.college}}, 404, "user not found"},
      {{{"user_id", viewer_id_}, {"college_id", a.college}}, 400, "user is not a teacher"},
      {{{"user_id", teacher_id_}}, 400, "college, major or class required"},
      {{{"user_id", teacher_id_}, {"college_id", b.college}, {"major_id", a.major}},
       400,
       "major does not belong to college"},
      {{{"user_id", teacher_id_}, {"org_class_id", 999999}}, 400, "not found"},
      {{{"user_id", teacher_id_}, {"college_id", a.college}, {"major_id", a.major}},
       409,
       "teacher assignment already exists"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.body.dump());
    HttpResult res = Post("/api/v1/org/teachers/assign", tc.body);
    EXPECT_EQ(res.status, tc.status) << res.body;
    EXPECT_EQ(Err(res), tc.error);
  }

  // The named variable keeps the parsed reply alive while the loop refers to its items.
  auto names = [](const HttpResult& res) {
    std::vector<std::string> out;
    const json body = res.Json();
    for (const json& i : body["items"]) out.push_back(i["display_name"]);
    return out;
  };
  // By display name: "13800000001" (the seeded name) sorts before "安老师".
  EXPECT_EQ(names(Get("/api/v1/org/colleges/" + std::to_string(a.college) + "/teachers")),
            (std::vector<std::string>{"13800000001", "安老师"}));
  // Nobody was assigned in the second college, so teachers of the first one must not show up here.
  EXPECT_EQ(names(Get("/api/v1/org/majors/" + std::to_string(b.major) + "/teachers")),
            std::vector<std::string>{});

  // The first delete succeeds with an empty reply status of 204; the same ID is unknown
  // afterwards.
  EXPECT_EQ(Delete("/api/v1/org/teacher-assignments/" + class_assignment).status, 204);
  r = Delete("/api/v1/org/teacher-assignments/" + class_assignment);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
}

TEST_F(Org, TeacherSeesOnlyTheClassesOfTheTeachingScope) {
  Chain a = MakeChain("信息学院", "1班");
  Chain b = MakeChain("机电学院", "2班");
  const std::string ka = std::to_string(a.klass), kb = std::to_string(b.klass);

  // Without assignments: an empty scope, every class refused.
  HttpResult r = Get("/api/v1/org/my/teaching-scope", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Compared as text, which also fixes the order of the keys and that the empty lists are arrays
  // and not null.
  EXPECT_EQ(
      r.body,
      R"({"user_id":)" + std::to_string(teacher_id_) +
          R"(,"is_admin":false,"assignment_count":0,"class_count":0,"classes":[],"class_ids":[]})");
  // The class exists, so the refusal comes from the scope and not from a missing class.
  r = Get("/api/v1/org/my/classes/" + ka + "/students", teacher_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "class not in teaching scope");

  // From here on the teacher has the first class only; the second stays outside the scope for the
  // cases below.
  ASSERT_EQ(
      Post("/api/v1/org/teachers/assign",
           {{"user_id", teacher_id_}, {"org_class_id", a.klass}, {"assignment_type", "班主任"}})
          .status,
      201);
  // Added by the administrator, to give the scope a student to count and the class list a row to
  // show.
  Created("/api/v1/org/classes/" + ka + "/students", {{"student_no", "1"}, {"name", "甲"}});

  r = Get("/api/v1/org/my/teaching-scope", teacher_);
  json scope = r.Json();
  EXPECT_EQ(scope["class_ids"], json::array({a.klass}));
  // The types form an array even if there is just one assignment.
  EXPECT_EQ(scope["classes"][0]["assignment_types"], json::array({"班主任"}));
  EXPECT_EQ(scope["classes"][0]["student_count"], 1);
  EXPECT_EQ(Keys(Ordered(r)["classes"][0]),
            (std::vector<std::string>{"id", "name", "grade", "enrollment_year", "major_id",
                                      "major_name", "college_id", "college_name",
                                      "assignment_types", "student_count"}));

  struct Case {
    std::string path;
    int status;
    std::string error;
  };
  // The second class exists but is not assigned, hence 403. The IDs 0, -3 and "abc" are refused as
  // invalid with 400, so a number that is not positive is treated like one that cannot be read.
  const Case cases[] = {
      {"/api/v1/org/my/classes/" + ka + "/students", 200, ""},
      {"/api/v1/org/my/classes/" + ka + "/textbook-assignments", 200, ""},
      {"/api/v1/org/my/classes/" + kb + "/students", 403, "class not in teaching scope"},
      {"/api/v1/org/my/classes/" + kb + "/textbook-assignments", 403,
       "class not in teaching scope"},
      {"/api/v1/org/my/classes/0/students", 400, "invalid class id"},
      {"/api/v1/org/my/classes/-3/students", 400, "invalid class id"},
      {"/api/v1/org/my/classes/abc/textbook-assignments", 400, "invalid class id"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.path);
    HttpResult res = Get(tc.path, teacher_);
    EXPECT_EQ(res.status, tc.status) << res.body;
    // For the replies with 200 the expected error is empty, so this also checks that they carry
    // none.
    EXPECT_EQ(Err(res), tc.error);
  }
  r = Get("/api/v1/org/my/classes/" + ka + "/students", teacher_);
  EXPECT_EQ(r.Json()["items"][0]["name"], "甲");
  EXPECT_EQ(Get("/api/v1/org/my/classes/" + ka + "/textbook-assignments", teacher_).body,
            R"({"items":[]})");

  // An administrator passes every class guard, even for a class that does not exist.
  r = Get("/api/v1/org/my/teaching-scope");
  // The administrator's scope lists no classes, so access to the class pages below rests on the
  // role and not on this list.
  EXPECT_EQ(
      r.body,
      R"({"user_id":)" + std::to_string(admin_id_) +
          R"(,"is_admin":true,"assignment_count":0,"class_count":0,"classes":[],"class_ids":[]})");
  // The same class that the teacher was refused above.
  EXPECT_EQ(Get("/api/v1/org/my/classes/" + kb + "/students").status, 200);
  r = Get("/api/v1/org/my/classes/999999/students");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"items":null})");
  // The viewer is signed in but is neither teacher nor administrator.
  EXPECT_EQ(Get("/api/v1/org/my/teaching-scope", viewer_).status, 403);
}

// A suite of its own, because the mode is given when the server starts and the suite above runs
// its server in another one.
class OrgUpper : public ServerSuite {
 public:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(OrgUpper, KeepsCollegesAndMajorsOnly) {
  HttpResult r = Post("/api/v1/org/colleges", {{"name", "上级学院"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(
      Get("/api/v1/org/majors?college_id=" + std::to_string(r.Json()["id"].get<int64_t>())).status,
      200);
  // These paths answer 200 to the administrator of a school-mode server even with an empty roster,
  // so a 404 here means that the path is not offered in this mode, not that data is lacking.
  for (const char* path : {"/api/v1/org/tree", "/api/v1/org/classes?major_id=1",
                           "/api/v1/org/students", "/api/v1/org/my/teaching-scope"}) {
    EXPECT_EQ(Get(path).status, 404) << path;
  }
}

}  // namespace
}  // namespace orvella::testing
