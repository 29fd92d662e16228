/*
 * Exercises the per-account services of TUser and the anti-virus report, replacing process-wide
 * hooks with recorders where a test needs to watch a dialog, a log event, a sound or the clock.
 * Settings go in through TAccountSettings or straight by identifier, and the effect is read back
 * through the TUser method under test. The fixture installs the hooks before a test and restores
 * the shared state after it, so a hook bound to a test's locals does not outlive them. Two tests
 * involve concurrency: one polls for the virus sound under a mutex, the other forks a child that
 * holds the lock file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/store_files.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/event_sounds.h"
#include "model/model_startup.h"
#include "model/model_test_support.h"
#include "platform/utf.h"

namespace {

using TBoxLog = TModelBoxLog;

class AccountServicesTest : public ModelTest {
protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters in place, so the template must be a
    // writable array and Dir may be set only after the call.
    char tmpl[] = "/tmp/pellam-accsvc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    Boxes = std::make_shared<TBoxLog>();
    SetMessageBoxPresenter(Boxes);
    InstallAccountServiceHooks();  // other tests of this binary replace the files' hooks
  }
  // Presenter, hook tables and the encryption switch belong to the whole process, so each is put
  // back here; a test that calls SetStoreEncrypted(false) relies on this instead of restoring it
  // itself. The base class goes last.
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    ResetAccountDialogServices();
    AccountServicesHooks() = TAccountServicesHooks();
    EventSoundServices() = TEventSoundServices();
    StopImportantSound();
    SetStoreEncrypted(true);
    std::filesystem::remove_all(Dir);
    ModelTest::TearDown();
  }
  // The directory is created before the account points at it, because a lock file can't be made in
  // a missing one. Two users given the same Sub share a directory, which the lock test uses to get
  // rival holders.
  std::unique_ptr<TUser> UserIn(const std::u16string &Name, const std::string &Sub, TUserProtocolType T = uptPop) {
    auto U = NewUser(Name, T);
    std::filesystem::create_directories(Dir + "/" + Sub);
    U->SetDirRelative(Utf8ToUtf16(Dir + "/" + Sub));
    return U;
  }
  std::string Dir;
  std::shared_ptr<TBoxLog> Boxes;
};

TEST_F(AccountServicesTest, GetFromTakesEachPartFromFolderThenItsAccountThenThisAccount) {
  auto U = NewUser(u"A");
  TAccountSettings S(*U);
  U->FillStdFolders();
  TMailFolder *F = U->Inbox;
  std::u16string name, addr;

  S.SetFromName(u"  Ann  ");
  S.SetFromAddr(u"ann@ex.org");
  EXPECT_EQ(U->GetFrom(nullptr, name, addr), u"Ann <ann@ex.org>");
  EXPECT_EQ(name, u"Ann");

  F->SetWStr(214, u"box@ex.org");  // the folder's own address, no name
  EXPECT_EQ(U->GetFrom(F, name, addr), u"Ann <box@ex.org>");
  F->SetWStr(215, u"Box");
  EXPECT_EQ(U->GetFrom(F, name, addr), u"Box <box@ex.org>");

  S.SetFromAddr(u"");
  F->SetWStr(214, u"");
  EXPECT_EQ(U->GetFrom(F, name, addr), u"");  // no address anywhere: nothing, though a name is set
  EXPECT_EQ(name, u"Box");

  S.SetReplyAddr(u"r@ex.org");
  EXPECT_EQ(U->GetReplyTo(nullptr, name, addr), u"r@ex.org");
  S.SetOrg(u"Org A");
  EXPECT_EQ(U->GetFolderOrg(F), u"Org A");
  F->SetWStr(225, u"Folder Org");
  EXPECT_EQ(U->GetFolderOrg(F), u"Folder Org");
}

// The answer is 0 for the Trash, 1 for deleting outright and 2 for a chosen folder, with F set to
// the target or nullptr. Mode 2 without a DelFolder falls to 0, and without a Trash as well to 1.
TEST_F(AccountServicesTest, DeleteModeFallsBackToTrashThenToDeleting) {
  auto U = NewUser(u"A");
  TAccountSettings S(*U);
  U->FillStdFolders();
  S.Set_DelMode(2);
  // Starts as a value that is neither nullptr nor a real folder, so the checks below prove that
  // the call itself wrote F.
  TMailFolder *F = reinterpret_cast<TMailFolder *>(1);
  EXPECT_EQ(U->GetDeleteModeEx(false, F), 0);  // no delete folder: the Trash
  EXPECT_EQ(F, U->Trash);

  U->Trash = nullptr;  // a POP3 account without Trash: deleted for good
  EXPECT_EQ(U->GetDeleteModeEx(false, F), 1);
  EXPECT_EQ(F, nullptr);

  U->DelFolder = U->SentBox;
  EXPECT_EQ(U->GetDeleteModeEx(false, F), 2);
  EXPECT_EQ(F, U->SentBox);
  // The first argument selects the setting: true reads AltDelMode, so the same account now answers
  // 1 although DelMode is still 2.
  S.Set_AltDelMode(1);
  EXPECT_EQ(U->GetDeleteModeEx(true, F), 1);
  EXPECT_EQ(F, nullptr);

  // An IMAP account that keeps no Trash on the server gets a local one.
  TFakeFolderStore store;
  int scans = 0;
  store.Action = [&scans](const std::string &K, const std::vector<TMailFolder *> &) { scans += K == "scan"; };
  auto I = NewUser(u"I", uptIMAP);
  TAccountSettings(*I).Set_DelMode(0);
  EXPECT_EQ(I->GetDeleteModeEx(false, F), 0);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F, I->Trash);
  EXPECT_EQ(F->GetSearchableName(), u"Trash");
  EXPECT_GE(scans, 1);
}

// Five additions leave three entries: the second "<a@x>" and the empty identifier are dropped,
// while "<A@x>" and "<a@x>" count as different. Adding also raises the uchMsg change mark.
TEST_F(AccountServicesTest, DeletedMessageIdsAreSortedCaseSensitiveWithoutDuplicates) {
  auto U = NewUser(u"A");
  U->AddDelMessage("<b@x>");
  U->AddDelMessage("<a@x>");
  U->AddDelMessage("<a@x>");
  U->AddDelMessage("<A@x>");
  U->AddDelMessage("");
  auto &list = AccountFiles(*U).DelMsgs;
  ASSERT_EQ(list.Count(), 3);
  EXPECT_TRUE(U->HasDelMessage("<A@x>"));
  EXPECT_TRUE(U->HasDelMessage("<a@x>"));
  EXPECT_FALSE(U->HasDelMessage("<B@x>"));
  EXPECT_TRUE(U->GetChanges(uchMsg));
}

TEST_F(AccountServicesTest, AccessStateFollowsThePassword) {
  auto U = NewUser(u"A");
  EXPECT_TRUE(U->OKPassword());  // no password: open
  auto P = NewUser(u"P");
  TAccountSettings(*P).SetGuiPassword(u"secret");
  EXPECT_FALSE(P->OKPassword());  // a password: closed until typed
  EXPECT_FALSE(P->SetCurGuiPsw(u"Secret"));
  EXPECT_TRUE(P->SetCurGuiPsw(u"secret"));
  EXPECT_TRUE(P->OKPassword());
  P->SetIsLocked(true);
  EXPECT_FALSE(P->OKPassword());  // a locked account is never open
  EXPECT_FALSE(P->OKCheck());
  TAccountSettings(*P).Set_CheckLocked(true);
  P->SetIsLocked(false);
  // Typing an empty password closes the account again, so OKCheck can answer true here just
  // because of CheckLocked. The running backup below then overrules that setting.
  P->SetCurGuiPsw(u"");
  EXPECT_TRUE(P->OKCheck());  // closed, but checked while not locked
  P->BackupInProgress = true;
  EXPECT_FALSE(P->OKCheck());
  SetStoreEncrypted(false);
  EXPECT_TRUE(P->OKPassword());
}

TEST_F(AccountServicesTest, CheckSinglePasswordAsksAgainOnlyWithRepeat) {
  auto P = NewUser(u"Work");
  TAccountSettings(*P).SetGuiPassword(u"pw");
  std::vector<std::u16string> answers;
  std::vector<std::u16string> prompts;
  AccountDialogServices().QueryPassword = [&](const std::u16string &Caption, const std::u16string &Prompt,
                                              std::u16string &Buffer, int MaxLen, std::uint32_t, HWND) {
    EXPECT_EQ(Caption, GetLngString(2475));
    EXPECT_EQ(MaxLen, 255);
    prompts.push_back(Prompt);
    // Running out of answers plays the part of Cancel. That is why the first case counts three
    // prompts for two wrong passwords.
    if (answers.empty()) return false;
    Buffer = answers.front();
    answers.erase(answers.begin());
    return true;
  };
  const struct {
    std::vector<std::u16string> Answers;
    bool Repeat;
    bool Result;
    std::size_t Asked;
  } cases[] = {
      {{u"bad", u"worse"}, true, false, 3},  // two wrong ones, then cancelled
      {{u"bad", u"pw"}, true, true, 2},
      {{u"bad", u"pw"}, false, false, 1},
      {{u"pw"}, false, true, 1},
      {{}, true, false, 1},
  };
  // The same account serves every case, and a right answer in one round doesn't spare the next
  // round its prompt: the last case still asks once after "pw" was accepted in the case before.
  for (const auto &c : cases) {
    answers = c.Answers;
    prompts.clear();
    EXPECT_EQ(P->CheckSinglePassword(0, c.Repeat), c.Result);
    EXPECT_EQ(prompts.size(), c.Asked);
  }
  EXPECT_EQ(prompts.front(), FormatW(GetLngString(2476), {u"Work"}));
  auto open = NewUser(u"Open");
  prompts.clear();
  EXPECT_TRUE(open->CheckSinglePassword(0, true));
  EXPECT_TRUE(prompts.empty());
}

TEST_F(AccountServicesTest, UidIsMadeOnceFromTheClockAndARandomNumber) {
  // The fixed time has zeros in its low 32 bits. The mask below can therefore compare the upper
  // half of the UID with the clock exactly and leave out the lower half, which is random.
  ModelOrganizerServices().LocalNowFT = [] { return TFileTime(0x01D0000000000000LL); };
  auto U = NewUser(u"A");
  const std::int64_t a = U->UID();
  EXPECT_NE(a, 0);
  EXPECT_EQ(a & ~std::int64_t(0xFFFFFFFF), 0x01D0000000000000LL);
  EXPECT_EQ(U->GetInt64(33199), a);
  EXPECT_EQ(U->UID(), a);
  U->SetInt64(33199, 42);
  EXPECT_EQ(U->UID(), 42);
}

// Of the five changes up to the second count, two reach OnChange: 0 to 3, and 3 to 5. Setting 3
// again and adding 0 change nothing, and the set of counter 4 is quiet through its last argument.
// Counter 1 is the one that UnreadMsgs reads.
TEST_F(AccountServicesTest, CountersCallOnChangeOutsideQuietSetsAndOnlyOnChange) {
  auto U = NewUser(u"A");
  int calls = 0;
  U->OnChange = [&calls](TUser *) { ++calls; };
  U->SetUnreadMsgs(3);
  U->SetUnreadMsgs(3);
  EXPECT_EQ(calls, 1);
  U->SetMessageCounter(4, 9, true);
  EXPECT_EQ(calls, 1);
  U->AddToMessageCounter(1, 0, false);
  U->AddToMessageCounter(1, 2, false);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(U->UnreadMsgs(), 5);
  EXPECT_EQ(U->GetMessageCounter(4), 9);
  U->SetTotalMsgs(7);
  EXPECT_EQ(U->TotalMsgs(), 7);
}

TEST_F(AccountServicesTest, DirectoryKeepsTheEnteredFormAndExpandsIt) {
  auto U = NewUser(u"A");
  EXPECT_EQ(U->DirRelative(), u"");
  U->SetDirRelative(u"/srv/mail/a");
  EXPECT_EQ(U->DirRelative(), u"/srv/mail/a");
  EXPECT_EQ(U->DirExpanded(), u"/srv/mail/a");
  EXPECT_EQ(AccountFiles(*U).HomeDir(), u"/srv/mail/a");  // through the files' hook
}

TEST_F(AccountServicesTest, ReportAVResultLogsShowsAndSoundsByCode) {
  std::vector<TAccountLogEvent> posted;
  AccountServicesHooks().PostLogEvent = [&posted](TUser *, const TAccountLogEvent &E) { posted.push_back(E); };
  std::filesystem::create_directories(Dir + "/sounds");
  std::ofstream(Dir + "/sounds/ActionVirusFound.wav") << "RIFF";
  EventSoundServices().SoundsDir = [this] { return Utf8ToUtf16(Dir + "/sounds/"); };
  // Guards played, since the sound can be started from a thread other than the test's.
  std::mutex m;
  std::vector<std::u16string> played;
  EventSoundServices().Play = [&](const std::u16string &File, bool) {
    std::lock_guard<std::mutex> g(m);
    played.push_back(File);
  };
  auto U = NewUser(u"A");
  auto pending = [] {
    auto E = std::make_unique<TAccountLogEvent>();
    E->Id = 5;
    return E;
  };

  EXPECT_TRUE(ReportAVResult(U.get(), u"", kAVNoChecker, pending(), true, 0));
  EXPECT_TRUE(posted.empty());  // without VerboseLog nothing is logged
  EXPECT_TRUE(Boxes->Texts.empty());

  TAccountSettings(*U).SetVerboseLog(true);
  EXPECT_TRUE(ReportAVResult(U.get(), u"", 0, pending(), true, 0));
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].Id, 5);  // the pending event first
  EXPECT_EQ(posted[1].Id, 81);
  EXPECT_EQ(posted[1].Type, 4);
  EXPECT_EQ(posted[1].Category, 5);
  TAccountSettings(*U).SetVerboseLog(false);

  posted.clear();
  // An error is logged with its code as text and shown in a box even though VerboseLog is off
  // again; that switch matters for the clean result and the pending event above.
  EXPECT_FALSE(ReportAVResult(U.get(), u"", -2, nullptr, true, 0));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Id, 79);
  EXPECT_EQ(posted[0].Args, std::vector<std::u16string>{u"-2"});
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], GetLngString(1714));

  posted.clear();
  EXPECT_FALSE(ReportAVResult(U.get(), u"EICAR found", 1, nullptr, true, 0));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Id, 70);
  EXPECT_EQ(posted[0].Type, 1);
  EXPECT_EQ(posted[0].Args, std::vector<std::u16string>{u"EICAR found"});
  ASSERT_EQ(Boxes->Texts.size(), 2u);
  EXPECT_EQ(Boxes->Texts[1], FormatW(GetLngString(2575), {u"EICAR found"}));
  // Waits up to 400 times 10 ms, about four seconds, for the sound. The guard sits in an inner
  // block so that the mutex is free during the sleep; otherwise Play could hardly get in to record
  // the file.
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard<std::mutex> g(m);
      if (!played.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopImportantSound();
  std::lock_guard<std::mutex> g(m);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], Utf8ToUtf16(Dir + "/sounds/ActionVirusFound.wav"));
}

TEST_F(AccountServicesTest, LockHeldByAnotherProcessFailsAndNamesTheLockFile) {
  auto U = UserIn(u"Shared", "shared");
  const std::string lockFile = Dir + "/shared/ACCOUNT.LCK";
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other process: holds the lock until the parent closes the pipe.
    close(ready[0]);
    // The child must close its own copy of the write end. While any copy stays open, the read
    // below never sees the end of the pipe and the child would not exit.
    close(release[1]);
    int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    (void)!read(release[0], &c, 1);
    // Leaves without running the parent's test teardown or exit handlers in the child.
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char c = 0;
  // Blocks until the child reports, so the attempt to lock below can't run before the child holds
  // the file.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  EXPECT_FALSE(U->Lock());
  EXPECT_EQ(U->LockErrorCode(), EWOULDBLOCK);
  const std::u16string text = U->LockErrorText();
  EXPECT_NE(text.find(FormatW(GetLngString(275), {u"Shared"})), std::u16string::npos);
  EXPECT_NE(text.find(Utf8ToUtf16(lockFile)), std::u16string::npos) << Utf16ToUtf8(text);

  // Closing the last write end ends the child's read. Its exit releases the flock, and waitpid
  // makes sure that this has happened before Lock is tried again.
  close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  EXPECT_TRUE(U->Lock());
  EXPECT_TRUE(U->Lock());  // already held
  // A second holder in this process is refused too: each opening is its own lock.
  auto V = UserIn(u"Shared", "shared");
  EXPECT_FALSE(V->Lock());
  U->Unlock();
  EXPECT_TRUE(V->Lock());
  // The file lock is free after Unlock, so the refusal that follows comes from the account's
  // locked flag alone.
  V->SetIsLocked(true);
  V->Unlock();
  EXPECT_FALSE(V->Lock());  // hidden by the log-on
}

TEST_F(AccountServicesTest, FindLostAttachLooksOnlyForThePlainNameInAttachmentFolders) {
  auto A = UserIn(u"A", "a");
  auto B = UserIn(u"B", "b");
  UsersList() = {A.get(), B.get()};
  const std::string attach = Utf16ToUtf8(AccountFiles(*B).AttachDir());
  std::filesystem::create_directories(attach);
  std::ofstream(attach + "report.pdf") << "x";

  // A is asked but the file lies in B's attachment folder, so a hit proves the search over the
  // other accounts. Backslash and slash paths both shrink to "report.pdf"; a name not found, or
  // "..", leaves the text as it was.
  const struct {
    std::u16string In, Out;
  } cases[] = {
      {u"C:\\old\\place\\report.pdf", Utf8ToUtf16(attach + "report.pdf")},
      {u"../../report.pdf", Utf8ToUtf16(attach + "report.pdf")},
      {u"/elsewhere/missing.pdf", u"/elsewhere/missing.pdf"},
      {u"/x/..", u"/x/.."},
  };
  for (const auto &c : cases) {
    std::u16string f = c.In;
    A->FindLostAttach(f);
    EXPECT_EQ(f, c.Out) << Utf16ToUtf8(c.In);
  }
}

TEST_F(AccountServicesTest, ForeignFoldersOnlyInAPlainStoreAndLocalProtocols) {
  auto P = NewUser(u"P");
  auto I = NewUser(u"I", uptIMAP);
  EXPECT_FALSE(P->AcceptForeignFolders());
  SetStoreEncrypted(false);
  EXPECT_TRUE(P->AcceptForeignFolders());
  EXPECT_FALSE(I->AcceptForeignFolders());
}

// "Inbox" and "INBOX" both match the standard name regardless of case, and the one added last
// becomes U->Inbox.
TEST_F(AccountServicesTest, UpdateFoldersLetsALaterFolderWinAndFillsMissingOnes) {
  auto U = NewUser(u"A");
  TMailFolder *first = Sub(U.get(), U->Folders, u"Inbox");
  TMailFolder *second = Sub(U.get(), U->Folders, u"INBOX");
  U->UpdateFolders();
  EXPECT_EQ(U->Inbox, second);
  EXPECT_NE(U->Inbox, first);
  ASSERT_NE(U->Trash, nullptr);  // created as missing
  EXPECT_NE(U->Outbox, nullptr);
}

}  // namespace
