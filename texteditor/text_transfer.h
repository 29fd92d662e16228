#pragma once
// The editor's text on the move: the drag source that renders the visible
// selections (UTF-8 text, and the column marker for one column selection),
// and the drop target that takes dropped text into the editor.

#include <string>

#include "widgets/drag_drop.h"

class TDizezAdW;

class TMETextSource : public TDropSource {
public:
  explicit TMETextSource(TDizezAdW &Editor);
  TDizezAdW &Editor() const { return fEdit; }
  // The selections' formats for the clipboard; false when none is visible.
  bool SelectionFormats(TClipboardFormats &Formats) { return PutDataOnClipboard(Formats); }

protected:
  TGetDataResult DoGetData(const std::string &MimeType, std::string &Data) override;
  bool PutDataOnClipboard(TClipboardFormats &Formats) override;

private:
  // Exactly one visible selection, and a column one.
  bool SingleColumnSelection();
  TDizezAdW &fEdit;
};

class TMETextTarget : public TDropTarget {
public:
  explicit TMETextTarget(TDizezAdW &Editor);
  // The dropped text: UTF-8, or 8-bit text in the ANSI code page.
  static std::u16string TextOf(IDragData &Data);

protected:
  void DoEnter(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) override;
  void DoDragOver(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) override;
  void DoDrop(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) override;
  void DoLeave() override;
  bool DoGetData() override;
  void ClearData() override;
  bool AcceptsData() override;

private:
  // The drag comes from this editor's own source.
  bool FromSelf();
  TDizezAdW &fEdit;
  std::u16string fText;
  bool fColumn = false, fFetched = false;
};
