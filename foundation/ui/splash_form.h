#pragma once
// The splash: a borderless window shown while the program starts, whose
// picture is composed from a skin layout (a small XML file naming the skin
// image, backgrounds, a window shape of polygons and text labels). A layout
// file "pellamlogo.xml" in the mail folder or the program's folder replaces
// the built-in one.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <vector>

// One text label of a layout.
struct TSplashLabel {
  bool IsUsed = false;
  QPoint LPos;
  QSize Size;     // 0 stands for 1024
  int Align = 0;  // 0 left, 1 right, 2 centre
  QString FontName = QStringLiteral("MS Shell Dlg");
  int FontSize = -15;  // negative: characters that many pixels high
  QColor FontColor = Qt::black;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  int Mode = 0;  // free labels: 1 for a named interface text; version: 1 version, 2 versionex
};

// One region: a polygon.
struct TPointList {
  QString FId;
  QVector<QPoint> Points;
};

// One background candidate entry.
struct TSplashBackground {
  QString File;
  int Kind = 2;  // 1 a wildcard mask, 2 one file
  int Mode = 0;  // 0 stretch, 1 copy, 2 tile
  bool Colorize = false;
};

// One "splash" element.
struct TDrawLayout {
  QString FTime;  // empty: no time interval
  bool Centered = true;
  QPoint FPos;  // on the virtual 1024 x 768 screen
  QStringList FRegions;
  QString FSkinFile;
  std::vector<TSplashBackground> FBack;
  TSplashLabel FVersionLabel, FCopyrightLabel, FAllRightLabel, FProductLabel;
  std::vector<std::pair<QString, TSplashLabel>> FTexts;
};

struct TSplashDocument {
  std::vector<TPointList> Regions;
  std::vector<TDrawLayout> Layouts;
  QStringList Errors;  // colours that are no colour, drawn black
};

// Layout files larger than this are not read.
constexpr qint64 kSplashLayoutLimit = 256 * 1024;

// Reads a layout from its bytes.
TSplashDocument ParseSplashLayout(const QByteArray &Xml);
// The layout to show: the first whose time interval holds the current local
// time; without a match the last one; -1 for none.
int ChooseSplashLayout(const TSplashDocument &Doc);
// The window shape of a layout: its regions combined by exclusive or; empty
// when the layout names none or names a region that is not defined.
QRegion SplashWindowRegion(const TSplashDocument &Doc, const TDrawLayout &Layout);
// A label colour: "#rrggbb", a colour name, or a number (0x00bbggrr); false
// when it is none of these.
bool ParseSplashColor(const QString &Text, QColor &Color);

// The splash window.
class TfrmSplash3 : public QWidget {
  Q_OBJECT
public:
  explicit TfrmSplash3(QWidget *Owner = nullptr);
  ~TfrmSplash3() override;

  // Finds the layout and composes the picture for a screen of ScreenSize
  // (the primary screen's when empty).
  void LoadResources(QSize ScreenSize = QSize());
  bool IsLoaded() const { return FLoaded; }
  // Hides the window and frees it (once).
  void CloseSplash();

  QImage Skin;
  QString FVersion;
  QString MailDir;     // where a layout file is looked for first
  QString ProgramDir;  // then here; skins and backgrounds are looked up here
  bool VisualStyleActive = true;

protected:
  void paintEvent(QPaintEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;

private:
  void DrawLabel(QImage &Picture, const TSplashLabel &Label, const QString &Text);
  bool FLoaded = false;
  bool Closed = false;
  bool FromResource = false;
};

// The built-in layout and skin.
QByteArray BuiltInSplashLayout();
QImage BuiltInSplashImage(const QString &Name);

// The live splash (nullptr when none is shown).
TfrmSplash3 *SplashScreen();
// The start-up step that shows the splash (unless "/NOLOGO", a mail request
// or the plug-in recovery start); logs "SplashComplete" in any case.
void DisplaySplash();
// The main window's close request.
void CloseSplashScreen();
// Milliseconds since the splash was shown; negative while none is shown.
std::int64_t SplashShownForMs();
