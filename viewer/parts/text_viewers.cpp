/*
 * Decodes the text parts of a message and shows them, either in a read-only editor or converted to
 * HTML for the HTML control. On the editor route Activate builds the control, LoadContent fills it
 * and the remaining methods pass requests on to it; without a control they do nothing or answer
 * empty or false. The HTML viewers get their data from BeginTextLoad, convert it and load the
 * result into the viewer. CurAttach is set at the end of a successful load, and the editor route
 * uses it to turn text back into the part's character set.
 */
#include "viewer/parts/text_viewers.h"

#include <algorithm>

#include "foundation/ansi_strings.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/inline_blocks.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"
#include "render/view/plain_text_html.h"
#include "texteditor/editor_options.h"

namespace {

TAbstractXLAT *Neutral() { return XlatTables().DefaultXlat(); }

// The profile bound to X's character set, else the frame's current one.
int CharsetProfile(TAbstractXLAT *X, TPartViewerFrame *Frame) {
  // A bound profile of 0 means none is bound. With 3 bound the result is 3; with none bound and
  // the frame at 5 it is 5; without a frame it is 0.
  const std::uint32_t Bound = BoundViewerProfile(X);
  return Bound ? static_cast<int>(Bound) : Frame ? Frame->CurrentProfile() : 0;
}

// The raw header block of the shown message when A is its first text part
// and the frame asks for the header in it; empty otherwise.
std::string RawHeaderFor(TAttach &A, TPartViewerFrame *Frame) {
  // Callers take an empty result as "no header wanted", so a missing frame or message needs no
  // case of its own.
  TMsgContent *C = Frame ? Frame->Content() : nullptr;
  if (!C || !A.GetBool(text_part_id::IsBodyText) || !A.GetBool(text_part_id::WithRawHeader)) return {};
  return C->GetAStr(content_id::RawHeader);
}

}  // namespace

// ------------------------------------------------------------ TWMEPlainTextViewer

TWMEPlainTextViewer::~TWMEPlainTextViewer() { TWMEPlainTextViewer::DestroyCtl(); }

// The editor goes first because its driver pointers lead into the processor. WText points into
// lines the processor owns, so it is cleared before they go. A later Activate can then build
// everything anew.
void TWMEPlainTextViewer::DestroyCtl() {
  eMsg.reset();
  WText = nullptr;
  fProcessor.reset();
}

// The control is built on the first successful call only. If the parent is no TViewControlHost or
// the host gives no control, eMsg stays null and a later call tries again.
void TWMEPlainTextViewer::Activate(TViewParent *ParentCtl) {
  if (!eMsg) {
    auto *Host = dynamic_cast<TViewControlHost *>(ParentCtl);
    if (Host) eMsg = Host->MakeTextControl();
    if (eMsg) {
      TDizezAdW &E = eMsg->Editor();
      E.SetReadOnly(true);
      // The handlers keep a pointer to this viewer, which owns the editor and so outlives it.
      // Frame is tested when the event comes, not when the handler is set.
      E.OnLinkClick = [this](const std::u16string &URL) {
        if (Frame) Frame->VFCmdOpenLink(URL);
      };
      E.OnStartSearch = [this](bool, const std::u16string &Text) {
        if (Frame) Frame->ShowFindBar(Text);
      };
      E.OnSelectionChange = [this] {
        if (Frame) Frame->NotifySelectionChange();
      };
      E.SelectionSeparator = u"\r\n";
      fProcessor = std::make_unique<TWrapTextProcessor>();
      auto Lines = std::make_unique<TWEmailTextStrings>();
      // Taken before the move below, which hands the lines to the processor and leaves Lines
      // empty.
      WText = Lines.get();
      WText->SetShowSignature(true);
      fProcessor->SetLines(std::move(Lines));
      fProcessor->SetStyleProvider(&GetProfileStyleProvider(static_cast<std::uint32_t>(Frame ? Frame->CurrentProfile() : 0)));
      // One processor fills all three roles. The editor gets plain pointers, so fProcessor must
      // live as long as the editor does.
      E.SetDriver(fProcessor.get(), fProcessor.get(), fProcessor.get());
      // Multiple selections on, Tab left to the window, the rest as the editor preferences say.
      SetupViewerOptions(E);
    }
  }
  // Runs on repeated calls too, so the control picks up the frame's present menu.
  if (eMsg) eMsg->SetPopup(Frame ? Frame->ViewPopup() : nullptr);
}

bool TWMEPlainTextViewer::LoadContent(TAttach &A, std::int64_t &DecodedSize) {
  if (!eMsg) return false;
  // Cleared until the new text stands, so that no text is converted by the character set of the
  // part shown before.
  CurAttach = nullptr;
  TAbstractXLAT *X = A.XTable();
  // From here on X is not null; the decoding and the header conversion below rely on that.
  if (!X) X = Neutral();
  std::string Bytes;
  // A part without data leaves Bytes empty and is shown as an empty text with success, whereas the
  // HTML viewers return false when they get no stream.
  if (std::unique_ptr<TMemoryStream> M = A.GetMemStream()) Bytes = M->DataString();
  int CodePage = 0;
  std::u16string Text = Bytes.empty() ? std::u16string() : DecodeTextDetectBom(Bytes, X->WindowsCodePage, X->Charset, CodePage);

  const int Profile = CharsetProfile(X, Frame);
  fProcessor->SetStyleProvider(&GetProfileStyleProvider(static_cast<std::uint32_t>(Profile)));
  if (Frame) Frame->DeafSetProfile(Profile);

  // Inline PGP blocks are split off into security parts the first time the
  // part is shown. Later showings take the blocks out of the text the same
  // way, over a copy of the part, so that the text stays as it was first
  // shown while the part keeps the objects of the first split only.
  const bool Searched = A.GetBool(attach_id::InlineBlocksSearched);
  // Set after the old value was read, and even when the text has no PGP block, so the first
  // showing settles who may change the part.
  A.SetBool(attach_id::InlineBlocksSearched, true);
  if (Text.find(u"-----BEGIN PGP") != std::u16string::npos) {
    // The splitter works on 8-bit text, so the text goes through UTF-8 and is converted back only
    // if something was split or changed. If a later showing gets no copy of the part, the text
    // stays unsplit rather than altering the part again.
    const std::string Before = Utf16ToUtf8(Text);
    std::string After = Before;
    std::unique_ptr<TAttach> Copy = Searched ? A.GetCopy() : nullptr;
    if (!Searched || Copy)
      if (AddPGPStuff(Copy ? *Copy : A, After) || After != Before) Text = Utf8ToUtf16(After);
  }
  // Taken before the header is put in front, and counted in UTF-16 units, not bytes:
  // "Hello\r\nsecond line\r\n" gives 7 + 13 = 20.
  DecodedSize = static_cast<std::int64_t>(Text.size());

  const std::string Header = RawHeaderFor(A, Frame);
  if (!Header.empty()) {
    // The stored header may end with its empty line already: one empty line separates it from the text.
    const std::string Block = TrimTrailingLineBreaks(Header) + "\r\n\r\n";
    // Header bytes may be in UTF-8 whatever the part declares; if they are not valid UTF-8, the
    // part's own table reads them.
    Text = (IsValidUtf8(Block) ? Utf8ToUtf16(Block) : X->ToUnicode(Block)) + Text;
  }
  // Set on every load, because the line store outlives the part and would otherwise treat the next
  // text's first lines as a header. It comes before SetText so that the new text meets the right
  // setting.
  WText->SetShowHeaderSilent(!Header.empty());
  eMsg->Editor().SetText(Text);
  CurAttach = &A;
  if (Frame) Frame->SetMessageCharset(X);
  return true;
}

void TWMEPlainTextViewer::ClearContent() {
  if (eMsg) eMsg->Editor().Clear();
}

// -1 says that the styles of the profile in use have changed, so they are reread and repainted;
// any other Id switches to that profile.
void TWMEPlainTextViewer::ViewProfileChanged(int Id) {
  if (!eMsg) return;
  if (Id == -1) {
    fProcessor->ReloadStyles();
    eMsg->Editor().FullRepaint();
  } else {
    fProcessor->SetStyleProvider(&GetProfileStyleProvider(static_cast<std::uint32_t>(Id)));
  }
}

std::u16string TWMEPlainTextViewer::LastURLW() {
  return eMsg ? eMsg->Editor().GetCurrentURL(false) : std::u16string();
}

bool TWMEPlainTextViewer::HasSelection() { return eMsg && eMsg->Editor().SelectionVisible(); }

// Before a load, or for a part without a table, the neutral table is used.
std::string TWMEPlainTextViewer::ToPartCharset(const std::u16string &S) {
  TAbstractXLAT *X = CurAttach ? CurAttach->XTable() : nullptr;
  return (X ? X : Neutral())->FromUnicode(S);
}

std::string TWMEPlainTextViewer::Text() { return eMsg ? ToPartCharset(eMsg->Editor().Text()) : std::string(); }

std::u16string TWMEPlainTextViewer::TextW(bool) { return eMsg ? eMsg->Editor().Text() : std::u16string(); }

// Goes through HasSelection, so a selection that is not visible counts as none.
std::string TWMEPlainTextViewer::_SelectedText() { return HasSelection() ? ToPartCharset(_SelectedTextW()) : std::string(); }

std::u16string TWMEPlainTextViewer::_SelectedTextW() {
  return HasSelection() ? eMsg->Editor().SelText() : std::u16string();
}

void TWMEPlainTextViewer::CopyToClipboard() {
  if (eMsg) eMsg->Editor().CopyToClipboard();
}

void TWMEPlainTextViewer::SelectAll() {
  if (eMsg) eMsg->Editor().Caret().SelectAll(false);
}

// The answer tells whether there was room to move in the direction asked; vfscRight answers true
// in every case.
bool TWMEPlainTextViewer::ScrollContent(TVFScrollCode ScrollCode) {
  if (!eMsg) return false;
  TDizezAdW &E = eMsg->Editor();
  const TRect R = E.GetEditRect();
  const int H = R.Height(), W = R.Width(), Top = E.TopLine(), Offset = E.LeftOffset();
  const bool Below = E.Driver().Lines().Count() > Top + E.VisibleLines();
  switch (ScrollCode) {
    case vfscPgDown:
    case vfscSpace:
    case vfscCtrlSpace:
    case vfspcSpaceNUnread:
    case vfspcSpaceMarkNU:
      if (Below) E.ScrollTo(E.PageAfter(Top, H, false), Offset);
      return Below;
    case vfscPgUp:
      if (Top > 0) E.SetTopLine(E.PageBefore(Top, H));
      return Top > 0;
    case vfscDown:
      if (Below) E.SetTopLine(Top + 1);
      return Below;
    case vfscUp:
      if (Top > 0) E.SetTopLine(Top - 1);
      return Top > 0;
    case vfscLeft:
      // A quarter of the width per step, stopped at 0: with a width of 300, offset 300 becomes 225
      // and offset 50 becomes 0.
      if (Offset > 0) E.SetLeftOffset(std::max(0, Offset - W / 4));
      return Offset > 0;
    case vfscRight:
      E.SetLeftOffset(Offset + W);
      return true;
  }
  return false;
}

TVFViewSearchCapabilities TWMEPlainTextViewer::SearchCapabilities() {
  return {vfscSearch, vfscSelectAll, vfscWholeWords, vfscUseCase, vfscRegEx};
}

// vfscSelectAll turns into showing all hits, not into a selection. vfscSearch itself sets no flag.
bool TWMEPlainTextViewer::Search(const std::u16string &AText, TVFViewSearchCapabilities Options) {
  if (!eMsg) return false;
  TMESearchOptions O = 0;
  if (Options.Has(vfscSelectAll)) O |= mesoShowAll;
  if (Options.Has(vfscWholeWords)) O |= mesoWholeWords;
  if (Options.Has(vfscUseCase)) O |= mesoCaseSensitive;
  if (Options.Has(vfscRegEx)) O |= mesoRegExp;
  if (Options.Has(vfscBackward)) O |= mesoBackwards;
  return eMsg->Editor().Caret().SearchText(AText, O);
}

// Passes only a direction; the text and options are those of the last Search. Any value other than
// the three tested searches forward.
bool TWMEPlainTextViewer::SearchNext(TVFViewSearchCapability Direction) {
  if (!eMsg) return false;
  const TMESearchOptions O = Direction == vfscBackward ? mesoBackwards
                             : Direction == vfscFirst  ? mesoFromStart
                             : Direction == vfscLast   ? mesoFromEnd
                                                       : mesoForward;
  return eMsg->Editor().Caret().SearchNext(O);
}

void TWMEPlainTextViewer::ClearSearch() {
  if (eMsg) eMsg->Editor().Caret().ResetSearch();
}

// ------------------------------------------------------------ TMsgHTMLPlainViewer

TAnsiStringList TMsgHTMLPlainViewer::TextLines(TAttach &A, const std::string &Text) {
  TAnsiStringList Lines;
  Lines.SetText(Text);
  TAnsiStringList Header;
  Header.SetText(RawHeaderFor(A, Frame));
  // Going backwards while inserting at 0 keeps the header in its order. Tabs are expanded in
  // header lines only: "X-Tabbed:" is 9 characters, so its tab becomes 7 blanks up to column 16.
  for (int i = Header.Count() - 1; i >= 0; --i) Lines.Insert(0, ExpandTabsA(Header.Strings(i), 8));
  if (A.GetBool(text_part_id::RawHeaderPart)) Lines.Add("");
  return Lines;
}

bool TMsgHTMLPlainViewer::LoadContent(TAttach &A, std::int64_t &DecodedSize) {
  TAbstractXLAT *X = A.XTable();
  std::unique_ptr<TMemoryStream> M = BeginTextLoad(A);
  if (!M) return false;
  DecodedSize = M->GetSize();
  const TAnsiStringList Lines = TextLines(A, M->DataString());
  const bool HeaderPart = A.GetBool(text_part_id::RawHeaderPart);
  render::TViewerCss &V = eMsg->Viewer();
  // The part's code page, such as "windows-1251", becomes only the default character set; the
  // converted text itself is handed over as UTF-8. X is read only when it is not neutral.
  V.SetDefCharSetStr(IsNeutralXlat(X) ? std::string("DEFAULT") : "windows-" + std::to_string(X->WindowsCodePage));
  V.SetUserCharsetStr("utf-8");
  render::LoadPlainTextAsHtml(V, &Lines, HeaderPart || A.GetBool(text_part_id::WithRawHeader), ProfileSettings(),
                              "utf-8", GetHVLoadFlags() == 1, Frame ? Frame->SmileyPreprocessor() : nullptr,
                              nullptr);
  CurAttach = &A;
  if (Frame) Frame->SetMessageCharset(X);
  return true;
}

// ------------------------------------------------------------ TMsgEnrichedPlainViewer

bool TMsgEnrichedPlainViewer::LoadContent(TAttach &A, std::int64_t &DecodedSize) {
  TAbstractXLAT *X = A.XTable();
  std::unique_ptr<TMemoryStream> M = BeginTextLoad(A);
  if (!M) return false;
  auto Html = std::make_unique<TMemoryStream>();
  render::EnrichedTextToHtml(*M, *Html);
  // Writing left the position at the end; without going back the viewer would find nothing to
  // read.
  Html->SetPosition(0);
  // The size of the enriched source, not of the HTML made from it.
  DecodedSize = M->GetSize();
  render::TViewerCss &V = eMsg->Viewer();
  // For a neutral table the viewer's default character set is left as it is.
  if (!IsNeutralXlat(X)) V.SetDefCharSetStr(X->Charset);
  V.LoadFromStream(std::move(Html));
  CurAttach = &A;
  if (Frame) Frame->SetMessageCharset(X);
  return true;
}
