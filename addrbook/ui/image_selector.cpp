/*
 * Lets the user choose a part of a picture with fixed proportions and delivers it scaled to a set
 * size. TImageSelector takes a file from the remembered name, the browse dialog or a drop,
 * flattens it onto an opaque background and gives it to a TCustomImgSelector, made on the first
 * successful load. That control holds the full picture, a copy fitted to its own size and the
 * selection in widget pixels. Mouse and keys change the selection and start a short timer, after
 * which Rebuild draws the view again. GetSelectedBitmap maps the selection back to the full
 * picture.
 */
#include "addrbook/ui/image_selector.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "addrbook/contact_photos.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/ui/qt_canvas.h"
#include "foundation/ui/dialog_utils.h"
#include "render/images/bitmap_utils.h"
#include "render/images/resamplers.h"
#include "uidef/model/named_ui_texts.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

// Pictures larger than this are not read.
constexpr qint64 kMaxPictureFile = 64 << 20;
// Window message 1036: the remembered picture is loaded once the dialog shows.
constexpr int kMsgLoadRemembered = 1036;
// The folder of the last photo chosen in this run of the program.
QString &LastPhotoFolder() {
  // Handed out by reference, so Browse both starts in this folder and updates it; empty until a
  // file has been chosen.
  static QString Folder;
  return Folder;
}

// A TColor keeps red in its lowest byte while QRgb keeps blue there, so the channels are taken
// apart and put together again: 0x0000FF comes out as pure red.
QRgb Rgb(TColor C) {
  const TColor c = ColorToRGB(C);
  return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The largest rectangle of W:H inside Box, centred.
TRect FitInto(int W, int H, const TRect &Box) {
  // Tries the full width first and falls back to the full height. In a 100 by 100 box, 400:200
  // gives 100 by 50 with 25 free above, and 200:400 first gives a height of 200, then 50 by 100
  // with 25 free at the left. Empty input gives an empty rectangle. The products are 64-bit so
  // that large pictures do not overflow.
  if (W <= 0 || H <= 0 || Box.IsEmpty()) return {};
  int w = Box.Width(), h = static_cast<int>(static_cast<std::int64_t>(H) * w / W);
  if (h > Box.Height()) {
    h = Box.Height();
    w = static_cast<int>(static_cast<std::int64_t>(W) * h / H);
  }
  const int l = Box.Left + (Box.Width() - w) / 2, t = Box.Top + (Box.Height() - h) / 2;
  return {l, t, l + w, t + h};
}

}  // namespace

// Mouse tracking delivers moves without a pressed button, which the cursor shapes need, and strong
// focus lets the arrow keys in. With WA_OpaquePaintEvent Qt does not clear the background, so
// paintEvent has to cover the whole widget.
TCustomImgSelector::TCustomImgSelector(QWidget *Parent) : QWidget(Parent), fBkColor(clBtnFace) {
  setObjectName(QStringLiteral("ImgSelector"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  fTimer.setSingleShot(true);
  fTimer.setInterval(5);
  connect(&fTimer, &QTimer::timeout, this, [this] { Rebuild(); });
}

// Rebuild scales the picture again only when fBmp does not have the widget's size, so fBmp is
// emptied here; otherwise the old picture would stay on view.
void TCustomImgSelector::SetSource(TBitmap32 Source) {
  fSource = std::move(Source);
  fBmp = QImage();
  Rebuild();
}

// At least 1 each, because WidthOf and HeightOf divide by these values.
void TCustomImgSelector::SetKeepSize(int X, int Y) {
  fKeepX = std::max(1, X);
  fKeepY = std::max(1, Y);
}

// A rectangle that is not empty also sets the proportions and the size of the result. PlaceSelRect
// is the counterpart that keeps the proportions and fits the rectangle to them.
void TCustomImgSelector::SetSelRect(const TRect &R) {
  fSelRect = R;
  if (R.Width() > 0 && R.Height() > 0) SetKeepSize(R.Width(), R.Height());
  Rebuild();
}

void TCustomImgSelector::SetBkColor(TColor C) {
  fBkColor = C;
  fBmp = QImage();
  Rebuild();
}

// Right and bottom first, then left and top: a rectangle larger than the picture keeps to its top left.
void TCustomImgSelector::PushInside(TRect &R) const {
  const TRect &I = fImageRect;
  const int w = R.Width(), h = R.Height();
  // Moves the rectangle without changing its size: in a picture from 0 to 200, one from 170 to 230
  // has w 60 and goes to 140 to 200.
  if (R.Left + w > I.Right) R.Left = I.Right - w;
  if (R.Top + h > I.Bottom) R.Top = I.Bottom - h;
  if (R.Left < I.Left) R.Left = I.Left;
  if (R.Top < I.Top) R.Top = I.Top;
  R.Right = R.Left + w;
  R.Bottom = R.Top + h;
}

// Takes the position and width of R, but the height follows from the kept proportions. With 60 by
// 80 kept, a picture 200 by 100 and R 150 wide, the height would be 200, so it becomes 100 and the
// width 75. A result at most 4 wide is dropped and the old selection stays.
void TCustomImgSelector::PlaceSelRect(const TRect &R) {
  TRect r = R;
  const int iw = fImageRect.Width(), ih = fImageRect.Height();
  int w = std::min(r.Width(), iw);
  int h = HeightOf(w);
  if (h > ih) {
    h = ih;
    w = WidthOf(h);
  }
  r.Right = r.Left + w;
  r.Bottom = r.Top + h;
  PushInside(r);
  if (r.Width() <= 4) return;
  fSelRect = r;
  Rebuild();
}

void TCustomImgSelector::Rebuild() {
  const QSize size = this->size();
  // The fitted copy is kept between calls, since scaling is the costly step; a moved selection
  // only repeats the part further down.
  if (fBmp.size() != size) {
    fBmp = QImage(size, QImage::Format_ARGB32);
    fBmp.fill(Rgb(fBkColor));
    fImageRect = {};
    if (!fSource.Empty() && !size.isEmpty()) {
      fImageRect = FitInto(fSource.Width(), fSource.Height(), {0, 0, size.width(), size.height()});
      // The resampler is set on a copy, so fSource is left as it is.
      TBitmap32 src(fSource);
      SetLanczosResampler(src);
      TBitmap32 scaled;
      ResampleBitmap32(src, scaled, fImageRect.Width(), fImageRect.Height());
      QPainter p(&fBmp);
      p.drawImage(fImageRect.Left, fImageRect.Top, Bitmap32ToQImage(scaled));
    }
  }
  // The selection never leaves the picture.
  if (!fSelRect.IsEmpty() && !fImageRect.IsEmpty()) {
    TRect r = fSelRect;
    // Too large in either direction, for example after the window shrank: the selection becomes
    // the largest one of the kept proportions and starts at the picture's top left.
    if (r.Width() > fImageRect.Width() || r.Height() > fImageRect.Height()) {
      const TRect fit = FitInto(fKeepX, fKeepY, fImageRect);
      r = {fImageRect.Left, fImageRect.Top, fImageRect.Left + fit.Width(), fImageRect.Top + fit.Height()};
    }
    PushInside(r);
    if (r.Width() > 0 && r.Height() > 0) fSelRect = r;
  }
  if (fSelRect.IsEmpty()) {
    fDrawBmp = QImage();
  } else {
    // Outside the selection the picture shows at a third of its strength over white, so black
    // appears as grey 170. The selected part is then drawn over it at full strength.
    fDrawBmp = QImage(size, QImage::Format_ARGB32);
    fDrawBmp.fill(Qt::white);
    QPainter p(&fDrawBmp);
    p.setOpacity(85.0 / 255.0);
    p.drawImage(0, 0, fBmp);
    p.setOpacity(1.0);
    const QRect sel(fSelRect.Left, fSelRect.Top, fSelRect.Width(), fSelRect.Height());
    p.drawImage(sel.topLeft(), fBmp, sel);
  }
  update();
}

// Starting a running timer sets it back, so a quick series of mouse moves leads to one Rebuild 5
// ms after the last. fSelRect itself is already up to date by then.
void TCustomImgSelector::Changed() { fTimer.start(); }

void TCustomImgSelector::resizeEvent(QResizeEvent *E) {
  QWidget::resizeEvent(E);
  Rebuild();
}

void TCustomImgSelector::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), QColor(Rgb(fBkColor)));
  p.drawImage(0, 0, fDrawBmp.isNull() ? fBmp : fDrawBmp);
  if (fSelRect.IsEmpty()) return;
  const QColor hl(Rgb(clHighlight));
  const TRect &s = fSelRect;
  p.setPen(QPen(hl, 1, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  // drawRect with a pen one pixel wide covers one pixel more than the size given, hence the -1 to
  // keep the frame inside the selection.
  p.drawRect(s.Left, s.Top, s.Width() - 1, s.Height() - 1);
  p.setPen(QPen(hl, 1, Qt::SolidLine));
  const int mx = (s.Left + s.Right) / 2, my = (s.Top + s.Bottom) / 2;
  // The handles sit in the middle of the four sides; a size of 4 paints 5 pixels, centred on the
  // point.
  for (QPoint c : {QPoint(mx, s.Top), QPoint(mx, s.Bottom - 1), QPoint(s.Left, my), QPoint(s.Right - 1, my)})
    p.drawRect(c.x() - 2, c.y() - 2, 4, 4);
}

// The two convert between the sides of the kept proportions and round down. With 60 by 80 kept,
// HeightOf(30) is 40 and WidthOf(30) is 22.
int TCustomImgSelector::WidthOf(int H) const { return static_cast<int>(static_cast<std::int64_t>(H) * fKeepX / fKeepY); }
int TCustomImgSelector::HeightOf(int W) const { return static_cast<int>(static_cast<std::int64_t>(W) * fKeepY / fKeepX); }

// Sets one edge to Value and derives the other dimension from the kept proportions. If that runs
// out of the picture, it is cut there and the edge opposite the dragged one gives way. With 60 by
// 80 kept, a picture 300 by 200 and R 100,50 to 160,130, a right edge of 250 asks for a height of
// 200 from 50; the bottom stops at 200, so the height is 150, the width 112 and the left edge 138.
TRect TCustomImgSelector::WithEdge(TRect R, TISMouseMode Edge, int Value) const {
  const TRect &I = fImageRect;
  if (Edge == ismResizeLeft || Edge == ismResizeRight) {
    (Edge == ismResizeLeft ? R.Left : R.Right) = Value;
    R.Bottom = R.Top + HeightOf(R.Width());
    if (R.Bottom > I.Bottom) {
      R.Bottom = I.Bottom;
      if (Edge == ismResizeLeft)
        R.Right = R.Left + WidthOf(R.Height());
      else
        R.Left = R.Right - WidthOf(R.Height());
    }
  } else {
    (Edge == ismResizeTop ? R.Top : R.Bottom) = Value;
    R.Right = R.Left + WidthOf(R.Height());
    if (R.Right > I.Right) {
      R.Right = I.Right;
      if (Edge == ismResizeTop)
        R.Bottom = R.Top + HeightOf(R.Width());
      else
        R.Top = R.Bottom - HeightOf(R.Width());
    }
  }
  return R;
}

// An edge counts up to 5 pixels to either side, so a left edge at 100 is caught from 95 to 105.
// The order decides overlaps: left and right come before top and bottom, so a corner inside the
// vertical span resizes sideways, and the inside moves only where no edge is near.
TCustomImgSelector::TISMouseMode TCustomImgSelector::ModeAt(int X, int Y) const {
  const TRect &s = fSelRect;
  if (s.IsEmpty()) return ismFree;
  if (Y >= s.Top && Y <= s.Bottom) {
    if (std::abs(X - s.Left) <= 5) return ismResizeLeft;
    if (std::abs(X - s.Right) <= 5) return ismResizeRight;
  }
  if (X >= s.Left && X <= s.Right) {
    if (std::abs(Y - s.Top) <= 5) return ismResizeTop;
    if (std::abs(Y - s.Bottom) <= 5) return ismResizeBottom;
  }
  if (X > s.Left && X < s.Right && Y > s.Top && Y < s.Bottom) return ismMove;
  return ismFree;
}

// Remembers how far from the edge or corner the button went down, so nothing jumps on the first
// move: caught at 103, a left edge at 100 has a delta of 3, and a move to 110 puts it at 107.
void TCustomImgSelector::mousePressEvent(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton || fSelRect.IsEmpty()) return;
  setFocus();
  const int x = E->position().toPoint().x(), y = E->position().toPoint().y();
  fMouseMode = ModeAt(x, y);
  switch (fMouseMode) {
    case ismResizeLeft: fSizeDelta = x - fSelRect.Left; break;
    case ismResizeRight: fSizeDelta = x - fSelRect.Right; break;
    case ismResizeTop: fSizeDelta = y - fSelRect.Top; break;
    case ismResizeBottom: fSizeDelta = y - fSelRect.Bottom; break;
    case ismMove:
      fMoveDeltaX = x - fSelRect.Left;
      fMoveDeltaY = y - fSelRect.Top;
      break;
    case ismFree: break;
  }
}

void TCustomImgSelector::mouseReleaseEvent(QMouseEvent *E) {
  if (E->button() == Qt::LeftButton) fMouseMode = ismFree;
}

void TCustomImgSelector::mouseMoveEvent(QMouseEvent *E) {
  const int x = E->position().toPoint().x(), y = E->position().toPoint().y();
  // No drag is under way, so only the cursor changes, using the same test that a press would use.
  if (fMouseMode == ismFree) {
    switch (ModeAt(x, y)) {
      case ismResizeLeft:
      case ismResizeRight: setCursor(Qt::SizeHorCursor); break;
      case ismResizeTop:
      case ismResizeBottom: setCursor(Qt::SizeVerCursor); break;
      case ismMove: setCursor(Qt::SizeAllCursor); break;
      case ismFree: unsetCursor(); break;
    }
    return;
  }
  const TRect &I = fImageRect;
  TRect r = fSelRect;
  switch (fMouseMode) {
    case ismMove:
      r = {x - fMoveDeltaX, y - fMoveDeltaY, x - fMoveDeltaX + r.Width(), y - fMoveDeltaY + r.Height()};
      PushInside(r);
      break;
    case ismResizeLeft:
      // A drag that would leave less than 5 pixels is ignored and the last selection stays. The
      // same holds for the other three edges, and crossing the opposite edge is caught as well,
      // since the difference turns negative.
      if (r.Right - (x - fSizeDelta) < 5) return;
      r = WithEdge(r, ismResizeLeft, std::max(x - fSizeDelta, I.Left));
      break;
    case ismResizeRight:
      if ((x - fSizeDelta) - r.Left < 5) return;
      r = WithEdge(r, ismResizeRight, std::min(x - fSizeDelta, I.Right));
      break;
    case ismResizeTop:
      if (r.Bottom - (y - fSizeDelta) < 5) return;
      r = WithEdge(r, ismResizeTop, std::max(y - fSizeDelta, I.Top));
      break;
    case ismResizeBottom:
      if ((y - fSizeDelta) - r.Top < 5) return;
      r = WithEdge(r, ismResizeBottom, std::min(y - fSizeDelta, I.Bottom));
      break;
    case ismFree: return;
  }
  // Checked again after WithEdge, because the derived side may be too small even when the dragged
  // one was not.
  if (r.Width() > 4 && r.Height() > 4) {
    fSelRect = r;
    Changed();
  }
}

bool TCustomImgSelector::event(QEvent *E) {
  // The arrow keys are the control's own, not the dialog's focus moves.
  if (E->type() == QEvent::ShortcutOverride || E->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(E);
    if (K->key() == Qt::Key_Left || K->key() == Qt::Key_Right || K->key() == Qt::Key_Up || K->key() == Qt::Key_Down) {
      if (E->type() == QEvent::KeyPress) keyPressEvent(K);
      E->accept();
      return true;
    }
  }
  return QWidget::event(E);
}

void TCustomImgSelector::keyPressEvent(QKeyEvent *E) {
  const int key = E->key();
  if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down) {
    QWidget::keyPressEvent(E);
    return;
  }
  E->accept();
  if (fSelRect.IsEmpty()) return;
  const int step = (E->modifiers() & Qt::ControlModifier) ? 10 : 1;
  TRect r = fSelRect;
  // Without Shift the arrows move the selection, with Shift they move its right or bottom edge.
  // Those edges are not held to the picture here; Rebuild pushes the selection back inside when
  // the timer fires.
  if (!(E->modifiers() & Qt::ShiftModifier)) {
    const int dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
    const int dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
    r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    PushInside(r);
  } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
    r = WithEdge(r, ismResizeRight, r.Right + (key == Qt::Key_Left ? -step : step));
  } else {
    r = WithEdge(r, ismResizeBottom, r.Bottom + (key == Qt::Key_Up ? -step : step));
  }
  if (r.Width() <= 4 || r.Height() <= 4) return;
  fSelRect = r;
  Changed();
}

// Answers false and leaves B alone without a selection or picture. The result has the kept size
// whatever the selection measures on screen, and it is cut from the full picture, not from the
// fitted copy, so no detail is lost to the display size.
bool TCustomImgSelector::GetSelectedBitmap(TBitmap32 &B) const {
  if (fSelRect.IsEmpty() || fImageRect.IsEmpty() || fSource.Empty()) return false;
  B.SetSize(fKeepX, fKeepY);
  B.Fill(fBkColor);
  const double sx = static_cast<double>(fSource.Width()) / fImageRect.Width();
  const double sy = static_cast<double>(fSource.Height()) / fImageRect.Height();
  // Converts widget pixels to picture pixels. A picture 800 wide shown 400 wide has sx 2, so a
  // selection from 50 to 150 past its left edge takes the columns 100 to 300. The clamps keep at
  // least one column and one row and never read past the picture.
  const int l = std::clamp(static_cast<int>((fSelRect.Left - fImageRect.Left) * sx), 0, fSource.Width() - 1);
  const int t = std::clamp(static_cast<int>((fSelRect.Top - fImageRect.Top) * sy), 0, fSource.Height() - 1);
  const int r = std::clamp(static_cast<int>((fSelRect.Right - fImageRect.Left) * sx + 0.5), l + 1, fSource.Width());
  const int b = std::clamp(static_cast<int>((fSelRect.Bottom - fImageRect.Top) * sy + 0.5), t + 1, fSource.Height());
  TBitmap32 part(r - l, b - t);
  for (int y = t; y < b; ++y) std::copy_n(fSource.ScanLine(y) + l, r - l, part.ScanLine(y - t));
  SetLanczosResampler(part);
  TBitmap32 scaled;
  ResampleBitmap32(part, scaled, fKeepX, fKeepY);
  for (int y = 0; y < fKeepY; ++y)
    for (int x = 0; x < fKeepX; ++x) B.Pixel(x, y) = scaled.Pixel(x, y) | 0xFF000000u;
  return true;
}

// A quarter turn clockwise: in a picture 3 wide and 2 high, the top left pixel goes to column 1 of
// row 0, the top right of the new 2 by 3 picture. The full picture itself is turned, and SetSource
// fits it and the selection again.
void TCustomImgSelector::Rotate90() {
  TBitmap32 r(fSource.Height(), fSource.Width());
  for (int y = 0; y < fSource.Height(); ++y)
    for (int x = 0; x < fSource.Width(); ++x) r.Pixel(fSource.Height() - 1 - y, x) = fSource.Pixel(x, y);
  SetSource(std::move(r));
}

// Three quarters clockwise, that is one counter-clockwise: the top left pixel goes to the bottom
// left.
void TCustomImgSelector::Rotate270() {
  TBitmap32 r(fSource.Height(), fSource.Width());
  for (int y = 0; y < fSource.Height(); ++y)
    for (int x = 0; x < fSource.Width(); ++x) r.Pixel(y, fSource.Width() - 1 - x) = fSource.Pixel(x, y);
  SetSource(std::move(r));
}

// ---- the dialog

TImageSelector::TImageSelector(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("ImageSelector"));
  setWindowTitle(QStringLiteral("Select Image"));
  setMinimumSize(320, 320);
  setAcceptDrops(true);
  auto *outer = new QVBoxLayout(this);
  pnImage = new QWidget(this);
  pnImage->setObjectName(QStringLiteral("pnImage"));
  // pnImage has no layout, so the event filter has to resize the label and the selector along with
  // it.
  pnImage->installEventFilter(this);
  lbNoPicture = new QLabel(QStringLiteral("( No Picture Loaded )"), pnImage);
  lbNoPicture->setAlignment(Qt::AlignCenter);
  lbNoPicture->installEventFilter(this);
  outer->addWidget(pnImage, 1);
  auto *buttons = new QHBoxLayout;
  bRotate90 = new QPushButton(QStringLiteral("\u21ba"), this);
  bRotate90->setToolTip(QStringLiteral("Rotate counter-clockwise"));
  bRotate270 = new QPushButton(QStringLiteral("\u21bb"), this);
  bRotate270->setToolTip(QStringLiteral("Rotate clockwise"));
  bBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  // There is nothing to turn until LoadFromFile has made the selector, which enables both.
  for (QPushButton *b : {bRotate90, bRotate270}) b->setEnabled(false);
  buttons->addWidget(bRotate90);
  buttons->addWidget(bRotate270);
  buttons->addStretch(1);
  buttons->addWidget(bBrowse);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  outer->addLayout(buttons);
  resize(480, 440);
  // The button names and the turns cross over: bRotate90 shows the counter-clockwise arrow and so
  // calls Rotate270, while bRotate270 shows the clockwise one and calls Rotate90.
  connect(bRotate90, &QPushButton::clicked, this, [this] {
    if (fSel) fSel->Rotate270();
  });
  connect(bRotate270, &QPushButton::clicked, this, [this] {
    if (fSel) fSel->Rotate90();
  });
  connect(bBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // A failure here is only logged, and the dialog opens at the size set above.
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::LoadFromRegistry(sized, u"PhotoSelector", false);
  } catch (const std::exception &e) {
    WriteExLog(u"ImageSelector", u"LoadPlacement", &e);
  }
}

TImageSelector::~TImageSelector() = default;

// OK, Cancel, Escape and the close box all end here: the placement is kept for the next time.
void TImageSelector::done(int Result) {
  // Saved before the base class closes the dialog; an error in saving must not keep it from
  // closing.
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::SaveToRegistry(sized, u"PhotoSelector");
  } catch (const std::exception &e) {
    WriteExLog(u"ImageSelector", u"SavePlacement", &e);
  }
  TBasicForm::done(Result);
}

// Kept in the dialog too, because the selector may not exist yet; LoadFromFile hands the values on
// when it makes one.
void TImageSelector::DefineSelectionArea(int Width, int Height) {
  fKeepX = Width;
  fKeepY = Height;
  if (fSel) fSel->SetKeepSize(Width, Height);
}

// Only stores the values; LoadRemembered uses them after the dialog has appeared.
void TImageSelector::SetRecallData(const TRect &R, const std::u16string &FileName) {
  XSelRect = R;
  FName = FileName;
}

// Without a loaded picture the rectangle given to SetRecallData goes back unchanged. The rectangle
// is in widget pixels, not picture pixels.
void TImageSelector::GetRecallData(TRect &R, std::u16string &FileName) const {
  R = fSel ? fSel->GetSelRect() : XSelRect;
  FileName = FName;
}

bool TImageSelector::GetSelectedBitmap(TBitmap32 &B) const { return fSel && fSel->GetSelectedBitmap(B); }

// Reads and decodes the file before the selector is touched, so a failure leaves the picture on
// view as it was. FName takes the new name in either case.
bool TImageSelector::LoadFromFile(const std::u16string &FileName) {
  FName = FileName;
  try {
    QFile f(QString::fromStdU16String(FileName));
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxPictureFile) return false;
    const QByteArray bytes = f.readAll();
    // The format is judged from the first 10 bytes together with the file name, so a shorter file
    // is turned away.
    if (bytes.size() < 10) return false;
    const std::string data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    TBitmap32 picture;
    if (!DecodePhoto(data, PhotoFormatOf(data.substr(0, 10), FileName), picture, true)) return false;
    // Transparent parts show the background colour.
    TBitmap32 shown(picture.Width(), picture.Height());
    shown.Fill(clBtnFace);
    // Read back from the filled bitmap, which gives the background in the channel order of the
    // pixels it is mixed with.
    const std::uint32_t bg = shown.Empty() ? 0 : shown.Pixel(0, 0);
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) {
        const std::uint32_t p = picture.Pixel(x, y), a = p >> 24;
        // Weighs one channel by the pixel's alpha: 200 at alpha 128 over a background of 240 gives
        // (200*128 + 240*127) / 255 = 219. Alpha 255 keeps the pixel, 0 gives the background.
        auto mix = [&](int S) { return ((((p >> S) & 0xFF) * a + ((bg >> S) & 0xFF) * (255 - a)) / 255) << S; };
        shown.Pixel(x, y) = 0xFF000000u | mix(16) | mix(8) | mix(0);
      }
    // Made once and used again for later files, so a selector that exists means a picture has been
    // loaded.
    if (!fSel) {
      fSel = new TCustomImgSelector(pnImage);
      fSel->setGeometry(pnImage->rect());
      fSel->SetKeepSize(fKeepX, fKeepY);
      fSel->installEventFilter(this);
      fSel->show();
      lbNoPicture->hide();
      bRotate90->setEnabled(true);
      bRotate270->setEnabled(true);
    }
    fSel->SetSource(std::move(shown));
    const int w = fSel->width(), h = fSel->height();
    // Centred across, with a third of the free height above: a 100 by 140 area in a 460 by 380
    // control starts at 180, 80. SetSelRect then pushes it into the picture if it lies partly
    // outside.
    const int left = (w - fKeepX) / 2, top = (h - fKeepY) / 3;
    fSel->SetSelRect({left, top, left + fKeepX, top + fKeepY});
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

void TImageSelector::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // The turn buttons show the picture viewer's glyphs and named hints where
  // they are loaded; "Rotate CCW" turns anticlockwise.
  const struct {
    QPushButton *Button;
    const char *Glyph;
    const char16_t *Hint;
  } turns[] = {{bRotate90, "imgvTurnCCW", u"imgvRotateCCW"}, {bRotate270, "imgvTurnCW", u"imgvRotateCW"}};
  for (const auto &T : turns) {
    if (auto glyph = GM_CreateGlyphBitmap(Crc32OfAnsiCI(T.Glyph), u"Buttons", true)) {
      T.Button->setIcon(QIcon(QPixmap::fromImage(Bitmap32ToQImage(*glyph))));
      T.Button->setText(QString());
    }
    if (const std::u16string hint = GetNamedUIString(T.Hint); !hint.empty())
      T.Button->setToolTip(QString::fromStdU16String(hint));
  }
  // Cleared before the load is queued, so showing the dialog again does not repeat it. The zero
  // timer lets showEvent return first, as loading may end in a modal file dialog.
  if (CallLoad) {
    CallLoad = false;
    QTimer::singleShot(0, this, [this] { LoadRemembered(); });
  }
}

// The remembered selection goes through PlaceSelRect, so it adapts to the proportions now in
// force. With no name, or a file that no longer loads, the user is asked for one at once.
void TImageSelector::LoadRemembered() {
  bool loaded = false;
  if (!FName.empty()) {
    loaded = LoadFromFile(FName);
    if (loaded && fSel && !XSelRect.IsEmpty()) fSel->PlaceSelRect(XSelRect);
  }
  if (!loaded || !fSel) Browse();
}

void TImageSelector::Browse() {
  QString file;
  if (!FileDialog(QString::fromStdU16String(GetLngString(426)), LastPhotoFolder(), QString(), file, this, true,
                  QString(), QString::fromStdU16String(GetLngString(427))))
    return;
  // Remembered before loading, so the next dialog starts in this folder even if the file turns out
  // not to be a picture.
  LastPhotoFolder() = QFileInfo(file).absolutePath();
  LoadFromFile(file.toStdU16String());
}

// The first file that loads wins and the rest are not tried; false when none did.
bool TImageSelector::LoadDropped(const QStringList &Files) {
  for (const QString &F : Files)
    if (LoadFromFile(F.toStdU16String())) return true;
  return false;
}

void TImageSelector::dragEnterEvent(QDragEnterEvent *E) {
  E->setDropAction(Qt::CopyAction);
  E->accept();
}

void TImageSelector::dragMoveEvent(QDragMoveEvent *E) {
  E->setDropAction(Qt::CopyAction);
  E->accept();
}

void TImageSelector::dropEvent(QDropEvent *E) {
  QStringList files;
  if (E->mimeData())
    for (const QUrl &U : E->mimeData()->urls())
      if (U.isLocalFile()) files << U.toLocalFile();
  E->setDropAction(Qt::CopyAction);
  E->accept();
  LoadDropped(files);
}

// Keeps the label and the selector as large as pnImage, and gives double clicks a meaning: on the
// empty label they browse, on the picture they act as OK. Those two clicks are swallowed, other
// events go on to the base class.
bool TImageSelector::eventFilter(QObject *O, QEvent *E) {
  if (O == pnImage && E->type() == QEvent::Resize) {
    lbNoPicture->setGeometry(pnImage->rect());
    if (fSel) fSel->setGeometry(pnImage->rect());
  } else if (E->type() == QEvent::MouseButtonDblClick) {
    if (O == lbNoPicture) {
      Browse();
      return true;
    }
    if (O == fSel) {
      accept();
      return true;
    }
  }
  return TBasicForm::eventFilter(O, E);
}
