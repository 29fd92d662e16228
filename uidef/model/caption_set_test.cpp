#include "uidef/model/caption_set.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::u16string> Rethink(std::vector<std::u16string> Captions, std::u16string_view Prohibited = u"",
                                    bool Duplicates = false) {
  TCaptionSet set;
  set.SetProhibitedHotkeys(Prohibited);
  set.AllowDuplicateHotkeys = Duplicates;
  for (const auto &c : Captions) set.AddCaption(c);
  set.RethinkHotkeys();
  return set.Captions;
}

TEST(CaptionSet, LettersAreChosenByMarkCapitalWordStartAndRest) {
  struct Case {
    std::vector<std::u16string> In, Out;
  } cases[] = {
      {{u"&Open", u"&Options"}, {u"&Open", u"O&ptions"}},
      {{u"Save && Exit"}, {u"&Save && Exit"}},
      {{u"...", u"--"}, {u"...", u"--"}},
      {{u"Café"}, {u"&Café"}},
      {{u"x&&yes"}, {u"x&&&yes"}},  // a letter after a literal "&&" counts as marked
      {{u"new", u"next", u"nest"}, {u"&new", u"n&ext", u"ne&st"}},
      {{u"Open", u"Open"}, {u"&Open", u"O&pen"}},
      {{u"a", u"a"}, {u"&a", u"a"}},  // no second letter: none without duplicates
      {{}, {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Rethink(c.In), c.Out);
  EXPECT_EQ(Rethink({u"a", u"a"}, u"", true), (std::vector<std::u16string>{u"&a", u"&a"}));
}

TEST(CaptionSet, ProhibitedAndAccentedLettersAreNeverChosen) {
  const std::u16string inline_ = Rethink({u"Inline"}, u"ilI")[0];
  EXPECT_TRUE(inline_ == u"I&nline" || inline_ == u"Inlin&e") << std::string(inline_.begin(), inline_.end());
  // Taking C, A and F, the last caption has only é left: none.
  EXPECT_EQ(Rethink({u"C", u"A", u"F", u"Café"}), (std::vector<std::u16string>{u"&C", u"&A", u"&F", u"Café"}));
  // Cyrillic letters have case; Hebrew letters count as capitals.
  EXPECT_EQ(Rethink({u"файл"}), (std::vector<std::u16string>{u"&файл"}));
  EXPECT_EQ(Rethink({u"קובץ"}), (std::vector<std::u16string>{u"&קובץ"}));
}

TEST(CaptionSet, TheSearchStopsAtItsTimeLimitWithEveryCaptionGivenALetter) {
  std::uint64_t now = 0;
  TCaptionSet set([&] { return now++; });  // a millisecond passes at every look
  set.MaxThinkTime = 100;
  set.AllowDuplicateHotkeys = true;
  set.SetProhibitedHotkeys(u"ilI");
  // 30 captions over four letters: no assignment gives each its own.
  for (int i = 0; i < 30; ++i) set.AddCaption(i % 2 ? u"abcd" : u"dcba");
  set.RethinkHotkeys();
  EXPECT_LE(now, 110u) << "stopped at the limit";
  for (const auto &c : set.Captions) EXPECT_NE(c.find(u'&'), std::u16string::npos);
  TCaptionSet steps([&] { return 0; });
  steps.MaxThinkSteps = 50;
  for (int i = 0; i < 30; ++i) steps.AddCaption(u"abcd");
  steps.RethinkHotkeys();
  EXPECT_EQ(steps.Captions[0], u"&abcd");
  EXPECT_EQ(steps.Captions[3], u"abc&d");
  EXPECT_EQ(steps.Captions[4], u"abcd");
}

}  // namespace
