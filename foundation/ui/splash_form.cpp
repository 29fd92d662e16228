/*
 * Composes the splash picture in memory and shows it in a frameless window. ParseSplashLayout
 * turns XML into a TSplashDocument, ChooseSplashLayout picks one layout by the clock, and
 * LoadResources then finds the skin, sizes and masks the window, and paints background, skin and
 * labels into one image that paintEvent merely copies. Whatever the picture shows must therefore
 * be set before LoadResources, as DisplaySplash does with the version text. gSplash points to the
 * live window and is shared by the free functions at the end.
 */
#include "foundation/ui/splash_form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QRandomGenerator>
#include <QScreen>
#include <QXmlStreamReader>

#include "foundation/app_hooker.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/date_time.h"
#include "foundation/dep_status.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/system_info.h"
#include "platform/message_loop.h"

namespace {

// Set by the constructor, so the window built last is the live one; cleared by CloseSplash or the
// destructor.
TfrmSplash3 *gSplash = nullptr;
// Holds a useful value only while gSplash is visible, which SplashShownForMs checks first.
std::uint64_t gSplashShownAt = 0;  // tick count when the splash was shown

const QString kLayoutFile = QStringLiteral("pellamlogo.xml");

// Decimal, or hexadecimal after "$"; a text that is no number gives Default.
int ReadNumber(const QString &Text, int Default) {
  bool ok = false;
  // "$10" gives 16 and "10" gives 10.
  int v = Text.startsWith(u'$') ? Text.mid(1).toInt(&ok, 16) : Text.toInt(&ok, 10);
  return ok ? v : Default;
}

// An attribute that is present but holds no number gives Default too, so a mistyped value acts
// like a missing one.
int AttrNumber(const QXmlStreamAttributes &a, const char *name, int Default) {
  const QString n = QString::fromLatin1(name);
  return a.hasAttribute(n) ? ReadNumber(a.value(n).toString(), Default) : Default;
}

// A missing attribute reads as an empty string.
QString Attr(const QXmlStreamAttributes &a, const char *name) { return a.value(QString::fromLatin1(name)).toString(); }

TSplashLabel ReadLabel(const QXmlStreamAttributes &a, QStringList &errors) {
  TSplashLabel l;
  l.IsUsed = true;
  l.LPos = QPoint(AttrNumber(a, "x", 0), AttrNumber(a, "y", 0));
  l.Size = QSize(AttrNumber(a, "w", 0), AttrNumber(a, "h", 0));
  const QString align = Attr(a, "align");
  l.Align = align == QLatin1String("right") ? 1 : align == QLatin1String("center") ? 2 : 0;
  if (a.hasAttribute(QStringLiteral("font"))) l.FontName = Attr(a, "font");
  l.FontSize = AttrNumber(a, "size", -15);
  if (a.hasAttribute(QStringLiteral("color"))) {
    const QString color = Attr(a, "color");
    if (!ParseSplashColor(color, l.FontColor)) {
      // A colour that is no colour draws black; the start goes on.
      l.FontColor = Qt::black;
      // The raw text is kept so that LoadResources can name it in the log; parsing itself writes
      // nothing.
      errors << color;
    }
  }
  // One letter for each style, in any order and either case: "bi" is bold and italic. Other
  // letters are ignored.
  for (QChar c : Attr(a, "style")) {
    switch (c.toUpper().unicode()) {
      case 'B': l.Bold = true; break;
      case 'I': l.Italic = true; break;
      case 'U': l.Underline = true; break;
      case 'S': l.StrikeOut = true; break;
      default: break;
    }
  }
  return l;
}

// Expects the reader on the region's start tag and returns with the matching end tag consumed, so
// the caller must not wait for that tag. Broken or cut-off XML also ends the loop, through atEnd,
// and the points read so far are kept.
void ReadRegion(QXmlStreamReader &r, TSplashDocument &doc) {
  TPointList region;
  region.FId = Attr(r.attributes(), "id");
  int depth = 1;
  while (depth > 0 && !r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      ++depth;
      // Depth 2 means a direct child; a node nested any deeper is skipped.
      if (depth == 2 && r.name() == QLatin1String("node"))
        region.Points << QPoint(AttrNumber(r.attributes(), "x", 0), AttrNumber(r.attributes(), "y", 0));
    } else if (r.isEndElement()) {
      --depth;
    }
  }
  doc.Regions.push_back(std::move(region));
}

// Has the same contract as ReadRegion: it enters on the start tag and consumes the end tag.
void ReadBackground(QXmlStreamReader &r, TDrawLayout &layout) {
  int depth = 1;
  while (depth > 0 && !r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      ++depth;
      // Skipping is fine after the increment, because the end tag of the skipped element lowers
      // the depth again.
      if (depth != 2) continue;
      const auto a = r.attributes();
      TSplashBackground b;
      b.File = Attr(a, "file");
      if (r.name() == QLatin1String("filechoice")) {
        b.Kind = 1;
      } else if (r.name() == QLatin1String("choice")) {
        b.Kind = 2;
        const QString mode = Attr(a, "mode");
        // A missing or unknown mode stretches the picture.
        b.Mode = mode == QLatin1String("tile") ? 2 : mode == QLatin1String("copy") ? 1 : 0;
        const QString colorize = Attr(a, "colorize");
        b.Colorize = colorize == QLatin1String("1") || colorize == QLatin1String("true") ||
                     colorize == QLatin1String("hsl");
      } else {
        continue;
      }
      layout.FBack.push_back(b);
    } else if (r.isEndElement()) {
      --depth;
    }
  }
}

// Reads one layout and consumes its end tag. A label element that occurs twice replaces the
// earlier one, while texts, regions and backgrounds accumulate.
void ReadSplash(QXmlStreamReader &r, TSplashDocument &doc) {
  TDrawLayout layout;
  const auto top = r.attributes();
  // The attribute and the child elements named "region" feed the same list, so a layout can
  // combine several shapes.
  if (top.hasAttribute(QStringLiteral("region"))) layout.FRegions << Attr(top, "region");
  layout.FTime = Attr(top, "time");
  const QString position = Attr(top, "position");
  if (!position.isEmpty() && position != QLatin1String("center")) {
    const QStringList xy = position.split(u';');
    layout.Centered = false;
    // "512;384" gives the point (512, 384). A missing or unreadable part counts as 0, since
    // value() returns an empty string past the end of the list.
    layout.FPos = QPoint(ReadNumber(xy.value(0), 0), ReadNumber(xy.value(1), 0));
  }
  int depth = 1;
  while (depth > 0 && !r.atEnd()) {
    r.readNext();
    if (r.isEndElement()) {
      --depth;
      continue;
    }
    if (!r.isStartElement()) continue;
    ++depth;
    if (depth != 2) continue;
    const auto a = r.attributes();
    const auto name = r.name();
    if (name == QLatin1String("skin")) {
      layout.FSkinFile = Attr(a, "file");
    } else if (name == QLatin1String("region")) {
      // Inside a splash element a region is only a reference by id; the polygons are defined
      // outside it.
      layout.FRegions << Attr(a, "id");
    } else if (name == QLatin1String("background")) {
      ReadBackground(r, layout);
      // The start tag raised the depth to 2, and the loop will not see the end tag. Without this
      // step the depth would stay one too high and the following siblings would be ignored.
      --depth;  // its end tag was read
    } else if (name == QLatin1String("version") || name == QLatin1String("versionex")) {
      layout.FVersionLabel = ReadLabel(a, doc.Errors);
      layout.FVersionLabel.Mode = name == QLatin1String("version") ? 1 : 2;
    } else if (name == QLatin1String("copyright")) {
      layout.FCopyrightLabel = ReadLabel(a, doc.Errors);
    } else if (name == QLatin1String("allright")) {
      layout.FAllRightLabel = ReadLabel(a, doc.Errors);
    } else if (name == QLatin1String("product")) {
      layout.FProductLabel = ReadLabel(a, doc.Errors);
    } else if (name == QLatin1String("text")) {
      // Mode stays 0, so the string is drawn as it stands; a "textref" stores an id instead and is
      // looked up when the picture is composed.
      layout.FTexts.emplace_back(Attr(a, "str"), ReadLabel(a, doc.Errors));
    } else if (name == QLatin1String("textref")) {
      TSplashLabel l = ReadLabel(a, doc.Errors);
      l.Mode = 1;
      layout.FTexts.emplace_back(Attr(a, "id"), l);
    }
  }
  doc.Layouts.push_back(std::move(layout));
}

// The picture of a background file or built-in image.
QImage LoadPicture(const QString &path) {
  // A file that is missing or can't be decoded gives a null image, which the callers test for.
  QImage image(path);
  return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Gives each pixel the hue and saturation of the tint and keeps its own lightness and alpha. Mid
// grey under a pure red tint becomes a red of the same lightness.
void ColorizeImage(QImage &image, const QColor &tint) {
  // Qt reports a hue of -1 for greys, which fromHslF does not accept.
  const float hue = tint.hslHueF() < 0 ? 0.0f : tint.hslHueF();
  const float sat = tint.hslSaturationF();
  // The loop reads and writes plain QRgb values, so the pixels must not be premultiplied by alpha.
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = QColor::fromRgba(line[x]);
      line[x] = QColor::fromHslF(hue, sat, c.lightnessF(), c.alphaF()).rgba();
    }
  }
}

}  // namespace

// Tries the forms in order: "#" with exactly six digits, then a number, then a name. The byte
// order differs between the first two: "#FF0000" is red, but "$FF0000" is blue. On failure Color
// is left untouched.
bool ParseSplashColor(const QString &Text, QColor &Color) {
  if (Text.startsWith(u'#')) {
    bool ok = false;
    const QString hex = Text.mid(1);
    const uint v = hex.toUInt(&ok, 16);
    if (!ok || hex.size() != 6) return false;
    Color = QColor::fromRgb(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                            static_cast<int>(v & 0xFF));
    return true;
  }
  bool ok = false;
  const int number = Text.startsWith(u'$') ? Text.mid(1).toInt(&ok, 16) : Text.toInt(&ok, 10);
  if (ok) {
    // Stored colours keep red in the low byte.
    Color = QColor::fromRgb(number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF);
    return true;
  }
  // "clBlue" is looked up as "Blue"; Qt ignores the case of colour names.
  QString name = Text;
  if (name.startsWith(QLatin1String("cl"))) name = name.mid(2);
  if (!QColor::isValidColorName(name)) return false;
  Color = QColor::fromString(name);
  return true;
}

// Malformed XML is not reported: reading stops at the error and the document holds what was
// gathered until then, possibly no layout.
TSplashDocument ParseSplashLayout(const QByteArray &Xml) {
  TSplashDocument doc;
  QXmlStreamReader r(Xml);
  while (!r.atEnd()) {
    r.readNext();
    if (!r.isStartElement()) continue;
    // Any other element is read through: what it holds counts as top level.
    if (r.name() == QLatin1String("region")) ReadRegion(r, doc);
    else if (r.name() == QLatin1String("splash")) ReadSplash(r, doc);
  }
  return doc;
}

// A layout without a time never matches in the loop, so it can be chosen only from the last place,
// as the fallback. Put before timed layouts, it would not be shown.
int ChooseSplashLayout(const TSplashDocument &Doc) {
  if (Doc.Layouts.empty()) return -1;
  for (std::size_t i = 0; i < Doc.Layouts.size(); ++i) {
    const QString &time = Doc.Layouts[i].FTime;
    if (time.isEmpty()) continue;
    TTimeInterval interval;
    interval.AssignStr(time.toStdU16String());
    if (interval.ValidNow()) return static_cast<int>(i);
  }
  return static_cast<int>(Doc.Layouts.size()) - 1;
}

// An empty result means "no mask", and LoadResources then leaves the window a full rectangle. If
// two definitions share an id, the first one counts.
QRegion SplashWindowRegion(const TSplashDocument &Doc, const TDrawLayout &Layout) {
  if (Doc.Regions.empty() || Layout.FRegions.isEmpty()) return QRegion();
  QRegion result;
  for (const QString &id : Layout.FRegions) {
    const TPointList *found = nullptr;
    for (const auto &region : Doc.Regions)
      if (region.FId == id) {
        found = &region;
        break;
      }
    if (!found) return QRegion();
    // Exclusive or cuts out what two polygons share, so a smaller polygon inside a larger one
    // makes a hole.
    result = result.xored(QRegion(QPolygon(found->Points), Qt::WindingFill));
  }
  return result;
}

// Its single layout has no time and no position, so it is chosen as the last one and centred by
// LoadResources.
QByteArray BuiltInSplashLayout() {
  return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<logo><splash><skin file=\"skin.png\"/></splash></logo>\n");
}

// Any name but "skin.png" gives a null image. A layout file whose skin can't be found is therefore
// rescued only when it asks for that name.
QImage BuiltInSplashImage(const QString &Name) {
  if (Name.compare(QLatin1String("skin.png"), Qt::CaseInsensitive) != 0) return QImage();
  // The program's own skin: a dark panel with a light band and the name.
  QImage image(420, 260, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x22, 0x33, 0x4d));
  QPainter p(&image);
  p.fillRect(QRect(0, 170, 420, 6), QColor(0x6f, 0xa8, 0xdc));
  QFont font(QStringLiteral("Sans Serif"));
  font.setPixelSize(44);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 60, 420, 90), Qt::AlignCenter, QStringLiteral("Pellam"));
  return image;
}

TfrmSplash3::TfrmSplash3(QWidget *Owner) : QWidget(Owner, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
  setObjectName(QStringLiteral("frmSplash3"));
  // Tells window managers (and scripts) that this window is the splash.
  setWindowRole(QStringLiteral("splash"));
  // Closing the window does not free it; CloseSplash does, or an owner that deletes it directly.
  setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  // This size remains if no skin can be loaded; otherwise the window takes the size of the skin.
  resize(484, 510);
  setWindowTitle(QString::fromStdU16String(GetProductName()));
  MailDir = QString::fromStdU16String(GetDefaultMailDir());
  const QString program = QString::fromStdU16String(ParamStr(0));
  // An empty ProgramDir makes the later lookups skip that folder instead of searching the current
  // one.
  ProgramDir = program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
  gSplash = this;
}

TfrmSplash3::~TfrmSplash3() {
  // A splash built later may have taken over the pointer, and it must keep it.
  if (gSplash == this) gSplash = nullptr;
}

// Can be called again on the same window. It first drops the old picture, mask and loaded state,
// so each early return leaves a hidden window that is not loaded; FLoaded turns true only at the
// very end.
void TfrmSplash3::LoadResources(QSize ScreenSize) {
  FLoaded = false;
  hide();
  Skin = QImage();
  clearMask();
  // A default-built QSize is invalid, which asks for the primary screen.
  if (!ScreenSize.isValid()) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    ScreenSize = screen ? screen->geometry().size() : QSize(1024, 768);
  }

  QByteArray xml;
  FromResource = false;
  QString layoutPath;
  // The first folder that has the file decides, the mail folder before the program's.
  for (const QString &dir : {MailDir, ProgramDir}) {
    if (dir.isEmpty()) continue;
    const QString candidate = QDir(dir).filePath(kLayoutFile);
    if (QFileInfo(candidate).isFile()) {
      layoutPath = candidate;
      break;
    }
  }
  if (!layoutPath.isEmpty()) {
    QFile file(layoutPath);
    // A refused file ends the load; neither the other folder nor the built-in layout is tried in
    // its place. A file of exactly the limit is still read.
    if (file.size() > kSplashLayoutLimit || !file.open(QIODevice::ReadOnly)) {
      WriteExLog(u"fSplash3", u"layout file too large or unreadable: " + layoutPath.toStdU16String());
      return;
    }
    xml = file.read(kSplashLayoutLimit);
  } else {
    xml = BuiltInSplashLayout();
    FromResource = true;
  }

  const TSplashDocument doc = ParseSplashLayout(xml);
  for (const QString &bad : doc.Errors)
    WriteExLog(u"fSplash3", u"invalid colour \"" + bad.toStdU16String() + u"\" drawn black");
  const int chosen = ChooseSplashLayout(doc);
  // The XML held no splash element.
  if (chosen < 0) return;
  const TDrawLayout &layout = doc.Layouts[static_cast<std::size_t>(chosen)];

  // The skin: on the search path, then among the built-in images.
  QImage skin;
  // The built-in layout skips the disk, so a "skin.png" beside the program can't replace the
  // built-in skin. For a layout file, a picture that fails to decode lets the search go on to the
  // next folder.
  if (!FromResource && !ProgramDir.isEmpty()) {
    for (const QString &sub : {QString(), QStringLiteral("bmps"), QStringLiteral("../bmps")}) {
      const QString path = QDir(QDir(ProgramDir).filePath(sub)).filePath(layout.FSkinFile);
      if (!layout.FSkinFile.isEmpty() && QFileInfo(path).isFile()) {
        skin = LoadPicture(path);
        if (!skin.isNull()) break;
      }
    }
  }
  if (skin.isNull()) skin = BuiltInSplashImage(layout.FSkinFile).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (skin.isNull()) return;

  // Must come before the move, which uses the window's new width and height.
  resize(skin.size());
  if (layout.Centered)
    move((ScreenSize.width() - width()) / 2, (ScreenSize.height() - height()) / 2);
  else
    move(ScreenSize.width() * layout.FPos.x() / 1024, ScreenSize.height() * layout.FPos.y() / 768);

  const QRegion shape = SplashWindowRegion(doc, layout);
  if (!shape.isEmpty()) setMask(shape);

  // Backgrounds: one candidate at random.
  std::vector<TSplashBackground> candidates;
  // A mask contributes all its matches from the first folder that has some, and they are always
  // stretched and never colorised. A single file keeps its own settings and is listed without
  // checking that it exists.
  for (const auto &b : layout.FBack) {
    if (b.Kind == 1) {
      for (const QString &dir : {ProgramDir, MailDir}) {
        if (dir.isEmpty()) continue;
        const QStringList found = QDir(dir).entryList({b.File}, QDir::Files, QDir::Name);
        for (const QString &f : found) candidates.push_back({QDir(dir).filePath(f), 1, 0, false});
        if (!found.isEmpty()) break;
      }
    } else if (!ProgramDir.isEmpty()) {
      TSplashBackground c = b;
      c.File = QDir(ProgramDir).filePath(b.File);
      candidates.push_back(c);
    }
  }
  QImage picture = skin;
  if (!candidates.empty()) {
    // Each candidate is equally likely, and bounded() excludes its limit, so the index stays below
    // the size. If the picked file can't be loaded, the skin is shown alone with no second pick.
    const auto &pick = candidates[QRandomGenerator::global()->bounded(static_cast<quint32>(candidates.size()))];
    QImage back = LoadPicture(pick.File);
    if (!back.isNull()) {
      if (back.size() != skin.size()) {
        // In mode 1 the picture keeps its size and is drawn from the top left corner.
        if (pick.Mode == 0) {
          back = back.scaled(skin.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else if (pick.Mode == 2) {
          QImage tiled(skin.size(), QImage::Format_ARGB32_Premultiplied);
          tiled.fill(Qt::transparent);
          QPainter tp(&tiled);
          tp.drawTiledPixmap(tiled.rect(), QPixmap::fromImage(back));
          back = tiled;
        }
      }
      if (pick.Colorize && VisualStyleActive) ColorizeImage(back, palette().color(QPalette::Highlight));
      // The skin is painted again on top, so the background shows only where the skin is
      // transparent. This painter ends with its block, before DrawLabel opens another on the same
      // image; Qt allows one active painter for an image.
      QPainter p(&picture);
      p.drawImage(0, 0, back);
      p.drawImage(0, 0, skin);
    }
  }

  // Free texts are drawn first, in file order, so the fixed labels below cover them where they
  // overlap.
  for (const auto &[text, label] : layout.FTexts) {
    const QString shown =
        label.Mode == 1 ? QString::fromStdU16String(InterfaceServices().GetNamedUIString(text.toStdU16String())) : text;
    DrawLabel(picture, label, shown);
  }
  if (layout.FVersionLabel.IsUsed) DrawLabel(picture, layout.FVersionLabel, FVersion);
  if (layout.FCopyrightLabel.IsUsed)
    DrawLabel(picture, layout.FCopyrightLabel, QString::fromStdU16String(GetCopyrightLine()));
  if (layout.FAllRightLabel.IsUsed)
    DrawLabel(picture, layout.FAllRightLabel, QString::fromStdU16String(GetLngString(2364)));
  if (layout.FProductLabel.IsUsed)
    DrawLabel(picture, layout.FProductLabel, QString::fromStdU16String(GetProductName()));
  Skin = picture;
  FLoaded = true;
}

// Paints straight into the picture, so a label can't be changed afterwards without composing it
// all again.
void TfrmSplash3::DrawLabel(QImage &Picture, const TSplashLabel &Label, const QString &Text) {
  QPainter p(&Picture);
  QFont font(Label.FontName);
  // Both signs give a height in pixels: -15 and 15 draw alike, and 0 keeps the font's default
  // size.
  if (Label.FontSize < 0) font.setPixelSize(-Label.FontSize);
  else if (Label.FontSize > 0) font.setPixelSize(Label.FontSize);
  font.setBold(Label.Bold);
  font.setItalic(Label.Italic);
  font.setUnderline(Label.Underline);
  font.setStrikeOut(Label.StrikeOut);
  p.setFont(font);
  p.setPen(Label.FontColor);
  const QRect rect(Label.LPos, QSize(Label.Size.width() ? Label.Size.width() : 1024,
                                     Label.Size.height() ? Label.Size.height() : 1024));
  const int align = Label.Align == 1 ? Qt::AlignRight : Label.Align == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
  // Text is centred vertically in its rectangle, so the height also moves it: y 0 with h 80 puts
  // the middle at 40.
  p.drawText(rect, align | Qt::AlignVCenter | Qt::TextWordWrap, Text);
}

void TfrmSplash3::paintEvent(QPaintEvent *) {
  // Without a picture the black background filled by Qt remains.
  if (!FLoaded) return;
  QPainter p(this);
  p.drawImage(0, 0, Skin);
}

// Accepting key and mouse events keeps them from travelling on to a parent widget.
void TfrmSplash3::keyPressEvent(QKeyEvent *Event) { Event->accept(); }
void TfrmSplash3::mousePressEvent(QMouseEvent *Event) { Event->accept(); }

// Clears gSplash at once, so SplashScreen() returns null while the object still waits for the
// event loop to delete it. The window must be on the heap and owned by nobody else, because
// deleteLater frees it.
void TfrmSplash3::CloseSplash() {
  if (Closed) return;
  Closed = true;
  if (gSplash == this) gSplash = nullptr;
  hide();
  Skin = QImage();
  deleteLater();
}

TfrmSplash3 *SplashScreen() { return gSplash; }

void DisplaySplash() {
  if (!FindParamStartingWith(u"/NOLOGO") && !CmdLineMailRequested() &&
      !FindParamStartingWith(u"/REMOVE_ALL_PLUGINS")) {
    auto *splash = new TfrmSplash3();
    StartupTimingLog(u"TfrmSplash3.Create");
    std::u16string version;
    if (TApplicationHooker *hooker = GetAppHooker()) hooker->GetVersionForSplashScreen(version);
    // Must precede LoadResources, which draws this text into the picture.
    splash->FVersion = QString::fromStdU16String(version);
    splash->LoadResources();
    // A failed load is tried once more. The window is shown even if that fails too, as a plain
    // black panel.
    if (!splash->IsLoaded()) splash->LoadResources();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
    // Replaces the position LoadResources computed. On a 1024 x 768 screen the built-in 420 x 260
    // skin lands at (302, 169).
    splash->move((size.width() - splash->width()) / 2, (size.height() - splash->height()) / 3);
    splash->show();
    gSplashShownAt = GetTickCount64();
    // Paints immediately instead of waiting for the event loop to deliver a paint event.
    splash->repaint();
    if (FindParamStartingWith(u"/DONTSTAYONTOPLOGO") && splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
      splash->setWindowFlag(Qt::WindowStaysOnTopHint, false);
      // Changing a window flag hides the window in Qt, so it must be shown again.
      splash->show();
    }
  }
  StartupTimingLog(u"SplashComplete");
}

void CloseSplashScreen() {
  if (gSplash) gSplash->CloseSplash();
}

std::int64_t SplashShownForMs() {
  // A splash that exists but is hidden counts as not shown.
  if (!gSplash || !gSplash->isVisible()) return -1;
  return static_cast<std::int64_t>(GetTickCount64() - gSplashShownAt);
}

namespace {
// Constructing this object during static initialisation hands DisplaySplash to the start-up steps;
// nothing in this file calls it directly.
TStartupRegistration gDisplaySplash(DisplaySplash, slmMainFormCreated, 4000, u"DisplaySplash");
}  // namespace
