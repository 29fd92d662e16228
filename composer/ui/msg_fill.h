#pragma once
// The state a message editor window keeps while it is filled and while its
// template follows the header fields: the source message, the template and
// the options of the filling, the quick templates, cookies and modified
// headers of the template runs, the attachment flags and the body-editor
// kind. The window's filling operations (msg_fill.cpp and its neighbours)
// read and write it; the factory of body editors by kind is here too.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "composer/edit_ctl.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/data_container.h"
#include "msgformat/header_encoding.h"

class TMailFolder;
class TMsgContent;
class TAttach;
class TQTemplate;
class TUser;

// An attachment request names etBase64, etQuoted, etUUcode or the account's
// attachment encoding, etDefault.
constexpr TEncodeType etDefault = etNone;

// The source message of the editor. One the editor loaded itself is held
// with a use count (Reset); one a caller owns is only borrowed for the call
// that hands it over (Borrow), since its owner may free it afterwards.
class TMsgContentRef {
public:
  TMsgContentRef() = default;
  ~TMsgContentRef() { Reset(nullptr); }
  TMsgContentRef(const TMsgContentRef &) = delete;
  TMsgContentRef &operator=(const TMsgContentRef &) = delete;
  void Reset(TMsgContent *C);
  void Borrow(TMsgContent *C);
  TMsgContent *Get() const { return fC; }
  bool Borrowed() const { return fC && !fCounted; }

private:
  TMsgContent *fC = nullptr;
  bool fCounted = false;
};

struct TMsgEditorFill {
  TMailFolder *Folder = nullptr;
  TMsgContentRef MC;
  TMsgEditOptions fOptions = 0;
  std::u16string fTemplateW, OriginalTextW, OMsgID, RepliedMsgID, fQReplyBody, fQreplForceTo, LastTo, RCR_Addr;
  std::uint32_t RepliedBaseUID = 0, RepliedServerUID = 0;
  bool FirstTimeTemplate = false, fTplHasAttach = false, TemplatesUpdated = false;
  bool AttachmentAddedByUser = false, VCardAttached = false, fChangeAfterLoad = false;
  bool WasFlagged = false, Expanding = false;
  // A reply to a message the viewer shows as HTML asked for the HTML editor
  // (kept when the window had to fall back to plain text).
  bool ReplyInHtml = false;
  std::uint64_t WasUserFlags = 0;
  // The kind a template asked for, plus one (0 none), and the current kind.
  int TemplateEditor = 0, Messageformat = 0;
  int Priority = 0;
  std::u16string fSendDelay;
  // The postponed-sending choice shown (kDelayNone, kDelayUser or a list
  // index), whether the user last chose a delay of their own, and the
  // account's list (caption, delay text).
  int DelayChoice = -2;
  bool LastGetUserDelay = false;
  std::vector<std::pair<std::u16string, std::u16string>> DelayPairs;
  double fOrigTime = 0;
  // Header names that template runs have set.
  std::set<std::u16string> ModifiedHeaders;
  // Content ids of the pictures the body editor shows.
  std::set<std::u16string> EditorContentIDs;
  // Values kept by the template processor across expansions in this window.
  TDataContainer CookieStoreW;
  // Quick templates offered in this editor, sorted by upper-cased handle (not owned).
  std::vector<std::pair<std::u16string, TQTemplate *>> QTemplates;
  // The cursor place the last expansion asked for: 0 none, 1 the body, else the field.
  int CursorPlace = 0;
  std::u16string CursorField;
};

// The default body-editor kind kept in the editor's preferences (0 to 3).
int PreferencesEditorKind();
void SetPreferencesEditorKind(int Kind);

// What the filling needs of the parts of the program it cannot reach itself;
// the defaults leave the editor on its own values.
struct TMsgEditorFillHooks {
  // Makes the body editor of a kind (1 to 3); nullptr lets the window fall
  // back to the plain-text editor (kind 0).
  std::function<std::unique_ptr<TEditCtl>(int Kind, TEditCtlHost *Host, QWidget *Parent)> CreateBodyEditor =
      [](int, TEditCtlHost *, QWidget *) { return std::unique_ptr<TEditCtl>(); };
  // The default body-editor kind of the preferences and its setter.
  std::function<int()> DefaultEditorKind = PreferencesEditorKind;
  std::function<void(int Kind)> SetDefaultEditorKind = SetPreferencesEditorKind;
  // The address book's template for the recipients: composer/editor_address_book.h.
  // The "Select Quick Template" dialog over the list with the word as its
  // filter; nullptr on Cancel.
  std::function<TQTemplate *(QWidget *Owner, const std::vector<TQTemplate *> &List, const std::u16string &Filter)>
      SelectQuickTemplate;
  // The global option to show the original text of a reply.
  std::function<bool()> ShowOriginalText = [] { return true; };
  // The seed of the cookie choice (tests pass a fixed one).
  std::function<std::uint32_t()> CookieSeed;
  // The message viewer's state for a reply in HTML: its current view kind (1
  // the HTML view) and the identifier of the part it shows; false without a viewer.
  std::function<bool(int &ViewKind, std::u16string &PartID)> ViewerState;
  // The add-file dialog "Add a File (encoding)" at Folder, several files;
  // false on Cancel. None: the standard file dialog.
  std::function<bool(QWidget *Owner, const std::u16string &Title, const std::u16string &Folder,
                     std::vector<std::u16string> &Files)>
      ChooseFiles;
  // The picture viewer for a picture attachment; false opens it with its
  // associated program. None: the viewer of composer/editor_viewers.h.
  // Pictures go to their associated program anyway when the setting
  // "External Image Viewer" is on.
  std::function<bool(QWidget *Owner, TAttach &Picture)> ViewPicture;
  // The save dialog for an attachment at Folder with the proposed safe name;
  // false (or an empty Path) on Cancel. None: the standard file dialog.
  std::function<bool(QWidget *Owner, const std::u16string &Folder, const std::u16string &Proposed,
                     std::u16string &Path)>
      ChooseSavePath;
  // The "Postponed Sending" dialog over the delay text; false on Cancel.
  // None: no dialog, as Cancel.
  std::function<bool(QWidget *Owner, std::u16string &Delay)> AskSendDelay;
  // The account's properties at the postponed-sending page.
  std::function<void(TUser *Account)> EditAccountDelays;
  // The account's folders are loaded (its Inbox becomes known); none: the model's loader.
  std::function<void(TUser &Account)> LoadAccountFolders;
};
TMsgEditorFillHooks &MsgEditorFillHooks();

// Runs a flag action of the editor (kFlagSetParked, kFlagClearBeingReplied,
// kFlagSetBeingReplied) on the message at Index of F; the store hooks'
// FlagMessage.
void RunEditorFlagAction(TMailFolder *F, std::int32_t Index, int Value);
// Marks the editor's automatically saved copy at Index of F deleted in place
// (the store hooks' DeleteStoredCopy); nothing when that index no longer
// holds the message of BaseUID, so that no other message is ever deleted.
void DeleteEditorStoredCopy(TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID);
