/*
 * Drives TPopMsgList through its public calls and compares what it answers with tables of expected
 * records. Most tests feed it LIST and UIDL answers as text, may change single records, and then
 * read sizes, UIDs, headers and flags back. The tests around SyncMessages also need an account
 * with its remembered read and delete lists, and a fixed day, which the fixture supplies. Several
 * values sit right at the limits of the packed record fields, so a change to those widths has to
 * be matched by the tables here.
 */
#include "net/pop3/pop3_msg_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/posted_objects.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// A fixed day makes ages and read entries predictable: kToday - 11 is an entry eleven days old
// whenever the tests run.
constexpr std::int64_t kToday = 20000;

// For tests that need an account, a fixed day or the message queue; parsing alone is tested with
// plain TEST.
class PopMsgListTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    SetMainThread();
    // PopListToday returns a reference to one shared function, so the previous one is saved here
    // and put back in TearDown; otherwise later tests would inherit the fixed day.
    fOldToday = PopListToday();
    PopListToday() = [] { return kToday; };
  }
  void TearDown() override {
    PopListToday() = fOldToday;
    // The hooks go first, so that nothing run from the queue can look up a window of the finished
    // test; the queue is then emptied so that no posted message reaches the next test.
    MainWindowHooks() = TMainWindowHooks();
    ProcessMessages();
    AccountFixture::TearDown();
  }
  // Builds a read list entry as GetReadID does: the day right-aligned in 14 places, a blank, then
  // the UID. Day 20000 gives nine blanks, "20000", a blank and the UID at offset 15. A day of more
  // than 14 digits widens the field; even the 19 digits of INT64_MAX fit the buffer.
  static std::string ReadId(std::int64_t Day, const std::string &UID) {
    char B[32];
    std::snprintf(B, sizeof B, "%14lld ", static_cast<long long>(Day));
    return B + UID;
  }
  std::function<std::int64_t()> fOldToday;
};

TEST(PopMsgListParse, ListAnswers) {
  struct TCase {
    const char *Name;
    std::string Text;
    std::int32_t WantCount;
    std::vector<std::int64_t> WantSizes;
  };
  // Message numbers start at 1 and records at 0, so "2 200" fills record 1. A value that does not
  // parse leaves size 0 but the message still counts. Message 9 is dropped because two lines make
  // no room for it; a list starts with four records, which is why another table below can keep
  // message 3 of a two-line answer.
  const TCase Cases[] = {
      {"two lines", "1 100\r\n2 200", 2, {100, 200}},
      {"message 0 skipped", "0 50\r\n1 100", 1, {100}},
      {"no number", "1 abc\r\n2 200", 2, {0, 200}},
      {"hexadecimal", "1 $10", 1, {16}},
      {"beyond 64 bits is no number", "1 99999999999999999999999", 1, {0}},
      {"a number beyond the counted lines is dropped", "1 10\r\n9 90", 1, {10}},
      {"blank lines and leading blanks", "\r\n  1   7  \r\n\r\n", 1, {7}},
      {"no value", "1\r\n2 5", 2, {0, 5}},
  };
  for (const TCase &C : Cases) {
    TPopMsgList L;
    L.SetSizes(C.Text);
    EXPECT_EQ(L.Count(), C.WantCount) << C.Name;
    for (std::size_t I = 0; I < C.WantSizes.size(); ++I)
      EXPECT_EQ(L.GetSize(static_cast<std::int32_t>(I)), C.WantSizes[I]) << C.Name << " #" << I;
  }
}

TEST(PopMsgListParse, ALineFloodMakesNoMoreRecordsThanTheMailboxHas) {
  TPopMsgList L;
  // The limit has to be set before the answer is read, since SetSizes makes the records. Of the
  // 1000 lines only messages 1 to 10 find a place.
  L.MaxCapacity = 10;
  std::string Flood;
  for (int I = 1; I <= 1000; ++I) Flood += std::to_string(I) + " 10\r\n";
  L.SetSizes(Flood);
  EXPECT_EQ(L.Capacity(), 10);
  EXPECT_EQ(L.Count(), 10);
}

TEST(PopMsgListParse, HostileUidsAreDropped) {
  TPopMsgList L;
  const std::string Long(71, 'x');
  // The literal is split after \x01 because a hex escape takes every hex digit that follows:
  // joined, the "c" of "ctl" would become part of the byte. The lengths 71 and 70 lie on either
  // side of kMaxPopUidLength.
  L.SetUIDs("1 good-uid\r\n2 has\x01" "ctl\r\n3 " + Long + "\r\n4 " + std::string(70, 'y') + "\r\n5 sp ace");
  EXPECT_EQ(L.GetUID(0), "good-uid");
  EXPECT_EQ(L.GetUID(1), "");
  EXPECT_EQ(L.GetUID(2), "");
  EXPECT_EQ(L.GetUID(3), std::string(70, 'y'));
  EXPECT_EQ(L.GetUID(4), "") << "a blank inside the UID";
  // Indexes below zero or past the count answer an empty UID, not an error.
  EXPECT_EQ(L.GetUID(-1), "");
  EXPECT_EQ(L.GetUID(99), "");
}

TEST_F(PopMsgListTest, SynchronisationDecidesWhatToFetchAndDelete) {
  struct TCase {
    const char *Name;
    bool DelMessages, DelOld;
    std::int32_t MaxDays;
    std::vector<std::string> ReadMsgs, DelMsgs;
    // flags of messages u1, u2, u3
    std::vector<TPopMsgFlags> Want;
    std::vector<std::string> WantReadMsgs;
  };
  // pmfRead is set on new messages too, so it does not tell new from known; pmfNew and pmfSeen do.
  const TPopMsgFlags NewMsg{pmfRead, pmfReceive, pmfNew};
  const TPopMsgFlags NewDel{pmfRead, pmfReceive, pmfDelete, pmfNew};
  const TPopMsgFlags Known{pmfRead, pmfSeen};
  const TPopMsgFlags KnownDel{pmfRead, pmfSeen, pmfDelete};
  // The age rule deletes only past the limit: with MaxDays 10 an entry of kToday - 10 stays and
  // one of kToday - 11 goes. With DelMessages on, that same entry of 11 days gets no pmfDelete.
  // The blank-day entry has 14 blanks for the day and one as separator, so its UID still starts at
  // offset 15.
  const TCase Cases[] = {
      {"all new", false, false, 0, {}, {}, {NewMsg, NewMsg, NewMsg}, {}},
      {"all new, delete after fetching", true, false, 0, {}, {}, {NewDel, NewDel, NewDel}, {}},
      {"a read message is not fetched again and a vanished one is forgotten", false, false, 0,
       {ReadId(kToday - 3, "u2"), ReadId(kToday - 1, "gone")}, {}, {NewMsg, Known, NewMsg},
       {ReadId(kToday - 3, "u2")}},
      {"the delete list deletes without fetching", false, false, 0, {}, {"u3", "gone"},
       {NewMsg, NewMsg, TPopMsgFlags{pmfRead, pmfDelete, pmfNew}}, {}},
      {"MaxDays 10 keeps 10 days and deletes 11", false, true, 10,
       {ReadId(kToday - 10, "u1"), ReadId(kToday - 11, "u2")}, {}, {Known, KnownDel, NewMsg},
       {ReadId(kToday - 10, "u1"), ReadId(kToday - 11, "u2")}},
      {"delete after fetching leaves the age rule out", true, true, 10, {ReadId(kToday - 11, "u2")}, {},
       {NewDel, Known, NewDel}, {ReadId(kToday - 11, "u2")}},
      {"a blank day reads as today", false, true, 0, {std::string(15, ' ') + "u1"}, {}, {Known, NewMsg, NewMsg},
       {std::string(15, ' ') + "u1"}},
  };
  int N = 0;
  for (const TCase &C : Cases) {
    // Each case gets its own user, so settings and lists of one case cannot reach the next.
    TUser *U = Add(u"S" + Utf8ToUtf16(std::to_string(N++)));
    TAccountSettings A(*U);
    A.Set_DelMessages(C.DelMessages);
    A.Set_DelOldMsgs(C.DelOld);
    A.SetMaxDays(C.MaxDays);
    TAccountFiles &F = AccountFiles(*U);
    F.ReadMsgs.Clear();
    F.DelMsgs.Clear();
    for (const auto &S : C.ReadMsgs) F.ReadMsgs.Add(S);
    for (const auto &S : C.DelMsgs) F.DelMsgs.Add(S);
    TPopMsgList L;
    // Sizes and UIDs have to be in place before SyncMessages, which finds the remembered entries
    // by UID.
    L.SetSizes("1 10\r\n2 20\r\n3 30");
    L.SetUIDs("1 u1\r\n2 u2\r\n3 u3");
    L.SyncMessages(U, u"");
    for (std::int32_t I = 0; I < 3; ++I)
      EXPECT_EQ(L.GetFlags(I).Bits(), C.Want[static_cast<std::size_t>(I)].Bits()) << C.Name << " u" << I + 1;
    // SyncMessages takes entries out of the read list but adds none: in the "all new" cases it is
    // still empty afterwards, although the messages carry pmfRead.
    std::vector<std::string> Read;
    for (int I = 0; I < F.ReadMsgs.Count(); ++I) Read.push_back(F.ReadMsgs.Strings(I));
    EXPECT_EQ(Read, C.WantReadMsgs) << C.Name;
    // The extra check is chosen by words in the case's name, so the two have to change together.
    if (std::string(C.Name).find("blank day") != std::string::npos) {
      EXPECT_EQ(L.GetItem(0)->Seen, kToday);
    }
  }
}

TEST_F(PopMsgListTest, ReadIdOfAnUnseenRecordTakesTodayOnce) {
  TPopMsgList L;
  L.SetUIDs("1 abc");
  const std::string First = L.GetReadID(0);
  // With the clock moved on a day, an equal answer shows that the first call stored its day in the
  // record and did not just format the current one.
  PopListToday() = [] { return kToday + 1; };
  EXPECT_EQ(L.GetReadID(0), First);
  EXPECT_EQ(First, ReadId(kToday, "abc"));
  EXPECT_EQ(First.substr(15), "abc");
  // Record 1 is outside the count, and so gives an empty entry.
  EXPECT_EQ(L.GetReadID(1), "");
}

TEST_F(PopMsgListTest, TotalsCountOnlyMessagesToReceivePlusFiveBytesEach) {
  TPopMsgList L;
  L.SetSizes("1 0\r\n2 100\r\n3 7");
  L.SetFlags(0, {pmfReceive});
  L.SetFlags(2, {pmfReceive, pmfRead});
  L.CalcTotals();
  EXPECT_EQ(L.ToReceive, 2);
  // Record 0 adds 0 + 5 and record 2 adds 7 + 5; the 100 bytes of record 1 are left out because it
  // lacks pmfReceive.
  EXPECT_EQ(L.TotalSize, 5 + 12);
  // AllActions is the union over the records: pmfRead comes from record 2 alone.
  EXPECT_EQ(L.AllActions().Bits(), TPopMsgFlags({pmfReceive, pmfRead}).Bits());
}

TEST_F(PopMsgListTest, MailUrlOpensItsMessageOrSaysItIsGone) {
  std::vector<std::u16string> Shown;
  // The text arrives as an object attached to the message, so it is copied into Shown while the
  // message is handled. The handler refers to the local Shown, hence the target is released before
  // the test ends.
  const HWND Main = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    if (M.Msg == WM_MAIN_SHOW_TEXT && M.WParam == kMainShowTextCode)
      if (auto *S = dynamic_cast<TSentStringW *>(M.Object.get())) Shown.push_back(S->SW);
    return 0;
  });
  MainWindowHooks().MessageTarget = [Main] { return Main; };
  TUser *U = Add(u"Url");
  AccountFiles(*U).ReadMsgs.Clear();
  // u2 is already in the read list, to show that the URL overrides it: the message is fetched
  // again, with pmfNew and without pmfSeen.
  AccountFiles(*U).ReadMsgs.Add(ReadId(kToday - 1, "u2"));
  {
    TPopMsgList L;
    L.SetUIDs("1 u1\r\n2 u2\r\n3 u3");
    L.SyncMessages(U, u"pop://user@host/u2");
    // Posted messages are delivered only when the queue runs, so without this call an empty Shown
    // would prove nothing.
    ProcessMessages();
    EXPECT_TRUE(Shown.empty());
    EXPECT_EQ(L.GetFlags(1).Bits(), TPopMsgFlags({pmfRead, pmfReceive, pmfDispatcher, pmfNew}).Bits());
    EXPECT_FALSE(L.GetFlag(0, pmfReceive)) << "other new messages are not fetched";
    EXPECT_FALSE(L.GetFlag(2, pmfReceive));
  }
  {
    TPopMsgList L;
    L.SetUIDs("1 u1\r\n2 u2");
    L.SyncMessages(U, u"pop://user@host/missing");
    ProcessMessages();
    // ASSERT stops the test here, as the next line reads Shown[0].
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], u"Could not find a message with UID missing");
    L.CalcTotals();
    // When the UID is not found, the other new messages are not fetched in its place.
    EXPECT_EQ(L.ToReceive, 0);
  }
  DeallocateMessageTarget(Main);
}

TEST_F(PopMsgListTest, UnreadMessagesLeaveTheReadList) {
  TUser *U = Add(u"Unread");
  TAccountFiles &F = AccountFiles(*U);
  F.ReadMsgs.Clear();
  F.ReadMsgs.Add(ReadId(1, "a"));
  F.ReadMsgs.Add(ReadId(2, "b"));
  TPopMsgList L;
  L.SetUIDs("1 a\r\n2 b");
  // Record 0 keeps pmfRead and thus its entry; record 1 has only pmfReceive, so its entry "b" is
  // removed.
  L.SetFlags(0, {pmfRead});
  L.SetFlags(1, {pmfReceive});
  L.UpdateUnreadList(U);
  ASSERT_EQ(F.ReadMsgs.Count(), 1);
  EXPECT_EQ(F.ReadMsgs.Strings(0), ReadId(1, "a"));
}

}  // namespace

namespace {

// What one record of a listing answers: size, UID, header and verdict.
struct TWantRecord {
  std::int64_t Size;
  std::string UID;
  // The defaults let a case give just size and UID. An empty Header also means that pmfHeader must
  // be unset, which the loop below checks.
  std::string Header = {};
  TPopMsgFilterAction Action = pmfaAccept;
};

// The listing keeps each message's size and UID apart from its neighbours
// whatever the answers hold, and a UID set again (from the header) or a
// second UIDL answer replaces the first.
TEST(PopMsgListParse, EveryRecordAnswersItsOwnSizeUidAndHeader) {
  struct TCase {
    const char *Name;
    std::string List, Uidl;
    // Runs after both answers have been read, to change single records; null leaves the listing as
    // parsed.
    std::function<void(TPopMsgList &)> Then;
    std::vector<TWantRecord> Want;
  };
  const std::string Max(70, 'm');
  const TCase Cases[] = {
      {"empty answers", "", "", nullptr, {}},
      {"duplicate UIDs stay on both messages", "1 10\r\n2 20\r\n3 30", "1 dup\r\n2 other\r\n3 dup", nullptr,
       {{10, "dup"}, {20, "other"}, {30, "dup"}}},
      {"a refused UID leaves only its own record empty", "1 10\r\n2 20\r\n3 30",
       "1 a\r\n2 \xE4\xF6\xFC-8bit\r\n3 " + Max, nullptr, {{10, "a"}, {20, ""}, {30, Max}}},
      {"UIDL lists a message LIST left out", "1 10\r\n3 30", "1 a\r\n2 b\r\n3 c", nullptr,
       {{10, "a"}, {0, "b"}, {30, "c"}}},
      {"LIST lists a message UIDL left out", "1 10\r\n2 20\r\n3 30", "1 a\r\n3 c", nullptr,
       {{10, "a"}, {20, ""}, {30, "c"}}},
      {"UIDL out of order", "1 10\r\n2 20", "2 second\r\n1 first", nullptr, {{10, "first"}, {20, "second"}}},
      {"a UID from the header, longer than any the server may send", "1 10\r\n2 20", "1 short\r\n2 kept",
       [](TPopMsgList &L) {
         L.SetHeader(0, "Subject: x\r\n");
         // 200 bytes pass the 126 that the entry can hold, so the length moves to the extra part,
         // where the header set just before is kept as well. Neither may disturb the other.
         L.SetUID(0, std::string(200, 'h'));
       },
       {{10, std::string(200, 'h'), "Subject: x\r\n"}, {20, "kept"}}},
      {"a shorter UID set again, then an empty one", "1 10\r\n2 20", "1 long-first-uid\r\n2 b",
       [](TPopMsgList &L) {
         L.SetUID(0, "s");
         L.SetUID(1, "");
       },
       {{10, "s"}, {20, ""}}},
      {"a second UIDL answer replaces the first", "1 10\r\n2 20", "1 one\r\n2 two",
       [](TPopMsgList &L) { L.SetUIDs("1 a-much-longer-uid-than-before\r\n2 t"); },
       {{10, "a-much-longer-uid-than-before"}, {20, "t"}}},
      {"a verdict and a header stay on their message", "1 10\r\n2 20\r\n3 30", "1 a\r\n2 b\r\n3 c",
       [](TPopMsgList &L) {
         L.SetHeader(2, "From: c\r\n");
         // The verdict goes to record 1 and the header to record 2, so an extra part filed under
         // the wrong number shows up in both.
         L.SetVerdict(1, TPopMsgFlags{pmfRead}, TPopMsgFlags{pmfDelete}, pmfaKill, u"spam");
       },
       {{10, "a"}, {20, "b", "", pmfaKill}, {30, "c", "From: c\r\n"}}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TPopMsgList L;
    // Exactly as many as the longest listing in the table, so the limit itself must not cost a
    // message.
    L.MaxCapacity = 3;
    if (!C.List.empty()) L.SetSizes(C.List);
    if (!C.Uidl.empty()) L.SetUIDs(C.Uidl);
    if (C.Then) C.Then(L);
    // The loop indexes Want by the list's count, so a mismatch has to end the test.
    ASSERT_EQ(L.Count(), static_cast<std::int32_t>(C.Want.size()));
    for (std::int32_t I = 0; I < L.Count(); ++I) {
      const TWantRecord &W = C.Want[static_cast<std::size_t>(I)];
      EXPECT_EQ(L.GetSize(I), W.Size) << I;
      EXPECT_EQ(L.GetUID(I), W.UID) << I;
      EXPECT_EQ(L.UIDView(I), W.UID) << I;
      EXPECT_EQ(L.GetHeader(I), W.Header) << I;
      EXPECT_EQ(L.GetFlag(I, pmfHeader), !W.Header.empty()) << I;
      EXPECT_EQ(L.GetFilterAction(I), W.Action) << I;
      const std::optional<TPopMsgRecord> R = L.GetItem(I);
      ASSERT_TRUE(R.has_value());
      EXPECT_EQ(R->Index, I);
      EXPECT_EQ(R->UID, W.UID);
      EXPECT_EQ(R->Size, W.Size);
      EXPECT_EQ(R->Header, W.Header);
      EXPECT_EQ(R->FilterAction, W.Action);
    }
    // The first index past the count has no record, even where the capacity is larger.
    EXPECT_FALSE(L.GetItem(L.Count()).has_value());
  }
}

// Each record keeps its size, day first seen, UID and flags exactly, at and
// beyond the edges of the widths a record holds them in, whatever order the
// server lists the messages in and whatever else the neighbouring records hold.
TEST_F(PopMsgListTest, FieldsKeepTheirValuesAtTheEdgesOfTheirWidths) {
  struct TCase {
    const char *Name;
    std::string SizeText;  // as LIST gives it
    std::int64_t Size;
    std::string UID;  // set after UIDL; longer than a server may send when above 70
    std::int64_t Day;
    bool Header;
  };
  // This value doubles as kWideSize, the mark for a size kept elsewhere, so a size of exactly
  // 4294967295 must go to the extra part too. The same holds for day 65535 (kWideSeen) and a UID
  // of 127 bytes (kWideUid); the rows go just below, onto and above these marks.
  const std::int64_t U32 = 4294967295LL;
  const TCase Cases[] = {
      {"zero", "0", 0, "a", 1, false},
      {"small", "1", 1, std::string(70, 'u'), 20000, true},
      {"below 4 GiB", std::to_string(U32 - 1), U32 - 1, std::string(126, 'v'), 65534, false},
      {"4 GiB less one byte", std::to_string(U32), U32, std::string(127, 'w'), 65535, true},
      {"4 GiB", std::to_string(U32 + 1), U32 + 1, std::string(128, 'x'), 65536, false},
      {"largest", "9223372036854775807", INT64_MAX, std::string(300, 'y'), INT64_MAX, false},
      {"negative", "-1", -1, "z", -1, true},
      {"hexadecimal beyond 32 bits", "$123456789", 0x123456789LL, "", 0, false},
      {"empty UID", "77", 77, "", 7, true},
  };
  const auto N = static_cast<std::int32_t>(std::size(Cases));
  // The server answers in reverse order, and UIDL leaves out the empty ones.
  std::string List, Uidl;
  for (std::int32_t I = N - 1; I >= 0; --I) {
    const TCase &C = Cases[I];
    List += std::to_string(I + 1) + " " + C.SizeText + "\r\n";
    // The UIDs "s0", "s1" and so on only hold the place, so that SetUID later replaces a UID
    // already stored. For an empty UID the line has a number and no value.
    Uidl += std::to_string(I + 1) + " " + (C.UID.empty() ? std::string() : "s" + std::to_string(I)) + "\r\n";
  }
  TPopMsgList L;
  L.SetSizes(List);
  L.SetUIDs(Uidl);
  ASSERT_EQ(L.Count(), N);
  // Nine flags, as many as FlagBits has bits. Setting them all on every second record shows that
  // they do not spill into the UID length beside them.
  const TPopMsgFlags All{pmfRead,     pmfReceive, pmfDelete,     pmfOpen, pmfSeen,
                         pmfFiltered, pmfHeader,  pmfDispatcher, pmfNew};
  for (std::int32_t I = 0; I < N; ++I) {
    const TCase &C = Cases[I];
    if (C.Header) L.SetHeader(I, "Subject: " + std::to_string(I) + "\r\n");
    L.SetUID(I, C.UID);
    // SetFlags replaces the whole set, including the pmfHeader that SetHeader has just set. The
    // header text must outlast that: record 6 ends with pmfRead alone and still returns its
    // header.
    L.SetFlags(I, I % 2 ? All : TPopMsgFlags{pmfRead});
    // GetReadID stamps an unseen record with today, so changing the clock for each record is how
    // the test gives it a chosen day.
    PopListToday() = [D = C.Day] { return D; };
    // Day 0 is also what Seen holds before any stamp, so it cannot be told from a record not yet
    // seen.
    if (C.Day != 0) {
      EXPECT_EQ(L.GetReadID(I), C.UID.empty() ? std::string() : ReadId(C.Day, C.UID)) << C.Name;
    }
  }
  PopListToday() = [] { return kToday; };
  // Reading back waits until all records are filled, so that a later write which damages an
  // earlier record is noticed.
  for (std::int32_t I = 0; I < N; ++I) {
    const TCase &C = Cases[I];
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(L.GetSize(I), C.Size);
    EXPECT_EQ(L.GetUID(I), C.UID);
    EXPECT_EQ(L.UIDView(I), C.UID);
    EXPECT_EQ(L.GetFlags(I).Bits(), (I % 2 ? All : TPopMsgFlags{pmfRead}).Bits());
    EXPECT_EQ(L.GetHeader(I), C.Header ? "Subject: " + std::to_string(I) + "\r\n" : std::string());
    const std::optional<TPopMsgRecord> R = L.GetItem(I);
    ASSERT_TRUE(R.has_value());
    EXPECT_EQ(R->Size, C.Size);
    // Without a UID, GetReadID returns before stamping: the last case offers day 7 and its record
    // still has 0.
    EXPECT_EQ(R->Seen, C.UID.empty() ? 0 : C.Day);
    EXPECT_EQ(R->UID, C.UID);
    if (!C.UID.empty()) {
      EXPECT_EQ(L.GetReadID(I), ReadId(C.Day, C.UID)) << "the day stays once stamped";
    }
  }
  // A wide value made narrow again, and a narrow one made wide.
  L.SetSizes("1 " + std::to_string(U32 + 5) + "\r\n6 12");
  L.SetUID(5, "short");
  L.SetUID(0, std::string(129, 'n'));
  EXPECT_EQ(L.GetSize(0), U32 + 5);
  EXPECT_EQ(L.GetSize(5), 12);
  EXPECT_EQ(L.GetUID(5), "short");
  EXPECT_EQ(L.GetUID(0), std::string(129, 'n'));
  EXPECT_EQ(L.GetUID(1), Cases[1].UID);
  // Size and UID of record 5 are narrow now, but its day is still wide, so the extra part must
  // survive the other two leaving it.
  EXPECT_EQ(L.GetItem(5)->Seen, INT64_MAX);
  L.CalcTotals();
  // The records with odd index 1, 3, 5 and 7 hold all flags and so pmfReceive. Record 5 counts
  // with its new size 12; its former INT64_MAX plus 5 would not fit the total.
  EXPECT_EQ(L.ToReceive, 4);
  EXPECT_EQ(L.TotalSize, (Cases[1].Size + 5) + (Cases[3].Size + 5) + (12 + 5) + (Cases[7].Size + 5));
}

// Duplicate UIDs and UIDs that share a hash are each matched by the read
// list entry of their own text, and entries for UIDs the server no longer
// lists are forgotten.
TEST_F(PopMsgListTest, ReadListMatchesDuplicateAndCollidingUidsByTheirText) {
  // Every UID hashes alike: told apart by the text alone.
  SetCrc32UpdateRoutineForTest([](const void *, std::size_t, std::uint32_t) { return 7u; });
  TUser *U = Add(u"Dup");
  TAccountFiles &F = AccountFiles(*U);
  F.ReadMsgs.Clear();
  F.DelMsgs.Clear();
  F.ReadMsgs.Add(ReadId(kToday - 2, "dup"));
  F.ReadMsgs.Add(ReadId(kToday - 5, "gone"));
  F.ReadMsgs.Add(ReadId(kToday - 4, std::string(200, 'h')));
  TPopMsgList L;
  L.SetSizes("1 10\r\n2 20\r\n3 30\r\n4 40");
  L.SetUIDs("1 dup\r\n2 fresh\r\n3 dup\r\n4 x");
  // Set by hand, because a UID of 200 bytes would be refused in a UIDL answer.
  L.SetUID(3, std::string(200, 'h'));
  L.SyncMessages(U, u"");
  // The routine is shared by everything that hashes, so the usual one is restored as soon as
  // SyncMessages is done.
  SetCrc32UpdateRoutineForTest(nullptr);
  const TPopMsgFlags Known{pmfRead, pmfSeen}, NewMsg{pmfRead, pmfReceive, pmfNew};
  const std::vector<TPopMsgFlags> Want = {Known, NewMsg, Known, Known};
  // One entry serves both "dup" records, and each takes its day, kToday - 2. "fresh" has no entry
  // and is stamped with today.
  const std::vector<std::int64_t> Seen = {kToday - 2, kToday, kToday - 2, kToday - 4};
  for (std::int32_t I = 0; I < 4; ++I) {
    EXPECT_EQ(L.GetFlags(I).Bits(), Want[static_cast<std::size_t>(I)].Bits()) << I;
    EXPECT_EQ(L.GetItem(I)->Seen, Seen[static_cast<std::size_t>(I)]) << I;
  }
  ASSERT_EQ(F.ReadMsgs.Count(), 2);
  EXPECT_EQ(F.ReadMsgs.Strings(0), ReadId(kToday - 2, "dup"));
  EXPECT_EQ(F.ReadMsgs.Strings(1), ReadId(kToday - 4, std::string(200, 'h')));
  EXPECT_EQ(L.GetReadID(1), ReadId(kToday, "fresh"));
}

// UIDs of every form the list keeps (hex of either case packed, other text
// as it is) read back exactly, are told apart by case from the read and
// delete lists, and read back again after a UID of another form takes their
// place.
TEST_F(PopMsgListTest, UidsOfEveryFormReadBackExactly) {
  struct TCase {
    const char *Name;
    std::string UID;
    bool FromServer;  // in the UIDL answer; otherwise set afterwards
  };
  std::string Lower70, Upper70, Hex72;
  // Steps of 7 here and 5 below have no factor in common with 16, so all sixteen digits occur and
  // neighbouring ones differ: this one begins "07e5".
  for (int I = 0; I < 70; ++I) Lower70 += "0123456789abcdef"[(I * 7) % 16];
  for (int I = 0; I < 70; ++I) Upper70 += "0123456789ABCDEF"[(I * 5) % 16];
  // 72 digits are more than kMaxPopUidLength, so this UID is kept as text although it is all hex.
  for (int I = 0; I < 72; ++I) Hex72 += "0123456789abcdef"[I % 16];
  const TCase Cases[] = {
      {"hex digits in lower case", "00000001a1b2c3d4", true},
      {"the same in upper case", "00000001A1B2C3D4", true},
      {"digits only", "0123456789", true},
      {"hex of odd length", "00000001a1b2c3d", true},
      {"hex of both cases", "00000001a1B2c3d4", true},
      {"not hex", "uid-0001.xyz", true},
      {"70 hex digits in lower case", Lower70, true},
      {"70 hex digits in upper case", Upper70, true},
      {"70 bytes of other text", std::string(69, '~') + "g", true},
      {"two hex digits", "ab", true},
      {"one byte", "Z", true},
      {"letters beyond f", "abcdefgh", true},
      {"lower hex the read list has in upper case", "abcdef01", true},
      {"empty", "", false},
      {"more hex digits than a server may send", Hex72, false},
  };
  const auto N = static_cast<std::int32_t>(std::size(Cases));
  std::string List, Uidl;
  for (std::int32_t I = 0; I < N; ++I) {
    List += std::to_string(I + 1) + " 10\r\n";
    if (Cases[I].FromServer) Uidl += std::to_string(I + 1) + " " + Cases[I].UID + "\r\n";
  }
  TPopMsgList L;
  L.SetSizes(List);
  L.SetUIDs(Uidl);
  for (std::int32_t I = 0; I < N; ++I)
    if (!Cases[I].FromServer) L.SetUID(I, Cases[I].UID);
  ASSERT_EQ(L.Count(), N);
  const auto Expect = [&](std::int32_t I, const std::string &UID) {
    EXPECT_EQ(L.GetUID(I), UID);
    EXPECT_EQ(L.UIDView(I), UID);
    EXPECT_EQ(L.UIDView(I).size(), UID.size());
    EXPECT_EQ(L.GetItem(I)->UID, UID);
  };
  for (std::int32_t I = 0; I < N; ++I) {
    SCOPED_TRACE(Cases[I].Name);
    Expect(I, Cases[I].UID);
  }

  TUser *U = Add(u"Forms");
  TAccountFiles &F = AccountFiles(*U);
  F.ReadMsgs.Clear();
  F.DelMsgs.Clear();
  // The first entry differs from the first listed UID only in case and must match the second
  // alone. "ABCDEF01" matches nothing, as the server lists "abcdef01", so it is the one entry that
  // disappears.
  const std::vector<std::string> Read = {"00000001A1B2C3D4", Lower70, "00000001a1B2c3d4", "ABCDEF01", "Z", Hex72};
  for (const std::string &R : Read) F.ReadMsgs.Add(ReadId(kToday - 3, R));
  F.DelMsgs.Add("0123456789");
  // A mix of cases that no listed UID has, so this entry is dropped from the delete list while
  // "0123456789" stays.
  F.DelMsgs.Add("00000001A1b2c3d4");
  L.SyncMessages(U, u"");
  const TPopMsgFlags Known{pmfRead, pmfSeen}, NewMsg{pmfRead, pmfReceive, pmfNew}, Gone{pmfRead, pmfDelete, pmfNew};
  for (std::int32_t I = 0; I < N; ++I) {
    const TCase &C = Cases[I];
    SCOPED_TRACE(C.Name);
    const bool IsRead = !C.UID.empty() && std::find(Read.begin(), Read.end(), C.UID) != Read.end();
    // The delete list is looked at first; a UID in neither list, or an empty one, counts as new.
    const TPopMsgFlags Want = C.UID == "0123456789" ? Gone : IsRead ? Known : NewMsg;
    EXPECT_EQ(L.GetFlags(I).Bits(), Want.Bits());
    EXPECT_EQ(L.GetReadID(I), C.UID.empty() ? std::string() : ReadId(IsRead ? kToday - 3 : kToday, C.UID));
  }
  // The entries whose UID the server lists stay, in their order and case.
  std::vector<std::string> Kept;
  for (int I = 0; I < F.ReadMsgs.Count(); ++I) Kept.push_back(F.ReadMsgs.Strings(I));
  EXPECT_EQ(Kept, (std::vector<std::string>{ReadId(kToday - 3, "00000001A1B2C3D4"), ReadId(kToday - 3, Lower70),
                                            ReadId(kToday - 3, "00000001a1B2c3d4"), ReadId(kToday - 3, "Z"),
                                            ReadId(kToday - 3, Hex72)}));
  ASSERT_EQ(F.DelMsgs.Count(), 1);
  EXPECT_EQ(F.DelMsgs.Strings(0), "0123456789");

  // Each UID replaced by one of another form, where the old one stood or not.
  for (std::int32_t Shift : {1, 5, N - 1}) {
    // Shift 1 gives record 0 the UID of case 1 and the last record that of case 0, turning 72
    // bytes of text into 16 packed digits. N - 1 moves the UIDs the other way, so growing and
    // shrinking both occur.
    for (std::int32_t I = 0; I < N; ++I) L.SetUID(I, Cases[(I + Shift) % N].UID);
    // A separate loop, so that each UID is checked after all its neighbours have been replaced.
    for (std::int32_t I = 0; I < N; ++I) {
      SCOPED_TRACE(std::string(Cases[I].Name) + " after " + std::to_string(Shift));
      Expect(I, Cases[(I + Shift) % N].UID);
    }
  }
}

}  // namespace
