/*
 * Drives a web-browser control for HTML parts and for the entire text of RSS items, and builds the
 * page text the control serves to itself. Activate loads the engine on first need, makes the
 * control and wires its events; LoadContent then converts a part, sets the charset names and hands
 * over the HTML. Without a control, loading returns false and the queries answer empty or zero.
 * The RSS viewer reuses all this but sends the control to an address instead.
 */
#include "viewer/parts/win_html_viewer.h"

#include "foundation/hook_tables.h"
#include "msgformat/charset_converters.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "platform/utf.h"
#include "viewer/parts/html_viewer.h"
#include "viewer/parts/view_controls.h"

namespace {

// The entire-text address of an RSS item's link part.
constexpr std::int32_t kRssEntireTextURL = 3080;
// The message's base flag: the user chose its character set.
constexpr std::uint32_t kUserCharsetFlag = 0x2000000;
// How far into the page the first META tag is looked for.
constexpr std::size_t kMetaScanBytes = 3000;

std::string MetaLine(const std::string &Charset) {
  return "<HTML><HEAD><META http-equiv=Content-Type content=\"text/html;\" charset=\"" + Charset + "\">";
}

// Whether the first "<META" tag (up to its ">") of Page's first bytes names a charset.
bool FirstMetaHasCharset(const std::string &Page) {
  // Upper-casing lets one search match any spelling of the tag. A tag that does not close within
  // the scanned bytes is searched up to their end.
  const std::string Head = UpperCaseAsciiA(std::string_view(Page).substr(0, kMetaScanBytes));
  const std::size_t Start = Head.find("<META");
  if (Start == std::string::npos) return false;
  const std::size_t End = Head.find('>', Start);
  const std::string_view Tag =
      std::string_view(Head).substr(Start, End == std::string::npos ? std::string::npos : End - Start);
  return Tag.find("CHARSET") != std::string_view::npos;
}

}  // namespace

PL_HOOK_TABLE(TWebBrowserServices, WebBrowserServices)

bool WebBrowserAvailable() {
  const TWebBrowserServices &S = WebBrowserServices();
  return static_cast<bool>(S.MakeBrowser) || static_cast<bool>(S.Load);
}

// Safe to call repeatedly: once MakeBrowser is filled nothing is loaded again, and after a failed
// load the emptied slot prevents another try.
bool LoadWebBrowser() {
  TWebBrowserServices &S = WebBrowserServices();
  if (!S.MakeBrowser && S.Load) {
    // A copy: the loader empties the slot while it runs.
    const std::function<void()> Load = S.Load;
    // Running the slot itself would destroy the function object in the middle of its own call when
    // the loader clears it.
    Load();
  }
  return static_cast<bool>(S.MakeBrowser);
}

// The user's charset goes in without looking at the page's own META. For example, UserCharSet
// "koi8-r" during a load puts a koi8-r line on top; after the load, or with no user choice,
// DefCharSet is added only to a page whose first META names no charset.
std::string InternalPageAnswer(const std::string &Last, bool LoadState, const std::string &UserCharSet,
                               const std::string &DefCharSet) {
  std::string Page;
  if (LoadState && !UserCharSet.empty())
    Page = MetaLine(UserCharSet);
  else if (!DefCharSet.empty() && !FirstMetaHasCharset(Last))
    Page = MetaLine(DefCharSet);
  Page += Last;
  return Page;
}

// For example, "12/" becomes "12\", loses the separator and gives 12, while "1/2" gives 0 because
// of the separator inside.
int InternalPageSerial(const std::u16string &Rest) {
  std::u16string R = Rest;
  for (char16_t &c : R)
    if (c == u'/') c = u'\\';
  if (!R.empty() && R.back() == u'\\') R.pop_back();
  // Nine digits are at most 999999999, which fits an int, so the sum below cannot overflow.
  // Serials start at 1, which leaves 0 free to mean none.
  if (R.empty() || R.size() > 9) return 0;
  int N = 0;
  for (char16_t c : R) {
    if (c < u'0' || c > u'9') return 0;
    N = N * 10 + (c - u'0');
  }
  return N;
}

TMsgWinHTMLViewer::TMsgWinHTMLViewer(TPartViewerFrame *AFrame)
    : TMsgPartViewer(AFrame), RemoteImages(&ProgramRemoteImages()) {}

TMsgWinHTMLViewer::~TMsgWinHTMLViewer() { TMsgWinHTMLViewer::DestroyCtl(); }

void TMsgWinHTMLViewer::DestroyCtl() { eMsg.reset(); }

// When the engine or the control can't be had, eMsg stays null and the next call tries again.
void TMsgWinHTMLViewer::Activate(TViewParent *ParentCtl) {
  if (!eMsg) {
    if (!LoadWebBrowser()) return;
    eMsg = WebBrowserServices().MakeBrowser(ParentCtl);
    if (!eMsg) return;
    eMsg->SetVisible(false);
    // The handlers capture this; the viewer owns the control, so they go away with it.
    eMsg->OnHotSpotClick = [this](const std::u16string &URL, bool &Handled) { HotSpotClick(URL, Handled); };
    eMsg->OnHotSpotCovered = [this](const std::u16string &URL) { HotSpotCovered(URL); };
    eMsg->OnCtrlN = [this] { CtrlN(); };
    // Called here and not in the constructor, so that the override of a derived class runs.
    Configure(*eMsg);
  }
  eMsg->SetPopup(Frame ? Frame->ViewPopup() : nullptr);
}

void TMsgWinHTMLViewer::HotSpotClick(const std::u16string &URL, bool &Handled) {
  // Blank pages, with or without a suffix after "about:blank", are neither remembered nor opened.
  if (URL.empty() || URL.compare(0, 11, u"about:blank") == 0) return;
  if (Frame) Frame->ClearForcedURL();
  fLastURLW = URL;
  // A jump within the page, such as "#top", is remembered but left unhandled, so the browser
  // follows it itself.
  if (URL[0] == u'#') return;
  if (Frame) Frame->OpenURL(URL);
  Handled = true;
}

void TMsgWinHTMLViewer::HotSpotCovered(const std::u16string &URL) {
  // The marker "#internal_img#" is not shown as a hint, yet it is still kept as the last URL.
  if (eMsg) eMsg->SetHint(URL == u"#internal_img#" ? std::u16string() : URL);
  fLastURLW = URL;
}

void TMsgWinHTMLViewer::CtrlN() {
  if (eMsg) eMsg->PostKeyToWindow('N', kCtrlKey);
}

bool TMsgWinHTMLViewer::LoadContent(TAttach &A, std::int64_t &DecodedSize) {
  if (RemoteImages) RemoteImages->ClearBlocked();
  if (!eMsg) return false;
  // Cleared before the conversion, so a part that gives no HTML leaves no current part behind.
  CurAttach = nullptr;
  if (OverrideFor != &A) OverrideFor = nullptr;
  TAbstractXLAT *X = nullptr;
  std::unique_ptr<TMemoryStream> S = A.GetAsHtml(X, DecodedSize);
  if (!X) X = A.XTable();
  if (!IsNeutralXlat(X)) {
    eMsg->UserCharSetStr.clear();
    eMsg->DefCharSetStr.clear();
    TMsgContent *C = Frame ? Frame->Content() : nullptr;
    // Only one of the two names is set, and before LoadFromStream, so that they are in place when
    // the load starts. A choice made in this viewer or flagged on the message counts as the
    // user's.
    if (fsetusercarset || (C && (C->BaseFlags & kUserCharsetFlag)))
      eMsg->UserCharSetStr = X->Charset;
    else
      eMsg->DefCharSetStr = X->Charset;
  }
  if (!S) return false;
  S->SetPosition(0);
  eMsg->LoadFromStream(*S);
  CurAttach = &A;
  if (Frame) Frame->SetMessageCharset(X);
  return true;
}

std::u16string TMsgWinHTMLViewer::_SelectedTextW() { return Utf8ToUtf16(_SelectedText()); }

TMsgTextSelection::TSelRange TMsgWinHTMLViewer::SelectedTextPos() {
  TMsgTextSelection::TSelRange R;
  R.X = 1;
  // The length is in UTF-8 bytes, not characters: a selected "é" counts as 2.
  R.Y = eMsg ? static_cast<std::int32_t>(eMsg->SelectionLength()) : 0;
  return R;
}

TVFViewSearchCapabilities TMsgWinHTMLViewer::SearchCapabilities() {
  TVFViewSearchCapabilities C;
  C.Include(vfscSearch);
  C.Include(vfscUseCase);
  return C;
}

bool TMsgWinHTMLViewer::ScrollContent(TVFScrollCode) { return eMsg && eMsg->ScrollContent(); }

void TMsgRssEntireTextViewer::Configure(TWebBrowserControl &C) {
  C.OnlyLocalBrowsingIsAllowed = false;
  // OnLoadFinished is looked up when the event fires, so it may be assigned after the control was
  // made.
  C.OnDocumentComplete = [this] {
    if (OnLoadFinished) OnLoadFinished();
  };
}

bool TMsgRssEntireTextViewer::LoadContent(TAttach &A, std::int64_t &) {
  if (RemoteImages) RemoteImages->ClearBlocked();
  if (!eMsg) return false;
  if (OverrideFor != &A) OverrideFor = nullptr;
  CurAttach = &A;
  // Returns before the page has arrived; its end is told through OnLoadFinished. DecodedSize is
  // left as the caller set it.
  eMsg->Navigate(A.GetWStr(kRssEntireTextURL));
  return true;
}
