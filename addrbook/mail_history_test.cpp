/*
 * Exercises the address history against store files in a temporary folder: entries are added,
 * merged, parked, purged and read back, and do-not-track lines are parsed, applied and written.
 * The store tests share one fixture; where persistence matters they destroy one history and open
 * another on the same path, because only the second shows what reached the file. Dates come from
 * constants, so a purge removes the same entries on each run. The last part needs no store: it
 * takes the regular expression out of a virtual folder's search text and runs it through PCRE2 to
 * see what it matches.
 */
#include "addrbook/mail_history.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "config/two_writers_test_support.h"
#include "foundation/ansi_strings.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// FILETIME counts 100-nanosecond steps, so a day is 24 * 3600 * 10,000,000 of them.
constexpr TFileTime kDay = 864000000000LL;
// A fixed "now" (some day in 2026 as FILETIME); no test reads the clock.
constexpr TFileTime kNow = 134100000000000000LL;

class MailHistoryTest : public ::testing::Test {
protected:
  // The key has to be set before a test calls Open, since the store is switched to encrypted here.
  // fDir ends in a slash, so file names are appended to it directly.
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  // Each call makes a new history on the same path. A test that wants to see the stored state must
  // destroy the earlier one first.
  std::unique_ptr<TMailHistory> Open() {
    return CreateDCStorage<TMailHistory>(Utf8ToUtf16(fDir) + GetAddrHistoryFileName());
  }
  // Goes through AddObject, so adding an address twice merges it into one entry. A collected
  // address carries no parked mark; it is set on the finished entry, and UpdateItem then hands the
  // change to the store.
  TMailHistoryItem *Add(TMailHistory &H, const std::u16string &Email, TFileTime In, TFileTime Out,
                        bool Parked = false) {
    TCollectedAddress a{Email, u"", In, Out};
    TMailHistoryItem *item = H.AddObject(a);
    if (Parked) {
      item->SetParked(true);
      H.UpdateItem(item);
    }
    return item;
  }
  // Sorted, so that the expected lists can be written alphabetically whatever order GetAddrList
  // answers in.
  static std::vector<std::u16string> Emails(TMailHistory &H) {
    std::vector<std::u16string> out;
    for (auto *item : H.GetAddrList()) out.push_back(item->EMail());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Changes only the file. An open history sees the new lines after LoadDontTrackList, or after
  // ProcessDontTrack has appended to the file and reloaded it.
  void WriteDontTrack(const std::vector<std::u16string> &Lines) {
    TStringList l;
    for (const auto &s : Lines) l.Add(s);
    SaveStringsToStoreFile(Utf8ToUtf16(fDir) + GetAddrDontTrackFileName(), l, 2);
  }
  // Reads the file and not the parsed list, because the markers and the letter case are lost in
  // parsing.
  std::vector<std::u16string> ReadDontTrack() {
    TStringList l;
    EXPECT_TRUE(LoadStringsFromStoreFile(Utf8ToUtf16(fDir) + GetAddrDontTrackFileName(), l));
    std::vector<std::u16string> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
    return out;
  }

  TTempDir fTemp{"mailhistory"};
  std::string fDir;
};

TEST_F(MailHistoryTest, FindItemIgnoresCaseAndLeadingBlanksAndSurvivesReopening) {
  {
    // This history ends with the block, so the look-ups below work on entries read from the file.
    auto h = Open();
    Add(*h, u"Ann.Smith@Example.test", 5 * kDay, 0);
  }
  auto h = Open();
  for (const std::u16string q : {u"ann.smith@example.test", u"  ANN.SMITH@EXAMPLE.TEST", u"Ann.Smith@Example.test "}) {
    SCOPED_TRACE(Utf16ToUtf8(q));
    TMailHistoryItem *item = h->FindItem(q, false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->EMail(), u"Ann.Smith@Example.test");
    EXPECT_EQ(item->WLastReceived(), 5 * kDay);
  }
  // One character short of the stored address: a look-up needs the whole address, not a beginning
  // of it.
  EXPECT_EQ(h->FindItem(u"ann.smith@example.tes", false), nullptr);
  // An auto-created lookup in another case adds no second entry.
  h->FindItem(u" ANN.smith@example.TEST", true);
  EXPECT_EQ(Emails(*h), std::vector<std::u16string>{u"Ann.Smith@Example.test"});
}

// Two programs that start together on a folder without an address history
// both collect addresses: neither takes the file the other is making for a
// damaged one (and moves it aside), so every entry a history stored is in
// the file.
TEST_F(MailHistoryTest, TwoHistoriesStartingTogetherWithoutAFileLoseNoStoredEntry) {
  const std::string folder = fDir + "together";
  std::filesystem::create_directory(folder);
  const std::u16string file = Utf8ToUtf16(folder + "/") + GetAddrHistoryFileName();
  two_writers::RunRounds(
      folder, 200,
      [&](int Child) {
        // Holds the addresses this writer may count as stored. An entry without a stored ID, or
        // one still unwritten, is left out, so a write known to be outstanding is not taken for a
        // lost one.
        std::vector<std::string> acknowledged;
        auto history = CreateDCStorage<TMailHistory>(file);
        for (int i = 0; i < 3; ++i) {
          // The writer's number is part of the address (writer 1 adds p1-0, p1-1 and p1-2), so the
          // writers never share an entry and a merge cannot hide a loss.
          const std::string email = "p" + std::to_string(Child) + "-" + std::to_string(i) + "@example.org";
          TMailHistoryItem *item = Add(*history, Utf8ToUtf16(email), kNow, 0);
          if (item != nullptr && item->StoredID != DCS_NO_ID && !history->IsUnwritten(item))
            acknowledged.push_back(email);
        }
        return acknowledged;
      },
      [&] {
        std::set<std::string> held;
        // A fresh history on the same file: it shows what was written, not what a writer held in
        // memory.
        auto history = CreateDCStorage<TMailHistory>(file);
        for (TMailHistoryItem *item : history->GetAddrList()) held.insert(Utf16ToUtf8(item->EMail()));
        return held;
      });
}

TEST_F(MailHistoryTest, MergingTakesEachDateOnlyFromItsOwnDirection) {
  auto h = Open();
  Add(*h, u"bob@x.test", 10 * kDay, 20 * kDay);
  struct Case {
    const char *what;
    TFileTime in, out;
    TFileTime wantReceived, wantSent;
  };
  // The cases run in order on one entry and build on each other. It starts at received 10, sent
  // 20; the second case lifts received to 30, and the third expects that 30 still in place while
  // sent moves to 40. Reordering them changes the expected values.
  const Case cases[] = {
      {"older dates change nothing", 5 * kDay, 15 * kDay, 10 * kDay, 20 * kDay},
      {"a later incoming date moves only received", 30 * kDay, 0, 30 * kDay, 20 * kDay},
      {"a later outgoing date moves only sent", 0, 40 * kDay, 30 * kDay, 40 * kDay},
      {"no dates change nothing", 0, 0, 30 * kDay, 40 * kDay},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TMailHistoryItem *item = h->AddObject({u"BOB@x.test", u"Bob", c.in, c.out});
    EXPECT_EQ(item->WLastReceived(), c.wantReceived);
    EXPECT_EQ(item->WLastSent(), c.wantSent);
  }
  EXPECT_EQ(h->GetAddrList().size(), 1u);
}

TEST_F(MailHistoryTest, CollectedNamesAreCleaned) {
  struct Case {
    std::u16string name, want;
  };
  // Blanks are trimmed outside and inside the quotes. A single character left after cleaning is no
  // name: "C" in quotes has three characters, loses the quotes, and the remaining C is dropped
  // just like the bare x.
  const Case cases[] = {
      {u"  Carol Jones ", u"Carol Jones"},
      {u"\" Carol Jones \"", u"Carol Jones"},
      {u"\"C\"", u""},
      {u" x ", u""},
      {u"", u""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    TMailHistoryItem item;
    item.AssignCollected({u"c@x.test", c.name, 0, 0});
    EXPECT_EQ(item.Name(), c.want);
  }
}

TEST_F(MailHistoryTest, ParkedEntriesSurviveEveryCleanUp) {
  auto h = Open();
  // A date of 1 is one step after the start of FILETIME, far older than any limit used here, so
  // only the parked mark can keep this entry.
  Add(*h, u"parked@x.test", 1, 1, true);
  Add(*h, u"old@x.test", 1, 1);
  Add(*h, u"match@x.test", kNow, kNow);
  Add(*h, u"parkedmatch@x.test", kNow, kNow, true);

  // RemoveMode -1 falls back to the match mode 1, contains. The mask is found in match@ and
  // parkedmatch@, but only the entry that is not parked goes, hence 1.
  EXPECT_EQ(h->ProcessDontTrack(u"MATCH@", 1, false, -1), 1);
  EXPECT_EQ(Emails(*h), (std::vector<std::u16string>{u"old@x.test", u"parked@x.test", u"parkedmatch@x.test"}));

  // The limit reads: on, 1, months. The empty callback is enough because the backup copy is
  // expected to succeed.
  EXPECT_EQ(h->CleanHistory(false, {true, 1, 2}, kNow, {}), 1);
  EXPECT_EQ(Emails(*h), (std::vector<std::u16string>{u"parked@x.test", u"parkedmatch@x.test"}));

  Add(*h, u"new@x.test", kNow, 0);
  // The entry just added is dated now and the limit is off, so it goes only because a full clean
  // ignores age.
  EXPECT_EQ(h->CleanHistory(true, {}, kNow, {}), 1);
  EXPECT_EQ(Emails(*h), (std::vector<std::u16string>{u"parked@x.test", u"parkedmatch@x.test"}));

  // The comma operator fixes the order: the old history is closed before the file is opened again.
  auto again = (h.reset(), Open());
  EXPECT_EQ(Emails(*again), (std::vector<std::u16string>{u"parked@x.test", u"parkedmatch@x.test"}));
  // The clean-up kept a copy of the file beside it.
  EXPECT_TRUE(std::filesystem::exists(fDir + "AddrHistory.~EDB"));
}

TEST_F(MailHistoryTest, PurgingByOneMonthKeepsYoungEntriesAndStopsAtTheLimit) {
  auto h = Open();
  // Received 30 days ago, sent 32 days ago: one date is young enough.
  Add(*h, u"young@x.test", kNow - 30 * kDay, kNow - 32 * kDay);
  // These three are past the 31 days by each date they have, whether it is received, sent or both.
  // The entry below without any date is not treated as old.
  Add(*h, u"old1@x.test", kNow - 40 * kDay, 0);
  Add(*h, u"old2@x.test", 0, kNow - 50 * kDay);
  Add(*h, u"old3@x.test", kNow - 32 * kDay, kNow - 32 * kDay);
  Add(*h, u"nodate@x.test", 0, 0);
  // One month: the limit value 1 is also the count the removal stops at,
  // which two kept entries stay above.
  EXPECT_EQ(h->CleanHistory(false, {true, 1, 2}, kNow, {}), 3);
  EXPECT_EQ(Emails(*h), (std::vector<std::u16string>{u"nodate@x.test", u"young@x.test"}));

  // The order matters: close the history, delete its file, then open, so that the second half
  // starts empty.
  auto h2 = (h.reset(), std::filesystem::remove(fDir + "AddrHistory.EDB"), Open());
  for (const std::u16string e : {u"a@x.test", u"b@x.test", u"c@x.test", u"d@x.test"})
    Add(*h2, e, kNow - 100 * kDay, 0);
  // All four are old, but removal stops once no more than 3 remain.
  TMailHistoryLimit limit{true, 3, 0};
  EXPECT_EQ(h2->CleanHistory(false, limit, kNow, {}), 1);
  EXPECT_EQ(h2->GetAddrList().size(), 3u);
}

TEST_F(MailHistoryTest, PurgingByEntriesSkipsParkedOnes) {
  auto h = Open();
  Add(*h, u"p1@x.test", 1, 0, true);
  Add(*h, u"a@x.test", 1, 0);
  Add(*h, u"p2@x.test", 1, 0, true);
  Add(*h, u"b@x.test", 1, 0);
  Add(*h, u"c@x.test", 1, 0);
  // Unit 3 counts entries, and parked ones count towards the limit without being removable. Five
  // entries with a limit of 2 need three removals, which takes a, b and c and leaves just the
  // parked pair.
  EXPECT_EQ(h->CleanHistory(false, {true, 2, 3}, kNow, {}), 3);
  EXPECT_EQ(Emails(*h), (std::vector<std::u16string>{u"p1@x.test", u"p2@x.test"}));
}

TEST_F(MailHistoryTest, ABackupThatCannotBeMadeAsksBeforeRemoving) {
  auto h = Open();
  Add(*h, u"a@x.test", 1, 0);
  // A folder where the copy must go makes the copy fail.
  std::filesystem::create_directory(fDir + "AddrHistory.~EDB");
  std::u16string asked;
  // Answering false stops the clean-up before anything is removed, so the result is 0 and the
  // entry is still there afterwards.
  EXPECT_EQ(h->CleanHistory(true, {}, kNow, [&](const std::u16string &B) {
    asked = B;
    return false;
  }), 0);
  EXPECT_EQ(asked, Utf8ToUtf16(fDir) + u"AddrHistory.~EDB");
  EXPECT_EQ(Emails(*h), std::vector<std::u16string>{u"a@x.test"});
  // Answering true goes on without a copy, and the same entry is now removed.
  EXPECT_EQ(h->CleanHistory(true, {}, kNow, [](const std::u16string &) { return true; }), 1);
  EXPECT_TRUE(Emails(*h).empty());
}

TEST_F(MailHistoryTest, DontTrackFileParsesIntoTheSixFilters) {
  // Ten lines give eight patterns: the blank line and the lone ">" have no pattern left and are
  // dropped. In the last line the blanks around the marker and the pattern are trimmed.
  WriteDontTrack({u"plain@x.test", u"**star@x.test", u"*spam", u">news", u"<@lists.test", u"=boss@lists.test",
                  u"+friend", u"  ", u">", u"  <  @blanks.test  "});
  auto h = Open();
  h->LoadDontTrackList();
  // Filters are told apart by their address in this list, so the indexes below depend on its
  // order.
  const auto &f = MHTrackFilters();
  const std::vector<TDontTrackLine> &l = h->DontTrackList();
  ASSERT_EQ(l.size(), 8u);
  const std::pair<std::u16string, const TMHTrackFilterBase *> want[] = {
      {u"PLAIN@X.TEST", f[0]}, {u"*STAR@X.TEST", f[0]}, {u"SPAM", f[1]},         {u"NEWS", f[2]},
      {u"@LISTS.TEST", f[3]},  {u"BOSS@LISTS.TEST", f[4]}, {u"FRIEND", f[5]}, {u"@BLANKS.TEST", f[3]},
  };
  for (std::size_t i = 0; i < l.size(); ++i) {
    EXPECT_EQ(l[i].Pattern, want[i].first) << i;
    EXPECT_EQ(l[i].Filter, want[i].second) << i;
  }
  struct Case {
    std::u16string address;
    TMHTrackFilterResult want;
  };
  const Case cases[] = {
      {u"plain@x.test", hfrStop},          {u"xplain@x.test", hfrNeutral},  {u"*star@x.test", hfrStop},
      {u"star@x.test", hfrNeutral},        {u"nospam@y.test", hfrStop},     {u"newsletter@y.test", hfrStop},
      {u"the-news@y.test", hfrNeutral},    {u"any@lists.test", hfrStop},    {u"BOSS@lists.test", hfrTrack},
      {u"a@lists.test.org", hfrNeutral},   {u"myfriend@y.test", hfrTrack},  {u"other@y.test", hfrNeutral},
      {u"who@blanks.test", hfrStop},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.address));
    EXPECT_EQ(DontTrackDecision(l, c.address), c.want);
  }
}

TEST_F(MailHistoryTest, ProcessDontTrackRemovesMatchesAndAppendsTheLine) {
  struct Case {
    int mode;
    std::u16string mask, line;
    std::vector<std::u16string> kept;
  };
  const Case cases[] = {
      {0, u"A@SPAM.TEST", u"A@SPAM.TEST", {u"a@spam.test.org", u"b@spam.test", u"keep@x.test", u"p@spam.test", u"spam@x.test"}},
      {1, u"spam", u"*spam", {u"keep@x.test", u"p@spam.test"}},
      {2, u"a@", u">a@", {u"b@spam.test", u"keep@x.test", u"p@spam.test", u"spam@x.test"}},
      {3, u"@spam.test", u"<@spam.test", {u"a@spam.test.org", u"keep@x.test", u"p@spam.test", u"spam@x.test"}},
      {0, u"*odd", u"**odd", {u"a@spam.test", u"a@spam.test.org", u"b@spam.test", u"keep@x.test", u"p@spam.test", u"spam@x.test"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.line));
    // Removes the entries of the previous case, whose history ended with its loop pass. On the
    // first pass there is no file, which remove accepts.
    std::filesystem::remove(fDir + "AddrHistory.EDB");
    WriteDontTrack({u"first@x.test"});
    auto h = Open();
    for (const std::u16string e :
         {u"a@spam.test", u"b@spam.test", u"a@spam.test.org", u"spam@x.test", u"keep@x.test"})
      Add(*h, e, 1, 0);
    Add(*h, u"p@spam.test", 1, 0, true);
    h->ProcessDontTrack(c.mask, c.mode, true, -1);
    EXPECT_EQ(Emails(*h), c.kept);
    EXPECT_EQ(ReadDontTrack(), (std::vector<std::u16string>{u"first@x.test", c.line}));
    // The list was not loaded by the test, so two lines here show that ProcessDontTrack reloaded
    // it.
    ASSERT_EQ(h->DontTrackList().size(), 2u);
  }
}

TEST_F(MailHistoryTest, AnExactPatternBeginningWithAnAsteriskReadsBackExact) {
  auto h = Open();
  h->ProcessDontTrack(u"*Odd@x.test", 0, true, -1);
  EXPECT_EQ(ReadDontTrack(), std::vector<std::u16string>{u"**Odd@x.test"});
  ASSERT_EQ(h->DontTrackList().size(), 1u);
  EXPECT_EQ(h->DontTrackList()[0].Pattern, u"*ODD@X.TEST");
  EXPECT_EQ(h->DontTrackList()[0].Filter, MHTrackFilters()[0]);
  EXPECT_EQ(DontTrackDecision(h->DontTrackList(), u"*odd@x.test"), hfrStop);
  EXPECT_EQ(DontTrackDecision(h->DontTrackList(), u"yodd@x.test"), hfrNeutral);
}

TEST_F(MailHistoryTest, AddressTextAddsEachAddressOnceWithItsName) {
  {
    auto h = Open();
    TMailHistoryItem *named = Add(*h, u"kept@x.test", 0, 0);
    named->SetName(u"Kept Name");
    h->UpdateItem(named);
    const auto added = AddAddressTextToHistory(
        *h, u"\"Dee, Dora\" <dora@x.test>, bare@x.test; Kept Other <KEPT@x.test>, not-an-address, "
            u"Eve <eve@x.test>, \"EVE AGAIN\" <Eve@X.test>");
    // The answer has one element per address in the text, not per entry: Eve occurs twice and
    // counts twice, while not-an-address adds nothing. The store ends up with four entries.
    ASSERT_EQ(added.size(), 5u);
  }
  auto h = Open();
  struct Case {
    std::u16string email, name;
  };
  const Case cases[] = {
      {u"dora@x.test", u"Dee, Dora"}, {u"bare@x.test", u""}, {u"kept@x.test", u"Kept Name"}, {u"eve@x.test", u"Eve"},
  };
  EXPECT_EQ(h->GetAddrList().size(), std::size(cases));
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.email));
    TMailHistoryItem *item = h->FindItem(c.email, false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name(), c.name);
  }
}

TEST_F(MailHistoryTest, CollectionFollowsTheDoNotTrackListAndTheOption) {
  WriteDontTrack({u"<@stop.test", u"=boss@stop.test", u"+vip"});
  auto h = Open();
  h->LoadDontTrackList();
  struct Case {
    std::u16string address;
    bool incoming, on, want;
  };
  const Case cases[] = {
      {u"ann@x.test", true, true, true},        {u"bob@x.test", true, false, false},
      {u"any@stop.test", true, true, false},    {u"Boss@Stop.test", true, false, true},
      {u"vip.cy@x.test", false, false, true},   {u"dan@x.test", false, true, true},
      {u"not an address", true, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.address));
    EXPECT_EQ(CollectAddress(*h, u"N", c.address, 7 * kDay, c.incoming, c.on), c.want);
    TMailHistoryItem *item = h->FindItem(c.address, false);
    ASSERT_EQ(item != nullptr, c.want);
    // A refused address has no entry whose dates could be checked.
    if (!item) continue;
    EXPECT_EQ(item->WLastReceived(), c.incoming ? 7 * kDay : 0);
    EXPECT_EQ(item->WLastSent(), c.incoming ? 0 : 7 * kDay);
  }
}

// The virtual folder's pattern: the second line of the search text holds
// "\b" (written /5Cb) around the escaped address.
std::string PatternOf(const std::u16string &SearchText) {
  std::string t = Utf16ToUtf8(SearchText);
  const std::size_t a = t.find("`/5Cb");
  const std::size_t b = t.find("\r\n", a);
  // Starts after the backtick and ends before the line break, so the pattern keeps its "/5Cb" at
  // both ends.
  std::string p = t.substr(a + 1, b - a - 1);
  // Turns each /5C back into the backslash it stands for. The replacement holds no /5C, so the
  // loop comes to an end.
  for (std::size_t i; (i = p.find("/5C")) != std::string::npos;) p.replace(i, 3, "\\");
  return p;
}

bool Matches(const std::string &Pattern, const std::string &Text) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.c_str()), Pattern.size(),
                                 PCRE2_CASELESS | PCRE2_UTF, &err, &off, nullptr);
  EXPECT_NE(re, nullptr) << Pattern;
  if (re == nullptr) return false;
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(re, nullptr);
  const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(Text.c_str()), Text.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  pcre2_code_free(re);
  // pcre2_match answers a negative number for no match and for errors. The search is not anchored,
  // so the pattern may match anywhere in the text.
  return rc >= 0;
}

TEST(MailHistoryPattern, AddressWithMetacharactersMatchesLiterally) {
  const std::u16string text = AddressVFolderSearchText(u"a(b)?c@x.test");
  EXPECT_TRUE(text.starts_with(u"{\r\n `0`2`/5Cb")) << Utf16ToUtf8(text);
  EXPECT_TRUE(text.ends_with(u"/5Cb\r\n}")) << Utf16ToUtf8(text);
  const std::string p = PatternOf(text);
  struct Case {
    const char *text;
    bool want;
  };
  // Read as a pattern, "(b)?" would be an optional group and accept ac@ and abc@, and the dot
  // would accept the x in "xxtest". All of these must fail once the address is escaped.
  const Case cases[] = {
      {"From: a(b)?c@x.test", true}, {"to A(B)?C@X.TEST, other", true}, {"ac@x.test", false},
      {"abc@x.test", false},         {"ab@x.test", false},              {"a(b)?c@xxtest", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Matches(p, c.text), c.want);
  }
  for (const std::u16string odd : {u"x|y@z.test", u"q{2}$@z.test", u"a^b+c*d.[e]\\f(@z.test"}) {
    SCOPED_TRACE(Utf16ToUtf8(odd));
    const std::string po = PatternOf(AddressVFolderSearchText(odd));
    // The angle brackets are not word characters, so "\b" finds a boundary at each end of the
    // address.
    EXPECT_TRUE(Matches(po, "<" + Utf16ToUtf8(odd) + ">"));
    EXPECT_FALSE(Matches(po, "y@z.test"));
  }
}

}  // namespace
