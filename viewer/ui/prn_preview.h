#pragma once
// The print preview window: the document page by page as the current
// printer will print it, drawn into a page bitmap of screen size; paging,
// the paper orientation, and printing all pages or the page shown.

#include <QDialog>
#include <QImage>
#include <QPrinter>

#include <functional>
#include <memory>
#include <string>

#include "foundation/ui/qt_canvas.h"
#include "render/ui/screen_view.h"
#include "viewer/print/preview_geometry.h"
#include "viewer/print/preview_rulers.h"
#include "viewer/print/print_job.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace viewer {

// The margins of the preview, inches: left, top, right, bottom.
struct TPrintSetup {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};
using TSavePrnInfo = std::function<void(void *aSaveObj, TPrintSetup &PrnSetup, bool Save)>;
using TOnPrint = std::function<void(void *aPrintObj, int Page)>;

// The printer of the preview: one page bitmap, the sheet of the real printer at screen size.
class TPrinterInfoPreView : public render::TPrinterInfo {
public:
  explicit TPrinterInfoPreView(QPrinter &Printer) : fPrinter(Printer) {}
  std::u16string GetJobTitle() const override { return fTitle; }
  void SetJobTitle(const std::u16string &T) override { fTitle = T; }
  void begindoc() override { NewBitmap(); }
  void enddoc() override { fCanvas.reset(); }
  void NewPage() override { NewBitmap(); }
  TCanvas *Canvas() override { return fCanvas.get(); }
  int PageWidth() const override { return fBitMap.width(); }
  int PageHeight() const override { return fBitMap.height(); }
  bool TestPrinter() override { return true; }
  bool PrnReady() override { return true; }
  render::TPrnSizes PageSizes(double ML, double MT, double MR, double MB) override;
  const QImage &Bitmap() const { return fBitMap; }
  TPreviewDevice Device() const;

private:
  void NewBitmap();
  QPrinter &fPrinter;
  QImage fBitMap;
  std::unique_ptr<TQtCanvas> fCanvas;
  std::u16string fTitle;
};

// The guide line of a drag: one dash-dotted black line along the window
// (vertical: at x 0 down its height; else at y 0 across its width).
class TDotLineWin : public QWidget {
public:
  TDotLineWin(bool Vertical, QWidget *Parent);
  bool Vertical() const { return fvertical; }

protected:
  void paintEvent(QPaintEvent *E) override;

private:
  bool fvertical;
};

// A ruler's window: shows its back buffer and hands it the mouse and Escape.
class TRulerWidget : public QWidget {
public:
  TRulerWidget(prnvis::TRulerAbstract &Ruler, QWidget *Parent);
  prnvis::TRulerAbstract &Ruler() { return fRuler; }
  // Places the ruler's window and the ruler along the page panel.
  void Place(const QRect &R);
  // The page panel the ruler lies along; the guide line of a drag runs across it.
  void SetComponetForRule(QWidget *Component) { FComponetForRule = Component; }
  // The guide line, made on the first drag (nil before).
  TDotLineWin *LineWin() const { return FLineWin; }

protected:
  void paintEvent(QPaintEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void keyPressEvent(QKeyEvent *E) override;

private:
  // Shows the guide line where the ruler's drag has it, or hides it.
  void FollowGuide();
  prnvis::TRulerAbstract &fRuler;
  QWidget *FComponetForRule = nullptr;
  TDotLineWin *FLineWin = nullptr;
};

class TfmPrnPreview : public QDialog {
public:
  explicit TfmPrnPreview(QPrinter &Printer, QWidget *Parent = nullptr);
  ~TfmPrnPreview() override;

  // The document shown (a copy is kept).
  void SetStream(const std::string &Html) { fHtmlStream = Html; }
  // The print viewer, made when there is none; the caller sets its fonts,
  // margins, events and image handler.
  render::TPrintViewer *GetHtmlControl();
  render::TPrintViewer *Viewer() const { return VC.get(); }
  // Lays the document out again (as after a margin or orientation change)
  // and shows the current page.
  void Relayout();
  // Shows page Page (kept within 1..page count).
  void GoToPage(int Page);
  void SetLandscape(bool Landscape);
  // The margins from the rulers' bands, inches; the document is laid out again.
  void SetMargins(const TPrintSetup &S);

  int CurPage() const { return curpage; }
  int PageCount() const { return pcount; }
  const TPrintSetup &PrintSetup() const { return fPrintSetup; }
  TPrinterInfoPreView &PreviewPrinter() { return *pipv; }
  prnvis::TRulerTop &RulerTop() { return fRulerTop; }
  prnvis::TRulerLeft &RulerLeft() { return fRulerLeft; }
  TRulerWidget *cpUpScroller, *cpLeftSroller;

  void *PrintObj = nullptr;
  void *ReturnObj = nullptr;
  TSavePrnInfo OnSavePrnInfo;
  TOnPrint OnPrint;
  TNotifyEvent fOnPrnSetup;
  TPrnPageEdit fOnPageSetup;

  // The controls, for the window's keys and its tests.
  QPushButton *bPrint, *bPrnSetup, *bPageSetup, *bPageBack, *bPageForward;
  QLineEdit *ed_curpage;
  QLabel *l_pcount, *prnimage;
  QRadioButton *rbAllPages, *rbCurrentPage, *rbPortrait, *rbLandscape;

  // Ends the modal loop; the first time, the window's position and size are kept.
  void done(int Result) override;

protected:
  void showEvent(QShowEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void keyReleaseEvent(QKeyEvent *E) override;
  void wheelEvent(QWheelEvent *E) override;

private:
  void ShowPage();
  void FitPage();
  void SaveMargins();
  void PrintClick();
  void MarginsFromRulers();

  QPrinter &fPrinter;
  std::unique_ptr<TPrinterInfoPreView> pipv;
  render::TScreenView fLayoutWindow;
  std::unique_ptr<render::TPrintViewer> VC;
  std::string fHtmlStream;
  TPrintSetup fPrintSetup;
  int curpage = 1, pcount = 1;
  bool firstshow = true;
  bool Closed = false;
  std::uint64_t lastscrolltime = 0;
  QWidget *MainPanel;
  prnvis::TRulerTop fRulerTop;
  prnvis::TRulerLeft fRulerLeft;
};

}  // namespace viewer
