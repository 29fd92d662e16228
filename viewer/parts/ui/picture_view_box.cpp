/*
 * Shows one picture or one text notice in a scroll area. fImage holds whichever is current, and
 * its dynamic type tells them apart: a TImageWidget lies on the scrolled canvas, a label lies on
 * the viewport. The viewer calls ShowPicture and then PlaceImage, and is called back through
 * OnResize when the view changes size and through OnAnimate when the timer fires.
 */
#include "viewer/parts/ui/picture_view_box.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "foundation/ui/qt_canvas.h"
#include "viewer/parts/ui/part_view_controls.h"

// Draws the viewer's picture stretched over the whole widget.
class TPictureViewBox::TImageWidget : public QWidget {
public:
  using QWidget::QWidget;
  void SetPicture(const TBitmap32 *P) {
    // A null picture leaves an empty image, for which paintEvent draws nothing.
    fPicture = P ? Bitmap32ToQImage(*P) : QImage();
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    if (fPicture.isNull()) return;
    QPainter P(this);
    P.setRenderHint(QPainter::SmoothPixmapTransform);
    P.drawImage(rect(), fPicture);
  }

private:
  QImage fPicture;
};

TPictureViewBox::TPictureViewBox(QWidget *Parent) : QScrollArea(Parent), fCanvas(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setBackgroundRole(QPalette::Base);
  // The canvas must keep the size PlaceImage gives it; a resizable widget would be fitted to the
  // view by the scroll area.
  setWidgetResizable(false);
  fCanvas->resize(0, 0);
  // The scroll area takes ownership of the canvas.
  setWidget(fCanvas);
  // The timer fires once per start, so each further frame needs a new SetAnimationTimer call.
  fTimer.setSingleShot(true);
  QObject::connect(&fTimer, &QTimer::timeout, [this] {
    // Nothing may leave the timer's slot.
    try {
      if (OnAnimate) OnAnimate();
    } catch (...) {
      // A handler that throws ends the animation, and the exception is dropped.
      SetAnimationTimer(0);
    }
  });
}

int TPictureViewBox::HorzScrollPos() const { return horizontalScrollBar()->value(); }
void TPictureViewBox::SetHorzScrollPos(int Pos) { horizontalScrollBar()->setValue(Pos); }
int TPictureViewBox::VertScrollPos() const { return verticalScrollBar()->value(); }
void TPictureViewBox::SetVertScrollPos(int Pos) { verticalScrollBar()->setValue(Pos); }

void TPictureViewBox::ShowPicture(const TBitmap32 *Picture) {
  // An existing picture widget is reused and keeps its place, so a new frame needs no PlaceImage.
  // A notice fails the cast and is removed first.
  auto *W = dynamic_cast<TImageWidget *>(fImage);
  if (!W) {
    ClearImage();
    W = new TImageWidget(fCanvas);
    W->show();
    fImage = W;
  }
  W->SetPicture(Picture);
}

void TPictureViewBox::ShowNotice(const std::u16string &Text) {
  ClearImage();
  // A child of the viewport rather than of the canvas, which ClearImage has just shrunk to
  // nothing.
  auto *L = new QLabel(QString::fromStdU16String(Text), viewport());
  L->setAlignment(Qt::AlignCenter);
  L->setGeometry(viewport()->rect());
  L->show();
  fImage = L;
}

void TPictureViewBox::ClearImage() {
  delete fImage;
  fImage = nullptr;
  fCanvas->resize(0, 0);
}

void TPictureViewBox::PlaceImage(int Left, int Top, int Width, int Height) {
  if (!dynamic_cast<TImageWidget *>(fImage)) return;
  // The canvas spans the picture where it is larger than the view, so the scroll bars reach it.
  fCanvas->resize(std::max(Width, ClientWidth()), std::max(Height, ClientHeight()));
  // The viewer's place counts from the view's corner; the canvas scrolls by itself.
  fImage->setGeometry(Left + HorzScrollPos(), Top + VertScrollPos(), Width, Height);
}

void TPictureViewBox::SetPopup(TViewPopup *Popup) { fPopup = dynamic_cast<TQtViewPopup *>(Popup); }

void TPictureViewBox::CopyPicture(const TBitmap32 &Picture) {
  QApplication::clipboard()->setImage(Bitmap32ToQImage(Picture));
}

bool TPictureViewBox::DecodePicture(const std::string &Data, const char *Format, TBitmap32 &Out) {
  QImage I;
  if (!I.loadFromData(reinterpret_cast<const uchar *>(Data.data()), static_cast<int>(Data.size()), Format)) return false;
  // Out is written only after both checks have passed, so a failure leaves it as it was.
  if (!ImageSizeAllowed(I.width(), I.height())) return false;
  Out = QImageToBitmap32(I);
  return true;
}

void TPictureViewBox::SetAnimationTimer(int Ms) {
  if (Ms <= 0) fTimer.stop();
  else fTimer.start(Ms);
}

void TPictureViewBox::resizeEvent(QResizeEvent *Event) {
  QScrollArea::resizeEvent(Event);
  // Only a notice is fitted here; a picture's place is the viewer's to set, through OnResize.
  if (fImage && !dynamic_cast<TImageWidget *>(fImage)) fImage->setGeometry(viewport()->rect());
  if (OnResize) OnResize();
}

void TPictureViewBox::contextMenuEvent(QContextMenuEvent *Event) {
  if (fPopup && fPopup->Menu()) {
    fPopup->Menu()->popup(Event->globalPos());
    Event->accept();
    return;
  }
  QScrollArea::contextMenuEvent(Event);
}
