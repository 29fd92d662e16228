#pragma once
// The column setup dialog (TColumnSetup, "Setup Columns"): which contact
// columns the address book window's grid shows, in which order and how wide.
// It moves entries between the available and the chosen list (buttons,
// double clicks, Space and drags) and edits the chosen entries' widths; it
// knows nothing of contacts.

#include <QListWidget>

#include "addrbook/column_setup_lists.h"
#include "widgets/ui/basic_form.h"

class QPushButton;
class QSpinBox;
class TAddressBookGrid;

// One of the dialog's two lists: drags carry the rows of their list under
// the dialog's own type, and a drop is handed to the dialog.
class TColumnListBox : public QListWidget {
public:
  TColumnListBox(bool IsChosen, QWidget *Parent);
  // The drag's rows when it came from one of the dialog's lists.
  static bool DecodeDrag(const QMimeData *Data, bool &FromChosen, std::vector<int> &Rows);
  std::function<void(bool FromChosen, std::vector<int> Rows, int Target)> OnDrop;
  // A drop of Data at the viewport's point At: false when the list refuses it.
  bool DropAt(const QMimeData *Data, QPoint At);

protected:
  QMimeData *mimeData(const QList<QListWidgetItem *> &Items) const override;
  QStringList mimeTypes() const override;
  void dragEnterEvent(QDragEnterEvent *E) override;
  void dragMoveEvent(QDragMoveEvent *E) override;
  void dropEvent(QDropEvent *E) override;

private:
  bool Accepts(const QMimeData *Data) const;
  bool fChosen;
};

class TColumnSetup : public TBasicForm {
public:
  explicit TColumnSetup(QWidget *Owner = nullptr);
  void SetData(const std::vector<TColumnItem> &Items, const std::vector<int> &SelectedTags, int AMaxColumns);
  // The chosen entries in order.
  std::vector<TColumnItem> GetData() const { return fLists.Selected(); }

  TColumnListBox *lItems = nullptr, *lSel = nullptr;
  QPushButton *bAdd = nullptr, *bAddAll = nullptr, *bDel = nullptr, *bDelAll = nullptr;
  QPushButton *bUp = nullptr, *bDown = nullptr, *bOK = nullptr, *bCancel = nullptr;
  QSpinBox *eWidth = nullptr;

protected:
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  void AddSelected();
  void RemoveCurrent();
  void MoveCurrent(int Delta);
  void Dropped(bool OnChosen, bool FromChosen, std::vector<int> Rows, int Target);
  // Both lists shown anew, ItemsRow and SelRow current; the width and the buttons follow.
  void ShowLists(int ItemsRow, int SelRow);
  void ShowWidth();

  TColumnLists fLists;
};

// The window's Columns command: the offered columns of Grid in the dialog;
// on OK the chosen ones go into Grid and Stored runs (the profile's
// columns); false for anything but OK, which changes nothing.
bool SetupGridColumns(TAddressBookGrid &Grid, QWidget *Owner, const std::function<void()> &Stored);
