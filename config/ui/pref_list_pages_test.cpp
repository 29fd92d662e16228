/*
 * Drives the preferences pages for message headers, submission forms and hot keys through their
 * real buttons and lists. The answers a user would give are queued in fServices and fBoxes, and
 * the pages take them when a button is clicked. Results are checked in the widgets while the
 * dialog is open and, after OK, in what was stored: the config file, read through a new database
 * object, or the fake hot key list. What one dialog stores is there for the next one opened in the
 * same test.
 */
#include "config/ui/pref_list_pages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QPushButton>
#include <QHeaderView>
#include <QTreeWidget>

#include <fstream>
#include <iterator>
#include <map>

#include "config/pref_list_pages.h"
#include "config/ui/pref_pages_test_support.h"
#include "foundation/params.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"

namespace {

using PrefListPagesTest = PrefPagesTest;

// Binary mode gives the bytes as they are on disk, without line-end translation. A file that
// cannot be opened gives an empty string, so a comparison of before and after also works where no
// file exists yet.
std::string FileBytes(const std::u16string &Name) {
  std::ifstream in(Utf16ToUtf8(Name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(PrefListPagesTest, RefusedHeaderNamesAreToldAndTheAcceptedOneIsStored) {
  fDb->EnsureDefaultRFCHeaders();
  ASSERT_GT(fDb->RFCHeaderCount(), 0);
  TRFCHeader *first = fDb->GetHeader(0);
  const std::string taken = first->Name();
  // One click on the add button uses up all four: the first three are refused and the question
  // comes again, the fourth is accepted. The second has a line break inside the name, the third
  // repeats a name already in the list.
  fServices.HeaderInputs = {{"X-Priority:", u"Priority"},
                            {"X-Note\r\nBcc: someone@example.org", u"Note"},
                            {taken, u"Twice"},
                            {"X-Ticket :", u"Ticket"}};
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsHeaders");
  auto *list = Find<QTreeWidget>(d, "lvHeaders");
  const int rows = list->topLevelItemCount();
  Find<QPushButton>(d, "bAddHeader")->click();
  // The colon typed at the end is cut before the check, so "X-Priority:" arrives as "X-Priority",
  // while a line break inside the name is passed on as typed.
  EXPECT_EQ(fServices.CheckedNames,
            (std::vector<std::string>{"X-Priority", "X-Note\r\nBcc: someone@example.org", taken}));
  ASSERT_EQ(fBoxes->Texts.size(), 3u);
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(1919));
  EXPECT_EQ(fBoxes->Texts[1], GetLngString(5070));
  EXPECT_EQ(fBoxes->Texts[2], FormatW(GetLngString(1841), {first->GetDisplayNameW()}));
  ASSERT_EQ(list->topLevelItemCount(), rows + 1);
  EXPECT_EQ(list->currentItem()->text(1), QStringLiteral("X-Ticket"));
  EXPECT_TRUE(Find<QPushButton>(d, "bDeleteHeader")->isEnabled());
  d.bOK->click();
  // A second database object reads the file anew, so the checks see what OK wrote and not what fDb
  // holds in memory.
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  ASSERT_NE(disk->FindRFCHeader("X-Ticket"), nullptr);
  EXPECT_EQ(disk->FindRFCHeader("X-Priority"), nullptr);
  EXPECT_EQ(fServices.HeaderChanges, 1);
}

TEST_F(PrefListPagesTest, HeaderAddedAndDeletedInOneOpeningWritesNothing) {
  fDb->EnsureDefaultRFCHeaders();
  const std::string before = FileBytes(fCdb);
  fServices.HeaderInputs = {{"X-Passing", u"Passing"}};
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsHeaders");
  auto *list = Find<QTreeWidget>(d, "lvHeaders");
  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_FALSE(Find<QPushButton>(d, "bDeleteHeader")->isEnabled());  // a built-in field
  EXPECT_FALSE(Find<QPushButton>(d, "bMoveUp")->isEnabled());
  Find<QPushButton>(d, "bAddHeader")->click();
  // The added line is the selected one, so this takes away X-Passing and not the built-in field
  // selected earlier.
  Find<QPushButton>(d, "bDeleteHeader")->click();
  d.bOK->click();
  EXPECT_TRUE(FileBytes(fCdb) == before);
  EXPECT_EQ(fServices.HeaderChanges, 0);
}

TEST_F(PrefListPagesTest, SubmissionFormsAddedAndDeletedLeaveOnlyWhatStays) {
  fServices.FormNames = {"Order form", "Passing form"};
  fBoxes->Answer = IDYES;
  const std::string before = FileBytes(fCdb);
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsCardfiles");
    Find<QPushButton>(d, "bAddCF")->click();
    auto *list = Find<QTreeWidget>(d, "lvSubmissionForms");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(4), QStringLiteral("RFC-1866"));
    list->setCurrentItem(list->topLevelItem(0));
    Find<QPushButton>(d, "bDeleteCF")->click();
    list->setCurrentItem(list->topLevelItem(0));
    Find<QPushButton>(d, "bDeleteCF")->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    d.bOK->click();
  }
  EXPECT_TRUE(FileBytes(fCdb) == before);  // nothing to write, nothing dangling

  fServices.FormNames = {"Order form"};
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsCardfiles");
    Find<QPushButton>(d, "bAddCF")->click();
    d.bOK->click();
  }
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  ASSERT_EQ(disk->CardFileCount(), 1);
  EXPECT_EQ(disk->GetCardFile(0)->Name(), "Order form");
}

TEST_F(PrefListPagesTest, SubmissionFormsSortByAColumnIgnoringCase) {
  // By character code "Beta form" would come before "alpha form", since capitals have lower codes.
  // The sorted order expected below therefore holds only when case is ignored.
  fServices.FormNames = {"Beta form", "alpha form", "Gamma form"};
  fBoxes->Answer = IDYES;
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsCardfiles");
    Find<QPushButton>(d, "bAddCF")->click();
    auto *list = Find<QTreeWidget>(d, "lvSubmissionForms");
    auto names = [&] {
      QStringList shown;
      for (int i = 0; i < list->topLevelItemCount(); ++i) shown << list->topLevelItem(i)->text(0);
      return shown;
    };
    // Unsorted until a header is clicked: the stored order.
    EXPECT_EQ(names(), (QStringList{"Beta form", "alpha form", "Gamma form"}));
    // Emitting the header's signal stands for a click. The first one sorts upwards, a second one
    // on the same column turns the order round.
    list->header()->sectionClicked(0);
    EXPECT_EQ(names(), (QStringList{"alpha form", "Beta form", "Gamma form"}));
    list->header()->sectionClicked(0);
    EXPECT_EQ(names(), (QStringList{"Gamma form", "Beta form", "alpha form"}));
    // Deleting a sorted line deletes its own form.
    list->setCurrentItem(list->topLevelItem(0));
    // The top line is now Gamma form, which was added last. A deletion by row number in the stored
    // order would take Beta form instead.
    Find<QPushButton>(d, "bDeleteCF")->click();
    EXPECT_EQ(names(), (QStringList{"Beta form", "alpha form"}));
    d.bOK->click();
  }
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  ASSERT_EQ(disk->CardFileCount(), 2);
  EXPECT_EQ(disk->GetCardFile(0)->Name(), "Beta form");
  EXPECT_EQ(disk->GetCardFile(1)->Name(), "alpha form");
}

TEST_F(PrefListPagesTest, FormsAreCreatedAndEditedOnlyWhenStartedForIt) {
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsCardfiles");
    for (const char *gone : {"bCreateCF", "bEditCF", "bListsForCF"})
      EXPECT_EQ(d.findChild<QPushButton *>(QString::fromLatin1(gone)), nullptr) << gone;
  }
  // The switch is set before the next dialogs are built and taken back after they are closed, as
  // the parameters do not belong to a dialog.
  SetCommandLineParams({u"pellam", u"/edit_submission_forms"});
  fServices.FormNames = {"Stored form"};
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsCardfiles");
    Find<QPushButton>(d, "bAddCF")->click();
    d.bOK->click();
  }
  {
    TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
    d.show();
    ShowPage(d, "tsCardfiles");
    auto *list = Find<QTreeWidget>(d, "lvSubmissionForms");
    auto *editButton = Find<QPushButton>(d, "bEditCF");
    EXPECT_FALSE(editButton->isEnabled());
    // Create: cancelled adds nothing; OK adds the new form, selected.
    Find<QPushButton>(d, "bCreateCF")->click();
    // With no name queued in FormEdits the fake editor counts as cancelled, so just the stored
    // form is listed.
    EXPECT_EQ(list->topLevelItemCount(), 1);
    fServices.FormEdits = {"New form"};
    Find<QPushButton>(d, "bCreateCF")->click();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("New form"));
    // Edit the stored one (not read-only) under a new name.
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(editButton->isEnabled());
    fServices.FormEdits = {"Renamed form"};
    editButton->click();
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Renamed form"));
    EXPECT_EQ(fServices.FormEditorReadOnly, (std::vector<bool>{false, false, false}));
    Find<QPushButton>(d, "bListsForCF")->click();
    EXPECT_EQ(fServices.FormListsShown, 1);
    d.bOK->click();
  }
  SetCommandLineParams({u"pellam"});
  std::unique_ptr<TConfigDB> disk = CreateConfigDB(fCdb);
  ASSERT_EQ(disk->CardFileCount(), 2);
  std::vector<std::string> names = {disk->GetCardFile(0)->Name(), disk->GetCardFile(1)->Name()};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"New form", "Renamed form"}));
}

// Hot key list held in memory. A position picks a record from Items, and the record's id picks the
// key from Keys; the two numbers differ, position 0 being id 7. A key of 0 means that none is set.
class TFakeHotKeys : public THotKeyList {
public:
  int Count() override { return static_cast<int>(Items.size()); }
  THotKeyRecord GetItem(int Position) override { return Items[static_cast<std::size_t>(Position)]; }
  std::uint32_t GetHKey(std::uint32_t Id) override { return Keys[Id]; }
  void SetHKey(std::uint32_t Id, std::uint32_t Key) override { Keys[Id] = Key; }
  std::vector<THotKeyRecord> Items{{7, u"Check mail"}, {9, u"New message"}};
  std::map<std::uint32_t, std::uint32_t> Keys{{7, 0x4D43}, {9, 0}};
};

TEST_F(PrefListPagesTest, ReenteringAHotKeysOwnKeyIsRefused) {
  // Declared before the dialog and so destroyed after it; the dialog reaches it through the
  // pointer in fNeighbours.
  TFakeHotKeys keys;
  fNeighbours.HotKeys = &keys;
  // The first value is the key entry 7 already has, and it is refused; the prompt then takes the
  // second, which becomes the pending key.
  fServices.KeyInputs = {0x4D43, 0x4E43};
  TGlobalPrefDlg d(nullptr, 0, {}, fNeighbours);
  d.show();
  ShowPage(d, "tsHotkeys");
  auto *list = Find<QTreeWidget>(d, "lHotKeys");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(1).toStdU16String(), GetLngString(434));
  list->setCurrentItem(list->topLevelItem(0));
  Find<QPushButton>(d, "bEditHotKey")->click();
  EXPECT_EQ(fServices.RefusedKeys, std::vector<std::uint32_t>{0x4D43});
  list->setCurrentItem(list->topLevelItem(1));
  // Here 0x4E43 is refused because of the pending change to the first entry, though the key list
  // itself still has 0x4D43 for it. The 0 that follows leaves entry 9 without a key.
  fServices.KeyInputs = {0x4E43, 0};
  fServices.RefusedKeys.clear();
  Find<QPushButton>(d, "bEditHotKey")->click();  // held by the first entry now
  EXPECT_EQ(fServices.RefusedKeys, std::vector<std::uint32_t>{0x4E43});
  EXPECT_EQ(keys.Keys[7], 0x4D43u);  // nothing set before OK
  d.bOK->click();
  EXPECT_EQ(keys.Keys[7], 0x4E43u);
  EXPECT_EQ(keys.Keys[9], 0u);
}

}  // namespace
