/*
 * Fits a document to a printer's page, cuts it into pages and prints a range of them or the
 * selection. CalckWidthForPrn stores the page's measures in fSizes, and both pagination and
 * painting read them there. Paginate then fills PrnPages with each page's top in document
 * coordinates and the lines that page must leave out. Print paints those pages one by one between
 * begindoc and enddoc, with the page events around each.
 */
#include "render/view/viewer_print.h"

#include <algorithm>
#include <cmath>

namespace render {

TPrnSizes CalkPageSizes(const TPrinterPage &P, double ML, double MT, double MR, double MB) {
  TPrnSizes S;
  // Printer dots per 100 screen pixels: 600 dpi against 96 gives 625. An unknown screen resolution
  // gives 100, no scaling.
  S.XDelta = P.ScreenDpiX > 0 ? P.DpiX * 100 / P.ScreenDpiX : 100;
  S.YDelta = P.ScreenDpiY > 0 ? P.DpiY * 100 / P.ScreenDpiY : 100;
  auto Dots = [](int Dpi, double Cm) { return static_cast<int>(std::trunc(Dpi * Cm / 2.54)); };
  // Margins count from the paper's edge but painting starts at the printable area, so the
  // unprintable strip is taken off: 2 cm at 600 dpi is 472 dots, less an offset of 100 leaves 372.
  // A margin narrower than the strip becomes 0.
  S.PrnLeft = std::max(0, Dots(P.DpiX, ML) - P.OffsetX);
  S.PrnTop = std::max(0, Dots(P.DpiY, MT) - P.OffsetY);
  S.PrnRight = std::max(0, Dots(P.DpiX, MR) - (P.PhysWidth - P.PageWidth - P.OffsetX));
  S.PrnBottom = std::max(0, Dots(P.DpiY, MB) - (P.PhysHeight - P.PageHeight - P.OffsetY));
  // Capped at a third a side, so that at least a third of the page is left for content.
  S.PrnLeft = std::min(S.PrnLeft, P.PageWidth / 3);
  S.PrnRight = std::min(S.PrnRight, P.PageWidth / 3);
  S.PrnTop = std::min(S.PrnTop, P.PageHeight / 3);
  S.PrnBottom = std::min(S.PrnBottom, P.PageHeight / 3);
  S.PrnWidth = P.PageWidth - S.PrnLeft - S.PrnRight;
  S.PrnHeight = P.PageHeight - S.PrnTop - S.PrnBottom;
  return S;
}

TPrintViewer::TPrintViewer(TScreenWindow *Window, TPrinterInfo *Printer) : TViewerCss(Window), PrnInfo(Printer) {
  forprint = true;
  fPictures = std::make_unique<TPictureControlFactory>(Window->Measurer());
  SetControlFactory(fPictures.get());
  CalckWidthForPrn();
  fullclear(true);
}

// Copies settings only, neither document nor pages; fSizes is not copied, so new margins count
// once CalckWidthForPrn has run.
void TPrintViewer::AssignPrnInfo(const TPrintViewer &Source) {
  FPrnSetup = Source.FPrnSetup;
  FOnImageRequest = Source.FOnImageRequest;
  FViewImages = Source.FViewImages;
  PrintML = Source.PrintML;
  PrintMT = Source.PrintMT;
  PrintMR = Source.PrintMR;
  PrintMB = Source.PrintMB;
  Font = Source.Font;
  PreFont = Source.PreFont;
  LColor = Source.LColor;
  OnPrintbefore = Source.OnPrintbefore;
  OnPrintAfter = Source.OnPrintAfter;
  SetUserCharSetID(Source.UserCharSetID());
}

int TPrintViewer::CalckWidthForPrn() {
  // Without a printer the earlier fSizes stay in use.
  if (PrnInfo) fSizes = PrnInfo->PageSizes(PrintML, PrintMT, PrintMR, PrintMB);
  XDelta = fSizes.XDelta;
  Ydelta = fSizes.YDelta;
  MaxHeightElem = fSizes.PrnHeight - fSizes.PrnHeight / 50;
  return fSizes.PrnWidth;
}

int TPrintViewer::NumPrinterPages() {
  if (!PrnInfo || !PrnInfo->PrnReady()) return 0;
  if (!fPaginated) Paginate(0, -1);
  return static_cast<int>(PrnPages.size());
}

// Covers StartY to EndY; a negative EndY means the whole document.
void TPrintViewer::Paginate(int StartY, int EndY) {
  UpdateLines();
  PrnPages.clear();
  fPaginated = true;
  const int PageH = fSizes.PrnHeight;
  if (PageH <= 0) return;
  const int RootH = EndY >= 0 ? EndY : DocHeight();
  std::size_t Count = FormatLines().size();
  if (Count > 0 && FormatLines().back().Line->parts.size() == 1) --Count;
  int Top = StartY;
  bool Ended = false;
  std::set<const TFormatLine *> Next;
  while (Top < RootH && static_cast<int>(PrnPages.size()) < kMaxPages && !Ended) {
    PrnPages.push_back({Top, std::move(Next)});
    TPage &Page = PrnPages.back();
    const int Bottom = Top + PageH;
    int NextTop = Bottom;
    Ended = true;
    for (std::size_t i = 0; i < Count; ++i) {
      const auto &R = FormatLines()[i];
      // The cap lets a line taller than the page count as fitting once it stands at a page's top.
      const int LB = R.Y + std::min(R.Line->Height, PageH - 1);
      // A line cut by the page bottom in the lower half of the page goes whole to the next page.
      if (R.Y <= Bottom && LB >= Bottom && R.Y > Top + PageH / 2 && R.Y > Top) {
        // With a page of 1000 from 0, a line at 980 that is 40 high ends at 1020, so the next page
        // starts at 980. Only lines below the middle are moved, so each page advances by more than
        // half its height.
        NextTop = std::min(NextTop, R.Y);
        Page.NotDrawn.insert(R.Line);
      }
      if (LB > Bottom) Ended = false;
    }
    Next.clear();
    for (std::size_t i = 0; i < Count; ++i) {
      const auto &R = FormatLines()[i];
      const int LB = R.Y + std::min(R.Line->Height, PageH - 1);
      // Lines beside a moved one, as in another column, may already be printed whole here though
      // they lie below the next page's top; the next page skips them so they don't print twice.
      if (R.Y >= NextTop && LB <= Bottom && !Page.NotDrawn.count(R.Line)) Next.insert(R.Line);
    }
    Top = NextTop;
  }
}

void TPrintViewer::Print(int First, int Last, bool Selected) {
  int StartY = 0, EndY = -1;
  if (Selected) {
    int A, B;
    GetSelectPoint(A, B);
    if (A < 0) return;
    const int L1 = LineOfChar(A), L2 = LineOfChar(B);
    // Leaves 10 screen pixels above the selection, in printer dots: 62 at a Ydelta of 625.
    StartY = L1 <= 0 ? 0 : std::max(0, FormatLines()[L1].Y - Ydelta * 10 / 100);
    const auto &R2 = FormatLines()[std::max(0, L2)];
    EndY = std::min(DocHeight(), R2.Y + R2.Line->Height + Ydelta * 10 / 100);
    prn_select = true;
    Paginate(StartY, EndY);
    First = 1;
    Last = static_cast<int>(PrnPages.size());
  }
  if (!PrnInfo || !PrnInfo->PrnReady()) return;
  PrnInfo->SetJobTitle(TitleW());
  if (!fPaginated) Paginate(0, -1);
  if (PrnPages.empty()) return;
  const int N = static_cast<int>(PrnPages.size());
  if (First < 1) First = 1;
  // With five pages, 2 and 0 print pages 2 to 5.
  if (Last < 1 || Last > N) Last = N;
  PrnInfo->begindoc();
  try {
    if (PrnInfo->TestPrinter()) {
      for (int P = First; P <= Last; ++P) {
        const TPage &Page = PrnPages[static_cast<std::size_t>(P - 1)];
        TCanvas *C = PrnInfo->Canvas();
        bool Stop = false;
        if (OnPrintbefore)
          OnPrintbefore(this, C, P, fSizes.PrnLeft, fSizes.PrnTop, fSizes.PrnRight, fSizes.PrnBottom, Stop);
        const auto notDrawn = [&](const TFormatLine *L) { return Page.NotDrawn.count(L) > 0; };
        PaintRange(*C, Page.Top, fSizes.PrnHeight, fSizes.PrnWidth, fSizes.PrnLeft, fSizes.PrnTop, notDrawn);
        // Takes the same filter as the text, so a line left out here leaves out its pictures too.
        PaintPictures(*C, Page.Top, fSizes.PrnHeight, fSizes.PrnLeft, fSizes.PrnTop,
                      {fSizes.PrnLeft, fSizes.PrnTop, fSizes.PrnLeft + fSizes.PrnWidth, fSizes.PrnTop + fSizes.PrnHeight},
                      notDrawn);
        if (OnPrintAfter)
          OnPrintAfter(this, C, P, fSizes.PrnLeft, fSizes.PrnTop, fSizes.PrnRight, fSizes.PrnBottom, Stop);
        // A page event may end the job after its page.
        if (Stop || P == Last) break;
        PrnInfo->NewPage();
      }
    }
  } catch (...) {
    // Closes the job before passing the exception on, so a throwing page event doesn't leave it
    // open.
    PrnInfo->enddoc();
    prn_select = false;
    throw;
  }
  PrnInfo->enddoc();
  prn_select = false;
}

}  // namespace render
