/*
 * Checks that commands reach the right handler with their context, and that dynamic entries keep
 * their data through sorting, separator changes and clearing.
 */
#include "uidef/model/click_mapper.h"

#include <gtest/gtest.h>

TEST(ClickMapper, RegisteredIdsReachTheirHandlerWithTheContextAndOthersNothing) {
  TClickMapper m;
  std::vector<std::pair<int, void *>> calls;
  int context = 0;
  m.RegisterClickProc(7, [&](void *S) { calls.push_back({7, S}); });
  m.RegisterClickProc(9, [&](void *S) { calls.push_back({9, S}); });
  // If this second registration of 7 took effect, the list of calls would show -7.
  m.RegisterClickProc(7, [&](void *S) { calls.push_back({-7, S}); });  // registered once
  m.HandleId(9, &context);
  m.HandleId(7, nullptr);
  m.HandleId(8, &context);
  EXPECT_EQ(calls, (std::vector<std::pair<int, void *>>{{9, &context}, {7, nullptr}}));
}

TEST(DynamicProviderHelper, EntriesKeepTheirDataSortByCaptionAndTagsFollowTheSeparatorFlag) {
  TDynamicProviderHelper h;
  h.AddItem(u"beta", 0x4042, 2);
  // The level is set through the reference AddItem returns; finding it at index 0 after the sort
  // shows that whole entries move, not just captions.
  h.AddItem(u"Alpha", 0, 1).NestingLevel = 1;
  h.AddItem(u"gamma", 0, 3);
  h.SortItemsAlpha();
  ASSERT_EQ(h.Count(), 3);
  EXPECT_EQ(h.GetItem(0).GuiTag().GetMenuCaption(), u"Alpha");
  EXPECT_EQ(h.GetItem(0).NestingLevel, 1);
  EXPECT_EQ(h.GetItem(1).GuiTag().GetMenuCaption(), u"beta");
  EXPECT_EQ(h.GetItem(1).Shortcut, 0x4042);
  EXPECT_EQ(h.GetItem(2).Value, 3);

  TDynamicProviderHelper one;
  one.AddItem(u"only", 0, 5);
  one.SortItemsAlpha();
  EXPECT_EQ(one.GetItem(0).Value, 5);

  TDynamicProviderHelperItem item;
  item.SetIsSeparator(true);
  EXPECT_TRUE(item.GuiTag().IsSeparator()) << "a tag made after the flag takes it";
  // The tag already exists here, so the new flag has to be passed on to it.
  item.SetIsSeparator(false);
  EXPECT_FALSE(item.GuiTag().IsSeparator());
  h.Clear();
  EXPECT_EQ(h.Count(), 0);
}
