/*
 * Binds a tree view to the Qt-free header columns and items. One setup template serves both grids:
 * the view takes the items and the columns, the columns take the site, and the items reach the
 * widgets through the site as their host. Clicks, hovers and focus changes go from the view to the
 * columns, which call back into the site to open editors or lists. A single field editor and a
 * single list serve the rows in turn, made when first needed, so most site methods must cope with
 * their absence.
 */
#include "composer/ui/header_grid.h"

#include <QEvent>
#include <QPalette>

#include "composer/ui/header_dropdown.h"
#include "composer/ui/header_field_editor.h"
#include "foundation/ui/qt_canvas.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

// Gives the columns the view's new size.
class TResizeWatch : public QObject {
public:
  TResizeWatch(TXTreeView &View, TXTHeaderEditorColumns &Columns) : fView(View), fColumns(Columns) {}
  bool eventFilter(QObject *, QEvent *E) override {
    if (E->type() == QEvent::Resize) {
      fView.Core().SetClientSize(fView.viewport()->width(), fView.viewport()->height());
      fColumns.ViewResized({0, 0, fView.viewport()->width(), fView.viewport()->height()});
    }
    // Only observes: returning true would keep the resize from the view itself.
    return false;
  }

private:
  TXTreeView &fView;
  TXTHeaderEditorColumns &fColumns;
};

// The references to items and columns are taken before their pointers are moved away. The
// callbacks capture the columns by reference, so they are valid only while the view keeps this
// column set.
template <class TItems, class TColumns> TItems &Setup(TXTreeView &View, bool Viewer) {
  View.Core().SetOptions(0);
  View.Core().SetShowHeader(false);
  View.AllowUnselectedClicking = true;
  auto items = std::make_unique<TItems>();
  TItems &itemsRef = *items;
  View.SetNodes(std::move(items));
  auto columns = std::make_unique<TColumns>();
  TXTHeaderEditorColumns &cols = *columns;
  auto site = std::make_unique<TXTHeaderGridSite>(View, cols, Viewer);
  itemsRef.Host = site.get();
  cols.SetSite(std::move(site));
  View.SetColumns(std::move(columns));
  View.OnHover = [&cols](TXTreeView *, TShiftState, std::int32_t Node, TObject *Data, int Index, bool &Hot) {
    cols.HoverCheck(Node, Data, Index, Hot);
  };
  View.OnItemClick = [&cols, Viewer](TXTreeView *Sender, std::int32_t Item, TObject *Data, int Column, int, int,
                                     TShiftState, bool &) {
    // The view reports a column id, while the columns work with indexes. FieldClick has the first
    // say; only a click it leaves alone, on the text column of an editable grid, opens the editor.
    const std::int32_t index = Sender->Columns().GetIndex(Column);
    if (cols.FieldClick(Item, Data, index) || Viewer || index != hfText) return;
    cols.Site()->EditRow(Item);
  };
  View.OnFocusItem = [&cols](TXTreeView *Sender, TObject *Data) {
    auto *f = dynamic_cast<TXHeaderField *>(Data);
    if (!f) return;
    // A field already under edit is not opened a second time, but OnViewFocus is still told about
    // it.
    if (cols.Site()->EditedData() != f) Sender->EditItem(Sender->Nodes().SelectedItem(), 1, true);
    if (cols.OnViewFocus) cols.OnViewFocus(&cols, f);
  };
  cols.CalcNameColumnWidth();
  return itemsRef;
}

}  // namespace

TXTHeaderGridSite::TXTHeaderGridSite(TXTreeView &View, TXTHeaderEditorColumns &Columns, bool Viewer)
    : fView(View), fColumns(Columns), fViewer(Viewer), fResizeWatch(std::make_unique<TResizeWatch>(View, Columns)) {
  View.installEventFilter(fResizeWatch.get());
}

TXTHeaderGridSite::~TXTHeaderGridSite() {
  // The site goes with the view's column set, while the view itself is being
  // destroyed: the editor is freed without calling back into the view.
  fView.removeEventFilter(fResizeWatch.get());
  // The editor keeps a pointer to the list, so it goes first; plain member destruction would free
  // the list before it.
  fEditor.reset();
  fList.reset();
}

// The callbacks are wired once, but look up the columns' handlers at each call, so a host may set
// or replace those later.
TXTRichTextEditor *TXTHeaderGridSite::FieldEditor() {
  if (fEditor) return fEditor.get();
  if (fViewer)
    fEditor = std::make_unique<TXTRichTextViewer>(fView, fColumns);
  else
    fEditor = std::make_unique<TXTRichTextEditor>(fView, fColumns);
  TXTRichTextEditor *e = fEditor.get();
  e->OnDblClick = [this, e](TObject *) {
    int s = 0, end = 0;
    e->GetSelectionPos(s, end);
    fColumns.EditorDblClick(e->GetEditText(), s);
  };
  e->OnTabOut = [this](TObject *, bool Backward) {
    if (fColumns.OnTabOut) fColumns.OnTabOut(&fColumns, Backward);
    else if (QWidget *w = Backward ? fView.previousInFocusChain() : fView.nextInFocusChain())
      w->setFocus();
  };
  e->OnSelectionChange = [this](TObject *Sender) {
    if (fColumns.OnSelectionChange) fColumns.OnSelectionChange(Sender);
  };
  e->OnPopupRequest = [this](TObject *Sender, int X, int Y) {
    if (fColumns.OnPopupRequest) fColumns.OnPopupRequest(Sender, X, Y);
  };
  return e;
}

TXTInplaceEditor *TXTHeaderGridSite::Editor() { return FieldEditor(); }

// The editor outlives a single edit and may still hold the last row's data, hence the check that
// the view is using it now.
TObject *TXTHeaderGridSite::EditedData() {
  return fEditor && fView.Editor() == fEditor.get() ? fEditor->DataObject : nullptr;
}

// Without the test of Data, a null would equal the null that EditedData gives when nothing is
// edited, and yield a stale height.
int TXTHeaderGridSite::EditorRowHeight(TObject *Data) {
  return fEditor && Data && EditedData() == Data ? fEditor->LastRowHeight : -1;
}

void TXTHeaderGridSite::EditRow(std::int32_t Node) {
  fView.EditItem(Node, 1, true);
  if (fEditor) fEditor->SetClickTime();
}

void TXTHeaderGridSite::ShowDropDown(const std::vector<TDataContainer *> &Entries, bool Append) {
  TXTRichTextEditor *e = FieldEditor();
  if (!fList) fList = std::make_unique<TXTHeaderDropdownList>(&fView);
  fList->resize(e->Edit()->width() + 16, fList->height());
  if (Append)
    fList->AddStrings(Entries);
  else
    fList->SetStrings(Entries);
  e->SetDropdown(fList.get(), true);
}

bool TXTHeaderGridSite::IsDropDownOpen() { return fList && fList->isVisible(); }

void TXTHeaderGridSite::CloseDropDown(bool OK) {
  // Uses fEditor directly, so that closing does not create an editor.
  if (fEditor) fEditor->CloseDropDown(OK);
}

void TXTHeaderGridSite::ColorsChanged() {
  QPalette pal = fView.palette();
  pal.setColor(QPalette::Base, ToQColor(fColumns.GetXColor(1)));
  pal.setColor(QPalette::Text, ToQColor(fColumns.GetXColor(0)));
  fView.setPalette(pal);
  fView.viewport()->update();
}

void TXTHeaderGridSite::HideEditor(bool Cancel) { fView.HideEditor(Cancel); }

void TXTHeaderGridSite::StoreEditor() {
  if (TXTInplaceEditor *e = fView.Editor()) e->StoreCurrentItemData();
}

void TXTHeaderGridSite::RefreshEditor() { fView.RefreshEditor(); }

void TXTHeaderGridSite::RepositionEditor() {
  TXTInplaceEditor *e = fView.Editor();
  if (!e) return;
  // The cell is looked up again from the ids kept in the editor, because its rectangle may have
  // moved since the editor was placed.
  e->SetPlacement(fView.Core().ItemCellScreenRect(e->GetInt(xteNodeId), e->GetInt(xteColumnId)));
}

// Text is left untouched when no field is under edit.
TObject *TXTHeaderGridSite::EditedData(std::u16string &Text) {
  TObject *d = EditedData();
  if (d) Text = fEditor->GetEditText();
  return d;
}

void TXTHeaderGridSite::Invalidate() { fView.viewport()->update(); }

TXTHeaderEditorItems &SetupHeaderEditorGrid(TXTreeView &View) {
  return Setup<TXTHeaderEditorItems, TXTHeaderEditorColumns>(View, false);
}

TXTHeaderViewerItems &SetupHeaderViewerGrid(TXTreeView &View) {
  return Setup<TXTHeaderViewerItems, TXTHeaderViewerColumns>(View, true);
}
