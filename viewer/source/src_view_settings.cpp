/*
 * Holds the source window's settings in one record, moves them to and from the stored section, and
 * maps line styles to colours and font styles. The record has the defaults of TSrcViewSettings
 * until TakeStoredSrcViewSettings copies the stored values over it; StoreSrcViewSettings copies
 * the other way. A style leads to a colour index, which selects the entry in Colors.
 */
#include "viewer/source/src_view_settings.h"

#include "config/window_layout.h"
#include "viewer/source/src_view_strings.h"

namespace {

// The settings keep colours as the canvas does, with red in the low byte;
// swapping red and blue is its own inverse.
std::uint32_t SwapRedBlue(std::uint32_t C) { return static_cast<std::uint32_t>(SrcColorToCanvas(C)); }

}  // namespace

TSrcViewSettings &SrcViewSettings() {
  static TSrcViewSettings S;
  return S;
}

void TakeStoredSrcViewSettings() {
  const TSourceViewerSettings &K = ViewSections().SourceViewer;
  TSrcViewSettings &S = SrcViewSettings();
  S.FontName = K.FontName;
  S.FontSize = K.FontSize;
  S.FontCharset = K.FontCharset;
  S.RememberPos = K.RememberPos;
  S.Left = K.Left;
  S.Top = K.Top;
  S.Width = K.Width;
  S.Height = K.Height;
  S.Zoomed = K.Zoomed;
  // A stored 0x800000 becomes 0x000080 here.
  for (std::size_t i = 0; i < S.Colors.size(); ++i) S.Colors[i] = SwapRedBlue(static_cast<std::uint32_t>(K.Color[i]));
}

// Must mirror TakeStoredSrcViewSettings field by field: a field left out here would fall back to
// its old stored value at the next take.
void StoreSrcViewSettings() {
  TSourceViewerSettings &K = ViewSections().SourceViewer;
  const TSrcViewSettings &S = SrcViewSettings();
  K.FontName = S.FontName;
  K.FontSize = S.FontSize;
  K.FontCharset = S.FontCharset;
  K.RememberPos = S.RememberPos;
  K.Left = S.Left;
  K.Top = S.Top;
  K.Width = S.Width;
  K.Height = S.Height;
  K.Zoomed = S.Zoomed;
  for (std::size_t i = 0; i < S.Colors.size(); ++i) K.Color[i] = static_cast<std::int32_t>(SwapRedBlue(S.Colors[i]));
}

const char *SrcColorClassName(int ColorIndex) {
  // The entries follow the order of TSrcColorIndex, so a new index needs its name at the same
  // position.
  static const char *const kNames[sciCount] = {
      "SrcBackground",     "SrcHeader",      "SrcHeaderText",   "SrcPlainText", "SrcMimeHeader", "SrcMimeHeaderText",
      "SrcMimeComment",    "SrcBoundaryOdd", "SrcBoundaryEven", "SrcLink",      "SrcMsgIDLink"};
  // sciCount is the number of colours, not a colour, so it is refused as well.
  if (ColorIndex < 0 || ColorIndex >= sciCount) return "";
  return kNames[ColorIndex];
}

TSrcStyleLook SrcStyleLook(int StyleIndex) {
  switch (StyleIndex) {
    case ssLink: return {sciLink, false, true};
    case ssHeaderName: return {sciHeader, true, false};
    case ssHeaderValue: return {sciHeaderText, false, false};
    case ssEvenBoundary: return {sciBoundaryEven, false, false};
    case ssOddBoundary: return {sciBoundaryOdd, false, false};
    case ssPreamble:
    case ssPostamble: return {sciMimeComment, false, false};
    case ssPartHeaderValue: return {sciMimeHeaderText, false, false};
    case ssPartHeaderName: return {sciMimeHeader, true, false};
    case ssMsgIDLink: return {sciMsgIDLink, false, true};
    // ssText arrives here too, as it has no case of its own.
    default: return {sciPlainText, false, false};
  }
}
