#pragma once
// What the list pane's commands need of windows and services above the
// pane: the folder selector, the clipboard, the dialogs of forwarding,
// redirection, account choice, tags, filters and attachments, the memo and
// address viewer windows, the event editor, printing and the shell. The Qt
// frame (msglist/ui) fills them at start-up; until then each does nothing
// (a dialog counts as cancelled, a question as the default answer); the
// folder choice and the question before attaching files work through the
// foundation's message boxes until then.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msglist/list/folder_select_options.h"

class TMailFolder;
class TMailMessage;
class TMsgListPane;
namespace filters {
class TOpenLinkAction;
class TTimeTemplate;
}  // namespace filters
class TUser;
class IMsgEditor;

// What a new message editor is filled with.
struct TNewMessageData {
  int Mode = 0;  // TNewMessageMode
  TUser *User = nullptr;
  TMailFolder *Folder = nullptr;
  std::u16string Address, Template, Subject, CC, BCC, Body, References;
  // Template is the message's own even when empty: no folder or account template takes its place.
  bool KeepTemplate = false;
  // Files to attach, which the user confirmed.
  std::vector<std::u16string> Files;
};

// Options of the folder selector for copying and moving.
using fsel::fsoForceExpand;
using fsel::fsoForceSelect;
using fsel::fsoNoOutbox;
using fsel::fsoNoSocialNetwork;
using fsel::fsoNoVirtual;
using fsel::fsoShowClipBoard;

// The stand-ins of the folder selector and of the question before attaching
// files: a choice box of the account's folders ("To clipboard" last when
// offered) and a question that lists the files, both through the
// foundation's message boxes.
TMailFolder *ChooseFolderInBox(TMsgListPane &P, const std::u16string &Caption, std::uint32_t Options, TUser *U,
                               TMailFolder *Preselected, bool &ToClipboard);
bool AskAttachFiles(const std::vector<std::u16string> &Files);

void SetMessageCharset(TMsgListPane &P, std::int32_t CodePageIndex);

struct TMsgListWindowHooks {
  // The keyboard's modifier keys as they are held now.
  std::function<bool()> ShiftDown = [] { return false; };
  std::function<bool()> CtrlDown = [] { return false; };
  std::function<bool()> AltDown = [] { return false; };

  // The name of a tag by its identifier (tags the pane met answer by themselves).
  std::function<std::u16string(std::intptr_t TagId)> TagName = [](std::intptr_t) { return std::u16string(); };
  // The text of a quick template by its handle.
  std::function<std::u16string(std::intptr_t Handle)> QuickTemplateText = [](std::intptr_t) {
    return std::u16string();
  };
  // The folder selector: the chosen folder, nullptr when cancelled;
  // ToClipboard is set when the user pressed "To clipboard".
  std::function<TMailFolder *(TMsgListPane &P, const std::u16string &Caption, std::uint32_t Options, TUser *U,
                              TMailFolder *Preselected, bool &ToClipboard)>
      SelectFolder = ChooseFolderInBox;
  std::function<void(const std::u16string &Text)> CopyToClipboard = [](const std::u16string &) {};

  // Fills a new message editor (the editor's owner sets it up from the data).
  std::function<void(IMsgEditor *E, const TNewMessageData &D)> FillNewEditor = [](IMsgEditor *,
                                                                                 const TNewMessageData &) {};
  // The owner form's active control lies inside the pane's viewer frame.
  std::function<bool(TMsgListPane &P)> FocusInViewer = [](TMsgListPane &) { return false; };
  // The junk feedback of the messages (IsSpam false: not junk).
  std::function<void(TMsgListPane &P, const std::vector<TMailMessage *> &Messages, bool IsSpam)> FeedSpam =
      [](TMsgListPane &, const std::vector<TMailMessage *> &, bool) {};
  // The multiple-forward dialog: its options (0 cancelled) and the address text.
  std::function<int(TUser *U, std::u16string &Address)> AskMultiForward = [](TUser *, std::u16string &) { return 0; };
  // The account choice for a new message; nullptr when cancelled.
  std::function<TUser *(bool OfferMailto)> SelectAccount = [](bool) { return static_cast<TUser *>(nullptr); };
  // The "Redirect a Message" window for the messages.
  std::function<void(const std::vector<TMailMessage *> &Messages)> ShowRedirector =
      [](const std::vector<TMailMessage *> &) {};
  // The modal "Tag Message" dialog.
  std::function<void(const std::vector<TMailMessage *> &Messages)> EditTags =
      [](const std::vector<TMailMessage *> &) {};
  // The "Extract Attachments" window; its conflict options shown only for a single directory.
  std::function<void(const std::vector<TMailMessage *> &Messages, bool SingleDir)> ExtractAttachments =
      [](const std::vector<TMailMessage *> &, bool) {};
  // The viewer saves its selected attachments itself (mode 4 into one directory, else 1);
  // false when the viewer has no such command.
  std::function<bool(TMsgListPane &P, int Mode)> ViewerSaveAttachments = [](TMsgListPane &, int) { return false; };
  // The "Create Mail Filter" dialog for a message, its sender and recipients.
  std::function<void(TMailMessage *M, const std::u16string &Sender, const std::u16string &Recipients)> CreateFilter =
      [](TMailMessage *, const std::u16string &, const std::u16string &) {};
  // The "Re-filter Messages" dialog over the pane's holder: test mode, or with a profile.
  std::function<void(TMsgListPane &P, const std::vector<TMailMessage *> &Messages, bool TestMode,
                     std::intptr_t Profile)>
      Refilter = [](TMsgListPane &, const std::vector<TMailMessage *> &, bool, std::intptr_t) {};
  // The "Quick Templates" editor for the account.
  std::function<void(TUser *U)> EditQuickTemplates = [](TUser *) {};
  // The "Import Mailboxes" wizard; then the account stores its folders.
  std::function<void(TUser *U)> ImportMailboxes = [](TUser *) {};
  // The separate list viewer window positioned at the message.
  std::function<void(TMailMessage *M)> OpenListViewerForMessage = [](TMailMessage *) {};
  // The memo window: shown or hidden, with the message to show.
  std::function<void(bool Show, TMailMessage *M)> ShowMemoWindow = [](bool, TMailMessage *) {};
  // The "Address Viewer" window: shown or hidden.
  std::function<void(bool Show)> ShowAddressViewer = [](bool) {};
  // The open-link action of a reminder is edited by the user; false when cancelled.
  std::function<bool(filters::TOpenLinkAction &A)> EditReminderAction = [](filters::TOpenLinkAction &) { return false; };
  // The "Edit Event" window for a new event.
  std::function<void(const filters::TTimeTemplate &T)> EditEvent = [](const filters::TTimeTemplate &) {};
  // The view-mode editor: the columns of the model's view mode, and a new
  // view mode made from the list's columns (saved when the user keeps it).
  std::function<void(TMsgListPane &P)> SetupColumns = [](TMsgListPane &) {};
  std::function<void(TMsgListPane &P)> SaveNewViewMode = [](TMsgListPane &) {};
  // Prints the messages (Preview: shows the preview first).
  std::function<void(TMsgListPane &P, const std::vector<TMailMessage *> &Messages, bool Preview)> PrintMessages =
      [](TMsgListPane &, const std::vector<TMailMessage *> &, bool) {};
  std::function<void(TMsgListPane &P)> PrintSetup = [](TMsgListPane &) {};
  // Opens a link with the desktop's handler.
  std::function<void(const std::u16string &Url)> ShellOpen = [](const std::u16string &) {};
  // Whether the files of a mail URL may be attached: the user saw the list and agreed.
  std::function<bool(const std::vector<std::u16string> &Files)> ConfirmAttachFiles = AskAttachFiles;
  // The windows of other subsystems that a command opens, by the command's
  // name hash: the preferences, the S/MIME and OpenPGP dialogs and the
  // viewer's security commands, the account log, the address book, the
  // message finder, the scheduler, the notes and the image download manager.
  std::function<void(TMsgListPane &P, std::uint32_t Command)> OpenToolWindow = [](TMsgListPane &, std::uint32_t) {};
  // The viewer shows the shown message in the character set at Index of the
  // built-in table (the command "ViewCharset"); by default the message's
  // folder stores the charset for it (the action "set.Charset").
  std::function<void(TMsgListPane &P, std::int32_t Index)> ViewerCharset = SetMessageCharset;
  // Closes the window that holds the pane (a separate viewer window after a
  // reply or forward, as the preference asks).
  std::function<void(TMsgListPane &P)> CloseOwnerWindow = [](TMsgListPane &) {};
  // The main window repaints what shows the account's colour group (its message 3179).
  std::function<void(TUser *U)> AccountColorChanged = [](TUser *) {};
  // The application's main window gets a request (3071 with a code and a parameter).
  std::function<void(std::uint32_t Code, std::intptr_t Param, const std::u16string &Text)> PostMainWindowRequest =
      [](std::uint32_t, std::intptr_t, const std::u16string &) {};
};

TMsgListWindowHooks &MsgListWindowHooks();
