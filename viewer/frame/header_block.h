#pragma once
// The header block of the message view frame: which header fields are
// shown and in which order, one row per value of the shown message, the
// settings kept per viewer context, the block's height and visibility, the
// new message opened by a click on an address, and what the header popup
// offers for the text under the cursor.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "composer/editor_calls.h"
#include "foundation/date_time.h"
#include "platform/object.h"
#include "viewer/frame/attachments_pane.h"

class TMsgContent;
class TMailFolder;
class TRFCHeader;
class TUser;
class TXTHeaderViewerItems;

// One row of the header grid.
struct THeaderRow {
  std::u16string Name;   // display name
  std::u16string Text;   // the value
  int Index = 0;         // the kind
  bool HideInScroll = false;
  bool IsAddrList = false;
  std::u16string RfcID;  // the header name
  std::uint32_t NameHash = 0;
  bool IsTagList = false;
};

// The settings of one viewer context.
struct THdrSettings {
  bool HeaderVisible = true;
  TVFAttachPaneMode AttachMode = vfamAsPane;
  TVFAttachAlign AttachAlign = vfaLeft;
  bool AttachSmallImages = false;
  bool ShowSize = false;
  int AttachWidth = 125;
  TVFAttachCommand DefaultAttachCommand = vfacSave;
  std::vector<std::u16string> DisplayedHeaders;
};

// The headers shown when a context has none saved.
const std::vector<std::u16string> &DefaultDisplayedHeaders();
// The settings of the viewer context (window kind: 0 main window, 1 list
// viewer, 2 finder, 3 in-place); and writing them back.
THdrSettings LoadHdrData(int ViewerTag);
void SaveHdrData(int ViewerTag, const THdrSettings &S);

// What the popup of the header grid shows.
struct THeaderPopupState {
  bool TextCopyEnabled = false;
  bool URLOpenVisible = false;
  bool AddressActionVisible = false;
};

class THeaderBlock {
public:
  // The upper-cased names of the shown headers in display order.
  std::vector<std::u16string> DisplayedHeaders();
  // Replaces the names (upper-cased); they are bound to the stored
  // definitions when the rows or the order are first needed.
  void SetDisplayedHeaders(const std::vector<std::u16string> &Names);
  // Orders the names as the stored header definitions are ordered, names
  // without a definition last.
  void RethinkHeaders();

  // The rows for C: one per value of each shown header that has a definition.
  // Now stands in for an unset arrival time.
  std::vector<THeaderRow> FillHeader(TMsgContent *C, TDateTime Now);
  // The same into the grid's items.
  void FillItems(TMsgContent *C, TDateTime Now, TXTHeaderViewerItems &Items);

  // The block's height for the grid's fitted height: raised to the sender
  // picture's (when fitted to it) and to 30 pixels while the attachment
  // button shows, plus 4.
  static int WantedHeight(int GridHeight, int PictureHeight, bool FitToPicture, bool AttachButtonVisible);
  // Whether the block shows at all, and the strip's height when the header
  // itself is off (40 pixels).
  static bool BlockVisible(bool HasMessage, bool HeaderOn, bool AttachButton, bool SecurityItems);
  static constexpr int kStripHeight = 40;

  // A click on an address header: the request for a new message to the
  // header's values (the clicked text when the message has none).
  static TMsgEditorCall *AddressClickRequest(TMsgContent *C, const std::u16string &HeaderName,
                                             const std::u16string &ClickedText, TMailFolder *Folder, TUser *User);
  // Posts it to the main window (message 3166); without a main window it is dropped.
  static void PostAddressClick(TMsgContent *C, const std::u16string &HeaderName, const std::u16string &ClickedText,
                               TMailFolder *Folder, TUser *User);

  // The address under the header cursor: the editor's selection when it is
  // set and not the whole field (or without a message), else the row's
  // header values joined (address rows) or the field's text.
  static std::u16string AddressUnderCursor(TMsgContent *C, bool GridVisible, bool EditorOpen,
                                           const std::u16string &Selected, const THeaderRow *Row);
  // The first link of Text as a URL ("MAILTO:" for a mail address); empty when none.
  static std::u16string URLOfText(const std::u16string &Text);
  static THeaderPopupState PopupState(bool EditorHasSelection, const std::u16string &URL);

  // "Reply to this address": a new message to Address answering the shown
  // message (its subject with the reply prefix), for the frame's folder and
  // account; posted to the main window like an address click.
  static TMsgEditorCall *AddressReplyRequest(TMsgContent *C, const std::u16string &Address, TMailFolder *Folder,
                                             TUser *User);
  static void PostAddressReply(TMsgContent *C, const std::u16string &Address, TMailFolder *Folder, TUser *User);
  // "View messaging history": the entry of the address list Address whose
  // address is URL's (without "MAILTO:", compared without case), as name
  // with address; Address itself when no entry matches.
  static std::u16string HistoryAddress(const std::u16string &Address, const std::u16string &URL);

private:
  std::vector<std::pair<std::u16string, TRFCHeader *>> fHeaders;
  bool fBound = false;
};
