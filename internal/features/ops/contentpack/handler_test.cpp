/*
 * Checks ParseExportBody alone: the flags, both forms of ID list, the default for linked papers
 * and the texts of the refusals.
 */
#include "internal/features/ops/contentpack/handler.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvella::features::ops::contentpack {
namespace {

// Gives the refusal's text, or an empty string when the body is accepted, so comparing with ""
// asserts success.
std::string Refusal(const std::string& body) {
  try {
    ParseExportBody(body);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(ContentPackExportBody, FlagsIDListsAndLinkedPapers) {
  auto o = ParseExportBody(R"({"include_semesters":null,"include_exam_bundles":false})");
  EXPECT_TRUE(o.include_semesters) << "null leaves the flag on";
  EXPECT_FALSE(o.include_exam_bundles);
  EXPECT_FALSE(o.include_linked_question_banks) << "not narrowed";

  // The array loses its zero, negative and repeated IDs. The string splits at commas, semicolons
  // and white space, and the "x" is dropped.
  o = ParseExportBody(R"({"experiment_ids":[3,0,-2,3,5],"question_bank_ids":"5, 7;7\n9 x"})");
  EXPECT_EQ(o.experiment_ids, (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(o.question_bank_ids, (std::vector<int64_t>{5, 7, 9}));
  EXPECT_FALSE(o.include_linked_question_banks) << "papers named";

  // A limit or a keyword on experiments narrows the export, which turns linked papers on without a
  // flag.
  EXPECT_TRUE(ParseExportBody(R"({"max_experiments":5})").include_linked_question_banks);
  EXPECT_TRUE(ParseExportBody(R"({"experiment_keyword":" 摆 "})").include_linked_question_banks);
  // An explicit false wins over that default, and leaving papers out altogether turns it off too.
  EXPECT_FALSE(ParseExportBody(R"({"max_experiments":5,"include_linked_question_banks":false})")
                   .include_linked_question_banks);
  EXPECT_FALSE(ParseExportBody(R"({"max_experiments":5,"include_question_banks":false})")
                   .include_linked_question_banks);

  EXPECT_EQ(Refusal(R"({"experiment_ids":5})"), "experiment_ids: invalid id list");
  EXPECT_EQ(Refusal(R"({"experiment_ids":["a"]})"), "experiment_ids: invalid id list array");
  EXPECT_EQ(Refusal(R"({"question_bank_ids":true})"), "question_bank_ids: invalid id list");
  // A null list counts as absent, whereas the empty body in the next case is not JSON at all.
  EXPECT_EQ(Refusal(R"({"experiment_ids":null})"), "");
  EXPECT_EQ(Refusal(""), "invalid body");
  EXPECT_EQ(Refusal("[1]"), "invalid body");
  // A number sent as text is refused, not converted.
  EXPECT_EQ(Refusal(R"({"max_experiments":"5"})"), "invalid body");
}

}  // namespace
}  // namespace orvella::features::ops::contentpack
