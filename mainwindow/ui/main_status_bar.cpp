/*
 * Builds the main window's status bar and shows it to screen readers. The constructor adds the
 * elements to the core inherited from the base bar, and the setters then change captions, hints
 * and images on the stored element pointers. Image choices are remembered apart from the image
 * lists, so LoadImages can run later, or again, and put them back. Clicks travel from the core
 * through Clicked to the OnClick callback. For accessibility, a factory registered with Qt wraps
 * the bar in an interface whose children look up their element by index.
 */
#include "mainwindow/ui/main_status_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>

#include <algorithm>
#include <vector>

#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "mainwindow/status_log.h"
#include "widgets/treeview/draw_helpers.h"
#include "platform/utf.h"
#include "render/images/bitmap32_image_lists.h"

namespace {

std::uint32_t GlyphId(const char16_t *Name) { return Crc32OfAnsiCI(Utf16ToUtf8(Name)); }

// The log images by the number the log line gives them: information,
// error, a line sent to the server, a line received from it.
const char16_t *const kLogGlyphs[] = {u"Log", u"RedCross", u"Message", u"msgArrowLoad"};

// ---- the bar for screen readers

QAccessible::Role RoleOf(const TMxVistaStatusBarElement &El) {
  switch (El.Kind()) {
    case sbetButton: return QAccessible::Button;
    case sbetProgress: return QAccessible::ProgressBar;
    case sbetContainer: return QAccessible::Grouping;
    default: return QAccessible::StaticText;
  }
}

// One element of the bar, found by its place each time it is asked, so that
// elements removed from the bar answer as gone rather than as freed memory.
class TStatusElementAccessible : public QAccessibleInterface {
public:
  TStatusElementAccessible(TMxVistaStatusBar *Bar, int Index) : fBar(Bar), fIndex(Index) {}

  // The index stands for a place, not for one particular element. When the count drops from 5 to
  // 4, the interface with index 4 answers null here and reports itself invalid. Callers must test
  // the result each time and not keep the pointer.
  TMxVistaStatusBarElement *El() const {
    if (!fBar || fIndex >= fBar->Core().Count()) return nullptr;
    return &fBar->Core().Items(fIndex);
  }
  bool isValid() const override { return El() != nullptr; }
  // No QObject is offered for an element, so window() gives Qt the native window of the bar's
  // top-level widget instead.
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return fBar ? fBar->window()->windowHandle() : nullptr; }
  QAccessibleInterface *focusChild() const override { return nullptr; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QAccessibleInterface *parent() const override { return fBar ? QAccessible::queryAccessibleInterface(fBar) : nullptr; }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QString text(QAccessible::Text T) const override {
    const TMxVistaStatusBarElement *e = El();
    if (!e) return {};
    if (T == QAccessible::Name) return QString::fromStdU16String(e->Caption());
    if (T == QAccessible::Description && e->ShowHint) return QString::fromStdU16String(e->Hint);
    return {};
  }
  void setText(QAccessible::Text, const QString &) override {}
  QRect rect() const override {
    const TMxVistaStatusBarElement *e = El();
    if (!e || !fBar || !e->Visible() || e->Hidden()) return {};
    // Screen readers work in global coordinates, so the element's left edge is mapped from the
    // bar. The top 2 pixels of the bar are left out: a bar 22 pixels high gives a rectangle 20
    // high.
    return QRect(fBar->mapToGlobal(QPoint(e->Left(), 2)), QSize(e->RealWidth(), fBar->height() - 2));
  }
  QAccessible::Role role() const override {
    const TMxVistaStatusBarElement *e = El();
    return e ? RoleOf(*e) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    const TMxVistaStatusBarElement *e = El();
    // A bar already destroyed leaves the QPointer null, which is reported as invalid like a
    // missing element.
    if (!e || !fBar) {
      s.invalid = true;
      return s;
    }
    s.invisible = !fBar->isVisible() || !e->Visible() || e->Hidden();
    s.disabled = !e->Enabled();
    s.checkable = e->Kind() == sbetButton && e->Checked();
    s.checked = e->Checked();
    s.readOnly = e->Kind() == sbetLabel;
    return s;
  }

private:
  QPointer<TMxVistaStatusBar> fBar;
  int fIndex;
};

// Owns the registration of its child interfaces. Qt's cache holds the objects and this class keeps
// just their ids, so the destructor must delete them through QAccessible.
class TStatusBarAccessible : public QAccessibleWidget {
public:
  explicit TStatusBarAccessible(TMxVistaStatusBar *Bar) : QAccessibleWidget(Bar, QAccessible::StatusBar), fBar(Bar) {}
  ~TStatusBarAccessible() override {
    for (QAccessible::Id id : fIds) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return fBar->Core().Count(); }
  QAccessibleInterface *child(int Index) const override {
    if (Index < 0 || Index >= childCount()) return nullptr;
    // Made once per place and kept in Qt's cache, which answers one id for it.
    while (static_cast<int>(fIds.size()) <= Index) {
      // Fills every place up to Index, so that a position in fIds equals the element's index:
      // asking first for child 3 registers 0, 1, 2 and 3. Later calls reuse them.
      auto *c = new TStatusElementAccessible(fBar, static_cast<int>(fIds.size()));
      fIds.push_back(QAccessible::registerAccessibleInterface(c));
    }
    return QAccessible::accessibleInterface(fIds[static_cast<std::size_t>(Index)]);
  }
  int indexOfChild(const QAccessibleInterface *Child) const override {
    // Searches only the children made so far; an interface that child() never handed out gives -1.
    for (std::size_t i = 0; i < fIds.size(); ++i)
      if (QAccessible::accessibleInterface(fIds[i]) == Child) return static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface *childAt(int X, int Y) const override {
    // Qt passes global coordinates, while the core looks elements up in the bar's own.
    const QPoint p = fBar->mapFromGlobal(QPoint(X, Y));
    TMxVistaStatusBarElement *e = fBar->Core().GetElementAt(p.x(), p.y());
    if (!e) return nullptr;
    // The core returns an element, not its place, so the place is found by comparing addresses;
    // child() then returns the same interface as for a lookup by index.
    for (int i = 0; i < fBar->Core().Count(); ++i)
      if (&fBar->Core().Items(i) == e) return child(i);
    return nullptr;
  }

private:
  TMxVistaStatusBar *fBar;
  mutable std::vector<QAccessible::Id> fIds;
};

QAccessibleInterface *Factory(const QString &, QObject *Object) {
  // Qt asks the factory about objects of other classes too; null leaves those to the other
  // factories.
  if (auto *bar = dynamic_cast<TMxVistaStatusBar *>(Object)) return new TStatusBarAccessible(bar);
  return nullptr;
}

}  // namespace

void InstallStatusBarAccessible() {
  // A function-local static is initialised once, so building several bars still installs one
  // factory.
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

TMainStatusBar::TMainStatusBar(QWidget *Parent) : TMxVistaStatusBar(Parent) {
  InstallStatusBarAccessible();
  setObjectName(QStringLiteral("StatusBar"));
  auto add = [this](std::uint32_t Id, TMxVistaStatusBarElementKind Kind, int Priority) {
    TMxVistaStatusBarElement &e = Add();
    e.ID = Id;
    e.SetKind(Kind);
    e.SetPriority(Priority);
    e.SetDivider(true);
    return &e;
  };
  // The log line stretches from 180 pixels to the screen's width and gives
  // way from the right when the bar is short; a click on it opens the log.
  fAccount = add(kStatusAccount, sbetButton, 1);
  fLogLine = add(kStatusLogLine, sbetButton, 2);
  const QScreen *screen = QGuiApplication::primaryScreen();
  // The inner max keeps the upper limit from falling below the lower one. A screen 1280 wide gives
  // 180 to 1280, and without a screen 1920 is used.
  fLogLine->PixelLimits = MakeSizeLimits(180, std::max(180, screen ? screen->geometry().width() : 1920));
  fMsgShown = add(kStatusMsgShown, sbetButton, 0);
  fMsgShown->SetCaption(u"0");
  fMsgShown->SetVisible(false);
  fMsgCounts = add(0, sbetLabel, 0);
  fMsgCounts->SetCaption(u"0 / 0");
  fCrypto = add(kStatusCrypto, sbetLabel, 0);
  fCrypto->SetDivider(false);
  Core().OnElementClick = [this](TMxVistaStatusBarCore *, TMxVistaStatusBarElement &El) { Clicked(El.ID); };
}

void TMainStatusBar::Clicked(std::uint32_t Id) {
  // Exceptions derived from std::exception are logged here so that they don't unwind into the
  // event code that reported the click. An unset OnClick ignores the click.
  try {
    if (OnClick) OnClick(Id);
  } catch (const std::exception &e) {
    WriteExLog(u"MainForm", u"StatusBarClick", &e);
  }
}

TMainStatusBar::~TMainStatusBar() {
  // The elements keep pointers to the lists: they go before the lists do.
  Core().ClearElements();
}

void TMainStatusBar::ImagesFor(TMxVistaStatusBarElement &El, TBitmap32HolderImageList *List, int Index) {
  // A list draws only the images it has; another number draws none.
  const bool has = List && Index >= 0 && Index < List->Count();
  // List and index are set together: with four images, index 4 gives the element a null list and
  // -1, never a list with a number outside it.
  El.SetImageList(has ? List : nullptr);
  El.SetImageIndex(has ? Index : -1);
}

void TMainStatusBar::LoadImages() {
  fAccountImages = GM_CreateImageList({GlyphId(u"AccountNewMsgs")}, u"StatusBarIcons");
  // The order of kLogGlyphs becomes the image order, so an image number passed to SetLogLine is an
  // index into that array.
  std::vector<std::uint32_t> log;
  for (const char16_t *g : kLogGlyphs) log.push_back(GlyphId(g));
  fLogImages = GM_CreateImageList(log, u"WorkIcons");
  fCryptoImages = GM_CreateImageList({GlyphId(u"Plain"), GlyphId(u"OTFE")}, u"WorkIcons");
  // Assigning the new lists has destroyed any earlier ones, so all three elements must be pointed
  // at the new lists here.
  SetAccount(fAccount->Caption());
  ImagesFor(*fLogLine, fLogImages.get(), fLogImage);
  ImagesFor(*fCrypto, fCryptoImages.get(), fCryptoGlyph == u"OTFE" ? 1 : fCryptoGlyph == u"Plain" ? 0 : -1);
}

void TMainStatusBar::SetAccount(const std::u16string &Name) {
  fAccount->SetCaption(Name);
  ImagesFor(*fAccount, fAccountImages.get(), Name.empty() ? -1 : 0);
}

void TMainStatusBar::SetLogLine(const std::u16string &Text, int Image, const std::u16string &Hint) {
  // The number is kept even when no list has that image: 4 stays 4 and draws nothing. Empty text
  // or a negative number is stored as -1.
  fLogImage = Text.empty() || Image < 0 ? -1 : Image;
  fLogLine->SetCaption(Text);
  fLogLine->Hint = Hint;
  ImagesFor(*fLogLine, fLogImages.get(), fLogImage);
}

void TMainStatusBar::SetCryptoState(const std::u16string &Caption, const std::u16string &Glyph,
                                    const std::u16string &Hint) {
  // Remembered by name so that LoadImages can choose the image again. The indexes below follow the
  // order in which LoadImages builds the list: Plain 0, OTFE 1, and another name draws none.
  fCryptoGlyph = Glyph;
  fCrypto->SetCaption(Caption);
  fCrypto->Hint = Hint;
  ImagesFor(*fCrypto, fCryptoImages.get(), Glyph == u"OTFE" ? 1 : Glyph == u"Plain" ? 0 : -1);
}
