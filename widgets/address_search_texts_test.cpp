#include "widgets/address_search_texts.h"

#include <gtest/gtest.h>

TEST(AddressSearchTexts, AttributesConditionsAndBoxes) {
  std::vector<std::vector<std::u16string>> vals(1, {u"kept"});
  std::vector<std::u16string> boxes;
  FillAddressSearchTexts(vals, boxes);
  ASSERT_EQ(vals.size(), 3u);
  EXPECT_EQ(vals[0], std::vector<std::u16string>{u"kept"});
  ASSERT_EQ(vals[1].size(), 10u);
  EXPECT_EQ(vals[1].front(), u"Name");
  EXPECT_EQ(vals[1][6], u"Organisational unit");
  EXPECT_EQ(vals[1].back(), u"Country");
  ASSERT_EQ(vals[2].size(), 7u);
  EXPECT_EQ(vals[2].front(), u"Present");
  EXPECT_EQ(vals[2].back(), u"Sounds like");
  EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Match of", u"Location", u"Presence"}));
}
