/*
 * Checks the prefix and e-mail tests, the "mailto:" rule and the search for the word before the
 * caret, using literal inputs only.
 */
#include "composer/link_detect.h"

#include <gtest/gtest.h>

TEST(LinkDetect, PrefixesAndAddresses) {
  EXPECT_TRUE(HasLinkPrefix(u"HTTPS://x.org"));
  EXPECT_TRUE(HasLinkPrefix(u"www.example.org"));
  EXPECT_TRUE(HasLinkPrefix(u"tel:+4912"));
  EXPECT_FALSE(HasLinkPrefix(u"example.org"));
  EXPECT_TRUE(LooksLikeEmail(u"a@b.org"));
  // A dot before the "@" does not count; one must follow it.
  EXPECT_FALSE(LooksLikeEmail(u"a.b@org"));
  EXPECT_FALSE(LooksLikeEmail(u"ab.org"));
  // The editor's URL test wants more than the prefix and never "tel:+".
  EXPECT_FALSE(IsUrlText(u"http://"));
  EXPECT_TRUE(IsUrlText(u"http://a"));
  EXPECT_FALSE(IsUrlText(u"tel:+49"));
  EXPECT_EQ(CleanLinkTarget(u"http://a\r\n.org\n"), u"http://a.org");
}

TEST(LinkDetect, TargetGetsMailtoOnlyForPlainAddresses) {
  EXPECT_EQ(LinkTargetFor(u"a@b.org"), u"mailto:a@b.org");
  // The existing prefix keeps "mailto:" from being added twice.
  EXPECT_EQ(LinkTargetFor(u"mailto:a@b.org"), u"mailto:a@b.org");
  EXPECT_EQ(LinkTargetFor(u"_"), u"_");
  EXPECT_EQ(LinkTargetFor(u"_a@b.org"), u"_a@b.org");
}

TEST(LinkDetect, WordBeforeCaret) {
  struct Case {
    std::u16string Text;
    bool Link;
    std::u16string Word;
    bool DroppedLast;
  } cases[] = {
      {u"mail me@home now", false, u"", false},  // caret after "me@home"
      {u"see (www.example.org)", true, u"www.example.org", true},
      {u"go https://x.org", true, u"https://x.org", false},
      {u"to a@b.org,", true, u"a@b.org", true},
      {u"plain words", false, u"words", false},
  };
  // Paired with cases by index, so a new case needs its caret here too. Each caret is at the end
  // of a word: in the first case 12 is just after "me@home", which fails for want of a dot.
  const int carets[] = {12, 21, 16, 11, 11};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    TLinkWord w;
    EXPECT_EQ(FindLinkWord(cases[i].Text, carets[i], w), cases[i].Link) << i;
    // An empty Word in the table means that the found word is not compared.
    if (!cases[i].Word.empty()) {
      EXPECT_EQ(w.Word, cases[i].Word) << i;
    }
    EXPECT_EQ(w.DroppedLast, cases[i].DroppedLast) << i;
  }
  // Not past the run's second character: nothing is detected.
  TLinkWord w;
  EXPECT_FALSE(FindLinkWord(u"ab", 2, w));
}
