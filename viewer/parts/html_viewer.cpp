/*
 * Shows one HTML part at a time in a control and answers what the control asks back. Activate
 * makes the control and ties its events to the handlers below; LoadContent then runs BeginLoad,
 * sets the character set, applies the profile and hands the stream over, in that order. CurAttach,
 * MyProfile and OverrideFor are shared between loads and say which part is shown, with which
 * profile, and whether the user chose it. Scroll requests are posted to a message target of the
 * viewer, so they take effect after the call that asked for them. Without a control, loads answer
 * false and the queries give empty or -1 results.
 */
#include "viewer/parts/html_viewer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config/config_db.h"
#include "config/pref_viewer_pages.h"
#include "config/workplace_settings.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/html_to_text.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "render/paint/visual_tree.h"
#include "render/remote/img_rules.h"
#include "render/remote/remote_images.h"
#include "viewer/parts/smileys.h"

namespace {

// The manager of the program behind the remote-image source.
class TProgramRemoteImages : public TRemoteImageSource {
public:
  bool DownLoadUrl(const std::u16string &Url, const std::u16string &Context, const std::u16string &Base,
                   TStorageType Type, HWND Wnd, std::uint32_t Msg, std::uintptr_t Id, TBackinfotype BackInfo,
                   std::unique_ptr<TMemoryStream> &Out, bool Force) override {
    // Called before each request, so nothing has to start the manager beforehand. If there is
    // still none, the answer is false and Out is left alone.
    InitDownloadMngr();
    TDLManager *M = DownloadManager();
    return M && M->DownLoadUrl(Url, Context, Base, Type, Wnd, Msg, Id, BackInfo, Out, Force);
  }
  // Does not call InitDownloadMngr: clearing the list is no reason to start a manager.
  void ClearBlocked() override {
    if (TDLManager *M = DownloadManager()) M->ClearBlocked();
  }
};

// The message loader shows the parts of HTML and of text-and-HTML messages
// in the modes the viewer's preferences keep.
struct THtmlViewModesWiring {
  THtmlViewModesWiring() {
    // The lambdas read the preference at each call, so a changed setting counts for the next
    // message without wiring again.
    MsgLoaderServices().HtmlViewMode = [] { return WorkplaceSettings().HTMLViewMode; };
    MsgLoaderServices().TextHtmlViewMode = [] { return WorkplaceSettings().TextHTMLViewMode; };
  }
};
// Exists for its constructor, which runs during static initialisation; MsgLoaderServices() must be
// usable that early.
const THtmlViewModesWiring gHtmlViewModesWiring;

std::unique_ptr<TMemoryStream> FileStream(const std::u16string &Path) {
  auto M = std::make_unique<TMemoryStream>();
  if (!LoadFileToMemStream(Path, *M)) return nullptr;
  M->SetPosition(0);
  return M;
}

}  // namespace

bool IsNeutralXlat(TAbstractXLAT *X) { return X == nullptr || X == XlatTables().DefaultXlat(); }

// 0 covers a neutral table, a missing database and a character set without a profile alike;
// ApplyProfile then falls back to the frame's profile.
std::uint32_t BoundViewerProfile(TAbstractXLAT *X) {
  if (IsNeutralXlat(X)) return 0;
  TConfigDB *DB = GetConfigDB();
  return DB ? DB->GetCharsetViewerProfile(X->Charset) : 0;
}

// One static object serves all viewers, which keep a plain pointer to it and must not delete it.
TRemoteImageSource &ProgramRemoteImages() {
  static TProgramRemoteImages Source;
  return Source;
}

// ------------------------------------------------------------ TMsgHTMLViewer

TMsgHTMLViewer::TMsgHTMLViewer(TPartViewerFrame *AFrame)
    : TMsgPartViewer(AFrame), RemoteImages(&ProgramRemoteImages()) {
  // Runs when a posted request is dispatched, which may be after DestroyCtl, hence the null check
  // on the control. The page height is also read then, so a resize in between counts. Negative
  // distances scroll up.
  fScrollTarget = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
    render::TViewerCss *V = Viewer();
    if (M.Msg != WM_VSCROLL || !V) return 0;
    const int Page = V->Window().ClientHeight();
    switch (static_cast<int>(M.WParam)) {
      case render::SB_LINEUP: V->ScrollBy(-kScrollLine); break;
      case render::SB_LINEDOWN: V->ScrollBy(kScrollLine); break;
      case render::SB_PAGEUP: V->ScrollBy(-Page); break;
      case render::SB_PAGEDOWN: V->ScrollBy(Page); break;
      default: break;
    }
    return 0;
  });
}

TMsgHTMLViewer::~TMsgHTMLViewer() {
  // The target's handler captures this, so it goes first. The call below is qualified because
  // virtual dispatch in a destructor stops at this class anyway.
  DeallocateMessageTarget(fScrollTarget);
  TMsgHTMLViewer::DestroyCtl();
}

void TMsgHTMLViewer::DestroyCtl() { eMsg.reset(); }

void TMsgHTMLViewer::Activate(TViewParent *ParentCtl) {
  if (!eMsg) {
    // A parent that is no TViewControlHost leaves eMsg null, and later loads answer false. Once a
    // control exists this block is skipped, so the events are tied once for each control.
    auto *Host = dynamic_cast<TViewControlHost *>(ParentCtl);
    if (Host) eMsg = Host->MakeHtmlControl();
    if (eMsg) {
      render::TViewerCss &V = eMsg->Viewer();
      // A short message is shown when its load returns; a long one goes on
      // loading in slices that leave the window free, to its end.
      V.QuickStart = true;
      V.FOnImageRequest = [this](TObject *Sender, const std::u16string &Src, TStream *&Stream, std::u16string &Name,
                                 void *&Task, int ImgId, int MsgId) {
        HtmlImageRequest(Sender, Src, Stream, Name, Task, ImgId, MsgId);
      };
      V.OnHotSpotCoveredEx = [this](TObject *Sender, const std::u16string &Src, bool IsImage,
                                    const std::u16string &Alt) { HtmlHotSpotChangeEx(Sender, Src, IsImage, Alt); };
      V.OnHotSpotClick = [this](TObject *Sender, const std::u16string &Src, bool &Handled) {
        HtmlHotSpotClick(Sender, Src, Handled);
      };
      V.FViewImages = true;
      eMsg->OnKeyDown = [this](int &Key, std::uint16_t Shift) { HTMLKeyDown(Key, Shift); };
      V.OnSelectionChange = [this](TObject *) {
        if (Frame) Frame->NotifySelectionChange();
      };
    }
  }
  if (Frame) Frame->EnableZoomCommands();
  if (eMsg) eMsg->SetPopup(Frame ? Frame->ViewPopup() : nullptr);
}

TMsgViewerSettings TMsgHTMLViewer::ProfileSettings() {
  // The test for a positive number comes before the cast, so a negative MyProfile is not looked up
  // as a huge id. An id the database does not know ends at the default settings too.
  if (MyProfile > 0)
    if (TConfigDB *DB = GetConfigDB())
      if (TMsgViewerProfile *P = DB->GetViewerProfileByDword(static_cast<std::uint32_t>(MyProfile)))
        return P->ViewSettings();
  return GlobalViewerSettings();
}

void TMsgHTMLViewer::ApplyProfile(TAbstractXLAT *X) {
  const std::uint32_t Bound = BoundViewerProfile(X);
  // A bound profile wins unless the user chose one for this part. With 5 bound and 8 current in
  // the frame, MyProfile becomes 5 while OverrideFor is null, and 8 while it is set.
  MyProfile = OverrideFor || Bound == 0 ? (Frame ? Frame->CurrentProfile() : 0) : static_cast<int>(Bound);
  // The frame is told the profile really used, which differs from its own when the character set
  // has one bound.
  if (Frame) Frame->DeafSetProfile(MyProfile);
  if (!eMsg) return;
  const TMsgViewerSettings S = ProfileSettings();
  // Entries of S.Fonts are picked by number: 0 is the text, 1 the background, 4 the links and 6
  // preformatted text.
  render::TViewerCss &V = eMsg->Viewer();
  // The profile keeps system colours ("the window's background") as such: the
  // viewer gets the palette's colours they stand for.
  V.ControlColor = static_cast<std::int32_t>(ColorToRGB(S.Fonts[1].Color));
  V.LColor = static_cast<std::int32_t>(ColorToRGB(S.Fonts[4].Color));
  // The + 36 in the height below rounds to the nearest pixel: 10 points give 996 / 72 = 13, 11
  // points 1092 / 72 = 15. A size of 0 or less keeps the control's height.
  V.Font.Name = S.Fonts[0].Name;
  V.Font.Color = static_cast<std::int32_t>(ColorToRGB(S.Fonts[0].Color));
  // Sizes are points; the control's font is measured in pixels at 96 dots an inch.
  if (S.Fonts[0].Size > 0) V.Font.Height = (S.Fonts[0].Size * 96 + 36) / 72;
  if (!S.Fonts[6].Name.empty()) V.PreFont = S.Fonts[6].Name;
}

bool TMsgHTMLViewer::BeginLoad(TAttach &A) {
  if (!eMsg) return false;
  // Cleared first, so a load that fails later leaves no part behind for Text() to read.
  CurAttach = nullptr;
  // Parts are compared by address: the user's choice lasts only while the same TAttach object is
  // loaded again.
  if (OverrideFor != &A) OverrideFor = nullptr;
  return true;
}

std::unique_ptr<TMemoryStream> TMsgHTMLViewer::BeginTextLoad(TAttach &A) {
  if (!BeginLoad(A)) return nullptr;
  // The profile is applied before the text is read, so fonts and colours have changed even when
  // nullptr is returned.
  ApplyProfile(A.XTable());
  std::unique_ptr<TMemoryStream> M;
  A.FillTextStream(M, "");
  // A part without data is refused (the frame gives it no tab).
  if (!M || M->GetSize() == 0) return nullptr;
  M->SetPosition(0);
  return M;
}

bool TMsgHTMLViewer::LoadContent(TAttach &A, std::int64_t &DecodedSize) {
  // Stands before the control check, so the list is cleared for loads that fail as well.
  if (RemoteImages) RemoteImages->ClearBlocked();
  if (!BeginLoad(A)) return false;
  TAbstractXLAT *X = nullptr;
  std::unique_ptr<TMemoryStream> S = A.GetAsHtml(X, DecodedSize);
  // GetAsHtml may name the table itself; the part's own table is used only when it leaves X null.
  if (!X) X = A.XTable();
  render::TViewerCss &V = eMsg->Viewer();
  // A neutral table sets nothing, so the control keeps the character set it had. Otherwise the
  // part's set is either the user's choice or just the document default. Both are made before the
  // load so that it starts with them.
  if (!IsNeutralXlat(X)) {
    TMsgContent *C = Frame ? Frame->Content() : nullptr;
    if (fsetusercarset || (C && (C->BaseFlags & 0x2000000)))
      V.SetUserCharsetStr(X->Charset);
    else
      V.SetDefCharSetStr(X->Charset);
  }
  ApplyProfile(X);
  if (!S) return false;
  S->SetPosition(0);
  // The stream now belongs to the control. Pictures requested during this call are looked up
  // through the frame's content, since CurAttach is set only afterwards.
  V.LoadFromStreamEx(std::move(S), Frame ? Frame->SmileyPreprocessor() : nullptr, nullptr);
  CurAttach = &A;
  if (Frame) Frame->SetMessageCharset(X);
  return true;
}

void TMsgHTMLViewer::ClearContent() {
  if (eMsg) eMsg->Viewer().clear();
}

bool TMsgHTMLViewer::HasSelection() { return eMsg && eMsg->Viewer().SelLength() > 0; }

// Reads the part again rather than the control, so the text is whole even while a long message is
// still loading.
std::string TMsgHTMLViewer::Text() {
  if (!CurAttach) return {};
  std::unique_ptr<TMemoryStream> M;
  CurAttach->FillTextStream(M, "");
  if (!M || M->GetSize() == 0) return {};
  std::string Plain;
  HtmlToPlainA(M->DataString(), 0, Plain);
  return Plain;
}

std::u16string TMsgHTMLViewer::TextW(bool ForQuote) {
  if (!eMsg) return {};
  // A quote of converted plain text takes the part's own text, not the text of the HTML made from
  // it.
  if (ForQuote && IsActuallyPlain() && CurAttach) return CurAttach->TextW();
  // QuickStart may leave the end of a long message unloaded; without this the text would stop
  // short. SelectAll and Search need it for the same reason.
  eMsg->Viewer().CompleteLoad();
  return eMsg->Viewer().GetAllTextW();
}

std::u16string TMsgHTMLViewer::_SelectedTextW() { return eMsg ? eMsg->Viewer().GetSelectTextW() : std::u16string(); }

std::string TMsgHTMLViewer::_SelectedText() { return eMsg ? Utf16ToUtf8(_SelectedTextW()) : std::string(); }

TMsgTextSelection::TSelRange TMsgHTMLViewer::SelectedTextPos() {
  if (!eMsg) return {-1, -1};
  int First = -1, Last = -1;
  // Last is the last selected character, not one past it: three letters from position 4 give {4,
  // 6}.
  eMsg->Viewer().GetSelectPoint(First, Last);
  return {First, Last};
}

std::string TMsgHTMLViewer::SelectedHtmlPart() {
  return eMsg ? Utf16ToUtf8(eMsg->Viewer().SaveToHtmlAdv(true)) : std::string();
}

void TMsgHTMLViewer::CopyToClipboard() {
  if (eMsg) eMsg->Viewer().CopyToClipboard();
}

void TMsgHTMLViewer::SelectAll() {
  if (!eMsg) return;
  eMsg->Viewer().CompleteLoad();
  eMsg->Viewer().SelectAll();
}

void TMsgHTMLViewer::Zoom(bool Hi) {
  if (!eMsg) return;
  render::TViewerCss &V = eMsg->Viewer();
  const int Z = V.GetDeltaSize();
  // Integer division cuts off, so steps are not exactly reversible: 100 out gives 90, and 90 in
  // gives 99.
  V.SetDeltaSize(Hi ? Z * 110 / 100 : Z * 100 / 110);
}

TVFViewSearchCapabilities TMsgHTMLViewer::SearchCapabilities() { return {vfscSearch, vfscUseCase}; }

bool TMsgHTMLViewer::Search(const std::u16string &AText, TVFViewSearchCapabilities Options) {
  fLastSearchText = AText;
  // Holds "ignore case", the reverse of the option: true when vfscUseCase is absent.
  fLastSearchCase = !Options.Has(vfscUseCase);
  fLastSearchAll = Options.Has(vfscSelectAll);
  if (!eMsg) return false;
  render::TViewerCss &V = eMsg->Viewer();
  V.CompleteLoad();  // the search covers the whole message
  // A regular expression search does not pass vfscWholeWords on.
  const bool Found = Options.Has(vfscRegEx)
                         ? V.FindAndSelectRegExp(AText, fLastSearchCase, fLastSearchAll)
                         : V.FindAndSelect(AText, fLastSearchCase, fLastSearchAll, Options.Has(vfscWholeWords));
  if (Found) {
    // The last match is selected only when vfscLast is asked for without vfscFirst; otherwise the
    // first one is.
    if (Options.Has(vfscLast) && !Options.Has(vfscFirst))
      V.FindNextSel(true, false, true);
    else
      V.FindNextSel(true, true, false);
  }
  return Found;
}

bool TMsgHTMLViewer::SearchNext(TVFViewSearchCapability Direction) {
  if (!eMsg) return false;
  // A direction other than forward, first or last leaves all three arguments false.
  return eMsg->Viewer().FindNextSel(Direction == vfscForward || Direction == vfscFirst, Direction == vfscFirst,
                                    Direction == vfscLast);
}

void TMsgHTMLViewer::ClearSearch() {
  if (eMsg) eMsg->Viewer().ClearFind();
}

bool TMsgHTMLViewer::ScrollContent(TVFScrollCode ScrollCode) {
  if (!eMsg) return false;
  render::TViewerCss &V = eMsg->Viewer();
  const int Pos = V.TextUpPos(), Page = V.Window().ClientHeight(), Max = V.DocHeight();
  // In a document 1000 high with a page of 300 this holds up to position 699. The answers describe
  // the position before the posted scroll is carried out.
  const bool Below = Pos < Max - Page;
  auto Post = [this](int Code) { PostMessageSafe(fScrollTarget, WM_VSCROLL, static_cast<WPARAM>(Code), 0); };
  switch (ScrollCode) {
    case vfscPgUp:
      Post(render::SB_PAGEUP);
      return Pos > 0;
    case vfscDown:
      Post(render::SB_LINEDOWN);
      return Below;
    case vfscUp:
      Post(render::SB_LINEUP);
      return Pos > 0;
    case vfscLeft:
      // Left and right move a line up or down, yet answer false wherever the view stands.
      Post(render::SB_LINEUP);
      return false;
    case vfscRight:
      Post(render::SB_LINEDOWN);
      return false;
    case vfscPgDown:
    case vfscSpace:
      // Unlike the other codes, a page down is posted only when there is something below.
      if (Below) Post(render::SB_PAGEDOWN);
      return Below;
    default:
      return false;
  }
}

void TMsgHTMLViewer::ViewProfileChanged(int Id) {
  if (Id == -1) return;
  MyProfile = Id;
  // Must be set before the reload: BeginLoad keeps it for the same part, and ApplyProfile then
  // takes the frame's CurrentProfile(), overwriting MyProfile. The frame must therefore report Id
  // by then.
  OverrideFor = CurAttach;
  if (Frame) Frame->ReloadContent();
}

int TMsgHTMLViewer::GetTopViewPos() { return eMsg ? eMsg->Viewer().TextUpPos() : -1; }

void TMsgHTMLViewer::SetTopViewPos(int avpos) {
  // Ignores the -1 that GetTopViewPos gives without a control, so a saved position can be handed
  // back unchecked.
  if (eMsg && avpos >= 0) eMsg->Viewer().SetTextUpPos(avpos);
}

void TMsgHTMLViewer::HtmlImageRequest(TObject *, const std::u16string &ASRC, TStream *&Stream, std::u16string &Name,
                                      void *&, int aimgid, int amsgid) {
  // Passes ownership to the caller through a raw pointer and deletes a stream already there. A
  // null M leaves Stream as it was, which means no picture now.
  auto Give = [&Stream](std::unique_ptr<TMemoryStream> M) {
    if (!M) return;
    M->SetPosition(0);
    delete Stream;
    Stream = M.release();
  };
  // A data URL is decoded here whatever it holds, never fetched.
  if (IsDataUrl(ASRC)) {
    std::string Bytes;
    if (DecodeImageDataUrl(ASRC, Bytes)) Give(std::make_unique<TMemoryStream>(std::move(Bytes)));
    return;
  }
  if (ASRC == u"htm_noimage.bmp") {
    Give(std::make_unique<TMemoryStream>(BuiltInNoImageBitmap()));
    return;
  }
  static constexpr std::u16string_view kInternal = u"pellamfile:///";
  // The prefix must match in exact case. Other spellings, and paths not in the internal list, go
  // on to the message's parts and then the remote source.
  if (ASRC.compare(0, kInternal.size(), kInternal) == 0) {
    const std::u16string Path = ASRC.substr(kInternal.size());
    if (IsInternalImagePath(Path)) {
      const std::u16string File = ExpandPathMacros(Path);
      std::u16string Dir, Base, Ext;
      SplitFileNameW(File, Dir, Base, Ext);
      Name = Base + Ext;
      // The extension keeps its dot and gets another behind it, so ".PNG." is found but ".PN." is
      // not. The size test keeps out an empty extension, whose lone "." would match.
      const std::u16string Upper = GetFileExtUpper(File);
      // Both paths are compared in canonical form, and the file read is the canonical path that
      // was checked. An empty result refuses the picture.
      const std::string Canon = CanonicalPath(File), Images = CanonicalPath(SmileyImageDir());
      // Only pictures inside the smiley folder, whatever the list says.
      if (Upper.size() > 1 && std::u16string_view(u".JPG.JPEG.PNG.GIF.BMP.").find(Upper + u".") != std::u16string::npos &&
          !Canon.empty() && !Images.empty() && IsPathInside(Canon, Images))
        Give(FileStream(Utf8ToUtf16(Canon)));
      return;
    }
  }
  TMsgContent *C = Frame ? Frame->Content() : nullptr;
  if (C)
    if (TAttach *Part = C->FindPart(ASRC)) {
      // A matching part ends the request even if it yields no stream, so its address is not asked
      // for remotely.
      Give(Part->GetMemStream());
      return;
    }
  if (!eMsg || !RemoteImages) return;
  std::u16string Info;
  if (C) {
    const std::u16string FolderName = C->Folder ? C->Folder->DisplayName() : std::u16string();
    Info = MakeImgRequestContext(FolderName, C->GetStdFieldW(74), C->GetStdFieldW(1));
  }
  std::unique_ptr<TMemoryStream> Now;
  // The control's window, message and image number go along so that the manager can report a
  // picture that arrives later. The result is not needed: Now stays null when nothing is there
  // yet.
  RemoteImages->DownLoadUrl(ASRC, Info, eMsg->Viewer().BaseHref(), stDonloadImg, eMsg->Viewer().Handle(),
                            static_cast<std::uint32_t>(amsgid), static_cast<std::uintptr_t>(aimgid), bitOnlyFullLoad,
                            Now, false);
  Give(std::move(Now));
  if (Frame) Frame->CheckImgDownLoadButton(false);
}

void TMsgHTMLViewer::HtmlHotSpotChangeEx(TObject *, const std::u16string &SRC, bool, const std::u16string &AltText) {
  // A link shows its address; an empty one or the smiley marker shows the alternative text, such
  // as ":-)".
  if (eMsg) eMsg->SetHint(!SRC.empty() && SRC != u"#internal_img#" ? SRC : AltText);
  fLastURLW = SRC;
}

void TMsgHTMLViewer::HtmlHotSpotClick(TObject *, const std::u16string &SRC, bool &Handled) {
  if (SRC.empty()) return;
  if (Frame) Frame->ClearForcedURL();
  fLastURLW = SRC;
  if (SRC[0] == u'#') {
    // False leaves the jump to an anchor to the control itself.
    Handled = false;
    return;
  }
  if (Frame) Frame->OpenURL(SRC);
  Handled = true;
}

void TMsgHTMLViewer::HTMLKeyDown(int &Key, std::uint16_t Shift) {
  switch (Key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      // A key set to 0 counts as consumed, so the control does nothing more with it.
      Key = 0;
      return;
    case VK_TAB: {
      // Only plain Tab and Shift+Tab move between links; with Ctrl or a combination the key passes
      // on untouched.
      if (Shift != 0 && Shift != kShiftKey) return;
      Key = 0;
      if (!eMsg) return;
      const bool Back = Shift == kShiftKey;
      const LRESULT R = eMsg->Viewer().Perform(render::kMsgFocusEntry, static_cast<WPARAM>(-1), Back ? -1 : 1);
      // A negative answer means there is no further link in that direction. The form is then asked
      // to move the focus: a WPARAM of 1 means the previous control, 0 the next.
      if (R < 0 && Frame && Frame->OwnerForm()) PostMessageSafe(Frame->OwnerForm(), WM_NEXTDLGCTL, Back ? 1 : 0, 0);
      return;
    }
    default:
      return;
  }
}
