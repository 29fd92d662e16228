#pragma once
// The message list's windows that live above the list: a new message's
// editor filled from the list's data, the quick templates (their text and
// the single "Quick Templates" editor), printing the chosen messages through
// the print queue and the folder's print set-up, the account choice, the
// viewer's own saving of its attachments and the "Save Message As" dialog.
// The start-up file fills the list's window hooks with these.

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class IMsgEditor;
class TMailMessage;
class TMsgListPane;
class TQTemplatesEditor;
class TUser;
struct TNewMessageData;

// Fills a new editor from the list's data: the template (the given one, else
// the folder's or the account's; none when a mail link gave a body), the
// folder's forced addresses except for feedback, the address and body, the
// fields of a mail link and the files the user confirmed.
void FillNewMessageEditor(IMsgEditor *E, const TNewMessageData &D);

// The text of the quick template a menu entry stands for; empty when no
// account's list holds that template (any more).
std::u16string QuickTemplateTextOf(std::intptr_t Handle);

// The quick template a reply asks for by name: the handle as the account
// finds it, else the listed template whose address the list's menu entry
// carries; false when there is none.
bool FindAccountQuickTemplate(TUser *U, const std::u16string &Name, std::u16string &Template);

// The program's single "Quick Templates" editor, made on first use, showing
// the account's templates; the window while it is open, else nullptr.
TQTemplatesEditor *ShowQuickTemplatesEditor(TUser *U);
TQTemplatesEditor *OpenQuickTemplatesEditor();

// Prints the messages: the viewer's shown message with its view (and then,
// without preview, the others straight to the printer), or all of them when
// the viewer shows nothing. Two or more messages make one print group.
void PrintPaneMessages(TMsgListPane &P, const std::vector<TMailMessage *> &Messages, bool Preview);
// "Print Setup" over the print settings of the pane's folder (the global
// ones without a folder); the global ones are written on OK.
void PaneFolderPrintSetup(TMsgListPane &P);

// The viewer of the pane saves the shown message's attachments with its
// own command (Mode 4 into one chosen folder, else 1); false when it has none.
bool ViewerSavesAttachments(TMsgListPane &P, int Mode);

// The "Save Message As" filters ("Name (*.a)|*.a;*.b|...") as the file
// dialog lists them: "Name (*.a *.b)", one per pair.
QStringList SaveDialogFilters(const std::u16string &Filter);

// Whether the keyboard focus lies inside the pane's viewer.
bool FocusInPaneViewer(TMsgListPane &P);
