/*
 * Runs the keyword actions against message bases on disk and checks what is left behind: the
 * records in the base, the folder's counts, the changers sent to message lists and the calls made
 * to hooks. A test makes an action by its keyword, puts its input in as keyed values, runs
 * MainAction, and then opens the base anew to read the result. Clock, delete mode, file faults and
 * window services are replaced through process-wide hooks, so a replacement that must not reach
 * further code is put back within the test.
 */
#include "filters/msgactions/std_msg_actions.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/files_paths.h"
#include "model/account_settings.h"
#include "model/attachment_storage.h"
#include "model/auto_makers.h"
#include "msgformat/mail_services.h"

namespace {

// Keeps at most one base open for reading, in fOpen, so a test can look into a folder between
// actions. The pointer Open hands out is borrowed from fOpen and dies with the next Open or with
// fOpen.reset().
class StdMsgActionsTest : public MsgActionsBaseTest {
protected:
  // Resends the first message of F.
  void ResendFirstOf(TMailFolder *F) {
    // The header record is taken while the base is open and is used after it is closed. MB dangles
    // from the reset on, and no read session of the test is open while the resend runs.
    TUnixMsgBase *MB = Open(F);
    TMailMessagePtr M(MB->GetMsgHeader(0));
    M->Folder = F;
    fOpen.reset();
    // R is declared after M and so is destroyed first, giving back its use of the record before M
    // gives up its own.
    TMsgResendAction R;
    EXPECT_TRUE(R.AddMsg(M.get()));
    R.MainAction();
  }
  // Stores Seed into F through "store" with the values Set puts in; answers the action.
  std::unique_ptr<TMailMessageAction> Store(TMailFolder *F, std::uint32_t Seed,
                                            const std::function<void(TMailMessageAction &)> &Set = {}) {
    auto A = Action(u"store");
    // With FreeStream set the stream goes over to the action, so callers of Store must not delete
    // it.
    A->SetPtr(stdv::Stream, new TMemoryStream(TestMessage(Seed)));
    A->SetBool(stdv::FreeStream, true);
    A->SetPtr(stdv::Folder, F);
    // Set runs after the standard values are in, so a test can add to them or replace them before
    // the store starts.
    if (Set) Set(*A);
    A->MainAction();
    return A;
  }
  TUnixMsgBase *Open(TMailFolder *F) {
    // The assignment destroys the base opened before, so by the time BeginRead runs the former
    // session is gone.
    fOpen = std::make_unique<TUnixMsgBase>(F);
    EXPECT_TRUE(fOpen->BeginRead());
    return fOpen.get();
  }
  std::unique_ptr<TUnixMsgBase> fOpen;
};

// Index 0 is a valid result, so the first message of an empty folder must get its user flags just
// like later ones. The value 0x500000000 has bits 32 and 34 set only; cut to 32 bits it would read
// back as 0.
TEST_F(StdMsgActionsTest, StoreStampsTheTimeAndWritesUserFlagsAlsoAtIndexZero) {
  TMailFolder *F = NewFolder(NewUser(u"a"), "inbox");
  // A fixed clock makes the stamp of the first store exact. The real clock is put back right after
  // it, before the second store, which brings a receive time of its own and must keep it.
  StdActionClock() = [] { return 1781000000u; };
  auto A = Store(F, 1, [](TMailMessageAction &A) { A.SetInt64(stdv::UserFlagsOn, 0x500000000LL); });
  StdActionClock() = [] { return static_cast<std::uint32_t>(std::time(nullptr)); };
  EXPECT_EQ(A->GetInt(stdv::Index), 0);
  auto B = Store(F, 2, [](TMailMessageAction &A) { A.SetDword(stdv::RcvTime, 1234567u); });
  EXPECT_EQ(B->GetInt(stdv::Index), 1);
  TUnixMsgBase *MB = Open(F);
  EXPECT_EQ(MB->fIndex->GetMsgRcvTimeUnixUTC(0), 1781000000u);
  EXPECT_EQ(MB->fIndex->GetUserFlags(0), 0x500000000ULL);
  EXPECT_EQ(MB->fIndex->GetMsgRcvTimeUnixUTC(1), 1234567u);
  EXPECT_EQ(MB->fIndex->GetUserFlags(1), 0u);
  EXPECT_EQ(fHolders->Changers.size(), 2u);  // each store told the lists

  // A store given neither a stream nor a folder answers index -1, which tells it apart from a
  // store at index 0.
  auto None = Action(u"store");
  None->MainAction();
  EXPECT_EQ(None->GetInt(stdv::Index), -1);
}

// Two things are checked together. The kill shows that the message needs no later clean-up by the
// process, and the count of syncs shows that the store asked for the data to reach the disk. The
// kill alone would not show the second, since data written to a file survives in the system's
// cache when only the process dies.
TEST_F(StdMsgActionsTest, StoreCommitsTheBaseSoTheMessageOutlivesAKilledProcess) {
  TMailFolder *F = NewFolder(NewUser(u"a"), "inbox");
  Store(F, 1);
  FinalizeMBase();
  std::atomic<int> syncs{0};
  // The hook counts syncs and answers 0, which lets the operation go on. It is set after the first
  // store, so the child starts from a count that this store has not touched, and the child's count
  // is its own copy after the fork.
  SetFileFaultHook([&](TFileFault Kind, const std::u16string &) {
    if (Kind == TFileFault::FileSync) ++syncs;
    return 0;
  });
  // The child stores and is killed the moment the action has returned.
  const pid_t pid = fork();
  // The child leaves through _exit or SIGKILL, so no destructor or exit handler can finish work
  // the store left undone. Exit 3 means that the store failed or never synced; exit 4 is reached
  // only if the signal did not end the process.
  if (pid == 0) {
    auto A = Store(F, 2);
    if (A->GetInt(stdv::Index) != 1 || syncs == 0) _exit(3);
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  SetFileFaultHook(nullptr);
  // Death by signal is the good outcome here, as the child raises it only after its own checks
  // have passed.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child's store failed or was not synced: exit " << WEXITSTATUS(status);
  EXPECT_EQ(Payloads(F), (std::vector<std::string>{TestMessage(1), TestMessage(2)}));
}

// The status is read as hexadecimal bits. 0001 gives 0x2 and 0003 gives 0x2 | 0x4, so bit 2 stands
// for the flag 0x4. 100D has the bits 0x1000, 0x8, 0x4 and 0x1 and gives four flags. A status of
// 0000 still counts as mapped, with no flags, unlike a missing or unreadable one.
TEST(MozillaStatusTest, TheHeadersStatusBitsBecomeMessageFlags) {
  const struct {
    const char *Header;
    bool Mapped;
    std::uint32_t Flags;
  } cases[] = {
      {"Subject: a\r\nX-Mozilla-Status: 0003\r\n\r\nbody", true, 0x2 | 0x4},
      {"x-mozilla-status:0001\r\n\r\n", true, 0x2},
      {"X-Mozilla-Status: 100D\r\nX-Mozilla-Status2: 00000000\r\n\r\n", true, 0x2 | 0x40 | 0x1 | 0x80},
      {"X-Mozilla-Status: 0000\r\n\r\n", true, 0},
      {"X-Mozilla-Status2: 00000000\r\n\r\n", false, 0},  // no status to read
      {"X-Mozilla-Status: zz\r\n\r\n", false, 0},
      {"Subject: a\r\n\r\nX-Mozilla-Status: 0003\r\n", false, 0},  // in the body
      {"Subject: a\r\n\r\n", false, 0},
  };
  for (const auto &c : cases) {
    // Starting from 0xFF shows that a mapped header overwrites the value: for 0000 the result must
    // be 0 and not what was there before. For an unmapped header the value is left unchecked.
    std::uint32_t f = 0xFFu;
    EXPECT_EQ(MozillaStatusFlags(c.Header, f), c.Mapped) << c.Header;
    if (c.Mapped) {
      EXPECT_EQ(f, c.Flags) << c.Header;
    }
  }
}

TEST_F(StdMsgActionsTest, StoreWithTheMozillaStatusFlagStoresTheHeadersFlags) {
  TMailFolder *F = NewFolder(NewUser(u"a"), "inbox");
  const std::string msg = "From: a@example.test\r\nSubject: s\r\nX-Mozilla-Status: 0003\r\n\r\nbody\r\n";
  // Both rounds give the flag 0x40, but only the first adds 0x40000000, which asks the store to
  // read the status header. The header's 0003 then yields 0x2 | 0x4 in place of 0x40; in the
  // second round 0x40 is stored and the header has no effect.
  for (const std::uint32_t given : {0x40000000u | 0x40u, 0x40u}) {
    auto A = Action(u"store");
    A->SetPtr(stdv::Stream, new TMemoryStream(msg));
    A->SetBool(stdv::FreeStream, true);
    A->SetPtr(stdv::Folder, F);
    A->SetDword(stdv::Flags, given);
    A->MainAction();
    ASSERT_GE(A->GetInt(stdv::Index), 0);
    const std::uint32_t stored = Flags(F, A->GetInt(stdv::Index));
    if (given & 0x40000000u) {
      EXPECT_EQ(stored & (0x2u | 0x4u | 0x40u), 0x2u | 0x4u) << "read and replied, the given flag replaced";
    } else {
      EXPECT_EQ(stored & (0x2u | 0x4u | 0x40u), 0x40u) << "without the store flag the header is not read";
    }
    // The request bit is an instruction to the store and must not end up among the message's
    // flags.
    EXPECT_EQ(stored & 0x40000000u, 0u);
  }
  // The whole message is stored, the header read ahead of it included.
  EXPECT_EQ(Payloads(F), (std::vector<std::string>{msg, msg}));
}

TEST_F(StdMsgActionsTest, StoreOfAReplyMarksTheAnsweredMessageAndRunsRepliedFiltersOnce) {
  TUser *U = NewUser(u"a");
  // With this account setting the answered message is marked read as well as replied, so the check
  // below expects both flags.
  TAccountSettings(*U).Set_MarkRepliedRead(true);
  TMailFolder *In = NewFolder(U, "inbox"), *Sent = NewFolder(U, "sent");
  Fill(In, {1, 2});
  std::vector<std::int32_t> runs;
  MsgActionHooks().RunRepliedFilters = [&](TFolderBase &, std::int32_t I) { runs.push_back(I); };
  Store(Sent, 9, [&](TMailMessageAction &A) {
    // The answered message is named by folder and index. Index 1 is the second of the two
    // messages, and the first must stay without flags, which would catch a mark on the wrong
    // record.
    A.SetBool(stdv::MarkReplied, true);
    A.SetPtr(stdv::AnsweredFolder, In);
    A.SetInt(stdv::AnsweredIdx, 1);
  });
  EXPECT_EQ(Flags(In, 1) & (mmflag::Replied | mmflag::Read), mmflag::Replied | mmflag::Read);
  EXPECT_EQ(Flags(In, 0), 0u);
  EXPECT_EQ(runs, std::vector<std::int32_t>{1});
}

TEST_F(StdMsgActionsTest, StoreFindsTheAnsweredMessageByItsLinkWhenNoFolderIsGiven) {
  TUser *U = NewUser(u"Work");
  UsersList().push_back(U);
  RootUser() = NewUser(u"root");
  TMailFolder *In = NewTreeFolder(U, u"Inbox"), *Sent = NewFolder(U, "sent");
  // Checks the lookup the links rely on. Their folder value is percent-encoded, %5C being a
  // backslash, so it decodes to the path used here.
  ASSERT_EQ(RootUser()->FindFolder(u"\\\\Work\\Inbox"), In);
  Fill(In, {1, 2, 3});
  struct Case {
    const char16_t *Link;
    std::int32_t Index;
    std::uint32_t Flags;
  } cases[] = {
      {u"msgid:m2@example.org?folder=%5C%5CWork%5CInbox&baseindex=1&action=reply", 1, mmflag::Replied},
      {u"msgid:m3@example.org?folder=%5C%5CWork%5CInbox&baseindex=2&action=forward", 2, mmflag::Forwarded},
      {u"msgid:m1@example.org?folder=%5C%5CNobody%5CInbox&baseindex=0&action=reply", 0, 0},
      {u"mailto:someone@example.org", 0, 0},
  };
  // The cases share one Inbox and each points at a message of its own. The last two name an
  // account that does not exist and a link of another scheme; both look at index 0, which has to
  // stay unmarked throughout.
  for (const Case &c : cases) {
    Store(Sent, 9, [&](TMailMessageAction &A) {
      A.SetBool(stdv::MarkForwarded, true);  // any mark asked; the link's action word adds its own
      A.SetWStr(stdv::AnsweredUrl, c.Link);
    });
    // A link that resolves gets the asked Forwarded mark plus that of its action word: the reply
    // link gives Replied | Forwarded, the forward link Forwarded alone. One that does not resolve
    // gives 0, even though a mark was asked for.
    EXPECT_EQ(Flags(In, c.Index) & (mmflag::Replied | mmflag::Forwarded), c.Flags | (c.Flags ? mmflag::Forwarded : 0))
        << Utf16ToUtf8(c.Link);
  }
}

TEST_F(StdMsgActionsTest, FollowUpActionsRunWithTheStoredMessageOnlyWhenTheStoreSucceeded) {
  TMailFolder *F = NewFolder(NewUser(u"a"), "inbox");
  struct Case {
    bool Fails;
    int Runs;
  } cases[] = {{false, 1}, {true, 0}};
  for (const Case &c : cases) {
    // The follow-up is given no folder or index of its own. GiveStored makes the store supply the
    // message it has just written, so the memo can only land there.
    auto Tag = Action(u"set.Memo");
    Tag->SetBool(stdv::GiveStored, true);
    Tag->SetWStr(stdv::Memo, u"follow-up");
    // The list is handed over as a raw pointer and the store takes care of it from then on,
    // whether its actions are run or freed unrun.
    auto *list = new TMsgActionList;
    list->push_back(std::move(Tag));
    auto A = Action(u"store");
    if (!c.Fails) A->SetPtr(stdv::Folder, F);
    A->SetPtr(stdv::FollowUps, list);
    auto *S = new TMemoryStream(TestMessage(3));
    A->SetPtr(stdv::Stream, S);
    A->SetBool(stdv::FreeStream, true);
    if (c.Fails) {
      // No folder: nothing is stored and the store answers -1.
      TAbstractMsgStoreAction *St = dynamic_cast<TAbstractMsgStoreAction *>(A.get());
      ASSERT_TRUE(St);
      // Ends the store directly, without MainAction, with the index and record of a failure. This
      // must set CommonError and leave the follow-up unrun.
      St->CompleteStoreAction(-1, nullptr);
      EXPECT_TRUE(A->CommonError);
    } else {
      A->MainAction();
    }
    EXPECT_EQ(A->GetInt(stdv::Index), c.Fails ? -1 : 0);
    // Each run of set.Memo sends a memo changer to the lists, so the number of these changers is
    // the number of runs. They are cleared at the end of the round to let the next case count from
    // zero.
    const int runs = static_cast<int>(fHolders->Of<TMsgListMemoChanger>().size());
    EXPECT_EQ(runs, c.Runs);
    if (!c.Fails) {
      TUnixMsgBase *MB = Open(F);
      TMailMessagePtr M(MB->GetMsgHeader(0));
      EXPECT_EQ(M->MemoW(), u"follow-up");
      fOpen.reset();
    }
    fHolders->Changers.clear();
    // MainAction did not run in this case, so nothing took the stream over and it is still the
    // test's to delete.
    if (c.Fails) delete S;
  }
}

// Both messages are given to one action, but only message 0 gains the Replied flag. Message 1 was
// filled with it already, so its filters must not run a second time.
TEST_F(StdMsgActionsTest, FlagRunsRepliedFiltersOnlyForMessagesNotYetReplied) {
  TMailFolder *F = NewFolder(NewUser(u"a"), "inbox");
  Fill(F, {1});
  Fill(F, {2}, mmflag::Replied);
  std::vector<std::int32_t> runs;
  MsgActionHooks().RunRepliedFilters = [&](TFolderBase &, std::int32_t I) { runs.push_back(I); };
  auto A = Action(u"flag");
  A->AddFolderIdx(F, 0, 0, 0);
  A->AddFolderIdx(F, 1, 0, 0);
  A->SetDword(stdv::FlagsOn, mmflag::Replied);
  A->SetBool(stdv::RunReplied, true);
  A->MainAction();
  EXPECT_EQ(runs, std::vector<std::int32_t>{0});
  EXPECT_TRUE(Flags(F, 0) & mmflag::Replied);
}

// A change of flags of one message (the pane's mark-read), which the base
// takes without a write session of the action's own, writes and reports what
// a run in a session does: the flags, the old and new values with the tags,
// the folder's counts and the replied filters; a message the base lacks is
// an error of that message.
TEST_F(StdMsgActionsTest, AOneMessageFlagChangeWritesAndReportsTheFlagsAndCounts) {
  // Old and New are the values the action must record, and Unread is the folder's count after it.
  // The value 0xFFFFFFFF in both marks a record that was never filled in because the message was
  // not found.
  struct TCase {
    const char *Name;
    std::int32_t Index;
    std::uint32_t On, Off;
    bool RunReplied;
    std::uint32_t Old, New;  // 0xFFFFFFFF: not made
    std::int32_t Unread;     // the folder's after the change
    std::vector<std::int32_t> Replied;
  };
  const std::vector<TCase> cases = {
      {"mark read", 1, mmflag::Read, 0, false, 0, mmflag::Read, 1, {}},
      {"mark unread", 0, 0, mmflag::Read, false, mmflag::Read, 0, 3, {}},
      {"already read", 0, mmflag::Read, 0, false, mmflag::Read, mmflag::Read, 2, {}},
      {"replied, with its filters", 2, mmflag::Replied, 0, true, 0, mmflag::Replied, 2, {2}},
      {"no such message", 7, mmflag::Read, 0, false, 0xFFFFFFFFu, 0xFFFFFFFFu, 2, {}},
  };
  TUser *U = NewUser(u"a");
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh folder for each case keeps the counts independent. Message 0 is read and messages 1
    // and 2 are not, so Unread starts at 2: marking message 1 read gives 1, marking message 0
    // unread gives 3, and a change that alters nothing leaves 2.
    TMailFolder *F = NewFolder(U, "one" + std::to_string(n++));
    Fill(F, {1}, mmflag::Read);
    Fill(F, {2, 3});
    {
      // Message 1 gets user flags so that the mark-read case can show they are reported and kept.
      // The inner scope closes this base before the action runs.
      TUnixMsgBase MB(F);
      ASSERT_TRUE(MB.BeginWrite());
      ASSERT_TRUE(MB.SetUserFlagsLocalBaseEx(1, 0x44, 0));
      MB.EndWrite();
    }
    ASSERT_EQ(F->Unread(), 2);
    std::vector<std::int32_t> runs;
    MsgActionHooks().RunRepliedFilters = [&](TFolderBase &, std::int32_t I) { runs.push_back(I); };
    auto A = Action(u"flag");
    A->AddFolderIdx(F, c.Index, 0, 0);
    A->SetDword(stdv::FlagsOn, c.On);
    A->SetDword(stdv::FlagsOff, c.Off);
    A->SetBool(stdv::RunReplied, c.RunReplied);
    A->MainAction();
    auto *M = dynamic_cast<TMBaseSetMessagePropertiesAction *>(A.get());
    ASSERT_NE(M, nullptr);
    ASSERT_EQ(M->fMsgs.size(), 1u);
    EXPECT_EQ(M->fMsgs[0].OldFlags, c.Old);
    EXPECT_EQ(M->fMsgs[0].NewFlags, c.New);
    // A missing message is an error of that message, reported through SingleError, and the
    // folder's counts must not move.
    EXPECT_EQ(M->SingleError, c.Old == 0xFFFFFFFFu);
    if (c.Old != 0xFFFFFFFFu) {
      EXPECT_EQ(Flags(F, c.Index), c.New);
      EXPECT_EQ(M->fMsgs[0].OldUserFlags, c.Index == 1 ? 0x44 : 0);
      EXPECT_EQ(M->fMsgs[0].NewUserFlags, M->fMsgs[0].OldUserFlags);
    }
    EXPECT_EQ(F->Unread(), c.Unread);
    EXPECT_EQ(F->Total(), 3);
    EXPECT_EQ(runs, c.Replied);
    // The hook refers to runs, which ends with this round, so it must not outlive it.
    MsgActionHooks() = TMsgActionHooks();
  }
}

TEST_F(StdMsgActionsTest, FlagDeletedFreesDataAndExternalFilesAsAsked) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  const std::string attach = fDir + "attach";
  std::filesystem::create_directory(attach);
  AttachStorageServices().AttachDir = [&](TUser *) { return Utf8ToUtf16(attach); };
  // Names two files for each message, one inside the attachment folder and one beside it, to show
  // that removal goes by where the file lies and not only by being listed.
  MsgActionHooks().ExternalAttachmentFiles = [&](TMailFolder *, std::int32_t I) {
    return std::vector<std::u16string>{Utf8ToUtf16(attach + "/part" + std::to_string(I)),
                                       Utf8ToUtf16(fDir + "outside" + std::to_string(I))};
  };
  struct Case {
    bool FreeData, RemoveExternal, FilesGone;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, true}};
  std::int32_t idx = 0;
  // Each round adds one message, so idx is both the seed and the index of the new message. Only
  // RemoveExternal may remove the file inside the folder; FreeData alone leaves it in place.
  for (const Case &c : cases) {
    Fill(F, {static_cast<std::uint32_t>(idx)});
    for (const std::string &p : {attach + "/part" + std::to_string(idx), fDir + "outside" + std::to_string(idx)})
      std::ofstream(p) << "x";
    auto A = Action(u"flag");
    A->AddFolderIdx(F, idx, 0, 0);
    A->SetDword(stdv::FlagsOn, mmflag::Deleted);
    A->SetBool(stdv::FreeData, c.FreeData);
    A->SetBool(stdv::RemoveExternal, c.RemoveExternal);
    A->MainAction();
    EXPECT_TRUE(Flags(F, idx) & mmflag::Deleted);
    EXPECT_EQ(std::filesystem::exists(attach + "/part" + std::to_string(idx)), !c.FilesGone) << idx;
    EXPECT_TRUE(std::filesystem::exists(fDir + "outside" + std::to_string(idx)));  // never outside the folder
    ++idx;
  }
  // The AttachDir hook refers to the local attach, so it is reset before that string goes.
  AttachStorageServices() = TAttachStorageServices();
}

TEST_F(StdMsgActionsTest, SetActionsWriteTheBaseAndRecordOldAndNewValues) {
  TMailFolder *F = NewFolder(NewUser(u"a"), "inbox");
  Fill(F, {1, 2});
  // InBase checks what was written, read back from message 1, and InRecord checks the old and new
  // values reported to the lists. The cases run in order on that same message, so the old colour
  // of one is the new colour of the one before: 0, 5, 0xA1B2C3D4, then 0x0BADCAFE.
  struct Case {
    const char16_t *Keyword;
    std::function<void(TMailMessageAction &)> Set;
    std::function<bool(TUnixMsgBase &, TMailMessage &)> InBase;
    std::function<bool(const TSetMessagePropertiesActionRec &)> InRecord;
  } cases[] = {
      {u"set.Priority", [](TMailMessageAction &A) { A.SetInt(stdv::Priority, 2); },
       [](TUnixMsgBase &B, TMailMessage &) { return B.fIndex->GetPriority(1) == 2; },
       [](const TSetMessagePropertiesActionRec &R) { return R.OldPriority == 0 && R.NewPriority == 2; }},
      {u"set.Color", [](TMailMessageAction &A) { A.SetDword(stdv::Colour, 5); },
       [](TUnixMsgBase &B, TMailMessage &) { return B.fIndex->GetColor(1) == 5; },
       [](const TSetMessagePropertiesActionRec &R) { return R.OldColour == 0 && R.NewColour == 5; }},
      // Colour group IDs are 32 bits wide; the old value is the full one too.
      {u"set.Color", [](TMailMessageAction &A) { A.SetDword(stdv::Colour, 0xA1B2C3D4u); },
       [](TUnixMsgBase &B, TMailMessage &) { return B.fIndex->GetColor(1) == 0xA1B2C3D4u; },
       [](const TSetMessagePropertiesActionRec &R) { return R.OldColour == 5 && R.NewColour == 0xA1B2C3D4u; }},
      {u"set.Color", [](TMailMessageAction &A) { A.SetDword(stdv::Colour, 0x0BADCAFEu); },
       [](TUnixMsgBase &B, TMailMessage &M) {
         // The colour is read from the index and from the message record, and both must give all
         // 32 bits.
         return B.fIndex->GetColor(1) == 0x0BADCAFEu && M.xColor() == 0x0BADCAFEu;
       },
       [](const TSetMessagePropertiesActionRec &R) {
         return R.OldColour == 0xA1B2C3D4u && R.NewColour == 0x0BADCAFEu;
       }},
      {u"set.Charset", [](TMailMessageAction &A) { A.SetDword(stdv::Xlat, 7); },
       [](TUnixMsgBase &B, TMailMessage &M) { return M.XCode() == 7 && (B.fIndex->GetFlags(1) & 0x02000000u); },
       [](const TSetMessagePropertiesActionRec &R) { return R.OldXLT == 0 && R.NewXLT == 7; }},
      {u"set.Memo", [](TMailMessageAction &A) { A.SetWStr(stdv::Memo, u"call back"); },
       [](TUnixMsgBase &, TMailMessage &M) { return M.MemoW() == u"call back"; },
       [](const TSetMessagePropertiesActionRec &R) { return R.OldMemoW.empty() && R.NewMemoW == u"call back"; }},
  };
  for (const Case &c : cases) {
    fHolders->Changers.clear();
    auto A = Action(c.Keyword);
    ASSERT_TRUE(A) << Utf16ToUtf8(c.Keyword);
    A->AddFolderIdx(F, 1, 0, 0);
    A->AddFolderIdx(F, 9, 0, 0);  // not in the base: a failure of its own
    c.Set(*A);
    A->MainAction();
    // The missing message 9 sets SingleError, but message 1 must still be changed and reported.
    EXPECT_TRUE(A->SingleError) << Utf16ToUtf8(c.Keyword);
    TUnixMsgBase *MB = Open(F);
    TMailMessagePtr M(MB->GetMsgHeader(1));
    EXPECT_TRUE(c.InBase(*MB, *M)) << Utf16ToUtf8(c.Keyword);
    fOpen.reset();
    auto C = fHolders->Of<TMsgListFlagChanger>();
    ASSERT_EQ(C.size(), 1u) << Utf16ToUtf8(c.Keyword);
    ASSERT_EQ(C[0]->FolderMessage(F, 0), 1);
    EXPECT_TRUE(c.InRecord(C[0]->fMsgs[0])) << Utf16ToUtf8(c.Keyword);
  }
}

// The text set first, with blanks around it, is kept as "work; home". Adding "Home" finds a match
// without regard to case and changes nothing; adding "urgent; work" appends only "urgent", after
// the tags already there.
TEST_F(StdMsgActionsTest, TagsAddWritesNothingWhenTheMessageHasThemAlready) {
  TMailFolder *F = NewFolder(NewUser(u"a"), "inbox");
  Fill(F, {1});
  auto Set = Action(u"set.Tags");
  Set->AddFolderIdx(F, 0, 0, 0);
  Set->SetWStr(stdv::Tags, u"  work; home ");
  Set->MainAction();
  struct Case {
    const char16_t *Tags;
    const char16_t *After;
    bool Changed;
  } cases[] = {{u"Home", u"work; home", false}, {u"urgent; work", u"work; home; urgent", true}};
  for (const Case &c : cases) {
    fHolders->Changers.clear();
    auto A = Action(u"set.Tags.add");
    A->AddFolderIdx(F, 0, 0, 0);
    A->SetWStr(stdv::Tags, c.Tags);
    A->MainAction();
    TUnixMsgBase *MB = Open(F);
    TMailMessagePtr M(MB->GetMsgHeader(0));
    EXPECT_EQ(M->TagsW(), c.After);
    auto T = fHolders->Of<TMsgListTagChanger>();
    // The lists get a tag changer even when nothing changed; equal old and new tags in its record
    // say so.
    ASSERT_EQ(T.size(), 1u);
    EXPECT_EQ(T[0]->fMsgs[0].NewTags != T[0]->fMsgs[0].OldTags, c.Changed);
    fOpen.reset();
  }
}

TEST_F(StdMsgActionsTest, DeleteFromServerQueuesOnlyTheFirstAccountsMessages) {
  TUser *A = NewUser(u"a"), *B = NewUser(u"b");
  TMailFolder *FA = NewFolder(A, "a"), *FB = NewFolder(B, "b");
  auto D = Action(u"delete.from.server");
  // Builds a bare record with just a folder and a server id. The returned pointer takes the record
  // over.
  auto rec = [](TMailFolder *F, const char *UID) {
    TMailMessage *M = new TMailMessage();
    M->Folder = F;
    M->SetServerStrUID(UID);
    return TMailMessagePtr(M);
  };
  auto m1 = rec(FA, "a1"), m2 = rec(FB, "b1"), m3 = rec(FA, "a2"), m4 = rec(FA, "");
  // The first message accepted settles the account. The message of account b is then refused, a
  // later one of account a is still taken, and one without a server id is refused whatever its
  // account.
  EXPECT_TRUE(D->AddMsg(m1.get()));
  EXPECT_FALSE(D->AddMsg(m2.get()));
  EXPECT_TRUE(D->AddMsg(m3.get()));
  EXPECT_FALSE(D->AddMsg(m4.get()));
  D->MainAction();
  EXPECT_TRUE(A->HasDelMessage("a1"));
  EXPECT_TRUE(A->HasDelMessage("a2"));
  EXPECT_FALSE(B->HasDelMessage("b1"));
  EXPECT_FALSE(A->HasDelMessage("b1"));
}

TEST_F(StdMsgActionsTest, DeleteActionWithoutDestinationRaises) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  // Mode 2 moves to the account's Trash, so an account without one leaves the move with no
  // destination.
  U->Trash = nullptr;
  EXPECT_THROW(CreateMsgDeleteAction(F, 2), ENoDestinationFolderFound);
  // Mode 0 asks the folder: a move without a destination raises, in place does not.
  auto prev = FolderDeleteMode();
  // Answers 0 and 2 both mean a move, since only 1 means in place. With no target filled in, each
  // has to raise.
  for (std::int32_t answer : {0, 2}) {
    FolderDeleteMode() = [answer](TMailFolder *, bool, TMailFolder *&T) {
      T = nullptr;
      return answer;
    };
    EXPECT_THROW(CreateMsgDeleteAction(F, 0), ENoDestinationFolderFound) << answer;
  }
  FolderDeleteMode() = [](TMailFolder *, bool, TMailFolder *&T) {
    T = nullptr;
    return 1;
  };
  EXPECT_TRUE(CreateMsgDeleteAction(F, 0));
  FolderDeleteMode() = prev;
  // A deletion in place is a change of flags, and it marks the message read too, so that it does
  // not go on counting as unread.
  auto InPlace = CreateMsgDeleteAction(F, kMsgDeleteInPlace);
  ASSERT_TRUE(InPlace);
  EXPECT_EQ(InPlace->GetDword(stdv::FlagsOn), mmflag::Deleted | mmflag::Read);
  TMailFolder *T = NewFolder(U, "trash");
  U->Trash = T;
  auto Move = CreateMsgDeleteAction(F, 2);
  ASSERT_TRUE(dynamic_cast<TMsgCopyAction *>(Move.get()));
  EXPECT_TRUE(Move->GetBool(copyv::Move));
}

TEST_F(StdMsgActionsTest, ResendStoresACopyInTheOutboxAndAsksToSendUnlessDeferred) {
  TUser *U = NewUser(u"a");
  UsersList().push_back(U);
  TMailFolder *F = NewFolder(U, "sent");
  U->Outbox = NewFolder(U, "outbox");
  Fill(F, {4});
  std::vector<std::uintptr_t> posted;
  // Only the request to send is recorded; other messages to the main window are let through
  // unrecorded.
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t L) {
    if (Msg == WM_AUTOMAKER_SEND_NOW) posted.push_back(L);
  };
  // Both rounds store a copy in the Outbox, but only the round without deferred sending asks for
  // it to go out. That makes two payloads and one request.
  for (bool deferred : {false, true}) {
    TAccountSettings(*U).Set_DeferredSend(deferred);
    ResendFirstOf(F);
  }
  EXPECT_EQ(Payloads(U->Outbox), (std::vector<std::string>{TestMessage(4), TestMessage(4)}));
  EXPECT_EQ(posted, std::vector<std::uintptr_t>{0});
  EXPECT_EQ(Flags(U->Outbox, 0) & 2u, 2u);

  // A copy goes out only once the Outbox holds it on the disk: an Outbox
  // that cannot be synced asks nothing more to be sent.
  TAccountSettings(*U).Set_DeferredSend(false);
  // Only syncs fail, with EIO. The list of requests must still hold the single entry of the first
  // round.
  SetFileFaultHook([](TFileFault Kind, const std::u16string &) { return Kind == TFileFault::FileSync ? EIO : 0; });
  ResendFirstOf(F);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(posted, std::vector<std::uintptr_t>{0});
}

}  // namespace
