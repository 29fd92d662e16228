/*
 * Feeds hand-written records to the parser of the bridge library's records and compares the fields
 * of the result. Lines builds the records and ends each line with CR LF, so a field is known by
 * its line index, counted from 0. The tests cover item records, malformed records that must raise,
 * the splitting into lines and the two statistics layouts. No bridge or account is needed: text
 * goes in, a struct or an EEwsRecordError comes out.
 */
#include "connectors/ews/ews_records.h"

#include <gtest/gtest.h>

#include "platform/utf.h"

namespace {

using ews::TEwsItemInfo;

// The last line gets its CR LF too, so each case also checks that a line end at the close of a
// record does not count as one more, empty line.
std::u16string Lines(std::initializer_list<const char16_t *> L) {
  std::u16string R;
  for (const char16_t *S : L) R += std::u16string(S) + u"\r\n";
  return R;
}

TEST(EwsRecords, ItemRecordsParseAsTheBridgeWritesThem) {
  struct TCase {
    const char *Name;
    std::u16string Record;
    std::u16string Tip, Parent, Key, Display, ChangeKey;
    int Sub, Unread, Total, ObjectType, FolderType;
    bool Bold, Null;
    ews::EwsSerializeOperation Op;
  } Cases[] = {
      {"folder with every counter",
       Lines({u"X", u"Folders", u"", u"K", u"Add", u"Name", u"2+3/10", u"1", u"1/4", u"CK"}), u"Folders", u"", u"K",
       u"Name", u"CK", 2, 3, 10, 1, 4, true, false, ews::EwsSerializeOperationAddReplace},
      {"folder with a total alone",
       Lines({u"X", u"Roots", u"P", u"K", u"Delete", u"Inbox", u"7", u"0", u"1", u"C"}), u"Roots", u"P", u"K",
       u"Inbox", u"C", 0, 0, 7, 1, -1, false, false, ews::EwsSerializeOperationDelete},
      {"body record of five lines", Lines({u"X", u"Body", u"item", u"body", u"Add"}), u"Body", u"item", u"body",
       u"", u"", 0, 0, 0, 0, -1, false, true, ews::EwsSerializeOperationAddReplace},
      {"body keeps its empty middle line",
       Lines({u"X", u"Body", u"item", u"body", u"Add", u"line1", u"", u"line3"}), u"Body", u"item", u"body",
       u"line1\r\n\r\nline3\r\n", u"", 0, 0, 0, 0, -1, false, false, ews::EwsSerializeOperationAddReplace},
      {"single-line property takes line 5 alone",
       Lines({u"X", u"Body", u"item", u"subject", u"Add", u"Hello", u"more"}), u"Body", u"item", u"subject",
       u"Hello", u"", 0, 0, 0, 0, -1, false, false, ews::EwsSerializeOperationAddReplace},
      {"mail keeps its hint", Lines({u"X", u"Mails", u"F", u"id", u"Add", u"Subject", u"hint", u"1", u"4", u"ck"}),
       u"Mails", u"F", u"id", u"Subject", u"ck", 0, 0, 0, 4, -1, true, false, ews::EwsSerializeOperationAddReplace},
      {"mail cut short after its operation is null", Lines({u"X", u"Mails", u"", u"id", u"Add"}), u"Mails", u"",
       u"id", u"", u"", 0, 0, 0, 0, -1, false, true, ews::EwsSerializeOperationAddReplace},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const TEwsItemInfo I(reinterpret_cast<void *>(7), C.Record);
    EXPECT_EQ(I.tip, C.Tip);
    EXPECT_EQ(I.accountKey, u"X");
    EXPECT_EQ(I.parentKey, C.Parent);
    EXPECT_EQ(I.myKey, C.Key);
    EXPECT_EQ(I.displayName, C.Display);
    EXPECT_EQ(I.changeKey, C.ChangeKey);
    EXPECT_EQ(I.SubFoldersCount, C.Sub);
    EXPECT_EQ(I.UnreadCount, C.Unread);
    EXPECT_EQ(I.TotalCount, C.Total);
    EXPECT_EQ(I.objectType, C.ObjectType);
    EXPECT_EQ(I.folderType, C.FolderType);
    EXPECT_EQ(I.bold, C.Bold);
    EXPECT_EQ(I.isNull, C.Null);
    EXPECT_EQ(I.operation, C.Op);
    EXPECT_EQ(I.original, C.Record);
    EXPECT_EQ(I.POriginalObject, reinterpret_cast<void *>(7));
  }
}

// In order: counters that are no numbers, a folder of nine lines and so without its change key, an
// object type that is no number, and a body record that ends at its parent key.
TEST(EwsRecords, BadCountersAndMissingFieldsRaiseWithTheRecordFirst) {
  const std::u16string Cases[] = {
      Lines({u"X", u"Folders", u"P", u"K", u"Add", u"Name", u"a/b", u"0", u"1", u"C"}),
      Lines({u"X", u"Folders", u"P", u"K", u"Add", u"Name", u"3", u"0", u"1"}),
      Lines({u"X", u"Folders", u"P", u"K", u"Add", u"Name", u"3", u"0", u"x/4", u"C"}),
      Lines({u"X", u"Body", u"P"}),
  };
  for (const std::u16string &R : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(R));
    try {
      TEwsItemInfo I(nullptr, R);
      ADD_FAILURE() << "no exception";
    } catch (const ews::EEwsRecordError &E) {
      // R already ends in CR LF, so the message is the record, one more CR LF and then a reason,
      // which the size check wants to be non-empty.
      EXPECT_EQ(E.Message().rfind(R + u"\r\n", 0), 0u) << Utf16ToUtf8(E.Message());
      EXPECT_GT(E.Message().size(), R.size() + 2);
    }
  }
}

// CR LF is one line end, and so is a lone CR or LF. A null character ends the record: of the 8
// units in the last case "c" is not returned.
TEST(EwsRecords, SplittingKeepsOnlyTheEmptyLinesBetweenLineEnds) {
  EXPECT_EQ(ews::SplitEwsRecord(u"a\r\n\r\nb\r\n"), (std::vector<std::u16string>{u"a", u"", u"b"}));
  EXPECT_EQ(ews::SplitEwsRecord(u"a\rb\nc"), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(ews::SplitEwsRecord(std::u16string(u"a\r\nb\0c\r\n", 8)), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(EwsRecords, BothStatisticsLayoutsParse) {
  const ews::TEwsStatistics Items = ews::ParseEwsStatistics("items", Lines({u"Inbox", u"12", u"2", u"1001", u"1002"}));
  EXPECT_EQ(Items.Kind, ews::TEwsStatistics::skItems);
  EXPECT_EQ(Items.FolderName, u"Inbox");
  EXPECT_EQ(Items.Count, 12);
  EXPECT_EQ(Items.Threads, (std::vector<std::int64_t>{1001, 1002}));

  struct TCase {
    std::u16string Record;
    std::int64_t Newest;
  } Finished[] = {{Lines({u"Inbox", u"1002", u"1700000000"}), 1700000000},
                  {Lines({u"Inbox", u"1002", u"", u"1600000000"}), 1600000000},
                  {Lines({u"Inbox", u"1002", u""}), 0}};
  for (const TCase &C : Finished) {
    const ews::TEwsStatistics S = ews::ParseEwsStatistics("finishedThreadFolder", C.Record);
    EXPECT_EQ(S.Kind, ews::TEwsStatistics::skFinishedThread);
    EXPECT_EQ(S.Threads, (std::vector<std::int64_t>{1002}));
    EXPECT_EQ(S.NewestItem, C.Newest);
  }
  // The record of an unknown kind is not checked, so garbage raises nothing.
  EXPECT_EQ(ews::ParseEwsStatistics("other", u"garbage").Kind, ews::TEwsStatistics::skIgnored);
}

}  // namespace
