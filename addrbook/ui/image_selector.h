#pragma once
// The photo selector ("Select Image", TImageSelector): a picture loaded from
// a file (or dropped on the dialog), turned by quarter turns, and a rectangle
// of a fixed aspect ratio cut out of it, which the caller receives as a
// bitmap of that fixed size. The cutting control (TCustomImgSelector) shows
// the picture fitted into its area, dims what lies outside the selection and
// moves and resizes the selection with the mouse and the arrow keys, its
// ratio kept and never outside the picture.

#include <QTimer>
#include <QWidget>
#include <QImage>
#include <string>

#include "foundation/canvas.h"
#include "widgets/ui/basic_form.h"

class QLabel;
class QPushButton;

class TCustomImgSelector : public QWidget {
  Q_OBJECT
public:
  enum TISMouseMode { ismFree, ismMove, ismResizeLeft, ismResizeTop, ismResizeRight, ismResizeBottom };
  explicit TCustomImgSelector(QWidget *Parent = nullptr);

  // The picture to cut (taken over).
  void SetSource(TBitmap32 Source);
  const TBitmap32 &Source() const { return fSource; }
  // The selection in control coordinates; its size becomes the kept size.
  void SetSelRect(const TRect &R);
  // The rectangle fitted to the kept ratio and moved into the picture (one 4 pixels wide or less is ignored).
  void PlaceSelRect(const TRect &R);
  TRect GetSelRect() const { return fSelRect; }
  TRect ImageRect() const { return fImageRect; }
  // The part under the selection stretched onto B at the kept size; false for an empty selection.
  bool GetSelectedBitmap(TBitmap32 &B) const;
  void SetKeepSize(int X, int Y);
  // A quarter turn clockwise and anticlockwise; the selection stays.
  void Rotate90();
  void Rotate270();
  void SetBkColor(TColor C);
  TColor BkColor() const { return fBkColor; }
  // Rebuilds the view now (the timer does it 5 ms after a change of the selection).
  void Rebuild();

protected:
  void paintEvent(QPaintEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void keyPressEvent(QKeyEvent *E) override;
  bool event(QEvent *E) override;

private:
  void PushInside(TRect &R) const;
  // The other side of the kept ratio.
  int WidthOf(int H) const;
  int HeightOf(int W) const;
  // R with one edge (a resize mode) moved to Value: the bottom (for the left
  // and right edges) or the right edge follows the ratio; where that leaves
  // the picture it stops at the picture's edge and the opposite edge follows.
  TRect WithEdge(TRect R, TISMouseMode Edge, int Value) const;
  void Changed();
  TISMouseMode ModeAt(int X, int Y) const;

  QImage fBmp, fDrawBmp;
  TColor fBkColor;
  TBitmap32 fSource;
  int fKeepX = 120, fKeepY = 144;
  TRect fSelRect, fImageRect;
  TISMouseMode fMouseMode = ismFree;
  int fSizeDelta = 0;
  int fMoveDeltaX = 0, fMoveDeltaY = 0;
  QTimer fTimer;
};

class TImageSelector : public TBasicForm {
  Q_OBJECT
public:
  explicit TImageSelector(QWidget *Owner = nullptr);
  ~TImageSelector() override;

  void DefineSelectionArea(int Width, int Height);
  void SetRecallData(const TRect &R, const std::u16string &FileName);
  void GetRecallData(TRect &R, std::u16string &FileName) const;
  bool GetSelectedBitmap(TBitmap32 &B) const;
  // Loads the picture (its format by its first bytes, else its extension);
  // false when it does not load.
  bool LoadFromFile(const std::u16string &FileName);
  // The remembered file is loaded when the dialog shows.
  bool CallLoad = false;

  TCustomImgSelector *Selector() const { return fSel; }
  QWidget *pnImage = nullptr;
  QLabel *lbNoPicture = nullptr;
  QPushButton *bRotate90 = nullptr, *bRotate270 = nullptr, *bBrowse = nullptr, *bOK = nullptr, *bCancel = nullptr;

  // Tries the files in order until one loads.
  bool LoadDropped(const QStringList &Files);
  void Browse();
  void done(int Result) override;

protected:
  void showEvent(QShowEvent *E) override;
  void dragEnterEvent(QDragEnterEvent *E) override;
  void dragMoveEvent(QDragMoveEvent *E) override;
  void dropEvent(QDropEvent *E) override;
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  void LoadRemembered();

  TCustomImgSelector *fSel = nullptr;
  std::u16string FName;
  TRect XSelRect;
  int fKeepX = 120, fKeepY = 144;
};
