// The address history's removal dialog and do-not-track list editor over a
// history and a list file in a test folder.

#include "addrbook/ui/addr_history_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

#include "addrbook/mail_history.h"
#include "addrbook/ui/book_test_support.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/ansi_strings.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test its own folder, a history with three plain entries and one parked one, and a
// presenter that records message boxes instead of showing them.
class AddrHistoryDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::u16string dir = Utf8ToUtf16(fTemp.Path() + "/");
    // The folder is set before the history is recreated, so the history and its list file are
    // those of the test folder.
    WorkplaceSectionHooks().WorkingDirectory = [dir] { return dir; };
    DecideWorkDir({u"--workdir=" + dir});
    RecreateMailHistory();
    SetMessageBoxPresenter(fBoxes);
    for (const char16_t *m : {u"ann@example.org", u"ann.lee@example.org", u"bob@example.org"}) Add(m);
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    TMailHistoryItem *parked = GetMailHistory()->FindItem(u"pat@example.org", true);
    parked->SetParked(true);
    GetMailHistory()->UpdateItem(parked);
  }
  // The history is finalised while the working directory hook is still in place. The hook and the
  // presenter are global, so they are cleared for the tests that follow.
  void TearDown() override {
    FinalizeMailHistory();
    SetMessageBoxPresenter(nullptr);
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
  }
  void Add(const std::u16string &Mail) {
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    GetMailHistory()->FindItem(Mail, true);
  }
  std::vector<std::u16string> Entries() {
    std::vector<std::u16string> out;
    for (TMailHistoryItem *E : GetMailHistory()->GetAddrList()) out.push_back(E->EMail());
    // Sorting makes the result independent of the history's order. The dot sorts before the at
    // sign, so ann.lee@ stands ahead of ann@ in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::u16string ListFile() { return GetMailHistory()->DontTrackFileName(); }
  // A missing list file and an empty one both give no lines, so a case that adds no pattern can
  // expect an empty list.
  std::vector<std::u16string> ListLines() {
    std::vector<std::u16string> out;
    TStringList l;
    if (std::filesystem::exists(Utf16ToUtf8(ListFile())) && LoadStringsFromStoreFile(ListFile(), l))
      for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
    return out;
  }

  // fStore is built from fTemp's path, so fTemp must be declared first; it is then also destroyed
  // after fStore.
  TTempDir fTemp{"addr-history-dialogs"};
  TBookTestStore fStore{fTemp.Path()};
  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
};

TEST_F(AddrHistoryDialogsTest, RemovalAppliesTheChosenRemovalAndPattern) {
  struct TCase {
    const char *Name;
    std::u16string Text;
    int Mode;
    bool AddToList, Exact, Matches;
    std::vector<std::u16string> Left, Lines;
  };
  const std::vector<std::u16string> all{u"ann.lee@example.org", u"ann@example.org", u"bob@example.org",
                                        u"pat@example.org"};
  const TCase cases[] = {
      {"only the pattern", u"ann@example.org", 0, true, false, false, all, {u"ann@example.org"}},
      {"the exact entry", u"ANN@example.org", 0, false, true, false,
       {u"ann.lee@example.org", u"bob@example.org", u"pat@example.org"}, {}},
      {"every match but the parked", u"example.org", 1, true, false, true, {u"pat@example.org"}, {u"*example.org"}},
      {"a star in an exact pattern is doubled", u"*ann", 0, true, false, false, all, {u"**ann"}},
      {"start of an address", u"ann", 2, false, false, true, {u"bob@example.org", u"pat@example.org"}, {}},
  };
  for (const TCase &c : cases) {
    RecreateMailHistory();
    for (const char16_t *m : {u"ann@example.org", u"ann.lee@example.org", u"bob@example.org"}) Add(m);
    // Drops the list file an earlier row may have written, so the lines compared come from this
    // row. Removing a missing file is no error.
    std::filesystem::remove(Utf16ToUtf8(ListFile()));
    TAddrHistoryDeleter D;
    D.eText->setText(QString::fromStdU16String(c.Text));
    D.cbMaskType->setCurrentIndex(c.Mode);
    D.cbAddDontTrack->setChecked(c.AddToList);
    D.cbRemoveExact->setChecked(c.Exact);
    D.cbRemoveMatches->setChecked(c.Matches);
    D.Apply();
    EXPECT_EQ(Entries(), c.Left) << c.Name;
    EXPECT_EQ(ListLines(), c.Lines) << c.Name;
  }
  // Apply turns history errors into message boxes, so an empty record means that no row raised
  // one.
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(AddrHistoryDialogsTest, TheTwoRemovalsExcludeEachOtherAndMayBothBeOff) {
  TAddrHistoryDeleter D;
  EXPECT_TRUE(D.cbRemoveExact->isChecked());
  EXPECT_EQ(D.RemoveMode(), 0);
  D.cbRemoveMatches->setChecked(true);
  EXPECT_FALSE(D.cbRemoveExact->isChecked());
  EXPECT_EQ(D.RemoveMode(), -1);
  D.cbRemoveExact->setChecked(true);
  EXPECT_FALSE(D.cbRemoveMatches->isChecked());
  // Clearing the checked box does not switch the other one on, which leaves the third state, 100.
  D.cbRemoveExact->setChecked(false);
  EXPECT_EQ(D.RemoveMode(), 100);
}

// The rows run in order on one list file that is not reset: the third saves a second line, and the
// fourth starts from those two and ends with three.
TEST_F(AddrHistoryDialogsTest, TheEditorAsksBeforeItDropsChangesAndSavesOnOK) {
  {
    TStringList l;
    l.Add(u"spam@example.org");
    SaveStringsToStoreFile(ListFile(), l, 2);
    ReloadDontTrackList();
  }
  struct TCase {
    const char *Name;
    bool Change;
    const char *Button;
    std::vector<int> Answers;
    std::size_t Boxes;
    std::vector<std::u16string> Lines;
  };
  const TCase cases[] = {
      {"Cancel without changes", false, "bCancel", {}, 0, {u"spam@example.org"}},
      {"Cancel, changes abandoned", true, "bCancel", {IDOK}, 1, {u"spam@example.org"}},
      {"Cancel, changes kept", true, "bCancel", {IDCANCEL}, 1, {u"spam@example.org", u">news@"}},
      {"OK saves", true, "bOK", {}, 0, {u"spam@example.org", u">news@", u">news@"}},
  };
  for (const TCase &c : cases) {
    fBoxes->Texts.clear();
    // The answers are handed out to the boxes the click brings up; a row with none expects no
    // question.
    fBoxes->Answers = c.Answers;
    TDontTrackEditor E;
    E.AfterConstruction();
    E.show();
    EXPECT_EQ(E.eText->toPlainText().toStdU16String().substr(0, 16), u"spam@example.org") << c.Name;
    // Appending marks the document as modified, which is what makes the buttons save or ask.
    if (c.Change) E.eText->appendPlainText(QStringLiteral(">news@"));
    E.findChild<QPushButton *>(QLatin1String(c.Button))->click();
    EXPECT_FALSE(E.isVisible()) << c.Name;
    EXPECT_EQ(fBoxes->Texts.size(), c.Boxes) << c.Name;
    if (c.Boxes) {
      EXPECT_EQ(fBoxes->Texts[0], GetLngString(2809)) << c.Name;
    }
    EXPECT_EQ(ListLines(), c.Lines) << c.Name;
  }
  // The history reads the saved list.
  EXPECT_EQ(GetMailHistory()->DontTrackList().size(), 3u);
}

TEST_F(AddrHistoryDialogsTest, AListFileThatCannotBeWrittenIsSaidAndTheEditorStaysOpen) {
  // A directory takes the list file's place, so it cannot be opened for writing; the entry inside
  // keeps it from being removed as an empty one.
  std::filesystem::create_directories(Utf16ToUtf8(ListFile()) + "/in-the-way");
  TDontTrackEditor E;
  E.AfterConstruction();
  E.show();
  // Without this change OK would find the text unmodified and close with no attempt to write.
  E.eText->insertPlainText(QStringLiteral("spam@example.org"));
  E.bOK->click();
  // An ASSERT, since back() on an empty vector is undefined. Looking at the last box leaves room
  // for an earlier one from loading.
  ASSERT_FALSE(fBoxes->Texts.empty());
  EXPECT_EQ(fBoxes->Texts.back(), FormatW(GetLngString(1890), {ListFile()}));
  EXPECT_TRUE(E.isVisible());
}

}  // namespace
