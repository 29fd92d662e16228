/*
 * Carries out the print queue's requests with Qt, using one QPrinter for the print dialog, the
 * preview and the page measurements. For a preview, PreviewViewer creates the window when needed
 * and hands out the control for the layout; ExecutePreview then fills that same window, shows it
 * and destroys it. A viewer obtained from PreviewViewer is therefore valid no longer than until
 * ExecutePreview returns.
 */
#include "viewer/ui/print_host_qt.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinterInfo>

#include "model/folder_settings.h"

namespace viewer {

TQtPrintHost::TQtPrintHost() { fWindow.resize(1, 1); }

TQtPrintHost::~TQtPrintHost() {
  // Another host may have been registered since; only its own registration is withdrawn.
  if (PrintHost() == this) SetPrintHost(nullptr);
}

int TQtPrintHost::PrinterIndex() {
  const QStringList Names = QPrinterInfo::availablePrinterNames();
  // The result is -1 when the current printer is not among the available ones.
  return static_cast<int>(Names.indexOf(fPrinter.printerName()));
}

bool TQtPrintHost::ExecutePrintDialog(TPrintDialogData &D) {
  QPrintDialog Dialog(&fPrinter, QApplication::activeWindow());
  Dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                    (D.SelectionAllowed ? QAbstractPrintDialog::PrintSelection : QAbstractPrintDialog::PrintDialogOptions()));
  Dialog.setMinMax(D.MinPage, D.MaxPage);
  Dialog.setFromTo(D.FromPage, D.ToPage);
  // On cancel D keeps the values it came with.
  if (Dialog.exec() != QDialog::Accepted) return false;
  D.Selection = Dialog.printRange() == QAbstractPrintDialog::Selection;
  if (Dialog.printRange() == QAbstractPrintDialog::PageRange) {
    D.FromPage = Dialog.fromPage();
    D.ToPage = Dialog.toPage();
  } else {
    // Without a page range the whole span counts: limits of 1 and 5 give 1 to 5, whatever range
    // was preset.
    D.FromPage = D.MinPage;
    D.ToPage = D.MaxPage;
  }
  return true;
}

render::TPrintViewer *TQtPrintHost::PreviewViewer(TMsgPrinter &, TPrintMsgData &Job) {
  if (!fPreview) fPreview = std::make_unique<TfmPrnPreview>(fPrinter, QApplication::activeWindow());
  fPreview->fOnPrnSetup = Job.PrnSetup;
  fPreview->fOnPageSetup = Job.PageSetup;
  return fPreview->GetHtmlControl();
}

void TQtPrintHost::ExecutePreview(TMsgPrinter &Q, TPrintMsgData &Job, std::unique_ptr<TMemoryStream> Document) {
  if (!fPreview) PreviewViewer(Q, Job);
  TfmPrnPreview &P = *fPreview;
  P.SetStream(Document ? Document->DataString() : std::string());
  P.PrintObj = &Job;
  P.ReturnObj = Job.fFolder;
  P.OnSavePrnInfo = [](void *Obj, TPrintSetup &S, bool Save) {
    double M[4] = {S.Left, S.Top, S.Right, S.Bottom};
    TMsgPrinter::ExchangePreviewMargins(static_cast<TMailFolder *>(Obj), M, Save);
    // Copied back in both directions, so that margins read from the folder reach S.
    S = {M[0], M[1], M[2], M[3]};
  };
  P.OnPrint = [&Q](void *Obj, int Page) { Q.PrintFromPreview(*static_cast<TPrintMsgData *>(Obj), Page); };
  if (OnPreviewShown) {
    P.show();
    OnPreviewShown(P);
    P.close();
  } else {
    P.exec();
  }
  fPreview.reset();
}

TPageNumberDevice TQtPrintHost::NumberDevice(bool Preview) {
  if (Preview && fPreview) {
    // The preview bitmap is all page, so its top offset is 0; on paper the offset is the
    // unprintable strip above the page area.
    const QImage &B = fPreview->PreviewPrinter().Bitmap();
    return {B.height(), 0, B.width(), B.height()};
  }
  const QRect Paper = fPrinter.paperRect(QPrinter::DevicePixel).toRect();
  const QRect Page = fPrinter.pageRect(QPrinter::DevicePixel).toRect();
  return {Paper.height(), Page.y() - Paper.y(), Page.width(), Page.height()};
}

// Qt stacks override cursors, so each call with true needs one with false.
void TQtPrintHost::SetBusyCursor(bool On) {
  if (On)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void InstallQtPrintHost() {
  // Made on the first print request, once the application's windows exist; it lives to the end.
  SetPrintHostFactory([] { return static_cast<TPrintHost *>(new TQtPrintHost()); });
}

}  // namespace viewer
