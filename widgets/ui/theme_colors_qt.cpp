/*
 * Maps the colours of a Qt palette and style to the program's theme colours and keeps the theme
 * manager up to date with them. An event filter on the application object reads the colours again
 * when the palette or style changes and hands them to the manager. Code that needs colours for a
 * widget gets the manager's set, or one made from the widget's own palette when there is no
 * manager.
 */
#include "widgets/ui/theme_colors_qt.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QWidget>

#include "foundation/ui/qt_canvas.h"
#include "widgets/panel_borders.h"

QColor PaletteColor(TColor Color, const QPalette &Palette) {
  switch (Color) {
    case clBtnFace: return Palette.color(QPalette::Button);
    case clBtnShadow: return Palette.color(QPalette::Dark);
    case clBtnHighlight: return Palette.color(QPalette::Light);
    case cl3DDkShadow: return Palette.color(QPalette::Shadow);
    case cl3DLight: return Palette.color(QPalette::Midlight);
    case clWindow: return Palette.color(QPalette::Base);
    default: return ToQColor(Color);
  }
}

bool IsThemedStyle(const QStyle *Style) {
  // The whole name is compared without regard to case: "Windows" is not themed, "Fusion" and
  // "windowsvista" are. A null style counts as not themed.
  return Style && Style->name().compare(QStringLiteral("windows"), Qt::CaseInsensitive) != 0;
}

TThemeColors ThemeColorsFromPalette(const QPalette &Palette, const QStyle *Style) {
  TThemeColors C;
  C.Face = QColorToTColor(Palette.color(QPalette::Window));
  C.Text = QColorToTColor(Palette.color(QPalette::WindowText));
  C.Highlight = QColorToTColor(Palette.color(QPalette::Highlight));
  C.HighlightText = QColorToTColor(Palette.color(QPalette::HighlightedText));
  C.Border = QColorToTColor(Palette.color(QPalette::Mid));
  C.ControlBorder = C.Border;
  C.WindowBorder = C.Highlight;
  C.Colorization = C.Highlight;
  // Computed from Colorization, so that field has to be set first.
  C.GenericBorder = GenericBorderFor(C.Colorization);
  C.Themed = IsThemedStyle(Style);
  return C;
}

TThemeColors ThemeColorsFor(const QWidget &Widget) {
  if (const TThemeManager *M = ThemeManager()) return M->Colors();
  return ThemeColorsFromPalette(Widget.palette(), Widget.style());
}

namespace {

class TThemeWatcher : public QObject {
public:
  bool eventFilter(QObject *Watched, QEvent *E) override {
    // A filter on the application object sees the events of every object in the program, so the
    // test on Watched limits the reload to events sent to the application itself. Returning false
    // lets each event go on to its receiver.
    if (Watched == qApp && (E->type() == QEvent::ApplicationPaletteChange || E->type() == QEvent::StyleChange))
      Reload();
    return false;
  }
  static void Reload() {
    if (TThemeManager *M = ThemeManager())
      M->SetColors(ThemeColorsFromPalette(QApplication::palette(), QApplication::style()));
  }
};

}  // namespace

void InstallThemeWatcher() {
  // Kept across calls, so a repeated call adds no second filter and just reads the colours again.
  // The application object must exist by then, since it becomes the watcher's parent.
  static TThemeWatcher *Watcher = nullptr;
  if (!Watcher) {
    Watcher = new TThemeWatcher;
    Watcher->setParent(qApp);
    qApp->installEventFilter(Watcher);
  }
  TThemeWatcher::Reload();
}
