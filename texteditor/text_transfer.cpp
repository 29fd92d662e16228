/*
 * Renders the editor's visible selections for a drag or the clipboard, and takes dropped data into
 * the editor. The source builds the text when it is asked for, so the data follows the selection
 * of that moment. The target reads the text and column flag once, keeps them until they are
 * cleared, and shows the drop point in the editor while the drag is over it. On a drop the
 * processors get their turn before the text is inserted.
 */
#include "texteditor/text_transfer.h"

#include "foundation/charsets.h"
#include "foundation/clipboard.h"
#include "texteditor/editor_control.h"

TMETextSource::TMETextSource(TDizezAdW &Editor) : fEdit(Editor) {
  Dragtypes = DragTypeBit(dtCopy) | DragTypeBit(dtMove);
  AddFormatEtc(kClipboardText);
  // Whether the marker is offered is settled here, at construction; DoGetData looks at the
  // selection again.
  if (SingleColumnSelection()) AddFormatEtc(kColumnSelectionType);
}

bool TMETextSource::SingleColumnSelection() {
  TMETextCaret &caret = fEdit.Caret();
  int visible = 0;
  for (int i = 0; i < caret.SelectionCount(); ++i) visible += caret.GetSelection(i)->GetVisible();
  // Hidden selections are not counted. The one visible selection must also be the current one,
  // since only the current one is asked whether it is columnar.
  return visible == 1 && caret.CurrentSelection().GetVisible() && caret.CurrentSelection().IsColumnar();
}

TGetDataResult TMETextSource::DoGetData(const std::string &MimeType, std::string &Data) {
  // With nothing visible each format is refused, which also makes PutDataOnClipboard return false
  // and leave Formats as it was.
  if (!fEdit.SelectionVisible()) return TGetDataResult::BadFormat;
  if (MimeType == kClipboardText) {
    // The visible selections in text order, the separator between them (a
    // column selection's rows each end with CR LF).
    Data = UnicodeToCodePage(fEdit.SelText(), CP_UTF8);
    return TGetDataResult::Ok;
  }
  if (MimeType == kColumnSelectionType && SingleColumnSelection()) {
    // The marker has no content; its presence alone tells the receiver that the text is a column
    // block.
    Data.clear();
    return TGetDataResult::Ok;
  }
  return TDropSource::DoGetData(MimeType, Data);
}

bool TMETextSource::PutDataOnClipboard(TClipboardFormats &Formats) {
  std::string text;
  if (DoGetData(kClipboardText, text) != TGetDataResult::Ok) return false;
  Formats.push_back({kClipboardText, text});
  if (SingleColumnSelection()) Formats.push_back({kColumnSelectionType, ""});
  return true;
}

// ------------------------------------------------------------------ drops

TMETextTarget::TMETextTarget(TDizezAdW &Editor) : fEdit(Editor) {
  Dragtypes = DragTypeBit(dtCopy) | DragTypeBit(dtMove);
}

std::u16string TMETextTarget::TextOf(IDragData &Data) {
  std::string bytes;
  if (!Data.GetData(kClipboardText, bytes)) return u"";
  // The bytes themselves decide: "caf" followed by the single byte E9 is not valid UTF-8, so it is
  // read in the ANSI code page.
  return IsValidUtf8(bytes) ? CodePageToUnicode(bytes, CP_UTF8) : CodePageToUnicode(bytes, LegacyAnsiCodePage());
}

bool TMETextTarget::AcceptsData() {
  // A read-only editor takes no drops; the processors added to it take their own data.
  return fEdit.HasDropTarget() && DataObject() && (DataObject()->HasFormat(kClipboardText) || HasValidFormats());
}

bool TMETextTarget::DoGetData() {
  if (fFetched) return true;
  if (!DataObject()) return false;
  fColumn = DataObject()->HasFormat(kColumnSelectionType);
  fText = TextOf(*DataObject());
  fFetched = true;
  // Data without text still counts when it has one of the formats that HasValidFormats accepts.
  return !fText.empty() || HasValidFormats();
}

void TMETextTarget::ClearData() {
  fText.clear();
  fColumn = fFetched = false;
}

bool TMETextTarget::FromSelf() {
  std::uint32_t pid = 0;
  auto *source = DataObject() ? dynamic_cast<TMETextSource *>(GetDataComponent(*DataObject(), pid)) : nullptr;
  // The editors are compared, not the sources, so a source made anew for the same editor is
  // recognised too. Without data, or with another kind of component, the cast gives null and the
  // answer is false.
  return source && &source->Editor() == &fEdit;
}

void TMETextTarget::DoEnter(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  TDropTarget::DoEnter(ShiftState, Point, Effect);
  fEdit.SetDropInfo(true, Point.X, Point.Y);
}

void TMETextTarget::DoDragOver(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  TDropTarget::DoDragOver(ShiftState, Point, Effect);
  fEdit.SetDropInfo(true, Point.X, Point.Y);
}

void TMETextTarget::DoLeave() {
  TDropTarget::DoLeave();
  fEdit.SetDropInfo(false, 0, 0);
}

void TMETextTarget::DoDrop(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  TDropTarget::DoDrop(ShiftState, Point, Effect);
  // The processors of negative priority come first; the others take their
  // data before its text (dropped files often carry their paths as text).
  if (DropToProcessors(pgNegative)) return;
  if (HasValidFormats() && DropToProcessors(pgNonNegative)) return;
  if (fText.empty()) return;
  // Effect is a set of bits, and the copy bit alone decides. A drop from this editor without it
  // moves the selection instead of duplicating it.
  const bool copy = (Effect & DROPEFFECT_COPY) != 0;
  fEdit.DropText(fText, fColumn, FromSelf(), copy, Point.X, Point.Y);
}
