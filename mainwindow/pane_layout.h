#pragma once
// The three panes of the main window (folder tree, message list, viewer) in
// one of seven split modes, without widgets: the panes are aligned in their
// containers (the window's client area, MPanel and BottomPanel) as a docked
// layout aligns them, so a resize keeps the size of each docked pane and the
// filling pane takes the rest. The viewer can be hidden and shown again, and
// the pane sizes go to and come from a 116-byte stored record.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The panes and splitters, in the order of the stored record first.
enum TMainPane : int {
  mpMPanel,
  mpBottomPanel,
  mpTreePanel,
  mpMsgList,
  mpViewer,
  mpSplit1,
  mpSplit2,
  kMainPaneCount,
  mpWindow = -1,  // the window's client area (pnWindow), parent of the rest
};

// A pane's rectangle in its parent's coordinates.
struct TPaneRect {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Empty() const { return Left == 0 && Top == 0 && Width == 0 && Height == 0; }
  bool operator==(const TPaneRect &) const = default;
};

enum TPaneAlign : std::uint8_t { paNone, paTop, paBottom, paLeft, paRight, paClient };

// Integer a * b / c rounded to the nearest, as the panes are split.
std::int32_t MulDivRound(std::int32_t A, std::int32_t B, std::int32_t C);

// The stored pane-size record: the signature, then the rectangles of MPanel,
// BottomPanel, TreePanel, the list and the viewer, then 32 reserved bytes.
constexpr std::uint32_t kPaneRecordSignature = 0x19099091;
constexpr std::size_t kPaneRecordSize = 116;
struct TPaneSizeRecord {
  std::array<TPaneRect, 5> Rects;
};
std::string WritePaneRecord(const TPaneSizeRecord &R);
// False for a record of another size or signature.
bool ReadPaneRecord(const std::string &Bytes, TPaneSizeRecord &R);

class TPaneLayout {
public:
  explicit TPaneLayout(std::int32_t SplitterThickness = 4);

  // The client size of the window's pane area; docked panes keep their sizes.
  void SetClientSize(std::int32_t Width, std::int32_t Height);
  std::int32_t ClientWidth() const { return fW; }
  std::int32_t ClientHeight() const { return fH; }
  std::int32_t SplitterThickness() const { return fT; }

  // Arranges the panes in Mode (0-6; any other value lays out as 0) for the
  // current client size. A hidden viewer stays hidden.
  void SetSplitMode(std::int32_t Mode);
  std::int32_t SplitMode() const { return fMode; }  // LastSplitMode
  // Hides or shows the viewer pane; nothing when it has that state already.
  void SetViewerVisible(bool Visible);
  bool ViewerVisible() const { return fVisible[mpViewer]; }

  TMainPane Parent(TMainPane P) const { return fPanes[P].Parent; }
  TPaneAlign Align(TMainPane P) const { return fPanes[P].Align; }
  bool Visible(TMainPane P) const;
  // In the parent's coordinates; the window's client area for Window().
  TPaneRect Bounds(TMainPane P) const;
  // In the coordinates of the window's client area.
  TPaneRect WindowBounds(TMainPane P) const;
  // The pane a splitter sizes (the docked one beside it), mpWindow for none.
  TMainPane SizedBy(TMainPane Splitter) const;
  // Gives a pane a rectangle: a docked pane takes its height (top, bottom)
  // or width (left, right); a filling pane keeps what its container leaves.
  void SetBounds(TMainPane P, const TPaneRect &R);
  // Moves a splitter to Pos (its left or top in its container's coordinates),
  // keeping each pane beside it at least MinSize.
  void MoveSplitter(TMainPane Splitter, std::int32_t Pos, std::int32_t MinSize = 8);

  // The record of the current panes, and applying one: refused (false, the
  // layout unchanged) for an empty or negative rectangle of the tree, the
  // list or the viewer; an empty rectangle of MPanel or BottomPanel answers
  // false after the others were applied.
  TPaneSizeRecord CurrentRecord() const;
  bool ApplyRecord(const TPaneSizeRecord &R);
  // The stored sizes once: the stored bytes, else (wrong signature, empty
  // panes) the layout captured before.
  void ApplyStoredSizes(const std::string &Stored);

private:
  struct TPane {
    TMainPane Parent = mpWindow;
    TPaneAlign Align = paNone;
    std::int32_t Size = 0;  // height of a top or bottom pane, width of a left or right one
    int Order = 0;          // insertion order among its container's panes
  };
  // Puts First and Second in Container split by Num/Den; Kind: top-first,
  // bottom-second, left-first or right-second.
  enum TSplitKind { skTopFirst, skBottomSecond, skLeftFirst, skRightSecond };
  void Split(TMainPane Container, TMainPane First, TMainPane Second, std::int32_t Num, std::int32_t Den,
             TSplitKind Kind, TMainPane Splitter);
  struct TSplitStep {
    TMainPane Container, First, Second = mpWindow;  // no Second: First fills Container
    std::int32_t Num = 0, Den = 1;
    TSplitKind Kind = skTopFirst;
    TMainPane Splitter = mpWindow;
  };
  static const TSplitStep kModeSteps[7][3];
  void Place(TMainPane P, TMainPane Parent, TPaneAlign Align, std::int32_t Size);
  void Fill(TMainPane P, TMainPane Parent) { Place(P, Parent, paClient, 0); }
  void Layout() const;
  std::int32_t ContainerW(TMainPane C) const;
  std::int32_t ContainerH(TMainPane C) const;

  std::int32_t fT, fW = 0, fH = 0, fMode = 0;
  int fOrder = 0;
  std::array<TPane, kMainPaneCount> fPanes;
  std::array<bool, kMainPaneCount> fVisible{};
  // What hiding the viewer kept: the mode and client size at that time, the
  // viewer's parent's size and the size of the pane that grew.
  std::int32_t fHiddenMode = -1, fHiddenW = 0, fHiddenH = 0, fParentW = 0, fParentH = 0, fKeptW = 0, fKeptH = 0;
  mutable std::array<TPaneRect, kMainPaneCount> fRects;
  mutable bool fDirty = true;
};
