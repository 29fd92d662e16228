/*
 * Tests the hunspell speller against the English dictionary installed on the machine, and the
 * splitting of language lists.
 */
#include "templates/ui/tpl_spelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

bool HaveEnglish(ITplSpeller &S) {
  const auto L = S.Languages();
  return std::find(L.begin(), L.end(), u"en_US") != L.end();
}

}  // namespace

TEST(TplSpelling, HunspellChecksAndSuggests) {
  THunspellSpeller S;
  // Without the dictionary the test is skipped, but with CI set to "true" it fails, so a build
  // machine cannot pass without having checked anything.
  if (!HaveEnglish(S)) {
    const char *ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "hunspell-en-us is not installed";
    GTEST_SKIP() << "hunspell-en-us is not installed";
  }
  const std::vector<std::u16string> En = {u"en_US"};
  // Right is also true where no verdict is possible: no dictionary, a path as language, or 101
  // letters. The misspelt "tset" makes the path row telling, since an opened English dictionary
  // would reject it.
  struct Case {
    const char *Label;
    std::u16string Word;
    std::vector<std::u16string> Langs;
    bool Right;
  } cases[] = {
      {"a word", u"spelling", En, true},
      {"a misspelt word", u"tset", En, false},
      {"an apostrophe inside", u"doesn't", En, true},
      {"no dictionary for the language: nothing to say", u"tset", {u"xx_XX"}, true},
      {"a language that names a path is not opened", u"tset", {u"../hunspell/en_US"}, true},
      {"one of two languages knows it", u"spelling", {u"xx_XX", u"en_US"}, true},
      {"too long to be a word", std::u16string(kMaxSpellWordLength + 1, u'q'), En, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(S.Check(c.Word, c.Langs), c.Right);
  }
  const auto Sug = S.Suggest(u"tset", En, 3);
  EXPECT_LE(Sug.size(), 3u);
  EXPECT_NE(std::find(Sug.begin(), Sug.end(), u"test"), Sug.end());
  // Without a dictionary there are no suggestions, although Check accepts the word.
  EXPECT_TRUE(S.Suggest(u"tset", {u"xx_XX"}, 16).empty());
  EXPECT_EQ(SplitSpellLanguages(u" en_US ,, de_DE "), (std::vector<std::u16string>{u"en_US", u"de_DE"}));
}
