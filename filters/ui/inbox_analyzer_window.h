#pragma once
// "Inbox Analyzer": the rows the inbox analysis suggested (address, kind,
// account, action, message count), a choice box that changes the action of
// the selected rows, an information pane that explains the selected row,
// and the buttons that execute or drop the selected rows. What executing
// does to folders, filters and messages goes through IAnalyzerActions; the
// main window's list filter and folder through MainWindowServices.

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "filters/rules/inbox_analysis.h"

class QComboBox;
class QSplitter;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class IHtmlView;

// The work behind the actions; the window decides which to call.
class IAnalyzerActions {
public:
  virtual ~IAnalyzerActions() = default;
  // The folder at the path in the row's account, made when missing;
  // nullptr when it can be neither found nor made. Existed tells which.
  virtual void *FindOrCreateFolder(TUser *AUser, const std::u16string &APath, bool &Existed) = 0;
  // The folder's name for the list and the pane.
  virtual std::u16string FolderName(void *AFolder) = 0;
  // A filter of the account for its Inbox (Sent: for the Sent folder) that
  // moves mail of the address to the folder; Spam also marks it read.
  virtual void CreateMoveFilter(const TAnalyzerRow &Row, bool Sent, void *AFolder, const std::u16string &AName,
                                bool Spam) = 0;
  // A folder that existed before gets the threaded view of the analyser.
  virtual void SetAnalyzerView(void *AFolder) = 0;
  virtual void MoveMessages(const TAnalyzerRow &Row, void *AFolder, bool WithSent) = 0;
  virtual void DeleteMessages(const TAnalyzerRow &Row, bool WithSent) = 0;
  // Writes the filter store of each account whose filters changed.
  virtual void WriteFilters(TUser *AUser) = 0;
  // The folder selector for "move to folder"; nullptr when cancelled.
  virtual void *ChooseFolder(const TAnalyzerRow &Row) = 0;
  virtual void Warning(const std::u16string &Text) = 0;
};

class TAnalyzeSender : public QDialog {
  Q_OBJECT
public:
  TAnalyzeSender(TInboxAnalysisSettings &ASettings, IAnalyzerActions &AActions, QWidget *Parent = nullptr);
  ~TAnalyzeSender() override;

  // Takes the rows; their entries must outlive the window.
  void SetEmails(std::vector<TAnalyzerRow> ARows);
  // Gives the selected rows an action (7: each its suggested one).
  void ChangeAction(std::int32_t AAction);
  // Executes the selected rows in order; done rows leave the list.
  void ApplySelected();
  void DeleteSelected();

  const std::vector<TAnalyzerRow> &Rows() const { return fRows; }
  QTreeWidget *List() const { return xtvEmails; }
  QComboBox *ActionBox() const { return cbMsgAction; }
  QPushButton *ApplyButton() const { return bApplaySel; }
  QPushButton *DeleteButton() const { return bDeleteSel; }
  IHtmlView *Info() const { return fInfo; }
  // Refreshes the choice box, buttons and information pane from the selection.
  void FocusItem();
  // The HTML page of the information pane for a row (nullptr: none selected).
  std::u16string InfoPage(const TAnalyzerRow *Row) const;
  // With the setting on, the main window shows the selected row's Inbox
  // unless it shows that account's Inbox or Sent folder already.
  void AutoSelectInbox();
  QSplitter *Splitter() const { return fSplit; }

protected:
  void showEvent(QShowEvent *Event) override;
  void changeEvent(QEvent *Event) override;
  // Keeps the layout, tells the main window about new folders and shows its
  // whole message list again.
  void closeEvent(QCloseEvent *Event) override;

private:
  TAnalyzerRow *RowOf(QTreeWidgetItem *Item);
  std::vector<TAnalyzerRow *> SelectedRows();
  void FillItem(QTreeWidgetItem *Item, const TAnalyzerRow &Row);
  std::u16string ActionText(const TAnalyzerRow &Row) const;
  bool Execute(TAnalyzerRow &Row, std::vector<TUser *> &Changed);
  void RemoveDone();
  void Refill();
  // The main window's sender filter, asked only when it changes.
  void SetListFilter(const std::u16string &Address);
  // The size and position under "\AnalyzeSenderV1", the information pane's
  // height and the list's column widths.
  void RestoreLayout();
  void SaveLayout();

  TInboxAnalysisSettings &fSettings;
  IAnalyzerActions &fActions;
  std::vector<TAnalyzerRow> fRows;
  QTreeWidget *xtvEmails;
  QComboBox *cbMsgAction;
  QPushButton *bApplaySel, *bDeleteSel, *bEditIgnoreList, *bEditSettings, *bCancel;
  IHtmlView *fInfo;
  QTimer t_SelChecer;
  QSplitter *fSplit;
  int FOldSelCount = -1;
  int fInfoHeight = -1;
  bool fChanging = false;
  bool fApplayWas = false;
  bool IsClosed = false;
  bool fListFiltered = false;
  std::u16string fListFilter;
};
