/*
 * Checks how search options and a search text become index flag masks, a choice of searcher, a set
 * of message parts, local hits and IMAP SEARCH keys. The cases fill a TFindMsgParams, get a
 * searcher directly or from CreateFinderSearcher, and either hand it records or ask for its
 * rendering. TRecordingUpdater collects what a searcher reports, so its two lists carry the
 * results of the record tests. The fixtures store their messages in array order, and the tables
 * name the hits by these base indices. The last groups compare a Dovecot server's answers with the
 * local test and search bodies wrapped in MIME.
 */
#include "search/finder/finder_loaders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/message_record.h"
#include "platform/utf.h"
#include "search/finder/find_params.h"

namespace {

using namespace findscope;

// Want is {FlagsOn, FlagsOff}. Unless a deleted option is set, 0x01 stands in FlagsOff, so Unread
// gives 0x01 | 0x02 = 0x03. OnlyDeleted moves 0x01 to FlagsOn and wins over WithDeleted; with
// Unread and Flagged it gives 0x01 | 0x40 = 0x41 on and 0x02 off. Dates, sizes, colours and text
// options leave the masks alone.
TEST(FinderFlagMasksTest, EachOptionBitSetsItsIndexMask) {
  struct TCase {
    std::uint32_t Scope;
    TFinderFlagMasks Want;
  } cases[] = {
      {0, {0, 0x01}},
      {WithDeleted, {0, 0}},
      {OnlyDeleted, {0x01, 0}},
      {WithDeleted | OnlyDeleted, {0x01, 0}},
      {HasAttachments, {0x10, 0x01}},
      {Parked, {0x08, 0x01}},
      {Unread, {0, 0x03}},
      {NotReplied, {0, 0x05}},
      {ReceivedBefore | ReceivedAfter | SizeLarger | SizeSmaller, {0, 0x01}},
      {Flagged, {0x40, 0x01}},
      {Read, {0x02, 0x01}},
      {Replied, {0x04, 0x01}},
      {NotParked, {0, 0x09}},
      {NotFlagged, {0, 0x41}},
      {ColourIsNot | ColourIs | CaseSensitive | WholeWords | TextPresent, {0, 0x01}},
      {Forwarded, {0x80, 0x01}},
      {OnlyDeleted | Unread | Flagged, {0x41, 0x02}},
  };
  for (const TCase &c : cases) {
    const TFinderFlagMasks m = FinderFlagMasks(c.Scope);
    EXPECT_EQ(m.FlagsOn, c.Want.FlagsOn) << std::hex << c.Scope;
    EXPECT_EQ(m.FlagsOff, c.Want.FlagsOff) << std::hex << c.Scope;
  }
}

// The first line of the text decides, but only while TextPresent is set: the same "&" text with
// scope 0 gives the searcher without text. A text that starts with none of the four signs counts
// as a condition group, and an empty one as no text.
TEST(FinderFlagMasksTest, TheTextChoosesTheSearcher) {
  struct TCase {
    std::uint32_t Scope;
    const char16_t *Text;
    TFinderSearcherKind Want;
  } cases[] = {
      {TextPresent, u"&\r\n00:x", fskAllText}, {TextPresent, u"|\r\n00:x", fskAnyText},
      {TextPresent, u"@\r\n1:x", fskWebText},  {TextPresent, u"?\r\n{0\r\n}", fskAdvFilter},
      {TextPresent, u"{0\r\n}", fskAdvFilter}, {TextPresent, u"", fskZeroText},
      {0, u"&\r\n00:x", fskZeroText},
  };
  for (const TCase &c : cases) {
    TFindMsgParams p;
    p.fScope = c.Scope;
    p.fText = c.Text;
    EXPECT_EQ(FinderSearcherKind(p), c.Want) << c.Scope;
  }
}

// Records what a searcher reports; asks to stop after StopAfter records.
class TRecordingUpdater : public TFindMsgUpdater {
public:
  // Keeps the base index, not the pointer, so the list can be compared with a table and does not
  // depend on the record's lifetime.
  void AddMessage(TMailMessage *M) override { Added.push_back(M->BaseIdx); }
  // Other indices are ignored. The values sent under 5401 are the base indices of the records a
  // searcher was shown, accepted or not, and their number also drives CheckStop.
  void UpdateInt(TObject *, std::int32_t Index, std::int64_t Value) override {
    if (Index == 5401) Seen.push_back(static_cast<std::int32_t>(Value));
  }
  // Counts records seen, not records found. With StopAfter 1 the first record already asks for the
  // stop, because its progress is noted before the question is put.
  bool CheckStop() override { return static_cast<int>(Seen.size()) >= StopAfter; }
  std::vector<std::int32_t> Added, Seen;
  int StopAfter = 1000;
};

// Midnight of the day; the tests add fractions for the time, such as + 0.5 for noon. EXPECT_TRUE
// is used because the ASSERT macros cannot stand in a function that returns a value.
TDateTime Day(int Year, int Month, int D) {
  TDateTime d = 0;
  EXPECT_TRUE(TryEncodeDate(Year, Month, D, d));
  return d;
}

// Sets the parts unchecked, so it can also carry a day that does not exist, such as 30 February,
// which Day would report as a failure.
TSystemTime DayST(int Year, int Month, int D) {
  TSystemTime t;
  t.wYear = static_cast<std::uint16_t>(Year);
  t.wMonth = static_cast<std::uint16_t>(Month);
  t.wDay = static_cast<std::uint16_t>(D);
  return t;
}

// A record as the index gives it: flags, local receive time, size, colour group.
TMailMessagePtr Record(std::int32_t Index, std::uint32_t Flags, TDateTime Received, std::int32_t Size,
                       std::uint32_t Colour = 0) {
  TMailMessagePtr m(new TMailMessage());
  m->BaseIdx = Index;
  m->SetBaseFlags(Flags);
  // Received is local time while the field holds UTC; the conversion lets the tables speak of
  // local days.
  m->_RcvDateUTC = LocalToUtcDateTime(Received);
  m->Size = Size;
  m->SetxColor(Colour);
  return m;
}

// The before and after options compare the arrival date, or with the
// message-date option the message's own date: each record below has the two
// far apart, so that each choice finds the other records.
TEST(FinderSearchersTest, TheMessageDateOptionTestsTheDateHeaderInPlaceOfTheArrival) {
  std::vector<TMailMessagePtr> recs;
  // Written on 1 March, arrived on 20 March; written on 20 March, arrived on 1 March.
  recs.push_back(Record(0, 0, Day(2026, 3, 20) + 0.5, 10));
  recs.back()->_DateUTC = LocalToUtcDateTime(Day(2026, 3, 1) + 0.5);
  recs.push_back(Record(1, 0, Day(2026, 3, 1) + 0.5, 10));
  recs.back()->_DateUTC = LocalToUtcDateTime(Day(2026, 3, 20) + 0.5);
  struct TCase {
    const char *What;
    std::uint32_t Scope;
    std::vector<std::int32_t> Found;
  } cases[] = {
      {"arrived before the 10th", ReceivedBefore, {1}},
      {"arrived on or after the 10th", ReceivedAfter, {0}},
      {"written before the 10th", ReceivedBefore | ByMessageDate, {0}},
      {"written on or after the 10th", ReceivedAfter | ByMessageDate, {1}},
      {"written before and on or after the 10th", ReceivedBefore | ReceivedAfter | ByMessageDate, {}},
  };
  for (const TCase &c : cases) {
    TFindMsgParams p;
    p.fScope = c.Scope;
    // Both limits are the same midnight, and the scope alone decides which of them counts.
    // "Before" leaves that moment out and "after" takes it in, so the two together can match no
    // record, as the last case expects.
    p.fDTBeforeST = DayST(2026, 3, 10);
    p.fDTAfterST = DayST(2026, 3, 10);
    auto *updater = new TRecordingUpdater();
    // The test takes a use of its own beside the one the searcher holds, so that Added stays
    // readable until the DecUse calls at the end of the loop.
    updater->IncUse();
    // The last argument replaces only invalid days. It lies years after the records, so if a valid
    // limit fell back to it, "before" would find both records and the case would fail.
    auto *searcher = new TZeroTextSearcher(p, updater, Day(2030, 1, 1));
    searcher->IncUse();
    for (auto &r : recs) {
      bool stop = false;
      searcher->IsMessageOK(r.get(), nullptr, stop);
    }
    EXPECT_EQ(updater->Added, c.Found) << c.What;
    searcher->DecUse();
    updater->DecUse();
  }
}

// What each searcher says it reads of a message: the options' own needs
// joined with those of its conditions; a condition group speaks for itself.
TEST(FinderSearchersTest, SearchersDeclareThePartsTheyRead) {
  // The expected values are bit sets with one bit for each part, so a case that needs two parts is
  // written as NoImap | Body.
  constexpr std::uint8_t NoImap = 1u << fmpNoImap, Body = 1u << fmpBody, Header = 1u << fmpRfcHeader;
  // Needs add up over options and conditions: an attachment option with a body condition gives
  // NoImap | Body, and one memo line (field 5) beside a subject line is enough for NoImap. Case
  // sensitivity asks for a local test too, since IMAP SEARCH compares text without regard to case;
  // with no text left to compare it would add nothing.
  struct TCase {
    std::uint32_t Scope;
    const char16_t *Text;
    std::uint8_t Parts;
  } cases[] = {
      // Flags and dates alone need nothing an IMAP server lacks.
      {Unread | Flagged | ReceivedBefore | SizeLarger, u"", 0},
      {HasAttachments, u"", NoImap},
      {Forwarded | ColourIsNot, u"", NoImap},
      {1u << 18, u"", Body},
      {0, u"&\r\n30:x", 0},
      {0, u"&\r\n00:x", Body},
      {HasAttachments, u"&\r\n00:x", NoImap | Body},
      {0, u"|\r\n30:x\r\n50:note", NoImap},
      {0, u"&\r\n40:x", Header},
      {0, u"&\r\n32:^x", NoImap},
      // A dropped empty condition asks for nothing.
      {0, u"&\r\n00:", 0},
      {CaseSensitive, u"&\r\n30:x", NoImap},
      {0, u"@\r\n8:x", 0},
      {0, u"@\r\n1:x", Body},
      {CaseSensitive, u"@\r\n8:x", NoImap},
      {0, u"@\r\n8:", 0},
      // The options do not add to a condition group's needs.
      {HasAttachments | Forwarded, u"?\r\n{0\r\n}", 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text) + " " + std::to_string(c.Scope));
    TFindMsgParams p;
    p.fScope = c.Scope | TextPresent;
    p.fText = c.Text;
    // The factory hands over a use count of 0 and nobody here takes a use, so the unique_ptr can
    // own the searcher outright.
    std::unique_ptr<TFinderMsgLoader> s(CreateFinderSearcher(p, nullptr, 0));
    EXPECT_EQ(s->MsgPartsRequired().Bits(), c.Parts);
  }
}

TEST(FinderSearchersTest, TheAttributeOptionsNarrowASearchWithoutText) {
  // Received at noon of 9, 10 and 11 March 2026; sizes 0, 1024 and 5000 bytes.
  std::vector<TMailMessagePtr> recs;
  recs.push_back(Record(0, mmflag::Read, Day(2026, 3, 9) + 0.5, 0));
  recs.push_back(Record(1, mmflag::Attach | mmflag::Flagged, Day(2026, 3, 10) + 0.5, 1024, 77));
  // The only deleted record: it turns up just in the cases whose scope holds WithDeleted or
  // OnlyDeleted.
  recs.push_back(Record(2, mmflag::Deleted | mmflag::Read | mmflag::Replied, Day(2026, 3, 11) + 0.5, 5000));
  recs.push_back(Record(3, mmflag::Parked | mmflag::Forwarded | mmflag::Read, Day(2026, 3, 11) + 0.5, 5000, 78));

  // "Only deleted" lets all four records pass, because the searcher itself only stops holding
  // deleted ones back. Narrowing to deleted records is the work of the FlagsOn mask, which records
  // handed over directly do not meet.
  struct TCase {
    const char *What;
    std::uint32_t Scope;
    std::vector<std::int32_t> Found;
    // In KB, while the records have bytes. Record 1 with its 1024 bytes passes "at least 1 KB" and
    // fails "below 1 KB", so the lower limit is inclusive and the upper one exclusive; below 0 KB
    // not even the empty record 0 remains.
    std::int32_t Larger = 0, Smaller = 0;
  } cases[] = {
      {"nothing asked", 0, {0, 1, 3}},
      {"deleted too", WithDeleted, {0, 1, 2, 3}},
      {"only deleted", OnlyDeleted, {0, 1, 2, 3}},
      {"attachments", HasAttachments, {1}},
      {"parked", Parked, {3}},
      {"not parked", NotParked, {0, 1}},
      {"read", Read, {0, 3}},
      {"unread", Unread, {1}},
      {"flagged", Flagged, {1}},
      {"not flagged", NotFlagged, {0, 3}},
      {"forwarded", Forwarded, {3}},
      {"replied", Replied | WithDeleted, {2}},
      {"not replied", NotReplied | WithDeleted, {0, 1, 3}},
      {"before the 10th", ReceivedBefore, {0}},
      {"on or after the 10th", ReceivedAfter, {1, 3}},
      {"at least 1 KB", SizeLarger, {1, 3}, 1},
      {"at least 0 KB", SizeLarger, {0, 1, 3}, 0},
      {"below 1 KB", SizeSmaller, {0}, 0, 1},
      {"below 0 KB", SizeSmaller, {}, 0, 0},
      {"colour is 77", ColourIs, {1}},
      {"colour is not 77", ColourIsNot, {0, 3}},
  };
  for (const TCase &c : cases) {
    TFindMsgParams p;
    p.fScope = c.Scope;
    p.fDTBeforeST = DayST(2026, 3, 10);
    p.fDTAfterST = DayST(2026, 3, 10);
    p.fSzLarger = c.Larger;
    p.fSzSmaller = c.Smaller;
    // Limits, sizes and colour are filled in for all cases; a value counts only when its scope bit
    // is set. Record 0 has colour 0 and so belongs to "not 77".
    p.fColor = 77;
    auto *updater = new TRecordingUpdater();
    updater->IncUse();
    auto *searcher = new TZeroTextSearcher(p, updater, Day(2030, 1, 1));
    searcher->IncUse();
    for (auto &r : recs) {
      bool stop = false;
      searcher->IsMessageOK(r.get(), nullptr, stop);
    }
    EXPECT_EQ(updater->Added, c.Found) << c.What;
    EXPECT_EQ(searcher->FoundCount, static_cast<std::int32_t>(c.Found.size())) << c.What;
    // Progress is reported for rejected records as well, so this list is the same whatever the
    // case finds.
    EXPECT_EQ(updater->Seen, (std::vector<std::int32_t>{0, 1, 2, 3})) << c.What;
    searcher->DecUse();
    updater->DecUse();
  }
}

TEST(FinderSearchersTest, DaysThatAreNoDatesBecomeNowAndTheUpdaterStops) {
  TFindMsgParams p;
  p.fScope = ReceivedBefore;
  p.fDTBeforeST = DayST(2026, 2, 30);
  // The quarter day makes this 06:00, which shows that the replacement for an invalid day is the
  // exact moment and not its midnight.
  const TDateTime now = Day(2026, 3, 10) + 0.25;
  auto *updater = new TRecordingUpdater();
  updater->IncUse();
  updater->StopAfter = 1;
  // The searcher lives on the stack and outlasts the test's own DecUse on the updater below; until
  // it is destroyed, its own use keeps the updater there.
  TZeroTextSearcher s(p, updater, now);
  EXPECT_EQ(s.DTBefore, now);
  EXPECT_EQ(s.DTAfter, now);  // no day at all
  // A tenth of a day, 2.4 hours, to either side of the limit.
  auto early = Record(5, 0, now - 0.1, 10), late = Record(6, 0, now + 0.1, 10);
  bool stop = false;
  // The return value and stop are separate answers: the record that triggers the stop is still
  // accepted and added.
  EXPECT_TRUE(s.IsMessageOK(early.get(), nullptr, stop));
  EXPECT_TRUE(stop);
  EXPECT_FALSE(s.IsMessageOK(late.get(), nullptr, stop));
  EXPECT_EQ(updater->Added, std::vector<std::int32_t>{5});
  updater->DecUse();
}

}  // namespace

#include "filters/msgactions/msgactions_test_support.h"
#include "msgbase/scan_actions.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "search/finder/finder_test_support.h"

namespace {

// A folder of three stored messages, searched by text. The differing senders, subjects, body words
// and flags let a case single out each message.
class FinderTextSearchersTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fFolder = NewFolder(NewUser(u"Work"), "inbox");
    const struct {
      const char *From, *Subject, *Body;
      std::uint32_t Flags;
    } messages[] = {
        {"Ann <ann@example.test>", "Invoice for March", "Please pay the invoice.", 0},
        {"Bob <bob@example.test>", "Lunch", "Lunch at noon with a zebra.", mmflag::Flagged},
        {"Ann <ann@example.test>", "Holiday", "See you in June.", mmflag::Read},
    };
    TUnixMsgBase mb(fFolder);
    ASSERT_TRUE(mb.BeginWrite());
    // The order of storing gives the base indices 0, 1 and 2, so a new message belongs at the end,
    // or the tables below have to be renumbered.
    for (const auto &m : messages) {
      TMemoryStream s(std::string("From: ") + m.From + "\r\nTo: Tester <tester@example.test>\r\nSubject: " + m.Subject +
                      "\r\nDate: Mon, 9 Mar 2026 10:00:00 +0000\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" +
                      m.Body + "\r\n");
      ASSERT_GE(mb.StoreMsgExMemo(&s, "", m.Flags, 0, u""), 0);
    }
    mb.EndWrite();
  }
  // The base indices a search of the folder's records finds.
  std::vector<std::int32_t> Finds(std::uint32_t Scope, const std::u16string &Text) {
    TFindMsgParams p;
    // TextPresent is joined in here, as the text would be ignored without it; the tables list only
    // the further options.
    p.fScope = Scope | TextPresent;
    p.fText = Text;
    return SearchFolderRecords(fFolder, p);
  }
  TMailFolder *fFolder = nullptr;
};

// The flag masks of the options act on the index: with bit 29 only deleted
// records reach the searcher, with bit 28 all, with neither no deleted one;
// the folder is read newest first.
TEST_F(FinderTextSearchersTest, FlagMasksChooseTheRecordsThatReachTheSearcher) {
  {
    // The block closes this base before EnumFolderIndex opens the folder. The new message follows
    // the three of SetUp and must get index 3.
    TUnixMsgBase mb(fFolder);
    ASSERT_TRUE(mb.BeginWrite());
    TMemoryStream s(std::string("From: Cy <cy@example.test>\r\nSubject: Gone\r\n\r\nbye\r\n"));
    ASSERT_EQ(mb.StoreMsgExMemo(&s, "", mmflag::Deleted | mmflag::Read, 0, u""), 3);
    mb.EndWrite();
  }
  // Message 3 is both deleted and read: Read alone finds only 2, because the default mask holds
  // deleted records back, while OnlyDeleted with Read finds 3.
  struct TCase {
    std::uint32_t Scope;
    std::vector<std::int32_t> Seen;
  } cases[] = {
      {0, {2, 1, 0}},
      {WithDeleted, {3, 2, 1, 0}},
      {OnlyDeleted, {3}},
      {OnlyDeleted | Read, {3}},
      {Read, {2}},
      {Flagged | WithDeleted, {1}},
  };
  for (const TCase &c : cases) {
    TFindMsgParams p;
    p.fScope = c.Scope;
    auto *updater = new TRecordingUpdater();
    updater->IncUse();
    auto *searcher = new TZeroTextSearcher(p, updater, 0);
    searcher->IncUse();
    // The masks go to the enumeration and not to the searcher, so a record they reject is neither
    // seen nor reported; that is why Seen and Added agree in this test.
    const TFinderFlagMasks masks = FinderFlagMasks(c.Scope);
    // Starts at -1 to prove that the callback ran. It is given the size of the whole folder, 4 in
    // every case, and not the number of records the masks let through.
    std::int32_t count = -1;
    EXPECT_TRUE(EnumFolderIndex(fFolder, *searcher, masks.FlagsOn, masks.FlagsOff, true,
                                [&](TFolderBase &, std::int32_t Count) { count = Count; }));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(updater->Seen, c.Seen) << std::hex << c.Scope;
    EXPECT_EQ(updater->Added, c.Seen) << std::hex << c.Scope;
    searcher->DecUse();
    updater->DecUse();
  }
  // A folder whose base cannot be opened hands on nothing.
  TMailFolder *none = NewFolder(NewUser(u"Home"), "missing/inbox");
  // Also covers a searcher without an updater and an enumeration without a callback.
  TZeroTextSearcher searcher(TFindMsgParams(), nullptr, 0);
  EXPECT_FALSE(EnumFolderIndex(none, searcher, 0, 1, true, nullptr));
  EXPECT_EQ(searcher.FoundCount, 0);
}

// A condition line starts with a digit for the field and one for the comparison: "30:" is subject
// contains, "31:" subject does not contain, "10:" sender contains. "@" takes a hexadecimal scope
// instead. "lunch -zebra" finds nothing, as message 1 holds both words. The Read case still finds
// message 1, which was stored without that flag.
TEST_F(FinderTextSearchersTest, EachSearchTextFindsItsMessages) {
  struct TCase {
    std::uint32_t Scope;
    const char16_t *Text;
    std::vector<std::int32_t> Found;
  } cases[] = {
      {0, u"&\r\n30:invoice", {0}},
      {0, u"&\r\n30:invoice\r\n10:ann", {0}},
      {0, u"&\r\n30:invoice\r\n10:bob", {}},
      {0, u"|\r\n30:invoice\r\n10:bob", {0, 1}},
      {0, u"&\r\n31:invoice", {1, 2}},
      {0, u"&\r\n00:zebra", {1}},
      // Conditions without text: "all" takes every message, "any" none.
      {0, u"&\r\n30:\r\n00:", {0, 1, 2}},
      {0, u"|\r\n30:\r\n00:", {}},
      {0, u"&\r\n30:INVOICE", {0}},
      {CaseSensitive, u"&\r\n30:INVOICE", {}},
      {CaseSensitive, u"&\r\n30:Invoice", {0}},
      {Flagged, u"|\r\n30:invoice\r\n30:lunch", {1}},
      {0, u"@\r\n2:ann", {0, 2}},
      {0, u"@\r\nFF:lunch -zebra", {}},
      {0, u"@\r\nFF:lunch | june", {1, 2}},
      {0, u"?\r\n{0\r\n0`6`0`zebra\r\n}", {1}},
      {0, u"{0\r\n0`6`0`zebra\r\n}", {1}},
      // A condition group carries all its conditions: the attribute options do not narrow it.
      {Read, u"?\r\n{0\r\n0`6`0`zebra\r\n}", {1}},
  };
  for (const TCase &c : cases) EXPECT_EQ(Finds(c.Scope, c.Text), c.Found) << Utf16ToUtf8(c.Text) << " " << c.Scope;
}

}  // namespace

namespace {

TEST(FinderImapRenderingsTest, SearchersRenderTheirTestsAsSearchKeys) {
  struct TCase {
    std::uint32_t Scope;
    const char16_t *Text;
    std::string Keys;
    bool Multi;
    std::vector<std::string> Literals;
  } cases[] = {
      // Without the case-sensitive option the texts go upper-cased.
      {0, u"&\r\n30:invoice\r\n10:ann", "SUBJECT \"INVOICE\" FROM \"ANN\"", false, {}},
      {CaseSensitive, u"|\r\n30:invoice\r\n10:ann", "OR SUBJECT \"invoice\" FROM \"ann\"", true, {}},
      {CaseSensitive, u"|\r\n30:a\r\n30:b\r\n30:c", "OR OR SUBJECT \"a\" SUBJECT \"b\" SUBJECT \"c\"", true, {}},
      {CaseSensitive, u"&\r\n30:x\r\n20:ann", "SUBJECT \"x\" (OR TO \"ann\" OR CC \"ann\" BCC \"ann\")", false, {}},
      {CaseSensitive | Unread | Flagged | SizeLarger, u"&\r\n30:x", "UNSEEN FLAGGED LARGER 1024 SUBJECT \"x\"", false, {}},
      {CaseSensitive | Read, u"|\r\n30:a\r\n30:b", "SEEN (OR SUBJECT \"a\" SUBJECT \"b\")", false, {}},
      {CaseSensitive | Parked | NotReplied | ReceivedBefore | ReceivedAfter, u"&\r\n30:",
       "DRAFT UNANSWERED BEFORE 10-Mar-2026 SINCE 1-Mar-2026", false, {}},
      // The message's own date is the Date: header the SENT keys test.
      {CaseSensitive | ByMessageDate | ReceivedBefore | ReceivedAfter, u"&\r\n30:",
       "SENTBEFORE 10-Mar-2026 SENTSINCE 1-Mar-2026", false, {}},
      {CaseSensitive | ByMessageDate | ReceivedAfter, u"@\r\n8:invoice", "SENTSINCE 1-Mar-2026 SUBJECT \"invoice\"", true,
       {}},
      // After a condition of several keys the attribute keys are left out.
      {CaseSensitive | Unread, u"&\r\n20:ann", "OR TO \"ann\" OR CC \"ann\" BCC \"ann\"", true, {}},
      {CaseSensitive, u"&\r\n30:caf\u00e9\r\n10:x", "", false, {"SUBJECT {5}", "caf\xc3\xa9 FROM \"x\""}},
      {CaseSensitive | Unread, u"@\r\n8:invoice", "UNSEEN SUBJECT \"invoice\"", true, {}},
      {CaseSensitive, u"@\r\n8:a|b c", "OR SUBJECT \"a\" (SUBJECT \"b\" SUBJECT \"c\")", true, {}},
      {CaseSensitive | Unread, u"@\r\n8:a|b c", "UNSEEN (OR SUBJECT \"a\" (SUBJECT \"b\" SUBJECT \"c\"))", true, {}},
      {CaseSensitive | Parked | SizeSmaller, u"", "", false, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    TFindMsgParams p;
    p.fScope = c.Scope | TextPresent;
    p.fText = c.Text;
    // In KB: the rendering must show 1 * 1024 = 1024 bytes.
    p.fSzLarger = 1;
    p.fSzSmaller = 2;
    p.fDTBeforeST = DayST(2026, 3, 10);
    p.fDTAfterST = DayST(2026, 3, 1);
    std::unique_ptr<TFinderMsgLoader> s(CreateFinderSearcher(p, nullptr, 0));
    // Both outputs start with wrong content, the opposite flag and a leftover literal, so a
    // rendering that fails to set or clear them is noticed.
    bool multi = !c.Multi;
    std::vector<std::string> literals{"stale"};
    EXPECT_EQ(s->ImapSearchText(multi, literals), c.Keys);
    EXPECT_EQ(multi, c.Multi);
    EXPECT_EQ(literals, c.Literals);
  }
}

}  // namespace

#include "filters/engine/dovecot_search_test_support.h"

namespace {

// The renderings of the text searchers sent to Dovecot as UID SEARCH over the
// same messages find what the searchers' own tests find.
TEST_F(DovecotSearch, SearchersFindOnTheServerWhatTheyFindLocally) {
  // No case asks for case sensitivity, so the server's comparison, which folds case, and the local
  // one can agree.
  const char16_t *cases[] = {
      u"&\r\n30:invoice",
      u"&\r\n30:invoice\r\n10:ann",
      u"|\r\n30:invoice\r\n10:carl",
      u"|\r\n30:lunch\r\n30:holiday\r\n10:dan",
      u"&\r\n31:invoice\r\n20:bob",
      u"|\r\n20:ann\r\n30:lunch",
      u"&\r\n30:caf\u00e9",
      u"@\r\n8:invoice|lunch",
      u"@\r\n2:ann",
      u"@\r\n8:-\"weekly news\" zebra",
      u"?\r\n{0\r\n0`2`0`invoice\r\n}",
  };
  for (const char16_t *text : cases) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    TFindMsgParams p;
    p.fScope = TextPresent;
    p.fText = text;
    std::unique_ptr<TFinderMsgLoader> loader(CreateFinderSearcher(p, nullptr, 0));
    // Test is declared only from this class on; a text that chose the searcher without a condition
    // would give null here and end the test.
    auto *searcher = dynamic_cast<TMsgSrcBasicSearcher *>(loader.get());
    ASSERT_NE(searcher, nullptr);
    bool multi = false, ok = false;
    std::vector<std::string> pieces;
    const std::string criteria = searcher->ImapSearchText(multi, pieces);
    // Empty criteria alone are no failure: a text sent as a literal, like the accented one, puts
    // all of its keys into the pieces.
    ASSERT_FALSE(criteria.empty() && pieces.empty());
    std::set<int> local;
    for (std::size_t i = 0; i < fMessages.size(); ++i) {
      TPeerMsgSource src(fMessages[i]);
      // The server counts messages from 1, so the message at index 0 is entered as 1.
      if (searcher->Test(src)) local.insert(static_cast<int>(i) + 1);
    }
    const std::set<int> server = ServerFinds(criteria, pieces, ok);
    // Checked before the comparison, since a refused command would otherwise look like a search
    // without hits.
    ASSERT_TRUE(ok) << criteria << " " << fClient.LastError;
    EXPECT_EQ(Show(server), Show(local)) << criteria;
  }
}

}  // namespace

namespace {

// A folder of messages whose text hides behind MIME: the body search reads
// the text parts as the viewer shows them, folds case as it compares, and
// leaves the files beside the text out.
class FinderMimeBodyTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fFolder = NewFolder(NewUser(u"Mime"), "inbox");
    // Ends without the blank line that closes a header, so each body below begins with its own
    // remaining header lines. Message 4 begins with the blank line itself and thus declares no
    // content type.
    const std::string head = "From: Ann <ann@example.test>\r\nTo: Tester <tester@example.test>\r\nSubject: s\r\n"
                             "Date: Mon, 9 Mar 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";
    // The position in the array is the base index the table expects. In message 4 the literal is
    // split after \x87, because a hexadecimal escape in C++ would otherwise swallow the A, D and E
    // that follow.
    const std::string bodies[] = {
        // 0: quoted-printable, a soft line break inside the word.
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "the new fa=\r\n=C3=A7ade of the hall\r\n",
        // 1: a base64 text.
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "RGllIEZhc3NhZGU6IEZBw4dBREUgbmV1DQo=\r\n",
        // 2: the word only in the HTML of an alternative, written as an entity.
        "Content-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n--b2\r\nContent-Type: text/plain\r\n\r\n"
        "see the picture\r\n--b2\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
        "<html><body><p>la <b>fa&ccedil;ade</b></p></body></html>\r\n--b2--\r\n",
        // 3: the word only in an attached file.
        "Content-Type: multipart/mixed; boundary=\"b3\"\r\n\r\n--b3\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
        "--b3\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\nbGEgZmHDp2FkZSB6ZWJyYQ0K\r\n--b3--\r\n",
        // 4: 8-bit UTF-8 that no header declares, after Greek and accented capitals.
        "\r\n\xce\xba\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 \xc3\x89T\xc3\x89 FA\xc3\x87" "ADE 1234567ZEBRA\r\n",
        // 5: a dotless i, whose capital is an ASCII letter, at the start of a word; a word cut short at the end.
        "Content-Type: text/plain; charset=utf-8\r\n\r\nabcdefgh \xc4\xb1zmir and zebr",
    };
    TUnixMsgBase mb(fFolder);
    ASSERT_TRUE(mb.BeginWrite());
    for (const std::string &b : bodies) {
      TMemoryStream s(head + b);
      ASSERT_GE(mb.StoreMsgExMemo(&s, "", 0, 0, u""), 0);
    }
    mb.EndWrite();
  }
  std::vector<std::int32_t> Finds(std::uint32_t Scope, const std::u16string &Text) {
    TFindMsgParams p;
    p.fScope = Scope | TextPresent;
    p.fText = Text;
    return SearchFolderRecords(fFolder, p);
  }
  TMailFolder *fFolder = nullptr;
};

TEST_F(FinderMimeBodyTest, TheBodySearchReadsTheTextPartsAndFoldsCase) {
  // Folding finds the word in either case; with CaseSensitive the hits split into 0 and 2 for
  // small letters and 1 and 4 for capitals. "67zeb" shows that a match may begin inside a word.
  // "izmir" meets the dotless i of message 5 because both letters share the capital I, which no
  // longer helps when case counts. Message 5 ends in "zebr" and must not match "zebra".
  struct TCase {
    std::uint32_t Scope;
    const char16_t *Text;
    std::vector<std::int32_t> Found;
  } cases[] = {
      {0, u"&\r\n00:fa\u00e7ade", {0, 1, 2, 4}},
      {0, u"&\r\n00:FA\u00c7ADE", {0, 1, 2, 4}},
      {CaseSensitive, u"&\r\n00:fa\u00e7ade", {0, 2}},
      {CaseSensitive, u"&\r\n00:FA\u00c7ADE", {1, 4}},
      {0, u"&\r\n01:fa\u00e7ade", {3, 5}},
      {0, u"&\r\n00:zebra", {4}},
      {0, u"&\r\n00:67zeb", {4}},
      {0, u"&\r\n00:izmir", {5}},
      {CaseSensitive, u"&\r\n00:izmir", {}},
      {0, u"&\r\n00:\u00e9t\u00e9 fa", {4}},
      {0, u"&\r\n00:\u039a\u0391\u039b\u0397\u039c\u0388\u03a1\u0391", {4}},
      {0, u"&\r\n00:attached", {3}},
  };
  for (const TCase &c : cases) EXPECT_EQ(Finds(c.Scope, c.Text), c.Found) << Utf16ToUtf8(c.Text) << " " << c.Scope;
}

}  // namespace
