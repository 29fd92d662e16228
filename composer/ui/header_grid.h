#pragma once
// A tree/list control made into a header grid: the editor grid (fields the
// user types into, with the field editor, its buttons and the drop-down
// list) or the viewer's read-only grid. The site binds the Qt-free columns
// and item models of composer/ to the control's widgets.

#include <QObject>

#include <memory>

#include "composer/header_columns.h"
#include "composer/header_fields.h"

class TXTreeView;
class TXTRichTextEditor;
class TXTHeaderDropdownList;

class TXTHeaderGridSite : public TXTHeaderEditorSite, public TXTHeaderGridHost {
public:
  TXTHeaderGridSite(TXTreeView &View, TXTHeaderEditorColumns &Columns, bool Viewer);
  ~TXTHeaderGridSite() override;

  // The editor and the list, made on first use.
  TXTRichTextEditor *FieldEditor();
  TXTHeaderDropdownList *List() const { return fList.get(); }

  TXTInplaceEditor *Editor() override;
  TObject *EditedData() override;
  int EditorRowHeight(TObject *Data) override;
  void EditRow(std::int32_t Node) override;
  void ShowDropDown(const std::vector<TDataContainer *> &Entries, bool Append) override;
  bool IsDropDownOpen() override;
  void CloseDropDown(bool OK) override;
  void ColorsChanged() override;

  void HideEditor(bool Cancel) override;
  void StoreEditor() override;
  void RefreshEditor() override;
  void RepositionEditor() override;
  TObject *EditedData(std::u16string &Text) override;
  void Invalidate() override;

private:
  TXTreeView &fView;
  TXTHeaderEditorColumns &fColumns;
  bool fViewer;
  std::unique_ptr<TXTRichTextEditor> fEditor;
  std::unique_ptr<TXTHeaderDropdownList> fList;
  std::unique_ptr<QObject> fResizeWatch;
};

// Makes View an editable header grid; the items and columns belong to the view.
TXTHeaderEditorItems &SetupHeaderEditorGrid(TXTreeView &View);
// Makes View the viewer's read-only header grid.
TXTHeaderViewerItems &SetupHeaderViewerGrid(TXTreeView &View);
