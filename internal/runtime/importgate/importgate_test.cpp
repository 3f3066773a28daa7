#include "internal/runtime/importgate/importgate.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/web/errors.h"

namespace orvella::importgate {
namespace {

TEST(ImportGate, AdmitsTwoAtATimeAndRefusesTheThird) {
  ASSERT_EQ(Running(), 0u);
  {
    Slot a = Enter();
    std::optional<Slot> b(Enter());
    EXPECT_EQ(Running(), 2u);
    try {
      Slot c = Enter();
      ADD_FAILURE() << "a third import ran";
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status(), 429);
      EXPECT_EQ(e.body(), R"({"error":"import busy"})");
    }
    // A refusal takes no slot; an import that ends gives its slot back.
    EXPECT_EQ(Running(), 2u);
    b.reset();
    Slot c = Enter();
    EXPECT_EQ(Running(), 2u);
  }
  EXPECT_EQ(Running(), 0u);
  SetCapacity(0);  // at least one
  {
    Slot only = Enter();
    EXPECT_THROW(Enter(), web::HttpError);
  }
  SetCapacity(kDefaultConcurrent);
}

}  // namespace
}  // namespace orvella::importgate
