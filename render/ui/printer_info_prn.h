#pragma once
// The system printer as the viewer's printer: QPrinter's pages, resolution
// and page rectangle, drawn on through a canvas over its painter.

#include <QPrinter>

#include <memory>

#include "foundation/exceptions.h"
#include "foundation/ui/qt_canvas.h"
#include "render/view/viewer_print.h"

namespace render {

PELLAM_EXCEPTION_CLASS(EPrinter, Exception);

class TPrinterInfoPrn : public TPrinterInfo {
public:
  // Printer is not owned; without one the viewer's own QPrinter serves.
  explicit TPrinterInfoPrn(QPrinter *Printer = nullptr);
  ~TPrinterInfoPrn() override;
  std::u16string GetJobTitle() const override { return ftitle; }
  // An empty title gives the product name.
  void SetJobTitle(const std::u16string &Title) override;
  void begindoc() override;
  void enddoc() override;
  void NewPage() override;
  TCanvas *Canvas() override { return fCanvas.get(); }
  int PageWidth() const override;
  int PageHeight() const override;
  bool TestPrinter() override;
  // A file printer is ready with a file to write; a system printer needs one
  // listed; else EPrinter.
  bool PrnReady() override;
  TPrnSizes PageSizes(double ML, double MT, double MR, double MB) override;
  QPrinter &Printer() { return *fPrinter; }

private:
  std::unique_ptr<QPrinter> fOwn;
  QPrinter *fPrinter;
  std::unique_ptr<TQtCanvas> fCanvas;
  std::u16string ftitle;
};

}  // namespace render
