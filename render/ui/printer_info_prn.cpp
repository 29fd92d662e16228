/*
 * Lets the viewer print through a QPrinter, either the caller's or one made here. A job runs from
 * begindoc to enddoc, with NewPage between pages. The canvas exists only in that span, so Canvas
 * gives null and TestPrinter false outside it.
 */
#include "render/ui/printer_info_prn.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPrinterInfo>
#include <QScreen>

namespace render {

// fOwn is declared before fPrinter, so it is already built when fPrinter takes its pointer.
TPrinterInfoPrn::TPrinterInfoPrn(QPrinter *Printer)
    : fOwn(Printer ? nullptr : std::make_unique<QPrinter>(QPrinter::HighResolution)),
      fPrinter(Printer ? Printer : fOwn.get()) {}

// A canvas left from an unfinished job goes while its printer still exists; a caller's printer
// must therefore outlive this object.
TPrinterInfoPrn::~TPrinterInfoPrn() { fCanvas.reset(); }

void TPrinterInfoPrn::SetJobTitle(const std::u16string &Title) {
  ftitle = Title;
  // Only the printer gets the fallback name; GetJobTitle still returns the empty title.
  fPrinter->setDocName(Title.empty() ? QStringLiteral("Pellam") : QString::fromStdU16String(Title));
}

void TPrinterInfoPrn::begindoc() { fCanvas = std::make_unique<TQtCanvas>(fPrinter, DefaultQtMeasurer()); }

void TPrinterInfoPrn::enddoc() { fCanvas.reset(); }

void TPrinterInfoPrn::NewPage() { fPrinter->newPage(); }

int TPrinterInfoPrn::PageWidth() const { return fPrinter->pageRect(QPrinter::DevicePixel).toRect().width(); }
int TPrinterInfoPrn::PageHeight() const { return fPrinter->pageRect(QPrinter::DevicePixel).toRect().height(); }

bool TPrinterInfoPrn::TestPrinter() {
  if (!fCanvas || !fCanvas->Painter().isActive()) return false;
  fCanvas->Painter().setPen(QPen(Qt::white, 0));
  fCanvas->Painter().drawLine(0, 0, 0, 0);
  return fCanvas->Painter().isActive();
}

bool TPrinterInfoPrn::PrnReady() {
  // Without any printer Qt falls back to a PDF printer without a file, which
  // would print nowhere: that is no printer either.
  if (fPrinter->outputFormat() == QPrinter::PdfFormat) {
    // A PDF printer without a file name reaches the throw even when system printers are listed;
    // false is never returned.
    if (!fPrinter->outputFileName().isEmpty()) return true;
  } else if (!QPrinterInfo::availablePrinters().isEmpty()) {
    return true;
  }
  throw EPrinter("Printer not available");
}

TPrnSizes TPrinterInfoPrn::PageSizes(double ML, double MT, double MR, double MB) {
  TPrinterPage P;
  P.DpiX = fPrinter->logicalDpiX();
  P.DpiY = fPrinter->logicalDpiY();
  const QScreen *Screen = QGuiApplication::primaryScreen();
  P.ScreenDpiX = Screen ? static_cast<int>(Screen->logicalDotsPerInchX()) : 96;
  P.ScreenDpiY = Screen ? static_cast<int>(Screen->logicalDotsPerInchY()) : 96;
  const QRect Paper = fPrinter->paperRect(QPrinter::DevicePixel).toRect();
  const QRect Page = fPrinter->pageRect(QPrinter::DevicePixel).toRect();
  P.PhysWidth = Paper.width();
  P.PhysHeight = Paper.height();
  P.PageWidth = Page.width();
  P.PageHeight = Page.height();
  // The margin the printer cannot reach: paper at x 0 and page at x 100 give 100.
  P.OffsetX = Page.x() - Paper.x();
  P.OffsetY = Page.y() - Paper.y();
  return CalkPageSizes(P, ML, MT, MR, MB);
}

}  // namespace render
