#pragma once
// The contact grid as a control (TAddressBookGridView): it paints the rows of
// its TAddressBookGrid by hand under a header of the columns, with the sex
// picture in the fixed first column and check pictures in the favourite,
// photo, certificate and template cells, and feeds the grid the user's
// clicks and keys. Text cells are edited in place (F2; Enter, Up and Down
// write the text, Escape restores it).

#include <QAbstractScrollArea>
#include <QImage>
#include <array>
#include <functional>

#include "addrbook/address_book_grid.h"

class QLineEdit;
class QMimeData;

class TAddressBookGridView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TAddressBookGridView(QWidget *Parent = nullptr);
  ~TAddressBookGridView() override;

  TAddressBookGrid &Grid() { return fGrid; }
  // The height of a line of text in the font (the seam tests give fixed metrics through).
  std::function<int(const QFont &)> TextHeight;
  // The row height, measured from the font at the first paint after a font change.
  int RowHeight();
  int HeaderHeight() const { return 22; }
  // Grid column and row under a point of the viewport (-1 outside; row -2 on the header).
  int ColumnAt(int X) const;
  int RowAt(int Y);
  QRect CellRect(int ACol, int ARow);

  bool EditorVisible() const;
  void ShowEditor();
  void HideEditor();
  QLineEdit *Editor() const { return fEditor; }

  // Characters typed into the grid go here first; true takes them (type-ahead).
  std::function<bool(const QString &Text)> OnKeyPress;
  // A double click with the left button on a contact's row.
  std::function<void(TAddressItem &Item)> OnDblClick;
  // A left press on a row followed by a move past the drag distance drags
  // the data this hands over (none: no drag); the editor is hidden first.
  std::function<QMimeData *()> OnStartDrag;
  // After every change of the rows, the current cell or the selection.
  std::function<void()> OnUpdated;
  // A right click on the header (the window's column setup).
  std::function<void()> OnHeaderRightClick;

protected:
  void paintEvent(QPaintEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseDoubleClickEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void keyPressEvent(QKeyEvent *E) override;
  bool event(QEvent *E) override;
  bool eventFilter(QObject *O, QEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void changeEvent(QEvent *E) override;

private:
  void Updated();
  void UpdateScrollBars();
  int ColumnLeft(int ACol) const;
  int ColumnWidth(int ACol) const;
  void MoveTo(int ARow, int ACol, Qt::KeyboardModifiers Mods);
  void SendContents();
  void LoadPictures();
  bool IsFavouriteKey(QKeyEvent *E);

  TAddressBookGrid fGrid;
  QLineEdit *fEditor = nullptr;
  int fEditRow = -1, fEditCol = -1;
  // Where a left press on a row was, while a drag from it may still start.
  QPoint fPressAt;
  bool fMayDrag = false;
  int fRowHeight = 18;
  bool fNeedHeight = true;
  bool fPicturesLoaded = false;
  std::array<QImage, 3> fSexPictures;  // male, female, unknown
};
