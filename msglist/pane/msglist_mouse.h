#pragma once
// What the mouse does on a list pane's rows, without the widgets: Alt+click
// makes a quick filter of the clicked column's value, a click on the parked,
// flag or combined column toggles that state at once, a double click opens
// the message or adds its correspondent to the address book, Ctrl+click on a
// link follows it, and a Shift-drag of messages onto another message
// re-threads them (references threading only). The list frame resolves the
// point to the row's message, the column kind and the combined column's cell
// item and calls these.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/shift_state.h"

class TMailFolder;
class TMailMessage;
class TMsgListPane;
class TXTMLFilter;

// Column kinds with behaviour here, and the combined column's cell items.
namespace mlcol {
constexpr int Status = 1, Parked = 7, Attachments = 8, Flag = 14, Combined = 25;
constexpr int ItemParked = 7, ItemFlag = 14, ItemRead = 26, ItemPicture = 146;
}

// The popups a click on the status and attachment columns opens, at the
// point of the list where the button went down; the list frame fills them.
struct TMsgListMouseHooks {
  std::function<void(TMsgListPane &P, int X, int Y)> FlagPopup = [](TMsgListPane &, int, int) {};
  std::function<void(TMsgListPane &P, int X, int Y)> AttachmentsPopup = [](TMsgListPane &, int, int) {};
  // The list's header popup at (X, Y); false when the list has none.
  std::function<bool(TMsgListPane &P, int X, int Y)> HeaderPopup = [](TMsgListPane &, int, int) { return false; };
};
TMsgListMouseHooks &MsgListMouseHooks();

// A button went down at (X, Y) on Row (a node, 0 for none, -100 the header)
// and Column: kept for the release. The right button on the header opens
// the header popup at the point; true when it did.
bool XMLVMouseDown(TMsgListPane &P, TShiftState Shift, int X, int Y, std::int32_t Row, int Column,
                   bool RightButton = false);
// The mouse moved over Column (CellItem the combined column's cell item
// under it): while Alt is held that item is hot-tracked; -1 (none) otherwise.
int XMLVMouseMoveHotItem(TShiftState Shift, int Column, int CellItem);
// The left button came up on Row and Column: on the row and column it went
// down on, without modifiers, the status column opens the flag popup and the
// attachment column the attachments popup of a shown message with attachments.
void XMLVMouseUp(TMsgListPane &P, bool LeftButton, TShiftState Shift, std::int32_t Row, int Column);

// The quick filter of a column kind with the message's value; nullptr for a column without one.
std::unique_ptr<TXTMLFilter> MakeColumnQuickFilter(int Column, TMailMessage *M);

// A left press with Alt alone on a message row: the quick filter of the
// column (on the combined column, of its cell item) joins the list's filters. True when one did.
bool AltClickQuickFilter(TMsgListPane &P, TMailMessage *M, int Column, int CellItem);
// A completed click on a message row's cell; true when it toggled a state (the click goes no further).
bool XMLVItemClick(TMsgListPane &P, TMailMessage *M, int Column, int CellItem, TShiftState Shift);
// A double click on a message row (a group row is the control's own).
void XMLVDblClick(TMsgListPane &P, TMailMessage *M, int Column, int CellItem);
void XMLVLinkClick(TMsgListPane &P, TShiftState Shift, const std::u16string &Link);

// Re-threading: a drag over the list with Target the message under the
// point (nullptr: none); true when a drop may follow.
bool RethreadDragOver(TMsgListPane &P, TMailMessage *Target, TShiftState Shift);
void RethreadDragDrop(TMsgListPane &P, TMailMessage *Target, TShiftState Shift);

// The message base's re-threading of messages of one folder under Target
// (nullptr: their threading references removed).
std::function<void(TMailFolder *F, const std::vector<TMailMessage *> &Msgs, TMailMessage *Target)> &
MsgListRethreader();
