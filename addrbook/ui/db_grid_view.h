#pragma once
// The grid of a database book (TADBGrid): it paints the visible rows from
// the copies its TADBGridRows keeps, under a header of the columns whose
// clicks sort the provider, and selects rows by click, Ctrl+click and
// Shift+click. It never holds all contacts: the selection becomes new
// contacts only when asked for.

#include <QAbstractScrollArea>
#include <memory>
#include <vector>

#include "addrbook/db_addr_book.h"

class TAddressBookGrid;
class TAddressItem;

class TADBGrid : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TADBGrid(QWidget *Parent = nullptr);

  TADBGridRows &Rows() { return fRows; }
  // The columns (field and width) of a contact grid, its first one included.
  void SetColumnsFrom(const TAddressBookGrid &Grid);
  int ColumnCount() const { return static_cast<int>(fColumns.size()); }
  // The provider shown (not owned; nullptr for none).
  void SetBook(TDBAddrBook *Book);
  std::int32_t CurrentRow() const { return fRow; }
  // New contacts of the selected rows, bottom-up; the caller owns them.
  std::vector<std::unique_ptr<TAddressItem>> GetSelectedList() { return fRows.GetSelectedList(); }
  // The next row holding Text from the current one; it becomes current.
  bool QuickSearch(const std::u16string &Text, int Step);
  int RowHeight() const { return 18; }
  int HeaderHeight() const { return 22; }
  // A click on the header section of column Col (0: the gender column).
  void HeaderClick(int Col);
  // A click on a row with the modifiers held.
  void RowClick(std::int32_t Row, Qt::KeyboardModifiers Mods);

protected:
  void paintEvent(QPaintEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;

private:
  struct TColumn {
    int Field, Width;
  };
  int VisibleRows() const;
  void UpdateScrollBars();
  int ColumnAt(int X) const;

  TADBGridRows fRows;
  std::vector<TColumn> fColumns{{-1, 200}};
  std::int32_t fRow = 0, fAnchor = 0;
};
