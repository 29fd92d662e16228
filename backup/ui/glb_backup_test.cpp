/*
 * Drives the backup settings dialog through its public widgets, without showing it, on a model
 * with two accounts. A test fills the container Data, hands it to SetData, changes ticks, radio
 * buttons or texts, and then checks the widgets or a fresh container written by GetData. Message
 * boxes go to a recorder and the file chooser to a lambda, so no test waits for a user. Folder
 * sets live in a configuration file under the fixture's own folder, which TearDown lets go of
 * again.
 */
#include "backup/ui/glb_backup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "backup/auto_backup.h"
#include "backup/centre_folder_sets.h"
#include "config/config_db.h"
#include "config/pref_general_pages.h"
#include "foundation/data_container.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "platform/utf.h"
#include "tests/support/recording_boxes.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/ui/xtv_check_list_box.h"

namespace {

// Data starts with kBckFoldwMess on, which the Folders tab depends on, and with a backup file
// name; the tests add the accounts and folders they need.
class GlbBackupTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    Work = AddWithStdFolders(u"Work");
    Home = AddWithStdFolders(u"Home");
    Root()->CreateFolders();
    SetConfigDBFileNameForTest(Utf8ToUtf16(fDir + "/CONFIG.EDB"));
    Data.SetBool(kBckFoldwMess, true);
    Data.SetWStr(kBckFileName, u"/backups/auto.plk");
  }
  void TearDown() override {
    // The configuration is released while its file name still stands, and only then is the name
    // cleared. The whole runs in the reverse order of SetUp, with the model last.
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  std::vector<std::u16string> TickedUsers(TGlbBackup &D) {
    std::vector<std::u16string> out;
    for (int i = 0; i < D.lUsers->Count(); ++i)
      if (D.lUsers->GetItemCheck(i)) out.push_back(D.lUsers->Items().Get(i));
    return out;
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
  TUser *Work = nullptr, *Home = nullptr;
  TDataContainer Data;
};

TEST_F(GlbBackupTest, TheAccountsValueTicksAllAccountsOrTheNamedOnesAndTheCommonFolders) {
  // An empty line in the accounts value stands for the common folders: "Work\r\nHome\r\n\r\n"
  // ticks them too, and they are written first because their row comes before Work. An unknown
  // name such as Nobody ticks nothing and is gone from the written value.
  struct TCase {
    const char16_t *Accounts;
    std::vector<std::u16string> Ticked;
    const char16_t *Written;  // in the list's order
  } cases[] = {
      {u"all", {GetLngString(6560)}, u"all"},
      {u"Work\r\nHome\r\n\r\n", {GetLngString(2494), u"Work", u"Home"}, u"\r\nWork\r\nHome\r\n"},
      {u"Nobody\r\nHome\r\n", {u"Home"}, u"Home\r\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Accounts));
    Data.SetWStr(kBckAccounts, c.Accounts);
    TGlbBackup d(nullptr);
    d.SetData(Data);
    EXPECT_EQ(TickedUsers(d), c.Ticked);
    // With a new container the value can only come from GetData, not from the input.
    TDataContainer out;
    d.GetData(out);
    EXPECT_EQ(out.GetWStr(kBckAccounts), c.Written);
  }
}

TEST_F(GlbBackupTest, FoldersWithMessagesShowsTheFoldersTabWhoseTreeIsRefilledOnlyAfterAnAccountChanged) {
  Data.SetWStr(kBckAccounts, u"Work\r\n");
  TGlbBackup d(nullptr);
  d.SetData(Data);
  EXPECT_TRUE(d.FoldersTabShown());
  d.cbBackMsg->setChecked(false);
  EXPECT_FALSE(d.FoldersTabShown());
  d.cbBackMsg->setChecked(true);
  EXPECT_TRUE(d.FoldersTabShown());
  d.Book->setCurrentWidget(d.tsFolders);
  // One fill covers loading, hiding and showing the tab, and opening it. Coming back with the same
  // accounts adds none.
  EXPECT_EQ(d.FolderFills(), 1);
  d.Book->setCurrentWidget(d.tsGeneral);
  d.Book->setCurrentWidget(d.tsFolders);
  EXPECT_EQ(d.FolderFills(), 1);
  d.Book->setCurrentWidget(d.tsGeneral);
  // A changed tick makes the tree out of date, so the next visit to the page brings the second
  // fill.
  d.lUsers->SetItemCheck(3, true);  // Home
  d.Book->setCurrentWidget(d.tsFolders);
  EXPECT_EQ(d.FolderFills(), 2);
}

TEST_F(GlbBackupTest, TheUpdateMethodTakesTheBackupFileFromTheArchivesSeries) {
  TGlbBackup d(nullptr);
  d.SetData(Data);
  EXPECT_TRUE(d.eBackFile->isEnabled());
  EXPECT_FALSE(d.eBackOld->isEnabled());
  d.rbBackUpdate->setChecked(true);
  EXPECT_FALSE(d.eBackFile->isEnabled());
  EXPECT_TRUE(d.eBackOld->isEnabled());
  // The stub gives a name only when asked with Update set, so a wrong flag from the button would
  // fail the next check.
  d.ChooseFile = [](bool Update, const std::u16string &) { return Update ? u"/backups/base.plk" : u""; };
  d.bBrowseBackOld->click();
  EXPECT_EQ(d.eBackOld->text().toStdU16String(), u"/backups/base.plk");
  // Choosing the archive also sets the name of the new file, although that field is disabled for
  // typing in this mode.
  EXPECT_EQ(d.eBackFile->text().toStdU16String(), NextNumberedBackupName(u"/backups/base.plk"));
  TDataContainer out;
  d.GetData(out);
  EXPECT_TRUE(out.GetBool(kBckIncremental));
}

TEST_F(GlbBackupTest, GetDataWritesTheTickedFoldersAlsoWithAllFolders) {
  Data.SetWStr(kBckAccounts, u"Work\r\n");
  TGlbBackup d(nullptr);
  d.SetData(Data);
  d.FillFolders();
  TDataContainer out;
  d.GetData(out);
  EXPECT_FALSE(out.GetBool(kBckSpecFoldersOnly));
  TFolderIDList list;
  list.SetText(out.GetWStr(kBckSpecFolders));
  // Position 0 or higher will do, since other ticked folders may be listed as well.
  EXPECT_GE(list.IndexOf(Work->Inbox), 0);
  // The same folders come back ticked, and only they.
  TDataContainer only;
  // Starting from the first result keeps the accounts; only the folder list and its mode are
  // replaced.
  only.Assign(&out);
  TFolderIDList inbox;
  inbox.AddFolder(Work->Inbox);
  only.SetWStr(kBckSpecFolders, inbox.Text());
  only.SetBool(kBckSpecFoldersOnly, true);
  TGlbBackup again(nullptr);
  again.SetData(only);
  EXPECT_TRUE(again.rbBckSpecFolders->isChecked());
  TDataContainer back;
  again.GetData(back);
  EXPECT_EQ(back.GetWStr(kBckSpecFolders), inbox.Text());
}

TEST_F(GlbBackupTest, OkRefusesAMissingOrUnconfirmedPasswordAndAMissingFileOnTheirPages) {
  // Message 0 marks the case that must pass. A file name of one blank counts as missing. In update
  // mode the archive to update is the required one: "a.plk" alone is refused, while "old.plk" with
  // an empty File text passes.
  struct TCase {
    bool Password;
    const char *Psw, *Cfm;
    bool Update;
    const char *File, *Old;
    int Message;
    const char *Page;
  } cases[] = {
      {true, "", "", false, "a.plk", "", 2752, "tsMore"},
      {true, "one", "two", false, "a.plk", "", 225, "tsMore"},
      {false, "", "", false, " ", "", 1196, "tsGeneral"},
      {false, "", "", true, "a.plk", "", 1196, "tsGeneral"},
      {true, "pw", "pw", true, "", "old.plk", 0, nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Message);
    Boxes->Texts.clear();
    TGlbBackup d(nullptr);
    d.SetData(Data);
    d.cbPassword->setChecked(c.Password);
    d.ePsw->setText(c.Psw);
    d.ePswCfm->setText(c.Cfm);
    (c.Update ? d.rbBackUpdate : d.rbBackNormal)->setChecked(true);
    d.eBackFile->setText(c.File);
    d.eBackOld->setText(c.Old);
    // Because the dialog starts from the Folders page, the expected page can only be current if
    // OKClick switched to it.
    d.Book->setCurrentWidget(d.tsFolders);
    d.OKClick();
    if (c.Message) {
      EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(c.Message)});
      EXPECT_EQ(d.Book->currentWidget()->objectName(), c.Page);
      EXPECT_NE(d.result(), QDialog::Accepted);
    } else {
      EXPECT_TRUE(Boxes->Texts.empty());
      EXPECT_EQ(d.result(), QDialog::Accepted);
    }
  }
}

}  // namespace

namespace {

TEST_F(GlbBackupTest, AChosenFolderSetTicksItsFoldersAndIsWrittenWithATrailingBlank) {
  // The set is stored before the dialog exists, so that its folder set box can list it.
  TCentreFolderSets sets([](bool AutoCreate) { return GetConfigDB()->FolderSets(AutoCreate); });
  sets.Load();
  TFolderIDList inbox;
  inbox.AddFolder(Home->Inbox);
  sets.Add(u"Mine", inbox.Text(), false);
  Data.SetWStr(kBckAccounts, u"all");
  TGlbBackup d(nullptr);
  d.SetData(Data);
  d.rbBckSpecFolders->setChecked(true);
  d.FillFolders();
  ASSERT_EQ(d.cbFldSet->count(), 1);
  d.cbFldSet->setCurrentIndex(0);
  // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
  // sends it itself.
  emit d.cbFldSet->activated(0);
  TDataContainer out;
  d.GetData(out);
  EXPECT_EQ(out.GetWStr(kBckFolderSet), u"Mine ");
  // The list must equal the set exactly, so no folder outside it may stay ticked, although "all"
  // brings in the folders of Work too.
  EXPECT_EQ(out.GetWStr(kBckSpecFolders), inbox.Text());
  EXPECT_TRUE(out.GetBool(kBckSpecFoldersOnly));
}

}  // namespace
