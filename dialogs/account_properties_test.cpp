// The account properties window's rules without a window: the pages each
// account keeps, the tree's wrap-around, OK's checks and storing, and the
// way in through EditAccount with the account's lock.

#include "dialogs/account_properties.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/accounts_list.h"
#include "platform/utf.h"

namespace {

std::u16string U8(const std::string &S) { return Utf8ToUtf16(S); }

// Reduces the node list to page numbers but keeps tree order, so the comparisons below fail on a
// misplaced page as well as on a missing one.
std::vector<int> Pages(TUserProtocolType Kind, bool Root, TAccountPageRights R = {}) {
  std::vector<int> v;
  for (const TAccountPageNode &n : AccountPageNodes(Kind, Root, R)) v.push_back(n.Page);
  return v;
}

// Each row states what an account kind keeps by removing pages from the full list. The two slave
// rows add the rights: the first flag takes away page 4, and the second also takes away pages 1,
// 2, 13, 15, 16, 17 and 20.
TEST(AccountPages, EachKindKeepsItsPages) {
  // The full order of the tree. Every expected list is a subsequence of it, and page 19 is absent
  // from each of the cases tried here.
  const std::vector<int> all = {0, 1, 15, 13, 20, 2, 16, 17, 3, 4, 5, 6, 7, 8, 9, 10, 22, 11, 12, 19, 14};
  // Copies the pages that are not named while keeping their order. For example, without({12, 19})
  // ends in 22, 11, 14.
  auto without = [&](std::initializer_list<int> gone) {
    std::vector<int> v;
    for (int p : all)
      if (std::find(gone.begin(), gone.end(), p) == gone.end()) v.push_back(p);
    return v;
  };
  struct TCase {
    const char *Name;
    TUserProtocolType Kind;
    bool Root;
    TAccountPageRights Rights;
    std::vector<int> Kept;
  } cases[] = {
      {"root", uptPop, true, {}, {3, 5, 6, 7, 8, 9, 10, 22, 11, 14}},
      {"IMAP", uptIMAP, false, {}, without({12, 19})},
      {"POP3", uptPop, false, {}, without({17, 19})},
      {"Exchange", uptExchange, false, {}, without({17, 20, 19})},
      {"EWS", uptEws, false, {}, without({17, 20, 2, 16, 12, 19})},
      {"slave login", uptPop, false, {true, false}, without({17, 19, 4})},
      {"slave login without transport rights", uptIMAP, false, {true, true},
       without({19, 4, 1, 2, 12, 13, 15, 16, 17, 20})},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Pages(c.Kind, c.Root, c.Rights), c.Kept);
  }
  // The page in the tree and the page displayed for it can differ: the root replaces the options
  // page, and Exchange replaces the transport page. The last check shows that the same transport
  // page stays itself for POP3.
  EXPECT_EQ(AccountPageShown(apOptions, uptPop, true), asRootOptions);
  EXPECT_EQ(AccountPageShown(apTransport, uptExchange, false), asExchange);
  EXPECT_EQ(AccountPageShown(apPostponed, uptPop, false), asPostponed);
  EXPECT_EQ(AccountPageShown(apTransport, uptPop, false), apTransport);
}

// The arguments are the node count, the current node and whether to go backwards. With five nodes,
// 4 goes forward to 0 and 0 goes back to 4. With no current node (-1) going back gives 0, and an
// empty tree gives -1.
TEST(AccountPages, CtrlTabWrapsAtBothEnds) {
  EXPECT_EQ(NextAccountNode(5, 4, false), 0);
  EXPECT_EQ(NextAccountNode(5, 0, true), 4);
  EXPECT_EQ(NextAccountNode(5, 2, false), 3);
  EXPECT_EQ(NextAccountNode(5, 2, true), 1);
  EXPECT_EQ(NextAccountNode(5, -1, true), 0);
  EXPECT_EQ(NextAccountNode(0, 0, false), -1);
}

// The sign carries the unit, so one stored number holds both parts: -30 splits into 30 with
// Seconds set and joins again to -30, while 15 stays positive with Seconds clear.
TEST(FeedAccount, SecondsAreStoredNegative) {
  const TCheckInterval i = CheckIntervalOf(-30);
  EXPECT_EQ(i.Number, 30);
  EXPECT_TRUE(i.Seconds);
  EXPECT_EQ(CheckIntervalValue(i), -30);
  EXPECT_EQ(CheckIntervalValue(CheckIntervalOf(15)), 15);
  EXPECT_FALSE(CheckIntervalOf(15).Seconds);
}

// Takes the place of real message boxes: it keeps the text and answers OK at once, so a test never
// waits for a user.
class TRecordingBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

// Reads in binary mode so that two results can be compared byte for byte. A file that cannot be
// opened gives an empty string, so callers must rule that out before they trust a comparison.
std::string FileBytes(const std::u16string &Path) {
  std::ifstream in(Utf16ToUtf8(Path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts each test with two stored accounts, Ann on IMAP and Bob on the default kind. Message
// boxes, questions, mailbox creation and account list storing are replaced by recorders, whose
// results the tests read from the members below.
class AccountEditing : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // Counts the requests to store the account list, so that a test can prove an edit did or did
    // not reach it.
    AccountsListServices().StoreAccountList = [this] { ++fListStores; };
    fBoxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(fBoxes);
    fAnn = AddWithDir(u"Ann", uptIMAP);
    fBob = AddWithDir(u"Bob");
    for (TUser *U : {fAnn, fBob}) {
      AccountFiles(*U).LoadFolders(false);
      U->FillStdFolders();
      // Gives both accounts a template that the %Name check accepts. Otherwise an unchanged form
      // could be refused for its template before the check under test is reached.
      TAccountSettings(*U).SetVFolderTemplate(u"%Name");
      // Writes the settings to disk now, because later tests compare file bytes or load the
      // account again from its directory.
      AccountFiles(*U).StoreChanges();
    }
    // Questions go into the same list as the message boxes, so a test finds the last text shown in
    // one place. The answer comes from fConfirm at the time of the call.
    fHooks.Confirm = [this](const std::u16string &Q) {
      fBoxes->Texts.push_back(Q);
      return fConfirm;
    };
    // Plays the server: it refuses only the name "Refused" and reports an error text for it. The
    // name is recorded before the outcome is decided, so fCreated lists attempts rather than
    // successes.
    fHooks.CreateImapMailbox = [this](TUser &, const std::u16string &Name, std::u16string &Error) {
      fCreated.push_back(Name);
      if (Name == u"Refused") Error = u"NO [CANNOT] refused";
      return Name != u"Refused";
    };
  }
  // Unlocks the accounts while they still exist, then removes the replaced presenter and services,
  // and only then lets the base fixture clean up.
  void TearDown() override {
    for (TUser *U : UsersList())
      if (U) U->Unlock();
    SetMessageBoxPresenter(nullptr);
    // The services are global and may hold lambdas that captured a finished test's local variables
    // by reference, so they must not survive into the next test.
    AccountEditServices() = TAccountEditServices();
    AccountFixture::TearDown();
  }
  std::u16string CfgOf(TUser *U) { return AccountFiles(*U).HomeDir() + GetAccountCfnFileName(); }

  std::shared_ptr<TRecordingBoxes> fBoxes;
  TAccountEditHooks fHooks;
  TUser *fAnn = nullptr, *fBob = nullptr;
  int fListStores = 0;
  // The answer to every question. The refusal loop sets it back to true before each case.
  bool fConfirm = true;
  std::vector<std::u16string> fCreated;
};

// Runs one bad form after another against the same locked account. Each refusal must name the
// problem, the page to show and the text, and must leave files, name, home and lock alone, since
// the next case starts from that state.
TEST_F(AccountEditing, RefusedOKLeavesTheAccountAsItWas) {
  // A plain file used as a parent directory: no directory can be made below it, whatever rights
  // the test runs with.
  const std::string unmakeable = fDir + "/file";
  std::ofstream(unmakeable) << "x";
  ForceDirectoriesLogged(U8(fDir + "/full"));
  std::ofstream(fDir + "/full/note.txt") << "x";
  struct TCase {
    const char *Name;
    // Alters a form just read from the account, so each case differs from a valid edit only in
    // what it sets here.
    std::function<void(TAccountEditForm &)> Change;
    TAccountEditProblem Problem;
    int Page;
    // Only the start is compared, because some texts go on with a path or other details. Null
    // means that the refusal must carry no text at all.
    const char16_t *Message;  // the start of the box's text, or none
  } cases[] = {
      {"empty name", [](TAccountEditForm &f) { f.Name = u"  "; }, aepNoName, apGeneral, nullptr},
      {"template without %Name", [](TAccountEditForm &f) { f.VFolderTemplate = u"%Nam"; }, aepTemplate, apGeneral,
       u"Invalid template"},
      {"missing deletion folder",
       [](TAccountEditForm &f) {
         // Mode 2 is set together with the name, so that the refusal is about the folder named and
         // not about a mode left from the account.
         f.DelMode = 2;
         f.DelFolder = u"Nowhere";
       },
       aepDelFolder, apDeletion, u"A valid name should be specified for the deletion folder"},
      {"missing alternative deletion folder",
       [](TAccountEditForm &f) {
         f.AltDelMode = 2;
         f.AltDelFolder = u"Nowhere";
       },
       aepAltDelFolder, apDeletion, u"A valid name should be specified for the alternative deletion folder"},
      {"IMAP mailbox without a name",
       [](TAccountEditForm &f) {
         // The mailbox is switched on with a single blank as its name, which must count as no
         // name.
         f.ImapSent = {true, u" "};
       },
       aepImapNoName, apMsgManagement, u"You should specify the IMAP mailbox name"},
      {"another account's name in other case", [](TAccountEditForm &f) { f.Name = u"bOB"; }, aepNameTaken,
       apGeneral, u"There is an account with name \"Bob\" already"},
      {"a name that is no file name", [](TAccountEditForm &f) { f.Name = u"a:b"; }, aepInvalidName, apGeneral,
       u"You must specify a valid name of new account"},
      {"password with a leading blank", [](TAccountEditForm &f) { f.Password = u" secret"; }, aepPassword,
       apTransport, u"The password that you are about to set contains invalid characters"},
      {"password with a line break", [](TAccountEditForm &f) { f.Password = u"sec\nret"; }, aepPassword,
       apTransport, u"The password that you are about to set"},
      {"home directory that cannot be made", [&](TAccountEditForm &f) { f.HomeDir = U8(unmakeable + "/Ann"); },
       aepHomeNotMade, apFiles, u"Could not create the account named \"Ann\""},
      {"home directory inside another account's", [&](TAccountEditForm &f) {
         // This case and the next two cover the ways directories can overlap: below another
         // account's home, below the account's own home, and above another account's home. All of
         // them must give aepHomeTaken.
         f.HomeDir = AccountFiles(*fBob).HomeDir() + u"/Inner";
       },
       aepHomeTaken, apFiles, u"Could not create the account named"},
      {"home directory inside its own", [&](TAccountEditForm &f) {
         f.HomeDir = AccountFiles(*fAnn).HomeDir() + u"/Inner";
       },
       aepHomeTaken, apFiles, u"Could not create the account named"},
      {"home directory holding another account's", [&](TAccountEditForm &f) { f.HomeDir = U8(fDir + "/work"); },
       aepHomeTaken, apFiles, u"Could not create the account named"},
      {"a non-empty home directory not taken", [&](TAccountEditForm &f) {
         // The loop has already set the answer to true when this runs, so only this case says no
         // to the question about the non-empty directory.
         fConfirm = false;
         f.HomeDir = U8(fDir + "/full");
       },
       aepHomeNotEmpty, apFiles, u"Directory "},
      {"an IMAP mailbox the server refuses", [](TAccountEditForm &f) { f.ImapOutbox = {true, u"Refused"}; },
       aepImapCreate, apMsgManagement, u"Could not operate with the remote folder \"Refused\""},
  };
  ASSERT_TRUE(fAnn->Lock());
  const std::u16string home = AccountFiles(*fAnn).HomeDir();
  const std::string before = FileBytes(CfgOf(fAnn));
  // Without this check a missing configuration file would read as empty before and after, and the
  // comparison in the loop would prove nothing.
  ASSERT_FALSE(before.empty());
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    fBoxes->Texts.clear();
    fConfirm = true;
    // Read anew for each case, so one case's bad value cannot cause the next case's refusal.
    TAccountEditForm f = AccountEditFormOf(*fAnn);
    c.Change(f);
    const TAccountEditRefusal r = ApplyAccountEdit(*fAnn, f, fHooks);
    EXPECT_EQ(r.Problem, c.Problem);
    EXPECT_EQ(r.Page, c.Page);
    if (c.Message) {
      // A refusal's text arrives in one of two ways: returned in r.Text, or already shown as a box
      // or question, in which case r.Text is empty and the last recorded text is used.
      const std::u16string shown = r.Text.empty() && !fBoxes->Texts.empty() ? fBoxes->Texts.back() : r.Text;
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means that the text begins with the expected message.
      EXPECT_EQ(shown.rfind(c.Message, 0), 0u) << Utf16ToUtf8(shown);
    } else {
      EXPECT_TRUE(r.Text.empty());
    }
    EXPECT_EQ(FileBytes(CfgOf(fAnn)), before);
    EXPECT_EQ(fAnn->Name(), u"Ann");
    EXPECT_EQ(AccountFiles(*fAnn).HomeDir(), home);
    EXPECT_TRUE(IsExistingFile(home + GetAccountCfnFileName()));
  }
  EXPECT_EQ(fListStores, 0);
  // The account's lock is still held: another opener cannot take it.
  const int fd = ::open(Utf16ToUtf8(home + u"/ACCOUNT.LCK").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Locks from flock belong to the opened file, not to the process. A second open in this same
  // test therefore conflicts just as another program would, and LOCK_NB makes it fail at once
  // instead of waiting.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

// The counterpart of the refusals: values close to refused ones that must pass, so that the checks
// do not become too strict.
TEST_F(AccountEditing, AcceptedValuesOfTheChecks) {
  struct TCase {
    const char *Name;
    std::function<void(TAccountEditForm &)> Change;
  } cases[] = {
      {"%NAME in capitals", [](TAccountEditForm &f) { f.VFolderTemplate = u"Mail of %NAME"; }},
      {"token method with a blank password",
       [](TAccountEditForm &f) {
         // A password with a leading blank is refused in the test above. With method 3 it must not
         // matter.
         f.AuthMethod = 3;
         f.Password = u" x";
       }},
      {"the account's own name in other case", [](TAccountEditForm &f) { f.Name = u"ANN"; }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TAccountEditForm f = AccountEditFormOf(*fAnn);
    // The present home with a slash added must still count as the account's own directory, not as
    // a new one that is already taken.
    f.HomeDir = AccountFiles(*fAnn).HomeDir() + u"/";
    c.Change(f);
    EXPECT_EQ(CheckAccountEdit(*fAnn, f, fHooks).Problem, aepNone);
  }
  TAccountEditForm f = AccountEditFormOf(*fAnn);
  f.AuthMethod = 3;
  f.Password = u" x";
  // Applied this time and not just checked, to see what is stored: under method 3 the typed
  // password is dropped and reads back empty. The test has not locked the account, and the edit
  // succeeds all the same.
  ASSERT_EQ(ApplyAccountEdit(*fAnn, f, fHooks).Problem, aepNone);
  EXPECT_EQ(TAccountSettings(*fAnn).GetReceivePassword(), u"");
}

// Changes name, home and settings in a single OK. The lock file lies in the home directory, so the
// move has to give up the old lock and end with one in the new place.
TEST_F(AccountEditing, RenameWithANewHomeMovesTheFilesAndKeepsTheLock) {
  ASSERT_TRUE(fAnn->Lock());
  const std::u16string oldHome = AccountFiles(*fAnn).HomeDir();
  const std::u16string newHome = U8(fDir + "/moved/Anne");
  TAccountEditForm f = AccountEditFormOf(*fAnn);
  f.Name = u"Anne";
  // The trailing backslash must be removed before the path is used, since the home is compared
  // below with newHome without it.
  f.HomeDir = newHome + u"\\";
  f.FromName = u"Anne Example";
  f.ImapOutbox = {true, u"Drafts out"};
  ASSERT_EQ(ApplyAccountEdit(*fAnn, f, fHooks).Problem, aepNone);
  EXPECT_EQ(fCreated, std::vector<std::u16string>{u"Drafts out"});
  EXPECT_EQ(fAnn->Name(), u"Anne");
  EXPECT_EQ(AccountFiles(*fAnn).HomeDir(), newHome);
  EXPECT_TRUE(IsExistingFile(newHome + GetAccountCfnFileName()));
  // The old configuration file must be gone: the files are moved, not copied.
  EXPECT_FALSE(IsExistingFile(oldHome + GetAccountCfnFileName()));
  EXPECT_EQ(fListStores, 1);
  const int fd = ::open(Utf16ToUtf8(newHome + u"/ACCOUNT.LCK").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is taken again in the new home";
  ::close(fd);

  // The account read back from its new home has what OK stored.
  auto again = NewUser(u"Anne", uptIMAP);
  // A second object for the same directory, so the values checked below come from the files and
  // not from what fAnn holds in memory.
  again->SetDirRelative(newHome);
  AccountFiles(*again).LoadSettings(false);
  TAccountSettings S(*again);
  EXPECT_EQ(again->Name(), u"Anne");
  EXPECT_EQ(S.GetFromName(), u"Anne Example");
  EXPECT_TRUE(S.Get_ImapOutbox());
  // Plain ASCII letters and blanks stay as they are in the mailbox encoding, so the name can be
  // compared directly.
  EXPECT_EQ(S.GetImapOutboxUtf7Encoded(), "Drafts out");

  // A home renamed to other case moves too.
  TAccountEditForm upper = AccountEditFormOf(*fAnn);
  // Only the case of the last part differs. A comparison that ignores case would take the home for
  // unchanged and skip the move, although a case-sensitive file system sees another directory.
  upper.HomeDir = U8(fDir + "/moved/ANNE");
  ASSERT_EQ(ApplyAccountEdit(*fAnn, upper, fHooks).Problem, aepNone);
  EXPECT_EQ(AccountFiles(*fAnn).HomeDir(), U8(fDir + "/moved/ANNE"));
  EXPECT_TRUE(IsExistingFile(U8(fDir + "/moved/ANNE") + GetAccountCfnFileName()));

  // Unchanged mailbox names are not made again.
  fCreated.clear();
  TAccountEditForm same = AccountEditFormOf(*fAnn);
  ASSERT_EQ(ApplyAccountEdit(*fAnn, same, fHooks).Problem, aepNone);
  EXPECT_TRUE(fCreated.empty());
}

// Nothing in the form is changed: a directory outside the account's home must reach the form and
// return to the settings exactly as it was.
TEST_F(AccountEditing, AnAttachmentDirectoryIsKeptInTheEncryptedStore) {
  const std::u16string att = U8(fDir + "/attachments");
  TAccountSettings(*fBob).SetAttDir(att);
  TAccountEditForm f = AccountEditFormOf(*fBob);
  EXPECT_EQ(f.AttachDir, att);
  ASSERT_EQ(ApplyAccountEdit(*fBob, f, fHooks).Problem, aepNone);
  EXPECT_EQ(TAccountSettings(*fBob).GetAttDir(), att);
}

// At most one open account should hold the flag. Two accounts start with it so that the test can
// show both outcomes: Bob loses it, while Cleo, who is closed, is skipped.
TEST_F(AccountEditing, TheMailtoAccountTakesTheFlagFromTheOthers) {
  TUser *cleo = AddWithDir(u"Cleo");
  TAccountSettings(*fBob).Set_DefMailTo(true);
  TAccountSettings(*cleo).Set_DefMailTo(true);
  // The set flag has to be on disk first, or the final check on Bob's files would pass even if the
  // clearing were never stored.
  AccountFiles(*fBob).StoreChanges();
  AccountFiles(*cleo).StoreChanges();
  cleo->SetIsLocked(true);  // closed for this run: left as it is
  TAccountEditForm f = AccountEditFormOf(*fAnn);
  f.DefMailTo = true;
  ASSERT_EQ(ApplyAccountEdit(*fAnn, f, fHooks).Problem, aepNone);
  EXPECT_TRUE(TAccountSettings(*fAnn).Get_DefMailTo());
  EXPECT_FALSE(TAccountSettings(*fBob).Get_DefMailTo());
  EXPECT_TRUE(TAccountSettings(*cleo).Get_DefMailTo());
  // Bob's files have it cleared too.
  auto bob = NewUser(u"Bob");
  bob->SetDirRelative(fBob->DirRelative());
  AccountFiles(*bob).LoadSettings(false);
  EXPECT_FALSE(TAccountSettings(*bob).Get_DefMailTo());
}

// Follows one account through cancel, a lock held elsewhere, OK and a refused password. The steps
// build on each other: the counters run on, and the lock taken to test the cancel also serves as
// the foreign lock.
TEST_F(AccountEditing, EditAccountLocksShowsAndUnlocks) {
  int shown = 0, edited = 0;
  // Replaces the window; its return value stands for the button pressed, and the counter shows
  // whether EditAccount got that far.
  AccountEditServices().ShowAccountDialog = [&](TUser *, bool, TObject *, int, const std::string *) {
    ++shown;
    return false;  // Cancel
  };
  AccountEditServices().AccountEdited = [&](TUser *) { ++edited; };
  EXPECT_FALSE(EditAccount(fBob));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(edited, 0) << "Cancel leaves the folder tree alone";
  // Unlocked again: another opener takes the lock.
  const std::u16string lockFile = AccountFiles(*fBob).HomeDir() + u"/ACCOUNT.LCK";
  const int fd = ::open(Utf16ToUtf8(lockFile).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Success shows that EditAccount released its lock after Cancel. The descriptor then keeps this
  // lock until it is closed, which makes the next call meet a locked account.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Held by another: message 274 with the lock file in lower case, no window.
  fBoxes->Texts.clear();
  EXPECT_FALSE(EditAccount(fBob));
  // Still 1: the lock is tried before the window is opened.
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_NE(fBoxes->Texts[0].find(u"You cannot modify this account - it is locked by another user"),
            std::u16string::npos);
  EXPECT_NE(fBoxes->Texts[0].find(LowerCaseW(lockFile)), std::u16string::npos) << Utf16ToUtf8(fBoxes->Texts[0]);
  ::close(fd);
  // OK refreshes the tree.
  AccountEditServices().ShowAccountDialog = [&](TUser *, bool, TObject *, int, const std::string *) { return true; };
  // Works again because closing the descriptor freed the lock. The new window function answers
  // true, and only then is AccountEdited called.
  EXPECT_TRUE(EditAccount(fBob));
  EXPECT_EQ(edited, 1);
  // A closed account opens nothing.
  AccountEditServices().CheckAccountPassword = [](TUser *) { return false; };
  // The window function would still answer true here, so the false result and the unchanged edit
  // count show that the password check stopped the call before the window.
  EXPECT_FALSE(EditAccount(fBob));
  EXPECT_EQ(edited, 1);
}

}  // namespace
