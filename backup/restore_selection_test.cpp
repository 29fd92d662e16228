// The restore's choice of accounts and folders: the accounts an archive
// names, the map that leaves the unchosen ones out, and the folders read
// from a real archive.

#include "backup/restore_selection.h"

#include <gtest/gtest.h>

#include "foundation/string_container.h"
#include "foundation/text_utils.h"

namespace {

TEST(RestoreSelection, AnArchivesAccountsAreListedOnceInArchiveOrderAndTheUnchosenOnesAreLeftOut) {
  TStringContainer header;
  header.SetItem(5100, "Work");
  header.SetItem(5101, "Home");
  header.SetItem(5102, "work");  // the same account again, in another case
  header.SetItem(5104, "After a gap");
  std::vector<std::u16string> names = ArchiveAccountNames(header);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Work", u"Home"}));

  // A second archive adds only the account the first one lacks.
  MergeAccountNames(names, {u"HOME", u"Club"});
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Work", u"Home", u"Club"}));

  // The chosen account maps to the installed one, the others to none.
  TUser *installed = reinterpret_cast<TUser *>(&header);
  const auto map = RestoreAccountMap(names, {u"home"}, [&](const std::u16string &N) {
    return CompareTextW(N, u"home") == 0 ? installed : nullptr;
  });
  ASSERT_EQ(map.size(), 3u);
  for (std::size_t i = 0; i < map.size(); ++i) {
    EXPECT_EQ(map[i]->Name, names[i]);
    EXPECT_EQ(map[i]->U, i == 1 ? installed : nullptr) << i;
  }
}

TEST(RestoreSelection, MoreThanTwoAccountsAreSortedByNameAndTwoKeepTheArchiveOrder) {
  std::vector<std::u16string> two{u"Work", u"Home"};
  SortArchiveAccounts(two);
  EXPECT_EQ(two, (std::vector<std::u16string>{u"Work", u"Home"}));
  std::vector<std::u16string> three{u"Work", u"club", u"Home"};
  SortArchiveAccounts(three);
  EXPECT_EQ(three, (std::vector<std::u16string>{u"club", u"Home", u"Work"}));
}

TEST(RestoreSelection, MissingAccountsAreMadeAsTheUserAnswers) {
  const std::vector<std::u16string> missing{u"A", u"B", u"C"};
  struct TCase {
    const char *Name;
    bool AnswerAll, NoAccounts, Slave;
    std::vector<TCreateAnswer> Answers;  // the answers given, in turn, with the check box on the last one
    bool Further;
    std::optional<std::vector<std::u16string>> Made;
    int Asked;
  };
  const TCase cases[] = {
      {"answer-all asks nothing", true, false, false, {}, false, missing, 0},
      {"answer-all holds for a slave login", true, false, true, {}, false, missing, 0},
      {"a slave login makes nothing", false, false, true, {}, false, std::vector<std::u16string>{}, 0},
      {"no account at all makes every one", false, true, true, {}, false, missing, 0},
      {"each is asked", false, false, false, {caCreate, caSkip, caCreate}, false,
       std::vector<std::u16string>{u"A", u"C"}, 3},
      {"an answer applied further holds", false, false, false, {caSkip, caCreate}, true,
       std::vector<std::u16string>{u"B", u"C"}, 2},
      {"cancel makes nothing", false, false, false, {caCreate, caCancel}, false, std::nullopt, 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    int asked = 0;
    const auto made = DecideMissingAccounts(missing, c.AnswerAll, c.NoAccounts, c.Slave,
                                            [&](const std::u16string &, bool &Further) {
                                              const TCreateAnswer a = c.Answers.at(static_cast<std::size_t>(asked));
                                              ++asked;
                                              Further = c.Further && asked == static_cast<int>(c.Answers.size());
                                              return a;
                                            });
    EXPECT_EQ(made, c.Made);
    EXPECT_EQ(asked, c.Asked);
  }
}

TEST(RestoreSelection, TheRootAccountsNameOfCodeOneReadsAsTheCommonFoldersAndFilters) {
  EXPECT_EQ(ArchiveAccountCaption(std::u16string(1, u'\x01')), u"Common Folders and Common Filters");
  EXPECT_EQ(ArchiveAccountCaption(u"Work"), u"Work");
}

}  // namespace
