/*
 * Runs the menu commands of the message view frame and keeps the menus in step with the frame's
 * state. A property changed by the user goes through TClient and PropertyValueChanged to
 * RunCommand, which picks the action by name and hands the work to the header block, attachment
 * pane, find bar, viewer or image button. In the other direction SyncMenus and the popup methods
 * write the frame's state into the property collection, with fCanSetProp raised during value
 * assignments so that they are not taken for user commands. The rules for guessing a character
 * set, for QR texts and for the quick reply are free functions that the commands call.
 */
#include "viewer/frame/frame_commands.h"

#include <algorithm>
#include <fstream>

#include "foundation/exceptions.h"
#include "foundation/links.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/model_services.h"
#include "msgformat/charset_registry.h"
#include "msgformat/rfc_message.h"
#include "foundation/clipboard.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "uidef/model/global_item_providers.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"
#include "uidef/model/property_manager.h"
#include "viewer/frame/frame_security.h"
#include "viewer/frame/msg_view_frame.h"
#include "viewer/frame/remote_image_button.h"
#include "viewer/frame/sender_picture.h"
#include "viewer/parts/picture_viewers.h"
#include "viewer/parts/viewer_classes.h"
#include "config/config_db.h"
#include "config/editor_sections.h"
#include "config/config_db_items.h"
#include "uidef/model/gui_tags.h"

namespace {

// The header definitions of the configuration by their place, the values of "ViewMsgHeaders".
int ConfigHeaderCount() {
  // Without a configuration the count is 0, so loops over the headers do nothing.
  TConfigDB *DB = GetConfigDB();
  return DB ? DB->RFCHeaderCount() : 0;
}
std::u16string ConfigHeaderName(std::intptr_t Index) {
  TConfigDB *DB = GetConfigDB();
  // An index outside the configuration gives an empty name, which the callers skip.
  TRFCHeader *R = DB && Index >= 0 && Index < DB->RFCHeaderCount() ? DB->GetHeader(static_cast<int>(Index)) : nullptr;
  return R ? Utf8ToUtf16(R->Name()) : std::u16string();
}

}  // namespace

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

// A command's value as the handlers of the header block and the
// attachments read it: one of their value words by its name, any other
// number in decimal.
std::u16string ValueText(std::intptr_t V) {
  static const char16_t *const kWords[] = {u"open", u"save", u"print", u"delete", u"AttachSendTo", u"pane",
                                           u"button", u"hide", u"SaveAs", u"view", u"width", u"full"};
  // Both sides are compared as 32 bits, so an identifier still matches if it was sign-extended on
  // its way through a wider intptr_t. A value such as 7 that matches no word comes out as "7".
  for (const char16_t *W : kWords)
    if (static_cast<std::uint32_t>(V) == UIIdentOf(W)) return W;
  return Utf8ToUtf16(std::to_string(V));
}

// The main window's requests (message 3071).
constexpr std::uint32_t kReqPreferences = 24, kReqViewerPrefs = 39, kReqHistory = 45;
// Bit of the message's base flags: the user chose the character set.
constexpr std::uint32_t kUserCharsetFlag = 0x2000000;
constexpr std::int32_t kMsgRssItem = 118;
// The folder's quick-reply setting: 0 none, 1 shown, 2 hidden.
constexpr std::int32_t kFolderShowQReply = 623;

bool IsDigitsPhone(const std::u16string &T) {
  int Digits = 0;
  for (char16_t c : T) {
    if (c >= u'0' && c <= u'9') ++Digits;
    else if (c != u'+' && c != u' ' && c != u'-' && c != u'(' && c != u')' && c != u'/' && c != u'.') return false;
  }
  // Separators do not count: "12-3" has three digits and passes, "12" is too short, and "123a" was
  // already refused at the letter.
  return Digits >= 3;
}

}  // namespace

// Guesses a character set from raw bytes. Pure ASCII gives an empty name, high bytes that all form
// UTF-8 sequences give "utf-8", and the rest is decided by which Cyrillic table has the most bytes
// in its lower-case range. An empty result means that callers should leave the character set as it
// is.
std::string DetectCharsetOfBytes(const std::string &Bytes) {
  bool High = false, Utf8 = true;
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Bytes[i]);
    if (c < 0x80) continue;
    High = true;
    // The lead byte tells how many continuation bytes follow: C3 gives 1, E2 gives 2, F0 gives 3.
    // A continuation byte without a lead, such as 80, gives -1.
    const int Follow = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (Follow < 0) {
      Utf8 = false;
      break;
    }
    // A sequence cut off by the end of the data counts as not UTF-8.
    for (int k = 1; k <= Follow; ++k)
      if (i + k >= Bytes.size() || (static_cast<unsigned char>(Bytes[i + k]) & 0xC0) != 0x80) Utf8 = false;
    if (!Utf8) break;
    // Skips the continuation bytes, and the loop's own step passes the lead: after E2 82 AC at 0
    // the next byte looked at is 3.
    i += static_cast<std::size_t>(Follow);
  }
  if (!High) return {};
  if (Utf8) return "utf-8";
  // Lower-case letters lie at C0..DF in KOI8-R, E0..FF in windows-1251 and D0..EF in ISO-8859-5.
  long Koi = 0, Win = 0, Iso = 0, Letters = 0;
  for (unsigned char c : Bytes) {
    // The ranges overlap, so one byte can count for two tables. CF D2 C9 gives Koi 3, Win 0, Iso 1
    // and is taken as KOI8-R; D0 D5 E2 gives Koi 2, Win 1, Iso 3 and is taken as ISO-8859-5.
    if (c < 0xC0) continue;
    ++Letters;
    if (c >= 0xC0 && c <= 0xDF) ++Koi;
    if (c >= 0xE0) ++Win;
    if (c >= 0xD0 && c <= 0xEF) ++Iso;
  }
  // Fewer than three such bytes are too little to go by.
  if (Letters < 3) return {};
  // Ties go to the earlier test: EF E0 E8 gives Win 3 and Iso 3 and is taken as windows-1251.
  if (Koi >= Win && Koi >= Iso) return "koi8-r";
  if (Win >= Iso) return "windows-1251";
  return "iso-8859-5";
}

// Tells whether a selected text suits a kind of QR code, ignoring blanks at its ends. Empty text
// fits no kind, which SelectionChanged relies on to disable the commands when nothing is selected.
bool QRTextFits(TVFQRKind Kind, const std::u16string &Text) {
  const std::u16string T = TrimW(Text);
  switch (Kind) {
    case qrFreeText: return !T.empty();
    case qrPhone: return !T.empty() && IsDigitsPhone(T);
    case qrEmail: return T.find(u'@') != std::u16string::npos && IsWholeEmailAddress(T);
    case qrURL: {
      const std::u16string U = UpperCaseW(T);
      return T.find(u' ') == std::u16string::npos &&
             (U.rfind(u"HTTP://", 0) == 0 || U.rfind(u"HTTPS://", 0) == 0 || U.rfind(u"FTP://", 0) == 0 ||
              U.rfind(u"WWW.", 0) == 0);
    }
  }
  return false;
}

// Returns a pointer into the shared settings, so that a caller can both read and change the flag
// of a window kind. Kinds outside 0 to 2 give null, which must be checked unless the kind is known
// to be in range.
bool *QReplyKindFlag(int WindowKind) {
  TDownloadImgSettings &S = DownloadImgSettings();
  switch (WindowKind) {
    case 0: return &S.ShowQuickReply;
    case 1: return &S.ShowQuickReplyMsgView;
    case 2: return &S.ShowQuickReplyFinder;
    default: return nullptr;
  }
}

// The last pane height is kept per window kind, with the same null result for other kinds.
std::int32_t *QReplyKindHeight(int WindowKind) {
  TDownloadImgSettings &S = DownloadImgSettings();
  switch (WindowKind) {
    case 0: return &S.QuickReplyLastHeight;
    case 1: return &S.QuickReplyLastHeightMsgView;
    case 2: return &S.QuickReplyLastHeightFinder;
    default: return nullptr;
  }
}

// Decides what a new height means for the quick-reply pane. Above the minimum the pane is made,
// below it the pane is freed, and exactly at the minimum R.Pane keeps its default. When the quick
// reply is not available nothing is stored.
TVFQReplyResize QReplyResized(bool Available, int Height, int WindowKind) {
  TVFQReplyResize R;
  if (!Available) return R;
  R.Height = Height;
  if (Height > kQReplyMinHeight) R.Pane = qrpMake;
  else if (Height < kQReplyMinHeight) R.Pane = qrpFree;
  // A height of 0 is not stored, so a collapsed pane gets its former height back when CheckQReply
  // shows it again.
  if (Height > 0)
    if (std::int32_t *H = QReplyKindHeight(WindowKind)) *H = Height;
  return R;
}

// RSS items have no quick reply. Window kinds 1 and 2 go by their own flag; kind 0 needs a folder,
// whose setting 1 or 2 beats the flag. With kind 0, setting 2 and a true flag the result is false;
// with setting 0 the flag decides.
bool QReplyAvailable(const TVFQReplyInputs &In) {
  if (In.IsRssItem) return false;
  if (In.WindowKind == 1 || In.WindowKind == 2) return In.KindFlag[In.WindowKind];
  if (In.WindowKind == 0 && In.HasFolder) {
    if (In.FolderSetting == 1) return true;
    if (In.FolderSetting == 2) return false;
    return In.KindFlag[0];
  }
  return false;
}

// The data container is kept by pointer and read at each parse, so it must outlive the template.
TViewFrameTemplate::TViewFrameTemplate(TMsgContent *AContent, TDataContainer *AData) : fData(AData) {
  if (AContent) AssignMsg(AContent, false);
}

std::u16string TViewFrameTemplate::ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID,
                                                TMacroParams &Params) {
  std::u16string R = TAccountTemplate::ProcessMacro(AMacro, MacroID, Params);
  // The container is asked only when the account's macros give nothing, so it can add values but
  // not replace them.
  if (R.empty() && fData) R = fData->GetWStr(static_cast<std::int32_t>(MacroID));
  return R;
}

std::vector<TVFListItem> ViewerProfileItems() {
  // The generic entry is there even without a configuration; the others carry the profile's
  // StoredID, not its place in the list.
  std::vector<TVFListItem> R{{u"<Generic Profile>", 0}};
  if (TConfigDB *DB = GetConfigDB())
    for (int i = 0; i < DB->ViewProfileCount(); ++i)
      if (TMsgViewerProfile *P = DB->GetViewProfile(i))
        R.push_back({P->NameW(), static_cast<std::intptr_t>(P->StoredID)});
  return R;
}

namespace {

// A dynamic list of captions with values, filled anew at every reset.
class TVFListProvider : public IDynamicItemProvider {
public:
  // The fill function is kept and called at each reset, so whatever it captures must still be
  // alive then.
  explicit TVFListProvider(std::function<std::vector<TVFListItem>()> AFill) : fFill(std::move(AFill)) {}
  bool Reset(std::uint32_t) override {
    fItems = fFill();
    // The tags are rebuilt together with the items, because In checks an index against fItems and
    // GetGuiTag then uses it on fTags.
    fTags.clear();
    for (const TVFListItem &I : fItems) {
      auto T = std::make_shared<TGuiTag>();
      T->SetAsString(kCaptionIndex, I.Caption);
      fTags.push_back(std::move(T));
    }
    // An empty list is reported as false.
    return !fItems.empty();
  }
  int GetCount(std::uint32_t) override { return static_cast<int>(fItems.size()); }
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t, int Index) override {
    return In(Index) ? fTags[static_cast<std::size_t>(Index)] : nullptr;
  }
  std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  std::intptr_t GetValue(std::uint32_t, int Index) override {
    return In(Index) ? fItems[static_cast<std::size_t>(Index)].Value : 0;
  }
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &) override {}

private:
  bool In(int Index) const { return Index >= 0 && Index < static_cast<int>(fItems.size()); }
  std::function<std::vector<TVFListItem>()> fFill;
  std::vector<TVFListItem> fItems;
  std::vector<std::shared_ptr<TGuiTag>> fTags;
};

}  // namespace

// Receives the collection's notifications on behalf of the commands. It is a separate shared
// object because the collection may still hold it when the commands are gone; a null Owner makes
// late notifications do nothing.
class TVFCommands::TClient : public IPropertyClient {
public:
  explicit TClient(TVFCommands &AOwner) : Owner(&AOwner) {}
  void PropertyValueChanged(TProperty &Property, std::uint32_t) override {
    if (!Owner) return;
    // A command's failure is shown over the owner; it never leaves the menu's handler.
    try {
      // EAbort ends a command silently, an Exception is shown to the user, and another
      // std::exception is only logged.
      Owner->PropertyValueChanged(Property);
    } catch (const EAbort &) {
    } catch (const Exception &e) {
      Owner->fFrame.ReportError(e.Message());
    } catch (const std::exception &e) {
      WriteExLog(u"ViewFrame", u"1", &e);
    }
  }
  TVFCommands *Owner;
};

TVFCommands::TVFCommands(TMsgViewFrame &AFrame) : fFrame(AFrame) {
  SetClipboardText = [](const std::u16string &T) {
    const std::string U = Utf16ToUtf8(T);
    Clipboard().SetFormats({{kClipboardText, U}});
  };
  // The callback captures this, so the destructor has to clear it. Until the property collection
  // exists, SyncMenus returns at once.
  fFrame.AttachPane().OnMenusChanged = [this] { SyncMenus(); };
}

namespace {
// The program-wide lists of the frame's menus: the configured headers and the character sets.
std::vector<std::uint32_t> GlobalListIds() { return {Id(u"ViewMsgHeaders"), Id(u"GetCharsets")}; }
}  // namespace

TVFCommands::~TVFCommands() {
  fFrame.AttachPane().OnMenusChanged = nullptr;
  UnregisterProviders(fPropCol.get(), GlobalListIds());
  // Cut off before the client is unregistered, so a notification in between finds no owner.
  if (fClient) fClient->Owner = nullptr;
  if (fPropCol && fClient) fPropCol->UnregisterPropertyClient(fClient);
}

// Takes effect once: later calls return at the first line. If the property manager or the
// collection is missing nothing is registered, and the call can be repeated.
void TVFCommands::InitializePropertyCollection() {
  if (fPropCol) return;
  TPropertyManager *M = PropertyManager();
  if (!M) return;
  fPropCol = M->DuplicatePropertyCollection(Id(u"ViewFrame"));
  if (!fPropCol) return;
  fClient = std::make_shared<TClient>(*this);
  fPropCol->RegisterPropertyClient(fClient);
  fPropCol->RegisterDynamicItemProvider(Id(u"ViewerProfile"), std::make_shared<TVFListProvider>(ViewerProfileItems));
  fPropCol->RegisterDynamicItemProvider(Id(u"ViewFrameAttachments"), std::make_shared<TVFListProvider>([this] {
    std::vector<TVFListItem> R;
    const std::vector<TAttach *> &L = fFrame.Attachments();
    // The value is the attachment's place in the frame's list at the time of the reset.
    for (std::size_t i = 0; i < L.size(); ++i) R.push_back({L[i]->GetDisplayNameW(), static_cast<std::intptr_t>(i)});
    return R;
  }));
  // The configuration's headers and the character sets, from the program-wide lists.
  RegisterProviders(fPropCol.get(), GlobalListIds());
  // Reloading a message's pictures is offered by no viewer of the frame.
  Enable(u"MessageReloadHTMLImages", false);
  // Catches up on the state that earlier SyncMenus calls skipped while there was no collection.
  SyncMenus();
}

void TVFCommands::AssignBool(const char16_t *Name, bool V) { PropColAssignBool(fPropCol.get(), Id(Name), V, fClient); }
void TVFCommands::Enable(const char16_t *Name, bool V) { PropColEnableProps(fPropCol.get(), {Id(Name)}, V); }
void TVFCommands::Show(const char16_t *Name, bool V) { PropColShowProps(fPropCol.get(), {Id(Name)}, V); }

// Entry point for a changed property. Despite its name, a nonzero fCanSetProp blocks the command:
// it counts the places that are just assigning values themselves. "HeaderItems" is handled apart
// because it holds a set of ticks and not one value.
void TVFCommands::PropertyValueChanged(TProperty &Property) {
  if (fCanSetProp) return;
  if (Property.Id() == Id(u"HeaderItems")) return ShowTickedHeaders(Property);
  RunCommand(GetCRC32Name(Property.Id()), Property.GetAsInteger(), Property.GetAsBoolean());
}

// A handler set by the owner takes over all codes. Without one only 9 has an effect, a page down,
// while 11 and 12 do nothing.
void TVFCommands::MenuCommand(int Cmd) {
  if (OnMenuCommand) return OnMenuCommand(Cmd);
  if (Cmd == 9) fFrame.ScrollContent(vfscPgDown);
}

// Value and BValue are two readings of the same property: commands with a choice use Value,
// switches use BValue. The order of the tests matters, as the header commands and then the
// attachment pane return before the rest is tried. A name that matches nothing is ignored.
void TVFCommands::RunCommand(const std::u16string &Cmd, std::intptr_t Value, bool BValue) {
  const std::u16string V = ValueText(Value);
  // A value word of this frame's own commands, known by its identifier.
  auto Word = [&](const char16_t *N) { return static_cast<std::uint32_t>(Value) == Id(N); };
  auto Is = [&](const char16_t *N) { return UpperCaseW(Cmd) == UpperCaseW(N); };
  TMsgPartViewer *Viewer = fFrame.CurrentViewer();
  auto Post = [](std::uint32_t Code, std::intptr_t Param, const std::u16string &Text) {
    MsgListWindowHooks().PostMainWindowRequest(Code, Param, Text);
  };

  // The header block's and the attachments' commands.
  if (Is(u"ShowHeaders") || Is(u"ShowCurrentPartSize")) {
    fFrame.HandleHeaderCommand(Cmd, BValue ? u"1" : u"0");
    return;
  }
  if (Is(u"EditHeaders") || Is(u"EditHeaderLayout")) {
    fFrame.HandleHeaderCommand(Cmd, u"");
    return;
  }
  if (Is(u"HeaderTextCopy")) {
    if (!fHeaderCursor.Selected.empty() && SetClipboardText) SetClipboardText(fHeaderCursor.Selected);
    return;
  }
  if (Is(u"HeaderURLOpen")) {
    // The forced address makes CurrentURLW return the link under the header cursor instead of the
    // viewer's; OpenURL clears it after use.
    fForceCurrentURLW = fHeaderCursor.URL;
    OpenURL();
    return;
  }
  if (Is(u"HeaderAddressAction")) {
    HeaderAddressAction(Value);
    return;
  }
  // The pane gets the value as a word and takes the commands it knows, so its names come before
  // those below.
  if (fFrame.AttachPane().HandleCommand(Cmd, V)) return;

  if (Is(u"ViewerProfile")) {
    // Both viewer slots are told, not just the current one.
    for (int i = 0; i < 2; ++i)
      if (TMsgPartViewer *W = fFrame.Viewer(i)) W->ViewProfileChanged(static_cast<int>(Value));
  } else if (Is(u"EditViewerProfiles")) {
    Post(kReqPreferences, 22, u"");
  } else if (Is(u"ViewerPrefs")) {
    // A negative page means that the viewer has no preferences to show.
    if (Viewer && Viewer->PreferencePage() >= 0) Post(kReqViewerPrefs, Viewer->PreferencePage(), u"");
  } else if (Is(u"ViewUsePlainView")) {
    SwitchViewer(BValue);
  } else if (Is(u"ShowRFC822Info")) {
    fFrame.SetShowKludges(BValue);
  } else if (Is(u"ShowSmileys")) {
    fFrame.SetShowSmileys(BValue);
  } else if (Is(u"SetMessageCharset")) {
    SetXLatEx(static_cast<std::uint32_t>(Value), true);
  } else if (Is(u"CharsetAction")) {
    TAttach *A = fFrame.GetActivePart();
    if (Word(u"autodetect") && A) {
      std::unique_ptr<TMemoryStream> M = A->GetMemStream();
      // An empty or missing stream and an undecided guess both leave the character set unchanged.
      const std::string Found = M && M->GetSize() > 0 ? DetectCharsetOfBytes(M->DataString()) : std::string();
      if (!Found.empty()) SetXLatEx(XlatTables().IndexByName(Found), true);
    }
    if (Word(u"setdefault") && A && fFrame.Folder())
      fFrame.Folder()->SetDword(fldv::DefaultViewXLT, XlatTables().IndexOfTable(A->XTable()));
  } else if (Is(u"MoreCharsets")) {
    BrowseCSets();
  } else if (Is(u"MessageFind")) {
    fFrame.FindBar().MessageFind();
  } else if (Is(u"MessageFindNext")) {
    fFrame.FindBar().MessageFindNext();
  } else if (Is(u"MessageFindPrev")) {
    fFrame.FindBar().MessageFindPrev();
  } else if (Is(u"ViewSizeHi") || Is(u"ViewSizeLow")) {
    if (Viewer) Viewer->Zoom(Is(u"ViewSizeHi"));
  } else if (Is(u"MessageTextAction")) {
    if (Word(u"movedown")) MenuCommand(9);
    else if (Word(u"selectall")) fFrame.SelectAll();
  } else if (Is(u"MessageSelectedTextAction")) {
    if (Word(u"copy")) fFrame.CopyToClipboard();
    else if (Word(u"copyto")) SaveSelectionToFile();
  } else if (Is(u"MessageURLOpen")) {
    OpenURL();
  } else if (Is(u"MessageURLCopy")) {
    CopyURL();
  } else if (Is(u"MessageTextAddressAction")) {
    if (Word(u"reply")) MenuCommand(11);
    else if (Word(u"newmessage")) MenuCommand(12);
    else if (Word(u"viewhistory")) {
      std::u16string U = CurrentURLW();
      // The scheme is compared in any case and cut off, so "MailTo:bob" becomes "bob". A shorter
      // text is no problem, since substr stops at its end.
      if (UpperCaseW(U.substr(0, 7)) == u"MAILTO:") U.erase(0, 7);
      if (!U.empty()) Post(kReqHistory, 0, U);
    } else if (Word(u"addtoaddrbook")) {
      if (fFrame.CmdHandler()) fFrame.CmdHandler()->VFCmdSaveToAddrBook(CurrentURLW());
    }
  } else if (Is(u"ShowQRPhone") || Is(u"ShowQRFreeText") || Is(u"ShowQRURL") || Is(u"ShowQREmail")) {
    const TVFQRKind K = Is(u"ShowQRPhone") ? qrPhone : Is(u"ShowQRURL") ? qrURL : Is(u"ShowQREmail") ? qrEmail : qrFreeText;
    ShowQR(K, fFrame.SelectedTextW());
  } else if (Is(u"ShowQReply")) {
    SetShowQReply(BValue);
  } else if (Is(u"PictureViewerAction")) {
    auto *G = dynamic_cast<TMsgGraphicViewer *>(Viewer);
    TAttach *A = fFrame.GetActivePart();
    if (G && Word(u"copy")) G->CopyToClipboard();
    // A cancelled save is no error.
    else if (G && A && Word(u"SaveAs")) fFrame.AttachPane().Process(new std::vector<TAttach *>{A}, vfacSave, true);
  } else if (Is(u"PictureViewerFitImage")) {
    // Only these three words are remembered as the fit mode.
    if (Word(u"full") || Word(u"view") || Word(u"width")) fFrame.SetPictureViewerFitImage(V);
    if (auto *G = dynamic_cast<TMsgGraphicViewer *>(Viewer)) {
      // "full" switches scaling off and "view" switches it on; "width" leaves Scaled alone, and
      // the image is repositioned in each case.
      if (Word(u"full")) G->Scaled = false;
      else if (Word(u"view")) G->Scaled = true;
      G->RepositionImage();
    }
  } else if (Is(u"DisplaySenderImage") || Is(u"PreferPhotoFromAddrBook") || Is(u"FitHeadersToImage")) {
    // The conditional expression yields one of three members by reference, and BValue is assigned
    // to it.
    TSenderPictureOptions &O = SenderPictureOptions();
    (Is(u"DisplaySenderImage") ? O.DisplaySenderImage
                               : Is(u"PreferPhotoFromAddrBook") ? O.PreferPhotoFromAddrBook : O.FitHeadersToImage) = BValue;
    UpdateRogue();
  } else if (Images && Is(u"DownloadImagesForCurrentMsg")) {
    Images->DownloadImagesForCurrentMsg();
  } else if (Images && Is(u"DownloadAllImages")) {
    Images->DownloadAllImages();
  } else if (Images && Is(u"ClearImageList")) {
    Images->ClearImageList();
  } else if (Images && Is(u"DownloadRule")) {
    Images->SetDownloadRule(Value);
  } else if (Images && Is(u"ShowURLManager")) {
    Images->ShowURLManager();
  }
  // "ImageDownload" and the options the frame reads when it needs them do nothing here.
}

// Acts on the address noted by BeforeHeaderPopup, not on whatever is under the mouse when the
// command arrives. Without an address it does nothing.
void TVFCommands::HeaderAddressAction(std::intptr_t Value) {
  auto Word = [&](const char16_t *N) { return static_cast<std::uint32_t>(Value) == Id(N); };
  const std::u16string &Address = fHeaderCursor.Address;
  if (Address.empty()) return;
  if (Word(u"reply")) {
    THeaderBlock::PostAddressReply(fFrame.Content(), Address, fFrame.Folder(), fFrame.User());
  } else if (Word(u"newmessage")) {
    THeaderBlock::PostAddressClick(nullptr, u"", Address, fFrame.Folder(), fFrame.User());
  } else if (Word(u"viewhistory")) {
    MainWindowServices().FilterListBySender(THeaderBlock::HistoryAddress(Address, fHeaderCursor.URL));
  } else if (Word(u"addtoaddrbook")) {
    if (fFrame.CmdHandler()) fFrame.CmdHandler()->VFCmdSaveToAddrBook(Address);
  }
}

void TVFCommands::BeforeHeaderPopup(const TVFHeaderCursor &Cursor) {
  // Stored first, because the commands chosen from the menu read the selection, link and address
  // from it later.
  SetHeaderCursor(Cursor);
  SyncMenus();
  const THeaderPopupState S = THeaderBlock::PopupState(!Cursor.Selected.empty(), Cursor.URL);
  Enable(u"HeaderTextCopy", S.TextCopyEnabled);
  Show(u"HeaderURLOpen", S.URLOpenVisible);
  Show(u"HeaderAddressAction", S.AddressActionVisible);
  Show(u"AutoDLRogue", false);
  Show(u"AutoDLSmileys", false);
}

void TVFCommands::BeforeImagesPopup() {
  if (!Images) return;
  Images->Update();
  Enable(u"DownloadImagesForCurrentMsg", Images->DownloadCurrentEnabled());
  Enable(u"DownloadAllImages", Images->DownloadAllEnabled());
  // Clearing is offered under the same condition as downloading everything.
  Enable(u"ClearImageList", Images->DownloadAllEnabled());
  // Without the raised counter this assignment could come back as a "DownloadRule" command and set
  // the rule again.
  fCanSetProp++;
  PropColAssignInt(fPropCol.get(), Id(u"DownloadRule"), Images->DownloadRule(), fClient);
  fCanSetProp--;
}

// Copies the frame's present state into the menus: visibility from the attachment pane, then the
// values and ticks. It is called before popups and whenever the attachment pane reports a change.
void TVFCommands::SyncMenus() {
  if (!fPropCol) return;
  TVFAttachPane &P = fFrame.AttachPane();
  for (const char16_t *N : {u"CurAttachAction", u"SaveAllAttachments", u"SaveAllAttachmentsTo", u"DelCurAttachAction",
                            u"SaveSelectedAttachmentsTo", u"AttachedObjectsOpen", u"AttachedObjectsSave",
                            u"AttachedObjectsPrint", u"AttachedObjectsDelete"})
    Show(N, P.MenuVisible(N));
  auto Number = [&](const char16_t *N) {
    const std::u16string V = P.MenuValue(N);
    // Reads a single digit: "2" gives 2, and an empty value gives 0.
    return V.empty() ? 0 : static_cast<std::intptr_t>(V[0] - u'0');
  };
  // Stays raised until the header ticks are done, so that none of the assignments runs a command.
  fCanSetProp++;
  AssignBool(u"DisplaySenderImage", SenderPictureOptions().DisplaySenderImage);
  AssignBool(u"PreferPhotoFromAddrBook", SenderPictureOptions().PreferPhotoFromAddrBook);
  AssignBool(u"FitHeadersToImage", SenderPictureOptions().FitHeadersToImage);
  // Word values are stored as identifiers, the form that ValueText turns back into words when the
  // user picks one.
  PropColAssignInt(fPropCol.get(), Id(u"AttachViewMode"), Id(P.MenuValue(u"AttachViewMode")), fClient);
  PropColAssignInt(fPropCol.get(), Id(u"AttachPaneViewMode"), Number(u"AttachPaneViewMode"), fClient);
  PropColAssignInt(fPropCol.get(), Id(u"AttachPaneViewPlace"), Number(u"AttachPaneViewPlace"), fClient);
  PropColAssignInt(fPropCol.get(), Id(u"DefaultAttachAction"), Id(P.MenuValue(u"DefaultAttachAction")), fClient);
  PropColAssignInt(fPropCol.get(), Id(u"PictureViewerFitImage"), Id(fFrame.PictureViewerFitImage()), fClient);
  AssignBool(u"ShowHeaders", fFrame.HeaderVisible());
  AssignBool(u"ShowCurrentPartSize", fFrame.ShowSize());
  // The headers the block shows are ticked.
  if (TProperty *H = fPropCol->FindProperty(Id(u"HeaderItems"))) {
    const std::vector<std::u16string> shown = fFrame.Header().DisplayedHeaders();
    for (int i = 0, n = ConfigHeaderCount(); i < n; ++i) {
      const std::u16string name = ConfigHeaderName(i);
      const bool on = !name.empty() && std::any_of(shown.begin(), shown.end(), [&](const std::u16string &S) {
        return CompareTextW(S, name) == 0;
      });
      // Touches only the ticks that differ; a header without a name counts as not shown.
      if (H->GetSelection(i) != on) H->SetSelection(i, on);
    }
  }
  fCanSetProp--;
}

// Turns the ticks into the new list of displayed headers without disturbing the present order.
// With A, B, C shown and C, D, A ticked, A and C keep their order, B goes and D is appended, which
// gives A, C, D.
void TVFCommands::ShowTickedHeaders(TProperty &Property) {
  std::vector<std::u16string> ticked;
  for (const std::intptr_t v : Property.GetSelectionValues())
    if (std::u16string name = ConfigHeaderName(v); !name.empty()) ticked.push_back(name);
  const auto contains = [](const std::vector<std::u16string> &L, const std::u16string &Name) {
    return std::any_of(L.begin(), L.end(), [&](const std::u16string &S) { return CompareTextW(S, Name) == 0; });
  };
  std::vector<std::u16string> shown;
  for (const std::u16string &S : fFrame.Header().DisplayedHeaders())
    if (contains(ticked, S)) shown.push_back(S);
  // The check runs against the growing list, so a name ticked twice is added once.
  for (const std::u16string &T : ticked)
    if (!contains(shown, T)) shown.push_back(T);
  std::u16string lines;
  for (const std::u16string &S : shown) lines += (lines.empty() ? u"" : u"\n") + S;
  fFrame.HandleHeaderCommand(u"HeaderItems", lines);
}

// Finds the link a command is meant for: a forced address first, then the viewer's last link, then
// the first link inside the selected text. The result is empty when none of them has one.
std::u16string TVFCommands::CurrentURLW() {
  if (!fForceCurrentURLW.empty()) return fForceCurrentURLW;
  TMsgPartViewer *V = fFrame.CurrentViewer();
  if (!V) return {};
  std::u16string U = V->LastURLW();
  if (U.empty()) ExtractFirstLinkW(V->_SelectedTextW(), U);
  return U;
}

void TVFCommands::OpenURL() {
  const std::u16string U = CurrentURLW();
  // Cleared once U holds a copy, so the forced address serves one opening and the next goes back
  // to the viewer.
  fForceCurrentURLW.clear();
  if (U.empty()) return;
  if (fFrame.CmdHandler()) fFrame.CmdHandler()->VFCmdOpenLink(U);
  else fFrame.OpenURL(U);
}

void TVFCommands::CopyURL() {
  const std::u16string U = CurrentURLW();
  if (!U.empty() && SetClipboardText) SetClipboardText(U);
}

void TVFCommands::BeforeViewPopup() {
  SyncMenus();
  TMsgPartViewer *V = fFrame.CurrentViewer();
  Enable(u"MessageSelectedTextAction", fFrame.HasSelection());
  Enable(u"ViewerPrefs", V && V->PreferencePage() >= 0);
  // Cleared first, or CurrentURLW would return the address of an earlier popup. The new one is
  // then fixed, so that the command acts on the link the menu was built for even if the viewer's
  // last link changes.
  fForceCurrentURLW.clear();
  std::u16string U = CurrentURLW();
  if (!U.empty()) MakeUrlFromText(U, U);
  fForceCurrentURLW = U;
  // A mail link offers the address actions in place of opening; copying is offered for both.
  const bool Mail = UpperCaseW(U.substr(0, 7)) == u"MAILTO:";
  Show(u"MessageTextAddressAction", Mail);
  Show(u"MessageURLOpen", !U.empty() && !Mail);
  Show(u"MessageURLCopy", !U.empty());
  Show(u"ImageDownload", V && V->ViewType() == vtHTML);
  fCanSetProp++;
  AssignBool(u"ShowRFC822Info", fFrame.ShowKludges());
  TAttach *Shown = fFrame.GetActivePart();
  const TMsgPartViewerClass *C = V && Shown ? FindTabViewerClass(*Shown) : nullptr;
  const bool PurePlain = C && C->IsPurePlainText;
  Enable(u"ShowSmileys", fFrame.SmileysEnabled());
  AssignBool(u"ShowSmileys", fFrame.SmileysEnabled() && fFrame.ShowSmileys() && fFrame.SmileyPreprocessor());
  AssignBool(u"ViewUsePlainView", PurePlain);
  fCanSetProp--;
}

void TVFCommands::SelectionChanged() {
  const bool Sel = fFrame.HasSelection();
  Enable(u"MessageSelectedTextAction", Sel);
  // With no selection the text is empty and all four QR commands are disabled.
  const std::u16string T = Sel ? fFrame.SelectedTextW() : std::u16string();
  Enable(u"ShowQRPhone", QRTextFits(qrPhone, T));
  Enable(u"ShowQRFreeText", QRTextFits(qrFreeText, T));
  Enable(u"ShowQRURL", QRTextFits(qrURL, T));
  Enable(u"ShowQREmail", QRTextFits(qrEmail, T));
}

// Changes the character set of the active part and, where that part stands for the message, of the
// message itself. StoreInBase is false for trial changes, which then skip OnXLat.
void TVFCommands::SetXLatEx(std::uint32_t XLatIndex, bool StoreInBase) {
  TMsgContent *C = fFrame.Content();
  if (!C) return;
  TAbstractXLAT *X = XlatTables().GetXlat(XLatIndex);
  // A nonzero index that resolves to the default table is treated as unknown and ignored; only 0
  // can choose the default.
  if (!X || (XLatIndex != 0 && X == XlatTables().DefaultXlat())) return;
  TAttach *A = fFrame.GetActivePart();
  int Viewable = 0, FirstText = -1;
  for (int i = 0; i < static_cast<int>(fFrame.ViewableParts().size()); ++i) {
    ++Viewable;
    TAttach *P = fFrame.ViewableParts()[static_cast<std::size_t>(i)].Part;
    if (FirstText < 0 && P->GetDword(attach_id::TypeHash) == mime_hash::TEXT) FirstText = i;
  }
  const bool IsFirstText =
      A && FirstText >= 0 && fFrame.ViewableParts()[static_cast<std::size_t>(FirstText)].Part == A;
  // The message's default and its headers follow when there is no active part, when it is the
  // first text part, or when there are fewer than two viewable parts. In a message with two text
  // parts, a change on the second affects that part alone.
  if (!A || IsFirstText || Viewable < 2) {
    C->SetDefCharset(XLatIndex);
    fFrame.Header().RethinkHeaders();
    fFrame.NotifyChanges(TVFNotifyItems{vfnHeadersChanged});
    if (StoreInBase) OnXLat(XLatIndex);
  }
  if (A) {
    A->SetDword(attach_id::XTableIndex, XLatIndex);
    if (TMsgPartViewer *V = fFrame.CurrentViewer()) {
      // The flag holds only during the reload and is taken back on both ways out, also when
      // loading throws.
      V->fsetusercarset = true;
      try {
        std::int64_t Size = 0;
        if (V->BeforeLoadContent()) V->LoadContent(*A, Size);
      } catch (...) {
        V->fsetusercarset = false;
        throw;
      }
      V->fsetusercarset = false;
    }
  }
}

void TVFCommands::BrowseCSets() {
  TAttach *A = fFrame.GetActivePart();
  TMsgContent *C = fFrame.Content();
  if (!A || !C || !ChooseCharset) return;
  // The table the part shows now (its own, its charset's or the message's).
  const std::uint32_t Previous = XlatTables().IndexOfTable(A->XTable());
  // Each choice in the dialog is tried on the message at once without being stored. After
  // acceptance the last one tried stays; otherwise the previous table is set again.
  const bool Ok = ChooseCharset(Previous, [this](std::uint32_t X) { SetXLatEx(X, false); });
  if (Ok) {
    if (OnXlatChange) OnXlatChange(C->GetDword(attach_id::XTableIndex));
  } else {
    SetXLatEx(Previous, false);
  }
}

// Reports a stored choice and marks the message as having a character set chosen by the user.
void TVFCommands::OnXLat(std::uint32_t XLatIndex) {
  if (OnXlatChange) OnXlatChange(XLatIndex);
  if (TMsgContent *C = fFrame.Content()) C->BaseFlags |= kUserCharsetFlag;
}

void TVFCommands::SaveSelectionToFile() {
  if (!fFrame.CurrentViewer() || !fFrame.HasSelection()) return;
  const std::string Bytes = Utf16ToUtf8(fFrame.SelectedTextW());
  if (Bytes.empty()) return;
  std::u16string Path;
  if (!AttachFileServices().SaveFileDialog(0, u"Write Block to File", LastAttachmentDir(), u"", Path)) return;
  // Binary mode keeps line ends as they are in the selection, and an existing file is replaced.
  std::ofstream F(Utf16ToUtf8(Path), std::ios::binary | std::ios::trunc);
  if (F) F.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // Closing before the last check flushes the buffered data, so a full disk shows up as an error
  // instead of being lost in the destructor.
  if (F) F.close();
  if (!F) fFrame.ReportError(u"Cannot write the file\r" + Path);
}

// Works out whether the quick reply is available, updates the menu and shows or hides the pane at
// its last height. The inputs come from the QReplyInputs callback if there is one, otherwise from
// the frame, its folder and the settings.
bool TVFCommands::CheckQReply() {
  TVFQReplyInputs In = QReplyInputs ? QReplyInputs() : TVFQReplyInputs{};
  TMsgContent *C = fFrame.Content();
  if (!QReplyInputs) {
    In.WindowKind = fFrame.ViewerWindowID();
    TMailFolder *F = C ? C->Folder : nullptr;
    In.HasFolder = F != nullptr;
    In.FolderSetting = F ? F->GetInt(kFolderShowQReply) : 0;
    // The kinds 0 to 2 all have a flag, so the pointer is not null here.
    for (int k = 0; k < 3; ++k) In.KindFlag[k] = *QReplyKindFlag(k);
  }
  if (C && C->HasIndex(kMsgRssItem)) In.IsRssItem = true;
  const bool R = QReplyAvailable(In);
  fQReplyAvailable = R;
  // Without the raised counter the assignment could run the "ShowQReply" command, which calls this
  // method again.
  fCanSetProp++;
  AssignBool(u"ShowQReply", R);
  fCanSetProp--;
  const std::int32_t *H = QReplyKindHeight(In.WindowKind);
  ShowQReplyPane(R, H ? *H : 0);
  return R;
}

void TVFCommands::SetShowQReply(bool V) {
  TMsgContent *C = fFrame.Content();
  TMailFolder *F = C ? C->Folder : nullptr;
  const int Kind = fFrame.ViewerWindowID();
  const int Own = F ? F->GetInt(kFolderShowQReply) : 0;
  // A folder with its own setting keeps the choice to itself; otherwise the flag of the window
  // kind changes. Hiding in kind 0 with folder setting 1 stores 2 in the folder, while with
  // setting 0 it clears ShowQuickReply.
  if (Kind == 0 && (Own == 1 || Own == 2)) F->SetInt(kFolderShowQReply, V ? 1 : 2);
  else if (bool *Flag = QReplyKindFlag(Kind)) *Flag = V;
  CheckQReply();
  // The other views follow the changed setting too.
  UpdateAllMessageListFrames(TMsgListFrameUpdateItems{fuiQuickReply});
}

std::u16string TVFCommands::ParseTemplate(const std::u16string &Text) {
  // Built at first use and then kept. It reads fTemplateData through a pointer, so values added
  // later are seen by the next parse.
  if (!fTemplate) fTemplate = std::make_unique<TViewFrameTemplate>(fFrame.Content(), &fTemplateData);
  return fTemplate ? fTemplate->Parse(Text) : std::u16string();
}
