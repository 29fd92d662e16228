/*
 * Runs the editor's live and manual spelling end to end against a test spelling centre, with real
 * dictionaries in one case. Live tests set languages and text, let Settle run the event loop until
 * the spell thread's answers are in, then compare the marks. Manual tests queue dialog answers in
 * a script that the fixture's dialog factory feeds to each dialog, then compare the words shown
 * and the resulting text. Both kinds go through the global spelling centre and the manual ones
 * also through the global dialog factory, so the fixture puts the factory back after each test.
 */
#include "composer/ui/html_spelling.h"

#include <gtest/gtest.h>

#include <deque>

#include <QApplication>

#include <algorithm>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QWidget>

#include "composer/ui/html_driver.h"
#include "composer/ui/html_editor.h"
#include "texteditor/spell/real_dictionary_test_support.h"
#include "texteditor/spell/spell_test_support.h"

namespace {

class TFakeHost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u""; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  std::u16string NowText(bool) override { return u""; }
};

// The spelling dialog as a script: each showing takes the next answer
// (none left: Cancel).
struct TScript {
  // Modal result first, then the text ChangeTo hands back for it; the text matters only with a
  // result that replaces the word.
  std::deque<std::pair<int, std::u16string>> Answers;
  // Filled by Setup, before an answer is taken, so a word that ends in Cancel is listed too.
  std::vector<std::u16string> Shown;
};

// Keeps only a reference to the script: the factory builds new dialogs, and the queue has to carry
// on from one to the next.
class TScriptedDlg : public TWMESpellSuggesterDlg {
public:
  explicit TScriptedDlg(TScript &S) : fS(S) {}
  void Setup(const std::u16string &AWord) override { fS.Shown.push_back(AWord); }
  int ShowModal() override {
    if (fS.Answers.empty()) return smrCancel;
    // Held in the dialog because ChangeTo is asked for separately from the modal result.
    fAnswer = fS.Answers.front();
    fS.Answers.pop_front();
    return fAnswer.first;
  }
  std::u16string ChangeTo() override { return fAnswer.second; }
  int LastDic() override { return 0; }
  void SetLastDic(int) override {}
  void GetPos(int &X, int &Y) override { X = Y = -1; }

private:
  TScript &fS;
  std::pair<int, std::u16string> fAnswer;
};

// Live spelling answers from the spell thread: waits, with a deadline,
// until no paragraph is out.
void Settle(const THTMLEditCtl &E) {
  QElapsedTimer t;
  t.start();
  // Pending turns false inside ApplyAnswers, which may only have queued the drawing on a zero
  // timer. The extra round of events after the loop lets ShowNow run, so extraSelections are
  // current too. Past the deadline this simply returns, and the caller's expectations fail.
  do QApplication::processEvents();
  while (HtmlLiveSpellingPending(E) && t.elapsed() < 30000);
  QApplication::processEvents();
}

class HtmlSpellingTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The new factory captures this fixture, so it must not stay installed once the fixture is
    // gone.
    saved = SpellSuggesterDlgFactory();
    SpellSuggesterDlgFactory() = [this](void *, int, int, const TWMEIntArray &, int) {
      return std::make_unique<TScriptedDlg>(Script);
    };
  }
  void TearDown() override { SpellSuggesterDlgFactory() = saved; }
  TTestSpellCentre Centre;
  TFakeHost H;
  QWidget Panel;
  // Declared after the centre, host and panel so that it is destroyed before them; its live
  // speller gives up its requester on the way out.
  THTMLEditCtl E{&H, &Panel};
  TScript Script;
  TSpellSuggesterDlgFactory saved;
};

TEST_F(HtmlSpellingTest, LiveSpellingMarksOnlyWordsNoLanguageKnowsOutsideLinksAndQuotes) {
  E.SetSpellCheckLanguages(u"xx_YY zz_QQ");
  E.SetAutoSpell(true);
  E.SetTextW(u"good wrongword onlyzz mail", false);
  Settle(E);
  EXPECT_EQ(E.MarkedWords(), (std::vector<std::u16string>{u"wrongword"}));
  // A misspelled word in a link is never marked.
  QTextCursor c(E.Doc().Document());
  c.movePosition(QTextCursor::End);
  E.Doc().AddText(c, QStringLiteral(" linkbadword"), 0, QStringLiteral("http://x.org/"));
  // Nor is one in a style that names a next style (a quoted block).
  TRVTextStyle quoted = E.Doc().TextStyles[0];
  // Any value but -1 makes CheckBlocks blank the run, so 0 is enough here.
  quoted.NextParaStyle = 0;
  quoted.Color = 0x123456;
  E.Doc().AddText(c, QStringLiteral(" quotebadword"), E.Doc().FindOrAddTextStyle(quoted));
  E.Doc().AddText(c, QStringLiteral(" plainbadword"), 0);
  Settle(E);
  EXPECT_EQ(E.MarkedWords(), (std::vector<std::u16string>{u"wrongword", u"plainbadword"}));
  // Typing a fix removes the mark.
  QTextCursor fix = E.Doc().Document()->find(QStringLiteral("wrongword"));
  fix.insertText(QStringLiteral("see"));
  Settle(E);
  EXPECT_EQ(E.MarkedWords(), (std::vector<std::u16string>{u"plainbadword"}));
  // Deletes the live speller, marks included, and clears the drawn selections at once, so no
  // Settle is needed.
  E.SetAutoSpell(false);
  EXPECT_TRUE(E.MarkedWords().empty());
  EXPECT_TRUE(E.Editor()->extraSelections().isEmpty());
}

TEST_F(HtmlSpellingTest, LiveSpellingAsksTheSpellThreadAndMarksWhenItAnswers) {
  E.SetSpellCheckLanguages(u"xx_YY");
  E.SetAutoSpell(true);
  // The document's change signal runs CheckBlocks within this call, so the paragraphs are already
  // out when it returns. Only ApplyAnswers, run from a timer, takes them back; processing events
  // before the next two checks would spoil them.
  E.SetTextW(u"good wrongword\r\nline badline here", false);
  // Nothing is decided on the main thread: the marks come with the answers.
  EXPECT_TRUE(HtmlLiveSpellingPending(E));
  EXPECT_TRUE(E.MarkedWords().empty());
  Settle(E);
  EXPECT_FALSE(HtmlLiveSpellingPending(E));
  EXPECT_EQ(E.MarkedWords(), (std::vector<std::u16string>{u"wrongword", u"badline"}));
  // An edit sends only its paragraph again; the other one keeps its mark.
  QTextCursor c = E.Doc().Document()->find(QStringLiteral("badline"));
  c.insertText(QStringLiteral("mail"));
  Settle(E);
  EXPECT_EQ(E.MarkedWords(), (std::vector<std::u16string>{u"wrongword"}));
}

TEST_F(HtmlSpellingTest, OnlyTheMarksNearTheVisiblePartAreDrawnAndScrollingDrawsTheOthers) {
  Panel.resize(400, 300);
  E.Editor()->resize(400, 300);
  E.SetSpellCheckLanguages(u"xx_YY");
  E.SetAutoSpell(true);
  std::u16string text;
  for (int i = 0; i < 600; ++i) text += u"good wrongword\r\n";
  text += u"lastbadword";
  E.SetTextW(text, false);
  Settle(E);
  ASSERT_EQ(E.MarkedWords().size(), 601u);
  auto drawn = [&] {
    std::vector<std::u16string> out;
    for (const QTextEdit::ExtraSelection &s : E.Editor()->extraSelections())
      out.push_back(s.cursor.selectedText().toStdU16String());
    return out;
  };
  const std::vector<std::u16string> top = drawn();
  EXPECT_FALSE(top.empty());
  EXPECT_LT(top.size(), 300u) << "the marks far below the view are not drawn";
  EXPECT_TRUE(std::find(top.begin(), top.end(), u"lastbadword") == top.end());
  E.Editor()->moveCursor(QTextCursor::End);
  E.Editor()->ensureCursorVisible();
  // Scrolling sends nothing to the spell thread, it only queues ShowNow, so one round of events is
  // enough.
  QApplication::processEvents();
  const std::vector<std::u16string> bottom = drawn();
  EXPECT_TRUE(std::find(bottom.begin(), bottom.end(), u"lastbadword") != bottom.end());
}

TEST_F(HtmlSpellingTest, TheSameLanguagesDoNotRestartLiveSpellingAnotherOrderDoes) {
  E.SetAutoSpell(true);
  E.SetSpellLngIdx({Centre.XX, Centre.ZZ});
  // Taken after the setup, which has restarted the speller already; only differences from here
  // count.
  const int starts = E.LiveSpellStarts();
  E.SetSpellLngIdx({Centre.XX, Centre.ZZ});
  EXPECT_EQ(E.LiveSpellStarts(), starts);
  E.SetSpellLngIdx({Centre.ZZ, Centre.XX});
  EXPECT_EQ(E.LiveSpellStarts(), starts + 1);
  // The text form goes the same way.
  E.SetSpellCheckLanguages(u"xx_YY zz_QQ");
  const int again = E.LiveSpellStarts();
  E.SetSpellCheckLanguages(u"xx_YY, zz_QQ");
  EXPECT_EQ(E.LiveSpellStarts(), again);
  E.SetSpellCheckLanguages(u"zz_QQ xx_YY");
  EXPECT_EQ(E.LiveSpellStarts(), again + 1);
}

TEST_F(HtmlSpellingTest, TheWindowsCheckPassesOverLinkWordsTheDriversOffersThem) {
  const std::u16string text = u"good www.example.org badone a@b.org";
  E.SetSpellCheckLanguages(u"xx_YY");
  E.SetTextW(text, false);
  // More answers than the one word needs: a link word wrongly offered would then appear in Shown
  // instead of meeting Cancel.
  Script.Answers = {{smrIgnore, u""}, {smrIgnore, u""}, {smrIgnore, u""}};
  EXPECT_EQ(E.GetManualSpellChecker()->Execute(false), 0);
  EXPECT_EQ(Script.Shown, (std::vector<std::u16string>{u"badone"}));

  QWidget host;
  auto driver = CreateEditDriver(u"html", &host, &host, nullptr);
  driver->SetSpellCheckLanguages({Centre.XX});
  driver->SetTextW(text, false);
  Script.Shown.clear();
  Script.Answers = {{smrIgnore, u""}, {smrIgnore, u""}, {smrIgnore, u""}};
  EXPECT_EQ(driver->GetManualSpellChecker()->Check(false), 0);
  // Link words arrive whole; the ordinary word split would cut them at the dots.
  EXPECT_EQ(Script.Shown, (std::vector<std::u16string>{u"www.example.org", u"badone", u"a@b.org"}));
}

TEST_F(HtmlSpellingTest, CancelOnTheThirdWordKeepsTheFirstTwoReplacements) {
  E.SetSpellCheckLanguages(u"xx_YY");
  E.SetTextW(u"good frist\r\nsecnd here thrid end", false);
  // The second replacement is longer than its word: secnd (5) becomes 12 characters, delta is 7,
  // and the walk resumes at 5 + 7 = 12, after the inserted text, so "words" is not checked itself.
  Script.Answers = {{smrYes, u"mail"}, {smrYes, u"longer words"}, {smrCancel, u""}};
  auto checker = E.GetManualSpellChecker();
  auto *execute = dynamic_cast<TWMEManualSpellCheckerExecute *>(checker.get());
  ASSERT_NE(execute, nullptr);
  EXPECT_EQ(execute->ExecuteResult(nullptr, false), scrCancelled);
  EXPECT_EQ(Script.Shown, (std::vector<std::u16string>{u"frist", u"secnd", u"thrid"}));
  EXPECT_EQ(E.GetTextW(false), u"good mail\r\nlonger words here thrid end");
  EXPECT_EQ(execute->ChangeCount(), 2);
}

TEST_F(HtmlSpellingTest, AnEmptyLanguageListEndsWithNoLanguages) {
  E.SetSpellCheckLanguages(u"");
  // The text needs at least one word: a walk that meets none reports scrFinished, whatever the
  // languages.
  E.SetTextW(u"anything at all", false);
  auto checker = E.GetManualSpellChecker();
  auto *execute = dynamic_cast<TWMEManualSpellCheckerExecute *>(checker.get());
  ASSERT_NE(execute, nullptr);
  EXPECT_EQ(execute->ExecuteResult(nullptr, false), scrNoLanguages);
  EXPECT_EQ(checker->Execute(false), 2);
  EXPECT_TRUE(Script.Shown.empty());
}

TEST_F(HtmlSpellingTest, FromTheCursorStartsAtTheCaret) {
  E.SetSpellCheckLanguages(u"xx_YY");
  E.SetTextW(u"badone good badtwo", false);
  // The caret falls inside badone. Run compares word starts with the caret, so a word begun before
  // it is passed over whole.
  E.SetCarretPos(5);
  Script.Answers = {{smrIgnore, u""}};
  EXPECT_EQ(E.GetManualSpellChecker()->Execute(true), 0);
  EXPECT_EQ(Script.Shown, (std::vector<std::u16string>{u"badtwo"}));
}

TEST(HtmlSpellingRealDictionaries, AWordOnlyGermanKnowsIsNotMarkedWithEnglishAndGerman) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  NEED_HUNSPELL_DICTIONARY("de_DE");
  TRealDictionaryCentre centre;
  QWidget host;
  auto driver = CreateEditDriver(u"html", &host, &host, nullptr);
  auto *html = dynamic_cast<EditDrv::THTMLEditCtl *>(driver.get());
  ASSERT_NE(html, nullptr);
  driver->SetSpellCheckLanguages({SpellCentre()->FindLanguage(u"AM"), SpellCentre()->FindLanguage(u"GE")});
  driver->SetAutoSpell(true);
  driver->SetTextW(u"house Stra\u00DFenbahn xqzvbw", false);
  Settle(html->Core());
  EXPECT_EQ(html->Core().MarkedWords(), (std::vector<std::u16string>{u"xqzvbw"}));
  // Different languages drop the requester's stored verdicts; otherwise the German word would keep
  // its earlier acceptance. The restart checks the unchanged text again.
  driver->SetSpellCheckLanguages({SpellCentre()->FindLanguage(u"AM")});
  Settle(html->Core());
  EXPECT_EQ(html->Core().MarkedWords(), (std::vector<std::u16string>{u"Stra\u00DFenbahn", u"xqzvbw"}));
}

TEST(HtmlSpellingWords, LinkLikeWords) {
  // The dot must follow the "@": a@borg has none, and in a.b@c it comes before.
  struct {
    const char16_t *Word;
    bool Link;
  } cases[] = {{u"www.example.org", true}, {u"http://x", true}, {u"mailto:a", true}, {u"a@b.org", true},
               {u"a@borg", false}, {u"a.b@c", false}, {u"word", false}};
  for (const auto &c : cases) EXPECT_EQ(IsLinkLikeWord(c.Word), c.Link) << std::u16string(c.Word).size();
}

}  // namespace
