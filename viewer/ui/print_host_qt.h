#pragma once
// The print queue's printing through Qt PrintSupport: the current printer
// (a QPrinter), QPrintDialog for the print dialog and the preview window.

#include <QPrinter>

#include <memory>

#include "render/ui/printer_info_prn.h"
#include "render/ui/screen_view.h"
#include "viewer/print/msg_printer.h"
#include "viewer/ui/prn_preview.h"

namespace viewer {

class TQtPrintHost : public TPrintHost {
public:
  TQtPrintHost();
  ~TQtPrintHost() override;
  render::TScreenWindow *LayoutWindow() override { return &fWindow; }
  render::TPrinterInfo *Printer() override { return &fInfo; }
  int PrinterIndex() override;
  bool ExecutePrintDialog(TPrintDialogData &D) override;
  render::TPrintViewer *PreviewViewer(TMsgPrinter &Q, TPrintMsgData &Job) override;
  render::TPrintViewer *CurrentPreviewViewer() override { return fPreview ? fPreview->Viewer() : nullptr; }
  void ExecutePreview(TMsgPrinter &Q, TPrintMsgData &Job, std::unique_ptr<TMemoryStream> Document) override;
  int PreviewPageCount() override { return fPreview ? fPreview->PageCount() : 0; }
  TPageNumberDevice NumberDevice(bool Preview) override;
  void SetBusyCursor(bool On) override;

  QPrinter &QtPrinter() { return fPrinter; }
  // The preview while it shows (tests drive it from here).
  TfmPrnPreview *Preview() const { return fPreview.get(); }
  // Called once the preview is shown, before its modal loop (tests use it in place of a user).
  std::function<void(TfmPrnPreview &)> OnPreviewShown;

private:
  QPrinter fPrinter{QPrinter::HighResolution};
  render::TPrinterInfoPrn fInfo{&fPrinter};
  render::TScreenView fWindow;
  std::unique_ptr<TfmPrnPreview> fPreview;
};

// Registers the Qt printing for the print queue (done at start-up).
void InstallQtPrintHost();

}  // namespace viewer
