#pragma once
// The header field editor's drop-down list: a pop-up list window below the
// edit that never takes the focus, showing the field's history or the
// suggestions found while typing (parked entries with a mark). It closes
// when its window is moved or sized elsewhere, the focus goes to another
// window, or a mouse button is pressed outside it.

#include <functional>

#include "composer/header_fields.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/xtv_columns.h"

class QWidget;

// The list's one column (value 650) with the parked mark in a 16-pixel image area.
class TXDropDownColumns : public TXTVColumns {
public:
  using TXTVColumns::TXTVColumns;
  bool ListMode = false;
  TXTVColumnFlags GetColumnFlags(std::int32_t) override { return xtcText | xtcImage; }
  int GetImageWidth(std::int32_t, TObject *) override { return ListMode ? 0 : 16; }
  void DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R, TCanvas &Canvas,
                      std::int32_t) override;
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;
};

class TXTHeaderDropdownList : public TXTreeView {
  Q_OBJECT
public:
  // ParentCtl: the control the list belongs to (its font is taken when it is a tree/list control).
  explicit TXTHeaderDropdownList(QWidget *ParentCtl);
  ~TXTHeaderDropdownList() override;

  TXTHeaderDropdownModel Model;
  bool ListMode = false;
  bool ClickedInside = false;
  // Closed, with OK, and the selected entry (or nullptr).
  std::function<void(TXTHeaderDropdownList *Sender, bool OK, TDataContainer *Entry)> OnCloseUp;
  // An entry got the focus (the keyboard or a click).
  std::function<void(TDataContainer *Entry)> OnEntryFocus;
  QWidget *ParentCtl() const { return fParentCtl; }

  // The list's entries (copied); rows rebuilt, scrolled to the top, height fitted.
  void SetStrings(const std::vector<TDataContainer *> &Entries);
  void AddStrings(const std::vector<TDataContainer *> &Entries);
  // Shows at most 15 rows, plus a horizontal scroll bar when one shows, plus 4.
  void CheckHeight();
  void CloseUp(bool OK);
  TDataContainer *SelectedEntry();
  // Moves the selection by Delta entries (none selected: the top visible entry).
  void MoveSelection(int Delta);
  void PageBy(bool Down);
  void ScrollSideways(bool Right);
  // The number of rows the list shows.
  int ShownRows() const { return fShownRows; }

protected:
  // Mouse positions are the viewport's, as the control hands them on.
  void mousePressEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void wheelEvent(QWheelEvent *E) override;
  void showEvent(QShowEvent *E) override;
  void hideEvent(QHideEvent *E) override;

private:
  QWidget *fParentCtl;
  int fShownRows = 0;
  void Rebuild();
  void SelectAt(QPoint P);
};
