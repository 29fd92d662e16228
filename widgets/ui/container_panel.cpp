/*
 * Paints the panels, scroll boxes and splitter handles of the windows in one of two looks, chosen
 * by whether the widget's style counts as themed. In TContainerPanel a change of borders, style,
 * palette or theme goes through AdjustClientRect, which turns the client area into contents
 * margins, and then repaints; paintEvent works out the themed border colour afresh. TpellamPanel
 * and the splitter handle read public fields such as Tag while painting, so whoever changes one
 * has to ask for a repaint.
 */
#include "widgets/ui/container_panel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include "foundation/report_except.h"
#include "foundation/ui/qt_canvas.h"
#include "widgets/ui/theme_colors_qt.h"

namespace {

void DrawLines(QPainter &P, const std::vector<TPanelLine> &Lines, const QPalette &Palette) {
  for (const TPanelLine &L : Lines) {
    // QPainter::drawLine paints both ends, so a line without length would still leave a dot.
    if (L.X1 == L.X2 && L.Y1 == L.Y2) continue;
    P.setPen(PaletteColor(L.Color, Palette));
    // The end point is not drawn.
    const int DX = L.X2 > L.X1 ? -1 : 0, DY = L.Y2 > L.Y1 ? -1 : 0;
    // A line from (0, 0) to (10, 0) is drawn to x = 9, ten pixels.
    P.drawLine(L.X1, L.Y1, L.X2 + DX, L.Y2 + DY);
  }
}

// The frame a list view draws around itself.
void DrawListViewFrame(QPainter &P, const QWidget &W, const QRect &R) {
  QStyleOptionFrame Option;
  Option.initFrom(&W);
  Option.rect = R;
  Option.state |= QStyle::State_Sunken;
  Option.lineWidth = 1;
  Option.frameShape = QFrame::StyledPanel;
  W.style()->drawPrimitive(QStyle::PE_Frame, &Option, &P, &W);
}

}  // namespace

// ------------------------------------------------------------------ TContainerPanel

TContainerPanel::TContainerPanel(QWidget *Parent) : QWidget(Parent) {
  resize(185, 41);
  FColor = palette().color(QPalette::Button);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // Kept for the destructor's log text, which names the window class the panel belonged to.
  if (Parent) FOwnerClass = Parent->window()->metaObject()->className();
  // The callback holds this, so the destructor has to detach it. Without a manager the handle
  // stays 0 and there is nothing to detach or to log.
  if (TThemeManager *M = ThemeManager()) FThemeHandle = M->Attach([this](const TThemeColors &) { ThemeChanged(); });
  UpdateBorderColor();
  AdjustClientRect();
}

TContainerPanel::~TContainerPanel() {
  // An exception leaving a destructor would end the program, so a failing detach or log write is
  // dropped.
  try {
    if (TThemeManager *M = ThemeManager()) {
      if (FThemeHandle) M->Detach(FThemeHandle);
    } else if (FThemeHandle) {
      // A window that was not freed before the shutdown.
      std::u16string Text = u"TContainerPanel.Destroy;ThemeManager=nil";
      if (!FOwnerClass.isEmpty()) Text += u"; Form Leak=" + QString::fromLatin1(FOwnerClass).toStdU16String();
      WriteExLog(u"ContainerPanel", Text);
    }
    FBackSample.reset();
  } catch (...) {
  }
}

void TContainerPanel::SetModernBorders(TBorderLines V) {
  if (V == FModernBorders) return;
  FModernBorders = V;
  AdjustClientRect();
  update();
}

void TContainerPanel::SetLegacyBorders(TBorderLines V) {
  if (V == FLegacyBorders) return;
  FLegacyBorders = V;
  AdjustClientRect();
  update();
}

void TContainerPanel::SetFillContents(bool V) {
  if (V == FFillContents) return;
  FFillContents = V;
  setAttribute(Qt::WA_OpaquePaintEvent, V);
  update();
}

// Only asks for a repaint: BorderColor() answers the old colour until paintEvent or ThemeChanged
// works it out again.
void TContainerPanel::SetModernPanelStyle(TVistaModernPanelStyles V) {
  if (V == FModernPanelStyle) return;
  FModernPanelStyle = V;
  update();
}

void TContainerPanel::SetLegacyPanelStyle(TVistaLegacyPanelStyles V) {
  if (V == FLegacyPanelStyle) return;
  FLegacyPanelStyle = V;
  update();
}

void TContainerPanel::SetFillParent(bool V) {
  if (V == FFillParent) return;
  FFillParent = V;
  update();
}

void TContainerPanel::SetColor(const QColor &V) {
  FColor = V;
  update();
}

// A new size replaces the picture inside the same QImage object, so a pointer answered earlier
// stays valid until a zero size frees it. The new pixels are uninitialised and the old ones are
// gone; the owner paints all of them and calls update, which this method does not.
QImage *TContainerPanel::CreateBackgroundSample(int Width, int Height) {
  if (Width == 0 || Height == 0) {
    FBackSample.reset();
    return nullptr;
  }
  if (!FBackSample)
    FBackSample = std::make_unique<QImage>(Width, Height, QImage::Format_ARGB32_Premultiplied);
  else if (FBackSample->width() != Width || FBackSample->height() != Height)
    *FBackSample = QImage(Width, Height, QImage::Format_ARGB32_Premultiplied);
  return FBackSample.get();
}

bool TContainerPanel::Themed() const { return ThemeColorsFor(*this).Themed; }

QRect TContainerPanel::ClientRect() const {
  const TRect R = PanelClientRect(width(), height(), Themed(), FModernBorders, FLegacyBorders);
  return QRect(R.Left, R.Top, R.Width(), R.Height());
}

void TContainerPanel::AdjustClientRect() {
  const TRect R = PanelClientRect(width(), height(), Themed(), FModernBorders, FLegacyBorders);
  // Right and Bottom lie just past the area: a panel 100 wide with one-pixel borders has Right =
  // 99 and a right margin of 1.
  setContentsMargins(R.Left, R.Top, width() - R.Right, height() - R.Bottom);
  if (FFillContents || FFillParent) update();
}

void TContainerPanel::UpdateBorderColor() {
  const TThemeColors Colors = ThemeColorsFor(*this);
  // Without a theme the last colour stays; only the themed branch of paintEvent uses it.
  if (Colors.Themed) FBorderColor = ThemeColorOf(Colors, PanelBorderColorType(FModernPanelStyle));
}

void TContainerPanel::ThemeChanged() {
  UpdateBorderColor();
  AdjustClientRect();
  update();
}

void TContainerPanel::changeEvent(QEvent *E) {
  // A new style can switch Themed() and so the borders in use, a new palette the border colour.
  if (E->type() == QEvent::PaletteChange || E->type() == QEvent::StyleChange) ThemeChanged();
  QWidget::changeEvent(E);
}

bool TContainerPanel::event(QEvent *E) {
  // A panel taken out of its window keeps the last class name.
  if (E->type() == QEvent::ParentChange && parentWidget())
    FOwnerClass = parentWidget()->window()->metaObject()->className();
  return QWidget::event(E);
}

void TContainerPanel::paintEvent(QPaintEvent *) {
  QPainter P(this);
  if (FFillContents) P.fillRect(ClientRect(), FColor);
  if (FBackSample) {
    const QRect C = ClientRect();
    // Drawn unscaled and cut to the client area: a 40x20 sample in an area 30 wide shows its left
    // 30 columns.
    P.drawImage(C.topLeft(), *FBackSample,
                QRect(0, 0, std::min(C.width(), FBackSample->width()), std::min(C.height(), FBackSample->height())));
  }
  if (Themed()) {
    UpdateBorderColor();
    DrawLines(P, ModernBorderLines(width(), height(), FModernBorders, FBorderColor), palette());
  } else {
    DrawLines(P, LegacyBorderLines(width(), height(), FLegacyBorders), palette());
  }
}

// ------------------------------------------------------------------ TpellamScrollBox

TpellamScrollBox::TpellamScrollBox(QWidget *Parent) : QScrollArea(Parent) { SetSingleBorder(true); }

void TpellamScrollBox::SetSingleBorder(bool V) {
  FSingle = V;
  setFrameStyle(V ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
}

bool TpellamScrollBox::viewportEvent(QEvent *E) {
  if (E->type() == QEvent::Paint) {
    // This painter ends with the block, before the base class handles the event and may open its
    // own on the viewport.
    QPainter P(viewport());
    const QRect R = viewport()->rect();
    if (IsThemedStyle(style())) {
      // Only the fill of the tab pane shows: its frame lies outside.
      QStyleOptionTabWidgetFrame Option;
      Option.initFrom(this);
      Option.rect = R.adjusted(-8, -8, 8, 8);
      P.setClipRect(R);
      style()->drawPrimitive(QStyle::PE_FrameTabWidget, &Option, &P, this);
    } else {
      P.fillRect(R, palette().color(QPalette::Button));
    }
  }
  return QScrollArea::viewportEvent(E);
}

// ------------------------------------------------------------------ TpellamPanel

TpellamPanel::TpellamPanel(QWidget *Parent) : QFrame(Parent) {}

void TpellamPanel::paintEvent(QPaintEvent *E) {
  if (Tag != 11 && Tag != 12) return QFrame::paintEvent(E);
  QPainter P(this);
  const bool Themed = IsThemedStyle(style());
  const QPalette &Pal = palette();
  if (Tag == 11) {
    if (Themed) return DrawListViewFrame(P, *this, rect().adjusted(1, 1, -1, -1));
    QRect R = rect();
    if (BevelOuter == bvNone && BevelInner == bvNone) return qDrawWinPanel(&P, R, Pal, true);
    for (TPanelBevel Bevel : {BevelOuter, BevelInner}) {
      if (Bevel == bvNone) continue;
      qDrawShadeRect(&P, R, Pal, Bevel == bvLowered, BevelWidth, 0);
      R.adjust(BevelWidth, BevelWidth, -BevelWidth, -BevelWidth);
    }
    return;
  }
  // A BorderWidth of 3 gives D = 2. The classic sunken edge is two pixels wide and is drawn around
  // R, so it then starts at the panel's own edge.
  const int D = BorderWidth - 1;
  const QRect R = rect().adjusted(D, D, -D, -D);
  if (Themed) return DrawListViewFrame(P, *this, R);
  qDrawWinPanel(&P, R.adjusted(-2, -2, 2, 2), Pal, true);
}

// ------------------------------------------------------------------ TpellamSplitter

namespace {

class TpellamSplitterHandle : public QSplitterHandle {
public:
  TpellamSplitterHandle(Qt::Orientation O, TpellamSplitter *Parent) : QSplitterHandle(O, Parent), fSplitter(Parent) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter P(this);
    const QPalette &Pal = palette();
    P.fillRect(rect(), Pal.color(QPalette::Base));
    // Handles between a top and a bottom pane are horizontal.
    const TSplitterPaint S = SplitterPaint(width(), height(), orientation() == Qt::Vertical, fSplitter->Beveled,
                                           fSplitter->Tag, IsThemedStyle(style()));
    if (S.MiddleLine) {
      P.setPen(ToQColor(S.Line.Color));
      P.drawLine(S.Line.X1, S.Line.Y1, S.Line.X2, S.Line.Y2);
    }
    // Covers the whole handle, so the frames have to come after it.
    if (S.FillColor)
      P.fillRect(rect(), fSplitter->Color.isValid() ? fSplitter->Color : Pal.color(QPalette::Button));
    if (S.Frames) {
      auto Frame = [&](const TRect &R, const QColor &C) {
        P.setPen(C);
        P.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the size it is given.
        P.drawRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1);
      };
      Frame(S.Highlight, Pal.color(QPalette::Light));
      Frame(S.Shadow, Pal.color(QPalette::Dark));
    }
  }

private:
  TpellamSplitter *fSplitter;
};

}  // namespace

TpellamSplitter::TpellamSplitter(Qt::Orientation Orientation, QWidget *Parent) : QSplitter(Orientation, Parent) {}

QSplitterHandle *TpellamSplitter::createHandle() { return new TpellamSplitterHandle(orientation(), this); }
