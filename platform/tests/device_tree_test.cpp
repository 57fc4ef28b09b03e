// Copies of a device tree share their nodes until one changes: a backend hands out one snapshot
// many times without copying it, and no holder sees another's change.
#include <gtest/gtest.h>

#include "platform/usb_topology.h"

namespace platform {
namespace {

DeviceNode Node(DevNode id, DevNode parent, NodeKind kind) {
  DeviceNode node;
  node.id = id;
  node.parent = parent;
  node.kind = kind;
  return node;
}

TEST(DeviceTree, ACopyKeepsWhatItSawWhenTheOriginalChanges) {
  DeviceTree original;
  original.Add(Node(1, kNoDevNode, NodeKind::kRoot));
  original.Add(Node(2, 1, NodeKind::kHostController));
  DeviceTree copy = original;
  EXPECT_EQ(&copy.nodes(), &original.nodes()) << "a copy shares the nodes";

  original.Add(Node(3, 2, NodeKind::kRootHub));
  original.FindMutable(2)->description = "changed";
  EXPECT_EQ(copy.nodes().size(), 2u);
  EXPECT_EQ(copy.Find(3), nullptr);
  EXPECT_TRUE(copy.Find(2)->description.empty());
  EXPECT_EQ(copy.Find(2)->children.size(), 0u);
  EXPECT_EQ(original.Find(2)->children, std::vector<DevNode>{3});

  copy.FindMutable(1)->description = "copy's own";
  EXPECT_TRUE(original.Find(1)->description.empty());
  EXPECT_EQ(original.FindMutable(99), nullptr);

  DeviceTree empty;
  EXPECT_EQ(empty.root(), kNoDevNode);
  EXPECT_TRUE(empty.nodes().empty());
  EXPECT_EQ(empty.Find(1), nullptr);
  EXPECT_EQ(empty.FindMutable(1), nullptr);
}

}  // namespace
}  // namespace platform
