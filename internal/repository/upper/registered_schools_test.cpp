#include "internal/repository/upper/registered_schools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ChildOriginStore : public testing::StoreSuite {
 protected:
  ChildOriginStore() : StoreSuite({"synced_node_summaries", "registered_schools"}) {}

  static RegisteredSchool AddChild(const std::string& code, const std::string& kind) {
    RegisteredSchool c;
    c.id = pool()
               .QueryRow(
                   "INSERT INTO registered_schools (school_code, name, node_kind)"
                   " VALUES ($1, $1, $2) RETURNING id",
                   code, kind)[0]
               .as<int64_t>();
    c.school_code = code;
    c.node_kind = kind;
    return c;
  }
  static void Summary(const RegisteredSchool& child, const std::string& payload) {
    pool().Exec("INSERT INTO synced_node_summaries (child_id, payload_json) VALUES ($1, $2::json)",
                child.id, payload);
  }
};

TEST_F(ChildOriginStore, AChildNamesItselfOrANodeOfTheSubtreeItReported) {
  const RegisteredSchool school = AddChild("S-1", "school");
  const RegisteredSchool district = AddChild("D-1", " Upper ");
  const RegisteredSchool quiet = AddChild("D-2", "upper");
  AddChild("S-SIBLING", "school");
  // The school, its own children several levels down, a code another child of this node has,
  // this node's own code, and an entry that is no node.
  Summary(school, R"({"subtree":[{"code":"S-BELOW"}]})");
  Summary(district, R"({"node_code":"D-1","subtree":[{"code":"S-2","children":[{"code":"S-3",)"
                    R"("children":[{"code":"S-4"}]}]},{"code":"S-SIBLING"},{"code":"TOP"},"x",)"
                    R"({"name":{"code":"S-HIDDEN"}}]})");
  struct Case {
    const RegisteredSchool* child;
    std::string origin;
    bool may;
  };
  const std::vector<Case> cases = {
      {&school, "S-1", true},          {&school, "S-BELOW", false},  // a school has no subtree
      {&school, "S-SIBLING", false},   {&district, "D-1", true},
      {&district, "S-2", true},        {&district, "S-4", true},
      {&district, "S-SIBLING", false},  // another child of this node
      {&district, "TOP", false},        // this node
      {&district, "S-HIDDEN", false},   // not a node of the subtree
      {&district, "D-1 ", false},      {&district, "", false},
      {&quiet, "S-2", false},  // no summary: no subtree
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child->school_code + " names " + c.origin);
    EXPECT_EQ(ChildMayNameOrigin(store(), *c.child, "TOP", c.origin), c.may);
  }
}

}  // namespace
}  // namespace orvella::repository
