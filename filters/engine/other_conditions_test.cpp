/*
 * Drives the non-text message conditions with a source whose values are set by hand, then checks
 * the local verdict, the stored text form and the IMAP search key where a condition has one.
 * Conditions that depend on the present moment run under a fixture that pins the UTC clock. The
 * condition hooks and the root account are process-wide state, so a test that replaces them has to
 * put them back before it ends. The last test goes through the condition classes by id and checks
 * that their text survives being read back.
 */
#include "filters/engine/other_conditions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/date_time.h"
#include "model/account.h"
#include "model/folder.h"
#include "platform/utf.h"

namespace {

// A source whose record values are set by the test.
class TValueSource : public TMemContentMsgSource {
public:
  std::int64_t Size() override { return fSize; }
  int Age() override { return fAge; }
  TDateTime ReceivedTime() override { return fReceived; }
  TDateTime CreationTime() override { return fCreated; }
  std::uint32_t Colour() override { return fColour; }
  TMsgFilterPriority Priority() override { return fPriority; }
  // fFlags is a bit set indexed by the flag's ordinal, so 1u << fmfRead marks a message that has
  // the read flag and no other.
  bool TestFlag(TFilterMsgFlag AFlag) override { return (fFlags >> AFlag) & 1u; }
  // Gives the preset answer and a fixed name, and records the arguments, so that a test can see
  // which lists a condition handed over.
  bool MatchAddresses(TMsgAddressMatch AMatch, const std::u16string &AGroupList,
                      const std::vector<std::u16string> &ABookList, std::u16string &Res) override {
    LastMatch = AMatch;
    LastGroups = AGroupList;
    LastBooks = ABookList;
    Res = u"Ann Lee";
    return Known;
  }

  std::int64_t fSize = 0;
  int fAge = 0;
  TDateTime fReceived = 0, fCreated = 0;
  std::uint32_t fColour = 0;
  TMsgFilterPriority fPriority = mfpNormal;
  std::uint32_t fFlags = 0;
  bool Known = false;
  TMsgAddressMatch LastMatch = mamSender;
  std::u16string LastGroups;
  std::vector<std::u16string> LastBooks;
};

// Drops both output arguments; an empty result means that the condition has no server form.
std::string Imap(TBasicMsgFilter &F) {
  bool m = false;
  std::vector<std::string> p;
  return F.GetIMAPText(m, p);
}

// Whole days plus a fraction for the time of day, so 18:00 adds 0.75. An impossible date fails the
// test but does not stop it.
TDateTime Day(int Y, int M, int D, int H = 0, int Min = 0) {
  TDateTime d = 0, t = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, D, d));
  EXPECT_TRUE(TryEncodeTime(H, Min, 0, 0, t));
  return d + t;
}

// 15 January 2026, 12:00 UTC.
TFileTime FixedNow() { return UnixTimeToFileTime(1768478400); }

// Pins today to 15 January 2026 whatever the day of the run. Noon UTC is still that day in local
// time for offsets from UTC-12 up to just below UTC+12. TearDown also restores the default hooks.
class ClockFixture : public ::testing::Test {
protected:
  void SetUp() override { SetUtcClock(&FixedNow); }
  void TearDown() override {
    SetUtcClock(nullptr);
    FilterConditionHooks() = TFilterConditionHooks();
  }
};

}  // namespace

// Larger and smaller compare bytes strictly: 10 KB is 10240 bytes, and a message of exactly that
// size is neither. One byte more is larger, one byte less is smaller.
TEST(OtherConditions, SizeComparisonsAndTheirEdges) {
  struct Case {
    TMsgSizeCompare Compare;
    std::uint32_t Kb;
    std::int64_t Bytes;
    bool Expected;
  } cases[] = {
      {mscEquals, 10, 9727, false},  {mscEquals, 10, 9728, true},  // 9.5 goes to the even 10
      {mscEquals, 10, 10240, true},  {mscEquals, 10, 10752, true}, // 10.5 goes to the even 10
      {mscEquals, 10, 10753, false}, {mscEquals, 11, 10753, true},
      {mscEquals, 11, 11776, false}, // 11.5 goes to the even 12
      {mscLarger, 10, 10240, false}, {mscLarger, 10, 10241, true},
      {mscSmaller, 10, 10239, true}, {mscSmaller, 10, 10240, false},
  };
  for (const auto &c : cases) {
    TValueSource src;
    src.fSize = c.Bytes;
    TMsgSizeFilter f;
    f.Compare = c.Compare;
    f.Size = c.Kb;
    EXPECT_EQ(f.Test(src), c.Expected) << c.Bytes << " " << c.Kb;
    // Result 0 reports the size cut to whole kilobytes, not rounded as in the comparison: 9728
    // bytes match 10 but are reported as 9.
    if (c.Expected) {
      EXPECT_EQ(src.GetResult(0), Utf8ToUtf16(std::to_string(c.Bytes / 1024)));
    }
  }
  TMsgSizeFilter f;
  f.Size = 10;
  f.Compare = mscEquals;
  // The server form spans half a kilobyte to each side: 10240 - 512 = 9728 and 10240 + 512 =
  // 10752.
  EXPECT_EQ(Imap(f), "(LARGER 9728 SMALLER 10752)");
  f.Compare = mscLarger;
  EXPECT_EQ(Imap(f), "LARGER 10240");
  f.Compare = mscSmaller;
  EXPECT_EQ(Imap(f), "SMALLER 10240");
  // With size 0 the lower bound would come to -512; it is held at 0, because IMAP takes no
  // negative size.
  f.Size = 0;
  f.Compare = mscEquals;
  EXPECT_EQ(Imap(f), "(LARGER 0 SMALLER 512)");
}

// Both inequalities are strict. An age of -1 is below 5 and still does not pass as younger, so the
// smaller comparison also needs a lower limit of 0 days.
TEST_F(ClockFixture, AgeComparisonsAndImapDate) {
  struct Case {
    TMsgSizeCompare Compare;
    std::uint32_t Age;
    int MsgAge;
    bool Expected;
  } cases[] = {
      {mscLarger, 0, 0, false}, {mscLarger, 0, 1, true},  // at least one whole day old
      {mscSmaller, 1, 0, true}, {mscSmaller, 1, 1, false}, // younger than one whole day
      {mscSmaller, 5, -1, false},                          // a date in the future
      {mscEquals, 3, 3, true},  {mscEquals, 3, 4, false},
  };
  for (const auto &c : cases) {
    TValueSource src;
    src.fAge = c.MsgAge;
    TMsgAgeFilter f;
    f.Compare = c.Compare;
    f.Age = c.Age;
    EXPECT_EQ(f.Test(src), c.Expected) << c.Age << " " << c.MsgAge;
  }
  // Whole days of 24 hours have no IMAP key: no comparison has a server form.
  for (TMsgSizeCompare compare : {mscLarger, mscSmaller, mscEquals}) {
    TMsgAgeFilter f;
    f.Age = 10;
    f.Compare = compare;
    EXPECT_TRUE(f.MsgPartsRequired().Has(fmpNoImap));
    EXPECT_EQ(Imap(f), "");
  }
}

// For dates mscLarger means before and mscSmaller means from the day on, the opposite of what the
// names suggest for a number. One condition object serves all the rows; the date set once stays
// while kind and comparison change.
TEST_F(ClockFixture, DateOfComparesLocalCalendarDays) {
  TMsgCreationTimeFilter f;
  ASSERT_TRUE(f.SetFieldText(FieldNameHash(u"date"), u"20260110"));
  struct Case {
    TMsgKindOfDate Kind;
    TMsgSizeCompare Compare;
    TDateTime Received, Created;
    bool Expected;
  } cases[] = {
      {mkdReceived, mscEquals, Day(2026, 1, 10, 11, 59), 0, true},
      {mkdReceived, mscEquals, Day(2026, 1, 10, 12, 1), 0, true},  // the same calendar day
      {mkdReceived, mscEquals, Day(2026, 1, 11, 0, 0), 0, false},
      {mkdReceived, mscLarger, Day(2026, 1, 9, 23, 59), 0, true},  // before
      {mkdReceived, mscLarger, Day(2026, 1, 10, 0, 0), 0, false},
      {mkdReceived, mscSmaller, Day(2026, 1, 10, 0, 0), 0, true},  // after: from the day on
      {mkdReceived, mscSmaller, Day(2026, 1, 9, 23, 0), 0, false},
      {mkdCreated, mscEquals, Day(2020, 1, 1), Day(2026, 1, 10, 18, 0), true},
      {mkdCurrent, mscSmaller, 0, 0, true},  // now is 15 January
  };
  // The created row carries a received date in 2020, so it passes only when the creation time is
  // read. The current row leaves both dates at 0 and can pass only through the clock.
  for (const auto &c : cases) {
    TValueSource src;
    src.fReceived = c.Received;
    src.fCreated = c.Created;
    f.KindOfDate = c.Kind;
    f.Compare = c.Compare;
    EXPECT_EQ(f.Test(src), c.Expected) << int(c.Kind) << " " << int(c.Compare) << " " << c.Received;
  }
  struct ImapCase {
    TMsgKindOfDate Kind;
    TMsgSizeCompare Compare;
    std::string Expected;
  } keys[] = {
      {mkdReceived, mscLarger, "BEFORE \"10-Jan-2026\""}, {mkdReceived, mscSmaller, "SINCE \"10-Jan-2026\""},
      {mkdReceived, mscEquals, "ON \"10-Jan-2026\""},     {mkdCreated, mscLarger, "SENTBEFORE \"10-Jan-2026\""},
      {mkdCreated, mscEquals, "SENTON \"10-Jan-2026\""},
      // The day of the evaluation (15 January) holds for every message or none.
      {mkdCurrent, mscLarger, "NOT ALL"}, {mkdCurrent, mscSmaller, "ALL"}, {mkdCurrent, mscEquals, "NOT ALL"},
  };
  // BEFORE leaves out the named day and SINCE includes it, which agrees with the local test. The
  // SENT keys look at the Date header instead of the day of reception. For the current kind no
  // message value matters: 15 January is not before the 10th, hence NOT ALL, but it is from the
  // 10th on, hence ALL.
  for (const auto &k : keys) {
    f.KindOfDate = k.Kind;
    f.Compare = k.Compare;
    EXPECT_EQ(Imap(f), k.Expected);
  }
}

TEST_F(ClockFixture, DateOfTextFormKeepsABadDateTextButTheFieldNamesToday) {
  TMsgCreationTimeFilter f;
  // The parts are kind, comparison and date. The numbers are enum positions from 0, so 1 is
  // mkdCreated and 2 is mscEquals.
  f.SetText(u"1`2`20260103");
  EXPECT_EQ(f.KindOfDate, mkdCreated);
  EXPECT_EQ(f.Compare, mscEquals);
  EXPECT_EQ(f.DTS.wDay, 3);
  EXPECT_EQ(f.GetText(), u"1`2`20260103");
  // Text that is no date stays in DTString as it was, while DTS takes the pinned day, the 15th.
  f.SetText(u"0`0`not a date");
  EXPECT_EQ(f.DTString, u"not a date");
  EXPECT_EQ(f.DTS.wDay, 15);
  // Through the field the same fallback also rewrites the text, to midnight of the pinned day and
  // not to the clock's 12:00.
  f.SetFieldText(FieldNameHash(u"date"), u"nonsense");
  EXPECT_EQ(f.DTString, u"20260115T000000Z");
}

// The day without a leading zero, the year always in four digits, at a
// year's end and on a leap day.
TEST(OtherConditions, ImapDateTextOfADay) {
  struct TCase {
    int Year, Month, Day;
    double Time;
    const char *Want;
  } cases[] = {{2026, 12, 7, 0.75, "7-Dec-2026"},
               {2026, 12, 31, 0.999, "31-Dec-2026"},
               {2028, 2, 29, 0, "29-Feb-2028"},
               {999, 1, 1, 0, "1-Jan-0999"}};
  // The added fraction shows that the time of day is cut off, not rounded: 0.999 on 31 December
  // must not turn into 1 January.
  for (const TCase &c : cases) {
    TDateTime d = 0;
    ASSERT_TRUE(TryEncodeDate(c.Year, c.Month, c.Day, d));
    EXPECT_EQ(FormatImapDate(d + c.Time), c.Want);
  }
}

TEST(OtherConditions, TimeOfDayTextFormAndTest) {
  TMsgTimeFilter f;
  f.Time.Assign(8, 0, 17, 0);
  f.KindOfDate = mkdReceived;
  EXPECT_EQ(f.GetText(), u"0800`1700`0");
  TMsgTimeFilter g;
  g.SetText(f.GetText());
  EXPECT_EQ(g.Time.SH, 8);
  EXPECT_EQ(g.Time.EH, 17);
  EXPECT_EQ(g.KindOfDate, mkdReceived);
  EXPECT_EQ(g.GetText(), u"0800`1700`0");
  // The times are split by position: "0830" is hour 8 and minute 30.
  g.SetText(u"0830`2215`x");
  EXPECT_EQ(g.Time.SM, 30);
  EXPECT_EQ(g.Time.EM, 15);
  EXPECT_EQ(g.KindOfDate, mkdCurrent);  // a type that is not a number

  // The exact ends 8:00 and 17:00 are not among the rows, so these cases do not settle whether
  // they belong to the interval.
  struct Case {
    int H, M;
    bool Expected;
  } cases[] = {{7, 59, false}, {8, 1, true}, {12, 30, true}, {16, 59, true}, {18, 0, false}};
  for (const auto &c : cases) {
    TValueSource src;
    src.fReceived = Day(2026, 3, 3, c.H, c.M);
    EXPECT_EQ(f.Test(src), c.Expected) << c.H << ":" << c.M;
  }
  // The empty key comes without fmpNoImap here, unlike the age condition, so neither of the two
  // can be inferred from the other.
  EXPECT_EQ(Imap(f), "");
  EXPECT_FALSE(f.MsgPartsRequired().Has(fmpNoImap));
}

// Runs outside the clock fixture, so it has to restore the hooks itself in its last line. The
// checks are EXPECT and not ASSERT, so a failed one still reaches that line.
TEST(OtherConditions, FlagsPriorityColourAndScreenSaver) {
  struct FlagCase {
    TFilterMsgFlag Flag;
    bool Presence;
    std::string Imap;
    bool NoImap;
  } flags[] = {
      {fmfRead, true, "SEEN", false},         {fmfRead, false, "UNSEEN", false},
      {fmfFlagged, true, "FLAGGED", false},   {fmfReplied, false, "UNANSWERED", false},
      {fmfParked, true, "DRAFT", false},      {fmfAttach, true, "", true},
      {fmfSigned, false, "", true},           {fmfForwarded, true, "", true},
  };
  // Flags that IMAP knows give a key, with parked mapped to DRAFT. Attachments, signed and
  // forwarded have none and must set fmpNoImap to be tested locally.
  for (const auto &c : flags) {
    TMsgMessageFilter f;
    f.Flag = c.Flag;
    f.Presence = c.Presence;
    EXPECT_EQ(Imap(f), c.Imap);
    EXPECT_EQ(f.MsgPartsRequired().Has(fmpNoImap), c.NoImap);
    TValueSource src;
    src.fFlags = 1u << c.Flag;
    // The source carries exactly the flag asked for, so the verdict equals Presence: "is" succeeds
    // and "is not" fails.
    EXPECT_EQ(f.Test(src), c.Presence);
    if (c.Presence && c.Flag == fmfRead) {
      EXPECT_EQ(src.GetResult(0), u"read");
    }
  }
  TMsgMessageFilter m;
  m.Presence = false;
  m.Flag = fmfFlagged;
  // Presence is stored inverted: a leading 1 means "is not" and 0 means "is". The second number is
  // the flag's position.
  EXPECT_EQ(m.GetText(), u"1`1");
  TMsgMessageFilter m2;
  m2.SetText(u"0`4");
  EXPECT_TRUE(m2.Presence);
  EXPECT_EQ(m2.Flag, fmfReplied);

  TValueSource src;
  src.fPriority = mfpHigh;
  TMsgPriorityFilter p;
  p.Priority = mfpHigh;
  EXPECT_TRUE(p.Test(src));
  EXPECT_EQ(src.GetResult(0), u"High");
  p.SetText(u"x");
  EXPECT_EQ(p.Priority, mfpHigh);  // the stored text reads 1 when it is no number
  // The field falls back to normal where the stored text falls back to high, and the call still
  // returns true.
  EXPECT_TRUE(p.SetFieldText(FieldNameHash(u"priority"), u"x"));
  EXPECT_EQ(p.Priority, mfpNormal);

  // Colour: an uncoloured message is in the default group.
  FilterConditionHooks().IsDefaultColourGroup = [](std::uint32_t C) { return C == 7; };
  FilterConditionHooks().ColourGroupName = [](std::uint32_t C) { return u"group " + Utf8ToUtf16(std::to_string(C)); };
  struct ColourCase {
    std::uint32_t Msg, Cond;
    bool IsNot, Expected;
  } colours[] = {{5, 5, false, true}, {5, 6, false, false}, {0, 7, false, true},
                 {0, 6, false, false}, {0, 7, true, false}, {5, 6, true, true}};
  // Colour 0 means no colour. The hook makes 7 the default group, so an uncoloured message matches
  // 7 but not 6. "Is not" turns the whole verdict round, as the fifth row shows against the third.
  for (const auto &c : colours) {
    TValueSource s;
    s.fColour = c.Msg;
    TMsgColourFilter f;
    f.Colour = c.Cond;
    f.Presence = c.IsNot;
    EXPECT_EQ(f.Test(s), c.Expected) << c.Msg << " " << c.Cond;
    if (c.Expected) {
      // The result names the group of the condition's colour, not the message's: a message of
      // colour 5 that passes "is not 6" reports group 6.
      EXPECT_EQ(s.GetResult(0), u"group " + Utf8ToUtf16(std::to_string(c.Cond)));
    }
  }

  TMsgSSaverFilter ss;
  // Stored inverted like the presence of a flag: 0 means active.
  ss.SetText(u"0");
  EXPECT_TRUE(ss.Activity);
  EXPECT_FALSE(ss.Test(src));  // no answer: inactive
  FilterConditionHooks().ScreenSaverActive = [] { return true; };
  EXPECT_TRUE(ss.Test(src));
  FilterConditionHooks() = TFilterConditionHooks();
}

TEST(OtherConditions, AddressBookKindsPassTheirListsAndKeepThem) {
  TValueSource src;
  src.Known = true;
  TMsgAddressBookFilter a;
  // The first number is Contains, inverted so that 0 means true; the second is the position of the
  // address choice, here all recipients.
  a.SetText(u"0`2");
  EXPECT_TRUE(a.Contains);
  EXPECT_EQ(a.Match, mamAllRcpts);
  EXPECT_TRUE(a.Test(src));
  EXPECT_EQ(src.GetResult(0), u"Ann Lee");
  EXPECT_TRUE(src.LastGroups.empty());
  EXPECT_TRUE(src.LastBooks.empty());
  // Known is still true, so asking for addresses that are not in the books must now fail.
  a.Contains = false;
  EXPECT_FALSE(a.Test(src));

  // The extended kind keeps its book list through the editor's "book" field.
  TMsgAddressBookFilterEx x;
  ASSERT_TRUE(x.SetFieldText(FieldNameHash(u"book"), u"book-1;book-2"));
  // The field named "match" sets Contains and not the member Match: "1" makes it false. That is
  // the leading 1 in the text below, while the 0 after it is the untouched mamSender.
  ASSERT_TRUE(x.SetFieldText(FieldNameHash(u"match"), u"1"));
  EXPECT_EQ(x.GetFieldText(FieldNameHash(u"book")), u"book-1;book-2");
  EXPECT_EQ(x.GetText(), u"1`0`book-1;book-2");
  TMsgAddressBookFilterEx y;
  // Blanks after the last part must be trimmed, or the final book id would carry them.
  y.SetText(x.GetText() + u"  ");
  EXPECT_EQ(y.AddrBooks, u"book-1;book-2");
  EXPECT_FALSE(y.Contains);
  src.Known = false;
  // Neither side holds: the address is unknown and the condition wants it unknown, so the test
  // passes.
  EXPECT_TRUE(y.Test(src));
  EXPECT_EQ(src.LastBooks, (std::vector<std::u16string>{u"book-1", u"book-2"}));

  TMsgAddressGroupFilter g;
  // The group kind puts its list in front of the two numbers that the plain kind stores, and trims
  // the blanks around it.
  g.SetText(u" FRIENDS+WORK `0`1");
  EXPECT_EQ(g.GroupList, u"FRIENDS+WORK");
  EXPECT_EQ(g.Match, mamFirstRcpt);
  src.Known = true;
  EXPECT_TRUE(g.Test(src));
  EXPECT_EQ(src.LastGroups, u"FRIENDS+WORK");
  EXPECT_EQ(g.GetText(), u"FRIENDS+WORK`0`1");
  EXPECT_TRUE(g.MsgPartsRequired().Has(fmpNoImap));
}

TEST(OtherConditions, FileConditionTextForm) {
  TMsgFileFilter f;
  // The backtick separates the parts of the text, so one inside the mask is written as "/60", its
  // hexadecimal code, and turned back on reading. The leading 1 makes Match false.
  f.SetText(u"1`*.exe/60");
  EXPECT_FALSE(f.Match);
  EXPECT_EQ(f.MaskW, u"*.exe`");
  EXPECT_EQ(f.GetText(), u"1`*.exe/60");
  TMemContentMsgSource src;
  src.SetData(std::string("Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                          "Content-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Disposition: attachment; filename=\"Report.PDF\"\r\n\r\nxx\r\n--b--\r\n"));
  struct Case {
    std::u16string Mask;
    bool Match, Expected;
  } cases[] = {{u"*.pdf", true, true}, {u"*.exe", true, false}, {u"*.exe", false, true}, {u"*.pdf", false, false}};
  // The attachment is called Report.PDF, so the lower-case mask shows that case does not count.
  // With Match false the verdict is reversed: *.exe finds nothing and therefore passes.
  for (const auto &c : cases) {
    f.MaskW = c.Mask;
    f.Match = c.Match;
    EXPECT_EQ(f.Test(src), c.Expected) << Utf16ToUtf8(c.Mask);
  }
}

TEST(OtherConditions, SourceFolderSetTwiceTestsOnlyTheSecondList) {
  TUser root;
  root.AfterConstruction();
  // Folder names are looked up through RootUser() when the text is set, so it must point at an
  // account first. The account is a local object, which is why the pointer is cleared at the end.
  RootUser() = &root;
  auto add = [&](const std::u16string &Name) {
    TMailFolder *F = root.NewFolderObject();
    F->SetData(&root, root.Folders, Name);
    root.Folders->AddSubFolder(F);
    return F;
  };
  TMailFolder *inbox = add(u"Inbox");
  TMailFolder *work = add(u"Work");
  TMailFolder *other = add(u"Other");

  TMsgSrcFolderFilter f;
  // Blanks around a name are ignored and a name with no folder is dropped without an error, so
  // three names leave two folders.
  f.SetText(u"0`Inbox; Missing ;Work");
  EXPECT_EQ(f.Folders, (std::vector<TMailFolder *>{inbox, work}));
  // A second list must replace the found folders and not add to them; otherwise a message in Inbox
  // would still match.
  f.SetFieldText(FieldNameHash(u"folder"), u"Other");
  EXPECT_EQ(f.Folders, (std::vector<TMailFolder *>{other}));
  EXPECT_EQ(f.GetText(), u"0`Other");

  struct Case {
    TMailFolder *Folder;
    bool Outside, Expected;
  } cases[] = {{other, false, true}, {inbox, false, false}, {nullptr, false, false},
               {other, true, false}, {inbox, true, true}};
  // A message without a source folder is in no list, so it fails "is one of".
  for (const auto &c : cases) {
    TValueSource src;
    src.SourceFolder = c.Folder;
    f.Outside = c.Outside;
    EXPECT_EQ(f.Test(src), c.Expected);
  }
  TMsgTargetFolderFilter t;
  // The leading 1 sets Outside, which alone decides this verdict; the source has no folder at all.
  t.SetText(u"1`Work");
  TValueSource src;
  EXPECT_FALSE(t.Test(src));
  RootUser() = nullptr;
}

TEST(OtherConditions, EveryKindIsFoundAndReadsItsOwnText) {
  // The ids have gaps, so they are named one by one and not counted through.
  for (std::uint32_t id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u,
                           20u, 21u, 24u, 28u}) {
    const TMsgFilterClass *c = GetFilterClass(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(c->ID, id);
    std::unique_ptr<TBasicMsgFilter> f = c->Create();
    EXPECT_EQ(f->ID(), id);
    // The fields of the class's list are the ones the kind answers.
    for (std::uint32_t field : c->GetFieldOrder()) f->SetFieldText(field, f->GetFieldText(field));
    std::unique_ptr<TBasicMsgFilter> g = c->Create();
    // Text written by one object and read by a fresh one must come out the same, which fails if
    // GetText and SetText disagree on the order of the parts.
    g->SetText(f->GetText());
    EXPECT_EQ(g->GetText(), f->GetText()) << c->ClassName;
  }
  EXPECT_EQ(GetFilterClass(16)->GetFieldOrder(), (TDwordXList{FieldNameHash(u"presence"), FieldNameHash(u"flags")}));
  EXPECT_EQ(GetFilterClass(2)->EditorNameW(), u"Subject");
  EXPECT_EQ(GetFilterClass(28)->EditorNameW(), u"Address book (extended)");
  EXPECT_EQ(GetFilterClass(21)->EditorNameW(), u"Any message");
  // Positions count from 0, and position 7 gives an empty text, not an error.
  EXPECT_EQ(ConditionUIItem(u"FltMsgFlagsList", 5), u"parked");
  EXPECT_EQ(ConditionUIItem(u"FltMsgFlagsList", 7), u"");
  EXPECT_EQ(ConditionUIItem(u"FltMsgPtyNHL", 0), u"Normal");
}
