#pragma once
// The panels the windows are built from: the container panel with modern
// one-pixel borders in a theme colour (with a visual style) or sunken 3D
// borders (without), an optional fill and a background sample its owner
// paints; and the scroll box, panel and splitter with their own background
// and frame painting (panels and splitters tagged 11 or 12 draw list-view
// frames).

#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <QSplitter>

#include <memory>

#include "widgets/panel_borders.h"

class TContainerPanel : public QWidget {
public:
  explicit TContainerPanel(QWidget *Parent = nullptr);
  // Leaves the theme manager; a panel outliving it is written to the exception log.
  ~TContainerPanel() override;

  TBorderLines ModernBorders() const { return FModernBorders; }
  void SetModernBorders(TBorderLines V);
  TBorderLines LegacyBorders() const { return FLegacyBorders; }
  void SetLegacyBorders(TBorderLines V);
  bool FillContents() const { return FFillContents; }
  void SetFillContents(bool V);
  TVistaModernPanelStyles ModernPanelStyle() const { return FModernPanelStyle; }
  void SetModernPanelStyle(TVistaModernPanelStyles V);
  TVistaLegacyPanelStyles LegacyPanelStyle() const { return FLegacyPanelStyle; }
  void SetLegacyPanelStyle(TVistaLegacyPanelStyles V);
  // The parent's background shows under the panel.
  bool FillParent() const { return FFillParent; }
  void SetFillParent(bool V);
  // The fill colour (the button face unless set).
  QColor Color() const { return FColor; }
  void SetColor(const QColor &V);

  // With a zero size the sample is freed; otherwise one of exactly that size
  // exists afterwards, for the owner to paint into. Answers it (nullptr when freed).
  QImage *CreateBackgroundSample(int Width, int Height);
  QImage *BackSample() const { return FBackSample.get(); }

  // The area inside the borders, in the panel's coordinates.
  QRect ClientRect() const;
  bool Themed() const;
  // The modern border colour now in use.
  TColor BorderColor() const { return FBorderColor; }
  void ThemeChanged();

protected:
  void paintEvent(QPaintEvent *E) override;
  void changeEvent(QEvent *E) override;
  bool event(QEvent *E) override;

private:
  void UpdateBorderColor();
  void AdjustClientRect();

  std::unique_ptr<QImage> FBackSample;
  TBorderLines FModernBorders = 0, FLegacyBorders = blAll;
  bool FFillContents = false;
  TVistaModernPanelStyles FModernPanelStyle = 0;
  TVistaLegacyPanelStyles FLegacyPanelStyle = 0;
  bool FFillParent = false;
  TColor FBorderColor = 0;
  QColor FColor;
  int FThemeHandle = 0;
  QByteArray FOwnerClass;
};

// A scroll box whose background is the style's tab pane fill (with a visual
// style) or the button face, with a sunken frame for a single border.
class TpellamScrollBox : public QScrollArea {
public:
  explicit TpellamScrollBox(QWidget *Parent = nullptr);
  bool SingleBorder() const { return FSingle; }
  void SetSingleBorder(bool V);

protected:
  bool viewportEvent(QEvent *E) override;

private:
  bool FSingle = true;
};

enum TPanelBevel { bvNone, bvLowered, bvRaised };

// A panel; Tag 11 draws a list-view frame (or its classic bevels, a sunken
// edge without bevels), Tag 12 a list-view frame inside the border width.
class TpellamPanel : public QFrame {
public:
  explicit TpellamPanel(QWidget *Parent = nullptr);
  int Tag = 0;
  TPanelBevel BevelOuter = bvRaised, BevelInner = bvNone;
  int BevelWidth = 1, BorderWidth = 0;

protected:
  void paintEvent(QPaintEvent *E) override;
};

// A splitter whose handles draw a line through their middle (unless
// bevelled) and, without a visual style, the splitter's colour with
// highlight and shadow frames when bevelled or tagged 11.
class TpellamSplitter : public QSplitter {
public:
  explicit TpellamSplitter(Qt::Orientation Orientation, QWidget *Parent = nullptr);
  int Tag = 0;
  bool Beveled = false;
  QColor Color;

protected:
  QSplitterHandle *createHandle() override;
};
