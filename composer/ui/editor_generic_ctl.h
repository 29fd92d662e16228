#pragma once
// The base of the body editors that bring their own find and replace
// dialogs and block files (the HTML editors): the search state, the account's
// input history, the "Find Text" and "Replace Text" dialogs, pasting text
// as a quotation, and writing and reading a block as a text file.

#include <QCheckBox>
#include <QComboBox>

#include <functional>
#include <memory>
#include <string>

#include "composer/edit_ctl.h"
#include "composer/ui/search_replace_dialogs.h"

class QWidget;

class TGenericEditCtl : public TEditCtl {
public:
  using TEditCtl::TEditCtl;

  void SetHistory(TInputHistory *History, int Max) override {
    fHistory = History;
    fHistoryMax = Max;
  }
  // The "Find Text" dialog; on OK one search step.
  virtual void DoFind();
  // The "Replace Text" dialog; on OK one step, on Replace All steps without
  // asking until nothing more is found.
  virtual void DoReplace();
  // One search (or replacement) with the stored values; Auto replaces without
  // asking. Negative when nothing more was found.
  virtual int DoFindNext(bool Auto) = 0;
  // Inserts Text with every line quoted by the window's quote start.
  virtual void DoPasteQuoted(const std::u16string &Text);
  // Writes the block (GetBlockText) to a chosen file as UTF-16 text.
  virtual void DoCopyToFile();
  // Reads a chosen text file and inserts it, as a quotation when asked.
  virtual void DoPasteFromFile(bool AsQuotation);
  // The text a block write puts into the file.
  virtual std::u16string GetBlockText() = 0;

  // The search state: options 1 always, 2 whole words, 4 case sensitive.
  std::u16string LastSearch, LastSearchReplaceText;
  int LastSearchOpt = 1;
  bool LastSearchReplace = false, LastSearchReplacePrompt = false;
  // The account's input history (not owned) and its maximum.
  TInputHistory *fHistory = nullptr;
  int fHistoryMax = 0;
  // A file error (the error box by default).
  std::function<void(const std::u16string &Text)> OnFileError;

protected:
  // The window the dialogs belong to.
  virtual QWidget *DialogOwner() = 0;
};

// Runs the simple "Find Text" (or, with Replace, "Replace Text") dialog over
// a search state and stores the answers in it: 1 OK, 6 Replace All, else
// cancelled. State has LastSearch, LastSearchReplaceText, LastSearchOpt,
// LastSearchReplace, LastSearchReplacePrompt and fHistory.
template <class TState>
int RunFindReplaceDialog(QWidget *Owner, TState &State, bool Replace) {
  TReplaceDlg *replace = Replace ? new TReplaceDlg(Owner) : nullptr;
  std::unique_ptr<TSearchDlg> dlg(replace ? replace : new TSearchDlg(Owner));
  dlg->FHistory = State.fHistory;
  dlg->MakeSimple();
  dlg->FormActivate();
  dlg->eText->setEditText(QString::fromStdU16String(State.LastSearch));
  dlg->cbCase->setChecked(State.LastSearchOpt & 4);
  dlg->cbWords->setChecked(State.LastSearchOpt & 2);
  if (replace) {
    replace->eReplace->setEditText(QString::fromStdU16String(State.LastSearchReplaceText));
    replace->cbPrompt->setChecked(State.LastSearchReplacePrompt);
  }
  const int result = dlg->exec();
  if (result != 1 && result != 6) return result;
  State.LastSearch = dlg->eText->currentText().toStdU16String();
  State.LastSearchOpt = 1 | (dlg->cbWords->isChecked() ? 2 : 0) | (dlg->cbCase->isChecked() ? 4 : 0);
  State.LastSearchReplace = replace != nullptr;
  if (replace) {
    State.LastSearchReplaceText = replace->eReplace->currentText().toStdU16String();
    State.LastSearchReplacePrompt = replace->cbPrompt->isChecked();
  }
  return result;
}
