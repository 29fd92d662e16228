#include "viewer/source/src_view_settings.h"

TSrcViewSettings &SrcViewSettings() {
  static TSrcViewSettings S;
  return S;
}

const char *SrcColorClassName(int ColorIndex) {
  static const char *const kNames[sciCount] = {
      "SrcBackground",     "SrcHeader",      "SrcHeaderText",   "SrcPlainText", "SrcMimeHeader", "SrcMimeHeaderText",
      "SrcMimeComment",    "SrcBoundaryOdd", "SrcBoundaryEven", "SrcLink",      "SrcMsgIDLink"};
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
    default: return {sciPlainText, false, false};
  }
}
