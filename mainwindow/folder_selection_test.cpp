#include "mainwindow/folder_selection.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "mainwindow/main_form.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "platform/message_loop.h"

namespace {

class FolderSelectionTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    AccountDialogServices().QueryPassword = [this](const std::u16string &, const std::u16string &Prompt,
                                                   std::u16string &Buffer, int, std::uint32_t, HWND) {
      Prompts.push_back(Prompt);
      if (Typed.empty()) return false;  // Cancel
      Buffer = Typed.front();
      Typed.pop_front();
      return true;
    };
  }
  void TearDown() override {
    ResetAccountDialogServices();
    AccountFixture::TearDown();
  }
  // An account with a password that is not yet entered.
  TUser *Closed(const std::u16string &Name) {
    TUser *U = AddWithDir(Name);
    TAccountSettings(*U).SetGuiPassword(u"open sesame");
    U->SetCurGuiPsw(u"");
    return U;
  }
  std::deque<std::u16string> Typed;
  std::vector<std::u16string> Prompts;
};

TEST_F(FolderSelectionTest, TheAccountPasswordIsAskedAgainAfterAWrongOneAndCancelLeavesItClosed) {
  TUser *U = Closed(u"Work");
  ASSERT_FALSE(U->OKPassword());
  Typed = {u"wrong"};
  EXPECT_FALSE(CheckAccountPassword(U, 0));  // a wrong one, then Cancel
  ASSERT_EQ(Prompts.size(), 2u);
  EXPECT_EQ(Prompts[0], FormatW(GetLngString(2476), {std::u16string(u"Work")}));
  EXPECT_EQ(Prompts[1], InvalidPasswordRetryText() + Prompts[0]);
  EXPECT_FALSE(U->OKPassword());

  Typed = {u"open sesame"};
  EXPECT_TRUE(CheckAccountPassword(U, 0));
  EXPECT_TRUE(U->OKPassword());
  Prompts.clear();
  EXPECT_TRUE(OKEnter(U, 0));  // known now: no prompt
  EXPECT_TRUE(Prompts.empty());

  U->SetIsLocked(true);
  EXPECT_FALSE(CheckAccountPassword(U, 0));
  EXPECT_TRUE(OKEnter(nullptr, 0));
  EXPECT_TRUE(OKEnter(U->Folders, 0));  // not an account
}

TEST_F(FolderSelectionTest, ExpandingAClosedAccountAsksItsPasswordAndCancelKeepsItClosed) {
  TUser *U = Closed(u"Work");
  U->SetChanges(uchFolders, false);
  EXPECT_FALSE(AccountMayExpand(U, 0));  // Cancel
  EXPECT_FALSE(U->OKPassword());
  EXPECT_TRUE(U->GetChanges(uchFolders));
  EXPECT_EQ(Prompts.size(), 1u);
  Typed = {u"open sesame"};
  EXPECT_TRUE(AccountMayExpand(U, 0));
  EXPECT_TRUE(U->OKPassword());
  Prompts.clear();
  EXPECT_TRUE(AccountMayExpand(U, 0));  // open: no prompt
  EXPECT_TRUE(Prompts.empty());
}

TEST_F(FolderSelectionTest, CollapsingAnAccountOfTheEncryptedStoreForgetsItsPasswordAndZeroesCounters) {
  TUser *U = Closed(u"Work");
  TMailFolder *inbox = Sub(U, U->Folders, u"Inbox");
  TMailFolder *deep = Sub(U, inbox, u"Deep");
  for (TMailFolder *F : {inbox, deep}) {
    F->SetTotal(12);
    F->SetUnread(3);
  }
  EXPECT_FALSE(ForgetAccountOnCollapse(U));  // closed already
  EXPECT_EQ(inbox->Unread(), 3);
  ASSERT_TRUE(U->SetCurGuiPsw(u"open sesame"));
  EXPECT_TRUE(ForgetAccountOnCollapse(U));
  EXPECT_FALSE(U->OKPassword());
  for (TMailFolder *F : {inbox, deep}) {
    EXPECT_EQ(F->Unread(), 0);
    EXPECT_EQ(F->Total(), 0);
  }
}

TEST_F(FolderSelectionTest, TheEndOfUnreadMessagesFollowsTheMoveMode) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *next = Sub(U, U->Folders, u"Lists");
  struct Case {
    int Mode;
    bool Found, Answer;
    int Beeps, Questions, Moves, Errors;
  } cases[] = {
      {3, true, true, 1, 0, 0, 0},   // beep only
      {0, true, true, 0, 1, 1, 0},   // asks, OK moves
      {0, true, false, 0, 1, 0, 0},  // asks, Cancel stays
      {0, false, true, 0, 0, 0, 1},  // nothing left: an error
      {1, true, true, 1, 0, 1, 0},   // beep and move
      {2, true, true, 0, 0, 1, 0},   // move silently
      {2, false, true, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Mode);
    int beeps = 0, moves = 0;
    std::vector<std::u16string> questions, errors;
    TUnreadEndHooks h;
    h.Beep = [&] { ++beeps; };
    h.FindNextUnread = [&] { return c.Found ? next : nullptr; };
    h.Confirm = [&](const std::u16string &Q) {
      questions.push_back(Q);
      return c.Answer;
    };
    h.MoveTo = [&](TMailFolder *F) { moves += F == next; };
    h.ShowError = [&](const std::u16string &E) { errors.push_back(E); };
    AtEndOfUnread(c.Mode, h);
    EXPECT_EQ(beeps, c.Beeps);
    EXPECT_EQ(static_cast<int>(questions.size()), c.Questions);
    EXPECT_EQ(moves, c.Moves);
    EXPECT_EQ(static_cast<int>(errors.size()), c.Errors);
    if (!questions.empty()) {
      EXPECT_EQ(questions[0], FormatW(GetLngString(1317), {next->FullDisplayName()}));
    }
  }
}

TEST_F(FolderSelectionTest, TheNextUnreadFolderIsFoundInTreeOrderFromTheModesStart) {
  TUser *work = AddWithDir(u"Work");
  TUser *home = AddWithDir(u"Home");
  TUser *closed = Closed(u"Closed");
  TMailFolder *inbox = Sub(work, work->Folders, u"Inbox");
  TMailFolder *lists = Sub(work, inbox, u"Lists");  // inside the Inbox: after it in the tree
  TMailFolder *sent = Sub(work, work->Folders, u"Sent");
  TMailFolder *homeInbox = Sub(home, home->Folders, u"Inbox");
  TMailFolder *secret = Sub(closed, closed->Folders, u"Secret");
  for (TMailFolder *F : {inbox, lists, homeInbox, secret}) F->SetUnread(1);
  // A common folder of the root account between two accounts is a row of its own.
  TUser *root = Root();
  TMailFolder *common = Sub(root, root->Folders, u"Common");
  TMailFolder *commonSub = Sub(root, common, u"Shared");
  const std::vector<TMailFolder *> order = FoldersInTreeOrder({work, common, home, closed});
  ASSERT_EQ(order, (std::vector<TMailFolder *>{inbox, lists, sent, common, commonSub, homeInbox, secret}));
  struct TCase {
    const char *Label;
    TMailFolder *Current;
    int Mode;
    TUser *Only;
    TMailFolder *Expected;
  };
  const TCase cases[] = {
      {"first from the top", sent, 0, nullptr, inbox},
      {"next skips read folders", lists, 2, nullptr, homeInbox},
      {"next, this account only", lists, 2, work, nullptr},
      {"previous", homeInbox, 1, nullptr, lists},
      {"last from the bottom skips a closed account", inbox, 3, nullptr, homeInbox},
      {"the current folder never qualifies", inbox, 0, work, lists},
      {"an unknown mode", inbox, 7, nullptr, nullptr},
  };
  for (const TCase &c : cases) EXPECT_EQ(FindUnreadFolder(order, c.Current, c.Mode, c.Only), c.Expected) << c.Label;
  EXPECT_EQ(UnreadMoveDirection(0), 12);
  EXPECT_EQ(UnreadMoveDirection(1), 3);
  EXPECT_EQ(UnreadMoveDirection(2), 2);
  EXPECT_EQ(UnreadMoveDirection(3), 13);
}

TEST_F(FolderSelectionTest, DroppedMessageFilesAreImportedAndOtherFilesGoToAnEditor) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *F = Sub(U, U->Folders, u"Inbox");
  EXPECT_FALSE(DropIsValid(true));
  EXPECT_TRUE(DropIsValid(false));
  std::vector<std::u16string> imported, attached;
  TSendFileHooks h;
  h.ImportFiles = [&](TMailFolder *To, const std::vector<std::u16string> &Files) {
    EXPECT_EQ(To, F);
    imported = Files;
  };
  h.EditorWithFiles = [&](TUser *A, TMailFolder *, const std::vector<std::u16string> &Files, const std::u16string &) {
    EXPECT_EQ(A, U);
    attached = Files;
  };
  SendFileList({u"/tmp/a.EML", u"/tmp/b.msg"}, U, u"", F, h);
  EXPECT_EQ(imported.size(), 2u);
  EXPECT_TRUE(attached.empty());
  imported.clear();
  SendFileList({u"/tmp/a.eml", u"/tmp/report.pdf"}, U, u"", F, h);
  EXPECT_TRUE(imported.empty());
  EXPECT_EQ(attached.size(), 2u);
  attached.clear();
  SendFileList({u"/tmp/a.eml"}, U, u"", nullptr, h);  // no folder to import into
  EXPECT_EQ(attached.size(), 1u);
  EXPECT_FALSE(AllMessageFiles({}));
  EXPECT_FALSE(AllMessageFiles({u"eml"}));
}

TEST_F(FolderSelectionTest, AHeaderClickSortsByUnreadThenNameAndDescendsOnlyIntoFoldersWithTwoOrMore) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *b = Sub(U, U->Folders, u"beta");
  TMailFolder *a = Sub(U, U->Folders, u"Alpha");
  TMailFolder *c = Sub(U, U->Folders, u"gamma");
  a->SetUnread(5);
  b->SetUnread(1);
  c->SetUnread(1);
  // b has two subfolders: sorted; c has one, whose two children stay as they are.
  TMailFolder *b2 = Sub(U, b, u"zz");
  TMailFolder *b1 = Sub(U, b, u"aa");
  TMailFolder *only = Sub(U, c, u"only");
  TMailFolder *o2 = Sub(U, only, u"yy");
  TMailFolder *o1 = Sub(U, only, u"xx");
  auto order = [](TMailFolder *P) {
    std::vector<TMailFolder *> r;
    for (int i = 0; i < P->Count(); ++i) r.push_back(P->GetSubfolder(i));
    return r;
  };
  SortAccountFolders(U, 1);
  EXPECT_EQ(order(U->Folders), (std::vector<TMailFolder *>{b, c, a}));
  EXPECT_EQ(order(b), (std::vector<TMailFolder *>{b1, b2}));
  EXPECT_EQ(order(only), (std::vector<TMailFolder *>{o2, o1}));
  SortAccountFolders(U, 0);
  EXPECT_EQ(order(U->Folders), (std::vector<TMailFolder *>{a, b, c}));
}

// The model's main-window hooks reach the window: the folder it shows, a
// request to show one (3071 code 8) and a changed branch (a new fill).
TEST_F(FolderSelectionTest, TheModelsFolderHooksReachTheWindow) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *F = Sub(U, U->Folders, u"Inbox");
  std::vector<std::pair<std::uint32_t, WPARAM>> got;
  LPARAM shown = 0;
  const HWND w = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    got.emplace_back(M.Msg, M.WParam);
    if (M.Msg == 3071) shown = M.LParam;
    return 0;
  });
  PublishMainWindowHandle(w);
  FillMainWindowFolderHooks();
  WindowFolderHooks().CurrentFolder = [F] { return F; };
  EXPECT_EQ(MainWindowServices().CurrentFolder(), F);
  MainWindowServices().ShowFolder(F);
  MainWindowServices().ShowFolder(nullptr);
  MainWindowServices().FolderBranchChanged(F);
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, WPARAM>>{{3071u, 8}, {WM_MODEL_FOLDER_TREE_CHANGED, 0}}));
  EXPECT_EQ(shown, reinterpret_cast<LPARAM>(F));
  WindowFolderHooks() = TWindowFolderHooks();
  EXPECT_EQ(MainWindowServices().CurrentFolder(), nullptr);
  PublishMainWindowHandle(0);
  DeallocateMessageTarget(w);
}

TEST_F(FolderSelectionTest, ANewFolderWhileTheTrashIsCurrentGoesBesideIt) {
  TUser *U = AddWithDir(u"Work");
  TMailFolder *inbox = Sub(U, U->Folders, u"Inbox");
  TMailFolder *trash = Sub(U, U->Folders, u"Trash");
  U->UpdateFolderRefs();
  ASSERT_EQ(U->Trash, trash);
  EXPECT_EQ(NewFolderParent(trash, U), U->Folders);
  EXPECT_EQ(NewFolderParent(inbox, U), inbox);
  EXPECT_EQ(NewFolderParent(nullptr, U), U->Folders);
  EXPECT_EQ(NewFolderParent(nullptr, nullptr), nullptr);
  // A Trash kept below another folder: its owner.
  TMailFolder *archive = Sub(U, U->Folders, u"Archive");
  trash->Owner = archive;
  EXPECT_EQ(NewFolderParent(trash, U), archive);
  trash->Owner = U->Folders;
}

TEST(FocusedAccountTest, OnlyAMoveToAnotherAccountCounts) {
  TUser a, b;
  TFocusedAccount f;
  int refreshes = 0;
  for (TUser *U : {&a, &a, &a, &b, &b, &a, static_cast<TUser *>(nullptr)}) refreshes += f.Changed(U);
  EXPECT_EQ(refreshes, 4);
}

}  // namespace
