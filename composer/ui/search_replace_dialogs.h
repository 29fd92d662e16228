#pragma once
// The message editor's modal "Find Text" and "Replace Text" dialogs, opened by
// the body editors in their simple layout: the caller reads the texts and
// options after OK (or Replace All) and runs the search itself. The typed
// texts are remembered in the editor's input histories "SearchText" and
// "ReplaceText". They build on the plain-text editor's search form.

#include <initializer_list>

#include "texteditor/ui/search_dialogs.h"

class QGroupBox;
class QLabel;
class QRadioButton;
class TInputHistory;

class TSearchDlg : public TWMESearchForm {
public:
  explicit TSearchDlg(QWidget *Owner = nullptr);

  QLabel *Label1 = nullptr;
  QGroupBox *gbOptions = nullptr, *rScope = nullptr, *rOrigin = nullptr, *rgDirection = nullptr;
  QCheckBox *&cbCase = cbCaseSensitive;
  QCheckBox *&cbWords = cbWholeWords;
  QRadioButton *rScopeGlobal = nullptr, *rScopeSelected = nullptr, *rOriginCursor = nullptr, *rOriginEntire = nullptr,
               *rForward = nullptr, *rBackward = nullptr;
  QPushButton *Button1 = nullptr, *&Button2 = bCancel, *bHelp = nullptr;
  // The editor's input history; not owned.
  TInputHistory *FHistory = nullptr;
  int HelpContext = 11022;

  // The simple layout: no scope, origin, direction or regular expressions.
  virtual void MakeSimple();
  // The first activation fills the lists from the history and selects the text.
  virtual void FormActivate();
  // Closing with OK (1) stores the texts in the histories; Replace All (6) and Cancel store nothing.
  void done(int Result) override;

protected:
  bool Activated = false;
  void changeEvent(QEvent *E) override;
  virtual void StoreHistories();
  // The buttons go 8 pixels below the options group; the form shrinks by as much.
  void MoveButtonsBelowOptions(std::initializer_list<QPushButton *> Buttons);
};

class TReplaceDlg : public TSearchDlg {
public:
  explicit TReplaceDlg(QWidget *Owner = nullptr);

  QLabel *Label2 = nullptr;
  QComboBox *eReplace = nullptr;
  QCheckBox *cbPrompt = nullptr;
  QPushButton *bReplaceAll = nullptr;

  void MakeSimple() override;
  void FormActivate() override;

protected:
  void StoreHistories() override;

private:
  bool fActivated = false;
};
