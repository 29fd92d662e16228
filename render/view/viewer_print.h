#pragma once
// Printing from the viewer: the printer abstraction, the page geometry from
// margins in centimetres, and cutting a laid-out document into pages without
// splitting its lines.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "render/view/viewer_css.h"

namespace render {

// What a printer tells about its page, in its own dots.
struct TPrinterPage {
  int DpiX = 600, DpiY = 600;               // the printer's resolution
  int ScreenDpiX = 96, ScreenDpiY = 96;     // the screen's
  int PhysWidth = 0, PhysHeight = 0;        // the whole sheet
  int PageWidth = 0, PageHeight = 0;        // the part the printer can print on
  int OffsetX = 0, OffsetY = 0;             // where that part starts on the sheet
};

// The page geometry for margins: zoom factors, the printable area and the margins in dots.
struct TPrnSizes {
  int XDelta = 100, YDelta = 100;
  int PrnWidth = 0, PrnHeight = 0;
  int PrnLeft = 0, PrnTop = 0, PrnRight = 0, PrnBottom = 0;
};
// Margins in centimetres less what the printer cannot print anyway, each at most a third of the page.
TPrnSizes CalkPageSizes(const TPrinterPage &Page, double ML, double MT, double MR, double MB);

// A printer or a preview.
class TPrinterInfo {
public:
  virtual ~TPrinterInfo() = default;
  virtual std::u16string GetJobTitle() const = 0;
  virtual void SetJobTitle(const std::u16string &Title) = 0;
  virtual void begindoc() = 0;
  virtual void enddoc() = 0;
  virtual void NewPage() = 0;
  // The canvas of the current page (between begindoc and enddoc).
  virtual TCanvas *Canvas() = 0;
  virtual int PageWidth() const = 0;
  virtual int PageHeight() const = 0;
  virtual bool TestPrinter() = 0;
  virtual bool PrnReady() = 0;
  virtual TPrnSizes PageSizes(double ML, double MT, double MR, double MB) = 0;
};

// Sender, canvas, page number from 1, the margins in dots, and a flag that ends the job after this page.
using TPagePrinted = std::function<void(TObject *Sender, TCanvas *Canvas, int Page, int Left, int Top, int Right,
                                        int Bottom, bool &StopPrinting)>;

// A viewer that lays its document out for a printer's page and prints it.
class TPrintViewer : public TViewerCss {
public:
  // Printer is not owned.
  TPrintViewer(TScreenWindow *Window, TPrinterInfo *Printer);

  // The layout width: the printable width, the zoom set to the printer's resolution.
  int CalckWidthForPrn();
  // The number of pages, paginating from the top when not done yet; 0 without a printer.
  int NumPrinterPages();
  // Cuts the document into pages from StartY (to EndY, -1: the end).
  void Paginate(int StartY, int EndY);
  // Prints pages First to Last (below 1: from the first, to the last), or the selection's pages.
  void Print(int First, int Last, bool Selected);

  // Takes another print viewer's print setup, image request, image switch,
  // margins, fonts, link colour, page events and user charset.
  void AssignPrnInfo(const TPrintViewer &Source);

  double PrintML = 1, PrintMT = 1, PrintMR = 1, PrintMB = 1;  // centimetres
  TPagePrinted OnPrintbefore, OnPrintAfter;
  static constexpr int kMaxPages = 255;

  struct TPage {
    int Top;
    std::set<const TFormatLine *> NotDrawn;  // lines another page shows
  };
  const std::vector<TPage> &Pages() const { return PrnPages; }
  const TPrnSizes &Sizes() const { return fSizes; }

protected:
  int LayoutWidth() const override { return fSizes.PrnWidth; }

private:
  TPrinterInfo *PrnInfo;
  // The printed page's controls are pictures of windows without a screen.
  std::unique_ptr<TPictureControlFactory> fPictures;
  TPrnSizes fSizes;
  std::vector<TPage> PrnPages;
  bool fPaginated = false;
};

}  // namespace render
