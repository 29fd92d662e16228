/*
 * Drives a TAddressSuggester against a made-up book, with the scan thread and window messages
 * working between them. Typing is imitated by splitting the text, taking an automatic step and
 * starting the scan it asks for; the scan's batches and its end come back through a message target
 * into the same suggester. Those messages are handled while a test waits, so a scan's full results
 * are there to check only after the wait for its end. The last tests need no scan and check the
 * field texts and the account history directly.
 */
#include "composer/address_search.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// A book of 1,000 entries; it records each scan's scope.
class TFakeBook : public IAddressBookScanner {
public:
  TFakeBook() {
    for (int i = 0; i < 1000; ++i) {
      const std::string s = "Person " + std::to_string(i) + " <p" + std::to_string(i) + "@example.org>";
      Entries.emplace_back(s.begin(), s.end());
    }
    // These three hold "an" but no "pe", while the 997 remaining entries hold "pe" but no "an".
    // The expected counts of the tests rest on this split, so a new name must not contain the
    // other pair of letters.
    Entries[7] = u"Anna Berg <anna@example.org>";
    Entries[500] = u"Annika Lund <annika@example.org>";
    Entries[900] = u"Dan Anders <dan@example.org>";
  }
  void ScanAddressPart(const std::u16string &Text, bool DefaultOnly,
                       const std::function<bool(const std::u16string &)> &Report) override {
    {
      // The scan runs on its own thread while the test owns the book, hence the lock around the
      // record of scopes.
      std::lock_guard<std::mutex> g(M);
      Scopes.push_back(DefaultOnly);
    }
    std::u16string up;
    for (char16_t c : Text) up += (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    for (const std::u16string &e : Entries) {
      std::u16string eu;
      for (char16_t c : e) eu += (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
      // Report is asked only for a matching entry, so a stop request takes effect at the next
      // match, not at the next entry.
      if (eu.find(up) != std::u16string::npos && !Report(e)) return;
    }
  }
  std::vector<std::u16string> Entries;
  std::mutex M;
  std::vector<bool> Scopes;
};

// The main-thread side of a search: it owns the book, the suggester and the clock that a running
// scan uses, and feeds each posted message back into the suggester.
struct AddressSearchTest : ::testing::Test {
  void SetUp() override {
    Target = AllocateMessageTarget([this](TWindowMessage &Msg) -> LRESULT {
      if (Msg.Msg == kMsgAddrSearchBatch) {
        if (auto *b = dynamic_cast<TWAGSearchBatch *>(Msg.Object.get())) {
          ++Batches;
          // NotifySearch answers just the entries that were new to the candidates, so Added can be
          // shorter than the batches put together.
          for (auto &e : S.NotifySearch(*b)) Added.push_back(e);
        }
      } else if (Msg.Msg == kMsgAddrSearchDone) {
        if (auto *e = dynamic_cast<TWAGSearchEnd *>(Msg.Object.get())) {
          ++Ends;
          S.NotifySearchFinish(*e);
        }
      }
      return 0;
    });
  }
  void TearDown() override {
    // The scan is stopped before its target goes away, because it posts to Target and uses this
    // fixture's Book and Tick.
    S.EndSearch();
    DeallocateMessageTarget(Target);
  }
  // The clock moves one millisecond per look: a batch every 500 entries.
  std::function<std::uint64_t()> Clock() {
    // The scan thread advances Tick, which is why it is atomic.
    return [this] { return Tick.fetch_add(1); };
  }
  // One change of the field with the caret at the end of Text. The step always goes on to
  // StartBackground, even when it asks for no scan.
  TAddressSuggester::TStep Type(const std::u16string &Text, const TAddressSearchSettings &Set,
                                const std::vector<std::u16string> &History = {}) {
    const int caret = static_cast<int>(Text.size());
    TAddressSuggester::TStep st = S.AutomaticStep(GetSplitText(Text, caret, caret), History, Set);
    S.StartBackground(st, Target, Book, Clock());
    return st;
  }
  // N counts the ends since the test began, not those of the latest search: a test's second scan
  // is awaited with WaitEnds(2). Ends changes only in message handlers, so the wait has to
  // dispatch messages to succeed.
  bool WaitEnds(int N) { return DispatchingWait([&] { return Ends >= N; }, 5000); }

  TFakeBook Book;
  TAddressSuggester S;
  HWND Target = 0;
  std::atomic<std::uint64_t> Tick{0};
  int Batches = 0, Ends = 0;
  std::vector<std::u16string> Added;
};

TEST_F(AddressSearchTest, TheSuggestionSourceDecidesWhetherAndWhereTheBooksAreScanned) {
  const std::pair<int, int> cases[] = {{0, -1}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};  // source, default-only (-1 none)
  for (const auto &[source, defaultOnly] : cases) {
    // A new suggester for each source leaves no earlier candidates that "an" could refine, so the
    // answer depends on the source alone. No scan runs here; the step merely states what it wants.
    TAddressSuggester fresh;
    TAddressSearchSettings set;
    set.AddressSuggestionSource = source;
    const auto st = fresh.AutomaticStep(GetSplitText(u"an", 2, 2), {}, set);
    EXPECT_EQ(st.StartBackground, defaultOnly >= 0) << source;
    if (defaultOnly >= 0) {
      EXPECT_EQ(st.DefaultBookOnly, defaultOnly == 1) << source;
    }
  }
  TAddressSearchSettings set;
  set.AddressSuggestionSource = 1;
  Type(u"an", set);
  ASSERT_TRUE(WaitEnds(1));
  // Scopes can be read without the lock here, since the end message follows the scan.
  ASSERT_EQ(Book.Scopes.size(), 1u);
  EXPECT_TRUE(Book.Scopes[0]);
  // Anna, Annika, Dan Anders.
  EXPECT_EQ(S.Candidates().size(), 3u);
  EXPECT_TRUE(S.Finished());
}

TEST_F(AddressSearchTest, AThirdLetterRefinesTheFinishedCandidatesAndOtherLettersStartAfresh) {
  TAddressSearchSettings set;
  set.AddressSuggestionSource = 2;
  Type(u"an", set);
  ASSERT_TRUE(WaitEnds(1));
  EXPECT_EQ(S.Candidates().size(), 3u);
  const auto refined = Type(u"ann", set);
  // "ann" contains the finished search's "an", so its three candidates are filtered instead of
  // scanning again. "Dan Anders" drops out because a blank separates its "an" from the next "An".
  EXPECT_FALSE(refined.StartBackground);
  EXPECT_EQ(S.BackgroundSearches(), 1);
  EXPECT_EQ(refined.Suggestions,
            (std::vector<std::u16string>{u"Anna Berg <anna@example.org>", u"Annika Lund <annika@example.org>"}));
  // "pe" does not contain "ann": a fresh search.
  const auto fresh = Type(u"pe", set);
  EXPECT_TRUE(fresh.StartBackground);
  EXPECT_EQ(S.BackgroundSearches(), 2);
  ASSERT_TRUE(WaitEnds(2));
  EXPECT_EQ(S.Candidates().size(), 997u);
  // 997 matches at one millisecond each: batches at 500 ms and the rest at the end.
  EXPECT_GE(Batches, 3);
}

// Large books: the first 50 entries reach the list before the scan ends,
// and an entry already listed (in any case, from any batch) is not added again.
TEST_F(AddressSearchTest, TheFirstFiftyEntriesArriveAtOnceAndEntriesAreListedOnceIgnoringCase) {
  // Differs from entry 7 only in case. Both fall into one small batch of the later "an" search,
  // which tests duplicates within a batch.
  Book.Entries[1] = u"ANNA BERG <ANNA@EXAMPLE.ORG>";
  // Repeats entry 3 in another case. Entry 3 is among the first 50 matches and this one comes near
  // the end, so the duplicate has to be recognised across two batches.
  Book.Entries[998] = u"person 3 <P3@example.org>";
  TAddressSearchSettings set;
  set.AddressSuggestionSource = 2;
  std::vector<std::size_t> sizes;
  // A separate target records the batch sizes, but still raises Ends so that WaitEnds works. Its
  // handler refers to locals of this test and is therefore removed as soon as the scan has ended.
  const HWND counter = AllocateMessageTarget([&](TWindowMessage &Msg) -> LRESULT {
    if (Msg.Msg == kMsgAddrSearchBatch) {
      if (auto *b = dynamic_cast<TWAGSearchBatch *>(Msg.Object.get())) {
        sizes.push_back(b->Entries.size());
        S.NotifySearch(*b);
      }
    } else if (Msg.Msg == kMsgAddrSearchDone) {
      if (auto *e = dynamic_cast<TWAGSearchEnd *>(Msg.Object.get())) {
        ++Ends;
        S.NotifySearchFinish(*e);
      }
    }
    return 0;
  });
  // A clock that never moves: only the first batch and the end post.
  const auto st = S.AutomaticStep(GetSplitText(u"pe", 2, 2), {}, set);
  S.StartBackground(st, counter, Book, [] { return std::uint64_t(0); });
  ASSERT_TRUE(WaitEnds(1));
  DeallocateMessageTarget(counter);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], 50u);
  // 996 persons reported, "person 3" twice.
  EXPECT_EQ(sizes[0] + sizes[1], 996u);
  EXPECT_EQ(S.Candidates().size(), 995u);
  Type(u"an", set);
  ASSERT_TRUE(WaitEnds(2));
  // Anna Berg twice in other cases, Annika, Dan Anders.
  EXPECT_EQ(S.Candidates().size(), 3u);
}

TEST_F(AddressSearchTest, TheEndOfAReplacedSearchNeitherEndsTheNewOneNorDropsItsResults) {
  TAddressSearchSettings set;
  set.AddressSuggestionSource = 2;
  // A serial that the suggester's own search does not have, standing for messages still queued
  // from a search that was replaced.
  auto old = std::make_shared<TWAGSearchData>(999, u"xx");
  Type(u"an", set);
  TWAGSearchBatch foreign;
  foreign.Data = old;
  foreign.Entries = {u"stale@example.org"};
  EXPECT_TRUE(S.NotifySearch(foreign).empty());
  TWAGSearchEnd end;
  end.Data = old;
  S.NotifySearchFinish(end);
  // The real scan may already be through, but its end waits in the queue until WaitEnds dispatches
  // it. Finished could therefore be true here only through the foreign end.
  EXPECT_FALSE(S.Finished());
  ASSERT_TRUE(WaitEnds(1));
  EXPECT_TRUE(S.Finished());
  EXPECT_EQ(S.Candidates().size(), 3u);
}

TEST_F(AddressSearchTest, HistoryEntriesGiveTheirMatchingAddressOrThemselvesWhole) {
  const std::vector<std::u16string> history = {u"Ann Lee <ann@x.org>, Bob Ray <bob@x.org>", u"anton@y.org",
                                                u"ANTON@y.org", u"carl@z.org"};
  EXPECT_EQ(HistoryCandidates(history, u"an"),
            (std::vector<std::u16string>{u"Ann Lee <ann@x.org>", u"anton@y.org"}));
  TAddressSearchSettings set;
  set.AddressSuggestionSource = 0;
  const auto st = Type(u"bo", set, history);
  EXPECT_FALSE(st.StartBackground);
  EXPECT_EQ(st.Suggestions, (std::vector<std::u16string>{u"Bob Ray <bob@x.org>"}));
  // With the history as the only source nothing is pending, so the list is finished at once
  // without an end message.
  EXPECT_TRUE(S.Finished());
}

TEST_F(AddressSearchTest, FewerThanTwoLettersDoNotSearch) {
  TAddressSearchSettings set;
  // The default source includes all books, so it is the single letter alone that prevents the
  // scan.
  const auto st = Type(u"a", set);
  EXPECT_FALSE(st.ShowList);
  EXPECT_FALSE(st.StartBackground);
}

TEST(AddressSplit, TheSecondItemIsSplitAtTheCaret) {
  struct TCase {
    std::u16string Text;
    int Caret;
    std::u16string Before, Typed, After;
  };
  // Commas and semicolons separate items, except inside quotes or parentheses. Before keeps the
  // separator with its blank, and After begins at the separator, so the three pieces joined give
  // the text again: 9 + 2 characters in the first case.
  const TCase cases[] = {
      {u"a@x.org, an", 11, u"a@x.org, ", u"an", u""},
      {u"a@x.org, an, c@y.org", 11, u"a@x.org, ", u"an", u", c@y.org"},
      {u"\"Lee, Ann\" <a@x.org>; bo", 24, u"\"Lee, Ann\" <a@x.org>; ", u"bo", u""},
      {u"x (a, b) y, zz", 14, u"x (a, b) y, ", u"zz", u""},
      {u"an", 2, u"", u"an", u""},
  };
  for (const TCase &c : cases) {
    const TAddressSplit s = GetSplitText(c.Text, c.Caret, c.Caret);
    EXPECT_EQ(s.Before, c.Before);
    EXPECT_EQ(s.Typed, c.Typed);
    EXPECT_EQ(s.After, c.After);
  }
  const TAddressSplit s = GetSplitText(u"a@x.org, an", 11, 11);
  EXPECT_EQ(ReplaceCurrentItem(s, u"Anna Berg <anna@example.org>"), u"a@x.org, Anna Berg <anna@example.org>");
}

TEST(AddressSplit, EnterOpensThePickerOnlyInAnEmptyOrWhollySelectedField) {
  EXPECT_TRUE(CheckReturn(u"", 0, 0));
  EXPECT_TRUE(CheckReturn(u"  ", 1, 1));
  // The selection covers the 7 characters of the trimmed text; the trailing blank need not be
  // selected.
  EXPECT_TRUE(CheckReturn(u"a@x.org ", 0, 7));
  EXPECT_FALSE(CheckReturn(u"a@x.org", 7, 7));
  EXPECT_FALSE(CheckReturn(u"a@x.org", 0, 3));
}

TEST(AddressSplit, ATwoLineValueIsStoredWithACommaBetween) {
  bool changed = false;
  EXPECT_EQ(StoredAddressText(u"a@x.org\r\nb@y.org", changed), u"a@x.org, b@y.org");
  EXPECT_TRUE(changed);
  // The variable still holds true from the first call, so this also checks that the function
  // resets it.
  EXPECT_EQ(StoredAddressText(u"a@x.org", changed), u"a@x.org");
  EXPECT_FALSE(changed);
}

TEST(AddressSplit, TheFromHistoryListsTheCurrentAccountFirstAndNeverTheCommonOne) {
  int a = 0, b = 0, common = 0;
  const std::vector<TAccountAddress> all = {{&a, u"A <a@x.org>"}, {&common, u"C <c@x.org>", true}, {&b, u"B <b@x.org>"}};
  // The list has A first, but the current account B moves to the front; C is left out by its
  // Common flag.
  EXPECT_EQ(AccountAddressHistory(&b, all), (std::vector<std::u16string>{u"B <b@x.org>", u"A <a@x.org>"}));
}

}  // namespace
