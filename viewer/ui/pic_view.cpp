/*
 * Shows one picture at a time from a list in a zoomable, pannable window and registers that window
 * as the picture viewer of the attachment opener and the message editor. LoadCurrent decodes the
 * current item into fBitmap, then DoLayout works out the scale, hands picture, scale and filter to
 * the canvas and sizes it, and the canvas resamples when it paints. Commands change the state
 * first and call DoLayout after. The last zoom and filter are shared by the windows through
 * globals and reach the window-size store through single-shot timers, so bursts of changes are
 * written together.
 */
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
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "composer/editor_viewers.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_layout.h"
#include "config/window_sizes.h"
#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/ui/qt_canvas.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "render/images/resamplers.h"
#include "viewer/print/msg_printer.h"

namespace {

// What the last window chose, for the next one.
int gLastZoom = 100;
int gLastFilter = 1;
// Does not own the windows: the constructor adds each one and the destructor takes it out, so an
// entry stays valid as long as it is listed.
std::vector<TfrmPicView4 *> gWindows;

// The window-size store's section of the viewer, and its own two integers.
constexpr char16_t kSizesKey[] = u"\\PicViewer4";

// The background setting is a colour of the settings (0x00BBGGRR); the
// window works in 0xRRGGBB.
std::uint32_t SwapRB(std::uint32_t C) { return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF); }

// A picture larger than this (in pixels) is drawn with the painter's own
// bilinear smoothing rather than resampled ahead by a kernel.
constexpr long long kMaxResampledPixels = 16ll * 1024 * 1024;

// Null stands for nearest-neighbour. Resampled asks for a resampler only when the filter is above
// 0, so the default branch is not reached from there with the values CmdStretchFilter accepts.
std::unique_ptr<TCustomResampler> ResamplerOf(int Filter) {
  switch (Filter) {
    case 1: return std::make_unique<TLinearResampler>();
    case 2: return std::make_unique<TKernelResampler>(std::make_unique<TSplineKernel>());
    case 3: return std::make_unique<TKernelResampler>(std::make_unique<TLanczosKernel>());
    case 4: return std::make_unique<TKernelResampler>(std::make_unique<TMitchellKernel>());
    default: return nullptr;
  }
}

// Each level serves as both the label and the item data of a background entry; CmdBkgColor finds
// the entry to select by that data.
const int kGrays[] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 229, 255};

}  // namespace

// The picture, drawn at the window's scale on its background.
class TPicCanvas : public QWidget {
public:
  // With this attribute Qt does not clear the widget before painting, so paintEvent has to fill
  // the whole rectangle itself, or old pixels would stay around the picture.
  explicit TPicCanvas(QWidget *Parent) : QWidget(Parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  QImage Image;
  double Scale = 1;
  // The resampling filter (0 nearest, 1 linear, 2 spline, 3 Lanczos, 4
  // Mitchell); Fast draws nearest-neighbour while the window is resized or
  // the picture dragged.
  int Filter = 1;
  bool Fast = false;
  QColor Back{0x80, 0x80, 0x80};

  // The picture at its drawn size through the filter's resampler (the
  // painter's smoothing past kMaxResampledPixels); null for nearest.
  const QImage &Resampled(QSize S) {
    // A picture drawn at its own size needs no resampling. The limit is 16777216 pixels, so a
    // drawn size of 4096x4096 still goes through the kernel and 4097x4096 does not.
    const bool Want = Filter > 0 && !(S == Image.size()) &&
                      static_cast<long long>(S.width()) * S.height() <= kMaxResampledPixels;
    // Dropping the cached copy frees its memory, and the null image tells paintEvent to draw the
    // picture itself.
    if (!Want) {
      fResampled = QImage();
      return fResampled;
    }
    // Scrolling repaints often, so the resampled copy is kept until the picture, drawn size or
    // filter changes. QImage's cacheKey changes with the image's contents, so a newly loaded or
    // rotated picture is noticed without an explicit reset.
    if (fKey != Image.cacheKey() || fSize != S || fFilter != Filter || fResampled.isNull()) {
      TBitmap32 Src = QImageToBitmap32(Image);
      Src.SetResampler(ResamplerOf(Filter));
      TBitmap32 Dst;
      ResampleBitmap32(Src, Dst, S.width(), S.height());
      fResampled = Bitmap32ToQImage(Dst);
      fKey = Image.cacheKey();
      fSize = S;
      fFilter = Filter;
    }
    return fResampled;
  }

  // Rounds to the nearest pixel and never goes below 1, so a tiny picture stays visible: 333
  // pixels at 0.5 give 167, and 3 pixels at 0.1 give 1 instead of 0.
  QSize Scaled() const {
    return QSize(std::max(1, static_cast<int>(Image.width() * Scale + 0.5)),
                 std::max(1, static_cast<int>(Image.height() * Scale + 0.5)));
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter P(this);
    P.fillRect(rect(), Back);
    if (Image.isNull()) return;
    QSize S = Scaled();
    // DoLayout keeps the canvas at least as large as the drawn picture, so these offsets centre a
    // small picture and are 0 for one that fills the canvas.
    QRect Target((width() - S.width()) / 2, (height() - S.height()) / 2, S.width(), S.height());
    if (!Fast && Filter > 0) {
      const QImage &R = Resampled(S);
      if (!R.isNull()) {
        P.drawImage(Target.topLeft(), R);
        return;
      }
    }
    // Reached for nearest-neighbour, for fast drawing, at the picture's own size and past the
    // pixel limit. The hint is on only in the last two cases, when a filter is chosen and Fast is
    // off.
    P.setRenderHint(QPainter::SmoothPixmapTransform, !Fast && Filter > 0);
    P.drawImage(Target, Image);
  }

private:
  QImage fResampled;
  qint64 fKey = 0;
  QSize fSize;
  int fFilter = -1;
};

// Returns a reference to one shared function, so assigning to it replaces printing for every
// window. The owner window is passed along, though the default does not use it.
std::function<void(QWidget *, TMemoryStream &, bool)> &TfrmPicView4::PrintImageStream() {
  // The bitmap goes through the print queue as a picture message, with the
  // print dialog, or into the print preview; the profile of the character set.
  static std::function<void(QWidget *, TMemoryStream &, bool)> F = [](QWidget *, TMemoryStream &Bmp, bool Preview) {
    viewer::TPrintMsgOptions Options = viewer::PrintOption(viewer::pimManual);
    if (Preview) Options |= viewer::PrintOption(viewer::pimPreview);
    viewer::PrintImageStream(Bmp, Options, viewer::kNoViewerProfile);
  };
  return F;
}

const std::vector<TfrmPicView4 *> &TfrmPicView4::Windows() { return gWindows; }

// The order matters: widgets and timers come first, because the commands that apply the restored
// zoom, filter and background use the canvas, the boxes and the timers. No picture is loaded yet,
// so the layouts made here work on a null image until SetContent.
TfrmPicView4::TfrmPicView4(bool AllowWinImages, QWidget *Parent) : QWidget(Parent), FAllowWinImages(AllowWinImages) {
  // Closing deletes the window, so it has to be created with new, and a pointer to it must not be
  // used after close.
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
  // DoLayout sets the canvas size itself; a resizable widget would be stretched by the scroll area
  // instead.
  ImgView->setWidgetResizable(false);
  // The canvas covers the viewport, yet both are watched, so mouse and wheel events are seen
  // whichever of the two receives them.
  ImgView->viewport()->installEventFilter(this);
  fCanvas->installEventFilter(this);
  Box->addWidget(ImgView, 1);
  StatusBar = new QStatusBar(this);
  fStatus1 = new QLabel(StatusBar);
  fStatus2 = new QLabel(StatusBar);
  StatusBar->addWidget(fStatus1);
  StatusBar->addWidget(fStatus2, 1);
  Box->addWidget(StatusBar);

  // The action is added to the window as well as to the toolbar. In full screen the toolbar is
  // hidden, and a shortcut tied only to a hidden widget would stop working.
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
  // The item data is what CmdZoom takes: a percentage above 0, or the negative code of a fit mode.
  for (int Z : {200, 150, 100, 50, 20, 10}) fZoomBox->addItem(QStringLiteral("%1%").arg(Z), Z);
  fZoomBox->addItem(QStringLiteral("Fit Image"), -1);
  fZoomBox->addItem(QStringLiteral("Fit Width"), -2);
  fZoomBox->addItem(QStringLiteral("Fit Height"), -3);
  connect(fZoomBox, QOverload<int>::of(&QComboBox::activated), this,
          [this](int I) { Run([this, I] { CmdZoom(fZoomBox->itemData(I).toInt()); }); });
  // Refused text is replaced by the zoom still in force, so the box does not go on showing a value
  // that was not applied.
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
      // A cancelled dialog returns an invalid colour and the background stays. A chosen one is
      // packed as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
      QColor C = QColorDialog::getColor(fCanvas->Back, this);
      if (C.isValid()) CmdBkgColor((static_cast<std::uint32_t>(C.red()) << 16) | (C.green() << 8) | C.blue());
    });
  });
  TopDock->addWidget(fGrayBox);
  TopDock->addAction(Act(QStringLiteral("Rotate Left"), {}, [this] { CmdRotate(-1); }));
  TopDock->addAction(Act(QStringLiteral("Rotate Right"), {}, [this] { CmdRotate(1); }));
  TopDock->addAction(Act(QStringLiteral("Full Screen"), {QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_Return)},
                         [this] { CmdFullScreen(!fFullScreen); }));

  // Starting a running timer again restarts its countdown, so a run of resizes or moves leads to
  // one call after the last of them. The timers are children of the window and go with it.
  auto Timer = [this](std::function<void()> Expired) {
    auto *T = new QTimer(this);
    T->setSingleShot(true);
    connect(T, &QTimer::timeout, this, [this, Expired] { Run(Expired); });
    return T;
  };
  fSaveTimer = Timer([this] { SaveSettings(true); });
  fParmsTimer = Timer([this] { SaveSettings(false); });
  fResizeTimer = Timer([this] { SetFast(false); });

  gWindows.push_back(this);
  // The size, position and state of the last window, with its zoom and filter.
  try {
    TQtSizedWindow Sized(this);
    // The current globals are the defaults, so a value missing from the store keeps what an
    // earlier window of this run chose.
    TFormSizesSaver::LoadFromRegistry(Sized, kSizesKey, false, [](void *, bool Loading, TIntegerSaverAbstract &S) {
      if (!Loading) return;
      gLastFilter = S.ReadIntegerDef(u"Filter", gLastFilter);
      gLastZoom = S.ReadIntegerDef(u"Zoom", gLastZoom);
    });
  } catch (const std::exception &E) {
    WriteExLog(u"PicView", u"1", &E);
  }
  // A stored zoom outside the box's choices starts at 1:1.
  if (gLastZoom == 0 || gLastZoom < -3 || gLastZoom > kMaxZoom) gLastZoom = 100;
  CmdStretchFilter(gLastFilter);
  // Swaps red and blue on the way in, and CmdBkgColor swaps them back when it stores the setting:
  // 0xFF8000 in the settings becomes 0x0080FF here.
  CmdBkgColor(SwapRB(static_cast<std::uint32_t>(ViewSections().ImageViewerColor)));
  CmdZoom(gLastZoom);
  // Taken from the store: nothing to write back yet.
  FNeedSaveParms = false;
  // Only the zoom and filter timer is stopped. The one started by DoLayout keeps running, and with
  // the flag cleared its save leaves the stored zoom and filter alone.
  fParmsTimer->stop();
}

int TfrmPicView4::LastZoom() { return gLastZoom; }
int TfrmPicView4::LastFilter() { return gLastFilter; }
bool TfrmPicView4::DrawingFast() const { return fCanvas->Fast; }

void TfrmPicView4::ParmsChanged() {
  FNeedSaveParms = true;
  fParmsTimer->start(500);
}

// Returns early when nothing changes, so the stream of resize events does not add a repaint here
// each time.
void TfrmPicView4::SetFast(bool On) {
  if (fCanvas->Fast == On) return;
  fCanvas->Fast = On;
  fCanvas->update();
}

// One save serves both timers, so both are stopped first. After a zoom, DoLayout's timer runs out
// at 250 ms and writes the geometry together with the zoom and filter, which cancels the 500 ms
// timer of ParmsChanged.
void TfrmPicView4::SaveSettings(bool WithPos) {
  fSaveTimer->stop();
  fParmsTimer->stop();
  // The flag is copied before it is cleared, because the hook runs later, inside the save, and
  // must still know whether zoom and filter were pending.
  const bool Parms = FNeedSaveParms;
  FNeedSaveParms = false;
  auto Hook = [Parms](void *, bool Loading, TIntegerSaverAbstract &S) {
    if (Loading || !Parms) return;
    S.WriteInteger(u"Filter", gLastFilter);
    S.WriteInteger(u"Zoom", gLastZoom);
  };
  try {
    TQtSizedWindow Sized(this);
    if (fFullScreen || !WithPos)
      TFormSizesSaver::SaveToRegistryNoPos(Sized, kSizesKey, Hook);
    else
      TFormSizesSaver::SaveToRegistry(Sized, kSizesKey, Hook);
  } catch (const std::exception &E) {
    WriteExLog(u"PicView", u"2", &E);
  }
}

TfrmPicView4::~TfrmPicView4() { gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end()); }

QSize TfrmPicView4::ViewSize() const { return ImgView->viewport()->size(); }

// Commands started by signals, timers and events go through here, since exceptions must not escape
// into Qt's event loop. The two cancelling exceptions are caught first and end the command
// silently; the others are shown in a message box.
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

// The picture is loaded before the layout because the fit modes need its size.
void TfrmPicView4::SetContent(std::unique_ptr<TContentAccess> Content) {
  FContent = std::move(Content);
  LoadCurrent();
  DoLayout();
}

// The leading bytes decide the kind before the name does, so a PNG named "photo.jpg" counts as
// .PNG. JPEG and icon data have no test here and are recognised by the extension.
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
    // Takes the text from the last dot, upper-cases ASCII letters and cuts at the first space:
    // "scan.jpg (2)" gives ".JPG". A name without a dot leaves the kind empty, which is not a
    // known one.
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
    // Qt detects the format from the data itself, so the kind only decides whether decoding is
    // tried at all.
    if (!Img.loadFromData(reinterpret_cast<const uchar *>(D.data()), static_cast<int>(D.size())))
      ErrorBox(u"The picture could not be read.");
    else
      fBitmap = Img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  std::u16string Caption = Name;
  // Both kinds of slash count as separators, so the title shows only the last part of a path.
  std::size_t Sl = Caption.find_last_of(u"/\\");
  if (Sl != std::u16string::npos) Caption = Caption.substr(Sl + 1);
  setWindowTitle(QString::fromStdU16String(Caption));
  fStatus2->setText(QStringLiteral("%1x%2").arg(fBitmap.width()).arg(fBitmap.height()));
  fStatus1->setText(QStringLiteral("%1 of %2").arg(FContent->GetItemIndex() + 1).arg(FContent->Count()));
}

// Has to run after any change to the picture, zoom mode, filter, view size or full-screen state,
// since the canvas holds its own copies of what it draws. CmdZoom leaves a percentage in fScale
// beforehand, and that value goes into FitScale with the sizes.
void TfrmPicView4::DoLayout() {
  QSize C = ViewSize();
  fScale = FitScale(FZoomMode, C.width(), C.height(), fBitmap.width(), fBitmap.height(), fScale);
  fCanvas->Image = fBitmap;
  fCanvas->Scale = fScale;
  fCanvas->Filter = fFilter;
  QSize S = fCanvas->Scaled();
  // The canvas is never smaller than the view, so the background fills the area. An 800x600
  // picture at 0.5 in a 640x480 view draws 400x300 on a 640x480 canvas, at offset (120, 90).
  fCanvas->resize(std::max(S.width(), C.width()), std::max(S.height(), C.height()));
  bool Inside = S.width() <= C.width() && S.height() <= C.height();
  // In the fit modes a scroll bar would take space from the very view the scale was computed for,
  // so the bars stay off. Dragging and the arrow keys still scroll, for example when a picture
  // fitted to the width is taller than the view.
  Qt::ScrollBarPolicy P = fFullScreen || Inside || FZoomMode != zmPercent ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  ImgView->setHorizontalScrollBarPolicy(P);
  ImgView->setVerticalScrollBarPolicy(P);
  fCanvas->update();
  fSaveTimer->start(250);
}

void TfrmPicView4::ShowZoomText() {
  fZoomBox->setEditText(fZoom > 0 ? QStringLiteral("%1%").arg(fZoom) : fZoomBox->itemText(fZoomBox->findData(fZoom)));
}

void TfrmPicView4::CmdNextImage(int V) {
  // An empty list has no last item: Count() - 1 would be -1.
  if (!FContent || FContent->Count() == 0) return;
  int Old = FContent->GetItemIndex();
  switch (V) {
    case -2: FContent->SetItemIndex(0); break;
    case -1: FContent->PrevItem(); break;
    case 1: FContent->NextItem(); break;
    case 2: FContent->SetItemIndex(FContent->Count() - 1); break;
    default: return;
  }
  // Loads only when the index really moved, so a step that leads nowhere does not decode the
  // picture again or undo a rotation.
  if (FContent->GetItemIndex() != Old) {
    LoadCurrent();
    DoLayout();
  }
}

// Zero and negative values other than -2 and -3 mean fit image. A percentage is turned into the
// scale before the layout, 150 into 1.5; in a fit mode fZoom keeps the negative code while
// DoLayout computes the real scale.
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
  ParmsChanged();
}

// In a fit mode fZoom is only a code such as -1, so the scale on screen is passed too. A result of
// 0 or less means no step is taken.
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

// Values outside 0 to 4, the filters the canvas knows, are ignored and leave the current filter in
// place.
void TfrmPicView4::CmdStretchFilter(int V) {
  if (V < 0 || V > 4) return;
  fFilter = V;
  gLastFilter = V;
  DoLayout();
  ParmsChanged();
}

void TfrmPicView4::CmdBkgColor(std::uint32_t RGB) {
  fBkgColor = RGB & 0xFFFFFF;
  // The setting of every picture viewer, stored with the program's settings.
  ViewSections().ImageViewerColor = static_cast<std::int32_t>(SwapRB(fBkgColor));
  fCanvas->Back = QColor((RGB >> 16) & 0xFF, (RGB >> 8) & 0xFF, RGB & 0xFF);
  fCanvas->update();
  // While the counter is above zero CmdBkgGray returns at once, so updating the box cannot set the
  // colour again. A level that is not in the list gives index -1, which clears the selection.
  ++fLockBkgChange;
  fBkgGray = GrayLevelOfColor(fBkgColor);
  fGrayBox->setCurrentIndex(fGrayBox->findData(fBkgGray));
  --fLockBkgChange;
}

void TfrmPicView4::CmdBkgGray(int V) {
  if (fLockBkgChange > 0) return;
  ++fLockBkgChange;
  // Multiplying copies the level into all three channels: 128 is 0x80 and gives 0x808080. The lock
  // is released first because CmdBkgColor takes it itself. A negative level is only noted and
  // leaves the colour as it is.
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
  // Turning by 270 degrees clockwise is a quarter turn to the left. Only the bitmap in memory
  // turns: copying and printing use it, while CmdSave goes to the content, and loading the item
  // again brings back the unturned picture.
  fBitmap = fBitmap.transformed(QTransform().rotate(V == 1 ? 90 : 270));
  DoLayout();
}

void TfrmPicView4::CmdFullScreen(bool On) {
  if (On == fFullScreen) return;
  // The flag is set before the window changes state, because the resize events that follow call
  // DoLayout, which reads it for the scroll bars.
  fFullScreen = On;
  if (On) {
    // Kept before showFullScreen, while the geometry is still that of the normal window; leaving
    // full screen puts it back after showNormal.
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
  // The length is passed explicitly because BMP data contains zero bytes. The stream lives only
  // until the call returns, so a replacement printing function has to take what it needs before
  // that.
  TMemoryStream S(std::string(B.constData(), static_cast<std::size_t>(B.size())));
  PrintImageStream()(this, S, Preview);
}

// Escape leaves full screen first and closes the window only from its normal state. The arrow keys
// move by 10 pixels, and the scroll bars keep the value within their range.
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
  // Nearest-neighbour while the size changes; the chosen filter half a
  // second after the last change.
  SetFast(true);
  fResizeTimer->start(500);
  DoLayout();
}

void TfrmPicView4::moveEvent(QMoveEvent *Event) {
  QWidget::moveEvent(Event);
  if (FAllowFormChanges) fSaveTimer->start(500);
}

// The timer is bound to the window, so if the window is deleted within the 400 ms the call is
// dropped.
void TfrmPicView4::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  // The moves of the window being placed are not the user's.
  QTimer::singleShot(400, this, [this] { FAllowFormChanges = true; });
}

// The timers die with the window, so a pending save cannot wait for them. Whether the position is
// included is read before SaveSettings stops both timers.
void TfrmPicView4::closeEvent(QCloseEvent *Event) {
  // What is still waiting to be written goes now.
  if (fSaveTimer->isActive() || fParmsTimer->isActive()) Run([this] { SaveSettings(fSaveTimer->isActive()); });
  QWidget::closeEvent(Event);
}

// Presses, moves and releases are passed on after handling. A double click and Ctrl with the wheel
// return true, so the scroll area does not act on them as well.
bool TfrmPicView4::eventFilter(QObject *Watched, QEvent *Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      auto *M = static_cast<QMouseEvent *>(Event);
      QSize S = fCanvas->Scaled(), C = ViewSize();
      // A drag starts only when the picture exceeds the view in at least one direction; otherwise
      // there is nothing to pan.
      if (M->button() == Qt::LeftButton && (S.width() > C.width() || S.height() > C.height())) {
        FMouseDown = true;
        // Global coordinates are needed because the canvas itself moves under the pointer while
        // scrolling, which would distort local ones.
        FMousePt = M->globalPosition().toPoint();
        fCanvas->setCursor(Qt::SizeAllCursor);
        SetFast(true);
      }
      break;
    }
    case QEvent::MouseMove:
      if (FMouseDown) {
        QPoint P = static_cast<QMouseEvent *>(Event)->globalPosition().toPoint();
        // The bars move against the pointer so that the picture follows it: from x 300 to 290 the
        // value grows by 10 and the picture shifts 10 pixels left.
        ImgView->horizontalScrollBar()->setValue(ImgView->horizontalScrollBar()->value() + FMousePt.x() - P.x());
        ImgView->verticalScrollBar()->setValue(ImgView->verticalScrollBar()->value() + FMousePt.y() - P.y());
        FMousePt = P;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (FMouseDown) {
        FMouseDown = false;
        fCanvas->unsetCursor();
        SetFast(false);
      }
      break;
    case QEvent::MouseButtonDblClick: Run([this] { CmdFullScreen(!fFullScreen); }); return true;
    case QEvent::Wheel: {
      auto *W = static_cast<QWheelEvent *>(Event);
      if (W->modifiers() == Qt::ControlModifier) {
        int D = W->angleDelta().y();
        // Only the sign of the wheel delta counts, so one event is one zoom step however large the
        // delta is.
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
  // Shown before the content is set, so the first layout of the picture uses the real size of the
  // view. The pointer is not kept, as the window deletes itself when closed.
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
      // With nothing to show, no window is opened and false tells the caller so. Bitmaps and icons
      // are not decoded in windows opened this way, since AllowWinImages is false.
      if (Content->Count() == 0) return false;
      ShowPictureViewer(std::move(Content), false);
      return true;
    };
  }
};
// Constructed during static initialisation, before a QApplication can be relied on, so its
// constructor only assigns the hooks and creates no widgets.
TPicViewWiring gPicViewWiring;

}  // namespace
