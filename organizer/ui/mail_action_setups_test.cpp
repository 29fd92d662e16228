#include "organizer/ui/mail_action_setups.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "config/workplace_settings.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/log_window_services.h"
#include "foundation/messages.h"
#include "foundation/posted_objects.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msglist/ui/folder_selector.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "search/colours/colour_groups.h"
#include "model/account_test_support.h"
#include "organizer/check_mail_action.h"
#include "organizer/new_msg_action.h"
#include "organizer/open_link_action.h"
#include "organizer/reply_msg_action.h"
#include "organizer/send_file_action.h"
#include "tests/support/temp_dir.h"

namespace {

class MailActionSetups : public AccountFixture {};

TEST_F(MailActionSetups, AnAccountThatCannotBeCheckedNowIsNotListedAndLeavesTheActionOnOK) {
  Add(u"Work");
  Add(u"a|b");
  Add(u"Locked")->SetIsLocked(true);
  TCheckMailAction A;
  A.Init();
  A.SetWStr(cmav::Users, AccountListText({u"Locked", u"a|b"}));
  TCheckSendActSetup d;
  d.Load(A);
  ASSERT_EQ(d.lUsers->count(), 2);
  EXPECT_EQ(d.lUsers->item(0)->text(), QStringLiteral("Work"));
  EXPECT_EQ(d.lUsers->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(d.lUsers->item(1)->checkState(), Qt::Checked);
  d.Store(A);
  EXPECT_EQ(A.GetWStr(cmav::Users), u"a\\|b");

  d.bSelectAll->click();
  EXPECT_EQ(d.GetUsers(), u"Work|a\\|b");
  d.bUnselectAll->click();
  EXPECT_EQ(d.GetUsers(), u"");
}

TEST_F(MailActionSetups, TheModeButtonsFollowCheckAndSend) {
  struct TCase {
    bool Check, Send;
    const char *Button;
    bool StoredCheck, StoredSend;
  } cases[] = {
      {true, false, "rbCheck", true, false},
      {false, false, "rbCheck", true, false},
      {false, true, "rbSend", false, true},
      {true, true, "rbBoth", true, true},
  };
  for (const TCase &c : cases) {
    TCheckMailAction A;
    A.SetBool(cmav::Check, c.Check);
    A.SetBool(cmav::Send, c.Send);
    TCheckSendActSetup d;
    d.Load(A);
    auto *b = d.findChild<QRadioButton *>(QString::fromLatin1(c.Button));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isChecked()) << c.Button;
    d.Store(A);
    EXPECT_EQ(A.GetBool(cmav::Check), c.StoredCheck) << c.Button;
    EXPECT_EQ(A.GetBool(cmav::Send), c.StoredSend) << c.Button;
  }
}

TEST_F(MailActionSetups, TheNewMessageDialogWritesBackWhatItLoaded) {
  Add(u"Home");
  Add(u"Work");
  TNewMsgAction A;
  A.SetWStr(nmav::User, u"work");
  A.SetBool(nmav::UseAddr, true);
  A.SetWStr(nmav::To, u"ann@x.test");
  A.SetWStr(nmav::Template, u"older text");
  A.SetWStr(nmav::QTName, u"gone");
  A.SetInt(nmav::Action, 2);
  A.SetBool(nmav::Separate, true);
  TMsgCreateActSetup d;
  d.Load(A);
  EXPECT_EQ(d.Mailing->cbUser->currentText(), QStringLiteral("Work"));
  EXPECT_TRUE(d.Mailing->eAddrTo->isEnabled());
  d.Mailing->cbAddrLink->setChecked(true);
  EXPECT_FALSE(d.Mailing->eAddrTo->isEnabled());
  d.Mailing->cbAddrTo->setChecked(true);
  // Browse hands the addresses to the address selector and takes its answer.
  EXPECT_FALSE(d.Mailing->bBrowseAddr->isEnabled()) << "no selector yet";
  MailActionAddressPicker() = [](TUser *U, std::u16string &Addresses, QWidget *) {
    Addresses = U->Name() + u": " + Addresses + u", bob@x.test";
    return true;
  };
  d.Mailing->cbAddrLink->setChecked(true);
  d.Mailing->cbAddrTo->setChecked(true);
  ASSERT_TRUE(d.Mailing->bBrowseAddr->isEnabled());
  d.Mailing->bBrowseAddr->click();
  MailActionAddressPicker() = nullptr;
  EXPECT_EQ(d.Mailing->eAddrTo->text(), QStringLiteral("Work: ann@x.test, bob@x.test"));
  d.Mailing->eAddrTo->setText(QStringLiteral("ann@x.test"));
  d.Store(A);
  EXPECT_EQ(A.GetWStr(nmav::User), u"Work");
  EXPECT_TRUE(A.GetBool(nmav::UseAddr));
  EXPECT_EQ(A.GetWStr(nmav::To), u"ann@x.test");
  EXPECT_EQ(A.GetWStr(nmav::TemplateW), u"older text");
  EXPECT_EQ(A.GetWStr(nmav::Template), u"older text");
  EXPECT_EQ(A.GetWStr(nmav::QTName), u"gone") << "no quick template chosen keeps the handle";
  EXPECT_EQ(A.GetInt(nmav::Action), 2);
  EXPECT_TRUE(A.GetBool(nmav::Separate));
}

TEST_F(MailActionSetups, TheReplyDialogKeepsTheQuickTemplateWhenNoneIsChosen) {
  Root();
  TReplyMsgAction A;
  A.SetInt(nmav::Source, 1);
  A.SetWStr(nmav::QTName, u"thanks");
  A.SetBool(nmav::AttachLinks, false);
  TAutoReplyEditor d;
  d.Load(A);
  EXPECT_TRUE(d.gbTpl->cbQTpl->isChecked());
  EXPECT_FALSE(d.cbAttachOriginal->isEnabled());
  d.cbAttachLinks->setChecked(true);
  EXPECT_TRUE(d.cbAttachOriginal->isEnabled());
  d.Store(A);
  EXPECT_EQ(A.GetInt(nmav::Source), 1);
  EXPECT_EQ(A.GetWStr(nmav::QTName), u"thanks");
  EXPECT_TRUE(A.GetBool(nmav::AttachLinks));
}

TEST_F(MailActionSetups, TheSendFileDialogsRulesAndItsValues) {
  Add(u"Work");
  TSendFileAction A;
  A.Init();
  TSendFileActSetup d;
  d.Load(A);
  EXPECT_TRUE(d.cbSubdir->isChecked()) << "a new dialog includes sub-folders";
  EXPECT_TRUE(d.cb_move->isChecked());
  EXPECT_TRUE(d.cb_autocreate->isChecked());
  EXPECT_EQ(d.Pages->currentIndex(), 0);
  // Deleting goes with neither a move nor an extension.
  d.cb_kill->setChecked(true);
  EXPECT_FALSE(d.cb_kill->isChecked());
  d.cb_move->setChecked(false);
  d.cb_kill->setChecked(true);
  EXPECT_TRUE(d.cb_kill->isChecked());
  d.cb_rename->setChecked(true);
  EXPECT_FALSE(d.cb_kill->isChecked());
  d.bt_recommended->click();
  EXPECT_TRUE(d.cb_move->isChecked());
  EXPECT_EQ(d.eRename->text(), QStringLiteral("sent"));
  EXPECT_EQ(d.eMoveDir->text(), QStringLiteral("\\sent"));
  // The skip options exclude each other; the mailing page is there only for sending.
  d.cb_StopNotFound->setChecked(true);
  d.cb_StopIfFound->setChecked(true);
  EXPECT_FALSE(d.cb_StopNotFound->isChecked());
  d.cbImportMsgs->setChecked(true);
  EXPECT_FALSE(d.Pages->isTabEnabled(1));
  EXPECT_FALSE(d.cbSeparatePerFile->isEnabled());
  d.eDir->setText(QStringLiteral("/srv/outgoing"));
  d.cb_filemask->setChecked(true);
  d.eFileMask->setText(QStringLiteral("*.txt;*.log"));
  d.Store(A);
  EXPECT_EQ(A.BackedText(sfav::SearchDirW, sfav::SearchDir), u"/srv/outgoing");
  EXPECT_EQ(A.GetWStr(sfav::SearchDir), u"/srv/outgoing");
  EXPECT_EQ(A.GetWStr(sfav::FileMaskW), u"*.txt;*.log");
  EXPECT_TRUE(A.GetBool(sfav::Import));
  EXPECT_TRUE(A.GetBool(sfav::FoundStopNextAction));
  EXPECT_EQ(A.GetWStr(sfav::DirMoveFileW), u"\\sent");

  // Read back, a stored action keeps what the dialog stored.
  TimeActFinalizer();
  RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TSendFileAction>()});
  std::unique_ptr<TTimeAction> back = ReadTimeActionLine(TimeActionLine(A));
  TimeActFinalizer();
  RegisterTimeActions({TimeActionClass<TZeroAction>()});
  ASSERT_TRUE(back);
  TSendFileActSetup again;
  again.Load(dynamic_cast<TSendFileAction &>(*back));
  EXPECT_TRUE(again.cbImportMsgs->isChecked());
  EXPECT_EQ(again.eFileMask->text(), QStringLiteral("*.txt;*.log"));
  EXPECT_TRUE(again.cb_rename->isChecked());
}

TEST_F(MailActionSetups, TheOpenLinksPairsExcludeEachOtherAndTheValuesGoBack) {
  TOpenLinkAction A;
  A.SetBool(taConfirmNotify, true);
  A.SetBool(olav::Filter, true);
  A.SetInt(olav::Replied, 2);
  A.SetInt(olav::Read, 1);
  A.SetWStr(olav::OtherFolders, u"\\\\Work\\Archive\r\n");
  TOpenLinksActSetup d;
  d.Load(A);
  EXPECT_TRUE(d.cbConfirmNotify->isChecked());
  EXPECT_TRUE(d.cbNotReplied->isChecked());
  EXPECT_FALSE(d.cbReplied->isChecked());
  EXPECT_TRUE(d.cbRead->isChecked());
  EXPECT_FALSE(d.bFolders->isEnabled());
  EXPECT_TRUE(d.gbFilter->isEnabled());
  EXPECT_FALSE(d.cblColors->isEnabled()) << "no colour box is checked";

  // Checking one box of a pair unchecks the other; the colour list follows the colour boxes.
  d.cbReplied->setChecked(true);
  EXPECT_FALSE(d.cbNotReplied->isChecked());
  d.cbUnread->setChecked(true);
  EXPECT_FALSE(d.cbRead->isChecked());
  d.cbNotOfColor->setChecked(true);
  EXPECT_TRUE(d.cblColors->isEnabled());
  d.cbOfColor->setChecked(true);
  EXPECT_FALSE(d.cbNotOfColor->isChecked());
  EXPECT_TRUE(d.cblColors->isEnabled());
  d.cbOpenFilter->setChecked(false);
  EXPECT_FALSE(d.gbFilter->isEnabled());
  EXPECT_FALSE(d.cblColors->isEnabled());
  d.cbOtherFolders->setChecked(true);
  EXPECT_TRUE(d.bFolders->isEnabled());

  TOpenLinkAction out;
  d.Store(out);
  EXPECT_TRUE(out.GetBool(taConfirmNotify));
  EXPECT_TRUE(out.GetBool(olav::SearchFolders));
  EXPECT_FALSE(out.GetBool(olav::Filter));
  EXPECT_EQ(out.GetInt(olav::Replied), 1);
  EXPECT_EQ(out.GetInt(olav::Read), 2);
  EXPECT_EQ(out.GetInt(olav::Flagged), 0);
  EXPECT_EQ(out.GetInt(olav::Colour), 1);
  EXPECT_EQ(out.GetWStr(olav::OtherFolders), u"\\\\Work\\Archive\r\n");
}

// The Open Links dialog and action over an account with stored messages, a
// root account to find folders from and a main window that records requests.
class OpenLinksStored : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    const std::u16string work = Utf8ToUtf16(fDir);
    fSavedWorkDir = WorkplaceSectionHooks().WorkingDirectory;
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    fSavedWindow = LogWindowServices().MainWindow;
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg != WM_MAIN_REQUEST) return 0;
      if (auto *O = dynamic_cast<TOpenStoredMessage *>(M.Object.get())) Opened.push_back(O->BaseUID);
      return 0;
    });
    LogWindowServices().MainWindow = [this] { return fWindow; };
    fSavedColourGroup = TOpenLinkAction::ColourGroupHook();
    Work = NewUser(u"Work");
    UsersList() = {Work};
    RootUser() = NewUser(u"root");
    Inbox = NewTreeFolder(Work, u"Inbox");
    Archive = NewTreeFolder(Work, u"Archive");
  }
  void TearDown() override {
    FolderSelectorRunHook() = nullptr;
    TOpenLinkAction::ColourGroupHook() = fSavedColourGroup;
    MessageTagHooks() = TMessageTagHooks();
    FinalizeColorGroups();
    LogWindowServices().MainWindow = fSavedWindow;
    DeallocateMessageTarget(fWindow);
    WorkplaceSectionHooks().WorkingDirectory = fSavedWorkDir;
    MsgActionsBaseTest::TearDown();
  }
  // Gives the stored message at Index the tag text Tags.
  void Tag(TMailFolder *F, std::int32_t Index, const std::u16string &Tags) {
    TFolderSession base(F, TSessionKind::Write);
    ASSERT_TRUE(base);
    TMailMessagePtr M(base->GetMsgHeader(Index, F));
    ASSERT_TRUE(M);
    M->SetTags(Tags);
    ASSERT_TRUE(base->RewriteHeader(M.get()));
  }
  TUser *Work = nullptr;
  TMailFolder *Inbox = nullptr, *Archive = nullptr;
  std::vector<std::uint32_t> Opened;  // the base UIDs of request 26
  HWND fWindow = 0;
  std::function<HWND()> fSavedWindow;
  std::function<std::u16string()> fSavedWorkDir;
  std::function<std::uint32_t(TMailFolder *, std::int32_t)> fSavedColourGroup;
};

TEST_F(OpenLinksStored, TheFoldersButtonChoosesTheOtherFoldersInTheFolderSelector) {
  TOpenLinkAction A;
  A.SetBool(olav::SearchFolders, true);
  // A folder that is gone is not shown, and OK drops it.
  A.SetWStr(olav::OtherFolders, u"\\\\Work\\Archive\r\n\\\\Work\\Gone\r\n");
  struct TCase {
    bool Ok;
    std::u16string Folders;
  } cases[] = {
      {false, u"\\\\Work\\Archive\r\n\\\\Work\\Gone\r\n"},
      // The folders listed before keep their place; a newly ticked one follows.
      {true, u"\\\\Work\\Archive\r\n\\\\Work\\Inbox\r\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Ok);
    TOpenLinksActSetup d;
    d.Load(A);
    ASSERT_TRUE(d.bFolders->isEnabled());
    int runs = 0;
    FolderSelectorRunHook() = [&](TFolderSelector &D) {
      ++runs;
      EXPECT_EQ(D.windowTitle().toStdU16String(), GetLngString(2288));
      auto row = [&D](const char *Name) {
        const auto found = D.xtFolders->findItems(QString::fromLatin1(Name), Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
      };
      QTreeWidgetItem *inbox = row("Inbox"), *archive = row("Archive");
      ASSERT_TRUE(inbox && archive);
      EXPECT_EQ(archive->checkState(0), Qt::Checked);
      EXPECT_EQ(inbox->checkState(0), Qt::Unchecked);
      EXPECT_EQ(D.xtFolders->currentItem(), archive) << "the first listed folder is the current one";
      inbox->setCheckState(0, Qt::Checked);
      (c.Ok ? D.bOK : D.bCancel)->click();
    };
    d.bFolders->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(d.Folders, c.Folders);
    TOpenLinkAction out;
    d.Store(out);
    EXPECT_EQ(out.GetWStr(olav::OtherFolders), c.Folders);
  }
}

// Parsed tags that give one colour group.
class TGroupTags : public TMessageTags {
public:
  explicit TGroupTags(std::uint32_t Group) : fGroup(Group) {}
  void IncUse() override { ++fUses; }
  void DecUse() override {
    if (--fUses <= 0) delete this;
  }
  int Count() const override { return 1; }
  bool FindColorGroup(std::uint32_t &AGroupID, bool &AOverride) override {
    AGroupID = fGroup;
    AOverride = false;
    return true;
  }

private:
  std::uint32_t fGroup;
  int fUses = 0;
};

TEST_F(OpenLinksStored, AMessageOfAListedColourGroupPassesTheColourCondition) {
  InstallOpenLinkColourGroups();
  FinalizeColorGroups();
  InitColorGroups();
  std::vector<std::unique_ptr<TColorGroup>> groups;
  groups.push_back(std::make_unique<TColorGroup>());
  for (const char16_t *handle : {u"Urgent", u"Later"}) {
    groups.push_back(std::make_unique<TColorGroup>());
    groups.back()->SetHandle(handle);
  }
  ReplaceColorGroups(std::move(groups));
  const std::uint32_t urgent = ColorGroupID(u"Urgent"), later = ColorGroupID(u"Later");
  // The messages' tags name their groups; "gone" names a group that no longer exists.
  MessageTagHooks().ParseTags = [&](const std::u16string &Text) -> TMessageTags * {
    return new TGroupTags(Text == u"urgent" ? urgent : Text == u"later" ? later : 0xDEADu);
  };
  const std::vector<std::int32_t> stored = Fill(Inbox, {1, 2, 3, 4});
  Tag(Inbox, stored[0], u"urgent");
  Tag(Inbox, stored[1], u"later");
  Tag(Inbox, stored[2], u"gone");
  TOpenLinkAction A;
  A.SetBool(olav::Filter, true);
  A.SetWStr(olav::ColourGroups, Utf8ToUtf16(std::to_string(urgent)) + u"\r\n57005\r\n");
  struct TCase {
    std::int32_t Colour;
    int Seed;
    bool Opens;
  } cases[] = {
      {1, 1, true},  {1, 2, false}, {1, 3, false}, {1, 4, false},
      {2, 1, false}, {2, 2, true},  {2, 3, true},  {2, 4, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "Colour " << c.Colour << ", message " << c.Seed);
    A.SetInt(olav::Colour, c.Colour);
    A.SetWStr(taLinkDocs, u"msgid:m" + Utf8ToUtf16(std::to_string(c.Seed)) + u"@example.org?folder=%5C%5CWork%5CInbox");
    Opened.clear();
    bool stop = false;
    A.Execute(stop);
    ProcessMessages();
    EXPECT_EQ(Opened.size(), c.Opens ? 1u : 0u);
  }
}

// Run on a private Xvfb screen: each setup dialog shown and grabbed.
TEST_F(MailActionSetups, DISABLED_ShowAndGrab) {
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
  Add(u"Work");
  Add(u"Home");
  TCheckMailAction check;
  check.Init();
  check.SetWStr(cmav::Users, u"Work");
  TNewMsgAction message;
  TReplyMsgAction reply;
  TCheckSendActSetup d1;
  d1.Load(check);
  TMsgCreateActSetup d2;
  d2.Load(message);
  TAutoReplyEditor d3;
  d3.Load(reply);
  TSendFileAction files;
  TSendFileActSetup d4;
  d4.Load(files);
  TOpenLinkAction links;
  links.SetBool(olav::Filter, true);
  links.SetInt(olav::Colour, 1);
  TOpenLinksActSetup d5;
  d5.Load(links);
  const std::pair<QDialog *, const char *> shots[] = {
      {&d1, "check_send"}, {&d2, "new_message"}, {&d3, "reply"}, {&d4, "send_file"}, {&d5, "open_links"}};
  for (const auto &[dialog, name] : shots) {
    dialog->move(40, 40);
    dialog->show();
    PumpQtEvents(400);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(screen.copy(dialog->frameGeometry()).save(out.filePath(QStringLiteral("%1.png").arg(name)), "PNG"));
    dialog->hide();
  }
}

TEST(MailActionSetupsScreenshot, TheSetupDialogsOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("mail-action-shots");
  ASSERT_TRUE(RunShotOnOwnDisplay("MailActionSetups.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  for (const char *name : {"check_send", "new_message", "reply", "send_file", "open_links"}) {
    const QImage shot(QString::fromStdString(dir / (std::string(name) + ".png")));
    ASSERT_FALSE(shot.isNull()) << name;
    EXPECT_GT(shot.width(), 100) << name;
    if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT"))
      shot.save(QString::fromLocal8Bit(keep) + "-" + name + ".png", "PNG");
  }
}

}  // namespace
