#pragma once
// Dialog-driven spell checking: TWMEManualSpellChecker walks a text word by
// word and shows the suggestion dialog "Spell checking" for each word that no
// language of the centre knows; TWMEditManualSpeller binds the walk to the
// plain-text editor control. The dialog itself is a window (texteditor/ui)
// that the checker reaches through TWMESpellSuggesterDlg and the factory hook.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "texteditor/spell/spell_centre.h"

class TDizezAdW;

enum TWMEManualSpellResult { scrFinished, scrCancelled, scrNoLanguages, srcOK, scrSkipped };

// The modal results the suggestion dialog ends with.
enum : int {
  smrNone = 0, smrOK = 1, smrCancel = 2, smrAbort = 3, smrRetry = 4, smrIgnore = 5, smrYes = 6, smrNo = 7,
  smrYesToAll = 14,
};

// The suggestion dialog as the checker uses it.
class TWMESpellSuggesterDlg {
public:
  virtual ~TWMESpellSuggesterDlg() = default;
  // Shows the word, its suggestions and the dictionaries that may take it.
  virtual void Setup(const std::u16string &AWord) = 0;
  // Runs the dialog; answers its modal result (smrYes for "&Change", ...).
  virtual int ShowModal() = 0;
  // The text of the replacement box.
  virtual std::u16string ChangeTo() = 0;
  // The index of the dictionary box ("Add &words to:").
  virtual int LastDic() = 0;
  virtual void SetLastDic(int ADic) = 0;
  virtual void GetPos(int &X, int &Y) = 0;
};

// Makes the dialog: Owner is the owning window (a QWidget under Qt, may be
// null), X below 0 centres it, Lngs are the centre languages of the words.
using TSpellSuggesterDlgFactory = std::function<std::unique_ptr<TWMESpellSuggesterDlg>(
    void *Owner, int X, int Y, const TWMEIntArray &Lngs, int LastDic)>;
// Filled by the window layer; empty, an unknown word ends the run as cancelled.
TSpellSuggesterDlgFactory &SpellSuggesterDlgFactory();

class TWMEManualSpellChecker {
public:
  // ALngs: a language-list text of the centre ("AM;GE").
  explicit TWMEManualSpellChecker(const std::u16string &ALngs);
  virtual ~TWMEManualSpellChecker();
  TWMEManualSpellChecker(const TWMEManualSpellChecker &) = delete;
  TWMEManualSpellChecker &operator=(const TWMEManualSpellChecker &) = delete;

  // One word of a caller that walks the text itself: a replacement is
  // written into AWord (AChange true).
  virtual TWMEManualSpellResult ProcessWord(void *Owner, std::u16string &AWord, bool &AChange);
  // Walks the whole text (or from the caret), asking for each unknown word.
  virtual TWMEManualSpellResult Execute(void *Owner, bool CheckFromCursor);
  virtual void Reset(bool) {}
  // The next word of the text; empty at the end.
  virtual std::u16string NextWord() = 0;
  virtual void HighlightLastWord() = 0;
  virtual void ReplaceLastWord(const std::u16string &AReplace) = 0;
  virtual void HideLastWord() = 0;
  virtual void GetDlgPos(int &, int &) {}
  virtual void StoreDlgPos(int, int) {}
  virtual int GetLastDic() { return 0; }
  virtual void SetLastDic(int) {}
  virtual bool IsIgnored(const std::u16string &W);
  virtual void AddIgnore(const std::u16string &W);
  virtual void RecheckText() {}

  TWMEIntArray Lngs;
  // Words looked at and words replaced by the last run.
  int WordCount = 0;
  int ChangeCount = 0;

protected:
  // The dialog, made on first need; nullptr when no window layer is there.
  TWMESpellSuggesterDlg *EnsureDlg(void *Owner);
  bool IsWordKnown(const std::u16string &W);
  // The change-all replacement of W, or nullptr.
  const std::u16string *ChangeAllOf(const std::u16string &W);
  void AddChangeAll(const std::u16string &W, const std::u16string &To);
  void StoreDlgState();

  std::unique_ptr<TWMESpellSuggesterDlg> Dlg;

private:
  struct TNoCaseLess {
    bool operator()(const std::u16string &a, const std::u16string &b) const;
  };
  std::set<std::u16string, TNoCaseLess> fIgnored;
  std::vector<std::pair<std::u16string, std::u16string>> fChangeAll;  // ToChange, ChangeTo
};

// The manual checker over a plain-text editor control: quoted lines below
// the first one are passed over, and so are words in e-mail addresses.
class TWMEditManualSpeller : public TWMEManualSpellChecker {
public:
  explicit TWMEditManualSpeller(TDizezAdW &AEditor);

  void Reset(bool CheckFromCursor) override;
  std::u16string NextWord() override;
  void HighlightLastWord() override;
  void ReplaceLastWord(const std::u16string &AReplace) override;
  void HideLastWord() override;
  void RecheckText() override;

private:
  void TakeLine(int Index);
  void NextLine();

  TDizezAdW &fEditor;
  int fCurLineIndex = 0;
  std::u16string fCurLine;
  int fCurPos = 0;
  std::string fHLMask;
  bool fCurHL = false;
  int fLastLineIndex = -1;
  int fLastPos = 0;
  int fLastWordLen = 0;
};
