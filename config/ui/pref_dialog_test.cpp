/*
 * Drives TGlobalPrefDlg through real widgets and checks which page opens, which pages remain
 * reachable, when page handlers load, and what OK writes. Most tests use PrefDialogTest, whose
 * neighbours point at stores that only count calls, so nothing reaches the disk. The last test
 * runs real stores over files in a work folder and compares their raw contents before and after a
 * refused OK. Message boxes go to a recording presenter in both fixtures' tests, so a refusal can
 * be read back as text and never waits for a user.
 */
#include "config/ui/pref_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "config/config_db.h"
#include "config/settings_test_support.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/dialog_utils.h"

namespace {

// Keeps the text of each box and answers IDOK at once. Without such a presenter a validation
// message could open a modal box and stall the test run.
class TRecordBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

// Stores that write nothing; they count what was asked.
class TCountingStores : public TPrefStores {
public:
  void StoreGlobalSettings() override { ++Stored; }
  void CompressConfigStore() override { ++Compressed; }
  int Stored = 0, Compressed = 0;
};

// The iterator walks the tree depth first, children included whether or not their parent is
// expanded, and dereferences to null at the end. The resulting order is the page order that the
// tests compare with tab indexes.
QStringList NodeTexts(QTreeWidget *tree) {
  QStringList out;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) out << (*it)->text(0);
  return out;
}

QString CurrentPage(const TGlobalPrefDlg &d) { return d.Book->currentWidget()->objectName(); }

class PrefDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    fBoxes = std::make_shared<TRecordBoxes>();
    SetMessageBoxPresenter(fBoxes);
    // The neighbours hold a plain pointer to the fixture's stores, so the dialogs, which are
    // locals of the test bodies, are gone before the stores are.
    fNeighbours.Stores = &fStores;
    // PreferenceIndex lives in global settings, and a dialog closed with OK may have changed it.
    // Resetting it here and in TearDown keeps one test's last page from deciding where the next
    // test starts.
    EditorSettings().PreferenceIndex = 0;
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    EditorSettings().PreferenceIndex = 0;
  }
  std::shared_ptr<TRecordBoxes> fBoxes;
  TCountingStores fStores;
  TPrefNeighbours fNeighbours;
};

// Covers codes that name a page (8, 25, 2), codes that end on the first page (24, 11, 23, 99), and
// codes whose page is taken away by a restriction: 8 opens tsXLAT freely, but falls back to
// tsGeneral under {30, 70}.
TEST_F(PrefDialogTest, StartCodesChooseThePageOrTheFirstOne) {
  struct TCase {
    int Code;
    std::set<int> Restrictions;
    const char *Page;
  } cases[] = {
      {24, {}, "tsGeneral"},        {11, {}, "tsGeneral"},   {23, {}, "tsGeneral"},
      {99, {}, "tsGeneral"},        {8, {}, "tsXLAT"},        {25, {}, "tsInboxAnalyzer"},
      {8, {30, 70}, "tsGeneral"},   {20, {30}, "tsGeneral"}, {2, {30, 68}, "tsEditor"},
  };
  for (const auto &c : cases) {
    TGlobalPrefDlg d(nullptr, c.Code, c.Restrictions, fNeighbours);
    d.show();
    EXPECT_EQ(CurrentPage(d), QString::fromLatin1(c.Page)) << c.Code;
    // The tree selection and the hidden tab control are separate widgets, so the page being right
    // does not prove that the tree highlights the same one.
    EXPECT_EQ(TTreePageLink::IndexOfNode(d.tvTree, d.tvTree->currentItem()), d.Book->currentIndex()) << c.Code;
  }
}

TEST_F(PrefDialogTest, TreeShowsPageCaptionsWithoutTheRemovedPages) {
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  const QStringList nodes = NodeTexts(d.tvTree);
  EXPECT_FALSE(nodes.contains(QStringLiteral("Applications")));
  EXPECT_FALSE(nodes.contains(QStringLiteral("Updates")));
  EXPECT_FALSE(nodes.contains(QStringLiteral("Active Correspondents")));
  EXPECT_EQ(nodes.last(), QStringLiteral("Inbox Analyzer"));
  // HiPage is the index of the last reachable page, not a count, hence the minus one: with 20
  // nodes it would be 19.
  EXPECT_EQ(d.HiPage, nodes.size() - 1);
  EXPECT_EQ(d.Book->count(), 31);  // removed pages stay behind HiPage
}

// Checks both halves of the filter: pages that must survive restrictions 30 and 68 together, and
// pages that must go. The closing loop then proves that removal left no gap between node numbers
// and tab numbers up to HiPage.
TEST_F(PrefDialogTest, RestrictionSixtyEightWithoutSixtyNineKeepsTheViewerPages) {
  TGlobalPrefDlg d(nullptr, 0, {30, 68}, fNeighbours);
  d.show();
  const QStringList nodes = NodeTexts(d.tvTree);
  for (const char *kept : {"Viewer/Editor", "Editor preferences", "Viewer/Editor Profiles", "Profile Layout",
                           "HTML Viewer", "Source Viewer", "General", "Character Sets (XLAT)"})
    EXPECT_TRUE(nodes.contains(QString::fromLatin1(kept))) << kept;
  for (const char *gone : {"Message List", "Date/Time Format", "Message Tags", "Message Headers", "Header Layout",
                           "System", "Plug-Ins", "Anti-Virus", "Submission Forms"})
    EXPECT_FALSE(nodes.contains(QString::fromLatin1(gone))) << gone;
  // Node n still stands for page n.
  for (int i = 0; i <= d.HiPage; ++i)
    EXPECT_EQ(TTreePageLink::NodeAt(d.tvTree, i)->text(0), d.Book->tabText(i));
}

TEST_F(PrefDialogTest, CtrlTabWrapsAtTheLastReachablePage) {
  TGlobalPrefDlg d(nullptr, 0, {30}, fNeighbours);
  d.show();
  auto press = [&](bool back) {
    // Qt reports Tab with Shift held as Key_Backtab, so the backward case needs a different key
    // code as well as the extra modifier.
    QKeyEvent key(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
                  back ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    QApplication::sendEvent(&d, &key);
  };
  // Starting on page 0, going back must land on HiPage rather than on the last tab of the Book,
  // since the tabs behind HiPage are removed pages. Going forward from there must return to 0.
  press(true);
  EXPECT_EQ(d.Book->currentIndex(), d.HiPage);
  EXPECT_EQ(TTreePageLink::IndexOfNode(d.tvTree, d.tvTree->currentItem()), d.HiPage);
  press(false);
  EXPECT_EQ(d.Book->currentIndex(), 0);
  press(false);
  EXPECT_EQ(d.Book->currentIndex(), 1);
  // From the tree as well.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
  // Sent to the tree instead of the dialog, because a focused tree could use the key itself. The
  // page must still move from 1 to 2.
  QApplication::sendEvent(d.tvTree, &key);
  EXPECT_EQ(d.Book->currentIndex(), 2);
}

// A page whose list is loaded when shown and written back on OK.
class TListPage : public TPrefPageHandler {
public:
  // The handler keeps a reference, so the vector must outlive the dialog that owns the handler.
  // The test declares its vectors before the dialog for that reason.
  explicit TListPage(std::vector<std::string> &Stored) : fStored(Stored) {}
  void Load(TGlobalPrefDlg &) override {
    ++Loads;
    fWorking = fStored;
    // Emptying the working copy makes a write-back visible: if Store runs after Load, the stored
    // vector ends up empty, while a page whose handler was left alone keeps its entries.
    fWorking.clear();  // what the page shows differs from the store
  }
  void Store(TGlobalPrefDlg &) override { fStored = fWorking; }
  int Loads = 0;

private:
  std::vector<std::string> &fStored;
  std::vector<std::string> fWorking;
};

// Visits tsXLAT and tsTags twice each and never opens tsHotkeys. FirstShow must load once and
// EveryShow twice, and after OK the two visited lists are empty while the hotkey list still holds
// its one entry.
TEST_F(PrefDialogTest, PagesNeverShownKeepTheirStoredLists) {
  std::vector<std::string> charsets = {"x-one", "x-two"}, hotkeys = {"Ctrl+Alt+M"}, tags = {"red"};
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  auto xlat = std::make_unique<TListPage>(charsets);
  // The raw pointer is taken before the unique_ptr is moved into the dialog. It stays usable for
  // counting loads as long as the dialog owns the handler.
  auto *xlatPage = xlat.get();
  auto tagsHandler = std::make_unique<TListPage>(tags);
  auto *tagsPage = tagsHandler.get();
  d.SetPageHandler(QStringLiteral("tsXLAT"), TPrefLoadTime::FirstShow, std::move(xlat));
  d.SetPageHandler(QStringLiteral("tsHotkeys"), TPrefLoadTime::FirstShow, std::make_unique<TListPage>(hotkeys));
  d.SetPageHandler(QStringLiteral("tsTags"), TPrefLoadTime::EveryShow, std::move(tagsHandler));
  d.show();
  d.tvTree->setCurrentItem(TTreePageLink::NodeAt(d.tvTree, d.Book->indexOf(d.Page(QStringLiteral("tsXLAT")))));
  // Leaving for page 0 is what makes the next selection a second show; selecting the current node
  // again would not change the page.
  d.tvTree->setCurrentItem(TTreePageLink::NodeAt(d.tvTree, 0));
  d.tvTree->setCurrentItem(TTreePageLink::NodeAt(d.tvTree, d.Book->indexOf(d.Page(QStringLiteral("tsXLAT")))));
  EXPECT_EQ(xlatPage->Loads, 1);
  d.tvTree->setCurrentItem(TTreePageLink::NodeAt(d.tvTree, d.Book->indexOf(d.Page(QStringLiteral("tsTags")))));
  d.tvTree->setCurrentItem(TTreePageLink::NodeAt(d.tvTree, 0));
  d.tvTree->setCurrentItem(TTreePageLink::NodeAt(d.tvTree, d.Book->indexOf(d.Page(QStringLiteral("tsTags")))));
  EXPECT_EQ(tagsPage->Loads, 2);
  d.bOK->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(charsets.empty());
  EXPECT_TRUE(tags.empty());
  EXPECT_EQ(hotkeys, std::vector<std::string>{"Ctrl+Alt+M"});
  EXPECT_EQ(fStores.Stored, 1);
  EXPECT_EQ(fStores.Compressed, 1);
}

class TFakeEditorStyles : public TEditorStyleControls {
public:
  void ResetToGenericStyles() override { ++Resets; }
  int Resets = 0;
};

// The first dialog is accepted without any edit and must not reset the styles. It sits in its own
// block so that it is destroyed before the second one, where ViewSetChange is set by hand, is
// created.
TEST_F(PrefDialogTest, EditedViewerSettingsRestyleTheLiveEditorsOnOk) {
  TFakeEditorStyles styles;
  fNeighbours.EditorStyles = &styles;
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    d.bOK->click();
    EXPECT_EQ(styles.Resets, 0);
  }
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  d.ViewSetChange = true;
  d.bOK->click();
  EXPECT_EQ(styles.Resets, 1);
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

// The real stores over a test folder: global.ini and CONFIG.CDB.
class TFolderStores : public TPrefStores {
public:
  TFolderStores(std::u16string Ini, TConfigDB *Db) : fIni(std::move(Ini)), fDb(Db) {}
  void StoreGlobalSettings() override { StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, fIni); }
  void CompressConfigStore() override { fDb->Compress(); }

private:
  std::u16string fIni;
  TConfigDB *fDb;
};

// Stands in for an account and counts writes, so the test can tell a template that was never set
// from one that was set to the same text.
class TFakeAccount : public TPrefAccountValues {
public:
  std::u16string VFolderTemplate() override { return Template; }
  void SetVFolderTemplate(const std::u16string &T) override {
    Template = T;
    ++Sets;
  }
  std::u16string Template = u"%Name (virtual)";
  int Sets = 0;
};

class PrefDialogStoreTest : public SettingsSectionsTest {};

TEST_F(PrefDialogStoreTest, AnInvalidTemplateIsRefusedAndNothingIsStored) {
  auto boxes = std::make_shared<TRecordBoxes>();
  SetMessageBoxPresenter(boxes);
  const std::u16string ini = WorkDir() + u"global.ini";
  const std::u16string cdb = WorkDir() + u"CONFIG.CDB";
  StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, ini);
  auto db = CreateConfigDB(cdb);
  db->EnsureMiscOptions();
  // The raw contents are taken after both files have been filled once. The checks that they are
  // not empty matter, because comparing two empty strings later would prove nothing.
  const std::string iniBefore = Raw(ini), cdbBefore = Raw(cdb);
  ASSERT_FALSE(iniBefore.empty());
  ASSERT_FALSE(cdbBefore.empty());

  TFolderStores stores(ini, db.get());
  TFakeAccount account;
  TPrefNeighbours n;
  n.Stores = &stores;
  n.Account = &account;
  // The three refused values are an empty text, a macro cut short by one letter, and the word
  // without its percent sign.
  for (const QString &bad : {QString(), QStringLiteral("%Nam"), QStringLiteral("Name")}) {
    boxes->Texts.clear();
    // Opening on code 8 (tsXLAT) lets the later check on tsGeneral show that the refusal moved the
    // user to the page with the faulty field.
    TGlobalPrefDlg d(nullptr, 8, {}, n);
    d.show();
    d.edVFolderTempl->setText(bad);
    d.bOK->click();
    // Lets queued events run first, so that a delayed close would already have hidden the dialog
    // when isVisible is checked.
    QApplication::processEvents();
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(CurrentPage(d), QStringLiteral("tsGeneral"));
    std::string shown;
    for (const auto &t : boxes->Texts) shown += QString::fromStdU16String(t).toStdString() + "\n";
    ASSERT_EQ(boxes->Texts.size(), 1u) << shown;
    EXPECT_EQ(boxes->Texts[0], GetLngString(2297) + u"\r\n\r\n" + u"Virtual folder name template must contain %Name");
    EXPECT_EQ(Raw(ini), iniBefore);
    EXPECT_EQ(Raw(cdb), cdbBefore);
    EXPECT_EQ(account.Sets, 0);
  }

  // Any case of the macro passes; the template and the chosen page are stored.
  TGlobalPrefDlg d(nullptr, 8, {}, n);
  d.show();
  d.edVFolderTempl->setText(QStringLiteral("%NAME only"));
  d.bOK->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(account.Template, u"%NAME only");
  EXPECT_EQ(account.Sets, 1);
  EXPECT_NE(Raw(ini), iniBefore);
  // The ini holds the page index plus one. The tsXLAT page was open when OK was clicked, so a tab
  // index of 4, for example, would be written as 5.
  EXPECT_NE(Raw(ini).find("Preference Index=" + std::to_string(d.Book->indexOf(d.Page("tsXLAT")) + 1)),
            std::string::npos);
  SetMessageBoxPresenter(nullptr);
}

}  // namespace
