/*
 * Keeps the item being edited and the double-click deadline, and carries text between a data
 * object and an editor window. A text editor's SetEditItem fills the window from the object, and
 * StoreCurrentItemData writes it back through the same choice of container type.
 */
#include "widgets/treeview/xtv_editors.h"

#include <cstdlib>

#include "foundation/container_ops.h"
#include "foundation/string_container.h"
#include "platform/message_loop.h"

void TXTInplaceEditor::SetEditItem(std::int32_t AItemID, TObject *Data, std::int32_t Index) {
  ItemID = AItemID;
  DataObject = Data;
  DataIndex = Index;
}

int TXTInplaceEditor::SelLength() {
  int start = 0, end = 0;
  GetSelectionPos(start, end);
  return std::abs(end - start);
}

std::uint64_t TXTInplaceEditor::Now() { return Clock ? Clock() : GetTickCount64(); }

void TXTInplaceEditor::SetClickTime() { NextDblClickTime = Now() + DoubleClickTime; }

bool TXTInplaceEditor::IsDoubleClicked() {
  // Zero means no deadline. A query uses the deadline up, so one SetClickTime yields at most one
  // double click.
  if (NextDblClickTime == 0) return false;
  const bool within = Now() <= NextDblClickTime;
  NextDblClickTime = 0;
  return within;
}

void TXTInplaceTextEditor::SetEditItem(std::int32_t AItemID, TObject *Data, std::int32_t Index) {
  TXTInplaceEditor::SetEditItem(AItemID, Data, Index);
  SetEditText(GetItemText(), true);
}

void TXTInplaceTextEditor::StoreCurrentItemData() { SetItemText(GetEditText()); }

std::u16string TXTInplaceTextEditor::GetItemText() {
  if (auto *dc = dynamic_cast<TDataContainer *>(DataObject)) return dc->GetWStr(DataIndex);
  if (auto *sc = dynamic_cast<TStringContainer *>(DataObject)) return ContainerAnsiToWide(sc->GetItem(DataIndex));
  // Null or data of another type reads as empty text; SetItemText ignores it likewise.
  return {};
}

void TXTInplaceTextEditor::SetItemText(const std::u16string &Text) {
  if (auto *dc = dynamic_cast<TDataContainer *>(DataObject))
    dc->SetWStr(DataIndex, Text);
  else if (auto *sc = dynamic_cast<TStringContainer *>(DataObject))
    sc->SetItem(DataIndex, ContainerWideToAnsi(Text));
}
