#pragma once
// The scroll box of the picture viewers as a widget: a scroll area (window
// colour, no frame) holding the picture control, which draws the viewer's
// picture stretched into the place the viewer gives it, or the panel of the
// unreadable-picture notice. Icons are read by Qt's image plug-ins, and the
// clipboard takes the picture as an image.

#include <QLabel>
#include <QScrollArea>
#include <QTimer>

#include "viewer/parts/picture_viewers.h"

class TQtViewPopup;

class TPictureViewBox : public QScrollArea, public TPictureViewControl {
public:
  explicit TPictureViewBox(QWidget *Parent = nullptr);
  bool Visible() const override { return isVisible(); }
  void SetVisible(bool V) override { setVisible(V); }
  int ClientWidth() const override { return viewport()->width(); }
  int ClientHeight() const override { return viewport()->height(); }
  int HorzScrollPos() const override;
  void SetHorzScrollPos(int Pos) override;
  int VertScrollPos() const override;
  void SetVertScrollPos(int Pos) override;
  void ShowPicture(const TBitmap32 *Picture) override;
  void ShowNotice(const std::u16string &Text) override;
  void ClearImage() override;
  void PlaceImage(int Left, int Top, int Width, int Height) override;
  void SetPopup(TViewPopup *Popup) override;
  void CopyPicture(const TBitmap32 &Picture) override;
  bool DecodePicture(const std::string &Data, const char *Format, TBitmap32 &Out) override;
  void SetAnimationTimer(int Ms) override;

  // The picture control (the notice when it shows one); nullptr without either.
  QWidget *ImageWidget() const { return fImage; }

protected:
  void resizeEvent(QResizeEvent *Event) override;
  void contextMenuEvent(QContextMenuEvent *Event) override;

private:
  class TImageWidget;
  QWidget *fCanvas;  // the scrolled area, as large as the placed picture
  QWidget *fImage = nullptr;
  TQtViewPopup *fPopup = nullptr;
  QTimer fTimer;
};
