#pragma once
// The plain-text body editor of the message editor window: the editor
// control TDizezAdW behind the adapter interface TEditCtl.

#include <memory>

#include "composer/edit_ctl.h"

class QWidget;
class TDizezAdWidget;
class TDizezAdW;
class TWMESearcher;

// The read-only pane of a replied message's original text (hidden while empty).
TDizezAdWidget *CreateOriginalTextPane(QWidget *Parent);
void SetOriginalPaneText(TDizezAdWidget *Pane, const std::u16string &Text);

class TPlainTextEditCtl : public TEditCtl {
public:
  // The control is made inside Parent (the window's editor panel) and fills it.
  TPlainTextEditCtl(TEditCtlHost *Host, QWidget *Parent);
  ~TPlainTextEditCtl() override;

  TDizezAdWidget *Widget() const { return eMsg; }
  QWidget *EditorWidget() const;
  TDizezAdW &Editor();

  bool SupportFeature(TSupportFeature F) override;
  void Activated() override;
  void Deactivated() override;
  void SetFocus() override;
  bool HasFocus() const override;
  // Scrolls the view from its start to the caret (after the control got its size).
  void ScrollToCaret();
  void XLatChange(const std::string &) override {}
  void InsertPictureF(const std::u16string &) override {}
  int GetTextCodePage() override;
  // Caret marks (U+0001) are taken out; the caret goes to the last one.
  void SetTextW(const std::u16string &Text, bool AsHTML) override;
  std::u16string GetTextW(bool AsHTML) override;
  std::u16string GetSelectionW(bool AsHTML) override;
  std::u16string GetCurrentURL() override;
  void InsertTextW(const std::u16string &Text) override;
  void ProcessCommand(TEditorCtlCommand Cmd) override;
  bool IsModified() override;
  void SetModified(bool V) override;
  bool SelectionVisible() override;
  bool GetTempModify() override { return fTempModified; }
  void SetTempModify(bool V) override;
  void Clear() override;
  void ResetAutoSpellCheck() override;
  // Live spelling goes to the editor, which marks misspelt words as one types.
  void SetAutoSpell(bool On) override;
  bool SpellCheckingValid() override { return true; }
  bool AutoSpellSupported() override { return true; }
  void CancelSpellChecking() override {}
  // Manual spelling check: the control's languages, and a new manual speller over it.
  void SetSpellCheckLanguages(const std::u16string &Languages) override;
  std::unique_ptr<TEditManualSpellChecker> GetManualSpellChecker() override;
  void IgnoreCurrentWord() override;
  void InsertQT(const std::u16string &Template, bool IsSignature, bool Clean) override;
  std::u16string GetCurrentWord(bool SyntaxSeparated) override;
  std::u16string DeleteCurrentWord(bool SyntaxSeparated) override;
  int GetParameter(int P) override;
  bool SetParameter(int P, int Value) override;
  void ClearUndoInfo() override;
  void GetContent(TEditContent &Content) override;
  std::unique_ptr<TMemoryStream> GetBodyW(bool Html) override;
  std::string GetCharset() override;
  int GetCarretPos() override;
  void SetCarretPos(int Pos) override;
  void Assign(TEditCtl &Source) override;

  // The caret moved.
  std::function<void()> OnCaretMoved;

private:
  TDizezAdWidget *eMsg;
  std::unique_ptr<TWMESearcher> fSearcher;
  bool fTempModified = false;
  bool fAutoSpell = false;
  bool fPlaced = false;
};
