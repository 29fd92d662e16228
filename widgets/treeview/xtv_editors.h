#pragma once
// The in-place editors of the tree/list control: what the column set hands
// out to edit one cell. The control stores the edited node in the editor's
// value 630 and the column in value 631; concrete editors put a window of
// their own behind the placement, showing and focus operations.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/canvas.h"
#include "foundation/data_container.h"

class TXTVControl;

enum : std::int32_t { xteNodeId = 630, xteColumnId = 631 };

class TXTInplaceEditor : public TDataContainer {
public:
  using TXTEditorResizeEvent = std::function<void(TObject *Sender, int AWidth, int AHeight, bool &CanResize)>;
  const char *ClassName() const override { return "TXTInplaceEditor"; }

  TXTVControl *View = nullptr;
  std::int32_t ItemID = 0;
  TObject *DataObject = nullptr;
  std::int32_t DataIndex = 0;
  TXTEditorResizeEvent OnResize;
  std::function<void(TObject *Sender)> OnDblClick;
  // The clock of the double-click deadline, in milliseconds (the platform's tick count by default).
  std::function<std::uint64_t()> Clock;
  // The system's double-click time.
  std::uint32_t DoubleClickTime = 500;

  virtual void SetView(TXTVControl *AView) { View = AView; }
  virtual void SetEditItem(std::int32_t AItemID, TObject *Data, std::int32_t Index);
  // Writes the edited value back.
  virtual void StoreCurrentItemData() = 0;
  virtual bool Modified() { return true; }
  virtual void SetPlacement(const TRect &R) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetFocus() = 0;
  virtual bool IsFocused() = 0;
  virtual std::u16string GetCurrentText() { return {}; }
  virtual void GetSelectionPos(int &Start, int &End) { Start = End = 0; }
  virtual void SetSelectionPos(int, int) {}
  virtual std::u16string GetSelectedText() { return {}; }
  virtual void ReplaceSelection(const std::u16string &) {}
  virtual void CopyToClipboard() {}
  virtual void CutToClipboard() {}
  virtual void PasteFromClipboard() {}
  virtual void Undo() {}
  virtual void Redo() {}
  virtual bool CanUndo() { return true; }
  virtual bool CanRedo() { return true; }
  int SelLength();

  // The double-click deadline: now plus the double-click time, none, and
  // whether a click came before it (which clears it).
  void SetClickTime();
  void ResetClickTime() { NextDblClickTime = 0; }
  bool IsDoubleClicked();

private:
  std::uint64_t NextDblClickTime = 0;
  std::uint64_t Now();
};

// An editor of one string: the string value DataIndex of a TDataContainer, or
// the string item DataIndex of a TStringContainer.
class TXTInplaceTextEditor : public TXTInplaceEditor {
public:
  void SetEditItem(std::int32_t AItemID, TObject *Data, std::int32_t Index) override;
  void StoreCurrentItemData() override;
  bool Modified() override { return GetItemText() != GetEditText(); }
  std::u16string GetItemText();
  void SetItemText(const std::u16string &Text);
  // The text in the editor's window.
  virtual std::u16string GetEditText() = 0;
  virtual void SetEditText(const std::u16string &Text, bool SelectAll) = 0;
};
