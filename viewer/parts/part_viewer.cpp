/*
 * Builds the selection objects that viewers hand out and gives the base answers of a part viewer.
 * GetSelection and GetCurrentText take their text from virtual methods, pass it with CurAttach to
 * CreateTextSelection, and return nullptr when that text is empty. A selection keeps its values
 * under the selection_id keys and converts them to bytes only when asked. Showing and hiding go
 * through MainControl, which is null until Activate has made the control.
 */
#include "viewer/parts/part_viewer.h"

#include "foundation/charsets.h"
#include "model/attachments.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"

// ------------------------------------------------------------ TPlainTextSelection

TPlainTextSelection::TPlainTextSelection(const std::u16string &AText, const std::string &ACharset) {
  SetWStr(selection_id::Text, AText);
  TAbstractXLAT *X = ACharset.empty() ? nullptr : GetXlatByName(ACharset);
  // An empty charset, or one that resolves to no table or to the default one, leaves the Charset
  // value unset and stores code page 0, which GetText later replaces with the ANSI page.
  if (X && X != XlatTables().DefaultXlat()) {
    SetAStr(selection_id::Charset, X->Charset);
    // The charset's own code page (65001 for UTF-8); the converter's
    // WindowsCodePage is the ANSI page of its script instead.
    SetInt(selection_id::CodePage, X->RecoverCodepage ? X->RecoverCodepage : X->WindowsCodePage);
  } else {
    SetInt(selection_id::CodePage, 0);
  }
}

std::u16string TPlainTextSelection::GetTextW() { return GetWStr(selection_id::Text); }

std::string TPlainTextSelection::GetText() {
  int CP = GetInt(selection_id::CodePage);
  if (CP == 0 || CP == CP_UTF16) CP = LegacyAnsiCodePage();
  return UnicodeToCodePage(GetTextW(), CP);
}

std::string TPlainTextSelection::GetCharset() { return GetAStr(selection_id::Charset); }

TMsgTextSelection::TSelRange TPlainTextSelection::GetSelection() {
  return {GetInt(selection_id::PosX), GetInt(selection_id::PosY)};
}

std::string TPlainTextSelection::GetSelectedHtmlA() { return Utf16ToUtf8(GetWStr(selection_id::Html)); }

// The result is allocated with new and no pointer to it is kept here, so ownership passes to the
// caller.
TMsgTextSelection *CreateTextSelection(const std::u16string &WS, TAttach *Attach) {
  if (WS.empty()) return nullptr;
  std::string Charset;
  if (Attach)
    if (TAbstractXLAT *X = Attach->XTable()) Charset = X->Charset;
  return new TPlainTextSelection(WS, Charset);
}

// ------------------------------------------------------------ TMsgPartViewer

TMsgPartViewer::TMsgPartViewer(TPartViewerFrame *AFrame) : Frame(AFrame) {}

bool TMsgPartViewer::GetVisible() {
  TViewControl *C = MainControl();
  return C && C->Visible();
}

void TMsgPartViewer::SetVisible(bool Value) {
  if (Value)
    Show();
  else
    Hide();
}

std::unique_ptr<TMemoryStream> TMsgPartViewer::GetContentStream(TAttach &A) { return A.GetMemStream(); }

void TMsgPartViewer::Hide() {
  if (TViewControl *C = MainControl()) C->SetVisible(false);
}

void TMsgPartViewer::Show() {
  // Activate needs the frame's panel, so without a Frame a viewer that has no control yet stays
  // without one and Show does nothing. MainControl is asked again below because Activate may just
  // have created the control.
  if (!MainControl() && Frame) Activate(Frame->ViewPanel());
  if (TViewControl *C = MainControl()) C->SetVisible(true);
}

std::u16string TMsgPartViewer::TextW(bool) { return {}; }

TMsgTextSelection *TMsgPartViewer::GetSelection() {
  TMsgTextSelection *S = CreateTextSelection(_SelectedTextW(), CurAttach);
  if (!S) return nullptr;
  const TMsgTextSelection::TSelRange P = SelectedTextPos();
  S->SetInt(selection_id::PosX, P.X);
  S->SetInt(selection_id::PosY, P.Y);
  // Held as UTF-16 like the text; GetSelectedHtmlA converts it back to UTF-8.
  S->SetWStr(selection_id::Html, Utf8ToUtf16(SelectedHtmlPart()));
  return S;
}

TMsgTextSelection *TMsgPartViewer::GetCurrentText() { return CreateTextSelection(TextW(false), CurAttach); }

bool TMsgPartViewer::NextTab(bool) { return false; }
bool TMsgPartViewer::ScrollContent(TVFScrollCode) { return false; }
bool TMsgPartViewer::SearchNext(TVFViewSearchCapability) { return false; }
bool TMsgPartViewer::Search(const std::u16string &, TVFViewSearchCapabilities) { return false; }
void TMsgPartViewer::HandleReplyFwd(int) {}
void TMsgPartViewer::ViewProfileChanged(int) {}
void TMsgPartViewer::SetTopViewPos(int) {}
void TMsgPartViewer::Zoom(bool) {}
