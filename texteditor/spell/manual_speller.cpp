/*
 * Walks through a text word by word and asks the user, in a suggestion dialog, about words that
 * none of the chosen languages accepts. TWMEManualSpellChecker keeps the decisions (ignored words,
 * "change all" pairs) and drives the walk in Execute: Reset, then NextWord until it returns an
 * empty string. TWMEditManualSpeller supplies the walk for the plain-text editor, working on its
 * own copy of the current line. NextWord records where the last word stands, and highlighting and
 * replacing act on that record, so they have to come after it.
 */
#include "texteditor/spell/manual_speller.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "templates/quoting.h"
#include "texteditor/char_classes.h"
#include "texteditor/editor_control.h"
#include "texteditor/spell/spell_thread.h"
#include "texteditor/text_caret.h"

TSpellSuggesterDlgFactory &SpellSuggesterDlgFactory() {
  // Made on first use, so a factory can be set during static initialisation. It starts out empty,
  // a case EnsureDlg tests for.
  static TSpellSuggesterDlgFactory factory;
  return factory;
}

// ---- The walk over any text ------------------------------------------------------------------

bool TWMEManualSpellChecker::TNoCaseLess::operator()(const std::u16string &a, const std::u16string &b) const {
  return CompareTextW(a, b) < 0;
}

TWMEManualSpellChecker::TWMEManualSpellChecker(const std::u16string &ALngs) {
  // Without a centre Lngs stays empty, and Execute and ProcessWord then return scrNoLanguages at
  // once.
  if (TWMESpellCentre *c = SpellCentre()) Lngs = c->GetLngIndexes(ALngs);
}

TWMEManualSpellChecker::~TWMEManualSpellChecker() = default;

bool TWMEManualSpellChecker::IsIgnored(const std::u16string &W) { return fIgnored.count(W) > 0; }

void TWMEManualSpellChecker::AddIgnore(const std::u16string &W) { fIgnored.insert(W); }

bool TWMEManualSpellChecker::IsWordKnown(const std::u16string &W) {
  TWMESpellCentre *c = SpellCentre();
  if (!c || W.empty()) return false;
  // One accepting language is enough, so a text of mixed languages can be checked in one walk.
  for (int l : Lngs)
    if (c->IsWordOK(l, W.data(), static_cast<int>(W.size())) == 0) return true;
  return false;
}

// The pointer leads into fChangeAll and is good only until that list changes.
const std::u16string *TWMEManualSpellChecker::ChangeAllOf(const std::u16string &W) {
  for (const auto &[from, to] : fChangeAll)
    if (CompareTextW(from, W) == 0) return &to;
  return nullptr;
}

void TWMEManualSpellChecker::AddChangeAll(const std::u16string &W, const std::u16string &To) {
  // The first replacement for a word stands; a later one for the same word is dropped.
  if (!ChangeAllOf(W)) fChangeAll.emplace_back(W, To);
}

TWMESpellSuggesterDlg *TWMEManualSpellChecker::EnsureDlg(void *Owner) {
  if (!Dlg && SpellSuggesterDlgFactory()) {
    int x = -1, y = -1;
    GetDlgPos(x, y);
    Dlg = SpellSuggesterDlgFactory()(Owner, x, y, Lngs, GetLastDic());
  }
  return Dlg.get();
}

void TWMEManualSpellChecker::StoreDlgState() {
  // With no dialog ever made there is no position to store, and the one stored before is left
  // alone.
  if (!Dlg) return;
  int x = -1, y = -1;
  Dlg->GetPos(x, y);
  StoreDlgPos(x, y);
  SetLastDic(Dlg->LastDic());
}

TWMEManualSpellResult TWMEManualSpellChecker::Execute(void *Owner, bool CheckFromCursor) {
  WordCount = 0;
  ChangeCount = 0;
  // "Change all" pairs last for one run. The ignored words are not cleared here and carry over to
  // the next.
  fChangeAll.clear();
  if (Lngs.empty()) return scrNoLanguages;
  TWMEManualSpellResult result = scrFinished;
  bool added = false, firstShow = true;
  Reset(CheckFromCursor);
  for (;;) {
    const std::u16string word = NextWord();
    if (word.empty()) break;
    ++WordCount;
    bool accepted = IsWordKnown(word) || IsIgnored(word);
    if (!accepted) {
      if (const std::u16string *to = ChangeAllOf(word)) {
        const std::u16string replacement = *to;
        ReplaceLastWord(replacement);
        ++ChangeCount;
        accepted = true;
      }
    }
    if (!accepted && word.find_first_of(u"-'") != std::u16string::npos) {
      // A compound is right when each of its parts is.
      accepted = true;
      std::size_t start = 0;
      // start may equal the length: for "well-" the second round takes an empty part at position
      // 5, which is skipped, and start becomes 6 and ends the loop. "well-knwon" fails at its
      // second part and goes to the dialog.
      while (accepted && start <= word.size()) {
        std::size_t end = word.find(u'-', start);
        if (end == std::u16string::npos) end = word.size();
        const std::u16string part = word.substr(start, end - start);
        if (!part.empty() && !IsWordKnown(part)) accepted = false;
        start = end + 1;
      }
    }
    if (accepted) continue;
    HighlightLastWord();
    TWMESpellSuggesterDlg *dlg = EnsureDlg(Owner);
    if (!dlg) {
      HideLastWord();
      result = scrCancelled;
      break;
    }
    dlg->Setup(word);
    // The dialog may be left from an earlier run, so the stored dictionary is set once per run.
    // Setting it for each word would undo a choice the user makes during the walk.
    if (firstShow) {
      dlg->SetLastDic(GetLastDic());
      firstShow = false;
    }
    std::u16string replacement;
    const int modal = dlg->ShowModal();
    // This answer and smrYesToAll are handled before the switch, because a break inside the switch
    // would not leave the loop.
    if (modal == smrCancel) {
      HideLastWord();
      result = scrCancelled;
      break;
    }
    if (modal == smrYesToAll) {
      HideLastWord();
      result = scrSkipped;
      break;
    }
    switch (modal) {
      case smrOK: added = true; break;
      case smrAbort: AddIgnore(word); break;
      case smrRetry:
        replacement = dlg->ChangeTo();
        AddChangeAll(word, replacement);
        break;
      case smrYes: replacement = dlg->ChangeTo(); break;
      default: break;
    }
    // An empty replacement means that the text stays, so an emptied input field does not delete
    // the word.
    if (!replacement.empty()) {
      ReplaceLastWord(replacement);
      ++ChangeCount;
    } else {
      HideLastWord();
    }
  }
  StoreDlgState();
  if (added) RecheckText();
  fChangeAll.clear();
  return result;
}

// Handles one word for a caller that does its own walking: a replacement goes back through AWord
// and AChange, and ReplaceLastWord is not called. fChangeAll is not cleared, so "change all"
// answers hold from call to call.
TWMEManualSpellResult TWMEManualSpellChecker::ProcessWord(void *Owner, std::u16string &AWord, bool &AChange) {
  AChange = false;
  if (Lngs.empty()) return scrNoLanguages;
  if (AWord.empty()) return scrFinished;
  if (IsWordKnown(AWord) || IsIgnored(AWord)) return srcOK;
  if (const std::u16string *to = ChangeAllOf(AWord)) {
    AWord = *to;
    AChange = true;
    ++ChangeCount;
    return srcOK;
  }
  HighlightLastWord();
  TWMESpellSuggesterDlg *dlg = EnsureDlg(Owner);
  if (!dlg) return scrCancelled;
  dlg->Setup(AWord);
  const int modal = dlg->ShowModal();
  StoreDlgState();
  std::u16string replacement;
  switch (modal) {
    case smrCancel: HideLastWord(); return scrCancelled;
    case smrYesToAll: HideLastWord(); return scrSkipped;
    case smrAbort: AddIgnore(AWord); break;
    case smrRetry:
      replacement = dlg->ChangeTo();
      AddChangeAll(AWord, replacement);
      break;
    case smrYes: replacement = dlg->ChangeTo(); break;
    default: break;
  }
  if (!replacement.empty()) {
    AWord = replacement;
    AChange = true;
    ++ChangeCount;
  } else {
    HideLastWord();
  }
  return srcOK;
}

// ---- The walk over the plain-text editor -----------------------------------------------------

TWMEditManualSpeller::TWMEditManualSpeller(TDizezAdW &AEditor)
    : TWMEManualSpellChecker(AEditor.SpellLanguages()), fEditor(AEditor) {}

void TWMEditManualSpeller::TakeLine(int Index) {
  fCurLineIndex = Index;
  fCurLine = Index < fEditor.Processor().GetLineCount() ? fEditor.GetLine(Index) : std::u16string();
  fHLMask = SpellAddressMask(fCurLine);
  // A mask value other than 1 takes a character out of the check. fCurHL notes whether the line
  // has such a character, so that NextWord can leave out the lookup on other lines.
  fCurHL = std::any_of(fHLMask.begin(), fHLMask.end(), [](char c) { return c != '\x01'; });
}

void TWMEditManualSpeller::Reset(bool CheckFromCursor) {
  const int line = CheckFromCursor ? fEditor.Caret().LineIndex() : 0;
  TakeLine(line);
  fCurPos = CheckFromCursor ? std::min<int>(fEditor.Caret().CharPos(), static_cast<int>(fCurLine.size())) : 0;
  // Marks that there is no last word yet; highlighting and replacing do nothing until NextWord
  // finds one.
  fLastLineIndex = -1;
}

void TWMEditManualSpeller::NextLine() {
  const int count = fEditor.Processor().GetLineCount();
  int i = fCurLineIndex + 1;
  while (i < count && !GetQuotePrefix(fEditor.GetLine(i)).empty()) ++i;
  if (i < count) {
    TakeLine(i);
  } else {
    // An index equal to the line count ends the loop in NextWord, which then returns the empty
    // string that stops Execute.
    fCurLineIndex = count;
    fCurLine.clear();
    fHLMask.clear();
    fCurHL = false;
  }
  fCurPos = 0;
}

std::u16string TWMEditManualSpeller::NextWord() {
  const int count = fEditor.Processor().GetLineCount();
  while (fCurLineIndex < count) {
    const int len = static_cast<int>(fCurLine.size());
    while (fCurPos < len) {
      const int i = fCurPos;
      if (texteditor::IsWordSeparator(fCurLine[i])) {
        ++fCurPos;
        continue;
      }
      int e = i;
      while (!texteditor::IsWordBreak(fCurLine, e)) ++e;
      // e is the word's last character, not the one after it: in "a fox" with i = 2, e ends at 4,
      // the length is 3 and the walk goes on at 5. Moving on before the two tests below lets their
      // continue pass over the whole word.
      fCurPos = e + 1;
      if (fCurHL && fHLMask[i] != '\x01') continue;
      if (!IsSpellWordClass(texteditor::GetWordCharClass(fCurLine[i]))) continue;
      fLastLineIndex = fCurLineIndex;
      fLastPos = i;
      fLastWordLen = e - i + 1;
      return fCurLine.substr(i, static_cast<std::size_t>(fLastWordLen));
    }
    NextLine();
  }
  return {};
}

void TWMEditManualSpeller::HighlightLastWord() {
  if (fLastLineIndex < 0) return;
  fEditor.Caret().DeselectAll();
  TMETextCaret &caret = fEditor.Caret();
  caret.MoveSilent(fLastLineIndex, fLastPos);
  auto s = caret.CreateSelection(selStream);
  // Points are given as column and line, while MoveSilent takes the line first.
  s->SetStart({fLastPos, fLastLineIndex});
  s->SetEnding({fLastPos + fLastWordLen, fLastLineIndex});
  s->SetVisible(true);
  caret.AppendSelection(std::move(s));
}

void TWMEditManualSpeller::HideLastWord() { fEditor.Caret().DeselectAll(); }

void TWMEditManualSpeller::ReplaceLastWord(const std::u16string &AReplace) {
  if (fLastLineIndex < 0) return;
  fEditor.Caret().DeselectAll();
  fEditor.Caret().MoveTo(fLastLineIndex, fLastPos, false, true, esmClearSelection);
  fEditor.ExecuteMacroWith(u"Replace", Utf8ToUtf16(std::to_string(fLastWordLen)), AReplace);
  if (fCurLineIndex == fLastLineIndex) {
    fCurLine.replace(static_cast<std::size_t>(fLastPos), static_cast<std::size_t>(fLastWordLen), AReplace);
    // Keeps the copy in step with the editor and the walk behind the new text, which is thus not
    // checked again: replacing "teh" at 0 by "there" moves fCurPos from 3 to 5. The mask is
    // rebuilt because its positions have shifted too.
    fCurPos += static_cast<int>(AReplace.size()) - fLastWordLen;
    fHLMask = SpellAddressMask(fCurLine);
    fCurHL = std::any_of(fHLMask.begin(), fHLMask.end(), [](char c) { return c != '\x01'; });
  }
  fLastWordLen = static_cast<int>(AReplace.size());
}

void TWMEditManualSpeller::RecheckText() { fEditor.RecheckAll(); }
