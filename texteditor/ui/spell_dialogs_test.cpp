/*
 * Drives the spelling dialogs against a real spelling centre holding three engines, with the
 * engine files, registry store and user dictionaries in a work folder. Some tests build a dialog
 * and work its widgets directly. The blocking calls are answered by a timer callback, which has to
 * be queued before the call because nothing after it runs until the dialog closes. Message boxes
 * and file dialogs go to hooks, so no test waits for a user. Each test names its dictionary
 * requirement before it touches the centre, since the fixture builds nothing when en_US is
 * missing.
 */
#include "texteditor/ui/spell_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "config/config_db_items.h"
#include "foundation/data_container.h"
#include "foundation/name_hashes.h"
#include "foundation/message_boxes.h"
#include "foundation/registry.h"
#include "foundation/ui/dialog_utils.h"
#include "texteditor/editor_test_support.h"
#include "texteditor/spell/csapi_engine.h"
#include "texteditor/spell/manual_speller.h"
#include "texteditor/spell/real_dictionary_test_support.h"
#include "texteditor/spell/ssce_fake_library_test_support.h"
#include "tests/support/test_files.h"

namespace {

// Answers each message box with OK at once and keeps its text, so a test can also prove that no
// box appeared.
class TBoxes : public TMessageBoxPresenter {
public:
  std::vector<std::u16string> Texts;
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
};

// Runs Action on the modal dialog of type T as soon as it is shown.
// The poll holds itself only weakly: the pending timer keeps it alive, so it
// goes with the last timer.
template <class T> void OnModal(std::function<void(T &)> Action) {
  auto poll = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> self = poll;
  *poll = [Action, self] {
    // With no modal widget, or one of another type, the cast gives null and the poll tries again
    // after 1 ms. Action runs once, inside the dialog's own event loop, so it has to close the
    // dialog or the blocking call never returns.
    if (auto *d = dynamic_cast<T *>(QApplication::activeModalWidget())) {
      Action(*d);
      return;
    }
    if (auto again = self.lock()) QTimer::singleShot(1, [again] { (*again)(); });
  };
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

// Binary mode keeps the CR LF pairs as they are on disk, which the export test compares. A file
// that can't be opened reads as an empty string.
std::string ReadAll(const std::string &P) {
  std::ifstream in(P, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The hunspell engine over en_US, then SSCE (fake library) and the Common
// Speller API (a registry store with one lexicon, no library).
class SpellDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Centre and the engines stay null on this early return; TearDown still runs and copes with
    // that.
    if (!HaveSystemHunspellDictionary("en_US")) return;
    Centre = std::make_unique<TRealDictionaryCentre>();
    const std::string w = Centre->Work.Path();
    std::filesystem::create_directories(w + "/prog/Speller");
    std::filesystem::create_directories(w + "/Speller");
    test_files::WriteFile(w + "/prog/Speller/am.clx", "x");
    test_files::WriteFile(w + "/Speller/mine.tlx", "u");
    // Stands in for the SSCE library. Its lexicon table is keyed by bare file name and matches the
    // two files just written.
    Lib = std::make_shared<TFakeSSCELibrary>();
    Lib->Lexicons["am.clx"].Language = 0x616D;
    Lib->Lexicons["mine.tlx"].Language = 0x616D;
    SSCE = std::make_shared<TWmeSSCEEngine>(TSSCEFolders{Utf8ToUtf16(w + "/prog/"), Utf8ToUtf16(w + "/")}, Lib);
    // The order of the AddEngine calls matters: the tests expect Hunspell on tab 0, SSCE on tab 1
    // and CSAPI on tab 2.
    SpellCentre()->AddEngine(SSCE);
    const std::u16string reg = Utf8ToUtf16(w + "/registry.ini");
    test_files::WriteFile(w + "/lex", "l");
    test_files::WriteFile(w + "/eng", "e");
    {
      // The registry is an ini file in the work folder, so the machine's own settings are neither
      // read nor changed. The inner scope ends this object before the CSAPI engine is built over
      // the same file.
      TRegistry r(reg);
      const std::u16string base = u"\\Software\\Microsoft\\Shared Tools\\Proofing Tools\\Spelling";
      r.OpenKey(base, true);
      r.OpenKey(base + u"\\1033", true);
      r.OpenKey(base + u"\\1033\\Normal", true);
      r.WriteString(u"Dictionary", Utf8ToUtf16(w + "/lex"));
      r.WriteString(u"Engine", Utf8ToUtf16(w + "/eng"));
    }
    CSAPI = std::make_shared<TWmeCSAPIEngine>(TCSAPIPlaces{reg, Utf8ToUtf16(w + "/Proof/")});
    SpellCentre()->AddEngine(CSAPI);
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    // The hooks set by the tests capture locals by reference, so they must not outlive the test
    // body.
    SetFileDialogHook(nullptr);
    SetMessageBoxPresenter(nullptr);
    Centre.reset();
  }
  std::unique_ptr<TRealDictionaryCentre> Centre;
  std::shared_ptr<TFakeSSCELibrary> Lib;
  // The engines are shared with the centre, so a test can read from here what a dialog stored in
  // them.
  std::shared_ptr<TWmeSSCEEngine> SSCE;
  std::shared_ptr<TWmeCSAPIEngine> CSAPI;
  std::shared_ptr<TBoxes> Boxes = std::make_shared<TBoxes>();
};

// Boxes is in the order of the bits, so the expected lists are ascending and the comparison checks
// the order too.
std::vector<std::uint32_t> Enabled(TSpellOptionDialog &D) {
  std::vector<std::uint32_t> out;
  for (const auto &b : D.Boxes)
    if (b.Box->isEnabled()) out.push_back(b.Bit);
  return out;
}
// Looks at the tick alone: a ticked box that is disabled would be listed as well.
std::vector<std::uint32_t> Checked(TSpellOptionDialog &D) {
  std::vector<std::uint32_t> out;
  for (const auto &b : D.Boxes)
    if (b.Box->isChecked()) out.push_back(b.Bit);
  return out;
}

TEST_F(SpellDialogsTest, OptionsDialogShowsWhatEachEngineSupports) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  ASSERT_EQ(SpellCentre()->EngineCount(), 3);
  TSpellOptionDialog d;
  ASSERT_EQ(d.tcEngines->count(), 3);
  EXPECT_EQ(d.tcEngines->tabText(0), QStringLiteral("Hunspell"));
  // Hunspell's own tab offers the word classes the engine skips itself.
  EXPECT_EQ(Enabled(d), (std::vector<std::uint32_t>{0x1, 0x2, 0x4, 0x8, 0x40000}));
  EXPECT_TRUE(Checked(d).empty());
  EXPECT_FALSE(d.rgSuggest->isEnabled());

  d.tcEngines->setCurrentIndex(1);
  EXPECT_EQ(d.tcEngines->tabText(1), QStringLiteral("SSCE"));
  EXPECT_EQ(Enabled(d), (std::vector<std::uint32_t>{0x1, 0x2, 0x4, 0x8, 0x400, 0x4000, 0x8000, 0x10000}));
  EXPECT_EQ(Checked(d), (std::vector<std::uint32_t>{0x400, 0x10000}));
  EXPECT_TRUE(d.rgSuggest->isEnabled());
  EXPECT_TRUE(d.rbModerate->isChecked());

  d.tcEngines->setCurrentIndex(2);
  EXPECT_EQ(d.tcEngines->tabText(2), QStringLiteral("CSAPI"));
  EXPECT_EQ(Enabled(d), (std::vector<std::uint32_t>{0x4, 0x8, 0x4000, 0x8000, 0x40000, 0x80000}));
  EXPECT_TRUE(Checked(d).empty());
  EXPECT_FALSE(d.rgSuggest->isEnabled());
  // The depth group has no choice for this engine, and -1 is also what gets stored as its depth.
  EXPECT_EQ(d.SuggestIndex(), -1);
}

TEST_F(SpellDialogsTest, OptionsOkStoresEveryEnginesOptionsForTheNextCentre) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TDataContainer storage;
  OnModal<TSpellOptionDialog>([](TSpellOptionDialog &d) {
    d.tcEngines->setCurrentIndex(1);
    d.Box(0x1)->setChecked(true);
    d.Box(0x400)->setChecked(false);
    d.rbSlow->setChecked(true);
    // Leaving tab 1 has to store its edits, because the boxes are reused for tab 2. The edits on
    // tab 2 are stored by OK itself.
    d.tcEngines->setCurrentIndex(2);
    d.Box(0x4)->setChecked(true);
    d.bOK->click();
  });
  ASSERT_TRUE(ShowSpellOptions(nullptr, &storage));
  // Ticked boxes account for 0x1 and 0x10000, while 0x400 was cleared. The remaining 0x20930
  // belongs to no ticked box and still has to be there, so a word rebuilt from the boxes alone
  // would fail.
  EXPECT_EQ(SSCE->GetOptions(), 0x30931u);
  EXPECT_EQ(SSCE->GetDepth(), 100);
  EXPECT_EQ(CSAPI->GetOptions(), 0x4u);
  // Each engine has one entry, keyed by the CRC-32 of its name as a signed number. The text is the
  // option word in decimal, a semicolon and the depth, here 198961;100.
  EXPECT_EQ(storage.GetAStr(static_cast<std::int32_t>(Crc32OfAnsi("SSCE"))), std::to_string(0x30931) + ";100");
  EXPECT_EQ(storage.GetAStr(static_cast<std::int32_t>(Crc32OfAnsi("CSAPI"))), "4;-1");
  EXPECT_EQ(storage.GetAStr(static_cast<std::int32_t>(Crc32OfAnsi("Hunspell"))), "0;-1");
  // A new centre takes them.
  TWMESpellCentre fresh;
  // A separate engine object over the same folders, so the values checked below can only come from
  // the storage.
  auto e = std::make_shared<TWmeSSCEEngine>(
      TSSCEFolders{Utf8ToUtf16(Centre->Work.Path() + "/prog/"), Utf8ToUtf16(Centre->Work.Path() + "/")}, Lib);
  fresh.AddEngine(e);
  fresh.LoadOptions(&storage);
  EXPECT_EQ(e->GetOptions(), 0x30931u);
  EXPECT_EQ(e->GetDepth(), 100);
  // Cancel changes nothing.
  OnModal<TSpellOptionDialog>([](TSpellOptionDialog &d) {
    d.tcEngines->setCurrentIndex(1);
    d.Box(0x2)->setChecked(true);
    d.bCancel->click();
  });
  EXPECT_FALSE(ShowSpellOptions(nullptr, &storage));
  EXPECT_EQ(SSCE->GetOptions(), 0x30931u);
}

// Matches by prefix because the item text goes on after the name: Hunspell\en_US finds
// "Hunspell\en_US.udc (AM)". The first match wins, and -1 means none.
int IndexOf(QComboBox *B, const QString &Prefix) {
  for (int i = 0; i < B->count(); ++i)
    if (B->itemText(i).startsWith(Prefix)) return i;
  return -1;
}

TEST_F(SpellDialogsTest, DictionaryEditorShowsActionsOnlyWhereTheDictionaryStoresThem) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TWMEDictionaryEditor d(nullptr, nullptr);
  // A child widget reports isVisible() as false until its window is shown, so without this the
  // visibility checks below would mean nothing for Hunspell and fail for SSCE.
  d.show();
  const int hun = IndexOf(d.cbLex, QStringLiteral("Hunspell\\en_US")), ssce = IndexOf(d.cbLex, QStringLiteral("SSCE\\"));
  ASSERT_GE(hun, 0);
  ASSERT_GE(ssce, 0);
  EXPECT_GE(IndexOf(d.cbLex, QStringLiteral("CSAPI\\custom.dic (AM)")), 0);
  d.cbLex->setCurrentIndex(hun);
  EXPECT_FALSE(d.cbAction->isVisible());
  EXPECT_FALSE(d.eOtherW->isVisible());
  EXPECT_FALSE(d.bNewDic->isEnabled());
  d.cbLex->setCurrentIndex(ssce);
  EXPECT_TRUE(d.cbAction->isVisible());
  EXPECT_TRUE(d.eOtherW->isVisible());
  EXPECT_EQ(d.cbAction->itemText(4), QStringLiteral("Conditional change (case preserved)"));
  // An SSCE entry with an action and another word lists and reads back.
  d.eWordW->setText(QStringLiteral("teh"));
  d.cbAction->setCurrentIndex(4);
  // The blanks around the word are there to be trimmed; it reads back as "the" below.
  d.eOtherW->setText(QStringLiteral(" the "));
  d.bAddWordClick();
  EXPECT_TRUE(d.Changed());
  ASSERT_EQ(d.lWords->count(), 1);
  d.eOtherW->clear();
  // The list signals only a change of row, so the selection is dropped first. Row 0 then counts as
  // newly picked and refills the box cleared above.
  d.lWords->setCurrentRow(-1);
  d.lWords->setCurrentRow(0);
  EXPECT_EQ(d.eOtherW->text(), QStringLiteral("the"));
  EXPECT_EQ(d.cbAction->currentIndex(), 4);
  EXPECT_EQ(d.lLang->text(), QStringLiteral("English (American)"));
}

TEST_F(SpellDialogsTest, DictionaryEditorOpensAtTheDictionaryEditedLast) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TSpellerConfigBlock block;
  block.SetLastEditedUDic(u"SSCE\\mine.tlx (AM)");
  {
    TWMEDictionaryEditor d(nullptr, &block);
    EXPECT_EQ(d.cbLex->currentText(), QStringLiteral("SSCE\\mine.tlx (AM)"));
    d.cbLex->setCurrentIndex(IndexOf(d.cbLex, QStringLiteral("Hunspell\\en_US")));
    // Closing writes the name of the chosen dictionary back into the block, which the check after
    // the scope reads.
    d.bClose->click();
  }
  // The first 15 characters end with the dot, so the extension and the language tag are not
  // compared.
  EXPECT_EQ(block.GetLastEditedUDic().substr(0, 15), u"Hunspell\\en_US.");
  // An unknown name opens at the first dictionary.
  block.SetLastEditedUDic(u"gone");
  TWMEDictionaryEditor d(nullptr, &block);
  EXPECT_EQ(d.cbLex->currentIndex(), 0);
}

TEST_F(SpellDialogsTest, DictionaryEditorExportsAndImportsThroughTheFileDialog) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  const std::string out = Centre->Work.Path() + "/export.txt", in = Centre->Work.Path() + "/import.txt";
  // The hunspell dictionary keeps ignore entries only: the change entry is refused.
  test_files::WriteFile(in, "zlorpa\r\nzlorpb\ti\r\nzlorpc\tazlorp\r\n");
  TDataContainer config;
  {
    TWMEDictionaryEditor d(nullptr, nullptr);
    d.cbLex->setCurrentIndex(IndexOf(d.cbLex, QStringLiteral("Hunspell\\en_US")));
    d.eWordW->setText(QStringLiteral("  qzword "));
    d.bAddWordClick();
    ASSERT_EQ(d.lWords->count(), 1);
    EXPECT_EQ(d.lWords->item(0)->text(), QStringLiteral("qzword"));
    // The hook answers in place of the file dialog with the path to use. It is set anew before the
    // import, which needs another file.
    SetFileDialogHook([&](QFileDialog &) { return TFileDialogAnswer{{QString::fromStdString(out)}, 1}; });
    d.bExportClick();
    EXPECT_EQ(ReadAll(out), "qzword\ti\r\n");
    SetFileDialogHook([&](QFileDialog &) { return TFileDialogAnswer{{QString::fromStdString(in)}, 1}; });
    d.bImportClick();
    // One entry was there, and two of the three imported lines are accepted: zlorpa, which names
    // no action, and zlorpb.
    EXPECT_EQ(d.lWords->count(), 3);
    d.eWordW->setText(QStringLiteral("qzword"));
    d.bDelWordClick();
    EXPECT_EQ(d.lWords->count(), 2);
    // A result of 0 means the word is accepted, so the import reached the dictionary the checker
    // uses and not just the list. The last argument is the word's length.
    EXPECT_EQ(SpellCentre()->IsWordOK(SpellCentre()->FindLanguage(u"AM"), u"zlorpb", 6), 0);
  }
  // Cancelling the file dialog does nothing.
  TWMEDictionaryEditor d(nullptr, nullptr);
  // An answer without files stands for a cancelled dialog.
  SetFileDialogHook([](QFileDialog &) { return TFileDialogAnswer{}; });
  d.bImportClick();
  EXPECT_FALSE(d.Changed());
}

TEST_F(SpellDialogsTest, SuggesterOffersSuggestionsAndTheDictionariesOfItsLanguages) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  const TWMEIntArray am{SpellCentre()->FindLanguage(u"AM")};
  TWMESpellSuggester d(nullptr, am);
  d.Setup(u"housx");
  ASSERT_GT(d.lSuggest->count(), 0);
  EXPECT_FALSE(d.lSuggest->findItems(QStringLiteral("house"), Qt::MatchExactly).isEmpty());
  EXPECT_EQ(d.eChangeW->text(), d.lSuggest->item(0)->text());
  EXPECT_GE(IndexOf(d.cbLex, QStringLiteral("Hunspell\\en_US.udc (AM)")), 0);
  EXPECT_GE(IndexOf(d.cbLex, QStringLiteral("SSCE\\mine.tlx (AM)")), 0);
  EXPECT_TRUE(d.bAdd->isEnabled());
  EXPECT_FALSE(d.bUndo->isEnabled());
  d.eWordW->setText(QStringLiteral("catz"));
  // setText emits textChanged but not textEdited, which Qt keeps for typing, so the test sends it
  // by hand to act as the user.
  emit d.eWordW->textEdited(d.eWordW->text());
  EXPECT_TRUE(d.bUndo->isEnabled());
  d.bSuggestClick();
  EXPECT_FALSE(d.lSuggest->findItems(QStringLiteral("cats"), Qt::MatchExactly).isEmpty());
  // Undo goes back to the word given to Setup, not to the previous edit.
  d.bUndo->click();
  EXPECT_EQ(d.eWordW->text(), QStringLiteral("housx"));
  // Picking a suggestion puts it into the replacement box.
  d.lSuggest->setCurrentRow(d.lSuggest->count() - 1);
  EXPECT_EQ(d.eChangeW->text(), d.lSuggest->item(d.lSuggest->count() - 1)->text());
}

TEST_F(SpellDialogsTest, SuggesterAnswersByTheButtonPressed) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  const TWMEIntArray am{SpellCentre()->FindLanguage(u"AM")};
  struct TCase {
    const char *Button;
    int Result;
    bool Replaced;
  };
  for (const TCase &c : {TCase{"bChange", 0, true}, TCase{"bChangeAll", 3, true}, TCase{"bIgnore", 4, false},
                         TCase{"bIgnoreAll", 5, false}, TCase{"Cancel", 1, false}}) {
    OnModal<TWMESpellSuggester>([&](TWMESpellSuggester &d) {
      // The replacement is filled in for every button, so the empty result for the ignore and
      // cancel cases shows that it is withheld on purpose.
      d.eChangeW->setText(QStringLiteral("house"));
      // The button is looked up by its Qt object name, so the dialog must name each button like
      // its member. findChild returns null for an unknown name.
      d.findChild<QPushButton *>(QString::fromLatin1(c.Button))->click();
    });
    // Declared inside the loop because the call writes the position and the dictionary back; each
    // case starts centred and with dictionary 0.
    int x = -1, y = -1, dic = 0;
    std::u16string replace;
    EXPECT_EQ(ShowSpellSuggester(am, u"housx", nullptr, x, y, false, dic, replace), c.Result) << c.Button;
    EXPECT_EQ(replace, c.Replaced ? u"house" : u"") << c.Button;
  }
  // "&Add" puts the word into the chosen dictionary; hidden ignore buttons stay out of reach.
  OnModal<TWMESpellSuggester>([](TWMESpellSuggester &d) {
    EXPECT_FALSE(d.bIgnore->isVisible());
    EXPECT_FALSE(d.bIgnoreAll->isEnabled());
    d.cbLex->setCurrentIndex(IndexOf(d.cbLex, QStringLiteral("Hunspell\\en_US")));
    d.bAdd->click();
  });
  int x = -1, y = -1, dic = 0;
  std::u16string replace;
  EXPECT_EQ(ShowSpellSuggester(am, u"zorblatic", nullptr, x, y, true, dic, replace), 2);
  EXPECT_EQ(SpellCentre()->IsWordOK(am[0], u"zorblatic", 9), 0);
  // Adding the word went through without a message box.
  EXPECT_TRUE(Boxes->Texts.empty());
}

// The manual checker of an editor through the real dialog.
class ManualCheckDialogTest : public TEditorTestBase {};

TEST_F(ManualCheckDialogTest, TheCheckerShowsTheSpellCheckingDialogForEachUnknownWord) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TRealDictionaryCentre centre;
  edit->SetText(u"A housx and a catq");
  edit->SetSpellLanguages(u"AM");
  std::vector<QString> shown;
  // The callback queues itself again by name, so it is declared before it is assigned. It and the
  // list are captured by reference, which holds because Execute blocks until the last dialog is
  // answered.
  std::function<void()> answer;
  answer = [&] {
    auto *d = dynamic_cast<TWMESpellSuggester *>(QApplication::activeModalWidget());
    if (!d) return QTimer::singleShot(1, answer);
    shown.push_back(d->eWordW->text());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Spell checking"));
    if (shown.size() == 1) {
      d->eChangeW->setText(QStringLiteral("house"));
      d->bChange->click();
      // The next look is queued rather than called, since the second dialog can open only after
      // this click has returned and the first dialog has ended.
      QTimer::singleShot(0, answer);
    } else {
      d->Cancel->click();
    }
  };
  QTimer::singleShot(0, answer);
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, false), scrCancelled);
  EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("housx"), QStringLiteral("catq")}));
  // Cancelling at the second word keeps the change already made to the first and leaves catq
  // alone.
  EXPECT_EQ(edit->GetLine(0), u"A house and a catq");
}

}  // namespace
