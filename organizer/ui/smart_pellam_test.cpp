/*
 * Drives the notes pad window through its own commands, editor and files in a temporary folder,
 * then compares the tabs, the caret, the pad files and the settings file. The base fixture points
 * the program's global hooks (message boxes, file dialog, working directory, configuration
 * database) at the test's own before a window exists and resets them afterwards. A test usually
 * writes its pad files, opens the window, gives the file dialog its answer with Choose() before
 * the command that asks for one, and runs commands by name. The helpers that read or select text
 * go through fPad, so they need Open() first. Two derived fixtures add viewer profiles and a real
 * spelling dictionary.
 */
#include "organizer/ui/smart_pellam.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTabBar>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>


#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "config/ini_files.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/shell_exec.h"
#include "foundation/ui/dialog_utils.h"
#include "msgformat/charset_table.h"
#include "organizer/file_times.h"
#include "organizer/ui/qr_display_form.h"
#include "organizer/ui/task_planner_page.h"
#include "search/ui/search_frame.h"
#include "texteditor/editor_control.h"
#include "texteditor/editor_options.h"
#include "texteditor/spell/real_dictionary_test_support.h"
#include "texteditor/ui/dizezad_widget.h"
#include "texteditor/ui/spell_dialogs.h"
#include "tests/support/message_pump.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"
#include "viewer/print/msg_printer.h"
#include "widgets/status_bar.h"
#include "widgets/ui/vista_status_bar.h"

namespace {

// Widens byte by byte, so it is meant for ASCII text such as the test's paths; N converts properly
// to UTF-8 for narrow file names and failure messages.
std::u16string W(const std::string &S) { return std::u16string(S.begin(), S.end()); }
std::string N(const std::u16string &S) { return QString::fromStdU16String(S).toStdString(); }

class SmartPellamTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The setting belongs to the whole process, so the value found here is kept for TearDown() to
    // put back.
    fWasEncrypted = IsStoreEncrypted();
    SetStoreEncrypted(false);
    // Takes the place of real message boxes, which would wait for a user: the texts shown are
    // recorded, and a test can queue the replies.
    fBoxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(fBoxes);
    // The slash matters because the database name is appended directly to this folder.
    const std::u16string work = W(fDir.Path()) + u"/";
    // The hook outlives this function, so it holds its own copy of the path.
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    // The configuration (the viewer profiles' lists) is the test's own.
    FreeConfigDB();
    SetConfigDBFileNameForTest(work + u"CONFIG.EDB");
    // The window's commands come from the built-in definitions, so the property manager, the
    // parser and the compiled definitions must be ready before Open(). TearDown() finalizes the
    // parser and the manager in the opposite order.
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
  }
  void TearDown() override {
    // The window goes first, while the definitions and hooks it uses still exist. Tests that
    // closed it themselves have set fPad to null, and deleting null does nothing.
    delete fPad;
    delete QrDisplayForm();
    // No event loop runs here, so widgets waiting on deleteLater() are destroyed by this call,
    // still ahead of the property manager.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetFileDialogHook(nullptr);
    FinalizeParserScope();
    FinalizePropertyManager();
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
    // Drops the database of this test's folder before the name is reset, so the next test does not
    // go on with it.
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    SetMessageBoxPresenter(nullptr);
    SetStoreEncrypted(fWasEncrypted);
  }
  // The window over the test's folder, shown at 5 March 2027 10:00.
  TSmartPellam &Open() {
    // Overwrites fPad without deleting anything, so a test that opens a second window must first
    // close the first one and clear the pointer.
    fPad = new TSmartPellam(nullptr, W(fDir.Path()));
    // Set before the window is shown, because showing it writes a time tag from this clock: the
    // day here gives "(20270305)" in the tag line.
    fPad->LocalNow = [] { return EncodeDateFT(2027, 3, 5) + EncodeTimeFT(10, 0, 0, 0); };
    fPad->AfterConstruction();
    fPad->show();
    return *fPad;
  }
  // The file dialogs answer with Path.
  void Choose(const std::string &Path) {
    // The hook stays in place and gives the same answer to later dialogs, until another Choose()
    // or TearDown() replaces it. It holds its own copy of Path.
    SetFileDialogHook([Path](QFileDialog &) {
      TFileDialogAnswer a;
      a.Files = {QString::fromStdString(Path)};
      return a;
    });
  }
  // An empty last line counts too: "first note" followed by a tag line and an empty line gives
  // three entries.
  std::vector<std::u16string> Lines() {
    TDizezAdW &e = fPad->Editor();
    std::vector<std::u16string> out;
    for (int i = 0; i < e.Driver().Lines().Count(); ++i) out.push_back(e.GetLine(i));
    return out;
  }
  void Select(int Line, int From, int To) {
    TMETextCaret &c = fPad->Editor().Caret();
    // The first move drops any old selection and sets the start, the second extends it up to but
    // not including To: Select(0, 0, 5) on "lorem ipsum" selects "lorem".
    c.MoveTo(Line, From, false, true, esmClearSelection);
    c.MoveTo(Line, To, false, true, esmSelect);
  }
  // Text in the pad, checked in American English as it is typed.
  void CheckAsTyped(const std::u16string &Text) {
    TDizezAdW &e = fPad->Editor();
    // The language comes before the switch, since automatic checking stays off while no language
    // can be checked.
    e.SetSpellLanguages(u"AM");
    e.SetText(Text);
    // The editor's settings may have turned checking on when the window opened, so the command
    // runs only when it is off.
    if (!e.AutoSpellcheck()) fPad->RunCommand(u"sbAutoSpell");
    ASSERT_TRUE(e.AutoSpellcheck());
  }
  std::u16string Settings(const char *Section, const char *Key) {
    // Opens the file anew for each call, so it sees what has been written to disk and not what the
    // window holds in memory. A key that does not exist reads as empty text.
    return TBigIniFile(SmartPadSettingsFile(W(fDir.Path())), true).ReadStringU(Section, Key, u"");
  }
  // Google Test makes a new fixture object for each test, so no pad or settings file carries over
  // from one test to the next.
  TTempDir fDir{"smartpad"};
  std::shared_ptr<TRecordingBoxes> fBoxes;
  // The window of the last Open(), deleted in TearDown(). It must be null once a closed window has
  // been left to delete itself, or it would be deleted twice.
  TSmartPellam *fPad = nullptr;
  bool fWasEncrypted = true;
};

TEST_F(SmartPellamTest, ShowingAppendsATimeTagWithoutMarkingThePadAndClosingWritesNoPad) {
  const std::string main = N(SmartPadMainFile(W(fDir.Path())));
  test_files::WriteFile(main, "first note");
  TSmartPellam &p = Open();
  const auto lines = Lines();
  // Fatal on failure, because the checks below index the first three lines.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"first note");
  EXPECT_TRUE(lines[1].ends_with(u"(20270305)========")) << N(lines[1]);
  EXPECT_EQ(lines[2], u"");
  // The tag is put in without setting the modified state; that is why closing leaves the file at
  // "first note".
  EXPECT_FALSE(p.Editor().Modified());
  EXPECT_EQ(p.Editor().Caret().LineIndex(), 2);
  p.close();
  fPad = nullptr;
  // Closing only queues the deletion. Running it here finishes the old window completely before
  // its files are read and the next window opens on them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(test_files::ReadFile(main), "first note");
  // A text typed is saved; a window closed at once after that writes nothing.
  Open().Editor().InsertText(u"typed");
  fPad->close();
  fPad = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const std::string typed = test_files::ReadFile(main);
  EXPECT_NE(typed, "first note");
  // Read after the second window is gone, so anything it stored while closing is part of the
  // reference the third window is held against.
  const std::string settings = test_files::ReadFile(N(SmartPadSettingsFile(W(fDir.Path()))));
  Open().close();
  fPad = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(test_files::ReadFile(N(SmartPadSettingsFile(W(fDir.Path())))), settings);
  EXPECT_EQ(test_files::ReadFile(main), typed);
}

TEST_F(SmartPellamTest, TheDatePickerShowsTodayAndGoesToTheTagsOfThePickedDay) {
  const std::string main = N(SmartPadMainFile(W(fDir.Path())));
  test_files::WriteFile(main,
                        ">======< 3/3/27 >====================(20270303)========\r\nthird\r\n"
                        ">======< 3/5/27 >====================(20270305)========\r\nfifth");
  TSmartPellam &p = Open();
  EXPECT_EQ(p.dtDate->date(), QDate(2027, 3, 5));
  p.dtDate->setDate(QDate(2027, 3, 4));
  EXPECT_EQ(p.Editor().Caret().LineIndex(), 2);
  p.dtDate->setDate(QDate(2027, 3, 1));
  EXPECT_EQ(p.Editor().Caret().LineIndex(), 0);
}

TEST_F(SmartPellamTest, TheSchedulerPageOpensOnAllTasksAndTheNotesPadGoesBackToThePad) {
  TSmartPellam &p = Open();
  // The header only declares TBook, so the book is found by its object name and used as a plain
  // QTabWidget.
  auto *book = p.findChild<QTabWidget *>(QStringLiteral("Book"));
  ASSERT_NE(book, nullptr);
  ASSERT_TRUE(p.SelectPage(true));
  EXPECT_EQ(book->currentWidget(), p.Planner);
  EXPECT_EQ(p.Planner->SelectedView(), &p.Planner->Root());
  EXPECT_EQ(p.Planner->pnTop->text(), QStringLiteral("All Scheduled Tasks"));
  ASSERT_TRUE(p.SelectPage(false));
  EXPECT_EQ(book->currentIndex(), 0);
}

TEST_F(SmartPellamTest, NewPadAddsATabAndSelectsAnOpenPadGivenInOtherLetterCase) {
  TSmartPellam &p = Open();
  EXPECT_FALSE(p.TextTabs->isVisible()) << "one pad shows no tabs";
  Choose(fDir / "Ideas.txt");
  p.RunCommand(u"NewPad");
  ASSERT_EQ(p.TextTabs->count(), 2);
  EXPECT_TRUE(p.TextTabs->isVisible());
  EXPECT_EQ(p.TextTabs->tabText(0), QString::fromStdU16String(GetLngString(1656)));
  EXPECT_EQ(p.TextTabs->tabText(1), QStringLiteral("Ideas"));
  EXPECT_EQ(p.ActiveTab(), 1);
  // The stored count leaves out the main pad: two tabs are stored as 1.
  EXPECT_EQ(Settings("Pads", "Count"), u"1");
  // Steps from the last tab round to tab 0, so that the selection of tab 1 below can only come
  // from the repeated path.
  p.RunCommand(u"mNextPad");
  EXPECT_EQ(p.ActiveTab(), 0);
  Choose(fDir / "IDEAS.TXT");
  p.RunCommand(u"NewPad");
  EXPECT_EQ(p.TextTabs->count(), 2);
  EXPECT_EQ(p.ActiveTab(), 1);
}

TEST_F(SmartPellamTest, PadCommandsWrapAroundAndCloseLeavesTheMainPad) {
  TSmartPellam &p = Open();
  // Gives three tabs: 0 the main pad, 1 "a", 2 "b".
  for (const char *name : {"a.txt", "b.txt"}) {
    Choose(fDir / name);
    p.RunCommand(u"NewPad");
  }
  ASSERT_EQ(p.TextTabs->count(), 3);
  struct {
    const char16_t *Command;
    int From, To;
  } cases[] = {
      {u"PreviousPad", 0, 2},
      {u"mNextPad", 2, 0},
      {u"mNextPad", 1, 2},
      {u"ClosePad", 0, 0},  // the main pad stays
  };
  for (const auto &c : cases) {
    // Puts the window on the tab the case starts from, so the cases do not depend on each other's
    // result.
    ASSERT_TRUE(p.TextTabsChange(c.From));
    p.RunCommand(c.Command);
    EXPECT_EQ(p.ActiveTab(), c.To) << N(c.Command) << " from " << c.From;
  }
  EXPECT_EQ(p.TextTabs->count(), 3);
  p.TextTabsChange(2);
  // Closing the last of three tabs selects its left neighbour, tab 1. With the main pad left out,
  // the stored count falls to 1.
  p.RunCommand(u"ClosePad");
  EXPECT_EQ(p.TextTabs->count(), 2);
  EXPECT_EQ(p.ActiveTab(), 1);
  EXPECT_EQ(Settings("Pads", "Count"), u"1");
}

TEST_F(SmartPellamTest, SaveAsOfTheMainPadMakesItTabOneBesideAnEmptyMainPad) {
  TSmartPellam &p = Open();
  p.Editor().InsertText(u"keep this");
  const std::string saved = fDir / "kept.txt";
  Choose(saved);
  p.RunCommand(u"Save");
  ASSERT_EQ(p.TextTabs->count(), 2);
  EXPECT_EQ(p.ActiveTab(), 1);
  EXPECT_EQ(p.TextTabs->tabText(1), QStringLiteral("kept"));
  // A second store reads the settings and the pad from disk, so the checks do not rest on what the
  // window remembers.
  TNotesPadStore stored(W(fDir.Path()));
  stored.LoadCfg();
  ASSERT_EQ(stored.Pads.size(), 2u);
  EXPECT_EQ(stored.Pads[1].second->FName, W(saved));
  // Searched for and not compared whole, since the saved text also holds the time tag line written
  // when the window was shown.
  EXPECT_NE(stored.ReadPad(1).find(u"keep this"), std::u16string::npos);
  ASSERT_TRUE(p.TextTabsChange(0));
  EXPECT_EQ(p.Editor().Text(), u"");
}

TEST_F(SmartPellamTest, ATabChangeThatCannotSaveIsRefusedAndTheCloseAsks) {
  // A pad whose folder is a file cannot be saved.
  test_files::WriteFile(fDir / "file", "x");
  TSmartPellam &p = Open();
  Choose(fDir / "file/pad.txt");
  // Opening the pad still succeeds, as nothing is written at this point; the trouble starts with
  // the first save of a modified text.
  p.RunCommand(u"NewPad");
  ASSERT_EQ(p.ActiveTab(), 1);
  p.Editor().InsertText(u"lost?");
  EXPECT_FALSE(p.TextTabsChange(0));
  EXPECT_EQ(p.ActiveTab(), 1);
  EXPECT_EQ(p.TextTabs->currentIndex(), 1);
  // The tab row has already moved to 0 when the window hears of it, so a refusal must also move
  // the row back to 1.
  p.TextTabs->setCurrentIndex(0);  // as a click on the tab does
  EXPECT_EQ(p.ActiveTab(), 1);
  EXPECT_EQ(p.TextTabs->currentIndex(), 1);
  EXPECT_EQ(p.Editor().Text(), u"lost?");
  // The refused tab changes above may have shown boxes too; clearing them leaves just the two of
  // the close to count.
  fBoxes->Texts.clear();
  fBoxes->Answers = {IDOK, IDNO};  // the save error, then "abandon changes?"
  // Answering "no" keeps the window open with its text, so fPad stays valid and TearDown() deletes
  // it.
  EXPECT_FALSE(p.close());
  ASSERT_EQ(fBoxes->Texts.size(), 2u);
  EXPECT_EQ(fBoxes->Texts[1], GetLngString(1708));
  EXPECT_TRUE(p.isVisible());
}

TEST_F(SmartPellamTest, TimeTagAndCaseCommands) {
  TSmartPellam &p = Open();
  p.Editor().SetText(u"lorem ipsum");
  // The caret stands in the middle of the line, right after "lorem". The tag must go below the
  // whole line and not split it.
  p.Editor().Caret().MoveTo(0, 5, false, true, esmClearSelection);
  p.RunCommand(u"InsertTimeTag");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"lorem ipsum");
  EXPECT_TRUE(lines[1].starts_with(u">======< ")) << N(lines[1]);
  EXPECT_EQ(lines[2], u"");
  Select(0, 0, 5);
  p.RunCommand(u"Uppercase");
  EXPECT_EQ(Lines()[0], u"LOREM ipsum");
}

TEST_F(SmartPellamTest, TypeAheadSelectsAfterThePauseAndFindsTheNextWrapping) {
  TSmartPellam &p = Open();
  p.Editor().SetText(u"Lorem one\r\nplain\r\nlorem two");
  p.Editor().Caret().MoveTo(1, 0, false, true, esmClearSelection);
  for (const char *typed : {"l", "lo", "lor"}) p.eSearch->setText(QString::fromLatin1(typed));
  EXPECT_TRUE(p.SearchTimer->isActive());
  EXPECT_EQ(p.SearchTimer->interval(), TSmartPellam::kTypeAheadDelayMs);
  EXPECT_FALSE(p.Editor().SelectionVisible()) << "nothing before the pause";
  // Stopping the timer and calling the search directly spares the test the real pause and keeps a
  // late shot from searching a second time.
  p.SearchTimer->stop();
  p.SearchText(0);  // the timer's shot
  EXPECT_EQ(p.Editor().SelText(), u"lor");
  EXPECT_EQ(p.Editor().Caret().LineIndex(), 2);
  p.RunCommand(u"msSearchNext");
  EXPECT_EQ(p.Editor().Caret().LineIndex(), 0) << "wraps to the top";
  EXPECT_EQ(p.Editor().SelText(), u"Lor");
  p.eSearch->setText(QStringLiteral("lorx"));
  p.SearchText(0);
  EXPECT_EQ(p.eSearch->text(), QStringLiteral("lor")) << "no hit puts the last found text back";
  EXPECT_EQ(p.Editor().Caret().LineIndex(), 0);
}

TEST_F(SmartPellamTest, StatusBarShowsTheCaretFromOneAndTheWindowItsOwnIcon) {
  TSmartPellam &p = Open();
  QIcon big, small;
  ASSERT_TRUE(p.GetIconHandle(big, small));
  // value(0) gives an invalid size when the icon has none, so an empty icon fails the comparison
  // instead of reading past the list.
  EXPECT_EQ(big.availableSizes().value(0), QSize(32, 32));
  EXPECT_EQ(small.availableSizes().value(0), QSize(16, 16));
  p.Editor().SetText(u"");
  p.Editor().Caret().MoveTo(0, 0, false, true, esmClearSelection);
  TMxVistaStatusBarElement *caret = p.StatusBar->GetElementByID(2);
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(caret->Caption(), u"   1:1   ");
}

TEST_F(SmartPellamTest, APickedCharsetSavesTheChangedTextInItBeforeReadingItAgain) {
  Choose(fDir / "latin.txt");
  TSmartPellam &p = Open();
  p.RunCommand(u"NewPad");
  p.Editor().SetText(u"caf\u00e9");
  // Only a modified text is saved before the pad is read again, so the state is set explicitly
  // after SetText().
  p.Editor().SetModified(true);
  p.PickCharset("iso-8859-1");
  // In ISO-8859-1 the letter U+00E9 is the single byte E9, which makes the file four bytes long.
  EXPECT_EQ(test_files::ReadFile(fDir / "latin.txt"), "caf\xe9");
  EXPECT_EQ(p.Editor().Text(), u"caf\u00e9");
  EXPECT_FALSE(p.Editor().Modified());
  EXPECT_EQ(p.Pads().Pads[1].second->FCharset, "iso-8859-1");
  // A text the charset cannot hold makes the pad a UTF-16 pad on the reload.
  p.Editor().SetText(u"5 \u20ac");
  p.Editor().SetModified(true);
  p.PickCharset("US-ASCII");
  // The length is given because the bytes contain zeros. In UTF-16, low byte first, "5" is 35 00,
  // the space 20 00 and the euro sign U+20AC is AC 20: six bytes without a byte order mark.
  EXPECT_EQ(test_files::ReadFile(fDir / "latin.txt"), std::string("5\0 \0\xac\x20", 6));
  EXPECT_EQ(p.Editor().Text(), u"5 \u20ac");
  EXPECT_EQ(p.Pads().Pads[1].second->FCharset, "unicode");
  EXPECT_EQ(Settings("Pads", "Charset#1"), u"unicode");
  // The Character Set menu's list is the program's charsets, valued by row.
  IDynamicItemProvider *list = p.PropCol()->GetDynamicItemProvider(UIIdentOf(u"GetCharsets"));
  ASSERT_NE(list, nullptr);
  // The list is filled by Reset() before its rows are counted or read.
  ASSERT_TRUE(list->Reset(UIIdentOf(u"GetCharsets")));
  EXPECT_EQ(list->GetCount(UIIdentOf(u"GetCharsets")), static_cast<int>(CharsetMenuEntries().size()));
  // "US-ASCII" itself shows as no code page.
  p.Pads().Pads[1].second->FCharset = "US-ASCII";
  EXPECT_EQ(p.CharsetElementText(), GetLngString(142));
}

// The pad with viewer profiles to choose.
class SmartPellamProfileTest : public SmartPellamTest {
protected:
  // Charsets holds names separated by blanks, as in "windows-1251 koi8-r"; an empty text binds the
  // profile to no charset. The ID is read after UpdateItem() has stored the profile.
  std::int32_t AddProfile(const std::u16string &Name, const std::string &Charsets) {
    auto P = std::make_unique<TMsgViewerProfile>();
    P->SetNameW(Name);
    P->SetCharsets(Charsets);
    GetConfigDB()->UpdateItem(P.get());
    return static_cast<std::int32_t>(P.release()->StoredID);  // the database holds it now
  }
  // The style checks compare addresses: they ask whether the editor uses the very provider of a
  // profile, not whether the colours look alike.
  const TStdStyleProvider *EditorStyles() { return &fPad->Editor().Driver().StyleProvider(); }
  const TStdStyleProvider *ProfileStyles(std::int32_t ID) {
    return &GetProfileStyleProvider(static_cast<std::uint32_t>(ID));
  }
  std::intptr_t MenuValue() { return fPad->PropCol()->FindProperty(UIIdentOf(u"ViewerProfile"))->GetAsInteger(); }
};

TEST_F(SmartPellamProfileTest, TheViewerProfileMenuListsTheProfilesAndColoursTheEditor) {
  const std::int32_t own = AddProfile(u"Own", "");
  const std::int32_t koi = AddProfile(u"Cyrillic", "koi8-r");
  TSmartPellam &p = Open();
  IDynamicItemProvider *list = p.PropCol()->GetDynamicItemProvider(UIIdentOf(u"ViewerProfile"));
  ASSERT_NE(list, nullptr);
  const std::uint32_t id = UIIdentOf(u"ViewerProfile");
  ASSERT_TRUE(list->Reset(id));
  // The two profiles added above and the generic one, which is row 0 with the value 0.
  ASSERT_EQ(list->GetCount(id), 3);
  EXPECT_EQ(list->GetGuiTag(id, 0)->GetAsString(kCaptionIndex), GetLngString(2909));
  EXPECT_EQ(list->GetValue(id, 0), 0);
  std::vector<std::pair<std::u16string, std::intptr_t>> profiles;
  for (int i = 1; i < 3; ++i) profiles.push_back({list->GetGuiTag(id, i)->GetAsString(kCaptionIndex), list->GetValue(id, i)});
  // Sorted so that the check does not depend on the order in which the database lists the
  // profiles.
  std::sort(profiles.begin(), profiles.end());
  EXPECT_EQ(profiles, (decltype(profiles){{u"Cyrillic", koi}, {u"Own", own}}));
  // Picked from the menu, a profile styles the editor; the generic one goes back to the global settings.
  p.PropCol()->FindProperty(id)->SetAsInteger(own);
  EXPECT_EQ(p.ViewerProfile(), own);
  EXPECT_EQ(EditorStyles(), ProfileStyles(own));
  p.PropCol()->FindProperty(id)->SetAsInteger(0);
  EXPECT_EQ(p.ViewerProfile(), 0);
  EXPECT_EQ(EditorStyles(), &PellamStyleProvider());
}

TEST_F(SmartPellamProfileTest, ACodePageBringsTheViewerProfileBoundToItsCharset) {
  const std::int32_t own = AddProfile(u"Own", "");
  const std::int32_t koi = AddProfile(u"Cyrillic", "windows-1251 koi8-r");
  Choose(fDir / "pad.txt");
  TSmartPellam &p = Open();
  p.RunCommand(u"NewPad");
  struct Case {
    const char *Charset;
    std::int32_t MenuChoice;  // picked from the menu before the code page, -1 none
    std::int32_t Profile;
  } cases[] = {
      {"KOI8-R", -1, koi},
      // The same code page again keeps the profile the user chose since.
      {"koi8-r", own, own},
      // A code page no profile names brings the generic profile.
      {"iso-8859-1", own, 0},
      {"windows-1251", -1, koi},
      // "US-ASCII" is no code page: the profile stays.
      {"US-ASCII", -1, koi},
  };
  // The cases run in order on one pad, each starting from the state the last one left. After
  // "KOI8-R" the user picks Own, and "koi8-r" keeps it because the code page is the same in any
  // letter case.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Charset);
    if (c.MenuChoice >= 0) p.SetViewerProfile(c.MenuChoice);
    p.PickCharset(c.Charset);
    EXPECT_EQ(p.ViewerProfile(), c.Profile);
    EXPECT_EQ(MenuValue(), c.Profile);
    EXPECT_EQ(EditorStyles(), c.Profile ? ProfileStyles(c.Profile) : &PellamStyleProvider());
  }
  // A tab whose pad has another charset brings that charset's profile too.
  p.Pads().Pads[0].second->FCharset = "koi8-r";
  // Brings the generic profile first, so the Cyrillic one seen after the step from tab 1 to tab 0
  // must come from the tab change.
  p.PickCharset("iso-8859-1");
  ASSERT_EQ(p.ViewerProfile(), 0);
  p.RunCommand(u"PreviousPad");
  EXPECT_EQ(p.ViewerProfile(), koi);
}

TEST_F(SmartPellamTest, WindowOptionsChooseATaskbarButtonAndStayingOnTopAndAreStored) {
  TSmartPellam &p = Open();
  // Qt's window types share bits: Qt::Tool contains the bit of Qt::Window. The type must be masked
  // out and compared whole, since testing the single bit would be true for both.
  auto kind = [&p] { return p.windowFlags() & Qt::WindowType_Mask; };
  EXPECT_EQ(kind(), Qt::Tool) << "no taskbar button unless the settings ask for one";
  p.RunCommand(u"spShowInTaskbar");
  p.RunCommand(u"spAlwaysOnTop");
  EXPECT_EQ(kind(), Qt::Window);
  EXPECT_TRUE(p.windowFlags() & Qt::WindowStaysOnTopHint);
  // Qt hides a window whose flags change, so the window has to show itself again after each
  // option.
  EXPECT_TRUE(p.isVisible());
  TSmartPadConfig config;
  ASSERT_TRUE(ReadSmartPadConfig(config, W(fDir.Path())));
  EXPECT_TRUE(config.TaskBar);
  EXPECT_TRUE(config.StayOnTop);
  p.ApplySmartPadOptions(false, false, true);
  EXPECT_EQ(kind(), Qt::Tool);
  ASSERT_TRUE(ReadSmartPadConfig(config, W(fDir.Path())));
  EXPECT_FALSE(config.TaskBar);
}

TEST_F(SmartPellamTest, PrintingAnEmptyPadMakesNoJob) {
  TSmartPellam &p = Open();
  // Opening has already written a time tag, so the text is cleared to make the pad really empty.
  p.Editor().SetText(u"");
  p.RunCommand(u"Print");
  p.RunCommand(u"MsgPrintPreview");
  EXPECT_EQ(viewer::MsgPrinter(), nullptr);
}

TEST_F(SmartPellamTest, WithoutASpellLanguageAutomaticSpellingStaysOff) {
  // Done before the window opens, so that it finds no language. With Autospell wanted below, the
  // checking that stays off is due to the lack of a language and not to the setting.
  DoneSpellCentre();
  const bool was = EditorSettings().Autospell;
  EditorSettings().Autospell = true;
  TSmartPellam &p = Open();
  EXPECT_FALSE(p.Editor().AutoSpellcheck());
  EXPECT_FALSE(p.PropCol()->FindProperty(UIIdentOf(u"sbAutoSpell"))->GetAsBoolean());
  p.RunCommand(u"sbAutoSpell");
  EXPECT_FALSE(p.Editor().AutoSpellcheck());
  // The editor settings are shared by the whole process. Failed EXPECT checks do not leave the
  // test, so this line is still reached.
  EditorSettings().Autospell = was;
}

TEST_F(SmartPellamTest, TheSpellCheckReportsTheWordsCheckedAndChanged) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre centre;
  TSmartPellam &p = Open();
  p.Editor().SetText(u"one two thre four five");
  p.Editor().SetSpellLanguages(u"AM");
  std::vector<QString> shown;
  // The one dialog changes the word.
  std::function<void()> answer = [&] {
    auto *d = dynamic_cast<TWMESpellSuggester *>(QApplication::activeModalWidget());
    if (!d) return QTimer::singleShot(1, answer);
    shown.push_back(d->eWordW->text());
    d->eChangeW->setText(QStringLiteral("three"));
    d->bChange->click();
  };
  QTimer::singleShot(0, answer);
  p.RunCommand(u"SpellAll");
  EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("thre")});
  EXPECT_EQ(p.Editor().Text(), u"one two three four five");
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"Spell checking finished.\r\nWords checked: 5, changed: 1"});
}

TEST_F(SmartPellamTest, ASelectedPhoneNumberShowsAsAQrCode) {
  TSmartPellam &p = Open();
  p.Editor().SetText(u"call +1 234 567");
  // Columns 5 to 14 hold "+1 234 567"; the code carries the number without its blanks, as
  // "TEL:+1234567".
  Select(0, 5, 15);
  p.RunCommand(u"ShowQRPhone");
  ASSERT_NE(QrDisplayForm(), nullptr);
  EXPECT_TRUE(QrDisplayForm()->QRDizezAdW->toPlainText().startsWith(QStringLiteral("TEL:+1234567")));
}

// Waits until the spell thread has marked the word at (0, Char) of the pad.
bool WaitForMisspelling(TSmartPellam &P, int Char) {
  TDizezAdW &e = P.Editor();
  std::u16string word;
  PumpMessagesUntil([&] {
    QCoreApplication::processEvents();
    // GetSpellInfo() is false for a marked word and puts that word in the variable. The marks come
    // from another thread, hence the processing of events while waiting.
    return !e.GetSpellInfo(0, Char, word);
  });
  return !word.empty();
}

// The text must match exactly, including the "&" of a shortcut key. Only the menu's own actions
// are searched, not those of its submenus; without a match the result is null.
QAction *ActionNamed(QMenu *M, const QString &Text) {
  for (QAction *a : M->actions())
    if (a->text() == Text) return a;
  return nullptr;
}

// The pad over the American English dictionary, Text checked as it is
// typed, once the spell thread has marked the word at (0, Char).
class SmartPellamSpellingTest : public SmartPellamTest {
protected:
  void SetUp() override {
    SmartPellamTest::SetUp();
    NEED_HUNSPELL_DICTIONARY("en_US");
    fCentre = std::make_unique<TRealDictionaryCentre>();
  }
  void TearDown() override {
    // The base class deletes the window first, because its spell checking works with the
    // dictionaries released after it.
    SmartPellamTest::TearDown();
    fCentre.reset();
  }
  TDizezAdW &MarkedPad(const std::u16string &Text, int Char) {
    CheckAsTyped(Text);
    // A failed wait is recorded without leaving the function, since the ASSERT macros cannot be
    // used where a value is returned.
    EXPECT_TRUE(WaitForMisspelling(*fPad, Char));
    return fPad->Editor();
  }
  std::unique_ptr<TRealDictionaryCentre> fCentre;
};

TEST_F(SmartPellamSpellingTest, ASuggestionFromThePopUpReplacesTheMisspeltWord) {
  TSmartPellam &p = Open();
  // "thre" covers columns 8 to 11, so column 9 lies in it, while column 5 below lies in "two".
  TDizezAdW &e = MarkedPad(u"one two thre four", 9);
  // A word spelt right offers no suggestions, only the pad's own items.
  e.Caret().MoveSilent(0, 5);
  EXPECT_EQ(ActionNamed(p.EditorPopup(), QStringLiteral("&Ignore")), nullptr);
  e.Caret().MoveSilent(0, 9);
  QMenu *m = p.EditorPopup();
  QAction *three = ActionNamed(m, QStringLiteral("three"));
  ASSERT_NE(three, nullptr);
  EXPECT_NE(ActionNamed(m, QStringLiteral("&Ignore")), nullptr);
  // The caret moved away meanwhile: the word clicked is still the one replaced.
  e.Caret().MoveSilent(0, 0);
  three->trigger();
  EXPECT_EQ(e.Text(), u"one two three four");
  EXPECT_TRUE(e.Modified());
}

TEST_F(SmartPellamSpellingTest, AWordAddedToAUserDictionaryIsAcceptedFromThenOn) {
  TSmartPellam &p = Open();
  TDizezAdW &e = MarkedPad(u"ask Pellamx now", 6);
  e.Caret().MoveSilent(0, 6);
  QMenu *m = p.EditorPopup();
  QMenu *add = m->findChild<QMenu *>(QStringLiteral("pnAddToDictionary"));
  ASSERT_NE(add, nullptr);
  // Only the dictionaries of the pad's language: the American English one.
  ASSERT_EQ(add->actions().size(), 1);
  add->actions().front()->trigger();
  int accepted = -1;
  {
    // The spell thread uses the same engine, so the question is asked under its lock. The block
    // ends before the wait below, which needs that thread to be able to check the word again.
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    accepted = SpellCentre()->IsWordOK(SpellCentre()->FindLanguage(u"AM"), u"Pellamx", 7);
  }
  // Zero is the answer for an accepted word; the -1 set before stands for no answer.
  EXPECT_EQ(accepted, 0);
  std::u16string word;
  PumpMessagesUntil([&] {
    QCoreApplication::processEvents();
    return e.GetSpellInfo(0, 6, word);
  });
  EXPECT_TRUE(e.GetSpellInfo(0, 6, word)) << N(word);
  EXPECT_EQ(e.Text(), u"ask Pellamx now");
}

TEST_F(SmartPellamTest, AClickedLinkGoesToTheOpenerAsOneArgument) {
  const std::string opener = fDir.Path() + "/opener.sh", opened = fDir.Path() + "/opened.txt";
  // The script writes each argument in its own brackets and ends each call with a new line, so a
  // link split at its blank would show as two pairs of brackets.
  test_files::WriteFile(opener, "#!/bin/sh\nprintf '[%s]' \"$@\" >>'" + opened + "'\nprintf '\\n' >>'" + opened + "'\n");
  ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
  SetShellOpenProgram(opener);
  TSmartPellam &p = Open();
  struct {
    const char16_t *Link;
    const char *Opened;  // nullptr: not opened
  } const cases[] = {
      {u"www.example.test/a", "[http://www.example.test/a]"},
      {u"https://example.test/q?a=1;b=$(id)&c='x' d", "[https://example.test/q?a=1;b=$(id)&c='x' d]"},
      {u"ann@example.test", "[mailto:ann@example.test]"},
      {u"file:///home/ann/notes one.txt", "[file:///home/ann/notes one.txt]"},
      {u"javascript:alert(1)", nullptr},
      {u"/usr/bin/xterm", nullptr},
      {u"-e sh", nullptr},
  };
  std::string want;
  for (const auto &c : cases) {
    p.Editor().OnLinkClick(c.Link);
    if (c.Opened) want += std::string(c.Opened) + "\n";
  }
  std::string all;
  // The opener is a separate process and writes some time after the click, so the file is read
  // again in each of at most 200 rounds until it holds the expected text.
  for (int i = 0; i < 200 && all != want; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::ifstream in(opened);
    all.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  SetShellOpenProgram("xdg-open");
  EXPECT_EQ(all, want);
}

TEST_F(SmartPellamTest, TheLanguageElementNamesThePadsLanguagesWhichItsMenuPicks) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  NEED_HUNSPELL_DICTIONARY("de_DE");
  TRealDictionaryCentre centre;
  TSmartPellam &p = Open();
  p.Editor().SetSpellLanguages(u"");
  EXPECT_EQ(p.LanguageElementText(), u"no language");
  const QString american = QString::fromStdU16String(GetSpellLanguageName(u"AM"));
  const QString german = QString::fromStdU16String(GetSpellLanguageName(u"GE"));
  // The menu is asked for anew for each pick, so it reflects the languages chosen so far. A failed
  // ASSERT in here leaves only the lambda.
  auto pick = [&](const QString &Name) {
    QAction *a = ActionNamed(p.LanguageMenu(), Name);
    ASSERT_NE(a, nullptr) << Name.toStdString();
    a->trigger();
  };
  pick(german);
  pick(american);
  // German was picked first, yet American comes first because the names are sorted. Picking German
  // once more below takes it away again.
  EXPECT_EQ(p.LanguageElementText(), (american + "+" + german).toStdU16String());
  EXPECT_TRUE(ActionNamed(p.LanguageMenu(), german)->isChecked());
  pick(german);
  EXPECT_EQ(p.LanguageElementText(), american.toStdU16String());
  EXPECT_EQ(p.Editor().SpellLanguages(), u"AM");
  EXPECT_TRUE(p.StatusBar->GetElementByID(4)->Caption() == american.toStdU16String());
}

TEST_F(SmartPellamTest, PrintSetupRunsTheProgramsPrintSetUpOverThePad) {
  std::vector<QWidget *> owners;
  SmartPadPrintSetup() = [&](QWidget *Owner) { owners.push_back(Owner); };
  TSmartPellam &p = Open();
  p.RunCommand(u"PrintSetup");
  // The global hook refers to the local list of owners, so it is cleared before that list goes out
  // of scope.
  SmartPadPrintSetup() = nullptr;
  EXPECT_EQ(owners, std::vector<QWidget *>{&p});
}

TEST_F(SmartPellamTest, TheSpellingMenuOpensTheDictionaryEditorAndTheSpellingOptions) {
  TSmartPellam &p = Open();
  for (const auto &[command, dialog] : {std::pair{u"SpellDict", "TWMEDictionaryEditor"},
                                        std::pair{u"SpellOpts", "TSpellOptionDialog"}}) {
    std::string shown;
    std::function<void()> answer = [&] {
      QWidget *d = QApplication::activeModalWidget();
      if (!d) return QTimer::singleShot(1, answer);
      if (dynamic_cast<TWMEDictionaryEditor *>(d)) shown = "TWMEDictionaryEditor";
      else if (dynamic_cast<TSpellOptionDialog *>(d)) shown = "TSpellOptionDialog";
      else shown = d->objectName().toStdString();
      // Closes whatever dialog came up, as RunCommand() would not return otherwise. An unexpected
      // dialog leaves its object name in "shown", so the failure message tells which one it was.
      d->close();
    };
    QTimer::singleShot(0, answer);
    p.RunCommand(command);
    EXPECT_EQ(shown, dialog) << N(command);
  }
}

}  // namespace
