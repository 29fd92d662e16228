/*
 * Drives the template frame through its public interface and compares the text, flags and menu
 * state that result with expected values. A typical test builds a frame, calls Init, loads a text
 * with SetTextW and issues commands by name through PropertyChanged, as the menus do. Dialogs are
 * answered without a user: message boxes go to a recording presenter, file choices to a hook,
 * spelling and emoticon questions to callbacks on the frame. Settings, services and the viewer
 * profile outlive a frame, so tests set them back after changing them. Live spelling and the
 * preview respond late, so their checks run the event loop up to a deadline.
 */
#include "templates/ui/template_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/editor_sections.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "foundation/ui/dialog_utils.h"
#include "model/account.h"
#include "model/model_services.h"
#include "templates/ui/tpl_previewer.h"
#include "templates/ui/tpl_spelling.h"
#include "templates/ui/tpl_txt_editor.h"

namespace {

// Keeps the text of each box requested and answers with a preset button, so a test can count the
// questions and decide their outcome.
class TAnswerBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDYES;
};

// Gives each test its own recorder, so the count of boxes starts at zero. The presenter and the
// file-dialog hook are global; without the reset in TearDown they would still be in place for the
// next test.
class TemplateFrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    fBoxes = std::make_shared<TAnswerBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    SetFileDialogHook({});
  }
  // The same object that is installed as presenter: a test changes Answer or reads Texts here
  // between two commands.
  std::shared_ptr<TAnswerBoxes> fBoxes;
};

}  // namespace

// The cases run one after another in the same frame, so the editor is exchanged in both
// directions: plain to HTML, back to plain, and to HTML again. "#H" is dropped only in front of
// more text; alone, its two characters are the text.
TEST_F(TemplateFrameTest, TheTextChoosesTheEditor) {
  struct Case {
    const char *Label;
    std::u16string Text;
    bool Html;
    std::u16string PlainAfter;  // the plain text the editor holds
  } cases[] = {
      {"#H and HTML", u"#H<HTML><body>Hi</body></HTML>", true, u"Hi"},
      {"#H alone stays", u"#H", false, u"#H"},
      {"plain", u"Dear %TONAME", false, u"Dear %TONAME"},
      {"HTML without #H", u"<html><body>Yo</body></html>", true, u"Yo"},
  };
  // The expected editor does not depend on Disable: an HTML text opens the HTML editor even when
  // the format switch is disabled.
  for (bool Disable : {false, true}) {
    TFr_Template F;
    F.Init(Disable);
    EXPECT_NE(F.TxtDriver, nullptr);
    // With HTML disabled the "or" must be false, so the switch has to be both hidden and disabled;
    // otherwise one of the two is enough.
    EXPECT_EQ(F.actFormat->isVisible() || F.actFormat->isEnabled(), !Disable);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.Label);
      F.SetTextW(c.Text);
      EXPECT_EQ(F.IsHtml(), c.Html);
      EXPECT_EQ(F.HtmlDriver != nullptr, c.Html);
      EXPECT_EQ(F.TxtDriver != nullptr, !c.Html);
      const QString Plain = c.Html ? F.HtmlDriver->toPlainText() : QString::fromStdU16String(F.TxtDriver->Text());
      EXPECT_EQ(Plain.toStdU16String(), c.PlainAfter);
      // Loading is not an edit, even when it replaced the editor by the other kind.
      EXPECT_FALSE(F.Modified());
    }
  }
}

TEST_F(TemplateFrameTest, MacroMenusInsertTheMacroText) {
  TFr_Template F;
  F.Init(false);
  F.SetTextW(u"");
  // The value is a message number, not a position in the menu: 265 yields the subject macro, 180
  // the cursor macro.
  F.PropertyChanged(u"DefineMacros", 265);
  EXPECT_EQ(F.GetTextW(), u"%SUBJECT=\"\"");
  F.PropertyChanged(u"TextMacros", 1);     // a separator inserts nothing
  F.PropertyChanged(u"TextMacros", 3672);  // beyond the table
  F.PropertyChanged(u"TextMacros", 180);
  // The second macro lands directly behind the first, which shows that the caret stays after
  // inserted text and that the two numbers in between left nothing.
  EXPECT_EQ(F.GetTextW(), u"%SUBJECT=\"\"%CURSOR");
  EXPECT_TRUE(F.Modified());
}

// The filter index decides the form of the macro: 4 gives "utf-8" and so M("path","charset"),
// while 1 and 10 give no character set and so M="path". An attachment takes the short form
// whatever the index, here 8.
TEST_F(TemplateFrameTest, FileMacrosQuoteTheirPaths) {
  struct Case {
    const char *Label;
    TFileMacro Kind;
    QStringList Files;
    int FilterIndex;
    std::u16string Inserted;
  } cases[] = {
      {"utf-8 include", TFileMacro::Include, {QStringLiteral("/d/a.txt")}, 4, u"%INCLUDE(\"/d/a.txt\",\"utf-8\")"},
      {"two files", TFileMacro::Put, {QStringLiteral("/d/a.txt"), QStringLiteral("/d/b.txt")}, 1,
       u"%PUT=\"/d/a.txt\"%-\n%PUT=\"/d/b.txt\""},
      {"percent and quote doubled", TFileMacro::Include, {QStringLiteral("/d/50%\"x\".txt")}, 10,
       u"%INCLUDE=\"/d/50%%\"\"x\"\".txt\""},
      {"attach has no character set", TFileMacro::Attach, {QStringLiteral("/d/p.pdf")}, 8, u"%ATTACH=\"/d/p.pdf\""},
      {"windows code page", TFileMacro::Cookie, {QStringLiteral("/c.txt")}, 6, u"%COOKIE(\"/c.txt\",\"windows-1252\")"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    // A new frame per case keeps the text and the last used folders of one case out of the next.
    TFr_Template F;
    F.Init(false);
    F.SetTextW(u"");
    // Answers in place of the file dialog. The hook refers to the loop's case, so it may run only
    // within this round; the next round, or the cancel check below, replaces it.
    SetFileDialogHook([&c](QFileDialog &) { return TFileDialogAnswer{c.Files, c.FilterIndex}; });
    F.InsertFileMacro(c.Kind);
    EXPECT_EQ(F.GetTextW(), c.Inserted);
  }
  // Cancelled: nothing is inserted.
  TFr_Template F;
  F.Init(false);
  // An answer without files is what a cancelled dialog looks like to the frame.
  SetFileDialogHook([](QFileDialog &) { return TFileDialogAnswer{}; });
  F.InsertFileMacro(TFileMacro::Include);
  EXPECT_EQ(F.GetTextW(), u"");
  EXPECT_EQ(TFr_Template::CharsetOfFilter(3), u"ibm850");
}

// Leaving HTML loses formatting ("Bold" keeps its letters but not its bold type), so it needs a
// yes; the way back to HTML does not.
TEST_F(TemplateFrameTest, SwitchingToPlainAsksFirst) {
  TFr_Template F;
  F.Init(false);
  F.SetTextW(u"<HTML><body><b>Bold</b></body></HTML>");
  ASSERT_TRUE(F.IsHtml());
  fBoxes->Answer = IDNO;
  F.PropertyChanged(u"TplMessageFormat", 0);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(3015));
  EXPECT_TRUE(F.IsHtml());
  // The action is checked for HTML. After a refusal it has to show the format still in use, not
  // the one that was asked for.
  EXPECT_TRUE(F.actFormat->isChecked());
  EXPECT_FALSE(F.Modified());

  fBoxes->Answer = IDYES;
  F.PropertyChanged(u"TplMessageFormat", 0);
  EXPECT_FALSE(F.IsHtml());
  ASSERT_NE(F.TxtDriver, nullptr);
  EXPECT_EQ(F.GetTextW(), u"Bold");
  EXPECT_TRUE(F.Modified()) << "a format switch counts as a change";
  // Clears the mark left by the format switch too, so that the last Modified check below can only
  // be met by the switch back to HTML.
  F.SetModified(false);
  EXPECT_FALSE(F.Modified());
  F.PropertyChanged(u"TplMessageFormat", 1);
  // The two boxes are the refused and the accepted switch to plain text.
  EXPECT_EQ(fBoxes->Texts.size(), 2u) << "plain to HTML asks nothing";
  EXPECT_TRUE(F.IsHtml());
  EXPECT_TRUE(F.Modified());

  TFr_Template D;
  D.Init(true);
  // With HTML disabled the command is ignored even when it arrives by name, past the hidden menu
  // entry.
  D.PropertyChanged(u"TplMessageFormat", 1);
  EXPECT_FALSE(D.IsHtml());
}

namespace {

// Spelling runs against hunspell and its en_US dictionary (scripts/install-deps.sh).
bool HaveEnglish() {
  // Looks for the exact name because the spelling test selects "en_US"; another English dictionary
  // would not serve it.
  const auto L = TplSpeller().Languages();
  return std::find(L.begin(), L.end(), u"en_US") != L.end();
}

// A macro rather than a function, because FAIL and GTEST_SKIP return from the function they stand
// in and must leave the test itself. Where CI is "true" a missing dictionary fails the test;
// elsewhere it skips it.
#define NEED_ENGLISH_DICTIONARY()                                                        \
  do {                                                                                   \
    if (!HaveEnglish()) {                                                                \
      const char *ci = std::getenv("CI");                                                \
      if (ci && std::string(ci) == "true") FAIL() << "hunspell-en-us is not installed"; \
      GTEST_SKIP() << "hunspell-en-us is not installed";                                 \
    }                                                                                    \
  } while (0)

// The marks of live spelling once they are Want (a spell thread answers
// later), or what they are at the deadline.
std::vector<std::u16string> MarksOnceThey(TFr_Template &F, const std::vector<std::u16string> &Want) {
  // Polls the marks and handles events in between, so that late answers can reach the frame. After
  // 30 seconds the last marks seen are returned, and the caller's comparison then shows what was
  // there instead of hanging.
  QElapsedTimer Clock;
  Clock.start();
  std::vector<std::u16string> Now = F.MarkedWords();
  while (Now != Want && Clock.elapsed() < 30000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    Now = F.MarkedWords();
  }
  return Now;
}

// A position inside the first occurrence of Word in the current editor.
int PosIn(TFr_Template &F, const QString &Word) {
  // The added 1 moves from the word's first letter to just behind it: "tset" in "Ths is a tset"
  // starts at 9 and gives 10. A word that is not found gives 0 in either editor, since both
  // searches then yield -1.
  if (F.HtmlDriver) return F.HtmlDriver->document()->find(Word).selectionStart() + 1;
  return static_cast<int>(F.TxtDriver->Text().find(Word.toStdU16String())) + 1;
}

}  // namespace

TEST_F(TemplateFrameTest, SpellingMarksChecksAndSuggestsWithHunspell) {
  NEED_ENGLISH_DICTIONARY();
  // The caption service is replaced only around Init, which reads the captions while it builds the
  // language menu; the captions stay after the service is put back.
  auto SavedNames = InterfaceServices().GetNamedUIString;
  InterfaceServices().GetNamedUIString = [](const std::u16string &N) {
    return N == u"SpLng_en_US" ? std::u16string(u"English (US)") : std::u16string();
  };
  TFr_Template F;
  F.Init(false);
  InterfaceServices().GetNamedUIString = SavedNames;
  // The language list: captions by their interface texts, choosing one selects it.
  QAction *English = nullptr;
  for (QMenu *M : F.findChildren<QMenu *>())
    if (M->title() == QStringLiteral("&Languages"))
      for (QAction *A : M->actions())
        if (A->text() == QStringLiteral("English (US)")) English = A;
  ASSERT_NE(English, nullptr);
  // The caption is for display only; the action's data carries the dictionary name that gets
  // selected.
  EXPECT_EQ(English->data().toString(), QStringLiteral("en_US"));
  English->trigger();
  EXPECT_EQ(F.SpellLanguages(), u"en_US");
  // A second click on the same language takes it out of the selection again.
  English->trigger();
  EXPECT_EQ(F.SpellLanguages(), u"");
  // Blanks around a name and the empty entry after the comma are dropped, and the menu's check
  // mark follows a selection made by code.
  F.SetSpellLanguages(u" en_US ,");
  EXPECT_EQ(F.SpellLanguages(), u"en_US");
  EXPECT_TRUE(English->isChecked());
  F.PropertyChanged(u"AutoSpell", 1);
  // The command writes the shared editor settings, not just a state of this frame.
  EXPECT_TRUE(EditorSettings().Autospell);
  F.SetTextW(u"Ths is a tset of %SUBJECT spelling");
  EXPECT_EQ(MarksOnceThey(F, {u"Ths", u"tset"}), (std::vector<std::u16string>{u"Ths", u"tset"}))
      << "macro names are no words";

  // The spelling popup offers hunspell's suggestions and replaces the word.
  ASSERT_NE(F.PrepareSpellPopup(PosIn(F, QStringLiteral("tset"))), nullptr);
  // PrepareSpellPopup has to come before SpellWords: it records the misspelt word and fills the
  // suggestions that the index below refers to.
  EXPECT_EQ(F.LastMisSpell, u"tset");
  auto It = std::find(F.fSpellSuggestions.begin(), F.fSpellSuggestions.end(), u"test");
  ASSERT_NE(It, F.fSpellSuggestions.end());
  EXPECT_LE(F.fSpellSuggestions.size(), static_cast<std::size_t>(kMaxSpellSuggestions));
  // The popup has an entry for the case without suggestions, told by its object name; it must stay
  // hidden here.
  bool NoneShown = false;
  for (QAction *A : F.mSpellPopup->actions())
    NoneShown |= A->objectName() == QStringLiteral("nosuggestions1") && A->isVisible();
  EXPECT_FALSE(NoneShown) << "there are suggestions";
  F.PropertyChanged(u"SpellWords", static_cast<int>(It - F.fSpellSuggestions.begin()));
  EXPECT_EQ(F.GetTextW(), u"Ths is a test of %SUBJECT spelling");
  EXPECT_EQ(F.PrepareSpellPopup(PosIn(F, QStringLiteral("spelling"))), nullptr) << "a right word has no popup";
  F.PropertyChanged(u"AutoSpell", 0);
  EXPECT_TRUE(MarksOnceThey(F, {}).empty());
  EXPECT_FALSE(EditorSettings().Autospell);
  // Written to the settings directly, since the command above has just left them at false.
  EditorSettings().Autospell = true;

  // The manual check: from the start and from the caret, with the dialog's answers.
  struct Case {
    const char *Label;
    bool FromCursor;
    std::u16string After;
    // From the start six words count: Ths, is, a, tset, of, spelling; the macro is skipped. From
    // the caret three count: tset, of, spelling, so the word around the caret is checked whole.
    int Checked, Changed;
  } cases[] = {
      {"from the start", false, u"This is a tset of %SUBJECT spelling", 6, 1},
      {"from the caret", true, u"Ths is a tset of %SUBJECT spelling", 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    F.SetTextW(u"Ths is a tset of %SUBJECT spelling");
    const int Caret = PosIn(F, QStringLiteral("tset"));
    // Equal ends set a caret without a selection, here behind the first letter of "tset".
    F.TxtDriver->Select(Caret, Caret);
    std::vector<std::u16string> Asked;
    F.OnSpellWord = [&](const std::u16string &W, const std::vector<std::u16string> &S) {
      Asked.push_back(W);
      EXPECT_FALSE(S.empty());
      // Only "Ths" is replaced. The empty answer leaves "tset" as it is, so it is asked about but
      // not counted as changed.
      return W == u"Ths" ? std::u16string(u"This") : std::u16string();
    };
    fBoxes->Texts.clear();
    F.PropertyChanged(c.FromCursor ? u"SpellFromCursor" : u"SpellAll", 0);
    EXPECT_EQ(F.GetTextW(), c.After);
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_EQ(fBoxes->Texts[0], FormatW(GetLngString(542), {c.Checked, c.Changed}));
    EXPECT_EQ(Asked.back(), u"tset");
  }
  F.SetSpellLanguages(u"");
  fBoxes->Texts.clear();
  F.PropertyChanged(u"SpellAll", 0);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  // Without a language the check reports that and nothing else; no box with word counts follows.
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(2914));
}

TEST_F(TemplateFrameTest, TableCommandsFollowTheCaret) {
  TFr_Template F;
  F.Init(false);
  const char16_t *const Table[] = {u"DelCol", u"DelRow", u"InsertColL", u"InsertColR", u"InsertRowD",
                                   u"InsertRowU", u"MergeCell", u"meHtmlTableProp"};
  F.SetTextW(u"<HTML><body><p>before</p><table><tr><td>a</td><td>b</td></tr></table></body></HTML>");
  ASSERT_NE(F.HtmlDriver, nullptr);
  // Puts the caret into the paragraph before the table, where the table commands have nothing to
  // act on.
  F.HtmlDriver->moveCursor(QTextCursor::Start);
  EXPECT_FALSE(F.CaretInTable());
  for (const char16_t *N : Table) EXPECT_FALSE(F.Prop(N)->isEnabled()) << QString::fromStdU16String(N).toStdString();
  EXPECT_FALSE(F.Prop(u"meHtmlTableProp")->isVisible());

  QTextCursor InCell(F.HtmlDriver->document());
  // "before" has no letter a, so the first match is the text of the first cell, and the position
  // behind it is still inside that cell.
  InCell.setPosition(PosIn(F, QStringLiteral("a")));
  F.HtmlDriver->setTextCursor(InCell);
  ASSERT_TRUE(F.CaretInTable());
  for (const char16_t *N : Table) EXPECT_TRUE(F.Prop(N)->isEnabled()) << QString::fromStdU16String(N).toStdString();
  EXPECT_TRUE(F.Prop(u"meHtmlTableProp")->isVisible());
  // The same table object is read after every step, so the commands must change the table in place
  // and not build a new one.
  QTextTable *T = F.HtmlDriver->textCursor().currentTable();
  struct Step {
    const char16_t *Command;
    int Rows, Columns;
  } steps[] = {{u"InsertColR", 1, 3}, {u"InsertColL", 1, 4}, {u"InsertRowD", 2, 4},
               {u"InsertRowU", 3, 4}, {u"DelRow", 2, 4},     {u"DelCol", 2, 3}};
  // The sizes add up from one row and two columns: two columns and two rows are inserted, then one
  // of each is deleted, which leaves 2 by 3. The caret has to stay in the table all along, or the
  // next command would have no target.
  for (const Step &s : steps) {
    SCOPED_TRACE(QString::fromStdU16String(s.Command).toStdString());
    F.PropertyChanged(s.Command, 0);
    EXPECT_EQ(T->rows(), s.Rows);
    EXPECT_EQ(T->columns(), s.Columns);
  }

  F.SetTextW(u"plain");
  for (const char16_t *N : Table) EXPECT_FALSE(F.Prop(N)->isEnabled());
}

TEST_F(TemplateFrameTest, SelectionCommandsFollowTheSelection) {
  TFr_Template F;
  F.Init(false);
  F.SetTextW(u"some text");
  for (const char16_t *N : {u"Copy", u"Cut", u"Delete"}) EXPECT_FALSE(F.Prop(N)->isEnabled());
  // Selects in the editor itself, past the frame, so the enabled states have to follow the
  // editor's own change of selection.
  F.TxtDriver->Command(u"SelectAll");
  for (const char16_t *N : {u"Copy", u"Cut", u"Delete"}) EXPECT_TRUE(F.Prop(N)->isEnabled());
  F.PropertyChanged(u"Delete", 0);
  EXPECT_EQ(F.GetTextW(), u"");
  F.PropertyChanged(u"Undo", 0);
  EXPECT_EQ(F.GetTextW(), u"some text");
}

TEST_F(TemplateFrameTest, EmoticonsInsertTextOrPicture) {
  {
    TFr_Template F;
    F.Init(false);
    EXPECT_FALSE(F.Prop(u"InsSmile")->isEnabled()) << "no emoticons, no picker";
  }
  TFr_Template F;
  // The second emoticon has no picture, for the case where the HTML editor must fall back to the
  // text.
  F.Emoticons = {{u":-)", u"smile.png"}, {u";-)", u""}};
  F.Init(false);
  EXPECT_TRUE(F.Prop(u"InsSmile")->isEnabled());
  std::vector<std::uint16_t> Given;
  std::size_t Pick = 0;
  F.OnPickEmoticon = [&](const std::vector<TEmoticon> &L, std::uint16_t &Like) {
    // Records the state handed in before overwriting it. The calls write 0x0101, 0x0102 and so on,
    // so each later call should receive what the one before it wrote.
    Given.push_back(Like);
    Like = static_cast<std::uint16_t>(0x0100 + Given.size());
    return L[Pick];
  };
  struct Case {
    const char *Label;
    bool Html, Textual;
    std::size_t Pick;
    std::u16string Plain;
    bool Picture;
  } cases[] = {
      {"plain text gets the text", false, false, 0, u":-)", false},
      {"HTML gets the picture", true, false, 0, u"\ufffc", true},
      {"HTML with textual emoticons", true, true, 0, u":-)", false},
      {"no picture: the text", true, false, 1, u";-)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    EditorSettings().InsertTextualSmiles = c.Textual;
    // The frame is kept across the cases, so the picker's state also has to survive the change
    // between the two editors.
    F.SetTextW(c.Html ? u"<HTML><body></body></HTML>" : u"");
    Pick = c.Pick;
    F.PropertyChanged(u"InsSmile", 0);
    const QString Plain = c.Html ? F.HtmlDriver->toPlainText() : QString::fromStdU16String(F.TxtDriver->Text());
    EXPECT_EQ(Plain.toStdU16String(), c.Plain);
    if (c.Html) {
      // In plain text a picture is the single character U+FFFC, which does not say which picture
      // it is; the HTML source does.
      EXPECT_EQ(F.HtmlDriver->toHtml().contains(QStringLiteral("src=\"smile.png\"")), c.Picture);
    }
  }
  EditorSettings().InsertTextualSmiles = false;
  EXPECT_EQ(Given, (std::vector<std::uint16_t>{0, 0x0101, 0x0102, 0x0103})) << "the picker's bytes come back";
}

TEST_F(TemplateFrameTest, PreviewAndViewerProfiles) {
  std::vector<std::array<std::uintptr_t, 3>> Posted;
  auto Saved = MainWindowServices().PostToMainWindow;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t W, std::uintptr_t L) {
    Posted.push_back({M, W, L});
  };
  // Declared outside the block of the frame, which keeps a pointer to the account and so must be
  // destroyed first.
  TUser U;
  U.AfterConstruction();
  U.SetName(u"Me");
  {
    TFr_Template F;
    int Asked = 0;
    F.OnUserNeeded = [&] {
      ++Asked;
      return &U;
    };
    F.Init(false);
    F.SetTextW(u"Hello %SUBJ");
    F.Prop(u"TplPreview")->trigger();
    ASSERT_NE(F.Preview(), nullptr);
    EXPECT_TRUE(F.Preview()->isVisible());
    EXPECT_EQ(F.Preview()->Template(), u"Hello %SUBJ");
    EXPECT_EQ(F.Preview()->User, &U);
    EXPECT_EQ(Asked, 1) << "the frame keeps the account it was given";

    // An edit reaches the preview after its delay.
    const int End = static_cast<int>(F.TxtDriver->Text().size());
    // Puts the caret behind the last character, so the "!" is appended.
    F.TxtDriver->Select(End, End);
    F.TxtDriver->InsertText(u"!");
    QElapsedTimer Clock;
    Clock.start();
    while (F.Preview()->Template() != u"Hello %SUBJ!" && Clock.elapsed() < 10000) QApplication::processEvents();
    EXPECT_EQ(F.Preview()->Template(), u"Hello %SUBJ!");

    // The generic profile first; a chosen profile goes to the preview.
    QMenu *Profiles = nullptr;
    for (QMenu *M : F.findChildren<QMenu *>())
      if (M->title() == QStringLiteral("Viewer &profile")) Profiles = M;
    ASSERT_NE(Profiles, nullptr);
    ASSERT_FALSE(Profiles->actions().isEmpty());
    EXPECT_EQ(Profiles->actions()[0]->text().toStdU16String(), GetLngString(2909));
    // The profile goes to two places: the shared value for templates and the preview that is
    // already open.
    F.PropertyChanged(u"ViewerProfile", 77);
    EXPECT_EQ(TemplateViewerProfile(), 77u);
    EXPECT_EQ(F.Preview()->ViewerProfileDw(), 77u);
    // The shared value would otherwise stay at 77 for frames created later.
    SetTemplateViewerProfile(0);

    F.Prop(u"EditViewerProfiles")->trigger();
    ASSERT_EQ(Posted.size(), 1u);
    EXPECT_EQ(Posted[0], (std::array<std::uintptr_t, 3>{WM_MAIN_REQUEST, kRequestViewerProfiles, kViewerProfilesArg}));

    // Closing the preview switches it off.
    F.Preview()->close();
    // If the action stayed checked after the window was closed, the next trigger would switch the
    // preview off instead of showing it again. The window object itself lives on and is reused.
    EXPECT_FALSE(F.Prop(u"TplPreview")->isChecked());
    EXPECT_FALSE(F.Preview()->isVisible());
    F.Prop(u"TplPreview")->trigger();
    EXPECT_TRUE(F.Preview()->isVisible());
    F.Prop(u"TplPreview")->trigger();
    EXPECT_FALSE(F.Preview()->isVisible());
  }
  MainWindowServices().PostToMainWindow = Saved;
}
