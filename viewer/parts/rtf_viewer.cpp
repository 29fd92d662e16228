/*
 * Turns a rich-text part into one UTF-8 HTML page, with the RTF reader or the enriched-text
 * converter as the start of its data decides, and loads that page into the view inherited from the
 * HTML viewer.
 */
#include "viewer/parts/rtf_viewer.h"

#include "model/attachments.h"
#include "platform/utf.h"
#include "render/view/plain_text_html.h"
#include "viewer/parts/rtf_reader.h"

bool TMsgRTFViewer::LoadContent(TAttach &A, std::int64_t &DecodedSize) {
  if (!BeginLoad(A)) return false;
  std::unique_ptr<TMemoryStream> S = GetContentStream(A);
  if (!S) return false;
  DecodedSize = S->GetSize();
  const std::string Data = S->DataString();
  auto Html = std::make_unique<TMemoryStream>();
  if (LooksLikeRtf(Data)) {
    std::string Page;
    if (!RtfToHtml(Data, Page)) return false;
    Html->Write(Page.data(), static_cast<std::int64_t>(Page.size()));
  } else {
    // The part's text in UTF-8, as the enriched-text viewer reads it.
    std::unique_ptr<TMemoryStream> M = BeginTextLoad(A);
    if (!M) return false;
    render::EnrichedTextToHtml(*M, *Html);
  }
  Html->SetPosition(0);
  render::TViewerCss &V = eMsg->Viewer();
  V.clear();
  V.SetDefCharSetStr("utf-8");
  V.LoadFromStream(std::move(Html));
  // Set only after the load, so a part refused above does not become the current one here.
  CurAttach = &A;
  if (Frame) Frame->SetMessageCharset(A.XTable());
  return true;
}

std::string TMsgRTFViewer::Text() { return Utf16ToUtf8(TextW(false)); }

bool TMsgRTFViewer::ScrollContent(TVFScrollCode ScrollCode) {
  // The base call runs first, so the page still scrolls on vfscPgUp although the answer is false.
  const bool R = TMsgHTMLViewer::ScrollContent(ScrollCode);
  return ScrollCode == vfscPgUp ? false : R;
}
