/*
 * Lets the user choose a printer, a style and a range, and prints the contacts accordingly.
 * Showing the dialog fills the printer list, and OK runs PrintEntries, which opens a QPrinter for
 * the job and wraps it as the pages the print layout draws on. The layout sees just that page
 * interface: canvas, page size, resolution and page breaks. The ids of the style buttons link the
 * dialog to the layout, being cast straight to its style type.
 */
#include "addrbook/ui/abook_print.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "addrbook/book_print.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/system_info.h"
#include "foundation/ui/qt_canvas.h"

namespace {

// Text measured in the printer's own resolution.
class TDeviceTextMeasurer : public TTextMeasurer {
public:
  explicit TDeviceTextMeasurer(QPaintDevice *D) : fDevice(D) {}
  TTextMetrics Metrics(const TCanvasFont &Font) override {
    // Giving the device makes the metrics count in printer pixels; without it Qt would measure for
    // the screen and the layout's widths would not match the paper.
    const QFontMetrics M(ToQFont(Font), fDevice);
    return {M.height(), M.ascent(), M.descent(), M.averageCharWidth(), 0};
  }
  int TextWidth(const TCanvasFont &Font, const std::u16string &Text) override {
    return QFontMetrics(ToQFont(Font), fDevice).horizontalAdvance(QString::fromStdU16String(Text));
  }

private:
  QPaintDevice *fDevice;
};

// Presents a QPrinter as the pages of the layout. It keeps a reference, so the printer must
// outlive it. fMeasurer has to stay declared before fCanvas, whose constructor receives it.
class TPrinterPages : public IABookPrintPages {
public:
  explicit TPrinterPages(QPrinter &P) : fPrinter(P), fMeasurer(&P), fCanvas(&P, fMeasurer) {}
  TCanvas &Canvas() override { return fCanvas; }
  void NewPage() override { fPrinter.newPage(); }
  // In device pixels, the unit the layout's text is measured in; the page rectangle leaves out the
  // margins.
  int PageWidth() override { return fPrinter.pageRect(QPrinter::DevicePixel).toRect().width(); }
  int PageHeight() override { return fPrinter.pageRect(QPrinter::DevicePixel).toRect().height(); }
  int DpiX() override { return fPrinter.logicalDpiX(); }
  int DpiY() override { return fPrinter.logicalDpiY(); }
  // False when painting could not begin on the printer, for example because it cannot be opened.
  bool Active() { return fCanvas.Painter().isActive(); }

private:
  QPrinter &fPrinter;
  TDeviceTextMeasurer fMeasurer;
  TQtCanvas fCanvas;
};

QRadioButton *AddRadio(QButtonGroup *G, QVBoxLayout *L, const char *Caption, QWidget *Parent) {
  auto *r = new QRadioButton(QString::fromUtf8(Caption), Parent);
  // The id is the number of buttons already in the group, so ids run 0, 1, 2 in the order of the
  // calls. PrintEntries casts the style id to TABookPrintStyle, so the calls for the styles must
  // keep the order of that type: the telephone list, added third, has id 2.
  G->addButton(r, G->buttons().size());
  L->addWidget(r);
  return r;
}

}  // namespace

// Returns a reference to a static function object, so an assignment through it holds for the whole
// process until it is put back.
std::function<QStringList()> &TABookPrint::InstalledPrinters() {
  static std::function<QStringList()> f = [] { return QPrinterInfo::availablePrinterNames(); };
  return f;
}

std::function<void(QPrinter &)> &TABookPrint::PreparePrinter() {
  static std::function<void(QPrinter &)> f = [](QPrinter &) {};
  return f;
}

TABookPrint::TABookPrint(std::vector<TAddressItem *> Selected, std::vector<TAddressItem *> All, std::u16string Header,
                         QWidget *Owner)
    : QDialog(Owner), fSelected(std::move(Selected)), fAll(std::move(All)), fHeader(std::move(Header)) {
  setObjectName(QStringLiteral("ABookPrint"));
  setWindowTitle(QStringLiteral("Print Address Book"));
  auto *outer = new QVBoxLayout(this);
  auto *printer = new QGroupBox(QStringLiteral("&Printer"), this);
  auto *row = new QHBoxLayout(printer);
  cbPrinter = new QComboBox(printer);
  cbPrinter->setObjectName(QStringLiteral("cbPrinter"));
  Button1 = new QPushButton(QStringLiteral("&Setup..."), printer);
  row->addWidget(cbPrinter, 1);
  row->addWidget(Button1);
  outer->addWidget(printer);

  auto *choices = new QHBoxLayout;
  auto *style = new QGroupBox(QStringLiteral("Output style"), this);
  auto *styleRows = new QVBoxLayout(style);
  rgStyle = new QButtonGroup(this);
  rMemo = AddRadio(rgStyle, styleRows, "&Memo", style);
  rBusinessCard = AddRadio(rgStyle, styleRows, "&Business card", style);
  rTelephoneList = AddRadio(rgStyle, styleRows, "&Telephone list", style);
  rAddressList = AddRadio(rgStyle, styleRows, "&Address list", style);
  rMemo->setChecked(true);
  auto *range = new QGroupBox(QStringLiteral("Range"), this);
  auto *rangeRows = new QVBoxLayout(range);
  rgRange = new QButtonGroup(this);
  rSelectionOnly = AddRadio(rgRange, rangeRows, "&Selection only", range);
  rEntireList = AddRadio(rgRange, rangeRows, "&Entire list", range);
  rSelectionOnly->setChecked(true);
  choices->addWidget(style);
  choices->addWidget(range);
  outer->addLayout(choices);

  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  bOK->setDefault(true);
  bCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  outer->addWidget(buttons);

  connect(Button1, &QPushButton::clicked, this, [this] { SetupClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bOK, &QPushButton::clicked, this, [this] {
    // When there was nothing to print the dialog stays open, so that another range can be chosen.
    if (PrintEntries()) accept();
  });
}

void TABookPrint::FillPrinters() {
  const QStringList names = InstalledPrinters()();
  cbPrinter->clear();
  cbPrinter->addItems(names);
  // The printer remembered by SetupClick comes first, then the system's default. A name that is
  // not in the list gives -1, and the first entry is taken instead.
  QString current = QString::fromStdU16String(fCurrentPrinter);
  if (current.isEmpty()) current = QPrinterInfo::defaultPrinterName();
  const int at = cbPrinter->findText(current);
  cbPrinter->setCurrentIndex(at >= 0 ? at : 0);
}

void TABookPrint::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  FillPrinters();
  if (cbPrinter->count() == 0) {
    ErrorBox(GetLngString(6514), 0);
    // exec() shows the dialog before it enters its event loop. The zero timer delays the reject
    // until that loop runs, so that it ends the loop.
    QTimer::singleShot(0, this, &QDialog::reject);
  }
}

void TABookPrint::SetupClick() {
  // Remembered first, because FillPrinters clears the list and would otherwise fall back to the
  // default printer.
  fCurrentPrinter = cbPrinter->currentText().toStdU16String();
  QPrinter P(QPrinter::HighResolution);
  P.setPrinterName(cbPrinter->currentText());
  QPageSetupDialog D(&P, this);
  D.exec();
  FillPrinters();
}

// Only an empty choice gives false. An exception during the job is logged and the result is still
// true, so the dialog closes.
bool TABookPrint::PrintEntries() {
  const std::vector<TAddressItem *> entries = SortedPrintEntries(rEntireList->isChecked() ? fAll : fSelected);
  if (entries.empty()) {
    ErrorBox(GetLngString(6515), 0);
    return false;
  }
  try {
    QPrinter P(QPrinter::HighResolution);
    P.setPrinterName(cbPrinter->currentText());
    P.setDocName(QString::fromStdU16String(GetProductName() + u" Address Book"));
    // Has to run before TPrinterPages is made: that starts painting on the printer, and Qt does
    // not let the output file or format change once a job is active.
    PreparePrinter()(P);
    // Declared after P and thus destroyed before it, so the painter is gone before its printer.
    TPrinterPages pages(P);
    if (!pages.Active()) throw Exception(u"The printer cannot be opened");
    TABookPrintLayout layout(pages, fHeader);
    layout.Print(entries, static_cast<TABookPrintStyle>(rgStyle->checkedId()));
  } catch (const std::exception &e) {
    WriteExLog(u"ABPrint", u"3", &e);
  }
  return true;
}
