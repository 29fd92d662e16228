/*
 * Checks the address scan at three levels: the collector on hand-written lists, the thread on
 * small folders, and the step into the history. The collector tests need no files, while the
 * others use the fixture's folders and directory. Stop and timing tests call Execute directly, so
 * callbacks run on the test's own thread and their order is fixed. The last test writes the same
 * random messages to folders and to files and compares the scan with an independent reader.
 */
#include "addrbook/addr_history_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <map>
#include <set>

#include "addrbook/addr_history_scan_test_support.h"
#include "addrbook/mail_history.h"
#include "config/store_files.h"
#include "foundation/ansi_strings.h"
#include "tests/support/peer_tool.h"

namespace {

using AddrHistoryScanTest = AddrHistoryBaseTest;

// Halves and whole days are exact in a double of this size, so the sums and differences of days
// below can be compared for equality.
constexpr TDateTime kDate = 46000.5;  // a fixed day of 2025; no test reads the clock

TEST(AddrHistoryCollectorTest, AddressListsOfMessagesMakeOneRecordPerCorrespondent) {
  TAddrHistoryCollector C;
  // From and To of one message: one message record, marked with both sides.
  C.AddAddressLists({"", "Ann <ann@example.org>", "", "ANN@example.org, bob@example.org", "", ""}, 0, kDate, 0, 1,
                    nullptr);
  // A later message from Bob: his received date moves on, his sent one stays.
  C.AddAddressLists({"", "bob@example.org", "", "carl@example.org"}, 0, kDate + 3, 1, 2, nullptr);
  // The mixed case checks that Find normalizes its argument as the collector does its keys.
  const TCollectedAddr *ann = C.Find(u"Ann@Example.org");
  ASSERT_NE(ann, nullptr);
  ASSERT_EQ(ann->Msgs.size(), 1u);
  EXPECT_EQ(ann->Msgs[0].Flags, cmfIncoming | cmfOutgoing);
  EXPECT_EQ(ann->Name, u"Ann");
  EXPECT_EQ(ann->LastIn, kDate);
  EXPECT_EQ(ann->LastOut, kDate);
  const TCollectedAddr *bob = C.Find(u"bob@example.org");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->Msgs.size(), 2u);
  EXPECT_EQ(bob->LastOut, kDate);
  EXPECT_EQ(bob->LastIn, kDate + 3);
  // Latest is the later of both sides: kDate from the first message's To, then kDate + 3 from the
  // second one's From.
  EXPECT_EQ(bob->Latest, kDate + 3);
  // Ann, Bob and Carl; the two spellings of Ann's address share one record.
  EXPECT_EQ(C.Count(), 3u);
  // Slots above Bcc (Sender and the list headers) are not correspondents.
  C.AddAddressLists({"", "", "", "", "", "", "sender@example.org"}, 0, kDate, 2, 3, nullptr);
  EXPECT_EQ(C.Find(u"sender@example.org"), nullptr);
  C.CreateTimed();
  ASSERT_EQ(C.Timed().size(), 3u);
  // Ann's latest date is kDate, while Bob and Carl both stand at kDate + 3, so she sorts first as
  // the oldest.
  EXPECT_EQ(C.Timed().front(), ann);
  // The cut-off equals Ann's date, and the strict comparison leaves her out.
  EXPECT_EQ(C.CountAfter(kDate), 2u);
}

TEST(AddrHistoryCollectorTest, ElevenDisplayNamesMakeAMailingListOnce) {
  TAddrHistoryCollector C;
  // Runs past the limit on purpose: names 12 to 14 must neither clear the mark nor count the list
  // again.
  for (int i = 0; i < 14; ++i) {
    // The same name again in another letter case is no new name.
    C.AddAddressLists({"", "\"Poster " + std::to_string(i) + "\" <list@example.org>"}, 0, kDate, i, 0, nullptr);
    C.AddAddressLists({"", "\"POSTER " + std::to_string(i) + "\" <list@example.org>"}, 0, kDate, i, 0, nullptr);
    // Index 10 brings the eleventh name, counting from zero.
    const bool listNow = i >= 10;
    EXPECT_EQ(C.Find(u"list@example.org")->IsML, listNow) << i;
  }
  EXPECT_EQ(C.MailingListCount(), 1u);
  // Repeated names still record their messages: 14 rounds of two give 28.
  EXPECT_EQ(C.Find(u"list@example.org")->Msgs.size(), 28u);
}

TEST(AddrHistoryCollectorTest, CutOffCountsDaysWeeksAndMonthsOfThirtyDays) {
  const struct {
    int Value, Unit;
    TDateTime Want;
  } cases[] = {{6, 0, kDate - 6}, {2, 1, kDate - 14}, {6, 2, kDate - 180}, {1, 9, kDate - 30}};
  // The last case has a Unit out of range, which is clamped to months: 1 * 30 days.
  for (const auto &c : cases) EXPECT_EQ(ScanCutOff(kDate, c.Value, c.Unit), c.Want) << c.Value << " " << c.Unit;
}

TEST_F(AddrHistoryScanTest, TheThreadGathersTheCorrespondentsOfEveryFolderOnce) {
  TMailFolder *A = NewFolder(u"a"), *B = NewFolder(u"b");
  // The encoded word in Cc has to come out decoded in the record's Name.
  Store(A, {"From: Ann <ann@example.org>\r\nTo: me@example.org\r\n",
            "From: me@example.org\r\nTo: Bob <bob@example.org>\r\nCc: =?utf-8?q?J=C3=BCrgen?= <jurgen@example.org>\r\n"});
  Store(B, {"From: ANN@example.org\r\nTo: me@example.org\r\n"});
  std::vector<TAddrHistoryScanProgress> reports;
  // A folder named twice is scanned once.
  auto R = Scan({A, B, A}, [&](const TAddrHistoryScanProgress &P) { reports.push_back(P); });
  ASSERT_NE(R, nullptr);
  R->CreateTimed();
  EXPECT_EQ(Addresses(*R), (std::set<std::u16string>{u"ann@example.org", u"bob@example.org", u"jurgen@example.org",
                                                      u"me@example.org"}));
  // One message from each folder; they merge although the letter case of the address differs.
  EXPECT_EQ(R->Find(u"ann@example.org")->Msgs.size(), 2u);
  EXPECT_EQ(R->Find(u"jurgen@example.org")->Name, u"J\u00fcrgen");
  // The test names no receive date, so it checks just that one was set on the sent side and none
  // on the received side.
  EXPECT_GT(R->Find(u"bob@example.org")->LastOut, 0.0);
  EXPECT_EQ(R->Find(u"bob@example.org")->LastIn, 0.0);
  // Each folder reports its start and its count; the last report has the totals.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().CurFolder, B);
  // Two messages in A and one in B; the totals run on across folders, while the per-folder numbers
  // start again at zero.
  EXPECT_EQ(reports.back().TotalMsgs, 3);
  EXPECT_EQ(reports.back().TotalCors, 4u);
  std::vector<TMailFolder *> started;
  // A count of zero marks the start report here, because both folders hold messages and every
  // later report carries their number. A second pass over A would add a third entry.
  for (const auto &P : reports)
    if (P.CurMsgCount == 0) started.push_back(P.CurFolder);
  EXPECT_EQ(started, (std::vector<TMailFolder *>{A, B}));
}

TEST_F(AddrHistoryScanTest, AStopWhileAFolderIsListedOffersTheFoldersReadSoFar) {
  TMailFolder *A = NewFolder(u"a"), *B = NewFolder(u"b"), *C = NewFolder(u"c");
  Store(A, {"From: ann@example.org\r\n"});
  Store(B, {"From: bob@example.org\r\n"});
  Store(C, {"From: carl@example.org\r\n"});
  // The callback needs the thread object, which does not exist until the constructor returns, so
  // the pointer is filled in before Execute.
  TAddrHistoryScanThread *self = nullptr;
  bool finished = false;
  TAddrHistoryScanThread T({A, B, C}, 0,
                           [&](const TAddrHistoryScanProgress &P) {
                             if (P.CurFolder == B && P.CurMsgCount == 0) self->Stop();
                           },
                           [&] { finished = true; });
  self = &T;
  // The stop comes with B's start report, after the loop's own check, so ScanFolder still opens B
  // and the stop takes hold during its listing. C is never started, and Ann's record from A
  // remains.
  T.Execute();
  EXPECT_TRUE(finished);
  auto R = T.TakeResults();
  ASSERT_NE(R, nullptr);
  R->CreateTimed();
  EXPECT_EQ(Addresses(*R), std::set<std::u16string>{u"ann@example.org"});
}

TEST_F(AddrHistoryScanTest, ReportsWithinAFolderComeAtMostEveryQuarterSecond) {
  TMailFolder *A = NewFolder(u"a");
  std::vector<std::string> many;
  for (int i = 0; i < 20; ++i) many.push_back("From: p" + std::to_string(i) + "@example.org\r\n");
  Store(A, many);
  // Stands in for the clock, so the number of reports depends on the readings alone and not on the
  // machine's speed.
  std::uint64_t now = 0;
  int within = 0;
  // Each reading of the clock moves it on by 100 ms.
  TAddrHistoryScanThread T({A}, 0,
                           [&](const TAddrHistoryScanProgress &P) {
                             // Leaves out the start and listing reports, where CurMsg is 0, and
                             // the closing one, where it equals the count.
                             if (P.CurMsg > 0 && P.CurMsg < P.CurMsgCount) ++within;
                           },
                           {}, [&] { return now += 100; });
  // The first reading sets last to 100. Messages 1 and 2 read 200 and 300; message 3 reads 400, a
  // gap of 300, so it reports and last becomes 500. The pattern repeats at messages 6, 9, 12, 15
  // and 18: six reports, inside the bounds below.
  T.Execute();
  // One reading per message and one after each report, which comes once more
  // than 250 ms passed: about one report in every three messages.
  EXPECT_GE(within, 5);
  EXPECT_LE(within, 10);
}

TEST_F(AddrHistoryScanTest, ResultsGoIntoTheHistoryAllOrOnlyTheRecentOnesButNeverStoppedOnes) {
  TAddrHistoryCollector C;
  // Against a cut-off 30 days before kDate, the record 100 days old falls out when limited and the
  // ones a day old stay.
  C.AddAddressLists({"", "Old <old@example.org>"}, 0, kDate - 100, 0, 0, nullptr);
  C.AddAddressLists({"", "New <new@example.org>", "", "out@example.org, ads@spam.test"}, 0, kDate - 1, 1, 0, nullptr);
  C.CreateTimed();
  const struct {
    bool Limited;
    std::set<std::u16string> Want;
  } cases[] = {{true, {u"new@example.org", u"out@example.org"}},
               {false, {u"new@example.org", u"old@example.org", u"out@example.org"}}};
  for (const auto &c : cases) {
    // A directory per case keeps the first history's records out of the second.
    const std::u16string dir = Utf8ToUtf16(fDir) + (c.Limited ? u"l/" : u"a/");
    std::filesystem::create_directories(Utf16ToUtf8(dir));
    TStringList stop;
    stop.Add(u"<@spam.test");
    // The stop list must be on disk before LoadDontTrackList reads it.
    SaveStringsToStoreFile(dir + GetAddrDontTrackFileName(), stop, 2);
    auto H = CreateDCStorage<TMailHistory>(dir + GetAddrHistoryFileName());
    H->LoadDontTrackList();
    // The return value counts records given to the history, so the stopped address must be missing
    // here as well as from the list.
    EXPECT_EQ(ApplyScanResults(*H, C, c.Limited, ScanCutOff(kDate, 30, 0)), static_cast<int>(c.Want.size()));
    std::set<std::u16string> got;
    for (TMailHistoryItem *I : H->GetAddrList()) got.insert(I->EMail());
    EXPECT_EQ(got, c.Want) << c.Limited;
    TMailHistoryItem *N = H->FindItem(u"new@example.org", false);
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->Name(), u"New");
    EXPECT_EQ(N->WLastReceived(), DateTimeToFileTime(kDate - 1));
    // This address was met as a sender alone, so its sent time stays 0; the next check covers the
    // opposite case.
    EXPECT_EQ(N->WLastSent(), 0);
    EXPECT_EQ(H->FindItem(u"out@example.org", false)->WLastSent(), DateTimeToFileTime(kDate - 1));
  }
}

// Python's email package reads the same messages as files: per address (lower
// case), whether it was met on the incoming side (From, Reply-To) or the
// outgoing one (To, Cc, Bcc), and in how many messages.
constexpr const char *kOracle = R"PY(
import email, email.policy, email.utils, os, sys
seen = {}
for name in sorted(os.listdir(sys.argv[1])):
    with open(os.path.join(sys.argv[1], name), "rb") as f:
        m = email.message_from_binary_file(f, policy=email.policy.compat32)
    sides = {}
    for side, fields in ((0, ("from", "reply-to")), (1, ("to", "cc", "bcc"))):
        values = [v for h in fields for v in m.get_all(h, [])]
        for _, addr in email.utils.getaddresses(values):
            if "@" not in addr:
                continue
            sides.setdefault(addr.lower(), set()).add(side)
    for addr, s in sides.items():
        r = seen.setdefault(addr, [False, False, 0])
        r[0] |= 0 in s
        r[1] |= 1 in s
        r[2] += 1
for addr in sorted(seen):
    r = seen[addr]
    print("%s %d %d %d" % (addr, r[0], r[1], r[2]))
)PY";

// Makes one random address in one of three header forms: name with angle brackets, address with a
// comment, or bare brackets. Quoted names with a comma or parentheses try the parser's splitting.
std::string Person(std::mt19937 &Rng) {
  static const char *const kNames[] = {"Ann Lee", "\"Lee, Ann\"", "Bob", "\"Carl (Work)\"", "Dora", ""};
  // The domain follows from n, so 300 numbers give at most 300 addresses: n = 20 is always at
  // Dom3, since 20 % 17 = 3. The varying capital in the mailbox must not make a second
  // correspondent.
  const int n = static_cast<int>(Rng() % 300);
  const std::string addr = (Rng() % 4 == 0 ? "User" : "user") + std::to_string(n) + "@Dom" + std::to_string(n % 17) +
                           ".example";
  const std::string name = kNames[Rng() % 6];
  switch (Rng() % 3) {
  case 0: return name.empty() ? addr : name + " <" + addr + ">";
  case 1: return addr + " (" + (name.empty() ? "none" : "note") + ")";
  default: return "<" + addr + ">";
  }
}

TEST_F(AddrHistoryScanTest, TenThousandMessagesGiveTheCorrespondentsPythonsEmailPackageReads) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  TMailFolder *A = NewFolder(u"a"), *B = NewFolder(u"b");
  const std::string files = fDir + "eml";
  std::filesystem::create_directories(files);
  // A fixed seed repeats the same sequence of random numbers on every run.
  std::mt19937 rng(2027);
  {
    // The inner block ends the writing and destroys both bases before Scan reads the folders.
    TUnixMsgBase MA(A), MB(B);
    ASSERT_TRUE(MA.BeginWrite());
    ASSERT_TRUE(MB.BeginWrite());
    for (int i = 0; i < 10000; ++i) {
      std::string m = "From: " + Person(rng) + "\r\n";
      if (rng() % 5 == 0) m += "Reply-To: " + Person(rng) + "\r\n";
      m += "To: " + Person(rng);
      // Further recipients go on folded lines, so the header has to be unfolded before its
      // addresses can be split.
      for (int k = static_cast<int>(rng() % 3); k > 0; --k) m += ",\r\n " + Person(rng);
      m += "\r\n";
      if (rng() % 3 == 0) m += "Cc: " + Person(rng) + ", " + Person(rng) + "\r\n";
      if (rng() % 9 == 0) m += "Bcc: " + Person(rng) + "\r\n";
      m += "Subject: message " + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) + "\r\n";
      // The file gets the same text as the folder, so both readers judge identical headers.
      std::ofstream(files + "/" + std::to_string(100000 + i) + ".eml", std::ios::binary) << m;
      TMemoryStream S(m);
      (i % 2 ? MB : MA).StoreMsgExMemo(&S, "", 0, 0, u"");
    }
    MA.EndWrite();
    MB.EndWrite();
  }
  std::string expected;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", kOracle, files}, expected));
  auto R = Scan({A, B});
  ASSERT_NE(R, nullptr);
  R->CreateTimed();
  // Timed is ordered by date; the map sorts the lines by address to match the sorted output of the
  // script.
  std::map<std::string, std::string> lines;
  for (const TCollectedAddr *C : R->Timed()) {
    const std::string addr = Utf16ToUtf8(C->eMail);
    // The comparisons turn into 0 or 1, as the script prints its flags: an address met three times
    // as a sender alone ends in "1 0 3".
    lines[addr] = addr + " " + std::to_string(C->LastIn > 0) + " " + std::to_string(C->LastOut > 0) + " " +
                  std::to_string(C->Msgs.size()) + "\n";
  }
  std::string got;
  for (const auto &[addr, line] : lines) got += line;
  EXPECT_EQ(got, expected);
  // Keeps the comparison from passing on next to nothing: some 40,000 draws from 300 numbers
  // should meet nearly all of them.
  EXPECT_GT(R->Count(), 250u);
}

}  // namespace
