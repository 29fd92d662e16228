/*
 * Drives the manual spell checker through its public calls, with a scripted dialog in place of a
 * window. A test queues its answers in Script before the run; the factory hook hands the checker a
 * TScriptedDlg, which records each word it is set up with and takes one answer per showing.
 * Afterwards the test compares the shown words, the text and the counters. The walk goes either
 * over the real editor or over a plain word list, and both need the en_US dictionary behind the
 * centre that the fixture builds.
 */
#include "texteditor/spell/manual_speller.h"

#include <gtest/gtest.h>

#include <deque>

#include "texteditor/editor_test_support.h"
#include "texteditor/spell/real_dictionary_test_support.h"

namespace {

// The suggestion dialog as a script: each showing takes the next answer.
struct TScript {
  struct TAnswer {
    int Modal;
    std::u16string ChangeTo;
  };
  // Taken from the front, one per ShowModal, so the queue must be filled before Execute or
  // ProcessWord runs.
  std::deque<TAnswer> Answers;
  std::vector<std::u16string> Shown;
  // Counts dialogs made by the factory, not showings; Shown counts those.
  int Made = 0;
};

class TScriptedDlg : public TWMESpellSuggesterDlg {
public:
  // Holds the script by reference: the script is a fixture member and so outlives the checkers,
  // local to a test body, that own the dialog.
  explicit TScriptedDlg(TScript &S) : fS(S) {}
  void Setup(const std::u16string &AWord) override { fS.Shown.push_back(AWord); }
  int ShowModal() override {
    // A script that has run out cancels, so one unexpected unknown word ends the run and breaks a
    // test that expects scrFinished.
    if (fS.Answers.empty()) return smrCancel;
    // Copied before the pop, because ChangeTo is answered from it after ShowModal has returned.
    fAnswer = fS.Answers.front();
    fS.Answers.pop_front();
    return fAnswer.Modal;
  }
  std::u16string ChangeTo() override { return fAnswer.ChangeTo; }
  int LastDic() override { return 0; }
  void SetLastDic(int) override {}
  void GetPos(int &X, int &Y) override { X = Y = -1; }

private:
  TScript &fS;
  TScript::TAnswer fAnswer{};
};

// A walk over a list of words, as a caller with its own text would give them.
class TListChecker : public TWMEManualSpellChecker {
public:
  TListChecker(std::vector<std::u16string> W) : TWMEManualSpellChecker(u"AM"), fWords(std::move(W)) {}
  void Reset(bool) override { fNext = 0; }
  // The empty string after the last word is what ends the walk, so an empty entry in the list
  // would end it early.
  std::u16string NextWord() override { return fNext < fWords.size() ? fWords[fNext++] : std::u16string(); }
  void HighlightLastWord() override {}
  void ReplaceLastWord(const std::u16string &R) override { Replaced.push_back(R); }
  void HideLastWord() override {}
  std::vector<std::u16string> Replaced;

private:
  std::vector<std::u16string> fWords;
  std::size_t fNext = 0;
};

class ManualSpellerTest : public TEditorTestBase {
protected:
  // Without the dictionary the setup stops early and Centre stays null; that is why each test
  // starts with NEED_HUNSPELL_DICTIONARY before it touches anything else.
  void SetUp() override {
    TEditorTestBase::SetUp();
    if (!HaveSystemHunspellDictionary("en_US")) return;
    Centre = std::make_unique<TRealDictionaryCentre>();
    saved = SpellSuggesterDlgFactory();
    SpellSuggesterDlgFactory() = [this](void *, int, int, const TWMEIntArray &, int) {
      ++Script.Made;
      return std::make_unique<TScriptedDlg>(Script);
    };
    edit->SetSpellLanguages(u"AM");
  }
  void TearDown() override {
    // The hook's lambda captures this fixture, so it must be taken out before the fixture dies.
    // The centre is released last, after the editor's own teardown.
    SpellSuggesterDlgFactory() = saved;
    TEditorTestBase::TearDown();
    Centre.reset();
  }
  std::u16string Text() {
    std::u16string out;
    for (int i = 0; i < edit->Processor().GetLineCount(); ++i) out += (i ? u"\r" : u"") + edit->GetLine(i);
    return out;
  }
  std::unique_ptr<TRealDictionaryCentre> Centre;
  TSpellSuggesterDlgFactory saved;
  TScript Script;
};

// The count is 4 words in the first line and 7 in the second, with "12" counted as a word.
TEST_F(ManualSpellerTest, AllKnownWordsFinishWithoutTheDialog) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"The house is green.\rIt has seven windows, and 12 doors.");
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, false), scrFinished);
  EXPECT_EQ(s.WordCount, 11);
  EXPECT_EQ(s.ChangeCount, 0);
  EXPECT_EQ(Script.Made, 0);
  EXPECT_TRUE(Script.Shown.empty());
}

TEST_F(ManualSpellerTest, WithoutLanguagesNothingIsChecked) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"housx");
  edit->SetSpellLanguages(u"");
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, false), scrNoLanguages);
  EXPECT_TRUE(Script.Shown.empty());
}

// One answer serves four words: the first "teh" is asked, the other three are replaced from
// memory, which makes ChangeCount 4. The replacement goes in as typed, so "TEH" becomes "the" and
// not "THE".
TEST_F(ManualSpellerTest, ChangeAllReplacesLaterOccurrencesInAnyCaseUnasked) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"teh cat and teh dog\rTEH end Teh");
  Script.Answers = {{smrRetry, u"the"}};
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, false), scrFinished);
  EXPECT_EQ(Script.Shown, std::vector<std::u16string>{u"teh"});
  EXPECT_EQ(Text(), u"the cat and the dog\rthe end the");
  EXPECT_EQ(s.ChangeCount, 4);
  EXPECT_EQ(s.WordCount, 8);
}

TEST_F(ManualSpellerTest, IgnoreAllLastsForLaterRunsOfTheSameChecker) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"zorblat one zorblat");
  Script.Answers = {{smrAbort, u""}};
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, false), scrFinished);
  EXPECT_EQ(s.Execute(nullptr, false), scrFinished);
  EXPECT_EQ(Script.Shown, std::vector<std::u16string>{u"zorblat"});
  EXPECT_EQ(Script.Made, 1) << "the dialog lives as long as the checker";
  // A fresh checker knows nothing of it.
  TWMEditManualSpeller fresh(*edit);
  // smrNo passes over a single occurrence, so the fresh checker asks twice: 1 earlier showing + 2
  // = 3.
  Script.Answers = {{smrNo, u""}, {smrNo, u""}};
  EXPECT_EQ(fresh.Execute(nullptr, false), scrFinished);
  EXPECT_EQ(Script.Shown.size(), 3u);
}

// Empty parts, as in "green-" and "---", raise no question, yet such words still count towards the
// 5.
TEST_F(ManualSpellerTest, HyphenatedWordsAreCheckedByTheirParts) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TListChecker c({u"house-cat", u"green-", u"---", u"house-catx", u"don't"});
  Script.Answers = {{smrNo, u""}};
  EXPECT_EQ(c.Execute(nullptr, false), scrFinished);
  EXPECT_EQ(Script.Shown, std::vector<std::u16string>{u"house-catx"}) << "an unknown part shows the whole word";
  EXPECT_EQ(c.WordCount, 5);
}

TEST_F(ManualSpellerTest, QuotedLinesBelowTheStartAreNeverChecked) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"> frobq at start\rgood text\r> zlorp quoted\r>> zlarp deeper\rlast wordq");
  Script.Answers = {{smrNo, u""}, {smrNo, u""}};
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, false), scrFinished);
  EXPECT_EQ(Script.Shown, (std::vector<std::u16string>{u"frobq", u"wordq"}));
}

// Offset 6 of "frobq one" is the start of "one", so "frobq" is neither shown nor counted and 3
// words remain.
TEST_F(ManualSpellerTest, CheckingFromTheCaretStartsThere) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"frobq one\rtwo zlorp");
  At(0, 6);
  Script.Answers = {{smrNo, u""}};
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, true), scrFinished);
  EXPECT_EQ(Script.Shown, std::vector<std::u16string>{u"zlorp"});
  EXPECT_EQ(s.WordCount, 3);
}

// The script is empty, so a question about any piece of the address would cancel the run.
TEST_F(ManualSpellerTest, WordsOfAddressesArePassedOver) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"write to qzx@frobnic.example today");
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, false), scrFinished);
  EXPECT_TRUE(Script.Shown.empty());
}

TEST_F(ManualSpellerTest, CancelKeepsTheEarlierReplacementsEachOneUndoStep) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"housx and catq sat on the matz here");
  Script.Answers = {{smrYes, u"house"}, {smrYes, u"cat"}, {smrCancel, u""}};
  TWMEditManualSpeller s(*edit);
  EXPECT_EQ(s.Execute(nullptr, false), scrCancelled);
  EXPECT_EQ(Script.Shown, (std::vector<std::u16string>{u"housx", u"catq", u"matz"}));
  EXPECT_EQ(Text(), u"house and cat sat on the matz here");
  EXPECT_EQ(s.ChangeCount, 2);
  EXPECT_FALSE(edit->SelectionVisible()) << "the last word is no longer marked";
  // Undo first brings the caret to a change away from it, then takes the change back.
  std::vector<std::u16string> states;
  for (int guard = 0; guard < 10 && edit->CanUndo(); ++guard) {
    edit->Undo();
    // An undo that only moves the caret leaves the text equal to the last state and adds nothing.
    // The very first one is recorded regardless, hence the leading entry that equals the final
    // text.
    if (states.empty() || states.back() != Text()) states.push_back(Text());
  }
  EXPECT_EQ(states, (std::vector<std::u16string>{u"house and cat sat on the matz here", u"house and catq sat on the matz here",
                                                 u"housx and catq sat on the matz here"}));
}

TEST_F(ManualSpellerTest, TheShownWordIsSelectedAndAReplacementOfOtherLengthKeepsTheWalk) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  edit->SetText(u"a wrd zlorp end");
  bool sawSelection = false;
  SpellSuggesterDlgFactory() = [&](void *, int, int, const TWMEIntArray &, int) {
    ++Script.Made;
    return std::make_unique<TScriptedDlg>(Script);
  };
  // The replacement is 8 characters longer than "wrd"; the walk has to move on by that much, or it
  // would look at the inserted text again instead of reaching "zlorp".
  Script.Answers = {{smrYes, u"longer word"}, {smrIgnore, u""}};
  TWMEditManualSpeller s(*edit);
  // The selection is checked after the run through the caret's state at the second word.
  EXPECT_EQ(s.Execute(nullptr, false), scrFinished);
  EXPECT_EQ(Script.Shown, (std::vector<std::u16string>{u"wrd", u"zlorp"}));
  EXPECT_EQ(Text(), u"a longer word zlorp end");
  // Walks by hand over the changed text: the second word is now "longer", and highlighting must
  // select just that.
  s.Reset(false);
  s.NextWord();
  s.NextWord();
  s.HighlightLastWord();
  sawSelection = edit->SelectionVisible();
  EXPECT_TRUE(sawSelection);
  EXPECT_EQ(edit->SelText(), u"longer");
}

}  // namespace

namespace {

TEST_F(ManualSpellerTest, OneWordAtATimeWritesTheReplacementIntoTheWord) {
  NEED_HUNSPELL_DICTIONARY("en_US");
  TListChecker c({});
  Script.Answers = {{smrRetry, u"the"}, {smrCancel, u""}};
  struct TStep {
    std::u16string Word;
    TWMEManualSpellResult Result;
    std::u16string After;
    bool Changed;
  };
  // The steps share one checker and depend on their order: "TEH" is changed without a showing only
  // because "teh" was answered with smrRetry before it.
  const TStep steps[] = {{u"house", srcOK, u"house", false},  {u"teh", srcOK, u"the", true},
                         {u"TEH", srcOK, u"the", true},       {u"", scrFinished, u"", false},
                         {u"zorblat", scrCancelled, u"zorblat", false}};
  for (const TStep &s : steps) {
    std::u16string w = s.Word;
    // Starts as true so that the steps expecting false prove that ProcessWord clears the flag
    // itself.
    bool changed = true;
    EXPECT_EQ(c.ProcessWord(nullptr, w, changed), s.Result) << Utf16ToUtf8(s.Word);
    EXPECT_EQ(w, s.After);
    EXPECT_EQ(changed, s.Changed);
  }
  EXPECT_EQ(Script.Shown, (std::vector<std::u16string>{u"teh", u"zorblat"}));
  EXPECT_EQ(c.ChangeCount, 2);
  EXPECT_EQ(c.WordCount, 0) << "words given one at a time are not counted";
}

}  // namespace
