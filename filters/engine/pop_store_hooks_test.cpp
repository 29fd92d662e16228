#include "filters/engine/pop_store_hooks.h"

#include <gtest/gtest.h>

TEST(POPStoreHooks, NoHookKeepsTheMessageAndTheFirstDeleteStopsTheList) {
  auto Q = TPOPQueueMessage::CreateWithStreamW(std::make_unique<TMemoryStream>("x"), u"f.tmp");
  EXPECT_FALSE(Q->IsEmpty());
  TPOPStoreHookList L(nullptr, nullptr);
  bool del = true;
  L.BeforeFiltering(nullptr, *Q, del);
  EXPECT_FALSE(del);
  std::vector<int> ran;
  POPStoreHooks() = {[&](TUser *, TPOPQueueMessage &, bool &) { ran.push_back(1); },
                     [&](TUser *, TPOPQueueMessage &, bool &D) { ran.push_back(2), D = true; },
                     [&](TUser *, TPOPQueueMessage &, bool &) { ran.push_back(3); }};
  L.BeforeFiltering(nullptr, *Q, del);
  POPStoreHooks().clear();
  EXPECT_TRUE(del);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(TPOPQueueMessage().IsEmpty());
}
