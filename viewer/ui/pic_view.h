#pragma once
// The picture viewer window: one picture at a time from a list of pictures
// (TContentAccess), zoomed in steps or to fit, panned by dragging, turned by
// quarter turns, on a grey or coloured background, full screen, with the
// first, previous, next and last picture, copying, saving and printing.

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

#include "viewer/parts/attach_openers.h"
#include "viewer/parts/picture_view_logic.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QStatusBar;
class QTimer;
class QToolBar;
class TMemoryStream;
class TPicCanvas;

class TfrmPicView4 : public QWidget {
public:
  explicit TfrmPicView4(bool AllowWinImages, QWidget *Parent = nullptr);
  ~TfrmPicView4() override;

  // Takes the content over and shows its current picture.
  void SetContent(std::unique_ptr<TContentAccess> Content);
  TContentAccess *Content() const { return FContent.get(); }

  // The commands.
  void CmdNextImage(int V);  // -2 first, -1 previous, 1 next, 2 last
  void CmdZoom(int V);       // percent, or -1 fit image, -2 fit width, -3 fit height
  void CmdStepZoom(int Step);
  // The zoom box's typed text; false (nothing changes) when refused.
  bool CmdZoomText(const QString &Text);
  void CmdStretchFilter(int V);
  void CmdBkgGray(int V);
  void CmdBkgColor(std::uint32_t RGB);
  void CmdRotate(int V);
  void CmdFullScreen(bool On);
  void CmdCopy();
  void CmdSave();
  void CmdPrint(bool Preview);

  double Scale() const { return fScale; }
  int ZoomValue() const { return fZoom; }
  TZoomMode ZoomMode() const { return FZoomMode; }
  int BkgGray() const { return fBkgGray; }
  std::uint32_t BkgColor() const { return fBkgColor; }
  bool IsFullScreen() const { return fFullScreen; }
  const QImage &Bitmap() const { return fBitmap; }
  QLabel *StatusText(int Id) const { return Id == 1 ? fStatus1 : fStatus2; }
  QComboBox *ZoomBox() const { return fZoomBox; }
  // The client size of the picture area.
  QSize ViewSize() const;

  // The picture printing service: the bitmap as a BMP, for printing or for
  // the preview. Tests record it.
  static std::function<void(QWidget *Owner, TMemoryStream &Bmp, bool Preview)> &PrintImageStream();
  // The open windows.
  static const std::vector<TfrmPicView4 *> &Windows();
  // The zoom and filter the next window starts with (kept in the window-size
  // store's section "\PicViewer4" with the window's size and state).
  static int LastZoom();
  static int LastFilter();
  // Writes the pending settings now: with the position, else only the zoom
  // and filter (when they changed). The timers call it.
  void SaveSettings(bool WithPos);
  // The picture is being drawn nearest-neighbour for a resize or a drag.
  bool DrawingFast() const;

protected:
  void keyPressEvent(QKeyEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void moveEvent(QMoveEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void LoadCurrent();
  void DoLayout();
  void Run(const std::function<void()> &Cmd);
  void ShowZoomText();
  // The zoom or filter changed: saved half a second later.
  void ParmsChanged();
  void SetFast(bool On);

  bool FAllowWinImages = false;
  bool FNeedSaveParms = false;
  bool FAllowFormChanges = false;
  // 1262166: the settings with the position; 1262167: the zoom and filter;
  // 5456423: the chosen resampler again after a resize.
  QTimer *fSaveTimer = nullptr, *fParmsTimer = nullptr, *fResizeTimer = nullptr;
  std::unique_ptr<TContentAccess> FContent;
  QImage fBitmap;
  double fScale = 1;
  int fZoom = 100;
  int fFilter = 1;
  TZoomMode FZoomMode = zmPercent;
  int fBkgGray = 128;
  std::uint32_t fBkgColor = 0x808080;
  int fLockBkgChange = 0;
  bool fFullScreen = false;
  bool FMouseDown = false;
  QPoint FMousePt;
  QRect FWinRect;
  QToolBar *TopDock = nullptr;
  QScrollArea *ImgView = nullptr;
  TPicCanvas *fCanvas = nullptr;
  QStatusBar *StatusBar = nullptr;
  QLabel *fStatus1 = nullptr, *fStatus2 = nullptr;
  QComboBox *fZoomBox = nullptr, *fGrayBox = nullptr;
};

// Opens a new window over the content (it owns the content from then on).
void ShowPictureViewer(std::unique_ptr<TContentAccess> Content, bool AllowWinImages);
