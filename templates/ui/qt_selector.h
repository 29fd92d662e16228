#pragma once
// "Select Quick Template": a small modal window listing the quick templates a
// caller offers, with the best match for the word at the cursor preselected
// and an incremental search over handles and names.

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TQTemplate;

class TQTSelector : public QDialog {
  Q_OBJECT
public:
  explicit TQTSelector(QWidget *Owner = nullptr);
  ~TQTSelector() override;

  // Replaces the offered list by a copy of AList (the templates are not
  // owned), fills the list and preselects the longest leading part of
  // ASearchText that some template matches.
  void SetData(const std::vector<TQTemplate *> &AList, const std::u16string &ASearchText);
  void FillList();
  // The row found for S: Dir < 0 backward from before the start row, 0 from
  // the start row itself, > 0 forward from after it, wrapping around. With
  // GoOnto the row found is selected, focused and scrolled into view.
  QTreeWidgetItem *SearchText(const std::u16string &S, int Dir, bool GoOnto);
  // The template of the selected row, nullptr when none is selected.
  TQTemplate *Selected() const;
  // Runs the incremental search now (what the 500 ms timer does).
  void IncrementalSearch();

  std::vector<TQTemplate *> QTList;
  QLineEdit *eSearch;
  QTreeWidget *lvTemplates;
  QPushButton *btnOK;
  QPushButton *btnCancel;
  QTimer *SearchTimer;
  // Whether the last incremental search found nothing (the box is red).
  bool SearchFailed = false;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

private:
  void Arrange();
  QLabel *fSearchLabel;
  QLabel *fListLabel;
};

// Shows the selector modally over Owner; the chosen template, nullptr when
// cancelled or nothing was selected.
TQTemplate *SelectQuickTemplate(QWidget *Owner, const std::vector<TQTemplate *> &AList,
                                const std::u16string &ASearchText);
