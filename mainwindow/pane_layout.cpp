/*
 * Works out where the panes and splitters of the main window lie, as plain numbers without
 * touching a real window. The panes form a tree: the window holds MPanel and BottomPanel, these
 * hold the rest, and each pane has a parent, a side to dock to, a size and a placement order.
 * Changes to these only mark the layout dirty; Layout rebuilds the rectangles when one is next
 * needed. SetSplitMode builds an arrangement by replaying three steps of a table, and splitter
 * moves, hiding the viewer and stored records then alter it. Sizes can be written to and read from
 * a fixed-length byte record.
 */
#include "mainwindow/pane_layout.h"

#include <algorithm>

#include "foundation/little_endian.h"

// The product is formed in 64 bits so that it cannot overflow. Division cuts toward zero, so for a
// positive C half of it is first added away from zero: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1
// / 2 gives (-7 - 1) / 2 = -4. A zero C gives -1.
std::int32_t MulDivRound(std::int32_t A, std::int32_t B, std::int32_t C) {
  if (C == 0) return -1;
  const std::int64_t p = static_cast<std::int64_t>(A) * B;
  const std::int64_t half = (C < 0 ? -C : C) / 2;
  const std::int64_t r = ((p < 0) != (C < 0)) ? (p - half) / C : (p + half) / C;
  return static_cast<std::int32_t>(r);
}

// ---- the record

std::string WritePaneRecord(const TPaneSizeRecord &R) {
  std::string b(kPaneRecordSize, '\0');
  PutU32LE(b.data(), kPaneRecordSignature);
  // The signature fills bytes 0 to 3; each rectangle then takes 16 bytes. kPaneRecordSize has to
  // cover them all, since nothing in the loop checks the position.
  std::size_t at = 4;
  for (const TPaneRect &r : R.Rects)
    for (std::int32_t v : {r.Left, r.Top, r.Width, r.Height}) {
      // The cast keeps a negative number bit for bit, and ReadPaneRecord casts it back.
      PutU32LE(b.data() + at, static_cast<std::uint32_t>(v));
      at += 4;
    }
  return b;
}

// The length is compared first, so the reads at fixed positions cannot pass the end. On false R is
// unchanged. The numbers themselves are not judged here; ApplyRecord does that.
bool ReadPaneRecord(const std::string &Bytes, TPaneSizeRecord &R) {
  if (Bytes.size() != kPaneRecordSize || GetU32LE(Bytes.data()) != kPaneRecordSignature) return false;
  std::size_t at = 4;
  auto next = [&] {
    const auto v = static_cast<std::int32_t>(GetU32LE(Bytes.data() + at));
    at += 4;
    return v;
  };
  // The fields must be read in the order WritePaneRecord wrote them. Separate statements keep that
  // order, because each call of next moves the position.
  for (TPaneRect &r : R.Rects) {
    r.Left = next();
    r.Top = next();
    r.Width = next();
    r.Height = next();
  }
  return true;
}

// ---- the layout

TPaneLayout::TPaneLayout(std::int32_t SplitterThickness) : fT(SplitterThickness) {
  // Needed before SetSplitMode, which first reads the viewer's flag to learn whether it was
  // hidden.
  fVisible.fill(true);
  SetSplitMode(0);
}

// Docked panes keep their sizes in pixels when the window changes; the filling panes take up the
// difference at the next Layout.
void TPaneLayout::SetClientSize(std::int32_t Width, std::int32_t Height) {
  fW = std::max(0, Width);
  fH = std::max(0, Height);
  fDirty = true;
}

// A pane is visible only if its containers up to the window are too. With BottomPanel hidden, a
// pane inside it is not visible even if its own flag is true.
bool TPaneLayout::Visible(TMainPane P) const {
  for (TMainPane q = P; q != mpWindow; q = fPanes[q].Parent)
    if (!fVisible[q]) return false;
  return true;
}

void TPaneLayout::Place(TMainPane P, TMainPane Parent, TPaneAlign Align, std::int32_t Size) {
  fPanes[P].Parent = Parent;
  fPanes[P].Align = Align;
  fPanes[P].Size = std::max(0, Size);
  // Each placing gets a higher number, so a pane docks after the siblings already on that side. A
  // splitter must therefore be placed right after the pane it sizes, to land on that pane's inner
  // edge.
  fPanes[P].Order = ++fOrder;
  fDirty = true;
}

// An inner container has a size only once it has been placed itself, so it must be placed before
// its own panes are split.
std::int32_t TPaneLayout::ContainerW(TMainPane C) const {
  if (C == mpWindow) return fW;
  Layout();
  return fRects[C].Width;
}

std::int32_t TPaneLayout::ContainerH(TMainPane C) const {
  if (C == mpWindow) return fH;
  Layout();
  return fRects[C].Height;
}

// First gets Num/Den of the container and the splitter's thickness is taken from Second: 1000 at
// 2/4 with a thickness of 4 gives 500, 4 and 496. Kind also decides which of the two is docked
// with a fixed size; the other one fills and absorbs later changes of the window.
void TPaneLayout::Split(TMainPane Container, TMainPane First, TMainPane Second, std::int32_t Num, std::int32_t Den,
                        TSplitKind Kind, TMainPane Splitter) {
  const bool vertical = Kind == skTopFirst || Kind == skBottomSecond;
  const std::int32_t extent = vertical ? ContainerH(Container) : ContainerW(Container);
  const std::int32_t first = MulDivRound(extent, Num, Den);
  switch (Kind) {
    case skTopFirst:
    case skLeftFirst:
      Place(First, Container, vertical ? paTop : paLeft, first);
      Place(Splitter, Container, vertical ? paTop : paLeft, fT);
      Fill(Second, Container);
      break;
    case skBottomSecond:
    case skRightSecond:
      // Here Second is the docked pane, yet the ratio still describes First: 1000 at 3/5 with a
      // thickness of 4 docks Second at 1000 - 600 - 4 = 396 and leaves 600 to First. Place raises
      // a negative result to 0.
      Place(Second, Container, vertical ? paBottom : paRight, extent - first - fT);
      Place(Splitter, Container, vertical ? paBottom : paRight, fT);
      Fill(First, Container);
      break;
  }
}

// The three steps of each mode: the window's split, then MPanel's and
// BottomPanel's (a step without a second pane fills its container with the first).
const TPaneLayout::TSplitStep TPaneLayout::kModeSteps[7][3] = {
    {{mpWindow, mpMPanel, mpBottomPanel, 2, 4, skTopFirst, mpSplit2},
     {mpMPanel, mpTreePanel, mpMsgList, 3, 10, skLeftFirst, mpSplit1},
     {mpBottomPanel, mpViewer}},
    {{mpWindow, mpMPanel, mpBottomPanel, 4, 6, skLeftFirst, mpSplit2},
     {mpMPanel, mpTreePanel, mpMsgList, 2, 4, skLeftFirst, mpSplit1},
     {mpBottomPanel, mpViewer}},
    {{mpWindow, mpMPanel, mpBottomPanel, 3, 9, skLeftFirst, mpSplit1},
     {mpMPanel, mpTreePanel},
     {mpBottomPanel, mpMsgList, mpViewer, 2, 5, skTopFirst, mpSplit2}},
    {{mpWindow, mpMPanel, mpBottomPanel, 4, 7, skLeftFirst, mpSplit2},
     {mpMPanel, mpTreePanel, mpMsgList, 2, 5, skTopFirst, mpSplit1},
     {mpBottomPanel, mpViewer}},
    {{mpWindow, mpMPanel, mpBottomPanel, 4, 7, skTopFirst, mpSplit2},
     {mpMPanel, mpTreePanel, mpMsgList, 2, 5, skTopFirst, mpSplit1},
     {mpBottomPanel, mpViewer}},
    // The viewer on the left, the list above the tree on the right.
    {{mpWindow, mpBottomPanel, mpMPanel, 4, 7, skLeftFirst, mpSplit2},
     {mpMPanel, mpMsgList, mpTreePanel, 3, 5, skBottomSecond, mpSplit1},
     {mpBottomPanel, mpViewer}},
    {{mpWindow, mpMPanel, mpBottomPanel, 3, 9, skTopFirst, mpSplit1},
     {mpMPanel, mpMsgList},
     {mpBottomPanel, mpTreePanel, mpViewer, 2, 5, skLeftFirst, mpSplit2}},
};

// A mode outside 0 to 6 becomes 0. All placements start afresh, so sizes the user had set by
// splitter are lost.
void TPaneLayout::SetSplitMode(std::int32_t Mode) {
  if (Mode < 0 || Mode > 6) Mode = 0;
  // Must be read before the flags are all set to true below.
  const bool wasHidden = !fVisible[mpViewer];
  fMode = Mode;
  fVisible.fill(true);
  for (TPane &p : fPanes) p = TPane();
  fDirty = true;
  // The window's step has to come first: the later steps ask for the sizes of MPanel and
  // BottomPanel, which exist only after it.
  for (const TSplitStep &step : kModeSteps[Mode]) {
    if (step.Second == mpWindow)
      Fill(step.First, step.Container);
    else
      Split(step.Container, step.First, step.Second, step.Num, step.Den, step.Kind, step.Splitter);
  }
  // Hidden again; the sizes it keeps are of another mode, so showing it
  // takes the new mode's halves.
  if (wasHidden) {
    // SetViewerVisible returns at once if the flag already has the wanted value, so the flag is
    // raised first. The call also records the new mode as the hidden one; putting the earlier mode
    // back makes the mode test fail at the next showing if the two differ.
    const std::int32_t hiddenMode = fHiddenMode;
    fVisible[mpViewer] = true;
    SetViewerVisible(false);
    fHiddenMode = hiddenMode;
  }
}

void TPaneLayout::SetViewerVisible(bool Show) {
  if (Show == fVisible[mpViewer]) return;
  // The sizes kept below are read from the rectangles, so these must be current before any flag or
  // placement changes.
  Layout();
  // True in mode 2, where list and viewer lie in one panel; hiding the viewer must then leave that
  // panel in view.
  const bool shared = fPanes[mpMsgList].Parent == mpBottomPanel && fPanes[mpViewer].Parent == mpBottomPanel;
  if (!Show) {
    fHiddenMode = fMode;
    fHiddenW = fW;
    fHiddenH = fH;
    // The height is compared when a shared panel shows its viewer again; the width is what mode 5
    // restores, since BottomPanel is the docked pane there.
    fParentW = fRects[mpBottomPanel].Width;
    fParentH = fRects[mpBottomPanel].Height;
    if (shared) {
      fKeptH = fRects[mpMsgList].Height;
      fVisible[mpViewer] = fVisible[mpSplit2] = false;
      Fill(mpMsgList, mpBottomPanel);
    } else if (fMode == 6) {
      fKeptW = fRects[mpViewer].Width;
      fKeptH = fRects[mpViewer].Height;
      fVisible[mpViewer] = fVisible[mpSplit2] = false;
      Fill(mpTreePanel, mpBottomPanel);
    } else {
      fKeptW = fRects[mpMPanel].Width;
      fKeptH = fRects[mpMPanel].Height;
      // In the remaining modes the viewer is alone in BottomPanel, so the whole panel goes and
      // MPanel takes the window.
      fVisible[mpViewer] = fVisible[mpBottomPanel] = fVisible[mpSplit2] = false;
      Fill(mpMPanel, mpWindow);
    }
    fDirty = true;
    return;
  }
  // The sizes kept while hidden serve only when nothing changed since.
  const bool same = fHiddenMode == fMode && fHiddenW == fW && fHiddenH == fH;
  if (shared) {
    fVisible[mpViewer] = fVisible[mpSplit2] = true;
    // Only the panel's height is divided between list and viewer, so a changed window width does
    // not spoil the kept value. If the height or the mode differs, the list gets half.
    const std::int32_t h =
        fHiddenMode == fMode && fParentH == fRects[mpBottomPanel].Height ? fKeptH : fRects[mpBottomPanel].Height / 2;
    Place(mpMsgList, mpBottomPanel, paTop, h);
    Place(mpSplit2, mpBottomPanel, paTop, fT);
    Fill(mpViewer, mpBottomPanel);
    return;
  }
  switch (fMode) {
    case 0:
    case 4:
      Place(mpMPanel, mpWindow, paTop, same ? fKeptH : fH / 2);
      Place(mpSplit2, mpWindow, paTop, fT);
      Fill(mpBottomPanel, mpWindow);
      break;
    case 1:
    case 3:
      Place(mpMPanel, mpWindow, paLeft, same ? fKeptW : fW / 2);
      Place(mpSplit2, mpWindow, paLeft, fT);
      Fill(mpBottomPanel, mpWindow);
      break;
    case 5:
      Place(mpBottomPanel, mpWindow, paLeft, same ? fParentW : fW / 2);
      Place(mpSplit2, mpWindow, paLeft, fT);
      Fill(mpMPanel, mpWindow);
      break;
    case 6: {
      const std::int32_t bw = fRects[mpBottomPanel].Width;
      // Without a usable kept width the viewer gets three fifths: a panel of 1000 with a thickness
      // of 4 gives 600 to the viewer and 396 to the tree. The panel stayed visible in this mode,
      // so its width is known.
      const std::int32_t vw = same ? fKeptW : MulDivRound(bw, 3, 5);
      Place(mpTreePanel, mpBottomPanel, paLeft, bw - vw - fT);
      Place(mpSplit2, mpBottomPanel, paLeft, fT);
      break;
    }
    default: return;
  }
  Fill(mpViewer, mpBottomPanel);
  fVisible[mpViewer] = fVisible[mpBottomPanel] = fVisible[mpSplit2] = true;
}

// Lays each container's visible panes out as docking does: top and bottom
// panes first, then left and right ones, in their order of placement, and
// the filling pane in what is left.
void TPaneLayout::Layout() const {
  // Several changes in a row cost one pass. Hidden panes, and panes in a hidden container, keep
  // the default rectangle set below.
  if (!fDirty) return;
  fDirty = false;
  fRects.fill(TPaneRect());
  auto arrange = [this](TMainPane C, std::int32_t W, std::int32_t H) {
    std::vector<TMainPane> kids;
    for (int p = 0; p < kMainPaneCount; ++p)
      if (fPanes[p].Parent == C && fPanes[p].Align != paNone && fVisible[p]) kids.push_back(static_cast<TMainPane>(p));
    // The panes were collected by number, but docking depends on when they were placed.
    std::sort(kids.begin(), kids.end(), [this](TMainPane a, TMainPane b) { return fPanes[a].Order < fPanes[b].Order; });
    // These bound the space still free, relative to the container; each docked pane cuts a strip
    // off it. In a height of 1000, a top pane of 300 and a splitter of 4 leave the filling pane
    // from 304 on, 696 high.
    std::int32_t l = 0, t = 0, r = W, b = H;
    for (TPaneAlign pass : {paTop, paBottom, paLeft, paRight, paClient})
      for (TMainPane k : kids) {
        if (fPanes[k].Align != pass) continue;
        const std::int32_t s = fPanes[k].Size;
        TPaneRect &R = fRects[k];
        // A pane larger than the free space is cut to fit. With t = 100, b = 150 and a bottom pane
        // of 80, its top is max(100, 70) = 100 and its height 50.
        switch (pass) {
          case paTop: R = {l, t, r - l, std::min(s, b - t)}; t += R.Height; break;
          case paBottom: R = {l, std::max(t, b - s), r - l, 0}; R.Height = b - R.Top; b = R.Top; break;
          case paLeft: R = {l, t, std::min(s, r - l), b - t}; l += R.Width; break;
          case paRight: R = {std::max(l, r - s), t, 0, b - t}; R.Width = r - R.Left; r = R.Left; break;
          default: R = {l, t, r - l, b - t}; break;
        }
        R.Width = std::max(0, R.Width);
        R.Height = std::max(0, R.Height);
      }
  };
  // The window comes first, because this pass gives the two containers the sizes used for the next
  // ones.
  arrange(mpWindow, fW, fH);
  for (TMainPane c : {mpMPanel, mpBottomPanel})
    if (fVisible[c]) arrange(c, fRects[c].Width, fRects[c].Height);
}

TPaneRect TPaneLayout::Bounds(TMainPane P) const {
  if (P == mpWindow) return {0, 0, fW, fH};
  Layout();
  return fRects[P];
}

TPaneRect TPaneLayout::WindowBounds(TMainPane P) const {
  // Bounds also brings fRects up to date, which the loop relies on when it adds the offset of each
  // container on the way up.
  TPaneRect r = Bounds(P);
  for (TMainPane q = P == mpWindow ? mpWindow : fPanes[P].Parent; q != mpWindow; q = fPanes[q].Parent) {
    r.Left += fRects[q].Left;
    r.Top += fRects[q].Top;
  }
  return r;
}

// Looks for the visible pane docked to the same side of the same container. Numbers from mpSplit1
// on are left out, or the splitter would match itself. mpWindow means that there is none.
TMainPane TPaneLayout::SizedBy(TMainPane Splitter) const {
  const TPane &s = fPanes[Splitter];
  for (int p = 0; p < mpSplit1; ++p)
    if (fPanes[p].Parent == s.Parent && fPanes[p].Align == s.Align && fVisible[p]) return static_cast<TMainPane>(p);
  return mpWindow;
}

// Only the dimension across the docking side is taken over; position and the other dimension
// follow from Layout. A filling pane has no size of its own, so R does not affect it.
void TPaneLayout::SetBounds(TMainPane P, const TPaneRect &R) {
  switch (fPanes[P].Align) {
    case paTop:
    case paBottom: fPanes[P].Size = std::max(0, R.Height); break;
    case paLeft:
    case paRight: fPanes[P].Size = std::max(0, R.Width); break;
    default: break;
  }
  fDirty = true;
}

void TPaneLayout::MoveSplitter(TMainPane Splitter, std::int32_t Pos, std::int32_t MinSize) {
  const TMainPane sized = SizedBy(Splitter);
  if (sized == mpWindow) return;
  const TPaneAlign a = fPanes[Splitter].Align;
  const TMainPane c = fPanes[Splitter].Parent;
  const bool vertical = a == paTop || a == paBottom;
  const std::int32_t extent = vertical ? ContainerH(c) : ContainerW(c);
  // std::clamp needs a lower limit no greater than the upper one. In an extent of 100 with a
  // thickness of 4 and a minimum of 60 the upper limit would be 36, so it is raised to 60.
  const std::int32_t hi = std::max(MinSize, extent - fT - MinSize);
  // Pos is the splitter's near edge in its container. A pane docked right or bottom lies beyond
  // the splitter: an extent of 1000, a Pos of 600 and a thickness of 4 leave it 396.
  std::int32_t size = (a == paTop || a == paLeft) ? Pos : extent - Pos - fT;
  size = std::clamp(size, MinSize, hi);
  fPanes[sized].Size = size;
  fDirty = true;
}

TPaneSizeRecord TPaneLayout::CurrentRecord() const {
  TPaneSizeRecord r;
  // The pane numbers 0 to 4 serve as positions in the record, so renumbering them would change the
  // meaning of stored records.
  for (int p = 0; p < 5; ++p) r.Rects[static_cast<std::size_t>(p)] = Bounds(static_cast<TMainPane>(p));
  return r;
}

bool TPaneLayout::ApplyRecord(const TPaneSizeRecord &R) {
  auto bad = [](const TPaneRect &r) { return r.Empty() || r.Width < 0 || r.Height < 0; };
  // These three are tested before anything is set, so a record that is bad here changes nothing.
  // Another bad pane is only skipped in the loop: the rest is applied and the result is still
  // false.
  if (bad(R.Rects[mpTreePanel]) || bad(R.Rects[mpMsgList]) || bad(R.Rects[mpViewer])) return false;
  bool ok = true;
  for (int p = 0; p < 5; ++p) {
    const TPaneRect &r = R.Rects[static_cast<std::size_t>(p)];
    if (bad(r)) {
      ok = false;
      continue;
    }
    SetBounds(static_cast<TMainPane>(p), r);
  }
  return ok;
}

void TPaneLayout::ApplyStoredSizes(const std::string &Stored) {
  // Taken before the stored record is tried, because ApplyRecord can return false with some sizes
  // already set; the earlier bounds are then handed to it in turn.
  const TPaneSizeRecord fallback = CurrentRecord();
  TPaneSizeRecord r;
  if (!ReadPaneRecord(Stored, r) || !ApplyRecord(r)) ApplyRecord(fallback);
}
