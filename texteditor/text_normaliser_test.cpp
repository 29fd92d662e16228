/*
 * Runs sample texts through both normalisers and checks the rewritten text, the verdict of
 * IsNormal and the set Analyse returns.
 */
#include "texteditor/text_normaliser.h"

#include <gtest/gtest.h>

TEST(TextNormaliser, TabsAndEveryLineEndBecomeTheStoreForm) {
  struct Case {
    std::u16string In, Out;
    bool Normal;
  } cases[] = {
      {u"a\tb\r\nc\nd\re", u"a       b\rc\rd\re", false},
      {u"12345678\tx\n\r\tz", u"12345678        x\r        z", false},
      {std::u16string(u"a\0b", 3), u"a b", false},
      {u"one\r\ntwo\r\n", u"one\r\ntwo\r\n", true},
      {u"lone\rcr \x1B", u"lone\rcr \x1B", true},
  };
  // One normaliser serves all the cases, so a scan remembered from one text must not leak into the
  // next.
  TWTextEmailNormaliser n;
  for (const auto &c : cases) {
    EXPECT_EQ(n.IsNormal(c.In.data(), static_cast<int>(c.In.size())), c.Normal);
    std::u16string s = c.In;
    n.NormaliseWStr(s);
    EXPECT_EQ(s, c.Out);
  }
  int tabs = 0;
  // The literal is split because the hex escape would otherwise take in the letter a as another
  // digit.
  const std::u16string mixed = u"\t\x01\x1B" u"a\u00E9\u4E00";
  EXPECT_EQ(TWTextEmailNormaliser::Analyse(mixed.data(), static_cast<int>(mixed.size()), tabs),
            (1u << wtaTabs) | (1u << wtaSubSpace) | (1u << wtaEscape) | (1u << wta7bit) | (1u << wta8bit) |
                (1u << wtaUnicode));
  EXPECT_EQ(tabs, 1);
  TWTextNormaliser neutral;
  std::u16string s = u"a\tb";
  neutral.NormaliseWStr(s);
  EXPECT_EQ(s, u"a\tb");
}
