#pragma once
// The editor's search dialogs: "Find text" (TWMEFinder) and "Search And
// Replace" (TWMEReplacer), non-modal, acting on one editor through its
// caret's search and its commands "Replace" and "ReplaceAll"; and
// TWMESearcher, which opens them for a window hosting an editor, remembers
// where they stood and keeps the typed texts in the account's histories.

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "texteditor/text_caret.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class TDizezAdW;
class TInputHistory;
class TUser;

// What both dialogs share: the editor, the option boxes and the history lists.
class TWMESearchForm : public TBasicForm {
public:
  explicit TWMESearchForm(QWidget *Owner);
  TDizezAdW *Editor = nullptr;
  // Sender, for-replace flag, text: a text searched or a replacement used.
  std::function<void(TWMESearchForm *, bool, const std::u16string &)> OnSearch;
  std::function<void(TWMESearchForm *)> OnClose;

  QComboBox *eText = nullptr;
  QCheckBox *cbCaseSensitive = nullptr, *cbWholeWords = nullptr, *cbRegExp = nullptr, *cbSelected = nullptr;
  QPushButton *bCancel = nullptr;

  // The options of the check boxes (searching in the selection only while enabled).
  virtual TMESearchOptions Options();
  // Enables the in-selection box only for a visible selection (unchecked otherwise).
  void SetSelectionAvailable(bool Available);

protected:
  // Moves Text to the top of Box's list.
  static void PutFirst(QComboBox *Box, const std::u16string &Text);
  // A new search over the whole text; false (after message 541) when nothing was found.
  bool NewSearch(const std::u16string &Text, TMESearchOptions Options, TMESearchOptions Dir);
  void NotFound(const std::u16string &Text);
  void closeEvent(QCloseEvent *E) override;
};

class TWMEFinder : public TWMESearchForm {
public:
  explicit TWMEFinder(QWidget *Owner = nullptr);
  QCheckBox *cbShowAll = nullptr, *cbKeepPrevious = nullptr;
  QPushButton *bFirst = nullptr, *bSearchBack = nullptr, *bSearch = nullptr;
  TMESearchOptions Options() override;
  void bSearchClick(TMESearchOptions Dir);

  std::u16string fLast;
  TMESearchOptions fLastOptions = 0;
};

class TWMEReplacer : public TWMESearchForm {
public:
  explicit TWMEReplacer(QWidget *Owner = nullptr);
  QComboBox *eReplace = nullptr;
  QCheckBox *cbBackwards = nullptr;
  QPushButton *bSkip = nullptr, *bReplace = nullptr, *bReplaceAll = nullptr;
  void bReplaceClick(bool Replace);
  void bReplaceAllClick();

  std::u16string fLastText, fLastRep;
  TMESearchOptions fLastOptions = 0;
  bool fSearched = false;

private:
  TMESearchOptions Direction();
  // True when the text and options are those of the last search; else searches anew.
  bool SameSearch(bool &Found);
  void RememberReplacement(const std::u16string &Rep);
};

class TWMESearcher {
public:
  TWMESearcher(QWidget *AOwner, std::u16string AReplaceHistoryID, std::u16string ASearchHistoryID, int *ALastY,
               int *ALastX, TDizezAdW *AEdit);
  ~TWMESearcher();
  // The editor's OnStartSearch: opens the finder or the replacer.
  void MsgStartSearch(bool ForReplace, const std::u16string &Value);
  void DlgStartSearch(TWMESearchForm *Sender, bool ForReplace, const std::u16string &CurText);
  void CloseFinder(TWMESearchForm *Sender);

  // Fired before the account's input histories are read or written, so that
  // the host can set User; without an account the lists stay as they are.
  std::function<void()> OnUserNeeded;
  TUser *User = nullptr;
  TWMEFinder *Finder() const { return fFinder; }
  TWMEReplacer *Replacer() const { return fReplacer; }

private:
  void Open(TWMESearchForm *Form, bool ForReplace, const std::u16string &Value);
  // The account's input histories after OnUserNeeded, null without an account.
  TInputHistory *Histories();
  QWidget *fOwner;
  std::u16string fReplaceHistoryID, fSearchHistoryID;
  int *fLastY, *fLastX;
  TDizezAdW *fEdit;
  // The dialogs are children of the owner, which may free them first.
  QPointer<TWMEFinder> fFinder;
  QPointer<TWMEReplacer> fReplacer;
};
