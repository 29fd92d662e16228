#pragma once
// The part viewer classes and what each accepts. The frame's table holds the
// eighteen classes in a fixed order; the first class that accepts a part
// wins. The class-level test (CanView) reads only a part's types and file
// name and decides whether the part gets a tab; the test made when a viewer
// is actually chosen (CanViewContents) lets the picture classes sniff the
// first bytes, so a picture's data win over its declared type and name.

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/streams.h"
#include "viewer/parts/part_viewer.h"

class TAttach;

enum class TPartViewerKind {
  WMEPlainText,
  WinHTML,
  Uni,
  HTMLHeader,
  HTMLPlain,
  HTML,
  In,
  Bmp,
  Icon,
  Png,
  Jpeg,
  GIF,
  WMF,
  InvalidImage,
  EnrichedPlain,
  RTF,
  RssEntireText,
  DefaultText,
};
constexpr int kPartViewerClassCount = 18;

// Parts whose exact size reaches this many bytes are not converted to HTML.
constexpr std::int64_t kMaxHtmlPlainSize = 102400;

// One class of the table with its class-level answers.
struct TMsgPartViewerClass {
  TPartViewerKind Kind;
  const char *Name;  // "TWMEPlainTextViewer" ...
  // Whether the class can show A, from its types and file name only.
  bool (*CanView)(TAttach &A);
  // The signature test of a picture class (nullptr for the other classes):
  // reads Data from position 0 and leaves it there.
  TIsHdrValidResult (*IsHdrValid)(TStream &Data);
  // The class shows plain text (raw header lines may go above it).
  bool IsPlainText;
  // The class shows the text in the plain-text editor control.
  bool IsPurePlainText;

  // CanView, and for a picture class and a part of major type IMAGE the
  // sniffed first bytes: Contents is filled with A's data when empty and is
  // shared by every class tried in one choice.
  bool CanViewContents(TAttach &A, std::unique_ptr<TMemoryStream> &Contents) const;
};

// The table in the frame's order.
const std::array<TMsgPartViewerClass, kPartViewerClassCount> &PartViewerClasses();
const TMsgPartViewerClass &PartViewerClass(TPartViewerKind Kind);

// The class that gives A a tab: the first of the table, the invalid-image
// viewer skipped, whose CanView accepts A; nullptr for no tab.
const TMsgPartViewerClass *FindTabViewerClass(TAttach &A);
// The class that shows A when its tab is opened: the first of the whole
// table whose CanViewContents accepts it; large plain text that only the
// default text viewer takes goes to the plain-text editor viewer. With
// OwnHtmlViewerOff the program's own HTML viewer counts as not chosen (the
// browser-hosted view may take the part). Nullptr: nothing shows A.
const TMsgPartViewerClass *ChooseViewerClass(TAttach &A, bool OwnHtmlViewerOff = false);
