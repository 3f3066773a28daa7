// The student portal's wrong-question book over HTTP with real pictures in the object store: the
// stem, option and option-content pictures of a card question come with a download address that
// serves the picture, and a picture the server may not sign keeps what was stored.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Puts two pictures into the object store, seeds a wrong question that refers to them by bucket
// and key, and downloads each returned address to compare the bytes. The setup works in a chain:
// the bank's id goes into the object keys, the keys go into the question's JSON, and the item's id
// goes into the student's wrong-question row. The test then reads the book with the header from
// the login, first as a list and then as a single question.
constexpr char kStemPicture[] = "stem picture bytes";
// Differs from the stem's text so that an address leading to the wrong picture fails the
// comparison.
constexpr char kOptionPicture[] = "option picture bytes";

class WrongQuestionPictures : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    s3::Client s3(TestS3Config());
    // The bucket has to exist before the uploads below; a failed assertion ends the setup here.
    ASSERT_TRUE(EnsureBucket(s3, "videos"));
    pg::Pool& db = Srv().Db().Pool();
    const int64_t bank =
        db.QueryRow("INSERT INTO question_banks (name) VALUES ('带图卷') RETURNING id")[0]
            .as<int64_t>();
    // The folder carries the bank's id: bank 7 gives "question-banks/7/stem.png".
    stem_key_ = "question-banks/" + std::to_string(bank) + "/stem.png";
    option_key_ = "question-banks/" + std::to_string(bank) + "/option.png";
    s3.PutObject("videos", stem_key_, kStemPicture, s3::PutOptions{.content_type = "image/png"});
    s3.PutObject("videos", option_key_, kOptionPicture,
                 s3::PutOptions{.content_type = "image/png"});

    // The braces decide the JSON type: a list made up of pairs that start with a string becomes an
    // object, other lists become arrays. One picture sits in the stem, one directly on an option
    // and one inside an option's content.
    const json question = {
        {"id", "q1"},
        {"type", "single_choice"},
        {"title", "看图选择"},
        {"stem_segments",
         {{{"type", "text"}, {"text", "如图"}},
          {{"type", "image"}, {"image", {{"bucket", "videos"}, {"object_key", stem_key_}}}},
          // Outside the banks' folders: never signed, kept as stored.
          {{"type", "image"},
           {"image", {{"bucket", "videos"}, {"object_key", "elsewhere/x.png"}, {"url", "kept"}}}}}},
        {"options",
         {{{"id", "o1"},
           {"text", "甲"},
           {"image", {{"bucket", "videos"}, {"object_key", option_key_}}}},
          {{"id", "o2"},
           {"content",
            {{{"type", "image"},
              {"image", {{"bucket", "videos"}, {"object_key", option_key_}}}}}}}}}};
    const int64_t item =
        db.QueryRow(
              "INSERT INTO question_bank_items (bank_id, body_json) VALUES ($1, $2)"
              " RETURNING id",
              bank, json({{"card_questions", {question}}}).dump())[0]
            .as<int64_t>();
    const int64_t me = db.QueryRow(
                             "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
                             " VALUES ('110105200001011234', '110105200001011234', '王五')"
                             " RETURNING id")[0]
                           .as<int64_t>();
    // The question_id must equal the "id" inside the item's body, since an item holds a list of
    // questions.
    db.Exec(
        "INSERT INTO student_wrong_questions (student_identity_id, subject, question_bank_id,"
        " item_id, question_id) VALUES ($1, 'physics', $2, $3, 'q1')",
        me, bank, item);

    const json login = Srv()
                           .PostJSON("/api/v1/student-auth/login",
                                     {{"id_card_no", "110105200001011234"}, {"name", "王五"}})
                           .Json();
    // Checked first because operator[] on a const json must not be given a missing key.
    ASSERT_TRUE(login.contains("token")) << login.dump();
    student_ = TestServer::Bearer(login["token"].get<std::string>());
  }

  // The body the address serves.
  static std::string Fetch(const json& url) {
    // Sent without the student's header, so the address has to work by itself.
    httpclient::Request get;
    get.url = url.get<std::string>();
    httpclient::Response r = httpclient::Do(get);
    // A failed download returns text such as "status 403", which then appears in the failed
    // comparison.
    return r.status == 200 ? r.body : "status " + std::to_string(r.status);
  }

  static inline std::string stem_key_, option_key_;
  static inline httpclient::Headers student_;
};

TEST_F(WrongQuestionPictures, PicturesComeWithAddressesThatServeThem) {
  HttpResult r = Get("/api/v1/student/me/wrong-questions", student_);
  ASSERT_EQ(r.status, 200) << r.body;
  // A copy that outlives r, which is assigned again before q's id is last read.
  const json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 1u) << r.body;
  const json& q = items[0];

  const json& stem = q["stem_segments"];
  ASSERT_EQ(stem.size(), 3u) << q.dump();
  EXPECT_EQ(stem[0], json({{"type", "text"}, {"text", "如图"}}));
  ASSERT_TRUE(stem[1]["image"].contains("url")) << stem.dump();
  // The address is added beside the stored key and does not replace it.
  EXPECT_EQ(stem[1]["image"]["object_key"], stem_key_);
  EXPECT_EQ(Fetch(stem[1]["image"]["url"]), kStemPicture);
  // A signed address would have overwritten this stored text.
  EXPECT_EQ(stem[2]["image"]["url"], "kept");

  const json& options = q["options"];
  ASSERT_EQ(options.size(), 2u) << q.dump();
  ASSERT_TRUE(options[0]["image"].contains("url")) << options.dump();
  EXPECT_EQ(Fetch(options[0]["image"]["url"]), kOptionPicture);
  // The same object as the first option's, reached through a content segment instead of the
  // option's own image.
  ASSERT_TRUE(options[1]["content"][0]["image"].contains("url")) << options.dump();
  EXPECT_EQ(Fetch(options[1]["content"][0]["image"]["url"]), kOptionPicture);

  // The single question carries the same addresses.
  r = Get("/api/v1/student/me/wrong-questions/" + std::to_string(q["id"].get<int64_t>()), student_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Downloads again and compares bytes, so the check does not depend on the two addresses being
  // the same text.
  EXPECT_EQ(Fetch(r.Json()["item"]["stem_segments"][1]["image"]["url"]), kStemPicture);
}

}  // namespace
}  // namespace orvella::testing
