// Component ownership and loading.
#include "platform/component.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each Probe destructor appends its tag here, so the test reads the destruction order; it is
// shared and cleared before use.
std::vector<std::string> destroyed;

class Probe : public platform::TComponent {
public:
  // Passing an owner adds the new component to that owner's list, which frees it later.
  Probe(TComponent *owner, std::string tag) : TComponent(owner), tag_(std::move(tag)) {}
  ~Probe() override { destroyed.push_back(tag_); }
  int loadedCalls = 0;

protected:
  void Loaded() override { ++loadedCalls; }

private:
  std::string tag_;
};

TEST(TComponent, OwnerFreesOwnedComponentsAndKeepsCreationOrder) {
  destroyed.clear();
  auto *root = new Probe(nullptr, "root");
  auto *a = new Probe(root, "a");
  new Probe(root, "b");
  new Probe(a, "a1");
  // Only direct children count: a1 belongs to a, not root.
  ASSERT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->Components(0), a);
  delete a; // a freed on its own leaves its owner's list
  EXPECT_EQ(root->ComponentCount(), 1);
  delete root;
  // "a" before "a1" because a Probe's body runs before its base frees what it owns; root is then
  // logged before its remaining child b for the same reason.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "a1", "root", "b"}));
}

TEST(TComponent, FinishLoadingClearsStateThenCallsLoaded) {
  Probe p(nullptr, "p");
  p.SetLoading(true);
  p.SetDesigning(true);
  EXPECT_TRUE(p.IsLoading());
  // FinishLoading clears only the loading flag, keeps designing, and calls Loaded exactly once.
  p.FinishLoading();
  EXPECT_FALSE(p.IsLoading());
  EXPECT_TRUE(p.IsDesigning());
  EXPECT_EQ(p.loadedCalls, 1);
}

} // namespace
