// The program's preferences dialog, given no services of its own, reaches
// the real windows of the subsystems that own them.

#include <QApplication>
#include <QColorDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "plugins/pellam_plugin.h"
#include "config/ui/pref_pages_test_support.h"
#include "config/ui/pref_program_services.h"
#include "config/pref_general_pages.h"
#include "config/config_db.h"
#include "dialogs/confirmation_box.h"
#include "dialogs/ui/confirmation_dlg.h"
#include "foundation/files_paths.h"
#include "foundation/params.h"
#include "model/account_test_support.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "plugins/antivirus/av_settings.h"
#include "net/tasks/connection_centre.h"
#include "organizer/notes_pads.h"
#include "render/remote/remote_images.h"
#include "search/colours/colour_groups.h"
#include "search/tags/tag_manager.h"
#include "templates/ui/card_file_editor.h"
#include "templates/ui/list_windows.h"
#include "viewer/parts/win_html_viewer.h"

namespace {

// Runs Act on the next modal window that opens over Dialog, then leaves it;
// the window's class name is kept in Seen. The watch goes with Dialog.
void OnNextModal(QWidget *Dialog, std::string &Seen, std::function<void(QWidget *)> Act) {
  // The timer is a child of Dialog, so destroying the dialog also ends the polling. The lambda
  // copies Dialog, Act and the timer pointer but holds Seen by reference, so the caller's string
  // must stay alive for as long as a tick can arrive.
  auto *timer = new QTimer(Dialog);
  QObject::connect(timer, &QTimer::timeout, timer, [=, &Seen] {
    QWidget *w = QApplication::activeModalWidget();
    // Dialog can itself be the active modal window. Such a tick, like one with no modal window at
    // all, is passed over and the polling goes on.
    if (!w || w == Dialog) return;
    // Stopped before Act runs, so Act is called at most once even if it spins an event loop of its
    // own.
    timer->stop();
    Seen = w->metaObject()->className();
    Act(w);
  });
  // Start the watch before the click that opens the window. A modal window keeps click() from
  // returning, and these ticks are then delivered by the window's own event loop, where Act must
  // close it to let the test go on.
  timer->start(20);
}

// Fixture for dialogs built on the program's own page services: the null PageServices is what
// makes TGlobalPrefDlg fall back to them. The command line is process-wide state, so it is set per
// test and cut back to the bare program name afterwards.
class ProgramPrefPagesTest : public PrefPagesTest {
protected:
  void SetUp() override {
    // The base set-up runs first so that it cannot overwrite the two settings made below.
    PrefPagesTest::SetUp();
    fNeighbours.PageServices = nullptr;  // the program's own
    SetCommandLineParams({u"pellam", u"/edit_submission_forms"});
  }
  void TearDown() override {
    SetCommandLineParams({u"pellam"});
    PrefPagesTest::TearDown();
  }
};

TEST_F(ProgramPrefPagesTest, PagesOpenTheWindowsOfTheirOwners) {
  // One row is a page, the button to press there and the class name of the window expected. A null
  // Combo means the button needs no choice beforehand.
  struct TCase {
    const char *Page, *Button, *Window;
    const char *Combo = nullptr;  // a combo box set to Item first
    int Item = 0;
  };
  // bChangeSrc appears twice because its window depends on the item chosen in cbItem: item 0 leads
  // to the font dialog, item 3 to the colour dialog.
  const TCase cases[] = {
      {"tsCardfiles", "bCreateCF", "TCardFileEditor"},
      {"tsCardfiles", "bListsForCF", "Tfm_CfLists"},
      {"tsSrcView", "bChangeSrc", "QFontDialog", "cbItem", 0},
      {"tsSrcView", "bChangeSrc", "QColorDialog", "cbItem", 3},
      {"tsHeaders", "bAddHeader", "THeaderEd"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Button);
    // Each row gets a new dialog, so a page or item chosen for one row cannot influence the next.
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, c.Page);
    if (c.Combo) Find<QComboBox>(d, c.Combo)->setCurrentIndex(c.Item);
    std::string seen;
    // Rejecting the window lets click() return without a form, font or header being accepted. The
    // cast relies on each window in the table being a QDialog.
    OnNextModal(&d, seen, [](QWidget *W) { static_cast<QDialog *>(W)->reject(); });
    Find<QPushButton>(d, c.Button)->click();
    // If no modal window came up, seen is still empty and this comparison reports the row named by
    // the trace.
    EXPECT_EQ(seen, c.Window);
    d.bCancel->click();
  }
}

TEST_F(ProgramPrefPagesTest, AFormMadeInTheFormEditorIsListedAndStored) {
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsCardfiles");
    std::string seen;
    OnNextModal(&d, seen, [](QWidget *W) {
      auto *editor = qobject_cast<TCardFileEditor *>(W);
      // A window of another class is closed too. Left open, it would block the click for good,
      // whereas now the check of seen names the wrong class.
      if (!editor) return static_cast<QDialog *>(W)->reject();
      editor->eName->setText(QStringLiteral("Made in the editor"));
      editor->accept();
    });
    Find<QPushButton>(d, "bCreateCF")->click();
    ASSERT_EQ(seen, "TCardFileEditor");
    auto *list = Find<QTreeWidget>(d, "lvSubmissionForms");
    // Fatal, because the next line reads row 0, which does not exist in an empty list.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Made in the editor"));
    d.bOK->click();
  }
  // A second TConfigDB is created from fCdb once the dialog is gone, so the form found here was
  // really stored by OK and is not just a row the dialog held in memory.
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  ASSERT_EQ(disk->CardFileCount(), 1);
  EXPECT_EQ(disk->GetCardFile(0)->Name(), "Made in the editor");
  // The stored link holds the form itself: editing it again shows its name.
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsCardfiles");
    auto *list = Find<QTreeWidget>(d, "lvSubmissionForms");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // bEditCF works on the current row, so the row is selected before the click.
    list->setCurrentItem(list->topLevelItem(0));
    std::string seen;
    QString shownName;
    OnNextModal(&d, seen, [&shownName](QWidget *W) {
      // The name is read while the editor is still open. If another window opened, shownName stays
      // empty and the comparison after the click fails.
      if (auto *editor = qobject_cast<TCardFileEditor *>(W)) shownName = editor->eName->text();
      static_cast<QDialog *>(W)->reject();
    });
    Find<QPushButton>(d, "bEditCF")->click();
    EXPECT_EQ(seen, "TCardFileEditor");
    EXPECT_EQ(shownName, QStringLiteral("Made in the editor"));
    d.bCancel->click();
  }
}

// The colour-group and tag pages list the program's groups and tags, and
// OK stores what the user deleted: the groups file loses the group, the tag
// manager the tag.
TEST_F(ProgramPrefPagesTest, ColourGroupAndTagPagesListAndStoreTheRealOnes) {
  // Groups are process-wide, so whatever an earlier test left is dropped before this set is put in
  // place.
  FinalizeColorGroups();
  std::vector<std::unique_ptr<TColorGroup>> groups;
  // The first group gets neither handle nor name. It is the one the page lists as "<Generic
  // Group>", which is why two named groups give three rows.
  groups.push_back(std::make_unique<TColorGroup>());
  for (const char16_t *h : {u"Hot", u"Cold"}) {
    groups.push_back(std::make_unique<TColorGroup>());
    groups.back()->SetHandle(h);
    groups.back()->SetName(std::u16string(h) + u" mail");
  }
  // The value is laid out as 0xBBGGRR: blue 00, green FF, red FF. The page must therefore show
  // yellow, QColor(0xFF, 0xFF, 0x00), and a swap of red and blue would show as cyan.
  groups[1]->SetBkColor(cgiNormal, 0x0000FFFFu);
  ReplaceColorGroups(std::move(groups));
  InitTagManager();
  // With true the tag is created when absent; the lookups after the dialog pass false and get 0
  // for a tag that is not there. Beta is added before Alpha so that the order on the page shows
  // sorting by name.
  TagManager()->GetTagIndex(u"Beta", true);
  TagManager()->GetTagIndex(u"Alpha", true);
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsColGroups");
    auto *list = Find<QListWidget>(d, "lCGList");
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("<Generic Group>")));
    EXPECT_TRUE(list->item(1)->text().startsWith(QStringLiteral("Hot mail")));
    EXPECT_EQ(list->item(1)->background().color(), QColor(0xFF, 0xFF, 0x00));
    // Row 2 is Cold, after the generic group and Hot.
    list->setCurrentRow(2);
    Find<QPushButton>(d, "bDeleteCG")->click();
    ASSERT_EQ(list->count(), 2);

    ShowPage(d, "tsTags");
    auto *tags = Find<QListWidget>(d, "xtTags");
    ASSERT_EQ(tags->count(), 2);
    EXPECT_EQ(tags->item(0)->text(), QStringLiteral(" Alpha"));
    EXPECT_EQ(tags->item(1)->text(), QStringLiteral(" Beta"));
    tags->setCurrentRow(0);
    Find<QPushButton>(d, "bRemoveTag")->click();
    // One OK stores the changes of both pages, including the colour-group page that is no longer
    // in front.
    d.bOK->click();
  }
  EXPECT_EQ(TagManager()->GetTagIndex(u"Alpha", false), 0);
  EXPECT_GT(TagManager()->GetTagIndex(u"Beta", false), 0);
  DoneTagManager();
  // What a new start reads: the default group and Hot, whose colour the page left alone.
  FinalizeColorGroups();
  // The groups in memory were finalized just before, so the two counted below can only come from
  // what was stored.
  LoadColorGroups();
  ASSERT_EQ(CurrentColorGroups().Count(), 2);
  EXPECT_EQ(CurrentColorGroups().GetItem(1)->RawHandle(), u"Hot");
  EXPECT_EQ(CurrentColorGroups().GetItem(1)->StoredBkColor(cgiNormal), 0x0000FFFFu);
  // The text colour of Hot was never set, so it must come back as the default marker and not as
  // some concrete colour the page filled in.
  EXPECT_EQ(CurrentColorGroups().GetItem(1)->StoredColor(cgiNormal), kCGDefaultColor);
  FinalizeColorGroups();
}

TEST_F(ProgramPrefPagesTest, TheNotesPadOptionsComeFromItsSettingsFile) {
  // The two rows are mirror images: each box is seen both checked and cleared, and reading one
  // option into the other's box would fail.
  const struct {
    bool TaskBar, StayOnTop;
  } cases[] = {{true, false}, {false, true}};
  TTempDir work("pad");
  // The notes pad settings belong to the working folder, so it is moved to a temporary one, and
  // the folder cache is reset before anything is written there.
  DecideWorkDir({kWorkDirSwitch + Utf8ToUtf16(work.Path())});
  ResetFolderCache();
  for (const auto &c : cases) {
    // Written before the dialog is built, so the page finds this round's values and not those of
    // the round before.
    WriteSmartPadOptions(c.TaskBar, c.StayOnTop);
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsSmartPellam");
    auto *taskBar = Find<QCheckBox>(d, "cbShowInTaskBar");
    auto *onTop = Find<QCheckBox>(d, "cbAlwaysOnTop");
    EXPECT_TRUE(taskBar->isEnabled());
    EXPECT_EQ(taskBar->isChecked(), c.TaskBar);
    EXPECT_EQ(onTop->isChecked(), c.StayOnTop);
  }
}

// "Delete the message(s)?" from a preview pane, answered with its check box
// cleared, is not asked again and shows switched off in the preferences.
TEST_F(ProgramPrefPagesTest, AConfirmationSwitchedOffInItsBoxIsListedOff) {
  InstallConfirmationDlg();
  AccountDialogServices().ConfirmationDlgShowWith = ShowConfirmationBox;
  int shown = 0;
  // Queued before the question is asked. OKCancel blocks in the box's event loop, and that loop is
  // what runs this callback, with the box as the active modal window.
  QTimer::singleShot(0, [&] {
    auto *box = qobject_cast<TConfirmationDlg *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ++shown;
    EXPECT_EQ(box->lb->text(), QStringLiteral("Delete the message(s)?"));
    // The check box is cleared before b1 is clicked, since the click ends the box and its state is
    // taken with the answer.
    box->CBox->setChecked(false);
    box->b1->click();
  });
  TConfirmationStorage *storage = fDb->Confirmations();
  // Both calls must return true: the first through the click on b1, the second without a box,
  // because a switched-off confirmation counts as agreed.
  EXPECT_TRUE(storage->OKCancel(0, 9));
  EXPECT_TRUE(storage->OKCancel(0, 9));  // not asked again
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(storage->GetItemById(9)->IsEnabled());
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsConfirmations");
    auto *list = Find<QListWidget>(d, "clbConfirmations");
    const auto off = list->findItems(QStringLiteral("Delete from a preview pane"), Qt::MatchExactly);
    ASSERT_EQ(off.size(), 1);
    EXPECT_EQ(off[0]->checkState(), Qt::Unchecked);
    // An entry nobody touched must still be checked; otherwise a page that showed every
    // confirmation as off would pass.
    const auto on = list->findItems(QStringLiteral("Delete message groups"), Qt::MatchExactly);
    ASSERT_EQ(on.size(), 1);
    EXPECT_EQ(on[0]->checkState(), Qt::Checked);
  }
  // Both hooks are process-wide and are cleared so that later tests do not open real boxes.
  ConfirmationBoxPresenter() = nullptr;
  AccountDialogServices().ConfirmationDlgShowWith = nullptr;
}

TEST_F(ProgramPrefPagesTest, TheConnectionCentreFollowsItsShowMode) {
  // The visible mode comes first, so the second round must hide a window that is already showing,
  // not merely refrain from opening one.
  const struct {
    int Mode;
    bool Visible;
  } cases[] = {{1, true}, {-1, false}, {0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    {
      TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
      d.show();
      ShowPage(d, "tsGeneral");
      // The combo index is derived from the stored mode, which keeps the test independent of the
      // order of the items.
      Find<QComboBox>(d, "cbConnCentre")->setCurrentIndex(ConnCentreItemOfStored(c.Mode));
      d.bOK->click();
    }
    // The monitor must exist after OK even in the hidden modes; fatal, since the next line
    // dereferences it.
    ASSERT_NE(ConnectMonitor(), nullptr);
    EXPECT_EQ(ConnectMonitor()->Visible(), c.Visible);
  }
  FreeConnectMonitor();
}

TEST_F(ProgramPrefPagesTest, TheImageChoiceSetsTheMainRuleOfTheDownloadRules) {
  // Before is the rule in force when the dialog opens, Item the choice made in it and After the
  // rule OK must leave. In the first three rows Before differs from After, so an OK that stored
  // nothing would fail.
  const struct {
    int Item;
    TMainRule Before, After;
  } cases[] = {{0, mrDenyUnknown, mrAllDisable},
               {1, mrAllDisable, mrAllEnable},
               {2, mrAllEnable, mrDenyUnknown},
               {2, mrDenyDenyed, mrDenyDenyed}};  // "configured" keeps a configured rule
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Item);
    InitDownloadMngr();
    ImgRulesManager()->SetMainRuleAndSave(c.Before);
    {
      TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
      d.show();
      ShowPage(d, "tsHTMLViewer");
      // Four rules map to three items: mrDenyUnknown and mrDenyDenyed both show as 2. Choosing 2
      // over mrAllEnable therefore has to pick a rule, mrDenyUnknown, while choosing it over
      // mrDenyDenyed changes nothing.
      EXPECT_EQ(Find<QComboBox>(d, "cb_DownloadImgRule")->currentIndex(),
                c.Before == mrAllDisable ? 0 : c.Before == mrAllEnable ? 1 : 2);
      Find<QComboBox>(d, "cb_DownloadImgRule")->setCurrentIndex(c.Item);
      d.bOK->click();
    }
    EXPECT_EQ(ImgRulesManager()->MainRule(), c.After);
    // The manager is freed and made anew for each row, so no rule is carried over in memory.
    FreeDownloadMngr();
  }
  // Stored in the rules file of the working directory.
  InitDownloadMngr();
  // A fresh manager reports the rule left by the last row, which it can only have read back from
  // its file.
  EXPECT_EQ(ImgRulesManager()->MainRule(), mrDenyDenyed);
  EXPECT_EQ(ImgRulesManager()->SetupFile(), WorkDir() + u"dwnloadrules.edt");
  FreeDownloadMngr();
}

TEST_F(ProgramPrefPagesTest, TheWebViewChoiceIsOfferedOnlyWhenTheBuildHoldsTheWebView) {
  // The services are process-wide; this copy is put back at the end, whether or not the build had
  // set a MakeBrowser.
  const TWebBrowserServices saved = WebBrowserServices();
  for (bool built : {false, true}) {
    SCOPED_TRACE(built);
    WebBrowserServices().MakeBrowser = nullptr;
    // Only the presence of the factory matters to the page, so one that returns an empty pointer
    // is enough. It is set before the dialog is built.
    if (built) WebBrowserServices().MakeBrowser = [](TViewParent *) { return std::unique_ptr<TWebBrowserControl>(); };
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsHTMLViewer");
    EXPECT_EQ(Find<QRadioButton>(d, "rb_IeHtmlViewer")->isEnabled(), built);
    EXPECT_TRUE(Find<QRadioButton>(d, "rb_PellamHtmlViewer")->isEnabled());
    d.bCancel->click();
  }
  WebBrowserServices() = saved;
}

class ProgramPrefAccountsTest : public AccountFixture {};

TEST_F(ProgramPrefAccountsTest, AddressHistoryFlagsReachTheAccountsAndTheirFiles) {
  TUser *work = AddWithDir(u"Work");
  TUser *home = AddWithDir(u"Home");
  TUser *shut = AddWithDir(u"Shut");
  work->SetOKPassword(true);
  home->SetOKPassword(true);
  shut->SetOKPassword(false);  // not open for use: not listed
  work->SetBool(accv::AddressHistory, false);
  home->SetBool(accv::AddressHistory, true);
  TPrefPageServices &services = ProgramPrefPageServices();
  std::vector<TPrefTrackedAccount> listed = services.TrackableAccounts();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].Name, u"Work");
  EXPECT_FALSE(listed[0].Tracked);
  EXPECT_EQ(listed[1].Name, u"Home");
  EXPECT_TRUE(listed[1].Tracked);
  // The flags are flipped in opposite directions, so storing one value for both accounts would
  // fail.
  listed[0].Tracked = true;
  listed[1].Tracked = false;
  // The account list's own file lies in the program's working folder; here
  // it is enough that it is written after the accounts.
  int listStores = 0;
  const auto savedStore = AccountsListServices().StoreAccountList;
  // The replacement counts calls in a local variable, so the saved hook goes back right after the
  // call. The count of 1 shows that the list is stored once for the whole batch, not once per
  // account.
  AccountsListServices().StoreAccountList = [&] { ++listStores; };
  services.StoreTrackedAccounts(listed);
  AccountsListServices().StoreAccountList = savedStore;
  EXPECT_EQ(listStores, 1);
  EXPECT_TRUE(work->GetBool(accv::AddressHistory));
  EXPECT_FALSE(home->GetBool(accv::AddressHistory));
  // What the accounts' files hold after the change.
  work->SetBool(accv::AddressHistory, false);
  // Memory is set back to the old flags before loading, so the new values seen below must come
  // from the accounts' files.
  home->SetBool(accv::AddressHistory, true);
  AccountFiles(*work).LoadValues(true);
  AccountFiles(*home).LoadValues(true);
  EXPECT_TRUE(work->GetBool(accv::AddressHistory));
  EXPECT_FALSE(home->GetBool(accv::AddressHistory));
}

TEST_F(ProgramPrefAccountsTest, ScanFoldersAreShownByTheNamesOfTheRealFolders) {
  TUser *account = Add(u"Acc");
  TMailFolder *inbox = Sub(account, account->Folders, u"Inbox");
  TMailFolder *work = Sub(account, account->Folders, u"Work");
  // Inbox is added first but has the higher fUID1, 100 against 50, so the expected "Work, Inbox"
  // shows the order by identifier and not by insertion.
  inbox->fUID1 = 100, inbox->fUID2 = 1;
  work->fUID1 = 50, work->fUID2 = 2;
  TFolderIDList list;
  list.AddFolder(inbox);
  list.AddFolder(work);
  // In the list's order (by identifiers); a folder that no account holds any
  // more is left out.
  const std::u16string text = list.Text() + u",123:456";
  EXPECT_EQ(ProgramPrefPageServices().FolderListNames(text), u"Work, Inbox");
}

TEST_F(ProgramPrefAccountsTest, TheVirtualFolderTemplateIsTheRootAccounts) {
  TUser *root = Root();
  const std::u16string dir = Utf8ToUtf16(Home("root")) + u"/";
  ForceDirectoriesLogged(dir);
  root->SetDirRelative(dir);
  root->SetWStr(accv::VFolderTemplate, u"[%Name]");
  // Given empty neighbours, WithProgramNeighbours supplies the program's own, among them the
  // account values tested here.
  TPrefAccountValues *values = WithProgramNeighbours({}).Account;
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->VFolderTemplate(), u"[%Name]");
  values->SetVFolderTemplate(u"<%Name>");
  // This overwrites the template in memory only, so the value after LoadValues proves that
  // SetVFolderTemplate wrote it to the root account's file.
  root->SetWStr(accv::VFolderTemplate, u"changed in memory");
  AccountFiles(*root).LoadValues(true);
  EXPECT_EQ(root->GetWStr(accv::VFolderTemplate), u"<%Name>");
}

// Add... on the Anti-Virus page loads the chosen library through the
// program's own checkers and lists it; a file that is no library is refused
// with the loader's reason.
TEST_F(ProgramPrefPagesTest, TheAntiVirusPageAddsALibraryAndNamesWhyOneCannotLoad) {
  const std::string lib = std::string(PELLAM_TEST_PLUGIN_DIR) + "/pav_clamav.so";
  // The skip comes before any hook or checker list is changed, so there is nothing to restore.
  if (access(lib.c_str(), F_OK) != 0) GTEST_SKIP() << "the ClamAV test library is not built (libclamav-dev)";
  const std::u16string missing = WorkDir() + u"no_such_library.so";
  std::vector<std::u16string> chosen;
  // The hook stands in for the file chooser. It reads chosen by reference, so assigning to chosen
  // decides what the next Add click receives.
  PrefPageHooks().ChoosePluginFiles = [&](bool) { return chosen; };
  SetAVCheckers({});
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsAntivirus");
    auto *list = Find<QTreeWidget>(d, "lAVItems");
    ASSERT_EQ(list->topLevelItemCount(), 0);
    chosen = {Utf8ToUtf16(lib)};
    Find<QPushButton>(d, "bAddAV")->click();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("ClamAV test library"));
    EXPECT_EQ(list->topLevelItem(0)->text(3), QString::fromStdString(lib));
    EXPECT_TRUE(fBoxes->Texts.empty());
    chosen = {missing};
    Find<QPushButton>(d, "bAddAV")->click();
    // A refused file leaves the list as it was and produces exactly one message, holding both the
    // reason and the file's name.
    EXPECT_EQ(list->topLevelItemCount(), 1);
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_NE(fBoxes->Texts[0].find(GetLngString(1649)), std::u16string::npos);
    EXPECT_NE(fBoxes->Texts[0].find(u"no_such_library.so"), std::u16string::npos);
    d.bCancel->click();
  }
  // The hook refers to the local chosen, so it must be gone before the test returns.
  PrefPageHooks().ChoosePluginFiles = nullptr;
  SetAVCheckers({});
}

// The spam scorer that comes with the program lies in the plug-in folder of
// the build's run folder. Add... on the Plug-Ins page loads it and lists it
// as loaded, scoring spam; the Anti-Spam page lists it too. A plug-in that
// cannot say it is ready is refused with its reason.
TEST_F(ProgramPrefPagesTest, ThePlugInsPageLoadsTheProgramsSpamScorerAndRefusesABrokenOne) {
  const std::string sample = std::string(PELLAM_PROGRAM_PLUGIN_DIR) + "/plx_spamd_scorer.so";
  const std::string broken = std::string(PELLAM_TEST_PLUGIN_DIR) + "/plx_generic.so";
  // The scorer is part of the program, so its absence is a failure; the broken test plug-in is
  // optional and its absence only skips the test.
  ASSERT_EQ(access(sample.c_str(), F_OK), 0) << sample;
  if (access(broken.c_str(), F_OK) != 0) GTEST_SKIP() << "the test plug-ins are not built";
  std::vector<std::u16string> chosen;
  PrefPageHooks().ChoosePluginFiles = [&](bool) { return chosen; };
  SetPluginList({});
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsPlugins");
    auto *list = Find<QTreeWidget>(d, "lvPlugIns");
    ASSERT_EQ(list->topLevelItemCount(), 0);
    chosen = {Utf8ToUtf16(sample)};
    Find<QPushButton>(d, "bAddPlugin")->click();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_TRUE(fBoxes->Texts.empty());
    QTreeWidgetItem *row = list->topLevelItem(0);
    EXPECT_EQ(row->text(0), QStringLiteral("spamd Spam Scorer"));
    EXPECT_EQ(row->text(2), QString::fromStdU16String(GetLngString(1387)));
    // Column 3 is searched rather than compared, because only the presence of this text among the
    // plug-in's abilities is required.
    EXPECT_NE(row->text(3).indexOf(QString::fromStdU16String(GetLngString(1923))), -1) << row->text(3).toStdString();
    EXPECT_EQ(row->text(4), QString::fromStdString(sample));
    chosen = {Utf8ToUtf16(broken)};
    Find<QPushButton>(d, "bAddPlugin")->click();
    EXPECT_EQ(list->topLevelItemCount(), 1);
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_NE(fBoxes->Texts[0].find(GetLngString(1918)), std::u16string::npos) << Utf16ToUtf8(fBoxes->Texts[0]);
    EXPECT_NE(fBoxes->Texts[0].find(u"PLX_GetStatus"), std::u16string::npos) << Utf16ToUtf8(fBoxes->Texts[0]);
    // The dialog has not been confirmed yet: the Anti-Spam page must pick up a plug-in added on
    // another page of the same open dialog.
    ShowPage(d, "tsAntispam");
    auto *spam = Find<QTreeWidget>(d, "lSpam");
    ASSERT_EQ(spam->topLevelItemCount(), 1);
    EXPECT_EQ(spam->topLevelItem(0)->text(0), QStringLiteral("spamd Spam Scorer"));
    d.bCancel->click();
  }
  // Cleared for the same reason as in the anti-virus test: the hook would outlive the vector it
  // refers to.
  PrefPageHooks().ChoosePluginFiles = nullptr;
  SetPluginList({});
}

}  // namespace
