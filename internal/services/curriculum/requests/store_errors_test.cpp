/*
 * Runs curriculumkit::Save inside a real router so that each failure is checked as the client
 * would see it, by status and error text. ServeFailingWrite builds a fresh router per call,
 * installs the error middleware, posts one request to a route whose write runs the given callable,
 * and parses the reply. The table test feeds it one thrown error per case, together with the
 * SaveReplies that choose the texts. The last test uses a callable that does not throw, to cover
 * the success path.
 */
#include "internal/services/curriculum/requests/store_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "internal/middleware/errors.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/curriculum/catalog_errors.h"
#include "platform/pg/errors.h"
#include "platform/web/web.h"

namespace orvella::curriculumkit {
namespace {

// What a case compares; `error` stays empty when the body has no "error" member, as on success.
struct Reply {
  int status = 0;
  std::string error;
};

// Serves one request whose write fails with `fail`, on a router answering errors as the server
// does: a refusal by its kind, anything unmapped the route's fail text.
Reply ServeFailingWrite(const SaveReplies& replies, const std::function<void()>& fail) {
  web::Router router;
  middleware::AnswerErrors(router);
  // The route's own fail text, "route text", differs from every expected answer: Save replaces it
  // with the fallback before the write runs, so a 500 case would fail if that step were lost.
  router.Root().Handle(
      "POST", "/save",
      [&](web::Context& c) {
        int saved = Save(c, replies, [&] {
          // The int returned after fail() is what Save must hand back unchanged; when fail()
          // throws, neither this return nor the 200 below is reached.
          fail();
          return 1;
        });
        c.JSON(200, web::ojson{{"saved", saved}});
      },
      "route text");
  web::Request req;
  req.method = "POST";
  // No request line is parsed here, so the three path fields are filled by hand with the same
  // value.
  req.target = req.path = req.raw_path = "/save";
  web::Response res;
  router.Serve(req, res);
  Reply r{res.status, ""};
  auto body = nlohmann::json::parse(res.body);
  // A success body is {"saved":1}, without "error", hence the check before reading it.
  if (body.contains("error")) r.error = body["error"].get<std::string>();
  return r;
}

TEST(CurriculumSaveErrors, AnswersEachFailureByTheCatalogueTable) {
  const SaveReplies subject;  // the defaults: unknown subject, "save failed"
  // Members not named keep their defaults, so a vanished record would still get the fallback here.
  const SaveReplies scenario{.foreign_key = "情境不存在", .fallback = "delete failed"};
  const SaveReplies vanishing{.missing_is_not_found = true};
  // The cases show that the error's type decides, not its wording: "connection required" in a
  // plain runtime_error gives 500, while "code required" in a CatalogRefused gives 400. `replies`
  // refers to the locals above, which outlive the table.
  const struct {
    const char* name;
    const SaveReplies& replies;
    std::function<void()> fail;
    int status;
    std::string error;
  } cases[] = {
      {"required text", subject, [] { throw repository::CatalogRefused("code required"); }, 400,
       "code required"},
      {"invalid text kept whole", subject,
       [] { throw repository::CatalogRefused("subjects_json invalid: 至少选择 2 个学科"); }, 400,
       "subjects_json invalid: 至少选择 2 个学科"},
      {"invalid first", subject,
       [] { throw repository::CatalogRefused("invalid experiment_id at 1"); }, 400,
       "invalid experiment_id at 1"},
      {"refused input whose text names neither", subject,
       [] { throw repository::CatalogRefused("名称重复"); }, 400, "名称重复"},
      {"a rule of the links", subject,
       [] { throw repository::CatalogRuleBroken("at most 4 experiments per knowledge point"); },
       500, "save failed"},
      {"a rule of the links, own fallback", scenario,
       [] {
         throw repository::CatalogRuleBroken("this knowledge point is not experiment_bindable");
       },
       500, "delete failed"},
      {"unique violation", subject,
       [] { throw pg::UniqueViolation("duplicate key value violates unique constraint", "23505"); },
       409, "编码已存在"},
      {"foreign key, subject", subject,
       [] { throw pg::ForeignKeyViolation("violates foreign key constraint", "23503"); }, 400,
       "学科不存在或不可用"},
      {"foreign key, own sentence", scenario,
       [] { throw pg::ForeignKeyViolation("violates foreign key constraint", "23503"); }, 400,
       "情境不存在"},
      {"other database error keeps its message away", subject,
       [] { throw pg::SqlError("invalid input syntax for type json", "22P02"); }, 500,
       "save failed"},
      {"plain error naming required", subject,
       [] { throw std::runtime_error("connection required"); }, 500, "save failed"},
      {"vanished record", subject,
       [] { throw repository::CatalogNotFound("textbook not found: 7"); }, 500, "save failed"},
      {"vanished record answered 404", vanishing, [] { throw repository::NotFound(); }, 404,
       "not found"},
      {"a reply of the write itself", subject, [] { throw web::HttpError(400, "invalid body"); },
       400, "invalid body"},
  };
  for (const auto& tc : cases) {
    Reply r = ServeFailingWrite(tc.replies, tc.fail);
    EXPECT_EQ(r.status, tc.status) << tc.name;
    EXPECT_EQ(r.error, tc.error) << tc.name;
  }
}

TEST(CurriculumSaveErrors, PassesTheWritesResultThrough) {
  Reply r = ServeFailingWrite({}, [] {});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "");
}

}  // namespace
}  // namespace orvella::curriculumkit
