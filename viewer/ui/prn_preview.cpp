/*
 * Shows an HTML document page by page as the current printer would lay it out, with margin rulers
 * along the page. Margin and orientation changes lead to Relayout, which builds a fresh viewer
 * over the kept HTML and ends in ShowPage; that prints one page into the preview printer's bitmap
 * and hands it to the page label. FitPage works separately: it only places the label and the
 * rulers and sets the rulers' scale. Until the first showEvent, firstshow holds back layout, so
 * the caller can set stream, margins and handlers in the order it likes.
 */
#include "viewer/ui/prn_preview.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "config/ui/window_sizes_qt.h"
#include "foundation/report_except.h"
#include "platform/message_loop.h"
#include "viewer/frame/ui/frame_glyphs.h"

namespace viewer {

// Read anew at each call, so a changed paper or orientation is seen at the next FitPage or new
// bitmap. Without a primary screen it assumes 1024 by 768 at 96 dots per inch.
TPreviewDevice TPrinterInfoPreView::Device() const {
  TPreviewDevice D;
  const QRect Page = fPrinter.pageRect(QPrinter::DevicePixel).toRect();
  D.PW = Page.width();
  D.PH = Page.height();
  D.PX = fPrinter.logicalDpiX();
  D.PY = fPrinter.logicalDpiY();
  const QScreen *S = QGuiApplication::primaryScreen();
  const QRect G = S ? S->geometry() : QRect(0, 0, 1024, 768);
  D.SW = G.width();
  D.SH = G.height();
  D.LX = S ? static_cast<int>(S->logicalDotsPerInchX()) : 96;
  D.LY = S ? static_cast<int>(S->logicalDotsPerInchY()) : 96;
  return D;
}

void TPrinterInfoPreView::NewBitmap() {
  const TPreviewSize B = PreviewBitmapSize(Device());
  // The canvas draws on fBitMap through a pointer, so it goes before the image under it is
  // replaced.
  fCanvas.reset();
  // At least 1 by 1, since a QImage with a zero side is null and could not be painted on.
  fBitMap = QImage(std::max(1, B.Width), std::max(1, B.Height), QImage::Format_RGB32);
  fBitMap.fill(Qt::white);
  fCanvas = std::make_unique<TQtCanvas>(&fBitMap, DefaultQtMeasurer());
}

render::TPrnSizes TPrinterInfoPreView::PageSizes(double ML, double MT, double MR, double MB) {
  // One reading of the device serves both the bitmap size and the page sizes, so the two agree.
  const TPreviewDevice D = Device();
  return PreviewPageSizes(D, PreviewBitmapSize(D), ML, MT, MR, MB);
}

namespace {
// The window's kept position and size.
constexpr char16_t kSizesKey[] = u"\\PrnPreview";
}  // namespace

TDotLineWin::TDotLineWin(bool Vertical, QWidget *Parent) : QWidget(Parent), fvertical(Vertical) {
  // Only the line is drawn; what lies under the window shows between its dashes.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TDotLineWin::paintEvent(QPaintEvent *) {
  QPainter P(this);
  P.setPen(QPen(Qt::black, fvertical ? 1 : 0, Qt::DashDotLine));
  if (fvertical)
    P.drawLine(0, 0, 0, height());
  else
    P.drawLine(0, 0, width(), 0);
}

// Mouse tracking brings moves without a pressed button, which the cursor shape over a band needs.
// Click focus lets the ruler get the Escape key.
TRulerWidget::TRulerWidget(prnvis::TRulerAbstract &Ruler, QWidget *Parent) : QWidget(Parent), fRuler(Ruler) {
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  fRuler.FOnInvalidate = [this] { update(); };
}

void TRulerWidget::Place(const QRect &R) {
  setGeometry(R);
  // A ruler's direction is the opposite of its bands': bands that move up and down (fvertical
  // false) belong to the ruler on the left. ClackSizes takes start, length and thickness along the
  // ruler, so a left ruler at (0, 50) of 16 by 600 passes 50, 600, 16.
  const bool Vertical = fRuler.FScrollers[0] && !fRuler.FScrollers[0]->fvertical;
  if (Vertical)
    fRuler.ClackSizes(R.top(), R.height(), R.width());
  else
    fRuler.ClackSizes(R.left(), R.width(), R.height());
  update();
}

// Run after every mouse event and after Escape, so the line follows the ruler's state without a
// signal of its own. A negative GuideLine means there is nothing to show.
void TRulerWidget::FollowGuide() {
  const int At = fRuler.GuideLine();
  if (At < 0) {
    if (FLineWin) FLineWin->hide();
    return;
  }
  if (!FComponetForRule) return;
  // A band across the top ruler moves left and right: its line runs down the page.
  const bool Down = fRuler.FScrollers[0]->fvertical;
  // Made once and then only moved, shown or hidden; the page label is its parent and deletes it.
  // At counts from the ruler's start, which FitPage puts level with the page's edge, so it serves
  // as a coordinate in the label unchanged.
  if (!FLineWin) FLineWin = new TDotLineWin(Down, FComponetForRule);
  if (Down)
    FLineWin->setGeometry(At, 0, 1, FComponetForRule->height());
  else
    FLineWin->setGeometry(0, At, FComponetForRule->width(), 1);
  FLineWin->show();
  FLineWin->raise();
}

void TRulerWidget::paintEvent(QPaintEvent *) {
  QPainter P(this);
  P.drawImage(0, 0, Bitmap32ToQImage(fRuler.BackBuffer()));
}

void TRulerWidget::mousePressEvent(QMouseEvent *E) {
  const QPoint At = E->position().toPoint();
  fRuler.MouseDown(At.x(), At.y());
  // Keys go to the focused widget, so the ruler takes the focus for a drag to be cancelled by
  // Escape.
  if (fRuler.Dragging()) setFocus(Qt::MouseFocusReason);
  FollowGuide();
  update();
}

void TRulerWidget::mouseMoveEvent(QMouseEvent *E) {
  const QPoint At = E->position().toPoint();
  fRuler.MouseMove(At.x(), At.y());
  // Asked after MouseMove, so the shape fits the new position: 1 is the left-right arrow, 2 the
  // up-down one, any other value the plain arrow.
  setCursor(fRuler.Cursor() == 1 ? Qt::SizeHorCursor : fRuler.Cursor() == 2 ? Qt::SizeVerCursor : Qt::ArrowCursor);
  FollowGuide();
  update();
}

void TRulerWidget::mouseReleaseEvent(QMouseEvent *E) {
  const QPoint At = E->position().toPoint();
  fRuler.MouseUp(At.x(), At.y());
  FollowGuide();
  update();
}

void TRulerWidget::keyPressEvent(QKeyEvent *E) {
  // Escape is used up here during a drag. Otherwise it goes on to the base class and from there to
  // the dialog, where it closes the preview.
  if (E->key() == Qt::Key_Escape && fRuler.Dragging()) {
    fRuler.EscapePressed();
    FollowGuide();
    update();
    return;
  }
  QWidget::keyPressEvent(E);
}

TfmPrnPreview::TfmPrnPreview(QPrinter &Printer, QWidget *Parent)
    : QDialog(Parent), fPrinter(Printer), pipv(std::make_unique<TPrinterInfoPreView>(Printer)) {
  setWindowTitle(QStringLiteral("Print Preview"));
  // At first the screen less 40 pixels on every side; then where the last preview was.
  if (const QScreen *S = QGuiApplication::primaryScreen()) {
    const QRect G = S->availableGeometry();
    setGeometry(G.left() + 40, G.top() + 40, std::max(200, G.width() - 80), std::max(150, G.height() - 80));
  } else {
    resize(799, 473);
  }
  // A failure to read the kept position is logged and the preview opens all the same.
  try {
    TQtSizedWindow Sized(this);
    TFormSizesSaver::LoadFromRegistry(Sized, kSizesKey, false);
  } catch (const std::exception &E) {
    WriteExLog(u"PrnPreview", u"1", &E);
  }
  auto *Top = new QVBoxLayout(this);
  Top->setContentsMargins(0, 0, 0, 0);
  auto *Bar = new QHBoxLayout;
  Bar->setContentsMargins(4, 4, 4, 4);
  bPrint = new QPushButton(QStringLiteral("Print"), this);
  bPrnSetup = new QPushButton(QStringLiteral("Printer Setup"), this);
  bPageSetup = new QPushButton(QStringLiteral("Page Setup"), this);
  bPageBack = new QPushButton(QStringLiteral("<"), this);
  bPageForward = new QPushButton(QStringLiteral(">"), this);
  ed_curpage = new QLineEdit(QStringLiteral("1"), this);
  ed_curpage->setMaxLength(3);
  ed_curpage->setFixedWidth(40);
  l_pcount = new QLabel(this);
  rbAllPages = new QRadioButton(QStringLiteral("All pages"), this);
  rbCurrentPage = new QRadioButton(QStringLiteral("Current page"), this);
  rbAllPages->setChecked(true);
  auto *Orientation = new QLabel(QStringLiteral("Orientation:"), this);
  rbPortrait = new QRadioButton(QStringLiteral("Portrait"), this);
  rbLandscape = new QRadioButton(QStringLiteral("Landscape"), this);
  // Radio buttons exclude each other among children of one parent. Each pair therefore gets its
  // own box; in a common parent, choosing an orientation would clear the page range.
  auto *RangeBox = new QWidget(this);
  auto *RangeLayout = new QHBoxLayout(RangeBox);
  RangeLayout->setContentsMargins(0, 0, 0, 0);
  RangeLayout->addWidget(rbAllPages);
  RangeLayout->addWidget(rbCurrentPage);
  auto *OrientBox = new QWidget(this);
  auto *OrientLayout = new QHBoxLayout(OrientBox);
  OrientLayout->setContentsMargins(0, 0, 0, 0);
  OrientLayout->addWidget(Orientation);
  OrientLayout->addWidget(rbPortrait);
  OrientLayout->addWidget(rbLandscape);
  for (QWidget *W : {static_cast<QWidget *>(bPrint), static_cast<QWidget *>(bPrnSetup),
                     static_cast<QWidget *>(bPageSetup), static_cast<QWidget *>(bPageBack),
                     static_cast<QWidget *>(ed_curpage), static_cast<QWidget *>(l_pcount),
                     static_cast<QWidget *>(bPageForward), RangeBox, OrientBox})
    Bar->addWidget(W);
  Bar->addStretch(1);
  Top->addLayout(Bar);
  MainPanel = new QWidget(this);
  MainPanel->setAutoFillBackground(true);
  QPalette Pal = MainPanel->palette();
  Pal.setColor(QPalette::Window, QColor(128, 128, 128));
  MainPanel->setPalette(Pal);
  // The page label and the rulers are in no layout: FitPage sets their geometry by hand.
  prnimage = new QLabel(MainPanel);
  cpUpScroller = new TRulerWidget(fRulerTop, MainPanel);
  cpLeftSroller = new TRulerWidget(fRulerLeft, MainPanel);
  fRulerTop.FOnChange = [this](prnvis::TRulerAbstract *) { MarginsFromRulers(); };
  fRulerLeft.FOnChange = [this](prnvis::TRulerAbstract *) { MarginsFromRulers(); };
  cpUpScroller->SetComponetForRule(prnimage);
  cpLeftSroller->SetComponetForRule(prnimage);
  // The bitmap is sized from the screen and the label from the window, so the pixmap is stretched
  // to fit.
  prnimage->setScaledContents(true);
  prnimage->setAutoFillBackground(true);
  // The buttons' glyphs of the set "Buttons"; the page buttons show their text without one.
  const std::pair<QPushButton *, const char16_t *> Glyphs[] = {{bPrint, u"bPrint"},
                                                               {bPrnSetup, u"bPrintSetup"},
                                                               {bPageSetup, u"bPageSetup"},
                                                               {bPageBack, u"imgvPrev"},
                                                               {bPageForward, u"imgvNext"}};
  for (const auto &[Button, Name] : Glyphs) {
    const QIcon Glyph = FindFrameGlyph(Name);
    if (Glyph.isNull()) continue;
    Button->setIcon(Glyph);
    if (Button == bPageBack || Button == bPageForward) Button->setText(QString());
  }
  Top->addWidget(MainPanel, 1);
  fLayoutWindow.resize(1, 1);
  (fPrinter.pageLayout().orientation() == QPageLayout::Landscape ? rbLandscape : rbPortrait)->setChecked(true);

  connect(bPrint, &QPushButton::clicked, this, [this] { PrintClick(); });
  connect(bPageBack, &QPushButton::clicked, this, [this] { GoToPage(curpage - 1); });
  connect(bPageForward, &QPushButton::clicked, this, [this] { GoToPage(curpage + 1); });
  // textEdited fires for the user's typing only, so the setText in ShowPage does not come back
  // here.
  connect(ed_curpage, &QLineEdit::textEdited, this, [this](const QString &T) {
    GoToPage(PreviewTypedPage(T.toStdU16String(), curpage, pcount));
  });
  connect(bPrnSetup, &QPushButton::clicked, this, [this] {
    SaveMargins();
    if (fOnPrnSetup) fOnPrnSetup(nullptr);
    FitPage();
  });
  connect(bPageSetup, &QPushButton::clicked, this, [this] {
    SaveMargins();
    if (fOnPageSetup) {
      fOnPageSetup(ReturnObj);
      // The handler works both ways: true hands the margins out before the setup dialog, false
      // brings the edited ones back into fPrintSetup. SetMargins then applies them, and FitPage
      // moves the rulers' bands.
      if (OnSavePrnInfo) OnSavePrnInfo(ReturnObj, fPrintSetup, false);
      SetMargins(fPrintSetup);
    }
    FitPage();
  });
  // Connected after the starting orientation is checked, so that choice does not call
  // SetLandscape. One button is enough: the pair is exclusive, and toggled reports both its on and
  // its off.
  connect(rbLandscape, &QRadioButton::toggled, this, [this](bool On) { SetLandscape(On); });
}

TfmPrnPreview::~TfmPrnPreview() = default;

// The pointer holds only until the next Relayout, which replaces the viewer; callers should ask
// again rather than keep it.
render::TPrintViewer *TfmPrnPreview::GetHtmlControl() {
  if (!VC) {
    VC = std::make_unique<render::TPrintViewer>(&fLayoutWindow, pipv.get());
    VC->InstantLoad = true;
  }
  return VC.get();
}

void TfmPrnPreview::Relayout() {
  // Makes a viewer if there is none yet, so there are always settings to carry over.
  render::TPrintViewer *Old = GetHtmlControl();
  auto V = std::make_unique<render::TPrintViewer>(&fLayoutWindow, pipv.get());
  V->InstantLoad = true;
  V->AssignPrnInfo(*Old);
  V->CalckWidthForPrn();
  // A new stream over the kept HTML each time, so the layout can be repeated as often as needed.
  V->LoadFromStream(std::make_unique<TMemoryStream>(fHtmlStream));
  // This destroys the old viewer, so its settings had to be taken over before.
  VC = std::move(V);
  // An empty document still counts as one page. If the new layout is shorter, the page shown moves
  // back: page 7 becomes page 5 when only 5 remain.
  pcount = std::max(1, VC->NumPrinterPages());
  curpage = std::min(curpage, pcount);
  rbAllPages->setEnabled(pcount > 1);
  rbCurrentPage->setEnabled(pcount > 1);
  ShowPage();
}

void TfmPrnPreview::ShowPage() {
  ed_curpage->setText(QString::number(curpage));
  l_pcount->setText(QStringLiteral("/ %1").arg(pcount));
  bPageBack->setEnabled(curpage > 1);
  bPageForward->setEnabled(curpage < pcount);
  // The viewer prints just this page through the preview printer, which starts a blank bitmap for
  // it. The pixmap is taken after that; taken earlier, it would show the page before.
  if (VC) VC->Print(curpage, curpage, false);
  prnimage->setPixmap(QPixmap::fromImage(pipv->Bitmap()));
}

void TfmPrnPreview::GoToPage(int Page) {
  // Callers pass curpage - 1 or + 1 unchecked and rely on this: of 9 pages, 0 gives 1 and 10 gives
  // 9. The upper bound is kept at 1 or more because clamp needs its bounds in order.
  curpage = std::clamp(Page, 1, std::max(1, pcount));
  ShowPage();
}

void TfmPrnPreview::SetLandscape(bool Landscape) {
  fPrinter.setPageOrientation(Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  // Before the first show only the printer is changed; showEvent does the layout.
  if (firstshow) return;
  FitPage();
  Relayout();
}

void TfmPrnPreview::SetMargins(const TPrintSetup &S) {
  fPrintSetup = S;
  render::TPrintViewer *V = GetHtmlControl();
  // The setup is in inches and the viewer in centimetres: 0.5 inch becomes 1.27. The values go on
  // the current viewer, and Relayout copies them to its successor.
  V->PrintML = S.Left * 2.54;
  V->PrintMT = S.Top * 2.54;
  V->PrintMR = S.Right * 2.54;
  V->PrintMB = S.Bottom * 2.54;
  if (!firstshow) Relayout();
}

void TfmPrnPreview::SaveMargins() {
  if (OnSavePrnInfo) OnSavePrnInfo(ReturnObj, fPrintSetup, true);
}

void TfmPrnPreview::PrintClick() {
  SaveMargins();
  // Page 0 stands for all pages. The enabled test matters because "Current page" can stay checked
  // after the document has shrunk to one page and the choice was disabled.
  if (OnPrint) OnPrint(PrintObj, rbCurrentPage->isChecked() && rbCurrentPage->isEnabled() ? curpage : 0);
}

void TfmPrnPreview::FitPage() {
  // The rulers take 16 pixels along the top and the left of the page area.
  constexpr int kRuler = 16;
  const TPreviewDevice D = pipv->Device();
  // The rectangle is found within the panel less the ruler strips, so 16 is added back to its left
  // and top below.
  const TRect R = PreviewPanelRect(D, MainPanel->width() - kRuler, MainPanel->height() - kRuler);
  prnimage->setGeometry(R.Left + kRuler, R.Top + kRuler, R.Width(), R.Height());
  cpUpScroller->Place(QRect(R.Left + kRuler, 0, R.Width(), kRuler));
  cpLeftSroller->Place(QRect(0, R.Top + kRuler, kRuler, R.Height()));
  // Width of the page in inches, which turns label pixels into a ruler scale. A page of 4800 dots
  // at 600 per inch is 8 inches; shown 400 pixels wide, that makes 50 pixels per inch. A printer
  // reporting no resolution counts as 1 inch.
  const double WIn = D.PX > 0 ? static_cast<double>(D.PW) / D.PX : 1;
  const double HIn = D.PY > 0 ? static_cast<double>(D.PH) / D.PY : 1;
  fRulerTop.SetPtinInch(R.Width() / WIn);
  fRulerTop.SetPosLeftInch(R.Width() / WIn, fPrintSetup.Left);
  fRulerTop.SetPosRightInch(R.Width() / WIn, fPrintSetup.Right);
  fRulerLeft.SetPtinInch(R.Height() / HIn);
  fRulerLeft.SetPosTopInch(R.Height() / HIn, fPrintSetup.Top);
  fRulerLeft.SetPosBottomInch(R.Height() / HIn, fPrintSetup.Bottom);
  fRulerTop.Repaint();
  fRulerLeft.Repaint();
  cpUpScroller->update();
  cpLeftSroller->update();
}

// Each ruler holds two of the margins, so a change on either gathers all four.
void TfmPrnPreview::MarginsFromRulers() {
  SetMargins({fRulerTop.GetPosInchLeft(), fRulerLeft.GetPosInchTop(), fRulerTop.GetPosInchRight(),
              fRulerLeft.GetPosInchBottom()});
}

void TfmPrnPreview::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  // A dialog can be shown again after being hidden; the setup below is for the first time only.
  if (!firstshow) return;
  render::TPrintViewer *V = GetHtmlControl();
  // The caller has put its margins on the viewer in centimetres; they are taken back as inches for
  // the rulers.
  fPrintSetup = {V->PrintML / 2.54, V->PrintMT / 2.54, V->PrintMR / 2.54, V->PrintMB / 2.54};
  // From here on SetMargins and SetLandscape lay the document out at once.
  firstshow = false;
  Relayout();
  FitPage();
}

void TfmPrnPreview::done(int Result) {
  if (!Closed) {
    // Set first, so a second call neither saves again nor clears the page. A failed save is logged
    // and does not keep the dialog open.
    Closed = true;
    prnimage->clear();
    try {
      TQtSizedWindow Sized(this);
      TFormSizesSaver::SaveToRegistry(Sized, kSizesKey);
    } catch (const std::exception &E) {
      WriteExLog(u"PrnPreview", u"2", &E);
    }
  }
  QDialog::done(Result);
}

void TfmPrnPreview::resizeEvent(QResizeEvent *E) {
  QDialog::resizeEvent(E);
  // The page is not printed again on a resize; the label only rescales the bitmap it has.
  FitPage();
}

void TfmPrnPreview::keyReleaseEvent(QKeyEvent *E) {
  if (E->key() == Qt::Key_PageUp)
    GoToPage(curpage - 1);
  else if (E->key() == Qt::Key_PageDown)
    GoToPage(curpage + 1);
  else
    QDialog::keyReleaseEvent(E);
}

void TfmPrnPreview::wheelEvent(QWheelEvent *E) {
  // One page per 100 ms at most; a turn towards the user steps forward.
  const std::uint64_t Now = GetTickCount64();
  // The time moves on only with a step taken, so a fast wheel still turns pages: events at 1000,
  // 1040 and 1110 ms step at the first and the last. Sideways turns have a zero y and do nothing.
  if (Now - lastscrolltime >= 100 && E->angleDelta().y() != 0) {
    lastscrolltime = Now;
    GoToPage(curpage + (E->angleDelta().y() < 0 ? 1 : -1));
  }
  // Dropped turns are accepted too, so they do not travel on to a parent.
  E->accept();
}

}  // namespace viewer
