/*
 * Checks the registry through which equal builder nodes come to share one address. find() reports
 * whether an equal node is known, with its address if so, and names a cell; set_address() on that
 * cell makes later equal nodes count as found. The test registers one node at a time, then looks
 * up an exact copy and copies altered in a single part.
 */
#include "index_engine/fst/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::fst {
namespace {

BuilderNode registry_node(std::vector<Transition> trans, bool is_final = false, uint64_t final_output = 0) {
  BuilderNode node;
  node.trans = std::move(trans);
  node.is_final = is_final;
  node.final_output = final_output;
  return node;
}

// A node kept in the registry is found again by an equal node, whatever its
// number of transitions, and by no node that differs in any part; a node
// not yet given its address is not found.
TEST(FstRegistryTest, EqualNodesAreFoundAndNodesDifferingInAnyPartAreNot) {
  const Transition a{'a', 5, 100};
  const Transition b{'b', 0, 200};
  const Transition c{'c', 7, 300};
  const std::vector<BuilderNode> kept = {
      registry_node({}, true, 3),
      registry_node({a}),
      registry_node({a}, true, 0),
      registry_node({a, b}),
      registry_node({a, b, c}, true, 9),
  };
  struct Variant {
    std::string label;
    BuilderNode node;
  };
  for (const BuilderNode& node : kept) {
    Registry registry;
    const Registry::Entry first = registry.find(node);
    ASSERT_FALSE(first.found);
    EXPECT_FALSE(registry.find(node).found) << "no address yet";
    // The cell comes from the find() right before set_address(), so no other lookup can have
    // touched it in between.
    const Registry::Entry again = registry.find(node);
    registry.set_address(again.cell, 4242);
    // The copy has its own transition storage, so a match has to come from comparing contents.
    const BuilderNode copy = node;
    const Registry::Entry found = registry.find(copy);
    EXPECT_TRUE(found.found) << node.trans.size();
    EXPECT_EQ(found.addr, 4242u);

    std::vector<Variant> variants;
    // v is reset to the kept node before each change, so that a variant differs in one part only
    // and a wrong match points to that part.
    BuilderNode v = node;
    v.is_final = !v.is_final;
    variants.push_back({"finality", v});
    v = node;
    v.final_output += 1;
    variants.push_back({"final output", v});
    v = node;
    v.trans.push_back({'z', 0, 1});
    variants.push_back({"one more transition", v});
    if (!node.trans.empty()) {
      v = node;
      v.trans.pop_back();
      variants.push_back({"one transition less", v});
      // The parts are input, output and address of the last transition, so the comparison has to
      // reach the end of the list. For {a, b}, b's 'b', 0, 200 becomes in turn 'c', 1 and 201.
      for (int part = 0; part < 3; ++part) {
        v = node;
        Transition& last = v.trans.back();
        if (part == 0) last.inp = static_cast<uint8_t>(last.inp + 1);
        if (part == 1) last.out += 1;
        if (part == 2) last.addr += 1;
        variants.push_back({"transition part " + std::to_string(part), v});
      }
    }
    for (const Variant& variant : variants) {
      // find() also takes in a node it misses, since set_address() is given no node. Each variant
      // therefore gets a copy of the registry that earlier variants have not changed.
      Registry fresh = registry;
      EXPECT_FALSE(fresh.find(variant.node).found) << variant.label << " of a node of " << node.trans.size();
    }
  }
}

}  // namespace
}  // namespace korvane::fst
