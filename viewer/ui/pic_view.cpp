#include "viewer/ui/pic_view.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTransform>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "composer/editor_viewers.h"
#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/streams.h"
#include "model/attachment_files.h"
#include "model/attachments.h"

namespace {

// What the last window chose, for the next one.
int gLastZoom = 100;
int gLastFilter = 1;
std::uint32_t gBkgColor = 0x808080;
std::vector<TfrmPicView4 *> gWindows;

const int kGrays[] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 229, 255};

}  // namespace

// The picture, drawn at the window's scale on its background.
class TPicCanvas : public QWidget {
public:
  explicit TPicCanvas(QWidget *Parent) : QWidget(Parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  QImage Image;
  double Scale = 1;
  bool Smooth = true;
  QColor Back{0x80, 0x80, 0x80};

  QSize Scaled() const {
    return QSize(std::max(1, static_cast<int>(Image.width() * Scale + 0.5)),
                 std::max(1, static_cast<int>(Image.height() * Scale + 0.5)));
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter P(this);
    P.fillRect(rect(), Back);
    if (Image.isNull()) return;
    P.setRenderHint(QPainter::SmoothPixmapTransform, Smooth);
    QSize S = Scaled();
    QRect Target((width() - S.width()) / 2, (height() - S.height()) / 2, S.width(), S.height());
    P.drawImage(Target, Image);
  }
};

std::function<void(QWidget *, TMemoryStream &, bool)> &TfrmPicView4::PrintImageStream() {
  static std::function<void(QWidget *, TMemoryStream &, bool)> F = [](QWidget *Owner, TMemoryStream &Bmp,
                                                                     bool Preview) {
    QImage Img;
    const std::string &D = Bmp.DataString();
    Img.loadFromData(reinterpret_cast<const uchar *>(D.data()), static_cast<int>(D.size()), "BMP");
    if (Img.isNull()) return;
    QPrinter Printer(QPrinter::HighResolution);
    auto Paint = [&Img](QPrinter *Pr) {
      QPainter P(Pr);
      QRect Page = P.viewport();
      QSize S = Img.size().scaled(Page.size(), Qt::KeepAspectRatio);
      if (S.width() > Img.width() * 4) S = Img.size();
      P.drawImage(QRect(Page.topLeft(), S), Img);
    };
    if (Preview) {
      QPrintPreviewDialog Dlg(&Printer, Owner);
      QObject::connect(&Dlg, &QPrintPreviewDialog::paintRequested, Paint);
      Dlg.exec();
      return;
    }
    QPrintDialog Dlg(&Printer, Owner);
    if (Dlg.exec() == QDialog::Accepted) Paint(&Printer);
  };
  return F;
}

const std::vector<TfrmPicView4 *> &TfrmPicView4::Windows() { return gWindows; }

TfrmPicView4::TfrmPicView4(bool AllowWinImages, QWidget *Parent) : QWidget(Parent), FAllowWinImages(AllowWinImages) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Picture Viewer"));
  resize(640, 480);
  auto *Box = new QVBoxLayout(this);
  Box->setContentsMargins(0, 0, 0, 0);
  Box->setSpacing(0);
  TopDock = new QToolBar(this);
  Box->addWidget(TopDock);
  ImgView = new QScrollArea(this);
  ImgView->setAlignment(Qt::AlignCenter);
  ImgView->setFrameShape(QFrame::NoFrame);
  fCanvas = new TPicCanvas(ImgView);
  ImgView->setWidget(fCanvas);
  ImgView->setWidgetResizable(false);
  ImgView->viewport()->installEventFilter(this);
  fCanvas->installEventFilter(this);
  Box->addWidget(ImgView, 1);
  StatusBar = new QStatusBar(this);
  fStatus1 = new QLabel(StatusBar);
  fStatus2 = new QLabel(StatusBar);
  StatusBar->addWidget(fStatus1);
  StatusBar->addWidget(fStatus2, 1);
  Box->addWidget(StatusBar);

  auto Act = [this](const QString &Text, QList<QKeySequence> Keys, std::function<void()> Cmd) {
    auto *A = new QAction(Text, this);
    A->setShortcuts(Keys);
    connect(A, &QAction::triggered, this, [this, Cmd] { Run(Cmd); });
    addAction(A);
    return A;
  };
  TopDock->addAction(Act(QStringLiteral("Copy"), {QKeySequence(Qt::CTRL | Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_C)},
                         [this] { CmdCopy(); }));
  TopDock->addAction(Act(QStringLiteral("Save As"), {}, [this] { CmdSave(); }));
  TopDock->addAction(Act(QStringLiteral("Print"), {QKeySequence(Qt::CTRL | Qt::Key_P)}, [this] { CmdPrint(false); }));
  TopDock->addAction(
      Act(QStringLiteral("Print Preview"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}, [this] { CmdPrint(true); }));
  TopDock->addSeparator();
  TopDock->addAction(Act(QStringLiteral("First"), {QKeySequence(Qt::Key_Home)}, [this] { CmdNextImage(-2); }));
  TopDock->addAction(Act(QStringLiteral("Previous"), {QKeySequence(Qt::Key_PageUp), QKeySequence(Qt::Key_Backspace)},
                         [this] { CmdNextImage(-1); }));
  TopDock->addAction(Act(QStringLiteral("Next"), {QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::Key_Space)},
                         [this] { CmdNextImage(1); }));
  TopDock->addAction(Act(QStringLiteral("Last"), {QKeySequence(Qt::Key_End)}, [this] { CmdNextImage(2); }));
  TopDock->addSeparator();
  TopDock->addAction(Act(QStringLiteral("Zoom Out"), {QKeySequence(Qt::Key_Minus)}, [this] { CmdStepZoom(-1); }));
  fZoomBox = new QComboBox(TopDock);
  fZoomBox->setEditable(true);
  fZoomBox->setToolTip(QStringLiteral("Zoom"));
  for (int Z : {200, 150, 100, 50, 20, 10}) fZoomBox->addItem(QStringLiteral("%1%").arg(Z), Z);
  fZoomBox->addItem(QStringLiteral("Fit Image"), -1);
  fZoomBox->addItem(QStringLiteral("Fit Width"), -2);
  fZoomBox->addItem(QStringLiteral("Fit Height"), -3);
  connect(fZoomBox, QOverload<int>::of(&QComboBox::activated), this,
          [this](int I) { Run([this, I] { CmdZoom(fZoomBox->itemData(I).toInt()); }); });
  connect(fZoomBox->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    Run([this] {
      if (!CmdZoomText(fZoomBox->lineEdit()->text())) ShowZoomText();
    });
  });
  TopDock->addWidget(fZoomBox);
  TopDock->addAction(
      Act(QStringLiteral("Zoom In"), {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::SHIFT | Qt::Key_Equal)},
          [this] { CmdStepZoom(1); }));
  TopDock->addAction(Act(QStringLiteral("1:1"), {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0)}, [this] { CmdZoom(100); }));
  TopDock->addAction(Act(QStringLiteral("Fit Image"), {QKeySequence(Qt::Key_Asterisk)}, [this] { CmdZoom(-1); }));
  TopDock->addSeparator();
  fGrayBox = new QComboBox(TopDock);
  fGrayBox->setToolTip(QStringLiteral("Background"));
  for (int G : kGrays) fGrayBox->addItem(QString::number(G), G);
  fGrayBox->addItem(QStringLiteral("Custom..."), -1);
  connect(fGrayBox, QOverload<int>::of(&QComboBox::activated), this, [this](int I) {
    Run([this, I] {
      int V = fGrayBox->itemData(I).toInt();
      if (V >= 0) {
        CmdBkgGray(V);
        return;
      }
      QColor C = QColorDialog::getColor(fCanvas->Back, this);
      if (C.isValid()) CmdBkgColor((static_cast<std::uint32_t>(C.red()) << 16) | (C.green() << 8) | C.blue());
    });
  });
  TopDock->addWidget(fGrayBox);
  TopDock->addAction(Act(QStringLiteral("Rotate Left"), {}, [this] { CmdRotate(-1); }));
  TopDock->addAction(Act(QStringLiteral("Rotate Right"), {}, [this] { CmdRotate(1); }));
  TopDock->addAction(Act(QStringLiteral("Full Screen"), {QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_Return)},
                         [this] { CmdFullScreen(!fFullScreen); }));

  gWindows.push_back(this);
  fFilter = gLastFilter;
  CmdBkgColor(gBkgColor);
  CmdZoom(gLastZoom);
}

TfrmPicView4::~TfrmPicView4() { gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end()); }

QSize TfrmPicView4::ViewSize() const { return ImgView->viewport()->size(); }

void TfrmPicView4::Run(const std::function<void()> &Cmd) {
  try {
    Cmd();
  } catch (const EAttachSaveCancel &) {
  } catch (const EAbort &) {
  } catch (const Exception &E) {
    ErrorBox(E.Message());
  } catch (const std::exception &E) {
    ErrorBox(DecodeUtf8OrAnsi(E.what()));
  }
}

void TfrmPicView4::SetContent(std::unique_ptr<TContentAccess> Content) {
  FContent = std::move(Content);
  LoadCurrent();
  DoLayout();
}

void TfrmPicView4::LoadCurrent() {
  if (!FContent) return;
  TMemoryStream S;
  FContent->GetCurrentStream(&S);
  const std::string &D = S.DataString();
  std::u16string Name = FContent->GetItemName(-1);
  std::u16string Kind;
  if (D.size() >= 2 && D.compare(0, 2, "BM") == 0)
    Kind = u".BMP";
  else if (D.size() >= 8 && D.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
    Kind = u".PNG";
  else if (D.size() >= 6 && (D.compare(0, 6, "GIF87a") == 0 || D.compare(0, 6, "GIF89a") == 0))
    Kind = u".GIF";
  else {
    std::size_t Dot = Name.find_last_of(u'.');
    if (Dot != std::u16string::npos) Kind = Name.substr(Dot);
    for (char16_t &C : Kind)
      if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
    if (Kind.find(u' ') != std::u16string::npos) Kind = Kind.substr(0, Kind.find(u' '));
  }
  bool Known = Kind == u".GIF" || Kind == u".JPG" || Kind == u".JPEG" || Kind == u".PNG" ||
               (FAllowWinImages && (Kind == u".BMP" || Kind == u".ICO"));
  if (Known) {
    QImage Img;
    if (!Img.loadFromData(reinterpret_cast<const uchar *>(D.data()), static_cast<int>(D.size())))
      ErrorBox(u"The picture could not be read.");
    else
      fBitmap = Img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  std::u16string Caption = Name;
  std::size_t Sl = Caption.find_last_of(u"/\\");
  if (Sl != std::u16string::npos) Caption = Caption.substr(Sl + 1);
  setWindowTitle(QString::fromStdU16String(Caption));
  fStatus2->setText(QStringLiteral("%1x%2").arg(fBitmap.width()).arg(fBitmap.height()));
  fStatus1->setText(QStringLiteral("%1 of %2").arg(FContent->GetItemIndex() + 1).arg(FContent->Count()));
}

void TfrmPicView4::DoLayout() {
  QSize C = ViewSize();
  fScale = FitScale(FZoomMode, C.width(), C.height(), fBitmap.width(), fBitmap.height(), fScale);
  fCanvas->Image = fBitmap;
  fCanvas->Scale = fScale;
  fCanvas->Smooth = fFilter != 0;
  QSize S = fCanvas->Scaled();
  fCanvas->resize(std::max(S.width(), C.width()), std::max(S.height(), C.height()));
  bool Inside = S.width() <= C.width() && S.height() <= C.height();
  Qt::ScrollBarPolicy P = fFullScreen || Inside || FZoomMode != zmPercent ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  ImgView->setHorizontalScrollBarPolicy(P);
  ImgView->setVerticalScrollBarPolicy(P);
  fCanvas->update();
}

void TfrmPicView4::ShowZoomText() {
  fZoomBox->setEditText(fZoom > 0 ? QStringLiteral("%1%").arg(fZoom) : fZoomBox->itemText(fZoomBox->findData(fZoom)));
}

void TfrmPicView4::CmdNextImage(int V) {
  if (!FContent || FContent->Count() == 0) return;
  int Old = FContent->GetItemIndex();
  switch (V) {
    case -2: FContent->SetItemIndex(0); break;
    case -1: FContent->PrevItem(); break;
    case 1: FContent->NextItem(); break;
    case 2: FContent->SetItemIndex(FContent->Count() - 1); break;
    default: return;
  }
  if (FContent->GetItemIndex() != Old) {
    LoadCurrent();
    DoLayout();
  }
}

void TfrmPicView4::CmdZoom(int V) {
  if (V <= 0) {
    FZoomMode = V == -3 ? zmFitHeight : V == -2 ? zmFitWidth : zmFitImage;
  } else {
    fScale = V / 100.0;
    FZoomMode = zmPercent;
  }
  fZoom = V;
  gLastZoom = V;
  DoLayout();
  ShowZoomText();
}

void TfrmPicView4::CmdStepZoom(int Step) {
  int Z = StepZoomValue(fZoom, fScale, Step);
  if (Z > 0) CmdZoom(Z);
}

bool TfrmPicView4::CmdZoomText(const QString &Text) {
  int Z = 0;
  if (!ParseZoomText(Text.toStdU16String(), Z)) return false;
  CmdZoom(Z);
  return true;
}

void TfrmPicView4::CmdStretchFilter(int V) {
  if (V < 0 || V > 4) return;
  fFilter = V;
  gLastFilter = V;
  DoLayout();
}

void TfrmPicView4::CmdBkgColor(std::uint32_t RGB) {
  fBkgColor = RGB & 0xFFFFFF;
  gBkgColor = fBkgColor;
  fCanvas->Back = QColor((RGB >> 16) & 0xFF, (RGB >> 8) & 0xFF, RGB & 0xFF);
  fCanvas->update();
  ++fLockBkgChange;
  fBkgGray = GrayLevelOfColor(fBkgColor);
  fGrayBox->setCurrentIndex(fGrayBox->findData(fBkgGray));
  --fLockBkgChange;
}

void TfrmPicView4::CmdBkgGray(int V) {
  if (fLockBkgChange > 0) return;
  ++fLockBkgChange;
  if (V >= 0) {
    --fLockBkgChange;
    CmdBkgColor(static_cast<std::uint32_t>(V) * 0x010101u);
    return;
  }
  fBkgGray = V;
  --fLockBkgChange;
}

void TfrmPicView4::CmdRotate(int V) {
  if (fBitmap.isNull() || (V != 1 && V != -1)) return;
  fBitmap = fBitmap.transformed(QTransform().rotate(V == 1 ? 90 : 270));
  DoLayout();
}

void TfrmPicView4::CmdFullScreen(bool On) {
  if (On == fFullScreen) return;
  fFullScreen = On;
  if (On) {
    FWinRect = geometry();
    TopDock->hide();
    StatusBar->hide();
    showFullScreen();
  } else {
    showNormal();
    TopDock->show();
    StatusBar->show();
    if (FWinRect.isValid()) setGeometry(FWinRect);
  }
  DoLayout();
}

void TfrmPicView4::CmdCopy() {
  if (!fBitmap.isNull()) QApplication::clipboard()->setImage(fBitmap);
}

void TfrmPicView4::CmdSave() {
  if (FContent) FContent->SaveCurrentStream(0);
}

void TfrmPicView4::CmdPrint(bool Preview) {
  if (fBitmap.isNull()) return;
  QByteArray B;
  QBuffer Buf(&B);
  Buf.open(QIODevice::WriteOnly);
  fBitmap.save(&Buf, "BMP");
  TMemoryStream S(std::string(B.constData(), static_cast<std::size_t>(B.size())));
  PrintImageStream()(this, S, Preview);
}

void TfrmPicView4::keyPressEvent(QKeyEvent *Event) {
  switch (Event->key()) {
    case Qt::Key_Escape:
      if (fFullScreen)
        CmdFullScreen(false);
      else
        close();
      return;
    case Qt::Key_Left: ImgView->horizontalScrollBar()->setValue(ImgView->horizontalScrollBar()->value() - 10); return;
    case Qt::Key_Right: ImgView->horizontalScrollBar()->setValue(ImgView->horizontalScrollBar()->value() + 10); return;
    case Qt::Key_Up: ImgView->verticalScrollBar()->setValue(ImgView->verticalScrollBar()->value() - 10); return;
    case Qt::Key_Down: ImgView->verticalScrollBar()->setValue(ImgView->verticalScrollBar()->value() + 10); return;
    default: QWidget::keyPressEvent(Event);
  }
}

void TfrmPicView4::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  DoLayout();
}

bool TfrmPicView4::eventFilter(QObject *Watched, QEvent *Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      auto *M = static_cast<QMouseEvent *>(Event);
      QSize S = fCanvas->Scaled(), C = ViewSize();
      if (M->button() == Qt::LeftButton && (S.width() > C.width() || S.height() > C.height())) {
        FMouseDown = true;
        FMousePt = M->globalPosition().toPoint();
        fCanvas->setCursor(Qt::SizeAllCursor);
      }
      break;
    }
    case QEvent::MouseMove:
      if (FMouseDown) {
        QPoint P = static_cast<QMouseEvent *>(Event)->globalPosition().toPoint();
        ImgView->horizontalScrollBar()->setValue(ImgView->horizontalScrollBar()->value() + FMousePt.x() - P.x());
        ImgView->verticalScrollBar()->setValue(ImgView->verticalScrollBar()->value() + FMousePt.y() - P.y());
        FMousePt = P;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (FMouseDown) {
        FMouseDown = false;
        fCanvas->unsetCursor();
      }
      break;
    case QEvent::MouseButtonDblClick: Run([this] { CmdFullScreen(!fFullScreen); }); return true;
    case QEvent::Wheel: {
      auto *W = static_cast<QWheelEvent *>(Event);
      if (W->modifiers() == Qt::ControlModifier) {
        int D = W->angleDelta().y();
        if (D != 0) Run([this, D] { CmdStepZoom(D > 0 ? 1 : -1); });
        return true;
      }
      break;
    }
    default: break;
  }
  return QWidget::eventFilter(Watched, Event);
}

void ShowPictureViewer(std::unique_ptr<TContentAccess> Content, bool AllowWinImages) {
  auto *W = new TfrmPicView4(AllowWinImages);
  W->show();
  W->SetContent(std::move(Content));
}

namespace {

// The viewer's picture opener shows its pictures here wherever the windows are linked.
struct TPicViewWiring {
  TPicViewWiring() {
    AttachOpenerHooks().ShowPictureViewer = ShowPictureViewer;
    // The message editor's picture attachments, from a copy of the attachment.
    EditorViewerHooks().ShowPicture = [](TAttach &A, HWND) {
      auto Content = std::make_unique<TVFPictureContent>(nullptr, &A);
      if (Content->Count() == 0) return false;
      ShowPictureViewer(std::move(Content), false);
      return true;
    };
  }
};
TPicViewWiring gPicViewWiring;

}  // namespace
