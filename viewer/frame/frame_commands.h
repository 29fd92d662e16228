#pragma once
// The commands of the message view frame: the frame's copy of the command
// collection "ViewFrame" with the frame as its client. A triggered or
// changed command runs here (by its name), or goes on to the header block,
// the attachments, the security state or the remote-image button. Also the
// states the view popup shows before it opens, the link the commands take,
// the character-set override, quick-reply availability and the frame's
// template context.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/model_services.h"
#include "templates/account_template.h"
#include "uidef/model/collections.h"
#include "uidef/model/properties.h"

class TMsgViewFrame;
class TMailFolder;
class TMsgContent;
class TVFRemoteImages;
class TVFSecurity;

// The kinds of text a QR code can be made of, as the QR items test them.
enum TVFQRKind { qrPhone = qtkPhone, qrFreeText = qtkFreeText, qrURL = qtkURL, qrEmail = qtkEmail };
bool QRTextFits(TVFQRKind Kind, const std::u16string &Text);

// The character set of 8-bit text found from its bytes: "utf-8" for valid
// UTF-8 with non-ASCII bytes, else for Cyrillic text the one of "koi8-r",
// "windows-1251" and "iso-8859-5" under which most letters are lower case
// (as in running text); empty when the bytes tell nothing.
std::string DetectCharsetOfBytes(const std::string &Bytes);

// Quick-reply availability: RSS items have none; window kinds 1 and 2 follow
// their own flag; kind 0 with a folder follows the folder's setting (1 shown,
// 2 hidden, 0 the kind's flag); everything else has none.
struct TVFQReplyInputs {
  bool IsRssItem = false;
  int WindowKind = 0;
  bool HasFolder = false;
  int FolderSetting = 0;
  bool KindFlag[3] = {true, true, false};
};
bool QReplyAvailable(const TVFQReplyInputs &In);
// The quick-reply pane exists above this height and is freed below it.
inline constexpr int kQReplyMinHeight = 80;
// The program's quick-reply settings of window kinds 0 to 2: shown or not,
// and the pane's last height (nullptr for other kinds).
bool *QReplyKindFlag(int WindowKind);
std::int32_t *QReplyKindHeight(int WindowKind);
// A new height of the quick-reply host: forced to 0 while quick reply is
// not available (nothing else then); above 80 pixels the pane is made (or
// shown), below it is freed; a positive height is remembered for the kind.
enum TVFQReplyPaneStep { qrpKeep, qrpMake, qrpFree };
struct TVFQReplyResize {
  int Height = 0;
  TVFQReplyPaneStep Pane = qrpKeep;
};
TVFQReplyResize QReplyResized(bool Available, int Height, int WindowKind);

// The items of the frame's dynamic lists: "ViewerProfile" ("<Generic
// Profile>" with 0, then each stored viewer profile with its identifier) and
// "ViewFrameAttachments" (each attachment row's caption with its index).
struct TVFListItem {
  std::u16string Caption;
  std::intptr_t Value = 0;
};
std::vector<TVFListItem> ViewerProfileItems();

// The template context of the frame's commands: the account template over
// the shown message, falling back to the frame's data container for macros
// the account template leaves empty.
class TViewFrameTemplate : public TAccountTemplate {
public:
  TViewFrameTemplate(TMsgContent *AContent, TDataContainer *AData);
  std::u16string ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID, TMacroParams &Params) override;

private:
  TDataContainer *fData;
};

// What lay under the header grid's cursor when its popup opened: the
// address, its link and the in-place editor's selection.
struct TVFHeaderCursor {
  std::u16string Address, URL, Selected;
};

class TVFCommands {
public:
  explicit TVFCommands(TMsgViewFrame &AFrame);
  ~TVFCommands();
  TVFCommands(const TVFCommands &) = delete;
  TVFCommands &operator=(const TVFCommands &) = delete;

  // The frame's copy of "ViewFrame" with this object as its client; nothing
  // when it exists or there is no property manager.
  void InitializePropertyCollection();
  TPropertyCollection *PropCol() const { return fPropCol.get(); }
  // Runs the command of Property; failures go to the frame's error box.
  void PropertyValueChanged(TProperty &Property);
  // The same by name and value text (the value words by their names).
  void RunCommand(const std::u16string &Cmd, std::intptr_t Value, bool BValue);

  // The link the commands act on.
  std::u16string CurrentURLW();
  void OpenURL();
  void CopyURL();
  // Sets the view popup's items before it opens.
  void BeforeViewPopup();
  // The selection changed (timer 23 ran out): the text commands follow it.
  void SelectionChanged();
  // The header popup opens over Cursor: its commands act on it.
  void SetHeaderCursor(const TVFHeaderCursor &Cursor) { fHeaderCursor = Cursor; }
  const TVFHeaderCursor &HeaderCursor() const { return fHeaderCursor; }
  // The header popup of the layout opens over Cursor: its copy, link and
  // address items follow what lies there.
  void BeforeHeaderPopup(const TVFHeaderCursor &Cursor);
  // The remote-image popup of the layout opens: its items follow the
  // download manager and the main rule.
  void BeforeImagesPopup();
  // The menus' items show the attachments' and the header block's settings
  // (visibility of the attachment commands, the chosen modes and options);
  // run whenever those change.
  void SyncMenus();
  // "HeaderItems": the header block shows the ticked headers, those it
  // showed before in their order and the newly ticked ones after them.
  void ShowTickedHeaders(TProperty &Property);

  // The character-set override.
  void SetXLatEx(std::uint32_t XLatIndex, bool StoreInBase);
  // Tells the owner of a chosen character set (OnXlatChange) and marks the
  // message's base flags.
  void OnXLat(std::uint32_t XLatIndex);
  std::function<void(std::uint32_t XLatIndex)> OnXlatChange;

  // "More character sets": the chooser over the active part; OK keeps the
  // choice and tells the owner, any other answer puts the part's previous
  // translation back.
  void BrowseCSets();

  // Writes the selected text as UTF-8 into a file the user picks.
  void SaveSelectionToFile();

  // Quick-reply availability for the shown message: the host shows at the
  // kind's remembered height or hides (ShowQReplyPane).
  bool CheckQReply();
  bool QReplyAvailableNow() const { return fQReplyAvailable; }
  std::function<void(bool Show, int Height)> ShowQReplyPane = [](bool, int) {};
  // The user switched quick reply on or off: kept for the window kind, or in
  // the folder when it has a setting of its own, then shown anew.
  void SetShowQReply(bool V);
  // The per-window flags and the folder's quick-reply setting.
  std::function<TVFQReplyInputs()> QReplyInputs;

  // The template context: Parse runs the frame's template over Text.
  std::u16string ParseTemplate(const std::u16string &Text);
  void InvalidateTemplate() { fTemplate.reset(); }
  TDataContainer &TemplateData() { return fTemplateData; }

  // What the commands reach beyond the frame; tests put fakes in.
  TVFSecurity *Security = nullptr;
  TVFRemoteImages *Images = nullptr;
  std::function<void(const std::u16string &Text)> SetClipboardText;
  // The program's QR code window unless a frame puts its own in.
  std::function<void(TVFQRKind Kind, const std::u16string &Text)> ShowQR = [](TVFQRKind Kind,
                                                                              const std::u16string &Text) {
    ModelOrganizerServices().ShowQrForText(static_cast<TQrTextKind>(Kind), Text);
  };
  std::function<void(bool UsePlain)> SwitchViewer = [](bool) {};
  // The character-set chooser: shows the offered character sets with
  // Current selected, lets the frame preview each one the user picks through
  // Preview, and answers true for OK.
  std::function<bool(std::uint32_t Current, const std::function<void(std::uint32_t)> &Preview)> ChooseCharset;
  // The sender picture's options changed: the pictures are fetched anew.
  std::function<void()> UpdateRogue = [] {};
  // The owner's numeric menu commands (11 reply, 12 new message, ...).
  std::function<void(int Cmd)> OnMenuCommand;

private:
  class TClient;
  void AssignBool(const char16_t *Name, bool V);
  void Enable(const char16_t *Name, bool V);
  void Show(const char16_t *Name, bool V);
  void MenuCommand(int Cmd);
  void HeaderAddressAction(std::intptr_t Value);

  TMsgViewFrame &fFrame;
  std::shared_ptr<TPropertyCollection> fPropCol;
  std::shared_ptr<TClient> fClient;
  std::u16string fForceCurrentURLW;
  TVFHeaderCursor fHeaderCursor;
  std::unique_ptr<TViewFrameTemplate> fTemplate;
  TDataContainer fTemplateData;
  int fCanSetProp = 0;
  bool fQReplyAvailable = false;
};
