#include "net/pop3/pop3_store_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "config/damage_test_support.h"
#include "filters/engine/text_conditions.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "foundation/task_finisher.h"
#include "foundation/text_utils.h"
#include "model/account_filters.h"
#include "model/address_collection.h"
#include "model/message_record.h"
#include "net/pop3/pop3_store_journal.h"
#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

class TFeeder : public IStoreThreadFeeder {
public:
  void QueueDelete(const std::string &, const std::string &Cmd) override {
    std::lock_guard<std::mutex> L(M);
    Deletes.push_back(Cmd);
  }
  void StoreFailed() override { ++Failed; }
  void MessageStored() override { ++Stored; }
  void MessageDropped() override { ++Dropped; }
  std::mutex M;
  std::vector<std::string> Deletes;
  std::atomic<int> Failed{0}, Stored{0}, Dropped{0};
};

class Pop3StoreThreadTest : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
      std::lock_guard<std::mutex> G(fPostLock);
      Posted.push_back({Msg, W, L});
    };
  }
  // A temporary file holding Text, and a stream over it.
  void Queue(TStoreThread &S, const std::string &Text, const std::string &ReadId, const std::string &DelCmd,
             bool Open = false, TMailFolder *F = nullptr) {
    const std::u16string Name = MakeTempFileName();
    {
      auto W = TDosStream::CreateW(Name, foWrite | foTruncate);
      W->WriteString(Text);
    }
    std::unique_ptr<TStream> In = TDosStream::CreateW(Name, foRead);
    S.AddFileW(Name, In, ReadId, Open, F, ReadId, DelCmd.empty() ? "" : "Deleting", DelCmd,
               static_cast<std::int64_t>(Text.size()), false);
    EXPECT_FALSE(In);
    Files.push_back(Name);
  }
  // An incoming filter of the account that moves every message to the folder named.
  void AddMoveFilter(const std::u16string &Target) {
    AddListMoveFilter(*U, fDir, u"move", Target);
    fFiltersLoaded = true;
  }
  void TearDown() override {
    if (fFiltersLoaded) AccountFilters(*U).UnloadSorting();
    Pop3Test::TearDown();
  }
  bool fFiltersLoaded = false;
  struct TPost {
    std::uint32_t Msg;
    std::uintptr_t W, L;
  };
  std::mutex fPostLock;
  std::vector<TPost> Posted;
  std::vector<std::u16string> Files;
};

TEST_F(Pop3StoreThreadTest, StoresInQueueOrderAndReleasesDeletesAfterTheDurabilityPoint) {
  TFeeder F;
  {
    TStoreThread S(U, &F);
    Queue(S, "Subject: 1\r\n\r\na\r\n", "             5 uid1", "DELE 1");
    Queue(S, "Subject: 2\r\n\r\nb\r\n", "             5 uid2", "");
    Queue(S, "Subject: 3\r\n\r\nc\r\n", "", "DELE 3", true);
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
  }
  EXPECT_EQ(Payloads(Inbox), (std::vector<std::string>{"Subject: 1\r\n\r\na\r\n", "Subject: 2\r\n\r\nb\r\n",
                                                        "Subject: 3\r\n\r\nc\r\n"}));
  EXPECT_EQ(F.Stored, 3);
  EXPECT_EQ(F.Deletes, (std::vector<std::string>{"DELE 1", "DELE 3"}));
  TAccountFiles &A = AccountFiles(*U);
  ASSERT_EQ(A.ReadMsgs.Count(), 2);
  EXPECT_EQ(A.ReadMsgs.Strings(0), "             5 uid1");
  EXPECT_TRUE(U->HasDelMessage("uid1"));
  for (const auto &N : Files) EXPECT_FALSE(IsExistingFile(N)) << "the temporary file goes";
  std::vector<std::uint32_t> Msgs;
  for (const auto &P : Posted) Msgs.push_back(P.Msg);
  EXPECT_EQ(std::count(Msgs.begin(), Msgs.end(), 3005u), 1) << "the Inbox once";
  EXPECT_EQ(std::count(Msgs.begin(), Msgs.end(), 3024u), 1) << "the message to open";
}

TEST_F(Pop3StoreThreadTest, TheCloseOfTheProgramSeesAStoreThreadUntilItHasEnded) {
  auto names = [] {
    std::vector<std::u16string> n;
    for (const TStoringThread &t : ShutdownServices().StoringThreads()) n.push_back(t.AccountName);
    return n;
  };
  ASSERT_TRUE(names().empty());
  TFeeder F;
  {
    TStoreThread S(U, &F);
    EXPECT_EQ(names(), (std::vector<std::u16string>{U->Name()}));
    Queue(S, "Subject: 1\r\n\r\na\r\n", "             5 uid1", "");
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
    // Its loop ended: nothing is left for the close to wait for.
    EXPECT_TRUE(names().empty());
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(Pop3StoreThreadTest, AFolderWithoutStoreFailsAndJunkIsNotAnnounced) {
  TFeeder F;
  TMailFolder *NoBase = NewFolder(U, "nobase");
  fFiles.erase(NoBase);
  TMailFolder *Junk = NewFolder(U, "junk");
  U->Junk = Junk;
  {
    TStoreThread S(U, &F);
    Queue(S, "Subject: x\r\n\r\nx\r\n", "", "DELE 1", false, NoBase);
    Queue(S, "Subject: j\r\n\r\nj\r\n", "", "", false, Junk);
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
  }
  EXPECT_EQ(F.Failed, 1);
  EXPECT_TRUE(F.Deletes.empty()) << "a message that is not stored stays on the server";
  EXPECT_TRUE(HasEvent(23)) << EventDump();
  EXPECT_EQ(Payloads(Junk).size(), 1u);
  for (const auto &P : Posted) EXPECT_FALSE(P.Msg == 3005u && P.L == reinterpret_cast<std::uintptr_t>(Junk));
}

// The hooks of a run: one of each class that applies to the account, in
// priority order (equal priorities in registration order), each seeing every
// message in queue order; the list frees them from the last to the first
// when the run ends.
TEST_F(Pop3StoreThreadTest, StoreHooksRunInPriorityOrderAndAreFreedFromTheLast) {
  using H100 = TTestStoreHook<1, 100>;
  using H0 = TTestStoreHook<2, 0>;
  using H50a = TTestStoreHook<3, 50>;
  using H50b = TTestStoreHook<4, 50>;
  using HOther = TTestStoreHook<5, 0>;
  struct TCase {
    const char *Name;
    std::vector<CPOPStoreHook> Registered;
    std::vector<std::string> Trace;
  };
  const TCase Cases[] = {
      {"priority 100 registered before priority 0 runs after it",
       {POPStoreHookClass<H100>(), POPStoreHookClass<H0>()},
       {"2 a", "1 a", "2 b", "1 b", "free 1", "free 2"}},
      {"two of priority 50 run in registration order",
       {POPStoreHookClass<H50b>(), POPStoreHookClass<H50a>(), POPStoreHookClass<H0>()},
       {"2 a", "4 a", "3 a", "2 b", "4 b", "3 b", "free 3", "free 4", "free 2"}},
      {"a class that does not apply to the account is left out",
       {POPStoreHookClass<HOther>(), POPStoreHookClass<H0>()},
       {"2 a", "2 b", "free 2"}},
      {"no class applies", {POPStoreHookClass<HOther>()}, {}},
  };
  const std::vector<std::string> Texts = {"Subject: a\r\n\r\na\r\n", "Subject: b\r\n\r\nb\r\n"};
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TRegisteredHooks<H100, H0, H50a, H50b, HOther> Registered(C.Registered);
    std::vector<std::string> Trace;
    auto Before = [&Trace](int Id) {
      return [&Trace, Id](TUser *, TPOPQueueMessage &Q, bool &) {
        ASSERT_NE(Q.Stream(), nullptr);
        std::string Text(static_cast<std::size_t>(Q.Stream()->GetSize()), '\0');
        Q.Stream()->SetPosition(0);
        Q.Stream()->ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
        Trace.push_back(std::to_string(Id) + " " + Text.substr(9, 1));
      };
    };
    auto Freed = [&Trace](int Id) { Trace.push_back("free " + std::to_string(Id)); };
    H100::Before = Before(1);
    H0::Before = Before(2);
    H50a::Before = Before(3);
    H50b::Before = Before(4);
    HOther::Before = Before(5);
    H100::Freed = H0::Freed = H50a::Freed = H50b::Freed = HOther::Freed = Freed;
    HOther::Applies = [](TUser *A) { return A == nullptr; };
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    TFeeder F;
    {
      TStoreThread S(U, &F);
      for (const std::string &T : Texts) Queue(S, T, "", "");
      S.RequestExit();
      ASSERT_TRUE(S.WaitForEnd(10000));
    }
    EXPECT_EQ(Trace, C.Trace);
    EXPECT_EQ(Payloads(Inbox), Texts) << "the hooks leave the messages as they are";
  }
}

// What a hook does with a message, as the store thread carries it out: a
// filter of the account moves every message it runs on to "Lists".
TEST_F(Pop3StoreThreadTest, AStoreHookDeletesRedirectsMarksOrReplacesTheMessage) {
  using HFirst = TTestStoreHook<1, 0>;
  using HSecond = TTestStoreHook<2, 1>;
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  TMailFolder *Other = NewTreeFolder(U, u"Other");
  AddMoveFilter(u"Lists");
  const std::string Text = "Subject: [list] x\r\n\r\nx\r\n";
  const std::string Cured = "Subject: [list] cured\r\n\r\nnothing left\r\n";
  std::u16string NewFile;
  struct TCase {
    const char *Name;
    std::function<void(TPOPQueueMessage &, bool &)> Act;
    bool SecondCalled;
    TMailFolder *Lands;  // nullptr: stored nowhere
    bool Read;
    std::string Stored;
  };
  const TCase Cases[] = {
      {"DeleteMsg stops the list and stores nothing", [](TPOPQueueMessage &, bool &D) { D = true; }, false,
       nullptr, false, ""},
      {"Folder and NoProcess store unfiltered into that folder",
       [&](TPOPQueueMessage &Q, bool &) {
         Q.Folder = Other;
         Q.NoProcess = true;
       },
       true, Other, false, Text},
      {"ForceRead stores it read", [](TPOPQueueMessage &Q, bool &) { Q.ForceRead = true; }, true, Lists, true,
       Text},
      {"ReplaceWithFileW stores the new file",
       [&](TPOPQueueMessage &Q, bool &) {
         NewFile = MakeTempFileName();
         auto W = TDosStream::CreateW(NewFile, foWrite | foTruncate);
         W->WriteString(Cured);
         W.reset();
         Q.ReplaceWithFileW(NewFile);
       },
       true, Lists, false, Cured},
      {"a hook that lets it through", [](TPOPQueueMessage &, bool &) {}, true, Lists, false, Text},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TRegisteredHooks<HFirst, HSecond> Registered;
    int SecondCalls = 0;
    bool SawStopMarker = false;
    HFirst::Before = [&](TUser *, TPOPQueueMessage &Q, bool &D) {
      SawStopMarker |= Q.IsEmpty();
      C.Act(Q, D);
    };
    HSecond::Before = [&](TUser *, TPOPQueueMessage &Q, bool &) {
      SawStopMarker |= Q.IsEmpty();
      ++SecondCalls;
    };
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    AccountFiles(*U).ReadMsgs.Clear();
    Files.clear();
    NewFile.clear();
    TFeeder F;
    {
      TStoreThread S(U, &F);
      Queue(S, Text, "             5 one", "DELE 1");
      // The stop marker ends the run before the message behind it.
      std::unique_ptr<TStream> None;
      S.AddFileW(u"", None, "", false, nullptr, "", "", "", 0, false);
      Queue(S, "Subject: [list] after\r\n\r\ny\r\n", "", "");
      ASSERT_TRUE(S.WaitForEnd(10000));
    }
    EXPECT_FALSE(SawStopMarker);
    EXPECT_EQ(SecondCalls, C.SecondCalled ? 1 : 0);
    for (TMailFolder *Folder : {Inbox, Lists, Other}) {
      const std::vector<std::string> P = Payloads(Folder);
      if (Folder != C.Lands) {
        EXPECT_TRUE(P.empty()) << Utf16ToUtf8(Folder->Name());
        continue;
      }
      ASSERT_EQ(P.size(), 1u) << Utf16ToUtf8(Folder->Name());
      EXPECT_EQ(P[0], C.Stored);
      EXPECT_EQ((Flags(Folder, 0) & mmflag::Read) != 0, C.Read);
    }
    EXPECT_EQ(F.Dropped, C.Lands ? 0 : 1);
    EXPECT_EQ(F.Stored, C.Lands ? 1 : 0);
    // A dropped message counts as fetched, and its DELE waits for the
    // durability point as a stored one's does.
    EXPECT_EQ(AccountFiles(*U).ReadMsgs.Count(), 1);
    EXPECT_EQ(F.Deletes, std::vector<std::string>{"DELE 1"});
    for (const auto &N : Files) EXPECT_FALSE(IsExistingFile(N)) << "the message files go with their entries";
    if (!NewFile.empty()) {
      EXPECT_FALSE(IsExistingFile(NewFile)) << "and so does a file put in place";
    }
  }
}

// A hook that raises costs no mail: the message is stored and filtered as
// if the hooks had let it through (the hooks after it skip it), the failure
// is logged once, and the next messages pass every hook.
TEST_F(Pop3StoreThreadTest, AStoreHookThatRaisesLeavesTheMessageStoredAndFiltered) {
  using HRaises = TTestStoreHook<1, 0>;
  using HAfter = TTestStoreHook<2, 1>;
  TRegisteredHooks<HRaises, HAfter> Registered;
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  AddMoveFilter(u"Lists");
  HRaises::Before = [](TUser *, TPOPQueueMessage &Q, bool &D) {
    if (Q.ID == "one") {
      D = true;
      throw Exception(u"the checker broke");
    }
  };
  std::vector<std::string> After;
  HAfter::Before = [&](TUser *, TPOPQueueMessage &Q, bool &) { After.push_back(Q.ID); };
  TakeEvents();
  fEntries.clear();
  TFeeder F;
  {
    TStoreThread S(U, &F);
    Queue(S, "Subject: [list] 1\r\n\r\na\r\n", "             5 one", "DELE 1");
    Queue(S, "Subject: [list] 2\r\n\r\nb\r\n", "             5 two", "DELE 2");
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
  }
  EXPECT_EQ(Payloads(Lists), (std::vector<std::string>{"Subject: [list] 1\r\n\r\na\r\n", "Subject: [list] 2\r\n\r\nb\r\n"}));
  EXPECT_TRUE(Payloads(Inbox).empty());
  EXPECT_EQ(F.Stored, 2);
  EXPECT_EQ(F.Dropped, 0);
  EXPECT_EQ(F.Deletes, (std::vector<std::string>{"DELE 1", "DELE 2"}));
  EXPECT_EQ(After, std::vector<std::string>{"two"});
  const std::string Log = ReadExLogText(fDir + "ex_log.txt");
  std::size_t Lines = 0;
  for (std::size_t At = 0; (At = Log.find("TStoreThread.Execute", At)) != std::string::npos; ++At) ++Lines;
  EXPECT_EQ(Lines, 1u) << Log;
  EXPECT_NE(Log.find("POP"), std::string::npos) << Log;
  EXPECT_NE(Log.find("the checker broke"), std::string::npos) << Log;
  int Errors = 0;
  for (const auto &E : TakeEvents())
    if (E.Type == 1) ++Errors;
  EXPECT_EQ(Errors, 1) << EventDump();
  EXPECT_TRUE(HasEvent(70, "the checker broke")) << EventDump();
}

// A hook that puts a file in place of the message that is not there leaves
// the message where it was: nothing is stored (no empty message), it is not
// counted as fetched, no DELE goes out and the reason is logged; the
// message after it is stored as usual. A hook that raises an exception of
// no known kind costs no message, as one that raises a std::exception.
TEST_F(Pop3StoreThreadTest, AStoreHookNamingAMissingFileKeepsTheMessage) {
  using HFirst = TTestStoreHook<1, 0>;
  struct TCase {
    const char *Name;
    std::function<void(TPOPQueueMessage &)> Act;
    bool Kept;  // the first message is neither stored nor deleted
    const char *Logged;
  };
  const TCase Cases[] = {
      {"a replacement file that does not exist",
       [](TPOPQueueMessage &Q) { Q.ReplaceWithFileW(MakeTempFileName() + u".gone"); }, true, "does not exist"},
      {"an empty replacement name", [](TPOPQueueMessage &Q) { Q.ReplaceWithFileW(u""); }, true, "does not exist"},
      {"an exception of no known kind", [](TPOPQueueMessage &) { throw 42; }, false, "unknown kind"},
  };
  const std::string First = "Subject: first\r\n\r\nx\r\n", Second = "Subject: second\r\n\r\ny\r\n";
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TRegisteredHooks<HFirst> Registered;
    HFirst::Before = [&](TUser *, TPOPQueueMessage &Q, bool &) {
      if (Q.ID == "one") C.Act(Q);
    };
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    AccountFiles(*U).ReadMsgs.Clear();
    Files.clear();
    TakeEvents();
    fEntries.clear();
    TFeeder F;
    {
      TStoreThread S(U, &F);
      Queue(S, First, "             5 one", "DELE 1");
      Queue(S, Second, "             5 two", "DELE 2");
      S.RequestExit();
      ASSERT_TRUE(S.WaitForEnd(10000));
    }
    const std::vector<std::string> Want =
        C.Kept ? std::vector<std::string>{Second} : std::vector<std::string>{First, Second};
    EXPECT_EQ(Payloads(Inbox), Want);
    const std::vector<std::string> Deletes =
        C.Kept ? std::vector<std::string>{"DELE 2"} : std::vector<std::string>{"DELE 1", "DELE 2"};
    EXPECT_EQ(F.Deletes, Deletes);
    EXPECT_EQ(AccountFiles(*U).ReadMsgs.IndexOf("             5 one") >= 0, !C.Kept);
    EXPECT_EQ(F.Failed > 0, C.Kept);
    EXPECT_TRUE(HasEvent(70, C.Logged)) << EventDump();
    for (const auto &N : Files) EXPECT_FALSE(IsExistingFile(N)) << "the message files go with their entries";
  }
}

// The message lists hear of each stored message in the folder it stayed in,
// in storing order. They read the Inbox again at the end of the run only when
// a stored message went unheard (a filter moved it): otherwise they hold every
// message already and a second reading would hold the folder twice.
TEST_F(Pop3StoreThreadTest, TheListsHearOfEachStoredMessageAndReadTheInboxAgainOnlyWhenOneWentUnheard) {
  TMailFolder *Other = NewTreeFolder(U, u"Other");
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  // Subjects the filter's condition matches.
  const std::string M1 = "Subject: [list] 1\r\n\r\na\r\n", M2 = "Subject: [list] 2\r\n\r\nb\r\n",
                    M3 = "Subject: [list] 3\r\n\r\nc\r\n";
  struct TCase {
    const char *Name;
    bool MoveFilter;
    std::vector<std::pair<TMailFolder *, std::int32_t>> Added;
    bool InboxReadAgain;
    // Where the messages are stored, byte for byte, after the case.
    std::vector<std::pair<TMailFolder *, std::vector<std::string>>> Stored;
  };
  const TCase Cases[] = {
      {"every message heard as it was stored", false, {{Inbox, 0}, {Other, 0}, {Inbox, 1}}, false,
       {{Inbox, {M1, M3}}, {Other, {M2}}}},
      {"a filter moved the messages away", true, {{Lists, 0}, {Lists, 1}, {Lists, 2}}, true, {{Lists, {M1, M2, M3}}}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.MoveFilter) AddMoveFilter(u"Lists");
    fHolders->Changers.clear();
    TFeeder F;
    {
      TStoreThread S(U, &F);
      Queue(S, M1, "", "");
      Queue(S, M2, "", "", false, Other);
      Queue(S, M3, "", "");
      S.RequestExit();
      ASSERT_TRUE(S.WaitForEnd(10000));
    }
    EXPECT_EQ(F.Stored, 3);
    std::vector<std::pair<TMailFolder *, std::int32_t>> Added;
    int ReadAgain = 0;
    for (auto &Ch : fHolders->Changers) {
      if (Ch->ChangeAction() == mlaEntireFolder) {
        EXPECT_EQ(Ch->GetFolder(0), Inbox);
        EXPECT_EQ(&Ch, &fHolders->Changers.back()) << "the Inbox is read again after the last addition";
        ++ReadAgain;
      }
      if (Ch->ChangeAction() != mlaAdd) continue;
      TMailFolder *Folder = Ch->GetFolder(0);
      ASSERT_EQ(Ch->FolderMessageCount(Folder), 1);
      Added.emplace_back(Folder, Ch->FolderMessage(Folder, 0));
      std::unique_ptr<std::vector<TMailMessage *>> L(Ch->GetFolderMessageList(false, Folder, nullptr, nullptr));
      ASSERT_TRUE(L && L->size() == 1u);
      EXPECT_EQ((*L)[0]->Folder, Folder);
    }
    EXPECT_EQ(Added, C.Added);
    EXPECT_EQ(ReadAgain, C.InboxReadAgain ? 1 : 0);
    // Nothing is lost either way: each message is stored as it came.
    for (const auto &[Folder, Texts] : C.Stored) EXPECT_EQ(Payloads(Folder), Texts) << Utf16ToUtf8(Folder->Name());
  }
}

// The sender of each stored message goes to the address collection decoded,
// and the record the lists get keeps no decoded text from it.
TEST_F(Pop3StoreThreadTest, TheSenderIsCollectedDecodedAndTheStoredRecordKeepsNoDecodedText) {
  const struct {
    std::string From;
    std::u16string Name, Addr;
  } cases[] = {
      {"=?UTF-8?B?SsO8cmdlbg==?= <j@xn--bcher-kva.example>", u"J\u00fcrgen", u"j@b\u00fccher.example"},
      {"Ann Berg <ann@example.org>", u"Ann Berg", u"ann@example.org"},
      {"plain@example.org", u"plain@example.org", u"plain@example.org"},
  };
  std::mutex m;
  std::vector<std::pair<std::u16string, std::u16string>> collected;
  const auto before = AddressCollectionHooks().MessageReceived;
  AddressCollectionHooks().MessageReceived = [&](TUser *, const std::u16string &Name, const std::u16string &Addr,
                                                 TFileTime) {
    std::lock_guard<std::mutex> L(m);
    collected.emplace_back(Name, Addr);
  };
  fHolders->Changers.clear();
  TFeeder F;
  {
    TStoreThread S(U, &F);
    for (const auto &c : cases) Queue(S, "From: " + c.From + "\r\nSubject: s\r\n\r\nbody\r\n", "", "");
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(10000));
  }
  AddressCollectionHooks().MessageReceived = before;
  ASSERT_EQ(F.Stored, 3);
  std::vector<std::pair<std::u16string, std::u16string>> want;
  for (const auto &c : cases) want.emplace_back(c.Name, c.Addr);
  EXPECT_EQ(collected, want);
  int seen = 0;
  for (auto &Ch : fHolders->Changers) {
    if (Ch->ChangeAction() != mlaAdd) continue;
    TMailFolder *Folder = Ch->GetFolder(0);
    std::unique_ptr<std::vector<TMailMessage *>> L(Ch->GetFolderMessageList(false, Folder, nullptr, nullptr));
    ASSERT_TRUE(L);
    for (TMailMessage *R : *L) {
      SCOPED_TRACE(R->GetItem(6));
      ++seen;
      for (T_MailMsgFlag f : {mmf_FromW, mmf_GotWFrom, mmf_AsciiWFrom}) EXPECT_FALSE(R->HasFlag(f)) << f;
      EXPECT_EQ(R->GetLen(46), 0);
      EXPECT_EQ(R->GetLen(76), 0);
    }
  }
  EXPECT_EQ(seen, 3);
}

// Messages stored one after the other in a folder reach the lists in
// groups, each message once and in storing order, the last group too.
TEST_F(Pop3StoreThreadTest, TheListsHearOfManyStoredMessagesEachOnceInOrder) {
  TFeeder F;
  constexpr int kCount = 150;
  {
    TStoreThread S(U, &F);
    for (int I = 0; I < kCount; ++I) Queue(S, "Subject: " + std::to_string(I) + "\r\n\r\nx\r\n", "", "");
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(30000));
  }
  std::vector<std::int32_t> Added;
  std::vector<std::string> Subjects;
  for (auto &C : fHolders->Changers) {
    if (C->ChangeAction() != mlaAdd) continue;
    ASSERT_EQ(C->GetFolder(0), Inbox);
    std::unique_ptr<std::vector<TMailMessage *>> L(C->GetFolderMessageList(false, Inbox, nullptr, nullptr));
    ASSERT_TRUE(L);
    ASSERT_EQ(static_cast<std::int32_t>(L->size()), C->FolderMessageCount(Inbox));
    for (std::int32_t I = 0; I < C->FolderMessageCount(Inbox); ++I) {
      Added.push_back(C->FolderMessage(Inbox, I));
      Subjects.push_back(Utf16ToUtf8((*L)[static_cast<std::size_t>(I)]->SubjW()));
    }
  }
  std::vector<std::int32_t> Expected;
  std::vector<std::string> ExpectedSubjects;
  for (int I = 0; I < kCount; ++I) {
    Expected.push_back(I);
    ExpectedSubjects.push_back(std::to_string(I));
  }
  EXPECT_EQ(Added, Expected);
  EXPECT_EQ(Subjects, ExpectedSubjects);
}

// A store thread that looks, after each message it stored, whether the
// account's pending stores on the disk name that message.
class TJournalCheckingStoreThread : public TStoreThread {
public:
  TJournalCheckingStoreThread(TUser *AUser, IStoreThreadFeeder *AFeeder) : TStoreThread(AUser, AFeeder), fUser(AUser) {}
  // Read after the thread has ended.
  std::vector<std::string> Stored, Unnoted;

protected:
  void MsgStoredEx(TPOPQueueMessage &Q) override {
    Stored.push_back(Q.ID);
    bool Named = false;
    for (const TPendingStore &E : ReadPendingStores(*fUser)) Named = Named || E.UID == Q.ID;
    if (!Named) Unnoted.push_back(Q.ID);
  }

private:
  TUser *fUser;
};

// Whether the session queues a message alone or many at once, and whichever
// group its entry is written with, every message is named in the pending
// stores on the disk before it is stored, and each is stored once in order.
TEST_F(Pop3StoreThreadTest, EveryMessageIsNotedInThePendingStoresBeforeItIsStored) {
  TFeeder F;
  std::vector<std::string> Expected;
  {
    TJournalCheckingStoreThread S(U, &F);
    int Next = 0;
    const auto WaitStored = [&] {
      for (int Waited = 0; F.Stored < Next && Waited < 60000; Waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(F.Stored, Next);
    };
    // Alone, in a burst longer than a group, alone again, then a short burst.
    for (const int Burst : {1, 150, 1, 3}) {
      for (int I = 0; I < Burst; ++I, ++Next) {
        const std::string Uid = "uid" + std::to_string(Next);
        Queue(S, "Subject: " + std::to_string(Next) + "\r\n\r\nx\r\n", "             5 " + Uid, "DELE 1");
        Expected.push_back(Uid);
      }
      WaitStored();
    }
    S.RequestExit();
    ASSERT_TRUE(S.WaitForEnd(30000));
    EXPECT_EQ(S.Stored, Expected);
    EXPECT_EQ(S.Unnoted, std::vector<std::string>{});
  }
  EXPECT_EQ(F.Deletes.size(), Expected.size());
  EXPECT_TRUE(ReadPendingStores(*U).empty()) << "the durability point settles them all";
}

}  // namespace
