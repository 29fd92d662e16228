/*
 * Runs whole loads against a fake bridge and checks what they leave in the account. A test hands
 * Fake a script of tab-separated lines, takes an account with an emptied EWS directory from
 * FreshAccount and calls RunLoad, which sends the script's records through the facade. The results
 * are read from the folder tree (ByKey), from the folders' bases (Stored, Ids) and from the
 * account's log (Logged, LoggedStart). The script has to be set before the load, since it decides
 * what the load receives. The statistics test differs: it calls the facade directly and runs no
 * load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "connectors/ews/ews_mail_folder.h"
#include "connectors/ews/ews_test_support.h"
#include "config/store_files.h"
#include "model/folder_dirs.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "filters/rules/organizer_services.h"
#include "foundation/date_time.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "tests/support/folder_store_env.h"

namespace {

using ews::TEwsFacade;
using ews::TEwsMailFolder;

const std::string kPasswordLine = "password\tS3cret-Pa55word";
// The fields are tip, empty parent key, own key, name, 0 unread of 3, object type 1 with folder
// type 4, and change key. Kind 4 is the one that kRootOrder puts first.
const std::string kInboxRecord = "folder\tRoots\t\tinbox-key\tInbox\t0/3\t1/4\tck-inbox";

// The body records of a mail that can be stored (its last property "flags").
std::vector<std::string> MailLines(const std::string &Folder, const std::string &Id, const std::string &Subject) {
  // The mail line stands first in the script, yet its body records are delivered before it unless
  // the script says "order\tmailfirst".
  return {"mail\t" + Folder + "\t" + Id + "\t" + Subject, "body\t" + Id + "\tsubject\t" + Subject,
          "body\t" + Id + "\tbody\tText of " + Subject, "body\t" + Id + "\tflags\tIsRead"};
}

struct TStored {
  std::string Id, Subject, ChangeKey;
  // Sorting by id makes the result independent of the order in which the library's threads stored
  // the mails.
  bool operator<(const TStored &O) const { return Id < O.Id; }
};

class EwsRoutingTest : public ews_test::EwsTest {
protected:
  // The folders' bases live in the encrypted store, as the program's do.
  void SetUp() override {
    EwsTest::SetUp();
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  void TearDown() override {
    EwsTest::TearDown();
    // Cleared last, so the key is still set while the base class tears down.
    ClearStoreKey();
  }
  // Builds a folder as an earlier load would have left it: in the tree, with its server key and,
  // if given, its kind. Without the key no record could find it.
  TEwsMailFolder *ServerFolder(TUser *U, TMailFolder *Parent, const std::u16string &Name, const std::string &Key,
                               const std::u16string &Kind = u"") {
    auto *F = new TEwsMailFolder();
    F->AfterConstruction();
    F->SetData(U, Parent, Name);
    Parent->AddSubFolder(F);
    F->SetAStr(ews::kEwsFolderKey, Key);
    F->SetWStr(ews::kEwsFolderKind, Kind);
    return F;
  }
  // An account whose EWS directory holds no base of an earlier test.
  TUser *FreshAccount() {
    TUser *U = Account();
    // Mails left in a base by an earlier case would appear in Stored, and could be taken for known
    // items by the next load.
    std::filesystem::remove_all(Utf16ToUtf8(HomeDirOf(U->Folders) + u"/EWS"));
    return U;
  }
  // Null stands for three cases: no facade, no folder with that key, or a folder of another class.
  TEwsMailFolder *ByKey(TUser *U, const std::string &Key) {
    ews::TEwsFacade *F = Facade(U);
    return F ? dynamic_cast<TEwsMailFolder *>(F->FindFolderByKey(Key)) : nullptr;
  }
  // The messages of the folder's base, by item id.
  std::vector<TStored> Stored(TMailFolder *F) {
    // A base that cannot be opened gives an empty list, so a test that expects mails fails on its
    // comparison.
    std::vector<TStored> R;
    TFolderSession S(F, TSessionKind::Read);
    if (!S) return R;
    S->GetFilteredMsgHeaders([&R](TMailMessage *M, bool &) {
      R.push_back({M->ServerStrUID(), Utf16ToUtf8(M->SubjW()), M->GetItem(81)});
      // False lets the walk go on to the next message; the lambda has already copied what the test
      // needs.
      return false;
    });
    std::sort(R.begin(), R.end());
    return R;
  }
  std::vector<std::string> Ids(TMailFolder *F) {
    std::vector<std::string> R;
    for (const TStored &S : Stored(F)) R.push_back(S.Id);
    return R;
  }
  bool Logged(const std::string &Text) {
    const std::vector<std::string> T = TextsOf(ews::kEvText);
    return std::find(T.begin(), T.end(), Text) != T.end();
  }
  bool LoggedStart(const std::string &Text) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    for (const std::string &T : TextsOf(ews::kEvText))
      if (T.rfind(Text, 0) == 0) return true;
    return false;
  }
};

std::vector<std::string> Script(std::initializer_list<std::vector<std::string>> Parts) {
  // The stats line announces two items whatever the case delivers, so the cases also run with a
  // total that is not met.
  std::vector<std::string> R = {kPasswordLine, kInboxRecord, "stats\tinbox-key\t2"};
  for (const auto &P : Parts) R.insert(R.end(), P.begin(), P.end());
  return R;
}

// The order of the records decides. A mail is stored if its body records wait for it and end with
// "flags". If the mail comes first, its 3 body records find no later mail and are dropped at the
// end. If "subject" follows "flags", the mail is refused as incomplete. Repeated, deleting and
// null mail records must leave the stored copy as it is.
TEST_F(EwsRoutingTest, MailsAreAssembledFromTheirBodyRecordsAndStoredOnce) {
  struct TCase {
    const char *Name;
    std::vector<std::string> Script;
    std::vector<std::string> StoredIds;
    std::string Logged;  // the start of a line of the account's log, or empty
  } Cases[] = {
      {"body records before their mail", Script({MailLines("inbox-key", "m1", "One"), MailLines("inbox-key", "m2", "Two")}),
       {"m1", "m2"}, ""},
      {"mail before its body records: they wait to the end of the run and are dropped",
       Script({{"order\tmailfirst"}, MailLines("inbox-key", "m1", "One")}), {},
       "Dropped 3 records whose mail did not arrive."},
      {"subject, flags, subject: not all properties collected",
       Script({{"mail\tinbox-key\tm1\tOne", "body\tm1\tsubject\tOne", "body\tm1\tflags\tIsRead",
                "body\tm1\tsubject\tOne again"}}),
       {}, "EWS:TEwsMailFolder.AddToQueue: not collected all the properties"},
      {"a mail delivered twice in one load", Script({MailLines("inbox-key", "m1", "One"), {"mail\tinbox-key\tm1\tOne"}}),
       {"m1"}, ""},
      {"a mail record that deletes the item keeps the local copy",
       Script({MailLines("inbox-key", "m1", "One"), {"deletemail\tinbox-key\tm1\tOne"}}), {"m1"},
       "The server deleted the item \"One\"; its local copy is kept."},
      {"a null mail record drops its waiting records",
       Script({MailLines("inbox-key", "m1", "One"), {"body\tm9\tsubject\tNine", "nullmail\tm9"}}), {"m1"}, ""},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Fake(C.Script);
    TUser *U = FreshAccount();
    RunLoad(U);
    TEwsMailFolder *Inbox = ByKey(U, "inbox-key");
    ASSERT_NE(Inbox, nullptr);
    EXPECT_EQ(Ids(Inbox), C.StoredIds);
    // The change key expected for each mail is "ck-" and its id, so a key stored with the wrong
    // mail would show.
    for (const TStored &S : Stored(Inbox)) EXPECT_EQ(S.ChangeKey, "ck-" + S.Id);
    if (!C.Logged.empty()) {
      EXPECT_TRUE(LoggedStart(C.Logged)) << C.Logged;
    }
    // Records are left waiting at the end of the run only where the case says so.
    if (C.Logged.rfind("Dropped", 0) != 0) {
      EXPECT_FALSE(LoggedStart("Dropped"));
    }
    // The log is searched from its start, so lines of this case would satisfy or break the checks
    // of the next one.
    fEntries.clear();
  }
}

TEST_F(EwsRoutingTest, TwoHundredMailsInThreeFoldersAreStoredOnceAndASecondLoadStoresNothing) {
  std::vector<std::string> S = {kPasswordLine, kInboxRecord, "folder\tFolders\tinbox-key\tsub-key\tSub\t0\t1\tck2",
                                "folder\tFolders\t\tthird-key\tThird\t0\t1\tck3", "threads\t3"};
  const std::string Keys[] = {"inbox-key", "sub-key", "third-key"};
  std::map<std::string, std::vector<std::string>> Expected;
  for (int I = 0; I < 200; ++I) {
    // The mails go round the folders in turn: I % 3 gives the Inbox 67, "sub-key" 67 and
    // "third-key" 66. Ids from 1000 on all have four digits, so text order is number order.
    const std::string Key = Keys[I % 3], Id = "item-" + std::to_string(1000 + I);
    const auto L = MailLines(Key, Id, "Mail " + std::to_string(I));
    S.insert(S.end(), L.begin(), L.end());
    Expected[Key].push_back(Id);
  }
  // These lines come last because the counts are known only after the mails have been dealt out.
  for (const std::string &K : Keys) S.push_back("stats\t" + K + "\t" + std::to_string(Expected[K].size()));
  ews_test::TFakeBridge &B = Fake(S);
  TUser *U = FreshAccount();
  RunLoad(U);
  for (const std::string &K : Keys) {
    SCOPED_TRACE(K);
    TEwsMailFolder *F = ByKey(U, K);
    ASSERT_NE(F, nullptr);
    std::sort(Expected[K].begin(), Expected[K].end());
    const std::vector<std::string> Got = Ids(F);
    EXPECT_EQ(Got.size(), Expected[K].size());
    EXPECT_EQ(Got, Expected[K]);
    for (const TStored &M : Stored(F)) EXPECT_EQ(M.ChangeKey, "ck-" + M.Id);
  }
  EXPECT_EQ(Facade(U)->NumStoredItems.load(), 200);
  // The second load: the library is told that every item is known.
  const std::size_t Asked = B.CallsOf("isload ").size();
  RunLoad(U);
  const std::vector<std::string> Answers = B.CallsOf("isload ");
  ASSERT_EQ(Answers.size(), Asked + 200);
  // The last character of the noted call is the answer of OnIsLoadElement; 0 tells the library to
  // skip the item.
  for (std::size_t I = Asked; I < Answers.size(); ++I) EXPECT_EQ(Answers[I].back(), '0') << Answers[I];
  // The counter holds 200 after the first load, so 0 also shows that it starts anew with each
  // load.
  EXPECT_EQ(Facade(U)->NumStoredItems.load(), 0);
  for (const std::string &K : Keys) EXPECT_EQ(Ids(ByKey(U, K)).size(), Expected[K].size());
}

// One load covers four rules: the first folder of kind 4 moves to the front, a second one of that
// kind keeps its place, a folder with an unknown parent goes under the root, and a deleted folder
// leaves the tree while its file stays.
TEST_F(EwsRoutingTest, FolderRecordsShapeTheTree) {
  Fake({kPasswordLine, "folder\tFolders\t\ttop0\tTop 0\t0\t1\tckt0", "folder\tFolders\t\ttop1\tTop 1\t0\t1\tckt1",
        "folder\tFolders\t\ttop2\tTop 2\t0\t1\tckt2", "folder\tRoots\t\tinbox-key\tInbox\t0/3\t1/4\tck1",
        "folder\tRoots\t\tinbox2-key\tInbox two\t0/3\t1/4\tck1b",
        "folder\tFolders\tnowhere-key\torphan-key\tOrphan\t0\t1\tck2",
        "folder\tFolders\tinbox-key\tgone-key\tGone\t0\t1\tck3\tDelete"});
  TUser *U = FreshAccount();
  TMailFolder *Root = U->Folders;
  // The Inbox stands fourth among the top folders before the load.
  for (int I = 0; I < 3; ++I) ServerFolder(U, Root, u"Top " + Utf8ToUtf16(std::to_string(I)), "top" + std::to_string(I));
  TEwsMailFolder *Inbox = ServerFolder(U, Root, u"Inbox", "inbox-key", u"4");
  // ServerFolder appends, so the Inbox is moved to place 3 by hand, behind the three "Top"
  // folders.
  Root->InsertSubFolder(3, Inbox);
  TEwsMailFolder *Inbox2 = ServerFolder(U, Root, u"Inbox two", "inbox2-key", u"4");
  // Noted rather than written as a number, since it depends on the folders the account already
  // has. The Inbox moves from 3 to 0, both before this place, so it must not change.
  const int Inbox2At = Root->FindSubfolder(Inbox2);
  TEwsMailFolder *Gone = ServerFolder(U, Inbox, u"Gone", "gone-key");
  const std::string GoneFile = Utf16ToUtf8(Gone->BaseName());
  std::filesystem::create_directories(std::filesystem::path(GoneFile).parent_path());
  std::ofstream(GoneFile) << "stored mail";
  ASSERT_EQ(Root->FindSubfolder(Inbox), 3);
  RunLoad(U);
  EXPECT_EQ(Root->FindSubfolder(Inbox), 0);
  EXPECT_EQ(Root->FindSubfolder(Inbox2), Inbox2At);
  TEwsMailFolder *Orphan = ByKey(U, "orphan-key");
  ASSERT_NE(Orphan, nullptr);
  EXPECT_EQ(Orphan->Owner, Root);
  EXPECT_EQ(Orphan->GetWStr(ews::kEwsFolderServerName), u"Orphan");
  EXPECT_EQ(Orphan->GetWStr(ews::kEwsFolderChangeKey), u"ck2");
  // A negative index means that Gone is no longer a child. The pointer may still be passed,
  // because a deleted folder's object is kept.
  EXPECT_LT(Inbox->FindSubfolder(Gone), 0);
  EXPECT_EQ(ByKey(U, "gone-key"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(GoneFile));
}

TEST_F(EwsRoutingTest, AHiddenFolderIsNotMadeAgainAndLoadsNothing) {
  ews_test::TFakeBridge &B =
      Fake({kPasswordLine, kInboxRecord, "folder\tFolders\t\thidden-key\tHidden\t0\t1\tck9", "stats\thidden-key\t1",
            "mail\thidden-key\th1\tHidden mail", "body\th1\tflags\tIsRead"});
  TUser *U = FreshAccount();
  U->SetBool(ews::kEwsMaintainHidden, true);
  // The user hid the folder: its base file stays in the account's EWS directory.
  TEwsMailFolder Probe;
  // User and key are enough for BaseName to give the file name that CreateEwsFolder will look for,
  // without putting a folder in the tree.
  Probe.User = U;
  Probe.SetAStr(ews::kEwsFolderKey, "hidden-key");
  const std::string File = Utf16ToUtf8(Probe.BaseName());
  std::filesystem::create_directories(std::filesystem::path(File).parent_path());
  std::ofstream(File) << "hidden";
  // Taken before the load, so the facade's own reading of the clock can only be equal or later and
  // the bound below holds.
  const std::int64_t Now = UnixTimeNow();
  RunLoad(U);
  EXPECT_EQ(ByKey(U, "hidden-key"), nullptr);
  EXPECT_NE(ByKey(U, "inbox-key"), nullptr);
  const std::vector<std::string> Raw = B.CallsOf("rawtime hidden-key=");
  ASSERT_FALSE(Raw.empty());
  for (const std::string &R : Raw) EXPECT_GE(std::stoll(R.substr(R.find('=') + 1)), Now + 720 * 3600) << R;
  // With a start time 30 days ahead the fake offers no item of this folder, so the question about
  // h1 is never asked.
  EXPECT_TRUE(B.CallsOf("isload h1").empty());
  // The cleared flag makes the next run read the folder tree again.
  EXPECT_FALSE(U->GetBool(ews::kEwsTreeKnown));
  EXPECT_TRUE(Logged("Skip a folder marked as hidden."));
}

TEST_F(EwsRoutingTest, StatisticsRecordsKeepTheFoldersThreadsAndNewestItem) {
  Fake({kPasswordLine});
  TUser *U = FreshAccount();
  TEwsMailFolder *Inbox = ServerFolder(U, U->Folders, u"Inbox", "inbox-key", u"4");
  TEwsFacade *F = ews::AttachFacade(U->ProtocolHandler(), std::make_unique<TEwsFacade>(U));
  ASSERT_NE(F, nullptr);
  F->RemoveJob();
  auto Lines = [](std::initializer_list<const char16_t *> L) {
    std::u16string R;
    for (const char16_t *S : L) R += std::u16string(S) + u"\r\n";
    return R;
  };
  // Count 0 and thread count 0 choose the "No new items" text; the total stays 0 and no thread is
  // listed.
  F->OnStatistics("items", "inbox-key", Lines({u"Inbox", u"0", u"0"}).c_str());
  EXPECT_TRUE(Logged("No new items in folder \"Inbox\". Nothing to do."));
  EXPECT_EQ(F->NumTotalItems.load(), 0);
  EXPECT_TRUE(F->Folders2Threads()["inbox-key"].empty());
  // Here 5 items come in threads 11 and 12, then 3 more in thread 13: the total is 5 + 3 = 8 and
  // the thread lists are joined.
  F->OnStatistics("items", "inbox-key", Lines({u"Inbox", u"5", u"2", u"11", u"12"}).c_str());
  F->OnStatistics("items", "inbox-key", Lines({u"Inbox", u"3", u"1", u"13"}).c_str());
  EXPECT_EQ(F->NumTotalItems.load(), 8);
  EXPECT_EQ(F->Folders2Threads()["inbox-key"], (std::vector<std::int64_t>{11, 12, 13}));
  Inbox->SetKnownIds({"b", "c"});
  // "a" is added behind "b" and "c"; it stands first only after a finished thread has made the
  // folder sort its ids.
  Inbox->AddKnownId("a");
  // Each record takes one id off the list: {11, 12, 13}, {12, 13}, {13}, then none. The entry goes
  // with the last one, and the finished line appears once, not three times.
  for (const char16_t *Thread : {u"11", u"12", u"13"})
    F->OnStatistics("finishedThreadFolder", "inbox-key", Lines({u"Inbox", Thread, u"1700000000", u""}).c_str());
  EXPECT_EQ(Inbox->GetInt64(ews::kEwsFolderNewest), 1700000000);
  EXPECT_EQ(Inbox->KnownIds(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(F->Folders2Threads().count("inbox-key"), 0u);
  const std::vector<std::string> T = TextsOf(ews::kEvText);
  EXPECT_EQ(std::count(T.begin(), T.end(), "Finished processing folder \"Inbox\"."), 1);
}

}  // namespace

namespace {

// Four library threads per folder deliver their mails at once: every mail is
// stored once, whichever thread delivers it.
TEST_F(EwsRoutingTest, TwoThousandMailsFromFourThreadsInTwoFoldersAreEachStoredOnce) {
  std::vector<std::string> S = {kPasswordLine, kInboxRecord, "folder\tFolders\t\tother-key\tOther\t0\t1\tck2",
                                "threads\t4"};
  const std::string Keys[] = {"inbox-key", "other-key"};
  std::map<std::string, std::vector<std::string>> Expected;
  for (int I = 0; I < 2000; ++I) {
    // I % 2 gives each folder 1000 mails, as the stats lines announce. Ids from 10000 on have five
    // digits each, so Expected is already in the order that Ids returns.
    const std::string Key = Keys[I % 2], Id = "item-" + std::to_string(10000 + I);
    const auto L = MailLines(Key, Id, "Mail " + std::to_string(I));
    S.insert(S.end(), L.begin(), L.end());
    Expected[Key].push_back(Id);
  }
  for (const std::string &K : Keys) S.push_back("stats\t" + K + "\t1000");
  Fake(S);
  TUser *U = FreshAccount();
  RunLoad(U);
  for (const std::string &K : Keys) {
    SCOPED_TRACE(K);
    TEwsMailFolder *F = ByKey(U, K);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(Ids(F), Expected[K]);
    // A body record still waiting would mean that the records of two mails were mixed up between
    // the threads.
    EXPECT_EQ(F->WaitingBodies(), 0u);
  }
  EXPECT_EQ(Facade(U)->NumStoredItems.load(), 2000);
}

}  // namespace

namespace {

// The first two cases show that "0x8502" carries the time and "0x8503" switches the reminder: a
// cleared reminder still gives an event, though a disabled one. Without a time there is no event,
// only a log line.
TEST_F(EwsRoutingTest, ATaskItemsSignalTimeGivesItsReminder) {
  struct TCase {
    const char *Name;
    // The doubled backslash keeps the tokens together in one field of the script line, which a
    // real tab would split.
    std::string Flags;  // "\t" between the tokens of the flags record
    int Events;
    bool Enabled;
    std::string Logged;
  } Cases[] = {
      {"signal time, reminder set", "IsRead\\t0x8503=true\\t0x8502=2024-03-04 05:06:07", 1, true, ""},
      {"signal time, reminder cleared", "IsRead\\t0x8503=false\\t0x8502=2024-03-04 05:06:07", 1, false, ""},
      {"no time, reminder set", "IsRead\\t0x8503=true", 0, false,
       "Catched a reminder but their signal time is unknown: \"Task\"."},
  };
  auto Saved = EventListUpdateHook();
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<filters::TTimeTemplate> Events;
    // The hook is global and refers to Events, which lives for one case only; so it is set again
    // for each case and put back after the loop.
    EventListUpdateHook() = [&Events](const filters::TTimeTemplate &E) { Events.push_back(E); };
    Fake(Script({{"mail\tinbox-key\tt1\tTask\t3", "body\tt1\tsubject\tTask", "body\tt1\tflags\t" + C.Flags}}));
    TUser *U = FreshAccount();
    RunLoad(U);
    ASSERT_EQ(Ids(ByKey(U, "inbox-key")), std::vector<std::string>{"t1"});
    // An assertion, since Events[0] is read below and must exist.
    ASSERT_EQ(static_cast<int>(Events.size()), C.Events);
    if (C.Events) {
      TDateTime Expected = 0;
      // The third value is the weekday, left at 0. The time must come back with the digits of the
      // record, without a shift between time zones.
      ASSERT_TRUE(TryEncodeDateTime({2024, 3, 0, 4, 5, 6, 7, 0}, Expected));
      EXPECT_NEAR(Events[0].Start, Expected, 1e-6);
      EXPECT_EQ(Events[0].Enabled, C.Enabled);
      EXPECT_EQ(Events[0].NotifyBefore, 0);
      EXPECT_EQ(Events[0].Actions.size(), 1u);
    }
    if (!C.Logged.empty()) {
      EXPECT_TRUE(Logged(C.Logged)) << C.Logged;
    }
    fEntries.clear();
  }
  EventListUpdateHook() = Saved;
}

}  // namespace

namespace {

// The contents of a mail's attachments arrive in records of their own, each
// under its attachment's key: the stored message holds each of them as its
// own part, with the attachment's name and the decoded bytes.
TEST_F(EwsRoutingTest, AttachmentRecordsReachTheStoredMessageAsItsParts) {
  // The length 13 counts the 9 characters up to the line feed and 4 bytes that are not text. With
  // the CR LF further on, they show whether the content survives coding and decoding unchanged.
  const std::string Pdf = std::string("%PDF-1.4\n\x01\x02\xfe\xff", 13) + " binary\r\n%%EOF";
  const std::string Notes = "Notes of the meeting.";
  // Each attachment takes eight fields: key, content id, inline flag, name, file flag, size, type
  // and one unused. The contents arrive in the opposite order, att-2 first, so the parts must
  // follow the mail's list and not the order of arrival.
  Fake(Script({{"mail\tinbox-key\tm1\tReport", "body\tm1\tsubject\tReport", "body\tm1\tbody\tSee the files.",
                "body\tm1\tBodyType\tTEXT",
                "body\tm1\tattachments\tatt-1\tcid-1\t0\treport.pdf\t1\t" + std::to_string(Pdf.size()) +
                    "\tapplication/pdf\tunused\tatt-2\tcid-2\t0\tnotes.txt\t1\t" + std::to_string(Notes.size()) +
                    "\ttext/plain\tunused",
                "body\tm1\tflags\tIsRead", "attachment\tatt-2\t" + Base64Coder().EncodeStr(Notes),
                "attachment\tatt-1\t" + Base64Coder().EncodeStr(Pdf)}}));
  TUser *U = FreshAccount();
  RunLoad(U);
  TEwsMailFolder *Inbox = ByKey(U, "inbox-key");
  ASSERT_NE(Inbox, nullptr);
  ASSERT_EQ(Ids(Inbox), std::vector<std::string>{"m1"});
  std::string Payload;
  {
    TFolderSession S(Inbox, TSessionKind::Read);
    ASSERT_TRUE(S);
    // The folder holds this one mail, so it is message 0. Payload is a copy and outlives the
    // session, which closes before the parsing.
    ASSERT_TRUE(S->ReadMessage(0, Payload));
  }
  TMemoryStream In(Payload);
  std::unique_ptr<TRFCMessage> M = ParseRFCMessageFromStream(&In, false);
  ASSERT_NE(M, nullptr);
  // Three parts: the text and two attachments. Child 0 is the text, which is why the loop below
  // reads child I + 1.
  ASSERT_EQ(M->Structure()->ChildCount(), 3) << Payload;
  struct TAttached {
    std::u16string Name;
    std::string Bytes;
  } Expected[] = {{u"report.pdf", Pdf}, {u"notes.txt", Notes}};
  for (int I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    TRFCMessagePart *P = M->Structure()->Child(I + 1);
    EXPECT_EQ(P->GetFileNameW(false, 0), Expected[I].Name);
    TMemoryStream Decoded;
    M->DecodePart(P, &Decoded);
    EXPECT_EQ(Decoded.DataString(), Expected[I].Bytes);
  }
  // Both contents were taken by their mail: nothing waits to the run's end.
  EXPECT_FALSE(LoggedStart("Dropped"));
  // FillAttachmentContent counts an attachment only when its content was found, so 2 means that
  // both were filled.
  EXPECT_EQ(Facade(U)->NumAttachments.load(), 2);
}

}  // namespace
