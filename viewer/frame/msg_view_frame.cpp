/*
 * Shows one mail or feed message in a frame: each part that has a viewer class gets a tab, and the
 * chosen tab is drawn by one of two viewer slots. LoadMessage takes a use of the content and hands
 * over to ReloadContent, which builds the part list and the tabs and selects one. Selecting a tab
 * calls back into TabChange, which finds or makes the viewer, loads the part and accepts or
 * refuses the switch. The part lists and viewers point into the content without owning it, so
 * DropContent must empty them before it gives up its use. Frames register in a shared list for
 * notifications, and a few static values carry the last choice from one frame to another.
 */
#include "viewer/frame/msg_view_frame.h"

#include "msglist/pane/address_helpers.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_compose.h"
#include "msglist/pane/msglist_links.h"

#include <algorithm>
#include <cstdio>

#include "foundation/charsets.h"
#include "foundation/content_types.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/message_boxes.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/after_store.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/model_services.h"
#include "msgformat/header_names.h"
#include "config/input_history.h"
#include "config/workplace_settings.h"
#include "viewer/parts/html_viewer.h"
// The rich-text, attached-message and picture viewers the frame makes.
#include "viewer/frame/in_viewer.h"
#include "viewer/parts/picture_viewers.h"
#include "viewer/parts/rtf_viewer.h"
#include "viewer/parts/smileys.h"
#include "viewer/parts/text_viewers.h"
#include "viewer/parts/win_html_viewer.h"

namespace {

// These hashes are compared with the type and subtype hashes stored on a part, so testing a part's
// type needs no string comparison.
constexpr std::uint32_t kText = HeaderNameHash("TEXT");
constexpr std::uint32_t kPlain = HeaderNameHash("PLAIN");
constexpr std::uint32_t kHtml = HeaderNameHash("HTML");
constexpr std::uint32_t kMessage = HeaderNameHash("MESSAGE");
constexpr std::uint32_t kRfc822 = HeaderNameHash("RFC822");
constexpr std::uint32_t kRssItemLink = HeaderNameHash("X-RSS-ITEM-LINK");

// Values of a part and of the message the frame reads or writes.
constexpr std::int32_t kViewableIndex = 3077;
constexpr std::int32_t kRssEntireTextURL = 3080;
constexpr std::int32_t kMsgRssItem = 118;
constexpr std::int32_t kMsgRssEntireText = 120;

// Images of the RSS entire-text tab while it loads.
constexpr int kRssLoadImages = 8;

// The list is created on first use, so it doesn't depend on the order in which static objects of
// different source files are initialised. Frames enter it in their constructor and leave it in
// their destructor.
std::vector<TMsgViewFrame *> &FrameList() {
  static std::vector<TMsgViewFrame *> L;
  return L;
}

bool IsType(TAttach &A, std::uint32_t Type, std::uint32_t SubType) {
  return A.GetDword(attach_id::TypeHash) == Type && A.GetDword(attach_id::SubTypeHash) == SubType;
}

std::u16string Widen(const std::string &S) { return WidenBytes(S); }

// Returns null for a kind that isn't listed, and for the browser-hosted kinds when LoadWebBrowser
// fails. TabChange relies on that null to fall back to the program's own HTML viewer.
std::unique_ptr<TMsgPartViewer> MakeProgramViewer(const TMsgPartViewerClass &C, TPartViewerFrame *F) {
  switch (C.Kind) {
    case TPartViewerKind::WMEPlainText: return std::make_unique<TWMEPlainTextViewer>(F);
    case TPartViewerKind::HTMLHeader: return std::make_unique<TMsgHTMLHeaderViewer>(F);
    case TPartViewerKind::HTMLPlain: return std::make_unique<TMsgHTMLPlainViewer>(F);
    case TPartViewerKind::HTML: return std::make_unique<TMsgHTMLViewer>(F);
    case TPartViewerKind::EnrichedPlain: return std::make_unique<TMsgEnrichedPlainViewer>(F);
    case TPartViewerKind::DefaultText: return std::make_unique<TDefaultTextViewer>(F);
    // The rich-text and picture viewers.
    case TPartViewerKind::RTF: return std::make_unique<TMsgRTFViewer>(F);
    case TPartViewerKind::In: return std::make_unique<TMsgInViewer>(F);
    case TPartViewerKind::Bmp: return std::make_unique<TMsgBmpViewer>(F);
    case TPartViewerKind::Icon: return std::make_unique<TMsgIconViewer>(F);
    case TPartViewerKind::Png: return std::make_unique<TMsgPngViewer>(F);
    case TPartViewerKind::Jpeg: return std::make_unique<TMsgJpegViewer>(F);
    case TPartViewerKind::GIF: return std::make_unique<TMsgGIFViewer>(F);
    case TPartViewerKind::WMF: return std::make_unique<TMsgWMFViewer>(F);
    case TPartViewerKind::InvalidImage: return std::make_unique<TMsgInvalidImageViewer>(F);
    // The browser-hosted views, once the browser engine is loaded.
    case TPartViewerKind::WinHTML:
      return LoadWebBrowser() ? std::make_unique<TMsgWinHTMLViewer>(F) : nullptr;
    case TPartViewerKind::RssEntireText:
      return LoadWebBrowser() ? std::make_unique<TMsgRssEntireTextViewer>(F) : nullptr;
    default: return nullptr;
  }
}

// The schemes a link may open with at once.
bool IsSafeScheme(const std::u16string &URL) {
  // The scheme is the text before the first colon, lowered by hand for ASCII only: "HTTPS:" gives
  // "https" and matches. Text without a colon, or with a character above 127 before it, gives
  // false, which makes OpenURL ask first.
  auto Colon = URL.find(u':');
  if (Colon == std::u16string::npos) return false;
  std::string S;
  for (std::size_t i = 0; i < Colon; ++i) {
    char16_t c = URL[i];
    if (c > 127) return false;
    S += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  for (const char *Ok : {"http", "https", "ftp", "mailto", "news", "mid"})
    if (S == Ok) return true;
  return false;
}

}  // namespace

// These three are shared by all frames: TabChange writes them, and the RSS flag lets the next feed
// item open on the same kind of tab.
TMsgPartViewType TMsgViewFrame::LastViewType = vtText;
std::int32_t TMsgViewFrame::LastPartID = 0;
bool TMsgViewFrame::LastRssLinkOpened = false;

const std::vector<TMsgViewFrame *> &TMsgViewFrame::Frames() { return FrameList(); }

void TMsgViewFrame::NotifyAllFrames(TVFNotifyItems Items) {
  // The loop walks a copy of the list, so a frame that registers itself during a notification
  // doesn't invalidate the iteration.
  for (TMsgViewFrame *F : std::vector<TMsgViewFrame *>(FrameList())) F->NotifyChanges(Items);
}

// The controls are held by reference and must outlive the frame. The callbacks set here capture
// this, so they are valid only while the frame lives.
TMsgViewFrame::TMsgViewFrame(TViewFrameControls &AControls) : CreateViewer(MakeProgramViewer), fControls(AControls) {
  FrameList().push_back(this);
  // TabChange's result becomes Allow, so a tab whose part can't be loaded is refused.
  // ReloadContent depends on this when it reads the tab index back.
  fControls.Tabs().OnChange = [this](TMxVistaTabSetCore *, int NewTab, bool &Allow) { Allow = TabChange(NewTab); };
  fControls.SetTabsVisible(false);
  fControls.SetReceVisible(false);
  fControls.SetBanner(u"", true);
  fHeader.SetDisplayedHeaders(DefaultDisplayedHeaders());
  fFindBar.CurrentViewer = [this] { return CurrentViewer(); };
  fFindBar.HasMessage = [this] { return fContent != nullptr; };
  fFindBar.HeaderVisible = [this] { return fHeaderVisible; };
  fFindBar.History = [this]() -> TInputHistory * {
    TUser *U = User();
    return U ? U->History() : nullptr;
  };
  fFindBar.StartTimer = [this](int Ms) { fControls.StartTimer(vf_timer::Search, Ms); };
  fFindBar.StopTimer = [this] { fControls.StopTimer(vf_timer::Search); };
  fAttachPane.Attachments = [this]() -> const std::vector<TAttach *> & { return fAttachmentsW; };
  fAttachPane.StartCleanupTimer = [this](int Ms) { fControls.StartTimer(vf_timer::Cleanup, Ms); };
  fAttachPane.Context = [this] {
    // The context is built anew on each call, so an attachment command gets the message, user and
    // folder of that moment and not those of an earlier message.
    TVFAttachContext C;
    C.Content = fContent;
    C.User = User();
    C.Folder = Folder();
    C.Owner = fControls.OwnerWindow();
    C.Frame = this;
    C.Confirm = [this](const std::u16string &T) { return fControls.Confirm(T); };
    C.WarnDefaultNo = [this](const std::u16string &T) { return fControls.WarnDefaultNo(T); };
    return C;
  };
}

TUser *TMsgViewFrame::User() {
  if (!fContent) return nullptr;
  // The user set on the content comes first; AnyUser is asked only when there is none. The result
  // can still be tested for null by callers, as LoadMessage does.
  return fContent->User ? fContent->User : fContent->AnyUser();
}

TMailFolder *TMsgViewFrame::Folder() { return fContent ? fContent->Folder : nullptr; }

void TMsgViewFrame::SetHeaderVisible(bool V) {
  fHeaderVisible = V;
  fControls.HeaderChanged();
}

void TMsgViewFrame::SetShowSize(bool V) {
  fShowSize = V;
  fControls.HeaderChanged();
}

bool TMsgViewFrame::HeaderBlockVisible() {
  return THeaderBlock::BlockVisible(fContent != nullptr, fHeaderVisible, fAttachPane.ButtonVisible(), SecurityItems);
}

void TMsgViewFrame::LoadHdrData(int ViewerTag) {
  // The leading :: selects the free function of the same name; without it the call would look up
  // this method.
  const THdrSettings S = ::LoadHdrData(ViewerTag);
  fHeaderVisible = S.HeaderVisible;
  fAttachPane.SetAttachMode(S.AttachMode);
  fAttachPane.SetAttachAlign(S.AttachAlign);
  fAttachPane.SetAttachSmallImages(S.AttachSmallImages);
  fShowSize = S.ShowSize;
  fAttachPane.SetAttachWidth(S.AttachWidth);
  fAttachPane.SetDefaultAttachCommand(S.DefaultAttachCommand);
  fHeader.SetDisplayedHeaders(S.DisplayedHeaders);
  fControls.HeaderChanged();
}

void TMsgViewFrame::SaveHdrData(int ViewerTag) {
  THdrSettings S;
  S.HeaderVisible = fHeaderVisible;
  S.AttachMode = fAttachPane.AttachMode();
  S.AttachAlign = fAttachPane.AttachAlign();
  S.AttachSmallImages = fAttachPane.AttachSmallImages();
  S.ShowSize = fShowSize;
  S.AttachWidth = fAttachPane.AttachWidth();
  S.DefaultAttachCommand = fAttachPane.DefaultAttachCommand();
  S.DisplayedHeaders = fHeader.DisplayedHeaders();
  ::SaveHdrData(ViewerTag, S);
}

bool TMsgViewFrame::HandleHeaderCommand(const std::u16string &Cmd, const std::u16string &Value) {
  // The main window's request that opens the preferences at a page.
  constexpr std::uint32_t kMainWindowRequest = 3071;
  constexpr std::uintptr_t kOpenPreferences = 24;
  // Only "1" and "true" in any letter case switch an option on; any other value, an empty one
  // included, switches it off.
  const bool On = Value == u"1" || CompareTextW(Value, u"true") == 0;
  if (Cmd == u"ShowHeaders") {
    SetHeaderVisible(On);
  } else if (Cmd == u"ShowCurrentPartSize") {
    SetShowSize(On);
  } else if (Cmd == u"HeaderItems") {
    std::vector<std::u16string> Names;
    std::u16string Cur;
    // The newline added to the value closes the last name. Both CR and LF end a name, so
    // "From\r\nTo" gives "From", an empty piece that is dropped, and "To".
    for (char16_t c : Value + u"\n") {
      if (c == u'\r' || c == u'\n') {
        if (!TrimW(Cur).empty()) Names.push_back(TrimW(Cur));
        Cur.clear();
      } else {
        Cur += c;
      }
    }
    fHeader.SetDisplayedHeaders(Names);
    fControls.HeaderChanged();
  } else if (Cmd == u"EditHeaders") {
    MainWindowServices().PostToMainWindow(kMainWindowRequest, kOpenPreferences, 10);
  } else if (Cmd == u"EditHeaderLayout") {
    MainWindowServices().PostToMainWindow(kMainWindowRequest, kOpenPreferences, 15);
  } else {
    // False tells the caller that the command isn't a header command, so it can be handled
    // elsewhere.
    return false;
  }
  return true;
}

void TMsgViewFrame::AddressHeaderClick(const std::u16string &HeaderName, const std::u16string &ClickedText) {
  THeaderBlock::PostAddressClick(fContent, HeaderName, ClickedText, Folder(), User());
}

TMsgViewFrame::~TMsgViewFrame() {
  // The frame leaves the list first, so that no notification reaches it while it is being taken
  // apart. The tab callback goes next because it captures this, and the viewers go before
  // DropContent because they show parts of the content.
  auto &L = FrameList();
  L.erase(std::remove(L.begin(), L.end(), this), L.end());
  fControls.Tabs().OnChange = nullptr;
  fAttachPane.Drag.Cleanup();
  fViewers[0].reset();
  fViewers[1].reset();
  DropContent();
}

namespace {

// The list pane as the frame's command handler: the message-level work of
// the frame (and of the messages nested in it) acts on the pane.
class TListPaneCmdHandler : public IMsgViewFrameCmdHandler {
public:
  explicit TListPaneCmdHandler(TMsgListPane &P) : fPane(P) {}
  void VFCmdSaveToAddrBook(const std::u16string &Address) override { ::VFCmdSaveToAddrBook(fPane, Address); }
  void VFCmdDeleteMessage(bool AltDelete) override { DeleteMessages(fPane, nullptr, AltDelete, true); }
  // The frame shows the header lines itself; the pane keeps nothing of it.
  void VFCmdShowKludges(bool) override {}
  // An attached message becomes a message of the pane's folder.
  void VFCmdSaveFileAsMessage(const std::u16string &FileName) override {
    // Without a current folder there is nowhere to store the message and the request ends quietly.
    // Otherwise a refused store and a thrown error both end up in the same text, shown in one box
    // after the stream is closed.
    TMailFolder *F = fPane.CurFolder();
    if (!F) return;
    std::u16string why;
    try {
      TDosStream S(FileName, foRead | foShareAllowRead);
      const TStoreResult R = SaveMessageInFolder(F, S, 0);
      if (!R.Stored()) why = R.Reason;
    } catch (const std::exception &e) {
      why = ExceptionMessage(e);
    }
    if (!why.empty()) ErrorBox(why);
  }
  // A new message; a mail link gives its recipient.
  void VFCmdCreateNewMessage(const std::u16string &URL) override {
    if (StartsTextW(URL, u"MAILTO:")) return CreateNewMessageW(fPane, nmMailtoURL, u"", u"", URL);
    CreateNewMessageW(fPane, nmNew, URL);
  }
  void VFCmdOpenLink(const std::u16string &URL) override { ::OpenURL(fPane, URL); }
  void VFCmdChangeMsgIndex() override {}

private:
  TMsgListPane &fPane;
};

}  // namespace

void TMsgViewFrame::SetListPane(TMsgListPane *P) {
  // Setting the same pane again keeps the existing handler. A handler holds a reference to its
  // pane, so a pane that goes away has to be replaced here, or set to null, before the handler is
  // used again.
  if (P == fListPane) return;
  fListPane = P;
  fPaneCmdHandler.reset(P ? new TListPaneCmdHandler(*P) : nullptr);
}

void TMsgViewFrame::Setup(bool IsFramed, int AViewerWindowID, IMsgViewFrameCmdHandler *ACmdHandler) {
  // A framed view has no viewer window of its own and gets the id -1, whatever id the caller
  // passes.
  fIsFramed = IsFramed;
  fViewerWindowID = IsFramed ? -1 : AViewerWindowID;
  fCmdHandler = ACmdHandler;
  // The smiley list is shared and filled once, by the first frame set up. The preprocessor is set
  // only if the setting is on and the list isn't empty.
  if (!SmileyList().Initialized()) SmileyList().Init();
  if (WorkplaceSettings().ShowSmiley && SmileyList().Count() > 0) {
    fShowSmileys = true;
    fPreproc = &GlobalSmilePreproc();
  }
}

// The frame's own collection comes before the list pane's. Null collections are left out, so the
// result may be empty.
std::vector<TPropertyCollection *> TMsgViewFrame::WindowCollections(TPropertyCollection *Own) const {
  std::vector<TPropertyCollection *> r;
  if (Own) r.push_back(Own);
  if (fListPane)
    if (TPropertyCollection *msgCtl = fListPane->Commands().PropCol()) r.push_back(msgCtl);
  return r;
}

// This also writes the shared setting, so frames set up later follow it. The part on show is then
// loaded again to make the change visible.
void TMsgViewFrame::SetShowSmileys(bool V) {
  fShowSmileys = V;
  WorkplaceSettings().ShowSmiley = V;
  fPreproc = V ? &GlobalSmilePreproc() : nullptr;
  Preprocess();
}

// Loads the current part again into the viewer that already shows it, without going through
// TabChange. The tab, the active part and the size text therefore stay as they are.
void TMsgViewFrame::Preprocess() {
  TMsgPartViewer *V = CurrentViewer();
  if (!V || !V->CurAttach) return;
  TAttach &A = *V->CurAttach;
  std::int64_t Size = 0;
  try {
    if (V->BeforeLoadContent()) V->LoadContent(A, Size);
  } catch (const Exception &E) {
    fControls.ErrorBox(E.Message());
  }
}

bool TMsgViewFrame::SmileysEnabled() {
  // Smileys count as available even with no viewer on show; only an empty list or the WMEPlainText
  // viewer rules them out.
  TMsgPartViewer *V = CurrentViewer();
  return SmileyList().Count() > 0 && !(V && PartViewerClass(TPartViewerKind::WMEPlainText).Name == std::string(V->ClassName()));
}

void TMsgViewFrame::UpdateSmileys(bool ReloadAll) {
  // The list is refilled before the frames load their parts again, so that they work with the new
  // smileys.
  if (ReloadAll) SmileyList().Init();
  for (TMsgViewFrame *F : std::vector<TMsgViewFrame *>(FrameList())) F->Preprocess();
}

void TMsgViewFrame::SetShowSmileysAll(bool V) {
  for (TMsgViewFrame *F : std::vector<TMsgViewFrame *>(FrameList())) F->SetShowSmileys(V);
}

void TMsgViewFrame::DropContent() {
  if (!fContent) return;
  // The callback runs while fContent is still set, so a listener can still look at the message
  // that is about to go.
  if (OnContentFree) OnContentFree(*this);
  // The viewers show parts of the content: they let go first.
  for (auto &V : fViewers)
    if (V) V->ClearContent();
  // The lists hold plain pointers to parts owned by the content or by fKludges, so they are
  // emptied before the content is released.
  fKludges.reset();
  fViewablePartsW.clear();
  fAttachmentsW.clear();
  fActivePart = -1;
  // fContent is cleared before the use is given up. Code that runs during the release then finds
  // no message instead of one that is being destroyed.
  TMsgContent *C = fContent;
  fContent = nullptr;
  C->DecUse();
}

void TMsgViewFrame::LoadMessage(TMsgContent *C) {
  // Forgetting the awaited message makes RetrievalProgress ignore late progress reports, since a
  // null fWaitFolder matches no folder.
  fWaitFolder = nullptr;
  fWaitPos = -1;
  fControls.SetReceVisible(false);
  // A caller handing over the message already shown keeps its own use across the call.
  if (C) C->IncUse();
  DropContent();
  fContent = C;
  if (C) {
    C->CombineTextParts(kPlain);
    TUser *U = C->User ? C->User : C->AnyUser();
    std::u16string EntireText = C->GetWStr(kMsgRssEntireText);
    if (U && U->ProtocolType() == uptRSS && !EntireText.empty()) {
      // For a feed item with an entire-text address the existing file names are cleared, so parts
      // without a tab name get their captions and file names from MakeCaption. This has to precede
      // ReloadContent, which reads those names.
      for (int i = 0; i < C->PartCount(); ++i) C->GetPart(i)->SetFileNameW(u"");
      auto A = std::make_unique<TAttachRssEntireText>();
      A->SetWStr(kRssEntireTextURL, EntireText);
      C->AddPart(std::move(A));
    }
  }
  // An animation left from the message before is stopped ahead of ReloadContent, because selecting
  // a tab there may start the timer for the new message.
  fControls.StopTimer(vf_timer::Rss);
  // The find box lists the search texts of the shown message's account.
  if (TUser *U = User(); U && U != fHistoryUser) {
    // Remembering the user avoids loading the history again for each message of the same account.
    // fContent is already set here, which the find bar's History callback needs to reach the user.
    fHistoryUser = U;
    fFindBar.LoadHistory();
  }
  ReloadContent();
}

std::u16string TMsgViewFrame::MakeCaption(TAttach &A, bool &FirstHtml, bool &FirstPlain, int &Counter) {
  // A tab name wins over a file name, and either one ends the search. Such a part changes neither
  // the flags nor the counter, so the first unnamed HTML part after a named one is still called
  // "HTML".
  std::u16string Caption = A.GetWStr(attach_id::TabName);
  if (Caption.empty()) Caption = A.GetFileNameW();
  if (!Caption.empty()) return Caption;
  // With Counter at 0 the name is "Part", with 1 it is "Part#01". Only the last branch below
  // raises Counter, so text and attached-message parts use the number without advancing it.
  if (Counter == 0) {
    Caption = u"Part";
  } else {
    char B[16];
    std::snprintf(B, sizeof B, "Part#%2.2d", Counter);
    Caption = Widen(B);
  }
  std::u16string FileName = Caption;
  if (IsType(A, kText, kHtml)) {
    if (FirstHtml) Caption = u"HTML";
    FirstHtml = false;
    FileName = Caption + u".html";
  } else if (IsType(A, kText, kPlain)) {
    if (FirstPlain) {
      Caption = u"Text";
      // The first unnamed plain text gets a tab but no file name, which keeps it out of the
      // attachment list that ReloadContent makes. A later one, with Counter at 0, becomes
      // "Part.txt" and is listed.
      FileName.clear();
    } else {
      FileName = Caption + u".txt";
    }
    FirstPlain = false;
  } else if (IsType(A, kMessage, kRfc822)) {
    // The number is one above Counter, so an attached message met with Counter at 0 is named
    // "1.eml", while its tab still reads "Part".
    FileName = Widen(std::to_string(Counter + 1)) + u".eml";
  } else {
    // Values 8 and 9 are the type and subtype as text, joined as in "IMAGE/PNG" to look up an
    // extension. An unknown type gets "ATT", giving for example "Part.ATT".
    std::u16string Ext = ContentTypeToExt(Widen(UpperCaseAsciiA(A.GetAStr(8)) + "/" + UpperCaseAsciiA(A.GetAStr(9))));
    if (Ext.empty()) Ext = u"ATT";
    FileName = Caption + u"." + Ext;
    ++Counter;
  }
  if (!FileName.empty()) A.SetFileNameW(FileName);
  if (!Caption.empty()) A.SetTabNameW(Caption);
  return Caption;
}

void TMsgViewFrame::ReloadContent() {
  // Read before any tab is selected, because TabChange overwrites LastRssLinkOpened as soon as a
  // tab of a feed item loads.
  const bool RssLinkPreferred = LastRssLinkOpened && fContent && fContent->HasIndex(kMsgRssItem);
  fKludges.reset();
  fAttachmentsW.clear();
  fViewablePartsW.clear();
  // Without this reset TabChange would take a tab with the old index for the one already shown and
  // accept it without loading the new message's part.
  fActivePart = -1;
  if (!fContent) {
    Clear();
  } else {
    fControls.SetBanner(u"", true);
    bool RawHeaderTaken = false, FirstHtml = true, FirstPlain = true;
    int Counter = 0;
    for (int i = 0; i < fContent->PartCount(); ++i) {
      TAttach &A = *fContent->GetPart(i);
      const TMsgPartViewerClass *C = FindTabViewerClass(A);
      if (!C) continue;
      // The first plain body text shows the raw header above its own text when fShowKludges is on.
      // The flag is written in both states, so switching the option off also clears it on a part
      // loaded earlier.
      if (!RawHeaderTaken && C->IsPlainText && A.GetBool(text_part_id::IsBodyText)) {
        A.SetBool(text_part_id::WithRawHeader, fShowKludges);
        RawHeaderTaken = true;
      }
      A.SetInt(kViewableIndex, static_cast<int>(fViewablePartsW.size()));
      // The tab strip draws its captions as they are: an "&" stays single.
      fViewablePartsW.push_back({MakeCaption(A, FirstHtml, FirstPlain, Counter), &A});
    }
    // With no plain body text to carry the raw header, a separate text part is made for it and
    // placed as the first tab. An empty header adds no tab.
    if (!RawHeaderTaken && fShowKludges) {
      std::string Hdr = UnicodeToCodePage(fContent->GetWStr(content_id::RawHeader), 65001);
      if (!Hdr.empty()) {
        auto K = std::make_unique<TAttachRawStream>(new TMemoryStream(Hdr), true);
        K->SetAStr(attach_id::ContentType, "TEXT/PLAIN");
        // The type is given both as text and as hashes, because MakeCaption's lookup reads the
        // text while IsType compares the hashes.
        K->SetAStr(8, "TEXT");
        K->SetAStr(9, "PLAIN");
        K->SetDword(attach_id::TypeHash, kText);
        K->SetDword(attach_id::SubTypeHash, kPlain);
        K->SetBool(text_part_id::RawHeaderPart, true);
        K->SetInt(kViewableIndex, static_cast<int>(fViewablePartsW.size()));
        // fKludges owns this part and the tab list only points at it, so it isn't part of the
        // content and never appears among the attachments.
        fKludges = std::move(K);
        fViewablePartsW.insert(fViewablePartsW.begin(), {u"Headers", fKludges.get()});
      }
    }
    bool Changed = false;
    TMxVistaTabSetCore &T = fControls.Tabs();
    // The tabs of the message shown before go in any case.
    T.Tabs.clear();
    T.SetTabIndex(-1);
    fRssEntireTextTab = -1;
    if (!fViewablePartsW.empty()) {
      // Tabs are added in the order of fViewablePartsW. The other methods use one index for both,
      // so the two must stay in step.
      for (auto &P : fViewablePartsW) {
        int Idx = T.AddTab(P.Caption);
        T.Tabs[Idx].Data = P.Part;
      }
      // Only the first link part is tried. If it is refused, Changed stays false and the loop
      // below goes through the tabs from the start.
      if (RssLinkPreferred) {
        for (std::size_t i = 0; i < fViewablePartsW.size() && !Changed; ++i)
          if (fViewablePartsW[i].Part->GetDword(attach_id::SubTypeHash) == kRssItemLink) {
            T.SetTabIndex(static_cast<int>(i));
            Changed = T.TabIndex() == static_cast<int>(i);
            break;
          }
      }
      // Selecting a tab runs TabChange, and reading the index back shows whether it was accepted.
      // If part 0 can't be loaded, tab 1 is tried, and so on until one is shown or none is left.
      for (std::size_t i = 0; i < fViewablePartsW.size() && !Changed; ++i) {
        T.SetTabIndex(static_cast<int>(i));
        Changed = T.TabIndex() == static_cast<int>(i);
      }
    }
    fControls.TabsChanged();
    fControls.SetViewVisible(Changed && !fViewablePartsW.empty());
    fControls.SetTabsVisible(fViewablePartsW.size() >= 2);
    // This runs after the captions were made, because MakeCaption gives unnamed parts their file
    // names. Parts without a viewer are listed too, as long as they have a name.
    for (int i = 0; i < fContent->PartCount(); ++i) {
      TAttach *A = fContent->GetPart(i);
      if (!A->GetFileNameW().empty()) fAttachmentsW.push_back(A);
    }
  }
  fAttachPane.FillAttachments();
  // A successful TabChange has already reported its part, so the null call is made only when no
  // tab became active.
  if (fActivePart < 0) SecurityMenu(nullptr);
  fControls.HeaderChanged();
  if (OnMessageChanged) OnMessageChanged(fContent);
}

void TMsgViewFrame::SecurityMenu(TAttach *A) {
  // Errors of the callback are shown here and go no further; otherwise they would escape into
  // TabChange after the new part is already on show.
  if (!OnSecurityMenu) return;
  try {
    OnSecurityMenu(A);
  } catch (const Exception &E) {
    fControls.ErrorBox(E.Message());
  } catch (const std::exception &E) {
    fControls.ErrorBox(Widen(E.what()));
  }
}

void TMsgViewFrame::Clear() {
  DropContent();
  fAttachmentsW.clear();
  fViewablePartsW.clear();
  for (auto &V : fViewers)
    if (V) V->ClearContent();
  fControls.Tabs().Tabs.clear();
  fControls.Tabs().SetTabIndex(-1);
  fControls.TabsChanged();
  fControls.SetTabsVisible(false);
  fControls.SetViewVisible(false);
  // The viewers are emptied but kept, so the next message can reuse them; only the page number is
  // reset.
  fCurrentPage = -1;
  fAttachPane.FillAttachments();
  fControls.HeaderChanged();
  fFindBar.ViewerChanged();
  // The "no message" banner waits for this timer. If another message is loaded within the second,
  // OnTimer finds content and sets an empty banner, so the text doesn't flash up between two
  // messages.
  fControls.StartTimer(vf_timer::Clear, 1000);
}

void TMsgViewFrame::NotifyChanges(TVFNotifyItems Items) {
  if (Items.Has(vfnViewerChanged)) {
    // Both viewers are destroyed, so that TabChange has to choose and create them anew during the
    // reload. With the slots empty, the page number must be reset as well.
    for (auto &V : fViewers) V.reset();
    fCurrentPage = -1;
    ReloadContent();
    return;
  }
  if (Items.Has(vfnHeadersChanged)) {
    fHeader.RethinkHeaders();
    fControls.HeaderChanged();
  }
  if (Items.Has(vfnProfileChanged))
    for (auto &V : fViewers)
      if (V) V->ViewProfileChanged(-1);
}

// True means the part is on show or already was; false makes the tab strip keep its selection.
// fActivePart changes only after a successful load.
bool TMsgViewFrame::TabChange(int NewTab) {
  if (NewTab < 0 || NewTab >= static_cast<int>(fViewablePartsW.size())) return false;
  if (NewTab == fActivePart) return true;
  TAttach &A = *fViewablePartsW[NewTab].Part;
  const bool Rss = fContent && fContent->IsRSSItem();
  // Feed items ask for the browser-hosted view whatever the user's HTML setting is; other messages
  // do so only when the own HTML viewer is switched off.
  const bool OwnHtmlOff = Rss || !UseOwnHtmlViewer();
  const TMsgPartViewerClass *C = ChooseViewerClass(A, OwnHtmlOff);
  if (!C) return false;
  // A viewer of the wanted class is reused from either slot, so switching between parts of the
  // same kind creates nothing new.
  int Slot = -1;
  for (int i = 0; i < 2 && Slot < 0; ++i)
    if (fViewers[i] && std::string(fViewers[i]->ClassName()) == C->Name) Slot = i;
  if (Slot < 0) {
    std::unique_ptr<TMsgPartViewer> New = CreateViewer(*C, this);
    // Without a browser-hosted view (none, or its engine could not be
    // loaded) the program's own HTML viewer shows the part.
    if (!New && (OwnHtmlOff || !WebBrowserAvailable())) {
      // The class is chosen again with the own HTML viewer allowed. It may already sit in a slot,
      // so both are searched again before one is created.
      C = ChooseViewerClass(A, false);
      if (!C) return false;
      for (int i = 0; i < 2 && Slot < 0; ++i)
        if (fViewers[i] && std::string(fViewers[i]->ClassName()) == C->Name) Slot = i;
      if (Slot < 0) New = CreateViewer(*C, this);
    }
    if (Slot < 0) {
      if (!New) return false;
      Slot = InvisibleIndex();
      // If the slot to be replaced is the current page, the number is reset first. SetCurrentPage
      // would otherwise see the same index and return without showing the new viewer.
      if (fCurrentPage == Slot) fCurrentPage = -1;
      fViewers[Slot] = std::move(New);
    }
  }
  TMsgPartViewer &V = *fViewers[Slot];
  bool Ok = false;
  try {
    if (C->Kind == TPartViewerKind::RssEntireText) {
      // The tab and timer state and the finish callback are in place before LoadContent starts, so
      // a load that finishes at once still ends the animation.
      fRssEntireTextTab = NewTab;
      fRssImage = 0;
      fControls.Tabs().Tabs[NewTab].ImageIndex = 0;
      fControls.StartTimer(vf_timer::Rss, 300);
      // Once the entire text has arrived the tab stops showing its progress.
      if (auto *R = dynamic_cast<TMsgRssEntireTextViewer *>(&V))
        R->OnLoadFinished = [this] { RssEntireTextLoaded(); };
    }
    V.Activate(ViewPanel());
    LastViewType = V.ViewType();
    LastPartID = static_cast<std::int32_t>(A.GetInt64(attach_id::SourcePosition));
    std::int64_t Size = 0;
    // A viewer that declines in BeforeLoadContent leaves Ok false, and the tab is refused just as
    // after a failed load.
    if (V.BeforeLoadContent()) Ok = V.LoadContent(A, Size);
    if (Ok) fControls.SetSizeText(FormatW(u"%.0n", {static_cast<double>(Size)}));
  } catch (const Exception &E) {
    fControls.ErrorBox(E.Message());
    Ok = false;
  } catch (const std::exception &E) {
    fControls.ErrorBox(Widen(E.what()));
    Ok = false;
  }
  if (!Ok) return false;
  // Only feed items change this, so reading ordinary mail in between doesn't lose the preference
  // for the link tab.
  if (Rss) LastRssLinkOpened = A.GetDword(attach_id::SubTypeHash) == kRssItemLink;
  SetCurrentPage(Slot);
  if (OnSelectionChange) OnSelectionChange(*this);
  // OnSelectionChange has run by now, so its listeners still saw the earlier index; SecurityMenu
  // and the find bar run with the new one.
  fActivePart = NewTab;
  fFindBar.ViewerChanged();
  SecurityMenu(&A);
  return true;
}

int TMsgViewFrame::CurrentPage() {
  // The slot is checked as well as the number, so callers get -1 and not an index to an empty
  // slot.
  if (fCurrentPage >= 0 && fViewers[fCurrentPage]) return fCurrentPage;
  return -1;
}

void TMsgViewFrame::SetCurrentPage(int Idx) {
  if (Idx == fCurrentPage && Idx >= 0 && fViewers[Idx]) return;
  if (Idx < 0) {
    fCurrentPage = -1;
    fControls.SetViewVisible(false);
    return;
  }
  if (!fViewers[Idx]) return;
  // With two slots, 1 - Idx is the other one: 0 gives 1 and 1 gives 0. It is hidden before the new
  // viewer appears, and IsShown is called once the view area is visible.
  if (fViewers[1 - Idx]) fViewers[1 - Idx]->Hide();
  fViewers[Idx]->Show();
  fCurrentPage = Idx;
  fControls.SetViewVisible(true);
  fViewers[Idx]->IsShown();
}

TMsgPartViewer *TMsgViewFrame::CurrentViewer() {
  int P = CurrentPage();
  return P < 0 ? nullptr : fViewers[P].get();
}

TAttach *TMsgViewFrame::GetActivePart() {
  if (fActivePart < 0 || fActivePart >= static_cast<int>(fViewablePartsW.size())) return nullptr;
  return fViewablePartsW[fActivePart].Part;
}

std::int64_t TMsgViewFrame::CurrentPartPos() {
  TAttach *A = GetActivePart();
  std::int64_t P = A ? A->GetInt64(content_id::PartNumber) : 0;
  // Both "no active part" and a part number of 0 are reported as -1.
  return P ? P : -1;
}

int TMsgViewFrame::GetTopViewPos() {
  TMsgPartViewer *V = CurrentViewer();
  return V ? V->GetTopViewPos() : -1;
}

bool TMsgViewFrame::ScrollContent(TVFScrollCode ScrollCode) {
  TMsgPartViewer *V = CurrentViewer();
  return V && V->ScrollContent(ScrollCode);
}

bool TMsgViewFrame::HasSelection() {
  TMsgPartViewer *V = CurrentViewer();
  return V && V->HasSelection();
}

std::u16string TMsgViewFrame::TextW(bool ForQuote) {
  TMsgPartViewer *V = CurrentViewer();
  return V ? V->TextW(ForQuote) : std::u16string();
}

std::u16string TMsgViewFrame::SelectedTextW() {
  TMsgPartViewer *V = CurrentViewer();
  return V ? V->_SelectedTextW() : std::u16string();
}

TMsgTextSelection *TMsgViewFrame::Selection() {
  TMsgPartViewer *V = CurrentViewer();
  TMsgTextSelection *S = V ? V->GetSelection() : nullptr;
  // The selection is returned with a use added for the caller, who has to give it up again.
  // CurrentText does the same.
  if (S) S->IncUse();
  return S;
}

void TMsgViewFrame::CopyToClipboard() {
  if (TMsgPartViewer *V = CurrentViewer()) V->CopyToClipboard();
}

void TMsgViewFrame::SelectAll() {
  if (TMsgPartViewer *V = CurrentViewer()) V->SelectAll();
}

TMsgTextSelection *TMsgViewFrame::CurrentText() {
  TMsgPartViewer *V = CurrentViewer();
  TMsgTextSelection *S = V ? V->GetCurrentText() : nullptr;
  if (S) S->IncUse();
  return S;
}

bool TMsgViewFrame::HandlesReplyFwd() {
  TMsgPartViewer *V = CurrentViewer();
  return V && V->CanHandleReplyFwd();
}

void TMsgViewFrame::HandleReplyFwd(int Cmd) {
  if (TMsgPartViewer *V = CurrentViewer()) V->HandleReplyFwd(Cmd);
}

int TMsgViewFrame::RetrievalProgress(void *Folder, std::int32_t Pos, std::int64_t Current, std::int64_t Max) {
  // Progress is shown only for the message this frame waits for, matched by folder and position.
  // The result is the same whether or not the report concerned this frame.
  if (Folder && Folder == fWaitFolder && Pos == fWaitPos) {
    fControls.SetReceProgress(Current, Max);
    fControls.SetReceVisible(true);
  }
  return 10;
}

bool TMsgViewFrame::SelectAttachTab(TAttach *A) {
  for (std::size_t i = 0; A && i < fViewablePartsW.size(); ++i)
    if (fViewablePartsW[i].Part == A) {
      fControls.Tabs().SetTabIndex(static_cast<int>(i));
      // True means that the part has a tab, not that it was shown: TabChange may have refused the
      // selection.
      return true;
    }
  return false;
}

bool TMsgViewFrame::NextTab(bool Reverse) {
  // A viewer with tabs of its own steps through those first; the frame's tabs move only when it
  // reports that it couldn't.
  if (TMsgPartViewer *V = CurrentViewer())
    if (V->HasTabs() && V->NextTab(Reverse)) return true;
  const int N = static_cast<int>(fViewablePartsW.size());
  if (CurrentPage() < 0 || N < 2) return false;
  int Target = fActivePart + (Reverse ? -1 : 1);
  // Recorded before wrapping, so a wrap moves the tab yet returns false. With three tabs and the
  // last one active, going forward gives 3, which becomes 0, and the caller learns that the end
  // was passed.
  const bool InRange = Target >= 0 && Target < N;
  if (Target >= N) Target = 0;
  if (Target < 0) Target = N - 1;
  fControls.Tabs().SetTabIndex(Target);
  return InRange && fControls.Tabs().TabIndex() == Target;
}

void TMsgViewFrame::SetShowKludges(bool V) {
  if (fShowKludges == V) return;
  fShowKludges = V;
  if (fCmdHandler) fCmdHandler->VFCmdShowKludges(V);
  if (fContent) {
    TMsgContent *C = fContent;
    // LoadMessage drops the frame's use while reloading the same message, so one is held across
    // the call. If the frame has the only use, the count goes 1, 2, 3, 2, 1.
    C->IncUse();
    LoadMessage(C);
    C->DecUse();
  }
}

void TMsgViewFrame::PlaceParts() {
  fAttachPane.Layout();
  if (fIsFramed) fControls.SetTabsVisible(fViewablePartsW.size() > 1);
}

void TMsgViewFrame::MenusRebuilt() {
  TMsgPartViewer *V = CurrentViewer();
  if (!V) return;
  EnableZoomCommands();
  V->Activate(ViewPanel());
}

// Clear, Cleanup and Selection act once and stop their timer first, while Rss keeps running to
// animate. Search is left to the find bar, which has its own callbacks to start and stop it.
void TMsgViewFrame::OnTimer(int Id) {
  switch (Id) {
    case vf_timer::Clear:
      fControls.StopTimer(Id);
      fControls.SetBanner(fContent ? u"" : kNoMessageLoaded, true);
      if (!fContent) fControls.SetReceVisible(false);
      break;
    case vf_timer::Cleanup:
      fControls.StopTimer(Id);
      fAttachPane.Drag.Cleanup();
      break;
    case vf_timer::Search:
      fFindBar.TimerExpired();
      break;
    case vf_timer::Selection:
      fControls.StopTimer(Id);
      if (OnSelectionChange) OnSelectionChange(*this);
      if (OnSelectionCommands) OnSelectionCommands();
      break;
    case vf_timer::Rss:
      // The tab index is checked against the current tabs because they may have been rebuilt since
      // the timer started. With no loading tab left, the timer stops itself.
      if (fRssEntireTextTab >= 0 && fRssEntireTextTab < static_cast<int>(fControls.Tabs().Tabs.size())) {
        // The image runs from 0 to 7 and back to 0.
        fRssImage = (fRssImage + 1) % kRssLoadImages;
        fControls.Tabs().Tabs[fRssEntireTextTab].ImageIndex = fRssImage;
        fControls.TabsChanged();
      } else {
        fControls.StopTimer(Id);
      }
      break;
    default:
      fControls.StopTimer(Id);
      break;
  }
}

void TMsgViewFrame::RssEntireTextLoaded() {
  fControls.StopTimer(vf_timer::Rss);
  if (fRssEntireTextTab >= 0 && fRssEntireTextTab < static_cast<int>(fControls.Tabs().Tabs.size())) {
    // Image -1 takes the progress picture off the tab, and resetting the tab index below marks
    // that no entire text is loading.
    fControls.Tabs().Tabs[fRssEntireTextTab].ImageIndex = -1;
    fControls.TabsChanged();
  }
  fRssEntireTextTab = -1;
}

void TMsgViewFrame::OpenURL(const std::u16string &URL) {
  if (URL.empty()) return;
  // An anchor of the shown document never leaves the view.
  if (URL[0] == u'#') return;
  // Without a handler of its own the frame's links go to its list pane, which
  // asks itself before a local file or an outside program opens (asking here
  // too put the same question twice).
  if (!fCmdHandler && fListPane) return ::OpenURL(*fListPane, URL);
  // Reached with a command handler, or with neither handler nor pane. A "file:" link or text
  // without a scheme is put to the user first, and a refusal ends the call.
  if (!IsSafeScheme(URL) && !fControls.Confirm(u"Open this link?\n\n" + URL)) return;
  if (fCmdHandler) fCmdHandler->VFCmdOpenLink(URL);
}
